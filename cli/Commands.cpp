// kavractl's commands, one row each: the name, what is judged before a port
// opens, which port it needs, whether a probe's warning ends it with status 4,
// the member that runs it and its lines of --help. The dispatch and the help's
// list of commands are both read from this table, so a new command is one row
// here and one member of Session.
#include "cli/Session.h"

namespace kavractl {

namespace {

// The help's opening runs up to the "Commands:" heading, and the first row's help lines follow it
// directly, so it must end with that heading and a newline. The options, their defaults and their
// ranges are written out by hand, and nothing here ties them to the code that parses the options.
// A changed default, range or option name therefore needs the matching lines changed here too.
// Continuation lines are indented to column 17, under the option's description.
const char* const kHelpHead =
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
;

// The closing part follows the last row's help. Its list of commands that print what they read and
// end with status 4 on a warning names exactly the rows whose warning flag is true (sysparam, get,
// set, event, measure, tdrscan, analog), so a row whose flag changes needs this list changed. The
// GROUP names are typed here, while ParseGroup and KnownGroups take theirs from buslink plus
// EEPROM, so a group added there must be added here by hand.
const char* const kHelpTail =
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

}  // namespace

// The table is a function-local static, built once on the first call; C++11 makes that
// initialization happen once even across threads. Every caller and every pointer FindCommand
// returns therefore refers to the same rows. Row order is both the help's order and FindCommand's
// search order. For each checked row the count is the fewest words its usage allows: 2 for scan
// FIRST LAST, 4 for get, whose SN may come from --sn, and 1 for event SN [N]. Rows whose check is
// None carry nullptr instead of a message.
const std::vector<TCommand>& Session::Commands() {
  static const std::vector<TCommand> kCommands = {
      {"scan", 2, EPort::Probe, ECheck::Range, "scan takes FIRST LAST", false, &Session::Scan,
       "  scan FIRST LAST            find the probes with serial numbers FIRST..LAST;\n"
       "                             one line per probe: number, serial number, baud\n"
       "                             rate, name, hardware and firmware version (tabs)\n"},
      {"sysparam", 1, EPort::Probe, ECheck::Serial, "sysparam takes SN", true, &Session::SysParam,
       "  sysparam SN                the system parameters of a probe, NAME=VALUE lines\n"},
      {"get", 4, EPort::Probe, ECheck::AddressedProbe, "get takes [SN] GROUP PARAM ITEM LENGTH", true, &Session::Get,
       "  get [SN] GROUP PARAM ITEM LENGTH\n"
       "                             read LENGTH bytes of a parameter; prints hex bytes\n"},
      {"set", 4, EPort::Probe, ECheck::AddressedProbe, "set takes [SN] GROUP PARAM ITEM HEXBYTES", true, &Session::Set,
       "  set [SN] GROUP PARAM ITEM HEXBYTES\n"
       "                             write the bytes (for example 0a1b or 0a:1b);\n"
       "                             SN is given here unless --sn names the probe;\n"
       "                             with --sn-db the value is read back and the write\n"
       "                             goes into the probe's history (status 1 when the\n"
       "                             probe holds other values)\n"},
      {"ack", 1, EPort::Probe, ECheck::None, nullptr, false, &Session::Ack,
       "  ack long SN | ack short SN | ack range CODE | ack negative\n"
       "                             the four acknowledgements\n"},
      {"event", 1, EPort::Probe, ECheck::Serial, "event takes SN [N]", true, &Session::Event,
       "  event SN [N]               read the event byte, or set event N (0..5) and\n"
       "                             wait until the probe has entered it\n"},
      {"measure", 1, EPort::Probe, ECheck::Serial, "measure takes SN", true, &Session::Measure,
       "  measure SN                 one complete measurement, NAME=VALUE lines\n"},
      {"tdrscan", 5, EPort::Probe, ECheck::Serial, "tdrscan takes SN START END SPAN MEASNUM", true, &Session::TdrScan,
       "  tdrscan SN START END SPAN MEASNUM\n"
       "                             a TDR scan (the probe is put into event 1 and back\n"
       "                             to 0); one line per point: level, transit time\n"},
      {"unlock", 1, EPort::Probe, ECheck::Serial, "unlock takes SN", false, &Session::UnlockCommand,
       "  unlock SN                  the service unlock\n"},
      {"analog", 1, EPort::Probe, ECheck::Serial, "analog takes SN", true, &Session::Analog,
       "  analog SN                  the analog output settings of a probe, NAME=VALUE\n"
       "                             lines (the moisture deviation range only from\n"
       "                             firmware 2.200609 on)\n"},
      {"selftest", 1, EPort::Probe, ECheck::Serial, "selftest takes SN [N ...]", false, &Session::SelfTest,
       "  selftest SN [N ...]        unlock the probe, put it into event 4 and run the\n"
       "                             self tests N (0 Nothing, 1 ASIC Switch, 2 ASIC\n"
       "                             Pulse, 3 TDRLevel Variation, 4 DAC Code Output;\n"
       "                             default 1 to 4) with their usual parameters; one\n"
       "                             line per test: number, name, the four bytes\n"
       "                             written, PASS or FAIL with the probe's status, the\n"
       "                             power voltage read just after (tabs). The probe is\n"
       "                             always returned to event 0; status 1 on any FAIL.\n"
       "                             PASS only means the probe took the test without an\n"
       "                             error or warning status.\n"},
      {"broadcast", 4, EPort::Probe, ECheck::None, nullptr, false, &Session::Broadcast,
       "  broadcast GROUP PARAM ITEM HEXBYTES\n"
       "                             write the bytes to all probes at once (address\n"
       "                             16777215); no probe confirms a broadcast\n"},
      {"permit", 1, EPort::None, ECheck::None, nullptr, false, &Session::PermitCommand,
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
       "                             file); the password belongs in ~/.pgpass\n"},
      {"sn-db", 1, EPort::None, ECheck::None, nullptr, false, &Session::SnDb,
       "  --sn-db URI sn-db import FOLDER\n"
       "                             adds the records and module types of FOLDER's\n"
       "                             SerialNum.dat and ModuleType.dat; refuses numbers\n"
       "                             already there, naming them\n"
       "  --sn-db URI sn-db export FOLDER\n"
       "                             writes SerialNum.dat, SerialNum.txt, ModuleType.dat\n"
       "                             and ModuleSum.txt as the folder database does\n"
       "  --sn-db URI sn-db issue CODE TYPE [TESTER [USER]]\n"
       "                             issues the next serial number without a probe\n"
       "                             (noted, then recorded) and prints it; works beside\n"
       "                             running stations\n"},
      {"station", 2, EPort::Named, ECheck::None, nullptr, false, &Session::Station,
       "  --sn-db URI station run RECIPE [--count N] [--media-from FILE] [--log BASE]\n"
       "    [--station NAME] [--sn-wait SECONDS]\n"
       "                             the end-of-line station: runs the TOML recipe on\n"
       "                             N new probes one after another (serial number\n"
       "                             issued from the database), one line per probe\n"
       "                             (PASS, or FAIL with the first failing step and\n"
       "                             why); the station log goes to BASE-EN.csv and\n"
       "                             BASE-DE.csv (default \"station\" beside the\n"
       "                             recipe). Operator prompts wait for Enter, or take\n"
       "                             the next medium from FILE (on a sim: bus the probe\n"
       "                             is put into it); input that has ended ends the\n"
       "                             run before the next probe. Stations run side by\n"
       "                             side on one database; a folder's permit held by\n"
       "                             another program is waited for up to SECONDS\n"
       "                             (default 30). Numbers noted and not recorded are\n"
       "                             told at the start; a result the database cannot\n"
       "                             take waits in BASE-outbox.txt and is delivered at\n"
       "                             the next probe or start. Status 0 only when all\n"
       "                             passed.\n"},
      {"history", 0, EPort::None, ECheck::None, nullptr, false, &Session::History,
       "  --sn-db URI history SN [--json]\n"
       "                             the probe's history in time order: each run of\n"
       "                             the station over it (every step, value and\n"
       "                             limit, curve, readings) and its service events\n"
       "  --sn-db URI history SN --compare\n"
       "                             reads the probe and lists each value that differs\n"
       "                             from what its history says it holds: PARAMETER,\n"
       "                             recorded VALUE, probe VALUE (tabs); status 1 when\n"
       "                             one differs\n"
       "  --sn-db URI history [--station NAME] [--since DATE] [--until DATE]\n"
       "    [--result PASS|FAIL|CANCELLED] [--limit N] [--json]\n"
       "                             the runs, newest first, one line each; DATE in\n"
       "                             UTC, 2026-05-28 or 2026-05-28T14:00:00Z\n"},
      {"ports", 0, EPort::None, ECheck::None, nullptr, false, &Session::Ports,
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
       "  ports unbind COMN          removes the binding of COMN\n"},
      {"service-password", 1, EPort::None, ECheck::None, nullptr, false, &Session::ServicePassword,
       "  service-password FILE      reads a new service password (the first line of\n"
       "                             standard input) and keeps it as a salted hash in\n"
       "                             FILE; kavratool reads it from ServicePassword in\n"
       "                             its configuration folder (~/.config/KavraTool)\n"},
      {"sdi12", 1, EPort::Named, ECheck::None, nullptr, false, &Session::Sdi12Command,
       "  sdi12 scan [RANGES]        find the SDI-12 probes at the addresses RANGES\n"
       "                             (for example 0-9,A-Z,a or 3; default 0-9); one\n"
       "                             line per probe: number, address, serial number,\n"
       "                             model, hardware and firmware version (tabs)\n"
       "  sdi12 ident A              the identification of the SDI-12 probe at A\n"
       "  sdi12 measure A [--concurrent] [--crc]\n"
       "                             one SDI-12 measurement (aM!, aMC!, aC!, aCC!):\n"
       "                             M=, T= and EC= lines\n"
       "  sdi12 raw TEXT             send TEXT (for example 0XGP!) after a break and\n"
       "                             print the answer (CR and LF shown as <CR><LF>)\n"},
  };
  // The reference stays valid for the whole program, since the const vector is never changed once
  // built. The port kinds in the rows follow what each command touches: None for permit, sn-db,
  // history, ports and service-password, Named for station and sdi12, and Probe for the rest.
  return kCommands;
}

// A linear search over the 19 rows with an exact, case-sensitive compare, so "Scan" is unknown.
// The first row with the name wins, and a later row of the same name would never be found. The
// pointer points into the static table and needs no freeing.
const TCommand* Session::FindCommand(const std::string& name) {
  for (const TCommand& c : Commands())
    if (name == c.name) return &c;
  // An unknown or empty name gives nullptr, which the caller has to test before using the row.
  return nullptr;
}

// The help is built once, on the first call, and the same string is returned after that. The first
// call also builds the command table if nothing has built it yet.
const std::string& HelpText() {
  // An immediately invoked lambda lets the static be initialized from a loop over the rows.
  static const std::string kText = [] {
    std::string text = kHelpHead;
    // Row help strings are joined with nothing between them, so each must end with a newline or
    // two commands would run together. Each starts with two spaces and puts its description at
    // column 30, with continuation lines indented to it.
    for (const TCommand& c : Session::Commands()) text += c.help;
    // kHelpTail starts with its own newline, which leaves one blank line after the last command.
    return text + kHelpTail;
  }();
  return kText;
}

}  // namespace kavractl
