// Duration of a QRB bus scan of 30000..99999 at 9600 baud with one probe
// (serial number 30000), measured on a virtual clock over the fake line.
//
// The clock keeps apart the protocol's fixed waits (every Delay: transmit
// waits, the waits before reading, the scan's pauses) and the receive
// time-outs (reads that wait for bytes that never come, here the blocks no
// probe answers for). The fixed waits are what the protocol makes unavoidable
// whatever the line does; the time-outs depend on the port's receive time-out.
//
// Google Benchmark measures the real CPU time of one simulated scan; the
// virtual figures are reported as counters and printed once as a summary.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "buslink/testing/FakeLine.h"
#include "buslink/NeloProtocol.h"

namespace {

using buslink::testing::FakeBus;
using buslink::testing::ProbeModel;

class ScanProtocol : public CNeloProtocol {
 public:
  using CNeloProtocol::ChangeBaudrate;
  using CNeloProtocol::GetModulSystemPara;
  using CNeloProtocol::ScanModulSN;
  using CNeloProtocol::ScanModulSNRange;
  using CNeloProtocol::WakeUpSleepModul;
};

struct Split {
  uint64_t fixedMs = 0;
  uint64_t timeoutMs = 0;
  uint64_t total() const { return fixedMs + timeoutMs; }
};

struct ScanFigures {
  Split wakeAndBaud;  // wake-up, 300 ms, baud change, 1000 ms
  Split rangeSearch;  // range questions
  Split serialNos;    // serial-number questions
  Split sysPara;      // system parameters of the probe found
  Split whole;
  size_t rangeQuestions = 0;
  size_t serialQuestions = 0;
  uint16_t found = 0;
  uint32_t receiveTimeoutMs = 0;
};

Split Since(const buslink::testing::SplitClock& clock, const Split& start) {
  return {clock.SleptMs() - start.fixedMs, clock.ReadWaitMs() - start.timeoutMs};
}

Split Now(const buslink::testing::SplitClock& clock) { return {clock.SleptMs(), clock.ReadWaitMs()}; }

// One scan, phase by phase, in the order ScanModul runs them.
ScanFigures RunScan() {
  buslink::SetMessageHandler([](const std::string&, const std::string&) {});
  FakeBus bus;
  ProbeModel model;
  model.Add(30000);
  bus.line->SetResponder(model.AsResponder());
  ScanProtocol protocol;
  auto& clock = bus.clock();
  ScanFigures f;
  f.receiveTimeoutMs = bus.port.ReadTimeoutFor(1);

  Split mark = Now(clock);
  protocol.WakeUpSleepModul(&bus.port);
  bus.port.Delay(300);
  protocol.ChangeBaudrate(&bus.port, 96);
  bus.port.Delay(1000);
  f.wakeAndBaud = Since(clock, mark);

  uint32_t codes[buslink::kMaxRangeCodes] = {};
  uint32_t serials[buslink::kMaxProbes] = {};
  uint16_t codeCount = 0;
  mark = Now(clock);
  protocol.ScanModulSNRange(&bus.port, 30000, 99999, &codeCount, codes);
  f.rangeSearch = Since(clock, mark);

  mark = Now(clock);
  protocol.ScanModulSN(&bus.port, codeCount, codes, &f.found, serials);
  f.serialNos = Since(clock, mark);

  std::vector<TSysPara> table(buslink::kMaxProbes);
  mark = Now(clock);
  protocol.GetModulSystemPara(&bus.port, f.found, serials, table.data());
  f.sysPara = Since(clock, mark);

  f.whole = Now(clock);
  f.rangeQuestions = model.RangeQuestions().size();
  f.serialQuestions = model.ShortAckQuestions().size();
  return f;
}

// Cross-check: the public ScanModul takes the same virtual time.
uint64_t RunScanModul() {
  buslink::SetMessageHandler([](const std::string&, const std::string&) {});
  FakeBus bus;
  ProbeModel model;
  model.Add(30000);
  bus.line->SetResponder(model.AsResponder());
  CNeloProtocol protocol;
  uint16_t count = 0;
  std::vector<TSysPara> table(buslink::kMaxProbes);
  protocol.ScanModul(&bus.port, 96, 30000, 99999, &count, table.data());
  return bus.clock().NowMs();
}

// The scan found its one probe; else the figures measure nothing and the
// benchmark ends with an error.
void RequireProbeFound(const ScanFigures& f) {
  if (f.found == 1) return;
  std::fprintf(stderr, "buslink_scan_bench: the scan found %u probes instead of the one at 30000; no figures\n",
               static_cast<unsigned>(f.found));
  std::exit(1);
}

void BM_ScanOneProbe9600(benchmark::State& state) {
  ScanFigures f;
  for (auto _ : state) {
    f = RunScan();
    benchmark::DoNotOptimize(f);
  }
  RequireProbeFound(f);
  state.counters["virtual_total_ms"] = static_cast<double>(f.whole.total());
  state.counters["fixed_wait_ms"] = static_cast<double>(f.whole.fixedMs);
  state.counters["rx_timeout_ms"] = static_cast<double>(f.whole.timeoutMs);
  state.counters["range_questions"] = static_cast<double>(f.rangeQuestions);
}
BENCHMARK(BM_ScanOneProbe9600)->Unit(benchmark::kMicrosecond);

void PrintRow(const char* name, const Split& s) {
  std::printf("  %-34s %8llu ms  (fixed waits %8llu ms, receive time-outs %6llu ms)\n", name,
              static_cast<unsigned long long>(s.total()), static_cast<unsigned long long>(s.fixedMs),
              static_cast<unsigned long long>(s.timeoutMs));
}

void PrintSummary() {
  const ScanFigures f = RunScan();
  RequireProbeFound(f);
  std::printf("Bus scan 30000..99999 at 9600 baud, one probe at 30000 (virtual clock)\n");
  std::printf("  receive time-out of a 1-byte read: %u ms; probes found: %u; range questions: %zu; "
              "serial-number questions: %zu\n",
              f.receiveTimeoutMs, f.found, f.rangeQuestions, f.serialQuestions);
  PrintRow("wake-up and baud-rate change", f.wakeAndBaud);
  PrintRow("range search", f.rangeSearch);
  PrintRow("serial-number questions", f.serialNos);
  PrintRow("system parameters", f.sysPara);
  PrintRow("WHOLE SCAN (ScanModul)", f.whole);
  std::printf("  => total %llu virtual ms, of which %llu ms are fixed waits that no line can shorten\n",
              static_cast<unsigned long long>(f.whole.total()), static_cast<unsigned long long>(f.whole.fixedMs));
  std::printf("  cross-check, ScanModul in one call: %llu virtual ms\n\n",
              static_cast<unsigned long long>(RunScanModul()));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  PrintSummary();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
