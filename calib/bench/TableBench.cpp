// Time of a whole calibration table through kavra-probesim on a
// pseudo-terminal: reading it (130 item reads), writing it with every item
// read back (128 writes and 128 reads) and reading it once more, at 9600 and
// 38400 baud. Each is set beside its floor, the protocol's own fixed waits
// (the transmit wait of frame length times the per-byte wait), measured on
// the in-process bus on virtual time without the time spent inside reads.
//
// Usage: kavra_table_bench [--probesim PATH] [--baud RATE]...
// Reports only; it is not a test. It exits 1 when a run did not read and
// write the table, since its times would then measure nothing.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "calib/MatModuleData.h"
#include "sim/testing/ProbeSimProcess.h"
#include "kit/QRBBus.h"
#include "sim/bench/TimedLine.h"

namespace {

constexpr uint32_t kSerial = 30000;
constexpr double kTargetRatio = 1.05;  // real time against the floor

// A table unlike the probe's own, so that every item really changes.
TCalibrationTable NewTable() {
  TCalibrationTable t{};
  for (int k = 0; k < TCalibrationTable::kCount; ++k) {
    auto& c = t.Cal[static_cast<size_t>(k)];
    c.CalID = c.MatID = c.TempID = c.DenID = static_cast<uint16_t>(100 + k);
    c.SetName("Bench " + std::to_string(k));
    c.MatCoeffs = {static_cast<float>(k), 1.01f, 0, 0, 0, 0};
    c.TempCoeffs = {25, 0.01f, 0, 0, 0, 0};
    c.DenCoeffs = {0, 1, 0, 0, 0, 0};
  }
  return t;
}

struct TTimes {
  double read = 0, write = 0, reread = 0;  // seconds
  bool ok = false;
};

// Read, write-and-verify, read again; clock() gives seconds now.
TTimes Run(CQRBBus& bus, const std::function<double()>& clock) {
  TTimes t;
  CMatModuleData data(bus, kSerial);
  TCalibrationTable table{};
  double t0 = clock();
  const int read = data.ReadCalibrationTable(table);
  t.read = clock() - t0;
  int failed = -1;
  t0 = clock();
  const int written = data.WriteCalibrationTable(NewTable(), failed);
  t.write = clock() - t0;
  t0 = clock();
  const int reread = data.ReadCalibrationTable(table);
  t.reread = clock() - t0;
  TCalibrationTable expected = NewTable();
  expected.Active = table.Active;
  expected.Default = table.Default;
  t.ok = read && written && reread && table == expected;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  std::string probesim = KAVRA_PROBESIM_PATH;
  std::vector<uint32_t> rates;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--probesim")) probesim = argv[i + 1];
    else if (!std::strcmp(argv[i], "--baud")) rates.push_back(static_cast<uint32_t>(std::atoi(argv[i + 1])));
  }
  if (rates.empty()) rates = {9600, 38400};

  for (uint32_t baud : rates) {
    const uint16_t perByte = static_cast<uint16_t>(600 / (baud / 100));  // as BusLink sets it for the rate

    // Floor: the same transfers on virtual time, without the time inside reads.
    auto simBus = std::make_shared<sim::Bus>(1);
    sim::ProbeSetup setup;
    setup.serialNo = kSerial;
    setup.baud100 = static_cast<uint16_t>(baud / 100);
    simBus->AddProbe(setup);
    CQRBBus vbus;
    auto line = std::make_unique<sim::bench::TimedLine>(simBus);
    sim::bench::TimedLine* timed = line.get();
    vbus.m_SerialPort.Attach(std::move(line), "sim:bench");
    vbus.m_SerialPort.SetBaudRate(baud);
    vbus.m_Protocol.SetDelayTimePerByte(perByte);
    const auto vclock = [&] {
      // Virtual time minus the time spent inside reads so far.
      return static_cast<double>(vbus.m_SerialPort.Clock().NowMs() - timed->readMs) / 1000.0;
    };
    const TTimes floor = Run(vbus, vclock);
    if (!floor.ok) {
      std::fprintf(stderr, "in-process run at %u baud failed\n", baud);
      return 1;
    }

    // Real: kavra-probesim over a pseudo-terminal.
    sim::testing::ProbeSimProcess sim(probesim, {"--probe", std::to_string(kSerial), "--baud", std::to_string(baud)});
    if (sim.Path().empty()) {
      std::fprintf(stderr, "cannot start %s\n", probesim.c_str());
      return 1;
    }
    CQRBBus bus;
    if (!bus.m_SerialPort.OpenSerialPort(sim.Path().c_str()) || !bus.m_SerialPort.SetBaudRate(baud)) {
      std::fprintf(stderr, "cannot open %s at %u baud\n", sim.Path().c_str(), baud);
      return 1;
    }
    bus.m_Protocol.SetDelayTimePerByte(perByte);
    const auto start = std::chrono::steady_clock::now();
    const auto rclock = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    const TTimes real = Run(bus, rclock);

    std::printf("calibration table at %u baud (per-byte wait %u ms): %s\n", baud, perByte, real.ok ? "ok" : "FAILED");
    const auto row = [](const char* what, double r, double f) {
      std::printf("  %-28s %8.3f s   floor %8.3f s   %.3f x floor (%+.1f %%), target 1.05 x: %s\n", what, r, f,
                  r / f, (r / f - 1) * 100, r / f <= kTargetRatio ? "met" : "MISSED");
    };
    row("read (130 items)", real.read, floor.read);
    row("write, each read back (256)", real.write, floor.write);
    row("read again (130 items)", real.reread, floor.reread);
    if (!real.ok) {
      std::fprintf(stderr, "kavra_table_bench: the table was not read and written over %s at %u baud\n",
                   sim.Path().c_str(), baud);
      return 1;
    }
  }
  return 0;
}
