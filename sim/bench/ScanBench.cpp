// Scan time of 30000..99999 with four probes (30000, 30001, 45000, 99999):
// BusLink against kavra-probesim over a pseudo-terminal at real timing, set
// against the floor of the protocol's own fixed waits (the Delay calls of the
// scan, its baud-rate change and its system parameter reads), which no port,
// adapter or probe can go below. The floor is measured on the in-process bus
// in virtual time, leaving out the time spent inside reads.
//
// Usage: kavra_scan_bench [--probesim PATH] [--runs N] [--baud RATE]
// Reports only; it is not a test.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "buslink/NeloProtocol.h"
#include "sim/testing/ProbeSimProcess.h"
#include "sim/SimLine.h"
#include "sim/bench/TimedLine.h"

namespace {

using sim::bench::TimedLine;

const uint32_t kProbes[] = {30000, 30001, 45000, 99999};

}  // namespace

int main(int argc, char** argv) {
  std::string probesim = KAVRA_PROBESIM_PATH;
  int runs = 1;
  uint32_t baud = 9600;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--probesim")) probesim = argv[i + 1];
    else if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--baud")) baud = static_cast<uint32_t>(std::atoi(argv[i + 1]));
  }
  const uint16_t target = static_cast<uint16_t>(baud / 100);

  // Floor: the same scan on virtual time.
  auto bus = std::make_shared<sim::Bus>(1);
  for (uint32_t sn : kProbes) {
    sim::ProbeSetup s;
    s.serialNo = sn;
    bus->AddProbe(s);
  }
  auto line = std::make_unique<TimedLine>(bus);
  TimedLine* timed = line.get();
  CSerialPort vport;
  vport.Attach(std::move(line), "sim:bench");
  CNeloProtocol proto;
  uint16_t count = 0;
  TSysPara table[256] = {};
  const uint64_t v0 = vport.Clock().NowMs();
  if (!proto.ScanModul(&vport, target, 30000, 99999, &count, table) || count != 4) {
    std::fprintf(stderr, "in-process scan failed (found %u)\n", count);
    return 1;
  }
  const uint64_t virtualTotal = vport.Clock().NowMs() - v0;
  const uint64_t floorMs = virtualTotal - timed->readMs;
  std::printf("scan 30000..99999, probes 30000 30001 45000 99999, target %u baud\n", baud);
  std::printf("  requests: %d range questions, %d serial-number questions, %d system parameter reads, %d broadcasts\n",
              timed->commands[6], timed->commands[4], timed->commands[10], timed->commands[11] + timed->commands[21]);
  std::printf("  floor (the protocol's fixed waits):        %8.3f s\n", floorMs / 1000.0);
  std::printf("  in-process model (waits + line + time-outs): %6.3f s\n", virtualTotal / 1000.0);

  // Real: kavra-probesim over a pseudo-terminal.
  for (int r = 0; r < runs; ++r) {
    sim::testing::ProbeSimProcess sim(probesim, {"--probes", "30000,30001,45000,99999"});
    if (sim.Path().empty()) {
      std::fprintf(stderr, "cannot start %s\n", probesim.c_str());
      return 1;
    }
    CSerialPort port;
    if (!port.OpenSerialPort(sim.Path().c_str())) {
      std::fprintf(stderr, "cannot open %s\n", sim.Path().c_str());
      return 1;
    }
    CNeloProtocol p;
    count = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int ok = p.ScanModul(&port, target, 30000, 99999, &count, table);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("  pseudo-terminal run %d: %s, %u probes, %8.3f s  (%.2f x floor, %+.3f s above it)\n", r + 1,
                ok ? "ok" : "FAILED", count, s, s * 1000.0 / static_cast<double>(floorMs), s - floorMs / 1000.0);
    if (!ok || count != 4) {
      std::fprintf(stderr, "kavra_scan_bench: the scan over %s found %u of the 4 probes\n", sim.Path().c_str(), count);
      return 1;
    }
  }
  return 0;
}
