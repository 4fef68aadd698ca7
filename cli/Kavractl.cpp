#include "cli/Kavractl.h"

#include <algorithm>
#include <ctime>
#include <cctype>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include <sys/stat.h>

#include "buslink/BusLinkHooks.h"
#include "buslink/NeloProtocol.h"
#include "buslink/Records.h"
#include "sdi12/SDI12Link.h"
#include "cmdline/OptionParser.h"
#include "buslink/FirmwareLimits.h"
#include "buslink/ProbeUnlock.h"
#include "buslink/QRBWire.h"
#include "files/AtomicSave.h"
#include "files/SNPermit.h"
#include "cli/SnDbCommands.h"
#include "cli/StationCommand.h"
#include "files/ServicePassword.h"
#include "serialcom/PortBindings.h"
#include "serialcom/SerialDevices.h"
#include "sim/SimLine.h"
#include "buslink/TrafficDecoder.h"

namespace kavractl {

const char* const kHelpText =
    "Usage: kavractl [OPTIONS] COMMAND [ARGUMENTS]\n"
    "\n"
    "Talks to QRB probes through BusLink, for production scripts and for checking\n"
    "a bus without the windowed program.\n"
    "\n"
    "Options (before or after the command, as --name VALUE or --name=VALUE;\n"
    "\"--\" ends them):\n"
    "  --port NAME   com1 .. com255, a device path such as /dev/ttyUSB0, or\n"
    "                sim:SN,SN,... for an in-process simulated bus with probes of\n"
    "                these serial numbers (virtual time unless ';realtime' is added;\n"
    "                further options ';seed=N', ';medium=M', ';fault=FAULT' as for\n"
    "                kavra-probesim). Default com1.\n"
    "  --baud RATE   the line rate: for scan the rate the probes are brought to,\n"
    "                for every other command the rate the probes already use\n"
    "                (1200, 2400, 4800, 9600, 19200 or 38400; default 9600)\n"
    "  --sn SN       the probe that get and set address (else their first argument)\n"
    "  --unlock      send the probe its service unlock before get or set\n"
    "  --trace       show every frame sent and read on standard error: the port's\n"
    "                clock in milliseconds, the bytes, and their decoding (command,\n"
    "                address, item, length, CRC checks, receive and probe status)\n"
    "  --no-echo-recognition\n"
    "                take every byte that arrives as reply; by default bytes that\n"
    "                arrive first and repeat the request just sent (the echo of a\n"
    "                half-duplex RS-485 adapter) are dropped\n"
    "  --adapter-allowance MS\n"
    "                how long a read waits for the first byte of a reply beyond\n"
    "                its line time (default 30, enough for a USB adapter's 16 ms\n"
    "                latency timer); raise it for an adapter that holds bytes\n"
    "                longer (its latency timer plus 15), 1 to 1000\n"
    "  --help, -h    show this text\n"
    "  --version     show the program's version\n"
    "\n"
    "Commands:\n"
    "  scan FIRST LAST            find the probes with serial numbers FIRST..LAST;\n"
    "                             one line per probe: number, serial number, baud\n"
    "                             rate, name, hardware and firmware version (tabs)\n"
    "  sysparam SN                the system parameters of a probe, NAME=VALUE lines\n"
    "  get [SN] GROUP PARAM ITEM LENGTH\n"
    "                             read LENGTH bytes of a parameter; prints hex bytes\n"
    "  set [SN] GROUP PARAM ITEM HEXBYTES\n"
    "                             write the bytes (for example 0a1b or 0a:1b);\n"
    "                             SN is given here unless --sn names the probe\n"
    "  ack long SN | ack short SN | ack range CODE | ack negative\n"
    "                             the four acknowledgements\n"
    "  event SN [N]               read the event byte, or set event N (0..5) and\n"
    "                             wait until the probe has entered it\n"
    "  measure SN                 one complete measurement, NAME=VALUE lines\n"
    "  tdrscan SN START END SPAN MEASNUM\n"
    "                             a TDR scan (the probe is put into event 1 and back\n"
    "                             to 0); one line per point: level, transit time\n"
    "  unlock SN                  the service unlock\n"
    "  analog SN                  the analog output settings of a probe, NAME=VALUE\n"
    "                             lines (the moisture deviation range only from\n"
    "                             firmware 2.200609 on)\n"
    "  selftest SN [N ...]        unlock the probe, put it into event 4 and run the\n"
    "                             self tests N (0 Nothing, 1 ASIC Switch, 2 ASIC\n"
    "                             Pulse, 3 TDRLevel Variation, 4 DAC Code Output;\n"
    "                             default 1 to 4) with their usual parameters; one\n"
    "                             line per test: number, name, the four bytes\n"
    "                             written, PASS or FAIL with the probe's status, the\n"
    "                             power voltage read just after (tabs). The probe is\n"
    "                             always returned to event 0; status 1 on any FAIL.\n"
    "                             PASS only means the probe took the test without an\n"
    "                             error or warning status.\n"
    "  broadcast GROUP PARAM ITEM HEXBYTES\n"
    "                             write the bytes to all probes at once (address\n"
    "                             16777215); no probe confirms a broadcast\n"
    "  permit show FOLDER         the permit of the serial number database in\n"
    "                             FOLDER: the byte of SerialNum.pmt, whether a\n"
    "                             program holds it, who and since when\n"
    "  permit free FOLDER         frees a permit that no running program holds\n"
    "                             (one left by a program that ended); status 1\n"
    "                             while a program holds it\n"
    "  --sn-db URI permit show|free\n"
    "                             the same for the serial number database at URI:\n"
    "                             folder:PATH, or a PostgreSQL connection (a URI\n"
    "                             such as postgresql://kavra@db/sn?sslmode=verify-full,\n"
    "                             key=value pairs, or a service name of the service\n"
    "                             file); the password belongs in ~/.pgpass\n"
    "  --sn-db URI sn-db import FOLDER\n"
    "                             adds the records and module types of FOLDER's\n"
    "                             SerialNum.dat and ModuleType.dat; refuses numbers\n"
    "                             already there, naming them\n"
    "  --sn-db URI sn-db export FOLDER\n"
    "                             writes SerialNum.dat, SerialNum.txt, ModuleType.dat\n"
    "                             and ModuleSum.txt as the folder database does\n"
    "  --sn-db URI sn-db issue CODE TYPE [TESTER [USER]]\n"
    "                             issues the next serial number without a probe\n"
    "                             (noted, then recorded) and prints it\n"
    "  --sn-db URI station run RECIPE [--count N] [--media-from FILE] [--log BASE]\n"
    "    [--station NAME]         the end-of-line station: runs the TOML recipe on\n"
    "                             N new probes one after another (serial number\n"
    "                             issued from the database), one line per probe\n"
    "                             (PASS, or FAIL with the first failing step and\n"
    "                             why); the station log goes to BASE-EN.csv and\n"
    "                             BASE-DE.csv (default \"station\" beside the\n"
    "                             recipe). Operator prompts wait for Enter, or take\n"
    "                             the next medium from FILE (on a sim: bus the probe\n"
    "                             is put into it). Status 0 only when all passed.\n"
    "  ports                      the serial devices, one line each: device, the\n"
    "                             COM names that reach it, driver, USB vendor and\n"
    "                             product ids, vendor, product, serial number and\n"
    "                             the stable name in /dev/serial/by-id (tabs; \"-\"\n"
    "                             where there is none); a COM name bound to an\n"
    "                             adapter that is not plugged in follows with \"-\"\n"
    "                             as its device\n"
    "  ports bind COMN NAME       binds COMN to the adapter of the stable name NAME\n"
    "                             (as listed, or its path in /dev/serial/by-id), so\n"
    "                             COMN reaches that adapter in whichever USB socket\n"
    "                             it is (kept in ~/.config/KavraTool/ports)\n"
    "  ports unbind COMN          removes the binding of COMN\n"
    "  service-password FILE      reads a new service password (the first line of\n"
    "                             standard input) and keeps it as a salted hash in\n"
    "                             FILE; kavratool reads it from ServicePassword in\n"
    "                             its configuration folder (~/.config/KavraTool)\n"
    "  sdi12 scan [RANGES]        find the SDI-12 probes at the addresses RANGES\n"
    "                             (for example 0-9,A-Z,a or 3; default 0-9); one\n"
    "                             line per probe: number, address, serial number,\n"
    "                             model, hardware and firmware version (tabs)\n"
    "  sdi12 ident A              the identification of the SDI-12 probe at A\n"
    "  sdi12 measure A [--concurrent] [--crc]\n"
    "                             one SDI-12 measurement (aM!, aMC!, aC!, aCC!):\n"
    "                             M=, T= and EC= lines\n"
    "  sdi12 raw TEXT             send TEXT (for example 0XGP!) after a break and\n"
    "                             print the answer (CR and LF shown as <CR><LF>)\n"
    "\n"
    "The sdi12 commands open the port at 1200 baud, 7 data bits, even parity, one\n"
    "stop bit, and leave it with the line settings they found; a wrong SDI-12\n"
    "answer or a CRC that does not match gives status 1 (sdi12 scan lists the\n"
    "probes that answered properly and names the others).\n"
    "\n"
    "GROUP is a group name (SystemPara, DeviceConfiguration, DeviceCalibration,\n"
    "ProbeConfiguration, ProbeCalibration, ActionPara, MeasurePara, TpMoistPara,\n"
    "ApplPara, StatisPara, ErrorPara, EEPROM) or its read command number (10, 12,\n"
    "... 44, 60). Numbers may be decimal or 0x hexadecimal. PARAM 255 is the whole\n"
    "group, 252 its entry count, 253 its table. SN is one probe, 0 to 16777214.\n"
    "\n"
    "Exit status: 0 success, 1 the bus operation failed (a scan that saw transport\n"
    "errors prints what it found and names the errors; a self test that failed),\n"
    "2 bad usage, 3 the port\n"
    "cannot be opened (the reason follows) or was lost during the command, 4 the\n"
    "probe answered with a warning status (100 to 199): sysparam, get, set, event,\n"
    "measure, tdrscan and analog print what they read and name the warning, with\n"
    "its text, on standard error; 130 ended by Ctrl+C (a scan or a TDR scan says\n"
    "so and lists what it found). On failure the receive and probe status texts go\n"
    "to standard error.\n";

namespace {

// Beyond the eleven parameter groups, kavractl reads the EEPROM image by name.
constexpr const char* kEepromName = "EEPROM";

// Numbers are decimal (leading zeros included: "030000" is 30000), or
// hexadecimal after "0x".
bool ParseNumber(const std::string& s, uint32_t max, uint32_t& v) {
  const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  const std::string digits = hex ? s.substr(2) : s;
  if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
    return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
  if (*end != 0 || errno != 0 || n > max) return false;
  v = static_cast<uint32_t>(n);
  return true;
}

bool SameText(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A group by its text (any case) or by its read command number; the EEPROM
// image likewise. command is the read command; the write command follows it.
bool ParseGroup(const std::string& s, uint8_t& command) {
  uint32_t number = 0;
  const bool isNumber = ParseNumber(s, 255, number);
  for (int g = 0; g < buslink::kGroupCount; ++g) {
    if (SameText(s, buslink::GroupText(g)) || (isNumber && number == buslink::GetCommandOf(g))) {
      command = buslink::GetCommandOf(g);
      return true;
    }
  }
  if (SameText(s, kEepromName) || (isNumber && number == buslink::kCmdGetEPRImage)) {
    command = buslink::kCmdGetEPRImage;
    return true;
  }
  return false;
}

// The groups kavractl knows by name, for a message about an unknown one.
std::string KnownGroups() {
  std::string names;
  for (int g = 0; g < buslink::kGroupCount; ++g) names += std::string(names.empty() ? "" : ", ") + buslink::GroupText(g);
  return names + ", " + kEepromName;
}

bool ParseHex(const std::vector<std::string>& words, std::vector<uint8_t>& out) {
  std::string digits;
  for (const auto& w : words)
    for (char c : w) {
      if (c == ':' || c == '-' || c == ' ' || c == ',') continue;
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      digits += c;
    }
  if (digits.empty() || digits.size() % 2 != 0) return false;
  for (size_t i = 0; i < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return true;
}

std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02x" : "%02x", p[i]);
    s += b;
  }
  return s;
}

std::string Format(const char* fmt, double v) {
  char b[64];
  std::snprintf(b, sizeof b, fmt, v);
  return b;
}

class Session {
 public:
  // shown counts BusLink's messages as they go to err; errIsTerminal asks for
  // progress lines during long waits.
  Session(std::ostream& out, std::ostream& err, const int& shown, bool errIsTerminal, std::istream& in)
      : out_(out), err_(err), shown_(shown), errIsTerminal_(errIsTerminal), in_(in) {}

  int Run(const std::vector<std::string>& args);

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

  int Dispatch(const std::string& command, const std::vector<std::string>& rest);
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

  std::ostream& out_;
  std::ostream& err_;
  const int& shown_;
  const bool errIsTerminal_;
  std::istream& in_;
  CSerialPort port_;
  CNeloProtocol proto_;
  uint32_t baud_ = 9600;
  bool unlock_ = false;
  bool haveSn_ = false;
  bool trace_ = false;
  bool concurrent_ = false;
  bool crc_ = false;
  bool broadcastRefused_ = false;
  bool echoRecognition_ = true;
  uint32_t allowanceMs_ = CSerialPort::kDefaultReceiveTimeoutMs;
  std::string snDb_;  // --sn-db: the serial number database
  std::string bad_;              // why an argument was refused
  std::string lastReplyStatus_;  // the decoding of the last reply read
  int lastReplyLength_ = -1;     // the data length the last reply header announced
  TStationOptions station_;  // --count, --media-from, --log, --station
  uint32_t sn_ = 0;
};

int Session::Sdi12(const std::vector<std::string>& a) {
  // "False Response!" is said by the reason that follows it.
  CSDI12Link link([](const std::string&, const std::string&) {});
  const std::string what = a[0];
  auto address = [&](char& out) {
    if (a.size() != 2 || a[1].size() != 1 || !CSDI12Link::ValidAddress(a[1][0])) return false;
    out = a[1][0];
    return true;
  };
  char addr = 0;
  if (what == "scan") {
    if (a.size() > 2) return Usage("sdi12 scan takes [RANGES]");
    std::vector<char> candidates;
    std::string ranges = a.size() == 2 ? a[1] : "0-9";
    size_t at = 0;
    while (at <= ranges.size()) {
      const size_t comma = std::min(ranges.find(',', at), ranges.size());
      const std::string item = ranges.substr(at, comma - at);
      at = comma + 1;
      if (item.size() == 1 && CSDI12Link::ValidAddress(item[0])) {
        candidates.push_back(item[0]);
      } else if (item.size() == 3 && item[1] == '-' && CSDI12Link::ValidAddress(item[0]) &&
                 CSDI12Link::ValidAddress(item[2]) && item[0] <= item[2]) {
        for (char c = item[0]; c <= item[2]; ++c)
          if (CSDI12Link::ValidAddress(c)) candidates.push_back(c);
      } else {
        return Usage("sdi12 scan: bad address range '" + item + "'");
      }
    }
    // A wrong answer (to the acknowledgement or to the identification) is
    // named and fails the scan; only probes that answered properly are listed.
    bool wrong = false;
    std::vector<char> found;
    for (char c : candidates) {
      link.Break(&port_);
      if (link.Acknowledge(&port_, c)) {
        found.push_back(c);
      } else if (link.ResponseLength() > 0) {
        err_ << "kavractl: address " << c << ": " << link.Reason() << "\n";
        wrong = true;
      }
      port_.Delay(200);
    }
    int row = 0;
    for (char c : found) {
      TSysPara entry;
      link.Break(&port_);
      if (!link.Identification(&port_, c)) {
        err_ << "kavractl: address " << c << " acknowledged, but its identification failed: " << link.Reason()
             << "\n";
        wrong = true;
        continue;
      }
      CSDI12Link::FillSysPara(link.ResponseText(), entry);
      out_ << ++row << "\t" << c << "\t" << entry.SerialNo << "\t"
           << std::string(entry.ProbeName, strnlen(entry.ProbeName, 18)) << "\t" << Format("%.2f", entry.HWVersion)
           << "\t" << Format("%.6f", entry.FWVersion) << "\n";
    }
    return wrong ? kFailed : kSuccess;
  }
  if (what == "ident") {
    if (!address(addr)) return Usage("sdi12 ident takes one address (0-9, A-Z, a-z)");
    link.Break(&port_);
    if (!link.Identification(&port_, addr)) return Sdi12Failed(link, "identification");
    std::string text = link.ResponseText();
    text.resize(text.size() - 2);
    out_ << text << "\n";
    return kSuccess;
  }
  if (what == "measure") {
    if (!address(addr)) return Usage("sdi12 measure takes one address (0-9, A-Z, a-z)");
    const int code = concurrent_ ? (crc_ ? CSDI12Link::kStartConcurrentCrc : CSDI12Link::kStartConcurrent)
                                 : (crc_ ? CSDI12Link::kStartMeasurementCrc : CSDI12Link::kStartMeasurement);
    char answered = 0;
    float m = 0, t = 0, ec = 0;
    link.Break(&port_);
    if (!link.Measurement(&port_, addr, code, answered, m, t, ec)) return Sdi12Failed(link, "measurement");
    out_ << "M=" << Format("%.2f", m) << "\nT=" << Format("%.2f", t) << "\nEC=" << Format("%.2f", ec) << "\n";
    return kSuccess;
  }
  if (what == "raw") {
    if (a.size() != 2 || a[1].empty() || a[1].size() > 64) return Usage("sdi12 raw takes one command text");
    link.Break(&port_);
    port_.PurgeComm(PURGE_RXCLEAR);
    port_.PurgeComm(PURGE_TXCLEAR);
    const int n = static_cast<int>(a[1].size());
    if (port_.Write(a[1].data(), n) != n) {
      err_ << "kavractl: the command could not be written\n";
      return kFailed;
    }
    port_.Delay(static_cast<uint32_t>(n) * link.m_CharDelay + 200);
    const bool ok = link.Receive(&port_) != 0;
    std::string shown;
    for (char c : link.ResponseText()) shown += c == '\r' ? std::string("<CR>") : c == '\n' ? std::string("<LF>") : std::string(1, c);
    if (!shown.empty()) out_ << shown << "\n";
    if (ok) return kSuccess;
    err_ << "kavractl: " << (shown.empty() ? "no answer" : "the answer does not end in CR LF") << "\n";
    return kFailed;
  }
  return Usage("sdi12 takes scan, ident, measure or raw");
}

bool Session::Unlock(uint32_t sn) {
  uint8_t rx = 0, st = 0;
  if (buslink::WriteServiceUnlock_NoErrShow(proto_, &port_, sn, rx, st)) return true;
  Fail("service unlock", rx, st);
  return false;
}

int Session::Run(const std::vector<std::string>& args) {
  static const cmdline::Option kOptions[] = {
      {"port", true}, {"baud", true}, {"sn", true},      {"unlock", false},
      {"trace", false}, {"help", false, 'h'}, {"version", false},
      {"concurrent", false}, {"crc", false}, {"no-echo-recognition", false},
      {"sn-db", true}, {"count", true}, {"media-from", true}, {"log", true}, {"station", true},
      {"adapter-allowance", true},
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
      {"sn-db", 1}, {"station", 2}, {"ports", 0}};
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
    return StationCommand(rest, station_, in_, out_, err_);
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
  uint32_t sn = 0;
  if (!Serial(rest[0], sn)) return BadSerial("unlock takes SN");
  if (!Unlock(sn)) return kFailed;
  out_ << "unlocked " << sn << "\n";
  return kSuccess;
}

namespace {

volatile std::sig_atomic_t scanInterrupted = 0;

extern "C" void InterruptScan(int) { scanInterrupted = 1; }

// Ctrl+C during a scan ends it at its next question on the bus, so that the
// port is left at the scan's rate and the user hears why it stopped; outside
// a scan the signal keeps its ordinary action.
class InterruptibleScan {
 public:
  // onProgress hears the scan's progress before the interruption is looked at.
  explicit InterruptibleScan(std::function<void(const buslink::ScanProgress&)> onProgress = {}) {
    scanInterrupted = 0;
    struct sigaction action {};
    action.sa_handler = InterruptScan;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousAction_);
    previousObserver_ = buslink::SetScanObserver([onProgress](const buslink::ScanProgress& progress) {
      if (onProgress) onProgress(progress);
      return scanInterrupted == 0;
    });
  }
  ~InterruptibleScan() {
    buslink::SetScanObserver(std::move(previousObserver_));
    sigaction(SIGINT, &previousAction_, nullptr);
  }
  InterruptibleScan(const InterruptibleScan&) = delete;
  InterruptibleScan& operator=(const InterruptibleScan&) = delete;

  bool Interrupted() const { return scanInterrupted != 0; }

 private:
  struct sigaction previousAction_ {};
  buslink::ScanObserver previousObserver_;
};

}  // namespace

int Session::Scan(const std::vector<std::string>& a) {
  uint32_t first = 0, last = 0;
  if (a.size() != 2 || !RangeEnd(a[0], first) || !RangeEnd(a[1], last)) return BadSerial("scan takes FIRST LAST");
  if (last == 0 || first > last) return Usage("scan needs 0 <= FIRST <= LAST and LAST > 0");
  uint16_t count = 0;
  auto table = std::make_unique<TSysPara[]>(256);
  const InterruptibleScan interruptible;
  const int shownBefore = shown_;
  const int ok = proto_.ScanModul(&port_, static_cast<uint16_t>(baud_ / 100), first, last, &count, table.get());
  // An interrupted scan, and one that saw errors ("#0309", "#0310" on standard
  // error name them), still list the probes whose records were read.
  for (uint16_t k = 0; k < count; ++k) {
    const TSysPara& p = table[k];
    char name[sizeof p.ProbeName + 1] = {};
    std::memcpy(name, p.ProbeName, sizeof p.ProbeName);
    out_ << (k + 1) << '\t' << p.SerialNo << '\t' << static_cast<unsigned>(p.ResetBaudrate) * 100u << '\t' << name
         << '\t' << Format("%.2f", p.HWVersion) << '\t' << Format("%.6f", p.FWVersion) << '\n';
  }
  if (interruptible.Interrupted()) {
    err_ << "kavractl: scan of " << first << ".." << last << " interrupted; " << count << " probe(s) found before\n";
    return kInterrupted;
  }
  if (!ok) {
    err_ << "kavractl: scan of " << first << ".." << last << " failed"
         << (count == 0 && shown_ == shownBefore ? ": no probe answered" : "") << "\n";
    return kFailed;
  }
  return kSuccess;
}

int Session::SysParam(const std::vector<std::string>& a) {
  uint32_t sn = 0;
  if (a.size() != 1 || !Serial(a[0], sn)) return BadSerial("sysparam takes SN");
  TSysPara p{};
  uint8_t rx = 0, st = 0;
  if (!proto_.GetPara_NoErrShow(&port_, sn, buslink::kCmdGetSysPara, buslink::kItemAll, 0, rx, st, sizeof p, &p))
    return Fail("sysparam", rx, st);
  char name[sizeof p.ProbeName + 1] = {};
  std::memcpy(name, p.ProbeName, sizeof p.ProbeName);
  out_ << "SerialNo=" << p.SerialNo << "\nHWVersion=" << Format("%.2f", p.HWVersion)
       << "\nFWVersion=" << Format("%.6f", p.FWVersion) << "\nResetBaudrate=" << p.ResetBaudrate * 100u
       << "\nProbeName=" << name << "\n";
  return kSuccess;
}

// get and set name their probe first unless --sn did.
int Session::Get(const std::vector<std::string>& args) {
  std::vector<std::string> a = args;
  if (haveSn_) a.insert(a.begin(), std::to_string(sn_));
  uint8_t command = 0;
  uint32_t sn = 0, para = 0, item = 0, length = 0;
  if (a.size() != 5 || !Serial(a[0], sn) || !Group(a[1], command) || !Number(a[2], 255, para, "a parameter") ||
      !Number(a[3], 255, item, "an item") || !Number(a[4], 255u * 252u, length, "a length"))
    return BadSerial("get takes [SN] GROUP PARAM ITEM LENGTH");
  if (unlock_ && !Unlock(sn)) return kFailed;
  std::vector<uint8_t> buf(length);
  uint8_t rx = 0, st = 0;
  if (!proto_.GetPara_NoErrShow(&port_, sn, command, static_cast<uint8_t>(para), static_cast<uint8_t>(item), rx, st,
                                static_cast<uint16_t>(length), buf.data())) {
    if (rx == buslink::kRxLengthMismatch && lastReplyLength_ >= 0)
      err_ << "kavractl: probe " << sn << " sends " << lastReplyLength_ << " data bytes for this parameter; " << length
           << " were asked for\n";
    return Fail("get", rx, st);
  }
  out_ << Hex(buf.data(), buf.size()) << "\n";
  return kSuccess;
}

int Session::Set(const std::vector<std::string>& args) {
  std::vector<std::string> a = args;
  if (haveSn_) a.insert(a.begin(), std::to_string(sn_));
  uint8_t command = 0;
  uint32_t sn = 0, para = 0, item = 0;
  std::vector<uint8_t> data;
  if (a.size() < 5 || !Serial(a[0], sn) || !Group(a[1], command) || !Number(a[2], 255, para, "a parameter") ||
      !Number(a[3], 255, item, "an item"))
    return BadSerial("set takes [SN] GROUP PARAM ITEM HEXBYTES");
  if (!ParseHex(std::vector<std::string>(a.begin() + 4, a.end()), data) || data.size() > 255u * 250u)
    return Usage("set: the bytes are hexadecimal digit pairs (at most 63750 bytes); set takes [SN] GROUP PARAM "
                 "ITEM HEXBYTES");
  if (unlock_ && !Unlock(sn)) return kFailed;
  uint8_t rx = 0, st = 0;
  if (!proto_.SetPara_NoErrShow(&port_, sn, static_cast<uint8_t>(command + 1), static_cast<uint8_t>(para),
                                static_cast<uint8_t>(item), rx, st, static_cast<uint16_t>(data.size()), data.data()))
    return Fail("set", rx, st);
  out_ << "ok\n";
  return kSuccess;
}

// A write to every probe at once: nobody answers it, so only the port's
// acceptance of the frame is known.
int Session::Broadcast(const std::vector<std::string>& a) {
  uint8_t command = 0;
  uint32_t para = 0, item = 0;
  std::vector<uint8_t> data;
  if (a.size() < 4 || !Group(a[0], command) || !Number(a[1], 255, para, "a parameter") ||
      !Number(a[2], 255, item, "an item") || !ParseHex(std::vector<std::string>(a.begin() + 3, a.end()), data) ||
      data.size() > 255u * 250u)
    return BadSerial("broadcast takes GROUP PARAM ITEM HEXBYTES");
  uint8_t rx = 0, st = 0;
  if (!proto_.SetPara_NoErrShow(&port_, buslink::kAllProbes, static_cast<uint8_t>(command + 1),
                                static_cast<uint8_t>(para), static_cast<uint8_t>(item), rx, st,
                                static_cast<uint16_t>(data.size()), data.data()))
    return Fail("broadcast", rx, st);
  out_ << "sent to all probes (no probe confirms a broadcast)\n";
  return kSuccess;
}

int Session::Ack(const std::vector<std::string>& a) {
  const std::string& kind = a[0];
  uint8_t rx = 0, st = 0, reply = 0;
  uint32_t v = 0;
  if (kind == "negative") {
    if (a.size() != 1) return Usage("ack negative takes no argument");
    uint8_t sn[4] = {};
    if (!proto_.GetNegativeAck(&port_, rx, st, 4, sn)) return Fail("negative acknowledgement", rx, st);
    out_ << (sn[0] | (sn[1] << 8) | (sn[2] << 16)) << "\n";
    return kSuccess;
  }
  if (kind == "long" || kind == "short") {
    if (a.size() != 2 || !Serial(a[1], v)) return BadSerial("ack " + kind + " takes a serial number");
  } else if (a.size() != 2 || !ParseNumber(a[1], 0xFFFFFF, v)) {
    return Usage("ack " + kind + " takes a number");
  }
  if (kind == "long") {
    if (!proto_.GetLongAck(&port_, v, rx, st)) return Fail("long acknowledgement", rx, st);
    out_ << "ok\n";
  } else if (kind == "short") {
    if (!proto_.GetShortAck(&port_, v, rx, reply)) {
      if (rx == 0) err_ << "kavractl: reply byte " << Hex(&reply, 1) << " is not the serial number's CRC\n";
      return Fail("short acknowledgement", rx, 0);
    }
    out_ << Hex(&reply, 1) << "\n";
  } else if (kind == "range") {
    if (v == 0) return Usage("a range code is not 0");
    if (!proto_.GetAckForSNRange(&port_, v, rx, reply)) return Fail("range acknowledgement", rx, 0);
    out_ << Hex(&reply, 1) << "\n";
  } else {
    return Usage("ack takes long, short, range or negative");
  }
  return kSuccess;
}

int Session::Event(const std::vector<std::string>& a) {
  uint32_t sn = 0, e = 0;
  if (a.size() > 2 || !Serial(a[0], sn) || (a.size() == 2 && !Number(a[1], 255, e, "an event")))
    return BadSerial("event takes SN [N]");
  if (a.size() == 2) {
    if (e > 5) return Usage("events are 0 to 5");
    if (!proto_.SetModulToEvent(&port_, sn, static_cast<uint8_t>(e))) {
      err_ << "kavractl: event " << e << " failed\n";
      return kFailed;
    }
  }
  uint8_t byte = 0, rx = 0, st = 0;
  if (!proto_.GetActionPara_NoErrShow(&port_, sn, buslink::kActionParaEvent, 0, rx, st, 1, &byte))
    return Fail("event read", rx, st);
  out_ << "event=" << (byte & 0x0F) << " entered=" << ((byte & buslink::kEventEnteredFlag) ? "yes" : "no") << "\n";
  return kSuccess;
}

int Session::Measure(const std::vector<std::string>& a) {
  uint32_t sn = 0;
  if (a.size() != 1 || !Serial(a[0], sn)) return BadSerial("measure takes SN");
  TMeasurePara m{};
  if (!proto_.GetAllMeasData(&port_, sn, &m)) {
    err_ << "kavractl: measure failed\n";
    return kFailed;
  }
  out_ << "MesCount=" << m.MesCount << "\n";
  const std::pair<const char*, float> fields[] = {
      {"CalCount", m.CalCount}, {"ASICCount", m.ASICCount}, {"ASICTemp", m.ASICTemp}, {"t", m.t},
      {"tp", m.tp},             {"StdMst", m.StdMst},       {"MatMst", m.MatMst},     {"TempMst", m.TempMst},
      {"Moist", m.Moist},       {"TDRLevel", m.TDRLevel},   {"MeasMatTemp", m.MeasMatTemp},
      {"CompMatTemp", m.CompMatTemp}, {"Density", m.Density}, {"EC", m.EC}, {"Info2", m.Info2}};
  for (const auto& [name, value] : fields) out_ << name << "=" << Format("%.4f", value) << "\n";
  return kSuccess;
}

int Session::TdrScan(const std::vector<std::string>& a) {
  uint32_t sn = 0, start = 0, end = 0, span = 0, meas = 0;
  if (a.size() != 5 || !Serial(a[0], sn) || !Number(a[1], 255, start, "a start point") ||
      !Number(a[2], 255, end, "an end point") || !Number(a[3], 255, span, "a span") ||
      !Number(a[4], 65535, meas, "a number of measurements"))
    return BadSerial("tdrscan takes SN START END SPAN MEASNUM");
  TTDRScanPara para{static_cast<uint8_t>(start), static_cast<uint8_t>(end), static_cast<uint8_t>(span),
                    static_cast<uint16_t>(meas)};
  const int count = CProtocol::TDRPointCount(para);
  if (span == 0 || count < 1 || count > 128) return Usage("the scan gives no point or more than 128 points");
  if (!proto_.SetModulToEvent(&port_, sn, 1)) {
    err_ << "kavractl: event 1 failed\n";
    return kFailed;
  }
  TTDRScanOnePoint points[128] = {};
  uint8_t rx = 0, st = 0;
  int ok = 0;
  bool interrupted = false;
  {
    // On a terminal a line per chunk tells how long the probe will measure
    // (up to 6.6 minutes a chunk); Ctrl+C ends the scan, and the probe is
    // still returned to event 0.
    int shownChunk = -1;
    const InterruptibleScan interruptible([&](const buslink::ScanProgress& p) {
      if (!errIsTerminal_ || p.stage != buslink::ScanStage::TDRChunks || p.step == shownChunk) return;
      shownChunk = p.step;
      const int chunkPoints = std::min(buslink::kTDRChunkPoints, count - p.found);
      const unsigned seconds = (CProtocol::TDRChunkWaitMs(chunkPoints, static_cast<uint16_t>(meas)) + 999u) / 1000u;
      err_ << "kavractl: TDR scan chunk " << (p.step + 1) << " of " << p.steps << " (points " << p.found + 1 << " to "
           << p.found + chunkPoints << "), about " << seconds << " s; Ctrl+C ends it" << std::endl;
    });
    ok = proto_.DoTDRScan_NoErrShow(&port_, sn, para, rx, st, points);
    interrupted = interruptible.Interrupted();
  }
  // Back to event 0 whatever happened; a lost return is tried once more.
  const bool back = proto_.SetModulToEvent_NoErrShow(&port_, sn, 0) || proto_.SetModulToEvent(&port_, sn, 0);
  if (interrupted) {
    err_ << "kavractl: tdrscan interrupted" << (back ? "; the probe is back in event 0" : "") << "\n";
    return kInterrupted;
  }
  if (!ok) return Fail("tdrscan", rx, st);
  for (int k = 0; k < count; ++k) out_ << static_cast<unsigned>(points[k].TDRLevel) << '\t' << points[k].TransitTime << '\n';
  if (!back) {
    err_ << "kavractl: the return of probe " << sn << " to event 0 after the scan could not be confirmed: switch it "
         << "to event 0 before measuring with it\n";
    return kFailed;
  }
  return kSuccess;
}

std::string Session::StatusText(uint8_t rx, uint8_t st) {
  char text[128] = {};
  if (st != 0) {
    proto_.GetErrMessage(1, buslink::ProbeStatMessages, st, text);
    return std::to_string(st) + " " + text;
  }
  if (rx != 0) {
    proto_.GetErrMessage(0, buslink::RxStatMessages, rx, text);
    return text;
  }
  return "no answer";
}

int Session::Analog(const std::vector<std::string>& a) {
  uint32_t sn = 0;
  if (a.size() != 1 || !Serial(a[0], sn)) return BadSerial("analog takes SN");
  TSysPara sys{};
  uint8_t rx = 0, st = 0;
  // The firmware version tells whether the moisture deviation range exists.
  if (!proto_.GetPara_NoErrShow(&port_, sn, buslink::kCmdGetSysPara, buslink::kItemAll, 0, rx, st, sizeof sys, &sys))
    return Fail("analog: the system parameters", rx, st);
  struct Setting {
    const char* name;
    uint8_t para;
    bool isSigned;
  };
  std::vector<Setting> settings = {
      {"MoistRangeMax", buslink::kConfigMoistRangeMax, false}, {"MoistRangeMin", buslink::kConfigMoistRangeMin, false},
      {"TempRangeMax", buslink::kConfigTempRangeMax, true},    {"TempRangeMin", buslink::kConfigTempRangeMin, true},
      {"MoistAdjust", buslink::kConfigMoistAdjust, false},     {"TempAdjust", buslink::kConfigTempAdjust, false},
      {"OutputMode", buslink::kConfigOutputMode, false},       {"ECRangeMax", buslink::kConfigECRangeMax, false},
      {"ECRangeMin", buslink::kConfigECRangeMin, false},
  };
  if (buslink::firmware::DeviationAvailable(sys.FWVersion)) {
    settings.push_back({"MoistDevRangeMax", buslink::kConfigMoistDevRangeMax, false});
    settings.push_back({"MoistDevRangeMin", buslink::kConfigMoistDevRangeMin, false});
  }
  for (const Setting& s : settings) {
    uint8_t byte = 0;
    if (!proto_.GetDeviceConfig_NoErrShow(&port_, sn, s.para, 0, rx, st, 1, &byte))
      return Fail(std::string("analog: ") + s.name, rx, st);
    out_ << s.name << "=" << (s.isSigned ? static_cast<int>(static_cast<int8_t>(byte)) : static_cast<int>(byte))
         << "\n";
  }
  uint8_t channels = 0;
  if (!proto_.GetAnalogOutputPara(&port_, sn, &channels)) {
    err_ << "kavractl: analog: the output channels failed\n";
    return kFailed;
  }
  out_ << "Channels=" << static_cast<int>(channels) << "\n";
  return kSuccess;
}

int Session::SelfTest(const std::vector<std::string>& a) {
  uint32_t sn = 0;
  if (a.empty() || !Serial(a[0], sn)) return BadSerial("selftest takes SN [N ...]");
  std::vector<uint8_t> tests;
  for (size_t k = 1; k < a.size(); ++k) {
    uint32_t n = 0;
    if (!ParseNumber(a[k], buslink::kSelfTestCount - 1, n))
      return Usage("bad self test '" + a[k] + "': the tests are 0 to " + std::to_string(buslink::kSelfTestCount - 1));
    tests.push_back(static_cast<uint8_t>(n));
  }
  if (tests.empty())
    for (uint8_t n = 1; n < buslink::kSelfTestCount; ++n) tests.push_back(n);

  bool passed = false;
  if (Unlock(sn)) {
    if (!proto_.SetModulToEvent(&port_, sn, buslink::kEventSelfTest)) {
      err_ << "kavractl: event 4 failed\n";
    } else {
      passed = true;
      for (uint8_t n : tests) {
        const buslink::TSelfTestPreset& preset = buslink::kSelfTests[n];
        uint8_t request[4] = {n, preset.para1, preset.para2, preset.para3};
        uint8_t rx = 0, st = 0;
        const int ok = proto_.SetActionPara_NoErrShow(&port_, sn, buslink::kActionParaSelfTest, 0, rx, st,
                                                      sizeof request, request);
        // A probe status 100 to 199 passes BusLink as success; a test taken
        // with it did not pass.
        const bool pass = ok && st == 0;
        passed = passed && pass;
        float volts = 0;
        uint8_t vrx = 0, vst = 0;
        const bool voltageRead = proto_.GetActionPara_NoErrShow(&port_, sn, buslink::kActionParaPowerVoltage, 0, vrx,
                                                                vst, sizeof volts, &volts) != 0;
        out_ << static_cast<int>(n) << '\t' << preset.text << '\t' << Hex(request, sizeof request) << '\t'
             << (pass ? std::string("PASS") : "FAIL " + StatusText(rx, st)) << '\t'
             << (voltageRead ? Format("%.2f V", volts) : std::string("voltage not read")) << std::endl;
      }
    }
  }
  // Back to normal measuring whatever happened; a lost return is tried once more.
  if (!proto_.SetModulToEvent_NoErrShow(&port_, sn, buslink::kEventNormalMeasure) &&
      !proto_.SetModulToEvent(&port_, sn, buslink::kEventNormalMeasure)) {
    // Nothing said by the probe tells its event now: a lost reply, or a stale
    // one, is no proof that it stayed in event 4.
    err_ << "kavractl: the return of probe " << sn << " from event 4 (Self Test) to event 0 could not be confirmed: "
         << "switch it to event 0 before measuring with it\n";
    return kFailed;
  }
  return passed ? kSuccess : kFailed;
}

}  // namespace

namespace {

// Why a folder cannot be used (it is missing or no folder); empty when it can.
std::string FolderProblem(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return "the folder " + folder + " cannot be reached: " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  return {};
}

}  // namespace

int Session::Permit(const std::vector<std::string>& a) {
  if (a.size() != 2 || (a[0] != "show" && a[0] != "free")) return Usage("permit takes show FOLDER or free FOLDER");
  const std::string& folder = a[1];
  if (const std::string problem = FolderProblem(folder); !problem.empty()) {
    err_ << "kavractl: permit " << a[0] << ": " << problem << "\n";
    return kFailed;
  }
  const std::time_t now = std::time(nullptr);
  if (a[0] == "show") {
    const CSNPermit::TState s = CSNPermit::Inspect(folder);
    out_ << "byte=" << (s.byte == -1 ? std::string("none (no SerialNum.pmt: free)")
                        : s.byte == -2 ? std::string("unreadable")
                                       : std::to_string(s.byte))
         << "\nheld=" << (s.held ? "yes" : "no") << "\n";
    if (!s.holder.Empty()) out_ << "holder=" << s.holder.Describe() << "\nsince=" << s.holder.Since(now) << "\n";
    out_ << "free=" << (s.Free() ? "yes" : "no") << "\n";
    return kSuccess;
  }
  TPermitHolder holder;
  switch (CSNPermit::Free(folder, holder)) {
    case CSNPermit::EFree::Freed:
      out_ << "freed" << (holder.Empty() ? std::string() : " (it named " + holder.Describe() + ")") << "\n";
      return kSuccess;
    case CSNPermit::EFree::AlreadyFree: out_ << "already free\n"; return kSuccess;
    case CSNPermit::EFree::InUse:
      err_ << "kavractl: the permit of " << folder << " is in use"
           << (holder.Empty() ? std::string() : " by " + holder.Describe() + " " + holder.Since(now)) << "; not freed\n";
      return kFailed;
    case CSNPermit::EFree::Failed: break;
  }
  err_ << "kavractl: the permit of " << folder << " could not be freed (SerialNum.pmt or "
       << CSNPermit::kLockName << " cannot be written)\n";
  return kFailed;
}

// The serial devices and the bindings of COM names to adapters; no port is
// opened.
int Session::Ports(const std::vector<std::string>& a) {
  if (a.empty()) {
    std::vector<serialcom::SerialDevice> devices;
    std::string error;
    if (!serialcom::ListSerialDevices(devices, error)) {
      err_ << "kavractl: ports: " << error << "\n";
      return kFailed;
    }
    for (const auto& d : devices) out_ << serialcom::DescribeDevice(d) << "\n";
    for (const auto& [n, id] : serialcom::PortBindings()) {
      const bool present = std::any_of(devices.begin(), devices.end(),
                                       [&id = id](const serialcom::SerialDevice& d) { return d.byId == id; });
      if (!present) out_ << "-\tcom" << n << "\t-\t-\t-\t-\t-\t" << id << "\n";
    }
    return kSuccess;
  }
  int n = 0;
  const bool bind = a[0] == "bind" && a.size() == 3, unbind = a[0] == "unbind" && a.size() == 2;
  if (!bind && !unbind) return Usage("ports takes no arguments, bind COMN NAME or unbind COMN");
  if (!serialcom::ParseComName(a[1], n)) return Usage("ports " + a[0] + ": '" + a[1] + "' is not a COM name (com1 to com255)");
  if (bind && serialcom::ByIdName(a[2]).empty())
    return Usage("ports bind: '" + a[2] + "' is not a name in " + serialcom::kSerialByIdFolder);
  std::string error;
  if (!serialcom::BindPort(n, bind ? a[2] : std::string(), error)) {
    err_ << "kavractl: ports " << a[0] << ": " << error << "\n";
    return kFailed;
  }
  if (bind) out_ << "com" << n << " is bound to " << serialcom::ByIdName(a[2]) << "\n";
  else out_ << "com" << n << " is no longer bound\n";
  return kSuccess;
}

int Session::ServicePassword(const std::vector<std::string>& a) {
  if (a.size() != 1) return Usage("service-password takes FILE");
  std::string password;
  if (!std::getline(in_, password)) {
    err_ << "kavractl: no password on standard input\n";
    return kFailed;
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  // The file goes into a folder that is there: a mistyped path is not created.
  if (const std::string problem = FolderProblem(files::AtomicSave::FolderOf(a[0])); !problem.empty()) {
    std::fill(password.begin(), password.end(), '\0');
    err_ << "kavractl: the service password is not set: " << problem << "\n";
    return kFailed;
  }
  std::string error;
  const bool ok = files::SetServicePassword(password, a[0], error);
  std::fill(password.begin(), password.end(), '\0');
  if (!ok) {
    err_ << "kavractl: the service password is not set: " << error << "\n";
    return kFailed;
  }
  out_ << "service password set in " << a[0] << "\n";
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
