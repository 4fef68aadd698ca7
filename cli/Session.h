// One run of kavractl: its options, the port and protocol it talks through,
// and the commands, each a member listed in the command table (Commands.cpp).
// The commands live by subject in ProbeCommands.cpp, ScanCommands.cpp,
// Sdi12Commands.cpp and LocalCommands.cpp; Kavractl.cpp reads the options,
// judges a command's arguments and opens the port its row asks for.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "buslink/NeloProtocol.h"
#include "buslink/QRBWire.h"
#include "cli/Arguments.h"
#include "cli/Kavractl.h"
#include "cli/HistoryCommand.h"
#include "cli/StationCommand.h"
#include "probe/ProbeSession.h"
#include "sdi12/SDI12Link.h"
#include "serialcom/SerialPort.h"

namespace kavractl {

class Session;

// The port a command needs: none, one it opens itself (the station, SDI-12),
// or the probe bus opened and watched here.
enum class EPort { None, Named, Probe };
// What is judged of a command's arguments before a port opens.
enum class ECheck {
  None,
  Serial,          // the first argument is one probe's serial number
  AddressedProbe,  // [SN] GROUP ...: the probe (unless --sn names it) and the group
  Range,           // FIRST LAST: two 24-bit numbers
};

struct TCommand {
  const char* name;
  size_t minArgs;  // arguments after the name (an addressed command's SN not counted)
  EPort port;
  ECheck check;
  const char* usage;  // the arguments, named in a refusal of them
  bool warned;        // a probe's warning status (100 to 199) ends it with status 4
  int (Session::*run)(const std::vector<std::string>&);
  const char* help;  // its lines of --help
};

class Session {
 public:
  // shown counts BusLink's messages as they go to err; errIsTerminal asks for
  // progress lines during long waits.
  Session(std::ostream& out, std::ostream& err, const int& shown, bool errIsTerminal, std::istream& in)
      : out_(out), err_(err), shown_(shown), errIsTerminal_(errIsTerminal), in_(in) {}

  int Run(const std::vector<std::string>& args);

  // Every command, in the order of --help.
  static const std::vector<TCommand>& Commands();
  static const TCommand* FindCommand(const std::string& name);

 private:
  int Usage(const std::string& why) {
    err_ << "kavractl: " << why << " (see kavractl --help)\n";
    return kUsage;
  }
  int Fail(const std::string& what, uint8_t rx, uint8_t st) {
    // The status texts go through BusLink's own message handler (standard error).
    if (rx != 0 || st != 0) proto_.ShowRxStatOrAddrBLStat(rx, st);
    // A receive refused without a status: what the decoding of the reply saw.
    const bool unexplained = rx == 0 && st == 0 && !lastReplyStatus_.empty();
    err_ << "kavractl: " << what << " failed" << (unexplained ? " (the reply: " + lastReplyStatus_ + ")" : "") << "\n";
    return kFailed;
  }
  // A number argument: false, with the reason kept for the usage message,
  // when s is not a number from 0 to max.
  bool Number(const std::string& s, uint32_t max, uint32_t& v, const char* what) {
    if (ParseNumber(s, max, v)) return true;
    Bad("'" + s + "' is not " + what + " (0 to " + std::to_string(max) + ")");
    return false;
  }
  bool Group(const std::string& s, uint8_t& command) {
    if (ParseGroup(s, command)) return true;
    Bad("unknown group '" + s + "' (the groups: " + KnownGroups() + ", or a read command number)");
    return false;
  }
  // Keeps the first reason an argument was refused.
  void Bad(const std::string& why) {
    if (bad_.empty()) bad_ = why;
  }
  // One probe's serial number: 0 to 16777214. 16777215 addresses every probe
  // at once and no probe confirms a request to it, so it is refused here; a
  // broadcast is the command "broadcast".
  bool Serial(const std::string& s, uint32_t& sn) {
    if (!ParseNumber(s, buslink::kAllProbes, sn)) {
      Bad("'" + s + "' is not a serial number (0 to " + std::to_string(buslink::kAllProbes - 1) + ")");
      return false;
    }
    if (sn != buslink::kAllProbes) return true;
    broadcastRefused_ = true;
    return false;
  }
  // Usage for a command whose arguments did not parse: the reason first.
  int BadSerial(const std::string& usage) {
    if (broadcastRefused_)
      return Usage("16777215 (0xFFFFFF) addresses all probes, not one probe; a write to all probes is the command "
                   "'broadcast'");
    return Usage(bad_.empty() ? usage : bad_ + "; " + usage);
  }
  // An end of a scanned range: any 24-bit number.
  bool RangeEnd(const std::string& s, uint32_t& sn) { return Number(s, buslink::kAllProbes, sn, "a serial number"); }
  bool Unlock(uint32_t sn);
  // The probe session on this run's line; what it reports beyond BusLink's
  // messages goes to standard error.
  probe::ProbeSession ProbeOf(uint32_t sn) { return probe::ProbeSession(proto_, port_, sn, &reporter_); }
  class ErrReporter : public probe::IProbeReporter {
   public:
    explicit ErrReporter(std::ostream& err) : err_(err) {}
    void Report(const std::string& text) override { err_ << "kavractl: " << text << "\n"; }

   private:
    std::ostream& err_;
  };

  // The port's name made ready (a simulated bus's defaults); a usage status
  // when it cannot be a port, else kSuccess.
  int PreparePort();
  // Opens the probe bus, watches its traffic and runs command.run on it.
  int OnProbeBus(const TCommand& command, const std::vector<std::string>& rest);
  int UnlockCommand(const std::vector<std::string>& a);
  int PermitCommand(const std::vector<std::string>& a);
  int SnDb(const std::vector<std::string>& a);
  int Station(const std::vector<std::string>& a);
  int History(const std::vector<std::string>& a);
  int Scan(const std::vector<std::string>& a);
  int SysParam(const std::vector<std::string>& a);
  int Get(const std::vector<std::string>& a);
  int Set(const std::vector<std::string>& a);
  int Ack(const std::vector<std::string>& a);
  int Event(const std::vector<std::string>& a);
  int Measure(const std::vector<std::string>& a);
  int TdrScan(const std::vector<std::string>& a);
  int Analog(const std::vector<std::string>& a);
  int SelfTest(const std::vector<std::string>& a);
  // "150 <the probe's text>", or the receive status's text.
  std::string StatusText(uint8_t rx, uint8_t st);
  int Sdi12(const std::vector<std::string>& a);
  // Opens the port for SDI-12 and runs an sdi12 command on it.
  int Sdi12Command(const std::vector<std::string>& a);
  int Sdi12Failed(const CSDI12Link& link, const std::string& what) {
    err_ << "kavractl: " << what << " failed" << (link.Reason().empty() ? "" : ": " + link.Reason()) << "\n";
    return kFailed;
  }
  int Broadcast(const std::vector<std::string>& a);
  // The permit of a serial number folder: show or free it.
  int Permit(const std::vector<std::string>& a);
  // Sets the service password kept in a file from a line of standard input.
  int ServicePassword(const std::vector<std::string>& a);
  int Ports(const std::vector<std::string>& a);
  // "history SN --compare": the probe's recorded state against the probe (exit 1 when they differ).
  int HistoryCompare(const std::vector<std::string>& a);
  // The parameter group whose writes into probe sn are service events of
  // its history (--sn-db given, a probe with a number, a group that keeps
  // values rather than takes commands); -1 when they are not.
  int RecordedGroup(uint32_t sn, uint8_t command) const;
  bool ReadValue(uint32_t sn, uint8_t command, uint32_t para, uint32_t item, size_t length, std::vector<uint8_t>& value);
  // The write as a service event in the history at --sn-db (an empty why: it
  // is stored); a warning when it waits in the outbox.
  void RecordWrite(uint32_t sn, int group, uint32_t para, uint32_t item, const std::vector<uint8_t>& before,
                   const std::vector<uint8_t>& after, const std::string& why);
  static std::string Difference(const std::vector<uint8_t>& sent, const std::vector<uint8_t>& held);

  std::ostream& out_;
  std::ostream& err_;
  const int& shown_;
  const bool errIsTerminal_;
  std::istream& in_;
  CSerialPort port_;
  CNeloProtocol proto_;
  ErrReporter reporter_{err_};
  uint32_t baud_ = 9600;
  bool unlock_ = false;
  bool haveSn_ = false;
  bool trace_ = false;
  bool concurrent_ = false;
  bool crc_ = false;
  bool broadcastRefused_ = false;
  bool echoRecognition_ = true;
  uint32_t allowanceMs_ = CSerialPort::kDefaultReceiveTimeoutMs;
  std::string portName_ = "com1";  // --port
  std::string snDb_;  // --sn-db: the serial number database
  std::string bad_;              // why an argument was refused
  std::string lastReplyStatus_;  // the decoding of the last reply read
  int lastReplyLength_ = -1;     // the data length the last reply header announced
  TStationOptions station_;  // --count, --media-from, --log, --station
  THistoryOptions history_;  // --json, --since, --until, --result, --limit, --station, --compare
  uint32_t sn_ = 0;
};

}  // namespace kavractl
