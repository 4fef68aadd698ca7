// kavra-probesim: a simulated QRB bus on a pseudo-terminal.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/Bus.h"
#include "sim/Console.h"
#include "cmdline/OptionParser.h"
#include "sim/PtyServer.h"
#include "serialcom/SerialPort.h"
#include "sim/SimLine.h"

namespace {

// Set by the signal handlers and polled by the main loop; the handlers only set these flags, and
// the loop does the actual stop and power cycle between steps.
volatile std::sig_atomic_t gStop = 0;
volatile std::sig_atomic_t gPowerCycle = 0;
void OnSignal(int) { gStop = 1; }
void OnPowerCycle(int) { gPowerCycle = 1; }

const char* kHelp =
    "Usage: kavra-probesim [options]\n"
    "\n"
    "Serves a simulated QRB bus with simulated probes on a pseudo-terminal at real\n"
    "line timing. Prints the terminal's path on the first line of standard output\n"
    "(and the port name on the second with --com), then serves until interrupted.\n"
    "\n"
    "Options (as --name VALUE or --name=VALUE):\n"
    "  --probe SN[@A][/FW][:NAME]\n"
    "                        add a probe with serial number SN (repeatable); with\n"
    "                        @A it speaks SDI-12 at address A (0-9, A-Z, a-z), with\n"
    "                        /FW it has firmware version FW (30000/2.060608)\n"
    "  --probes SN,SN,...    add several probes\n"
    "                        (without any probe option: one probe, 30000)\n"
    "  --new-probes N[:CODE[:NAME]]\n"
    "                        a production bench: N new probes, one at a time at\n"
    "                        serial number 0 with module code CODE (default 1) at\n"
    "                        byte 16 of the name; once it has a number of its own a\n"
    "                        probe leaves at the next scan and the next one comes\n"
    "  --medium M            what the probes stand in: air, water, dry, wet (glass\n"
    "                        beads) or a moisture in percent (default air), with\n"
    "                        an optional conductivity in mS/cm: water:ec=12\n"
    "  --fw VERSION          the firmware version of the probes without their own\n"
    "                        (default 2.200612; above 2.200614 mode C adds a\n"
    "                        temperature term to tp; the version decides which\n"
    "                        cyclic parameters and average modes a probe offers)\n"
    "  --basic B0,B1[,...]   the probes start with these basic coefficients\n"
    "                        (b0..b5; an unbalanced probe) instead of balanced ones\n"
    "  --baud RATE           the rate the probes start at (default 9600)\n"
    "  --fault FAULT         inject a fault (repeatable); FAULT is KIND[:KEY=N,...]\n"
    "                        KIND: noreply, hdrcrc, datacrc, garbage, truncate, late,\n"
    "                              noevent, nomeasure, echo, status, store (a write\n"
    "                              is acknowledged, but other bytes are stored)\n"
    "                        KEY:  sn (only this probe), cmd (only this command),\n"
    "                              p (probability 0..1), skip (pass N replies first),\n"
    "                              count (at most N times), ms (delay of late),\n"
    "                              bytes (length of garbage),\n"
    "                              code (the probe status of status, 0..255),\n"
    "                              alter (what store changes: bit, one bit drawn\n"
    "                              from the seed; last, the last byte; block,\n"
    "                              every byte of the written block)\n"
    "  --eeprom-length N     EEPROM image length the probes report (default: their\n"
    "                        items rounded up to 256 bytes; above 16384 for tests)\n"
    "  --seed N              seed of faults and measurement noise (default 1)\n"
    "  --adapter latency=MS[,burst=BYTES][,jitter=MS]\n"
    "                        the probes answer through a USB-serial adapter that\n"
    "                        holds received bytes until its latency timer runs out\n"
    "                        (plus up to jitter more, seeded) or BYTES are held\n"
    "                        (default 62, one USB packet); common adapters: 16 ms\n"
    "  --unplug-after MS     pull the adapter out MS after the program's first\n"
    "                        request: the terminal closes and the comN link goes\n"
    "  --replug-after MS     plug it in again MS after an unplug: a new terminal,\n"
    "                        the same comN\n"
    "  --config FILE         read options from FILE, one per line without the\n"
    "                        leading dashes (\"probe 30000:NELO-P3\", \"fault late:ms=500\");\n"
    "                        lines starting with # are comments\n"
    "  --com N               also make the port name comN: a link in the per-user\n"
    "                        port folder (removed again on exit; it records this\n"
    "                        process, so a link left by a killed simulator is\n"
    "                        dropped when the name is next used)\n"
    "  --verbose             trace request and reply frames on standard error\n"
    "  --help, -h            show this text\n"
    "  --version             show the program's version\n"
    "\n"
    "Signal SIGUSR1 switches every probe off and on (a protocol switch ordered over\n"
    "QRB or SDI-12 takes effect then).\n"
    "\n"
    "Standard input takes commands while the bus runs, one a line:\n"
    "  medium SN|all MEDIUM  probe SN (or every probe) now stands in MEDIUM\n"
    "  unplug                pull the adapter out (as --unplug-after)\n"
    "  replug                plug it in again; the new terminal's path and the\n"
    "                        port name are said on standard error\n"
    "  help                  list the commands\n"
    "\n"
    "Examples:\n"
    "  kavra-probesim --probes 30000,45000 --com 7\n"
    "  kavractl --port com7 scan 30000 99999\n"
    "  kavra-probesim --probe 30000 --fault datacrc:cmd=10,count=1 --verbose\n"
    "  kavra-probesim --com 7 --basic -500,0.35   (then type: medium 30000 water)\n";

// Settings gathered from the command line and config files in the order they appear, then copied
// into each probe before the bus starts.
struct Options {
  std::vector<sim::ProbeSetup> probes;
  std::vector<bool> ownFirmware;  // per probe: its version came with it
  std::vector<sim::FaultRule> faults;
  std::vector<sim::ProbeSetup> newProbes;
  sim::Medium medium = sim::Medium::Air();
  // Rate in hundreds of baud: 9600 is stored as 96 and 115200 as 1152.
  uint16_t baud100 = 96;
  float fwVersion = sim::ProbeSetup().fwVersion;
  bool hasBasic = false;
  std::array<float, 6> basic{};
  // 0 means no length was given, and is passed to every probe as is.
  uint16_t eepromLength = 0;
  uint64_t seed = 1;
  // 0 means no comN link is made.
  int com = 0;
  sim::AdapterSettings adapter;
  // -1 turns the timed unplug or replug off.
  long unplugAfterMs = -1;
  long replugAfterMs = -1;
  bool verbose = false;
};

// Rejects an empty string, a leading '-' (which strtoul would wrap around), trailing characters,
// overflow and values above max: "96x" and "-1" fail, "255" with max 255 passes.
bool ParseUnsigned(const std::string& s, unsigned long max, unsigned long& v) {
  char* end = nullptr;
  errno = 0;
  v = std::strtoul(s.c_str(), &end, 10);
  return !s.empty() && s[0] != '-' && *end == 0 && errno == 0 && v <= max;
}

bool AddProbe(Options& o, const std::string& text, std::string& error) {
  sim::ProbeSetup p;
  // Text after the first colon is the name; the part before it goes to ParseProbeName:
  // "30000:NELO-P3" gives the serial number text "30000" and the name "NELO-P3".
  const size_t colon = text.find(':');
  bool ownFirmware = false;
  if (!sim::ParseProbeName(text.substr(0, colon), p, error, &ownFirmware)) return false;
  if (colon != std::string::npos) {
    p.name = text.substr(colon + 1);
    if (p.name.empty() || p.name.size() > 21) {
      error = "a probe name has 1 to 21 characters";
      return false;
    }
  }
  o.probes.push_back(p);
  // ownFirmware stays index-aligned with probes, so main can tell which probes take the global
  // --fw version.
  o.ownFirmware.push_back(ownFirmware);
  return true;
}

// Declared ahead because ReadConfig and Apply call each other for the config option.
bool Apply(Options& o, const std::string& key, const std::string& value, std::string& error);

// Each line is handled as one option, with the same Apply rules as the command line; reading stops
// at the first bad line.
bool ReadConfig(Options& o, const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the configuration file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Strips a trailing CR so files with CRLF line endings parse the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line.substr(first));
    std::string key, value;
    // Only the first word after the key becomes the value; any further words on the line are
    // ignored.
    words >> key >> value;
    // A config line cannot load another file. The error is prefixed with path:line: key:, for
    // example "sim.conf:3: fault: ...".
    if (key == "config" || !Apply(o, key, value, error)) {
      error = path + ":" + std::to_string(number) + ": " + key + ": " + (key == "config" ? "nested config" : error);
      return false;
    }
  }
  return true;
}

// Applies one option to o and on failure fills error with a reason; the caller adds the option
// name.
bool Apply(Options& o, const std::string& key, const std::string& value, std::string& error) {
  unsigned long n = 0;
  // verbose takes no value, so it is handled before the check that every other option has one.
  if (key == "verbose") {
    o.verbose = true;
    return true;
  }
  if (value.empty()) {
    error = "needs a value";
    return false;
  }
  if (key == "probe") return AddProbe(o, value, error);
  if (key == "probes") {
    std::stringstream ss(value);
    std::string sn;
    // Each comma-separated item goes through the same rules as --probe, so "30000,45000@1" adds
    // two probes.
    while (std::getline(ss, sn, ','))
      if (!AddProbe(o, sn, error)) return false;
    return true;
  }
  if (key == "new-probes") return sim::ParseNewProbes(value, o.newProbes, error);
  if (key == "medium") {
    if (sim::Medium::Parse(value, o.medium)) return true;
    error = "unknown medium '" + value + "'";
    return false;
  }
  if (key == "fw") {
    char* end = nullptr;
    const float v = std::strtof(value.c_str(), &end);
    // Rejects trailing text, and also NaN and values outside (0, 100), since the check is negated.
    if (*end != 0 || !(v > 0.0f && v < 100.0f)) {
      error = "bad firmware version '" + value + "'";
      return false;
    }
    o.fwVersion = v;
    return true;
  }
  if (key == "basic") {
    std::array<float, 6> c{};
    std::stringstream ss(value);
    std::string item;
    size_t count = 0;
    while (std::getline(ss, item, ',')) {
      char* end = nullptr;
      const float v = std::strtof(item.c_str(), &end);
      // Rejects an empty item ("1,,2"), trailing text, a 7th number and infinite or NaN values.
      // Fewer than six numbers leave the rest at 0: "-500,0.35" gives b0=-500, b1=0.35 and
      // b2..b5=0.
      if (item.empty() || *end != 0 || count == c.size() || !std::isfinite(v)) {
        error = "takes 1 to 6 numbers b0,b1,... ('" + value + "')";
        return false;
      }
      c[count++] = v;
    }
    if (count == 0) {
      error = "takes 1 to 6 numbers b0,b1,...";
      return false;
    }
    o.basic = c;
    o.hasBasic = true;
    return true;
  }
  if (key == "baud") {
    static const unsigned long kRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    // Only the listed rates are accepted; each of them divides by 100 exactly.
    if (ParseUnsigned(value, 115200, n) && std::find(std::begin(kRates), std::end(kRates), n) != std::end(kRates)) {
      o.baud100 = static_cast<uint16_t>(n / 100);
      return true;
    }
    error = "unsupported baud rate '" + value + "' (the rates: 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200)";
    return false;
  }
  if (key == "fault") {
    sim::FaultRule r;
    if (!sim::ParseFault(value, r, error)) return false;
    o.faults.push_back(r);
    return true;
  }
  if (key == "eeprom-length") {
    if (ParseUnsigned(value, 65535, n) && n >= 1) {
      o.eepromLength = static_cast<uint16_t>(n);
      return true;
    }
    error = "takes 1 to 65535";
    return false;
  }
  if (key == "seed") {
    if (ParseUnsigned(value, ~0ul, n)) {
      o.seed = n;
      return true;
    }
    error = "bad seed '" + value + "'";
    return false;
  }
  if (key == "com") {
    if (ParseUnsigned(value, 255, n) && n >= 1) {
      o.com = static_cast<int>(n);
      return true;
    }
    error = "takes 1 to 255";
    return false;
  }
  if (key == "adapter") return sim::ParseAdapter(value, o.adapter, error);
  if (key == "unplug-after" || key == "replug-after") {
    // The same limit of one hour applies to both unplug and replug; 0 is accepted and means as
    // soon as possible.
    if (!ParseUnsigned(value, 3600000, n)) {
      error = "takes 0 to 3600000 (milliseconds)";
      return false;
    }
    (key == "unplug-after" ? o.unplugAfterMs : o.replugAfterMs) = static_cast<long>(n);
    return true;
  }
  if (key == "config") return ReadConfig(o, value, error);
  error = "unknown option '" + key + "'";
  return false;
}

}  // namespace

// Parses the options, builds the bus and the pseudo-terminal, prints the slave path (and comN) on
// standard output, then runs the serve loop until a stop signal or a fatal error. Exit code 0
// means normal end, 1 a pseudo-terminal or link failure, 2 a usage error.
int main(int argc, char** argv) {
  Options o;
  std::string error;
  static const cmdline::Option kOptions[] = {
      {"probe", true},  {"probes", true}, {"medium", true},  {"baud", true},      {"fault", true},
      {"seed", true},   {"config", true}, {"com", true},     {"verbose", false}, {"help", false, 'h'},
      {"version", false}, {"fw", true},   {"basic", true}, {"eeprom-length", true}, {"new-probes", true},
      {"adapter", true}, {"unplug-after", true}, {"replug-after", true},
  };
  const cmdline::ParsedArgs parsed = cmdline::ParseArgs(std::vector<std::string>(argv + 1, argv + argc), kOptions);
  if (!parsed.error.empty()) {
    std::cerr << "kavra-probesim: " << parsed.error << " (see --help)\n";
    return 2;
  }
  if (!parsed.operands.empty()) {
    std::cerr << "kavra-probesim: unexpected argument '" << parsed.operands[0] << "' (see --help)\n";
    return 2;
  }
  // --help and --version are checked before any option is applied, so they win even if another
  // option has a bad value.
  for (const auto& [key, value] : parsed.options) {
    if (key == "help") {
      std::cout << kHelp;
      return 0;
    }
    if (key == "version") {
      std::cout << "kavra-probesim " << KAVRA_VERSION << "\n";
      return 0;
    }
  }
  // Options are applied in the order given; probe, fault and config options add to what came
  // before, and single-value options keep the last value.
  for (const auto& [key, value] : parsed.options) {
    if (!Apply(o, key, value, error)) {
      std::cerr << "kavra-probesim: --" << key << ": " << error << "\n";
      return 2;
    }
  }
  // With no probe and no new-probes option, a single probe with serial number 30000 is served.
  if (o.probes.empty() && o.newProbes.empty()) {
    sim::ProbeSetup p;
    p.serialNo = 30000;
    o.probes.push_back(p);
    o.ownFirmware.push_back(false);
  }

  auto bus = std::make_shared<sim::Bus>(o.seed);
  for (size_t i = 0; i < o.probes.size(); ++i) {
    sim::ProbeSetup p = o.probes[i];
    p.medium = o.medium;
    p.baud100 = o.baud100;
    // Medium, baud, basic coefficients and EEPROM length apply to every probe; the firmware
    // version only applies to probes that did not bring their own.
    if (!o.ownFirmware[i]) p.fwVersion = o.fwVersion;
    p.hasBasic = o.hasBasic;
    p.basic = o.basic;
    p.eepromLength = o.eepromLength;
    bus->AddProbe(p);
  }
  // New probes always take the global firmware version.
  for (auto& p : o.newProbes) {
    p.medium = o.medium;
    p.baud100 = o.baud100;
    p.fwVersion = o.fwVersion;
    p.eepromLength = o.eepromLength;
  }
  bus->QueueNewProbes(o.newProbes);
  for (const auto& f : o.faults) bus->AddFault(f);
  if (o.verbose) bus->SetLogger([](const std::string& line) { std::cerr << line << "\n"; });

  sim::PtyServer server(bus);
  // The adapter uses the same seed as the bus, so a run can be repeated exactly.
  server.SetAdapter(o.adapter, o.seed);
  if (!server.Open(error)) {
    std::cerr << "kavra-probesim: " << error << "\n";
    return 1;
  }
  // The link records this process as its owner: if the simulator is killed,
  // the next program resolving comN drops the stale link.
  if (o.com > 0 && !serialcom::MakePortLink(o.com, server.SlavePath(), error)) {
    std::cerr << "kavra-probesim: " << error << "\n";
    return 1;
  }

  // The signals are installed only after the terminal and link exist. Each of them only sets a
  // flag that the loop checks.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGHUP, OnSignal);
  std::signal(SIGUSR1, OnPowerCycle);
  // Standard output gets only the path and the port name, flushed at once, so a script can read
  // them while the simulator keeps running.
  std::cout << server.SlavePath() << "\n";
  if (o.com > 0) std::cout << "com" << o.com << "\n";
  std::cout.flush();
  std::cerr << "kavra-probesim: " << o.probes.size() << " probe(s) on " << server.SlavePath();
  if (o.com > 0) std::cerr << " (port com" << o.com << ")";
  std::cerr << "; Ctrl+C ends\n";

  int rc = 0;
  bool console = true;  // until standard input ends
  // The analog outputs as last printed, per probe (a technician's meter).
  std::vector<std::array<float, 2>> outputs(bus->Probes().size(), {-1.0f, -1.0f});
  std::string pending;
  // Pulling the adapter out closes the terminal and takes its comN link away;
  // plugging it in gives a new terminal under the same comN.
  uint64_t unpluggedAtUs = 0;
  // Makes the --unplug-after timer fire only once per run.
  bool unplugDone = false;
  // Removes the comN link before closing, while SlavePath still names the terminal it points to.
  // unpluggedAtUs starts the replug timer, including for an unplug typed on the console.
  auto unplug = [&]() {
    if (!server.Plugged()) return;
    if (o.com > 0) serialcom::RemovePortLink(o.com, server.SlavePath());
    server.Unplug();
    unpluggedAtUs = sim::PtyServer::NowUs();
    std::cerr << "kavra-probesim: adapter unplugged\n";
  };
  // Opens a new pair and relinks comN to its path. A replug timer that fails ends the program with
  // code 1; a failed console replug only reports it.
  auto replug = [&]() -> bool {
    if (server.Plugged()) return true;
    std::string why;
    if (!server.Open(why) || (o.com > 0 && !serialcom::MakePortLink(o.com, server.SlavePath(), why))) {
      std::cerr << "kavra-probesim: replug: " << why << "\n";
      return false;
    }
    std::cerr << "kavra-probesim: adapter plugged in on " << server.SlavePath();
    if (o.com > 0) std::cerr << " (port com" << o.com << ")";
    std::cerr << "\n";
    return true;
  };
  while (!gStop) {
    const uint64_t nowUs = sim::PtyServer::NowUs();
    // The unplug timer starts at the client's first input; with --unplug-after 2000 and first
    // input at time t, the unplug happens at t + 2 s.
    if (!unplugDone && o.unplugAfterMs >= 0 && server.FirstInputUs() != 0 &&
        nowUs >= server.FirstInputUs() + static_cast<uint64_t>(o.unplugAfterMs) * 1000) {
      unplugDone = true;
      unplug();
    }
    // The timed replug needs an earlier unplug, since unpluggedAtUs stays 0 until one happens.
    if (!server.Plugged() && o.replugAfterMs >= 0 && unpluggedAtUs != 0 &&
        nowUs >= unpluggedAtUs + static_cast<uint64_t>(o.replugAfterMs) * 1000) {
      if (!replug()) {
        rc = 1;
        break;
      }
    }
    if (gPowerCycle) {
      gPowerCycle = 0;
      // The power cycle time is passed in milliseconds.
      bus->PowerCycle(sim::PtyServer::NowUs() / 1000);
      std::cerr << "kavra-probesim: power cycle\n";
    }
    // Waits at most 50 ms per step, so timers, flags and console input are checked often even when
    // the line is idle.
    if (!server.Step(50)) {
      std::cerr << "kavra-probesim: the pseudo-terminal failed\n";
      rc = 1;
      break;
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
      const sim::Probe& probe = *bus->Probes()[i];
      if (probe.SpeaksSdi12()) continue;
      const std::array<float, 2> now = {probe.AnalogOutput(1), probe.AnalogOutput(2)};
      // An output is printed only when one of its two values moved by 0.0005 mA or more. The start
      // value of -1 makes the first step print any output not within that distance of -1.
      if (std::fabs(now[0] - outputs[i][0]) < 0.0005f && std::fabs(now[1] - outputs[i][1]) < 0.0005f) continue;
      outputs[i] = now;
      char line[128];
      std::snprintf(line, sizeof line, "kavra-probesim: probe %u analog outputs %.3f mA, %.3f mA\n",
                    static_cast<unsigned>(probe.SerialNo()), static_cast<double>(now[0]), static_cast<double>(now[1]));
      std::cerr << line;
    }
    // Commands on standard input, between steps of the line.
    pollfd in{0, POLLIN, 0};
    // The zero-timeout poll reads only what is already waiting, so the console never delays the
    // line.
    while (console && poll(&in, 1, 0) > 0 && (in.revents & (POLLIN | POLLHUP))) {
      char chunk[256];
      const ssize_t n = read(0, chunk, sizeof chunk);
      // End of input or a read error turns the console off for good; a closed standard input would
      // otherwise keep polling as readable.
      if (n <= 0) {
        console = false;
        break;
      }
      pending.append(chunk, static_cast<size_t>(n));
      // Only complete lines are run; a partial line stays in pending until its newline arrives.
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // unplug and replug need the server and the link, so they are handled here; every other
        // line goes to ConsoleCommand.
        if (line == "unplug" || line == "replug") {
          if (line == "unplug") unplug();
          else replug();
          continue;
        }
        const std::string reply = sim::ConsoleCommand(*bus, line);
        if (!reply.empty()) std::cerr << reply << "\n";
      }
    }
  }
  // After an unplug the link is already gone, so it is removed only while plugged.
  if (o.com > 0 && server.Plugged()) serialcom::RemovePortLink(o.com, server.SlavePath());
  return rc;
}
