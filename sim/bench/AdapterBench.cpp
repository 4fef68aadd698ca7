// BusLink behind a USB-serial adapter that holds received bytes up to its
// latency timer: a scan of 30000..99999 with four probes and an EEPROM image
// read, against kavra-probesim with --adapter latency=1, 4 and 16 ms over a
// pseudo-terminal at real timing. Each is set against its floor, the
// protocol's own fixed waits (measured on the in-process bus in virtual time,
// leaving out the time spent inside reads), plus the latency once for every
// request that is answered: what an adapter must add even to an ideal line.
//
// Usage: kavra_adapter_bench [--probesim PATH] [--latencies 1,4,16]
// Reports only; it is not a test. Exits 1, saying why, when a workload did not
// run to its end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "buslink/NeloProtocol.h"
#include "sim/SimLine.h"
#include "sim/bench/TimedLine.h"
#include "sim/testing/ProbeSimProcess.h"

namespace {

const uint32_t kProbes[] = {30000, 30001, 45000, 99999};
constexpr uint32_t kEepromProbe = 30000;

// Counts the requests that got an answer: a write followed by a read that
// brought bytes.
class AnsweredLine : public sim::bench::TimedLine {
 public:
  using TimedLine::TimedLine;
  int Write(const uint8_t* buf, int count) override {
    awaiting_ = true;
    return TimedLine::Write(buf, count);
  }
  int Read(uint8_t* buf, int count, uint32_t timeoutMs) override {
    const int n = TimedLine::Read(buf, count, timeoutMs);
    if (n > 0 && awaiting_) {
      ++answered;
      awaiting_ = false;
    }
    return n;
  }
  int answered = 0;

 private:
  bool awaiting_ = false;
};

struct Floor {
  uint64_t floorMs = 0;  // fixed waits only
  int answered = 0;      // requests answered
};

std::shared_ptr<sim::Bus> MakeBus() {
  auto bus = std::make_shared<sim::Bus>(1);
  for (uint32_t sn : kProbes) {
    sim::ProbeSetup s;
    s.serialNo = sn;
    bus->AddProbe(s);
  }
  return bus;
}

// The work on the in-process bus in virtual time; false when it failed.
template <typename Work>
bool MeasureFloor(Work work, Floor& out) {
  auto line = std::make_unique<AnsweredLine>(MakeBus());
  AnsweredLine* timed = line.get();
  CSerialPort port;
  port.Attach(std::move(line), "sim:bench");
  const uint64_t t0 = port.Clock().NowMs();
  if (!work(port)) return false;
  out.floorMs = port.Clock().NowMs() - t0 - timed->readMs;
  out.answered = timed->answered;
  return true;
}

bool Scan(CSerialPort& port, std::string& why) {
  CNeloProtocol proto;
  uint16_t count = 0;
  static TSysPara table[256];
  const bool ok = proto.ScanModul(&port, 96, 30000, 99999, &count, table) != 0;
  if (!ok || count != 4) {
    why = "the scan found " + std::to_string(count) + " of the 4 probes" + (ok ? "" : " and failed");
    return false;
  }
  return true;
}

// The image's length (device configuration parameter 12), then the image.
bool ReadEeprom(CSerialPort& port, uint16_t& bytes, std::string& why) {
  CNeloProtocol proto;
  uint8_t rx = 0, st = 0;
  bytes = 0;
  if (!proto.GetDeviceConfig(&port, kEepromProbe, 12, 0, rx, st, 2, &bytes) || bytes == 0) {
    why = "the EEPROM length of probe " + std::to_string(kEepromProbe) + " was not read (receive status " +
          std::to_string(rx) + ", probe status " + std::to_string(st) + ")";
    return false;
  }
  std::vector<uint8_t> image(bytes, 0);
  if (!proto.GetEPRImage(&port, kEepromProbe, rx, st, bytes, image.data())) {
    why = "the EEPROM read of probe " + std::to_string(kEepromProbe) + " failed (receive status " +
          std::to_string(rx) + ", probe status " + std::to_string(st) + ")";
    return false;
  }
  return true;
}

void Report(const char* what, double seconds, const Floor& f, uint32_t latencyMs) {
  const double floorS = f.floorMs / 1000.0;
  const double withLatency = floorS + f.answered * latencyMs / 1000.0;
  std::printf("  %-12s %8.3f s   floor %7.3f s + %3d x %2u ms = %7.3f s   ratio %.2f  (%.2f x floor)\n", what,
              seconds, floorS, f.answered, latencyMs, withLatency, seconds / withLatency, seconds / floorS);
}

}  // namespace

int main(int argc, char** argv) {
  std::string probesim = KAVRA_PROBESIM_PATH;
  std::vector<uint32_t> latencies = {1, 4, 16};
  uint16_t eepromBytes = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--probesim")) {
      probesim = argv[i + 1];
    } else if (!std::strcmp(argv[i], "--latencies")) {
      latencies.clear();
      std::istringstream list(argv[i + 1]);
      for (std::string item; std::getline(list, item, ',');)
        latencies.push_back(static_cast<uint32_t>(std::atoi(item.c_str())));
    }
  }

  Floor scanFloor, eepromFloor;
  std::string why;
  if (!MeasureFloor([&](CSerialPort& p) { return Scan(p, why); }, scanFloor) ||
      !MeasureFloor([&](CSerialPort& p) { return ReadEeprom(p, eepromBytes, why); }, eepromFloor)) {
    std::fprintf(stderr, "kavra_adapter_bench: on the in-process bus %s\n", why.c_str());
    return 1;
  }
  std::printf("USB-serial adapter latency: kavra-probesim over a pseudo-terminal at 9600 baud\n");
  std::printf("  scan 30000..99999 of probes 30000 30001 45000 99999; EEPROM length and image (%u bytes) of %u\n",
              eepromBytes, kEepromProbe);
  std::printf("  ratio: measured / (floor + latency once a request answered)\n");

  for (uint32_t latency : latencies) {
    const std::string adapter = "latency=" + std::to_string(latency);
    sim::testing::ProbeSimProcess sim(probesim, {"--probes", "30000,30001,45000,99999", "--adapter", adapter});
    if (sim.Path().empty()) {
      std::fprintf(stderr, "kavra_adapter_bench: cannot start %s\n", probesim.c_str());
      return 1;
    }
    CSerialPort port;
    if (!port.OpenSerialPort(sim.Path().c_str())) {
      std::fprintf(stderr, "kavra_adapter_bench: %s\n", port.LastOpenError().text.c_str());
      return 1;
    }
    std::printf("latency %u ms (receive allowance %u ms)\n", latency, port.ReceiveTimeout());
    auto t0 = std::chrono::steady_clock::now();
    if (!Scan(port, why)) {
      std::fprintf(stderr, "kavra_adapter_bench: at %u ms latency %s\n", latency, why.c_str());
      return 1;
    }
    Report("scan", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), scanFloor, latency);
    t0 = std::chrono::steady_clock::now();
    uint16_t bytes = 0;
    if (!ReadEeprom(port, bytes, why) || bytes != eepromBytes) {
      if (why.empty()) why = "the EEPROM image has " + std::to_string(bytes) + " bytes, not " + std::to_string(eepromBytes);
      std::fprintf(stderr, "kavra_adapter_bench: at %u ms latency %s\n", latency, why.c_str());
      return 1;
    }
    Report("EEPROM read", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), eepromFloor,
           latency);
  }
  return 0;
}
