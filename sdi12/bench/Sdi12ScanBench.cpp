// Time of an SDI-12 address scan of "0" to "9" (break and acknowledge each
// address, the pause after it, then the identification of the one probe found)
// over a pseudo-terminal against kavra-probesim with one SDI-12 probe at
// address 1, at real timing, set against the floor of the link's own fixed
// waits (break, send delay, wait after the command, pause), which no port or
// probe can go below: about 0.45 s an address. A silent address costs its
// waits plus one receive time-out.
//
// Usage: kavra_sdi12_scan_bench [--probesim PATH] [--runs N]
// Reports only; it is not a test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/testing/ProbeSimProcess.h"
#include "sdi12/SDI12Link.h"
#include "serialcom/SerialPort.h"

int main(int argc, char** argv) {
  std::string probesim = KAVRA_PROBESIM_PATH;
  int runs = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--probesim")) probesim = argv[i + 1];
    else if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  sim::testing::ProbeSimProcess sim(probesim, {"--probe", "31001@1"});
  if (sim.Path().empty()) {
    std::fprintf(stderr, "kavra-probesim did not start\n");
    return 1;
  }
  CSerialPort port;
  if (!port.OpenSerialPort_SDI12(sim.Path().c_str())) {
    std::fprintf(stderr, "cannot open %s\n", sim.Path().c_str());
    return 1;
  }
  CSDI12Link link([](const std::string&, const std::string&) {});
  const uint32_t pause = 200;
  const uint32_t perAddress = CSDI12Link::kBreakHoldMs + 2u * link.m_CharDelay +
                              CSDI12Link::WaitAfter(CSDI12Link::kAcknowledge) + pause;
  const uint32_t identFloor = CSDI12Link::kBreakHoldMs + 3u * link.m_CharDelay + CSDI12Link::WaitAfter(CSDI12Link::kIdentification);
  const uint32_t floorMs = 10u * perAddress + identFloor;
  std::printf("SDI-12 scan of 0-9, one probe at 1, over %s\n", sim.Path().c_str());
  std::printf("floor of the fixed waits: %u ms (%u ms an address, %u ms the identification)\n", floorMs, perAddress,
              identFloor);
  for (int run = 0; run < runs; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    int found = 0;
    for (char a = '0'; a <= '9'; ++a) {
      link.Break(&port);
      if (link.Acknowledge(&port, a)) ++found;
      port.Delay(pause);
    }
    link.Break(&port);
    const bool ident = link.Identification(&port, '1') != 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    std::printf("run %d: %lld ms, %d found, identification %s; %.2f x the floor, %lld ms above it (%.0f ms per silent address)\n",
                run + 1, static_cast<long long>(ms), found, ident ? "read" : "FAILED",
                static_cast<double>(ms) / floorMs, static_cast<long long>(ms) - floorMs,
                (static_cast<double>(ms) - floorMs) / 9.0);
    if (found != 1 || !ident) {
      std::fprintf(stderr, "kavra_sdi12_scan_bench: the scan found %d of 1 probe%s\n", found,
                   ident ? "" : ", its identification was not read");
      return 1;
    }
  }
  return 0;
}
