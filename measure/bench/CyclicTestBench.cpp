// Memory of a long cyclic test: "Test in Mode CC" (CTestCC) on the in-process
// simulated probe (virtual time), with an interval of 1 s, runs READINGS
// readings (3,600 by default: an hour at 1 Hz) in Graph or List mode. Reports
// the process's peak resident memory, how much the run added to it, and the
// bytes each reading keeps in the dialog (its record and its chart sample).
// Reports; exits 1 when the test did not take its readings.
//
//   kavra_cyclic_bench [READINGS] [graph|list]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "measure/CyclicTest.h"
#include "kit/QRBBus.h"
#include "sim/SimLine.h"
#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"

namespace {

// A "Vm...:" line of /proc/self/status in bytes.
long long StatusBytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::atoll(line.c_str() + n + 1) * 1024;
  return -1;
}

double Mb(long long bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  const int readings = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3600;
  const bool graph = !(argc > 2 && std::strcmp(argv[2], "list") == 0);
  const char* port = "sim:30000;virtual";
  sim::RegisterSimPortScheme();
  ui::testing::ScriptedHost host;
  host.AnswerWhen(cyclic::kMsgSureToStop, ui::IDYES);
  files::testing::TempDir folder{"kavra-cyclic-bench"};
  TConfiguration config;
  config.MeasuringDataFolder = folder.Path().string();
  CQRBBus bus;
  if (!bus.m_SerialPort.OpenSerialPort(port)) {
    std::fprintf(stderr, "cannot open %s\n", port);
    return 2;
  }
  const long long rssBefore = StatusBytes("VmRSS:");
  CTestCC dlg(bus, 30000, config);
  long long rssAfter = 0, logBytes = 0;
  size_t sampleBytes = 0;
  double seconds = 0;
  uint64_t virtualMs = 0;
  std::function<void()> watch = [&] {
    if (dlg.SampleCount() >= readings && host.TopModeless()) host.TopModeless()->Click(ui::IDCANCEL);
    else host.AtWait(1, watch);
  };
  host.ExpectModal(cyclic::kCC.dialogId, [&](ui::Dialog&) {
    dlg.Click(graph ? cyclic::kCC.graphRadioId : cyclic::kCC.listRadioId);
    dlg.SetText(cyclic::kCC.intervalId, "1");
    host.AtWait(1, watch);
    const uint64_t v0 = bus.m_SerialPort.Clock().NowMs();
    const auto t0 = std::chrono::steady_clock::now();
    dlg.Click(cyclic::kCC.measureId);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    virtualMs = bus.m_SerialPort.Clock().NowMs() - v0;
    rssAfter = StatusBytes("VmRSS:");
    sampleBytes = dlg.SampleTimes().capacity() * sizeof(int64_t) +
                  (dlg.FirstCurve().capacity() + dlg.SecondCurve().capacity()) * sizeof(float);
    if (!dlg.LogPath().empty()) {
      std::ifstream log(dlg.LogPath(), std::ios::binary | std::ios::ate);
      logBytes = log ? static_cast<long long>(log.tellg()) : 0;
    }
    dlg.EndDialog(ui::IDCANCEL);
  });
  dlg.DoModal();
  const int n = dlg.SampleCount();
  if (n < readings) {
    std::fprintf(stderr, "kavra_cyclic_bench: the test took %d of %d readings; no figures\n", n, readings);
    for (const auto& t : host.Texts()) std::fprintf(stderr, "  message: %s\n", t.c_str());
    return 1;
  }
  std::printf("CTestCC, %s mode, interval 1 s: %d readings in %.2f s wall, %.1f min virtual line time\n",
              graph ? "Graph" : "List", n, seconds, virtualMs / 60000.0);
  std::printf("peak RSS (VmHWM) %.1f MB; RSS %.1f MB before opening, %.1f MB at the end of the run\n",
              Mb(StatusBytes("VmHWM:")), Mb(rssBefore), Mb(rssAfter));
  if (n > 0) {
    std::printf("RSS growth per reading %.0f bytes\n", static_cast<double>(rssAfter - rssBefore) / n);
    std::printf("kept per reading: %zu bytes record + %zu bytes chart sample (arrays hold %.1f bytes a reading)\n",
                sizeof(TCyclicLine), sizeof(int64_t) + 2 * sizeof(float), static_cast<double>(sampleBytes) / n);
    std::printf("chart picture: %zu operations; log file: %lld bytes\n", dlg.Chart().Picture().OperationCount(),
                logBytes);
  }
  bus.m_SerialPort.CloseSerialPort();
  return 0;
}
