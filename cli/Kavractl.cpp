// kavractl's front: the options, what is judged before a port opens, the port
// and the watch on its traffic, and the command that runs (Session.h).
#include "cli/Kavractl.h"

#include <algorithm>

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
  for (const auto& [name, v] : parsed.options) {
    if (name == "help") {
      out_ << HelpText();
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
      portName_ = v;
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
  const std::string& name = parsed.operands[0];
  const std::vector<std::string> rest(parsed.operands.begin() + 1, parsed.operands.end());
  const TCommand* command = FindCommand(name);
  if (command == nullptr) return Usage("unknown command '" + name + "'");
  const bool addressed = command->check == ECheck::AddressedProbe;
  const size_t snArgument = addressed && !haveSn_ ? 1 : 0;
  if (rest.size() < command->minArgs + snArgument) return Usage(name + " needs more arguments");

  // What can be judged without the bus is judged before the port is opened:
  // a mistyped serial number or group is named even where no port opens.
  if (command->check == ECheck::Serial || addressed) {
    uint32_t sn = 0;
    uint8_t group = 0;
    if ((!addressed || !haveSn_) && !Serial(rest[0], sn)) return BadSerial(command->usage);
    if (addressed && !Group(rest[snArgument], group)) return BadSerial(command->usage);
  }
  if (uint32_t end = 0; command->check == ECheck::Range && (!RangeEnd(rest[0], end) || !RangeEnd(rest[1], end)))
    return BadSerial(command->usage);

  switch (command->port) {
    case EPort::None: return (this->*command->run)(rest);
    case EPort::Named:
      if (const int status = PreparePort(); status != kSuccess) return status;
      return (this->*command->run)(rest);
    case EPort::Probe:
      if (const int status = PreparePort(); status != kSuccess) return status;
      return OnProbeBus(*command, rest);
  }
  return kUsage;
}

int Session::PreparePort() {
  // An in-process simulated bus runs on virtual time unless asked otherwise,
  // and its probes sit in the program's demonstration medium unless named.
  if (portName_.rfind("sim:", 0) == 0 && portName_.find(";realtime") == std::string::npos &&
      portName_.find(";virtual") == std::string::npos)
    portName_ += ";virtual";
  if (portName_.rfind("sim:", 0) == 0 && portName_.find(";medium=") == std::string::npos)
    portName_ += std::string(";medium=") + sim::kDemoMedium;
  sim::RegisterSimPortScheme();
  // A bad option inside a simulated port's name is a usage error, not a port
  // that cannot be opened.
  if (std::string why; portName_.rfind("sim:", 0) == 0 && !sim::CheckSimPortName(portName_, why))
    return Usage("--port '" + portName_ + "': " + why);
  return kSuccess;
}

int Session::PermitCommand(const std::vector<std::string>& a) {
  return snDb_.empty() ? Permit(a) : SnDbPermit(a, snDb_, out_, err_);
}

int Session::SnDb(const std::vector<std::string>& a) { return SnDbCommand(a, snDb_, out_, err_); }

int Session::History(const std::vector<std::string>& a) {
  if (!history_.compare) return HistoryCommand(a, snDb_, history_, out_, err_);
  if (snDb_.empty()) return Usage("history --compare needs --sn-db URI (folder:PATH or a PostgreSQL connection)");
  if (history_.json || !history_.station.empty() || !history_.since.empty() || !history_.until.empty() ||
      !history_.result.empty() || !history_.limit.empty())
    return Usage("history SN --compare takes no --json, --station, --since, --until, --result or --limit");
  if (uint32_t sn = 0; a.size() != 1 || !Serial(a[0], sn) || sn == 0)
    return BadSerial("history --compare takes SN (1 or more)");
  if (const int status = PreparePort(); status != kSuccess) return status;
  static const TCommand kCompare = {"history", 1, EPort::Probe, ECheck::None, nullptr, false,
                                    &Session::HistoryCompare, ""};
  return OnProbeBus(kCompare, a);
}

int Session::Station(const std::vector<std::string>& a) {
  station_.port = portName_;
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
  const int status = StationCommand(a, station_, in_, out_, err_);
  if (trace_) {
    buslink::SetTrafficObserver(before);
    tracer.Flush();
  }
  return status;
}

int Session::Sdi12Command(const std::vector<std::string>& a) {
  if (!port_.OpenSerialPort_SDI12(portName_.c_str())) {
    err_ << "kavractl: cannot open port '" << portName_ << "' for SDI-12: " << port_.LastOpenError().text << "\n";
    return kNoPort;
  }
  return Sdi12(a);
}

int Session::OnProbeBus(const TCommand& command, const std::vector<std::string>& rest) {
  if (!port_.OpenSerialPort(portName_.c_str())) {
    err_ << "kavractl: cannot open port '" << portName_ << "': " << port_.LastOpenError().text << "\n";
    return kNoPort;
  }
  port_.SetEchoRecognition(echoRecognition_);
  port_.SetReceiveTimeout(allowanceMs_);
  if (command.run != &Session::Scan) {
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
  int status = (this->*command.run)(rest);
  buslink::SetTrafficObserver(previous);
  decoder.Flush();
  if (status == kSuccess && !warnings.empty() && command.warned) {
    for (uint8_t w : warnings)
      err_ << "kavractl: " << command.name << ": the probe warns: " << StatusText(0, w) << "\n";
    status = kWarning;
  }
  // A port that went away is not a probe that did not answer.
  if (port_.Lost()) {
    err_ << "kavractl: port '" << portName_ << "' lost: " << port_.LostReason() << "\n";
    return kNoPort;
  }
  return status;
}

int Session::UnlockCommand(const std::vector<std::string>& a) {
  uint32_t sn = 0;
  Serial(a[0], sn);  // judged before the port opened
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
