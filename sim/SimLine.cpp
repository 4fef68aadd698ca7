/*
 * Runs the simulated bus as an in-process serial line and builds buses from port names. Write
 * works out when the master's bytes occupy the line and hands them to the bus. The bus's timed
 * answers go into the adapter rx_, and Read takes them from there once their time has come; Read
 * and Purge also collect the service requests that the bus releases by time. MakeBusFromName
 * splits a name into options on ';' and into probes on ','. The "sim:" scheme and ServeComPort
 * keep each bus with its virtual clock, adapter settings and seed in one process-wide map, so
 * lines opened under the same name share all of them.
 */
#include "sim/SimLine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>

namespace sim {

SimLine::SimLine(std::shared_ptr<Bus> bus, Timing timing, std::shared_ptr<serialcom::VirtualClock> clock)
    : bus_(std::move(bus)), timing_(timing), virtual_(clock ? std::move(clock) : std::make_shared<serialcom::VirtualClock>()) {}

serialcom::IClock& SimLine::Clock() {
  // In real time virtual_ still exists but nothing reads it.
  if (timing_ == Timing::kVirtual) return *virtual_;
  return serialcom::SteadyClock::Instance();
}

// The clocks count whole milliseconds, so this microsecond time moves in steps of 1000.
uint64_t SimLine::NowUs() { return Clock().NowMs() * 1000ull; }

bool SimLine::Configure(const DCB& dcb) {
  dcb_ = dcb;
  return true;
}

int SimLine::Write(const uint8_t* buf, int count) {
  if (count <= 0 || buf == nullptr) return 0;
  // The line sends one byte after the other: a write that comes while the
  // previous one is still going out starts behind it.
  const LineFormat format{dcb_.BaudRate, dcb_.ByteSize, dcb_.Parity, static_cast<uint8_t>(dcb_.StopBits == TWOSTOPBITS ? 2 : 1), true};
  // Example at 1200 baud 7E1 (8333 us a character): three bytes written at 10000 us make txFreeUs_
  // 35000, so a write at 20000 us starts at 35000.
  const uint64_t start = std::max(NowUs(), txFreeUs_);
  txFreeUs_ = start + static_cast<uint64_t>(format.CharUs()) * static_cast<uint64_t>(count);
  // The bus answers at once with timed bytes; queueing them here does not make them readable
  // before their time.
  Queue(bus_->Hear(buf, static_cast<size_t>(count), start, format));
  return count;
}

void SimLine::Queue(const std::vector<TimedBytes>& bytes) {
  for (const TimedBytes& t : bytes)
    for (size_t i = 0; i < t.bytes.size(); ++i) rx_.Push(t.startUs + static_cast<uint64_t>(t.byteUs) * (i + 1), t.bytes[i]);
}

void SimLine::Take(uint64_t nowUs, uint8_t* buf, int count, int& got) {
  // got carries over between the rounds of Read's loop, so the buffer fills over several passes
  // without overwriting earlier bytes.
  rx_.Advance(nowUs);
  while (got < count && rx_.Ready()) buf[got++] = rx_.Pop();
}

int SimLine::Read(uint8_t* buf, int count, uint32_t timeoutMs) {
  if (count <= 0 || buf == nullptr) return 0;
  serialcom::IClock& clock = Clock();
  const uint64_t deadlineMs = clock.NowMs() + timeoutMs;
  int got = 0;
  for (;;) {
    // Answers that the probes send by themselves once their time has come.
    Queue(bus_->TakeDue(NowUs()));
    Take(NowUs(), buf, count, got);
    if (got >= count) break;
    const uint64_t nowMs = clock.NowMs();
    if (nowMs >= deadlineMs) break;
    uint64_t wakeMs = deadlineMs;
    const uint64_t next = rx_.NextUs(NowUs());
    // Rounding up means the sleep never ends before the byte is due: 58333 us becomes a wake-up at
    // 59 ms.
    if (next != UINT64_MAX) wakeMs = std::min(wakeMs, (next + 999) / 1000);
    const uint64_t due = bus_->NextDueUs();
    if (due != UINT64_MAX) wakeMs = std::min(wakeMs, (due + 999) / 1000);
    // At least one millisecond is slept, so the clock always moves on and the loop cannot spin
    // without progress.
    clock.SleepMs(static_cast<uint32_t>(std::max<uint64_t>(wakeMs, nowMs + 1) - nowMs));
  }
  // On time-out this is fewer than count, possibly zero.
  return got;
}

void SimLine::Purge(unsigned flags) {
  if (flags & (PURGE_RXABORT | PURGE_RXCLEAR)) {
    // Only what has reached the program is thrown away; bytes still on their
    // way (or held by an adapter) come in later.
    const uint64_t now = NowUs();
    // Service requests that are already due are queued first, so they are thrown away too instead
    // of showing up after the purge.
    Queue(bus_->TakeDue(now));
    rx_.Advance(now);
    rx_.DropDelivered();
  }
}

namespace {

struct KnownBus {
  std::shared_ptr<Bus> bus;
  std::shared_ptr<serialcom::VirtualClock> clock;
  AdapterSettings adapter;
  uint64_t seed = 1;
};

std::map<std::string, KnownBus>& Buses() {
  // A function-local static, made on first use, that holds every known bus for the rest of the
  // process.
  static std::map<std::string, KnownBus> buses;
  return buses;
}

const std::string kPrefix = "sim:";

bool ParseSeed(const std::string& text, uint64_t& seed) {
  // Only digits are accepted, so signs and spaces that strtoull would take are refused, and errno
  // catches values above 18446744073709551615.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != 0) return false;
  seed = v;
  return true;
}

}  // namespace

bool ParseFirmwareVersion(const std::string& text, float& version) {
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  // The range is open at both ends, and NaN fails because every comparison with it is false.
  if (text.empty() || end == nullptr || *end != 0 || !(v > 0.0f && v < 100.0f)) return false;
  version = v;
  return true;
}

bool ParseProbeName(const std::string& whole, ProbeSetup& setup, std::string& error, bool* ownFirmware) {
  // "SN[@A][/VERSION]"
  const size_t slash = whole.find('/');
  // Without a '/' this is the whole text; with one, the version after the first '/' is parsed
  // first.
  const std::string text = whole.substr(0, slash);
  if (ownFirmware) *ownFirmware = slash != std::string::npos;
  if (slash != std::string::npos && !ParseFirmwareVersion(whole.substr(slash + 1), setup.fwVersion)) {
    error = "bad firmware version in '" + whole + "'";
    return false;
  }
  const size_t at = text.find('@');
  const std::string number = text.substr(0, at);
  char* end = nullptr;
  const unsigned long v = std::strtoul(number.c_str(), &end, 10);
  // A leading '-' is refused because strtoul would wrap it to a large value; the largest serial
  // number is 0xFFFFFF, 16777215.
  if (number.empty() || number[0] == '-' || *end != 0 || v > 0xFFFFFFul) {
    error = "bad serial number '" + whole + "'";
    return false;
  }
  setup.serialNo = static_cast<uint32_t>(v);
  if (at != std::string::npos) {
    const std::string address = text.substr(at + 1);
    // Anything but exactly one character becomes 0, which isalnum refuses, so "12@AB" fails.
    const char a = address.size() == 1 ? address[0] : 0;
    if (!std::isalnum(static_cast<unsigned char>(a))) {
      error = "bad SDI-12 address in '" + whole + "' (one of 0-9, A-Z, a-z)";
      return false;
    }
    setup.sdi12Address = a;
  }
  return true;
}

bool ParseNewProbes(const std::string& text, std::vector<ProbeSetup>& setups, std::string& error) {
  std::vector<std::string> parts;
  std::stringstream ss(text);
  std::string part;
  while (std::getline(ss, part, ':')) parts.push_back(part);
  auto number = [](const std::string& t, unsigned long lo, unsigned long hi, unsigned long& v) {
    char* end = nullptr;
    errno = 0;
    v = std::strtoul(t.c_str(), &end, 10);
    return !t.empty() && t[0] != '-' && *end == 0 && errno == 0 && v >= lo && v <= hi;
  };
  unsigned long count = 0, code = 1;
  if (parts.empty() || parts.size() > 3 || !number(parts[0], 1, 10000, count)) {
    error = "new probes '" + text + "': COUNT[:CODE[:NAME]] with COUNT 1 to 10000";
    return false;
  }
  if (parts.size() > 1 && !number(parts[1], 1, 255, code)) {
    error = "new probes '" + text + "': a module code is 1 to 255";
    return false;
  }
  ProbeSetup setup;
  // Every new probe starts at serial number 0. assign replaces what setups held, so if new= is
  // given more than once only the last one counts.
  setup.serialNo = 0;
  setup.moduleCode = static_cast<uint8_t>(code);
  if (parts.size() > 2) {
    if (parts[2].empty() || parts[2].size() > 15) {
      error = "new probes '" + text + "': a name with a module code has 1 to 15 characters";
      return false;
    }
    setup.name = parts[2];
  }
  setups.assign(count, setup);
  return true;
}

bool MakeBusFromName(const std::string& options, std::shared_ptr<Bus>& bus, Timing& timing, std::string& error,
                     AdapterSettings* adapterOut, uint64_t* seedOut) {
  std::vector<std::string> parts;
  std::stringstream ss(options);
  std::string part;
  while (std::getline(ss, part, ';')) parts.push_back(part);
  if (parts.empty() || parts[0].empty()) {
    error = "no serial numbers";
    return false;
  }
  uint64_t seed = 1;
  Medium medium = Medium::Air();
  float fwVersion = ProbeSetup().fwVersion;
  std::vector<FaultRule> faults;
  std::vector<ProbeSetup> newProbes;
  AdapterSettings adapter;
  // Options apply in order, so "virtual;realtime" ends in real time and the last seed= wins.
  timing = Timing::kRealTime;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& o = parts[i];
    if (o == "virtual") timing = Timing::kVirtual;
    else if (o == "realtime") timing = Timing::kRealTime;
    else if (o.rfind("seed=", 0) == 0) {
      if (!ParseSeed(o.substr(5), seed)) {
        error = "bad seed '" + o.substr(5) + "' (a whole number from 0 to 18446744073709551615)";
        return false;
      }
    }
    else if (o.rfind("medium=", 0) == 0) {
      if (!Medium::Parse(o.substr(7), medium)) {
        error = "unknown medium '" + o.substr(7) + "'";
        return false;
      }
    } else if (o.rfind("fw=", 0) == 0) {
      if (!ParseFirmwareVersion(o.substr(3), fwVersion)) {
        error = "bad firmware version '" + o.substr(3) + "'";
        return false;
      }
    } else if (o.rfind("adapter=", 0) == 0) {
      if (!ParseAdapter(o.substr(8), adapter, error)) return false;
    } else if (o.rfind("new=", 0) == 0) {
      if (!ParseNewProbes(o.substr(4), newProbes, error)) return false;
    } else if (o.rfind("fault=", 0) == 0) {
      FaultRule r;
      if (!ParseFault(o.substr(6), r, error)) return false;
      faults.push_back(r);
    } else {
      error = "unknown option '" + o + "'";
      return false;
    }
  }
  // The bus is made only after every option is read, because its seed must be known first.
  bus = std::make_shared<Bus>(seed);
  std::stringstream sns(parts[0]);
  std::string sn;
  while (std::getline(sns, sn, ',')) {
    ProbeSetup setup;
    bool ownFirmware = false;
    if (!ParseProbeName(sn, setup, error, &ownFirmware)) return false;
    // A probe's own "/VERSION" takes precedence over fw=; new probes always get the common fw= and
    // medium.
    if (!ownFirmware) setup.fwVersion = fwVersion;
    setup.medium = medium;
    bus->AddProbe(setup);
  }
  for (const auto& f : faults) bus->AddFault(f);
  for (auto& p : newProbes) {
    p.fwVersion = fwVersion;
    p.medium = medium;
  }
  bus->QueueNewProbes(newProbes);
  if (adapterOut) *adapterOut = adapter;
  if (seedOut) *seedOut = seed;
  return true;
}

void RegisterSimPortScheme() {
  serialcom::RegisterPortScheme(kPrefix, [](const std::string& name) -> std::unique_ptr<serialcom::ISerialLine> {
    auto& buses = Buses();
    std::shared_ptr<Bus> bus;
    Timing timing = Timing::kRealTime;
    std::string error;
    AdapterSettings adapter;
    uint64_t seed = 1;
    // A bus is built on every open, which also checks the name. When the name is already known,
    // the stored bus, clock, adapter and seed are used and the new bus is dropped, so the probes
    // keep their state.
    if (!MakeBusFromName(name.substr(kPrefix.size()), bus, timing, error, &adapter, &seed)) {
      serialcom::ReportOpenFailure(error);
      return nullptr;
    }
    auto known = buses.find(name);
    if (known == buses.end())
      known = buses.emplace(name, KnownBus{bus, std::make_shared<serialcom::VirtualClock>(), adapter, seed}).first;
    auto line = std::make_unique<SimLine>(known->second.bus, timing, known->second.clock);
    line->SetAdapter(known->second.adapter, known->second.seed);
    return line;
  });
}

bool CheckSimPortName(const std::string& name, std::string& error) {
  if (name.rfind(kPrefix, 0) != 0) {
    error = "'" + name + "' does not start with " + kPrefix;
    return false;
  }
  std::shared_ptr<Bus> bus;
  Timing timing = Timing::kRealTime;
  // The bus is built only to check the name and is dropped on return.
  return MakeBusFromName(name.substr(kPrefix.size()), bus, timing, error);
}

bool ServeComPort(const std::string& comName, const std::string& options, std::string& error) {
  std::shared_ptr<Bus> bus;
  Timing timing = Timing::kRealTime;
  AdapterSettings adapter;
  uint64_t seed = 1;
  if (!MakeBusFromName(options, bus, timing, error, &adapter, &seed)) return false;
  auto clock = std::make_shared<serialcom::VirtualClock>();
  auto lower = [](std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  // Names are compared in lower case, so "COM1" and "com1" reach the same bus.
  const std::string wanted = lower(comName);
  // Kept by its COM name too, so that the program can change its probes.
  Buses()[wanted] = KnownBus{bus, clock, adapter, seed};
  // The scheme sees every name starting with "com"; only the one served gets
  // the simulated line, the rest fall through to their devices.
  serialcom::RegisterPortScheme("com", [=](const std::string& name) -> std::unique_ptr<serialcom::ISerialLine> {
    // A null result leaves the name to its real device.
    if (lower(name) != wanted) return nullptr;
    auto line = std::make_unique<SimLine>(bus, timing, clock);
    line->SetAdapter(adapter, seed);
    return line;
  });
  return true;
}

std::shared_ptr<Bus> SimBusForPort(const std::string& name) {
  auto it = Buses().find(name);
  // The lookup is exact; a served COM port is stored under its lower-case name.
  return it == Buses().end() ? nullptr : it->second.bus;
}

// Only the map's references go; lines that are already open keep their buses through their own
// shared_ptr.
void ForgetSimBuses() { Buses().clear(); }

}  // namespace sim
