// kavractl's front: the options, what is judged before a port opens, the port
// and the watch on its traffic, and the command that runs (Session.h).
#include "cli/Kavractl.h"

#include <algorithm>
#include <map>

#include "buslink/BusLinkHooks.h"
#include "buslink/TrafficDecoder.h"
#include "cli/HistoryCommand.h"
#include "cli/Session.h"
#include "cli/SnDbCommands.h"
#include "cmdline/OptionParser.h"
#include "sim/SimLine.h"

namespace kavractl {

int Session::Run(const std::vector<std::string>& args) {
  static const cmdline::Option kOptions[] = {
      {"port", true}, {"baud", true}, {"sn", true},      {"unlock", false},
      {"trace", false}, {"help", false, 'h'}, {"version", false},
      {"concurrent", false}, {"crc", false}, {"no-echo-recognition", false},
      {"sn-db", true}, {"count", true}, {"media-from", true}, {"log", true}, {"station", true},
      {"adapter-allowance", true},
      {"sn-wait", true},
      {"json", false}, {"compare", false}, {"since", true}, {"until", true}, {"result", true}, {"limit", true},
  };
  const cmdline::ParsedArgs parsed = cmdline::ParseArgs(args, kOptions);
  if (!parsed.error.empty()) return Usage(parsed.error);
  std::string portName = "com1";
  for (const auto& [name, v] : parsed.options) {
    if (name == "help") {
      out_ << kHelpText;
      return kSuccess;
    }
    if (name == "version") {
      out_ << "kavractl " << KAVRA_VERSION << "\n";
      return kSuccess;
    }
    if (name == "concurrent") {
      concurrent_ = true;
    } else if (name == "crc") {
      crc_ = true;
    } else if (name == "unlock") {
      unlock_ = true;
    } else if (name == "trace") {
      trace_ = true;
    } else if (name == "no-echo-recognition") {
      echoRecognition_ = false;
    } else if (name == "adapter-allowance") {
      uint32_t ms = 0;
      if (!ParseNumber(v, 1000, ms) || ms == 0) {
        err_ << "kavractl: --adapter-allowance: takes 1 to 1000 milliseconds, not '" << v << "'\n";
        return kUsage;
      }
      allowanceMs_ = ms;
    } else if (name == "port") {
      portName = v;
    } else if (name == "sn-db") {
      snDb_ = v;
    } else if (name == "count") {
      station_.count = v;
    } else if (name == "media-from") {
      station_.mediaFrom = v;
    } else if (name == "log") {
      station_.log = v;
    } else if (name == "station") {
      station_.station = v;
      history_.station = v;
    } else if (name == "sn-wait") {
      station_.snWait = v;
    } else if (name == "json") {
      history_.json = true;
    } else if (name == "compare") {
      history_.compare = true;
    } else if (name == "since") {
      history_.since = v;
    } else if (name == "until") {
      history_.until = v;
    } else if (name == "result") {
      history_.result = v;
    } else if (name == "limit") {
      history_.limit = v;
    } else if (name == "sn") {
      if (!Serial(v, sn_)) return BadSerial("--sn: bad serial number '" + v + "'");
      haveSn_ = true;
    } else {
      static const uint32_t kRates[] = {1200, 2400, 4800, 9600, 19200, 38400};
      uint32_t b = 0;
      bool ok = ParseNumber(v, 115200, b);
      ok = ok && std::find(std::begin(kRates), std::end(kRates), b) != std::end(kRates);
      if (!ok)
        return Usage("--baud: unsupported baud rate '" + v + "' (the rates: 1200, 2400, 4800, 9600, 19200, 38400)");
      baud_ = b;
    }
  }
  if (parsed.operands.empty()) return Usage("no command");
  const std::string& command = parsed.operands[0];
  const std::vector<std::string> rest(parsed.operands.begin() + 1, parsed.operands.end());
  static const std::map<std::string, size_t> kMinArgs = {
      {"scan", 2}, {"sysparam", 1}, {"get", 4}, {"set", 4}, {"ack", 1},
      {"event", 1}, {"measure", 1}, {"tdrscan", 5}, {"unlock", 1}, {"sdi12", 1}, {"broadcast", 4},
      {"analog", 1}, {"selftest", 1}, {"permit", 1}, {"service-password", 1},
      {"sn-db", 1}, {"station", 2}, {"ports", 0}, {"history", 0}};
  auto known = kMinArgs.find(command);
  if (known == kMinArgs.end()) return Usage("unknown command '" + command + "'");
  const size_t snArgument = (command == "get" || command == "set") && !haveSn_ ? 1 : 0;
  if (rest.size() < known->second + snArgument) return Usage(command + " needs more arguments");

  // What can be judged without the bus is judged before the port is opened:
  // a mistyped serial number or group is named even where no port opens.
  static const std::map<std::string, std::string> kFirstSerial = {
      {"sysparam", "sysparam takes SN"},
      {"event", "event takes SN [N]"},
      {"measure", "measure takes SN"},
      {"tdrscan", "tdrscan takes SN START END SPAN MEASNUM"},
      {"unlock", "unlock takes SN"},
      {"analog", "analog takes SN"},
      {"selftest", "selftest takes SN [N ...]"},
      {"get", "get takes [SN] GROUP PARAM ITEM LENGTH"},
      {"set", "set takes [SN] GROUP PARAM ITEM HEXBYTES"},
  };
  if (const auto usage = kFirstSerial.find(command); usage != kFirstSerial.end()) {
    uint32_t sn = 0;
    uint8_t group = 0;
    const bool addressed = command == "get" || command == "set";
    if ((!addressed || !haveSn_) && !Serial(rest[0], sn)) return BadSerial(usage->second);
    if (addressed && !Group(rest[snArgument], group)) return BadSerial(usage->second);
  }
  if (uint32_t end = 0; command == "scan" && (!RangeEnd(rest[0], end) || !RangeEnd(rest[1], end)))
    return BadSerial("scan takes FIRST LAST");

  // Files of the serial number folder and the service password need no port.
  if (command == "permit")
    return snDb_.empty() ? Permit(rest) : SnDbPermit(rest, snDb_, out_, err_);
  if (command == "sn-db") return SnDbCommand(rest, snDb_, out_, err_);
  if (command == "history" && history_.compare) {
    if (snDb_.empty()) return Usage("history --compare needs --sn-db URI (folder:PATH or a PostgreSQL connection)");
    if (history_.json || !history_.station.empty() || !history_.since.empty() || !history_.until.empty() ||
        !history_.result.empty() || !history_.limit.empty())
      return Usage("history SN --compare takes no --json, --station, --since, --until, --result or --limit");
    if (uint32_t sn = 0; rest.size() != 1 || !Serial(rest[0], sn) || sn == 0)
      return BadSerial("history --compare takes SN (1 or more)");
  } else if (command == "history") {
    return HistoryCommand(rest, snDb_, history_, out_, err_);
  }
  if (command == "service-password") return ServicePassword(rest);
  if (command == "ports") return Ports(rest);

  // An in-process simulated bus runs on virtual time unless asked otherwise,
  // and its probes sit in the program's demonstration medium unless named.
  if (portName.rfind("sim:", 0) == 0 && portName.find(";realtime") == std::string::npos &&
      portName.find(";virtual") == std::string::npos)
    portName += ";virtual";
  if (portName.rfind("sim:", 0) == 0 && portName.find(";medium=") == std::string::npos)
    portName += std::string(";medium=") + sim::kDemoMedium;
  sim::RegisterSimPortScheme();
  // A bad option inside a simulated port's name is a usage error, not a port
  // that cannot be opened.
  if (std::string why; portName.rfind("sim:", 0) == 0 && !sim::CheckSimPortName(portName, why))
    return Usage("--port '" + portName + "': " + why);
  if (command == "station") {
    station_.port = portName;
    station_.snDb = snDb_;
    // The station's bus traffic, decoded, on standard error as for every command.
    buslink::TrafficDecoder tracer([this](buslink::TrafficFrame&& f) {
      err_ << buslink::TrafficDecoder::TraceLine(f) << "\n";
    });
    buslink::TrafficObserver before;
    if (trace_)
      before = buslink::SetTrafficObserver([&tracer, &before](const buslink::TrafficEvent& e) {
        if (before) before(e);
        tracer.Feed(e);
      });
    const int status = StationCommand(rest, station_, in_, out_, err_);
    if (trace_) {
      buslink::SetTrafficObserver(before);
      tracer.Flush();
    }
    return status;
  }
  if (command == "sdi12") {
    if (!port_.OpenSerialPort_SDI12(portName.c_str())) {
      err_ << "kavractl: cannot open port '" << portName << "' for SDI-12: " << port_.LastOpenError().text << "\n";
      return kNoPort;
    }
    return Sdi12(rest);
  }
  if (!port_.OpenSerialPort(portName.c_str())) {
    err_ << "kavractl: cannot open port '" << portName << "': " << port_.LastOpenError().text << "\n";
    return kNoPort;
  }
  port_.SetEchoRecognition(echoRecognition_);
  port_.SetReceiveTimeout(allowanceMs_);
  if (command != "scan") {
    // The probes already speak this rate; allow the transmit time that the
    // baud-rate change of a scan would have set (6 ms a byte at 9600).
    if (baud_ != 9600 && !port_.SetBaudRate(baud_)) {
      err_ << "kavractl: the port refuses " << baud_ << " baud\n";
      return kNoPort;
    }
    proto_.SetDelayTimePerByte(static_cast<uint16_t>(600 / (baud_ / 100)));
  }
  buslink::TrafficObserver previous;
  // Every frame sent and read, decoded as the program's bus traffic window
  // shows it: on standard error with --trace, and kept for the messages of a
  // failure that has no status of its own.
  buslink::TrafficDecoder decoder([this](buslink::TrafficFrame&& f) {
    if (f.direction == buslink::TrafficDirection::Sent) {
      lastReplyStatus_.clear();
      lastReplyLength_ = -1;
    } else {
      lastReplyStatus_ = buslink::TrafficDecoder::Describe(f).status;
      lastReplyLength_ = f.lengthByte > 0 ? f.lengthByte - 1 : f.lengthByte;
    }
    if (trace_) err_ << buslink::TrafficDecoder::TraceLine(f) << "\n";
  });
  // The probe's warnings (status 100 to 199) pass BusLink as success; every
  // reply's verdict is watched for them.
  std::vector<uint8_t> warnings;
  // An observer installed before (a test's, an embedding program's) still hears everything.
  previous = buslink::SetTrafficObserver([&decoder, &warnings, &previous](const buslink::TrafficEvent& e) {
    if (previous) previous(e);
    if (e.direction == buslink::TrafficDirection::Verdict && e.rxStat == 0 && e.probeStat >= 100 &&
        e.probeStat <= 199 && std::find(warnings.begin(), warnings.end(), e.probeStat) == warnings.end())
      warnings.push_back(e.probeStat);
    decoder.Feed(e);
  });
  int status = Dispatch(command, rest);
  buslink::SetTrafficObserver(previous);
  decoder.Flush();
  static const char* const kWarnedCommands[] = {"sysparam", "get", "set", "event", "measure", "tdrscan", "analog"};
  if (status == kSuccess && !warnings.empty() &&
      std::find(std::begin(kWarnedCommands), std::end(kWarnedCommands), command) != std::end(kWarnedCommands)) {
    for (uint8_t w : warnings) err_ << "kavractl: " << command << ": the probe warns: " << StatusText(0, w) << "\n";
    status = kWarning;
  }
  // A port that went away is not a probe that did not answer.
  if (port_.Lost()) {
    err_ << "kavractl: port '" << portName << "' lost: " << port_.LostReason() << "\n";
    return kNoPort;
  }
  return status;
}

int Session::Dispatch(const std::string& command, const std::vector<std::string>& rest) {
  if (command == "scan") return Scan(rest);
  if (command == "sysparam") return SysParam(rest);
  if (command == "get") return Get(rest);
  if (command == "set") return Set(rest);
  if (command == "ack") return Ack(rest);
  if (command == "event") return Event(rest);
  if (command == "measure") return Measure(rest);
  if (command == "tdrscan") return TdrScan(rest);
  if (command == "broadcast") return Broadcast(rest);
  if (command == "analog") return Analog(rest);
  if (command == "selftest") return SelfTest(rest);
  if (command == "history") return HistoryCompare(rest);
  uint32_t sn = 0;
  if (!Serial(rest[0], sn)) return BadSerial("unlock takes SN");
  if (!Unlock(sn)) return kFailed;
  out_ << "unlocked " << sn << "\n";
  return kSuccess;
}

int RunKavractl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal,
                std::istream& in) {
  // BusLink's message boxes become lines on standard error.
  int shown = 0;
  auto previous = buslink::SetMessageHandler([&err, &shown](const std::string& text, const std::string&) {
    err << text << "\n";
    ++shown;
  });
  Session session(out, err, shown, errIsTerminal, in);
  const int status = session.Run(args);
  buslink::SetMessageHandler(previous);
  return status;
}

}  // namespace kavractl
