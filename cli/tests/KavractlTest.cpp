// kavractl on an in-process simulated bus (virtual time), and the program
// against kavra-probesim over a real pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "buslink/BusLinkHooks.h"
#include "cli/Kavractl.h"
#include "files/SNPermit.h"
#include "files/ServicePassword.h"
#include "sim/testing/ProbeSimProcess.h"
#include "serialcom/SerialPort.h"
#include "sim/SimLine.h"

namespace {

struct Result {
  int status;
  std::string out, err;
};

// Every call gets fresh probes: the port names of the scheme keep their state.
Result Ctl(std::vector<std::string> args) {
  sim::ForgetSimBuses();
  std::ostringstream out, err;
  const int status = kavractl::RunKavractl(args, out, err);
  return {status, out.str(), err.str()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

const std::string kBus = "sim:30000,45000;medium=25";

TEST(Kavractl, ScanPrintsOneLinePerProbeAsTheProbeListShowsThem) {
  const Result r = Ctl({"--port", "sim:45000,30000", "scan", "30000", "99999"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"1\t30000\t9600\tNELO-P3\t1.10\t2.200612",
                                                     "2\t45000\t9600\tNELO-P3\t1.10\t2.200612"}));
  const Result fast = Ctl({"--port", "sim:30000", "--baud", "19200", "scan", "30000", "30001"});
  EXPECT_EQ(fast.status, 0);
  EXPECT_EQ(fast.out, "1\t30000\t19200\tNELO-P3\t1.10\t2.200612\n");
  const Result none = Ctl({"--port", "sim:100", "scan", "30000", "99999"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(none.out.empty());
  EXPECT_NE(none.err.find("no probe answered"), std::string::npos);
}

TEST(Kavractl, ParametersReadAndWrittenAsHexBytes) {
  Result r = Ctl({"--port", kBus, "sysparam", "45000"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"SerialNo=45000", "HWVersion=1.10", "FWVersion=2.200612",
                                                     "ResetBaudrate=9600", "ProbeName=NELO-P3"}));
  // MeasTimes (device configuration 2) is 16; writing changes what a read gives.
  EXPECT_EQ(Ctl({"--port", kBus, "get", "30000", "DeviceConfiguration", "2", "0", "1"}).out, "10\n");
  sim::ForgetSimBuses();
  std::ostringstream out, err;
  ASSERT_EQ(kavractl::RunKavractl({"--port", kBus, "--sn", "30000", "set", "12", "2", "0", "2a"}, out, err), 0) << err.str();
  ASSERT_EQ(kavractl::RunKavractl({"--port", kBus, "--sn", "30000", "get", "12", "2", "0", "1"}, out, err), 0);
  EXPECT_EQ(out.str(), "ok\n2a\n");
  // A 1024-byte read spans five blocks.
  r = Ctl({"--port", kBus, "get", "30000", "TpMoistPara", "7", "0", "1024"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.size(), 1024u * 3u);
}

struct FailureCase {
  std::vector<std::string> args;
  int status;
  const char* err;  // a part of standard error
};

TEST(Kavractl, FailuresGiveAStatusAndTheStatusTextsOnStandardError) {
  const FailureCase cases[] = {
      {{"--port", kBus, "set", "30000", "SystemPara", "1", "0", "31750000"}, 1, "Nelo Error:26 "},
      {{"--port", kBus, "get", "30000", "12", "99", "0", "1"}, 1, "Nelo Error:21 Parameter number isn't in table"},
      {{"--port", kBus, "get", "30001", "12", "2", "0", "1"}, 1, "Kavr Error: #0201,No answer"},
      {{"--port", kBus, "get", "30000", "12", "2", "0", "2"}, 1, "Kavr Error: #0205,Data length is mismatch"},
      {{"--port", kBus + ";fault=datacrc", "sysparam", "30000"}, 1, "Kavr Error: #0207,CRC error in received data block"},
      {{"--port", kBus + ";fault=noevent", "event", "30000", "1"}, 1, "#0306,Failed to enter the event!"},
      {{"--port", kBus + ";fault=nomeasure", "measure", "30000"}, 1, "#0212,The measurement is timeout!"},
      {{"--port", kBus, "ack", "short", "30001"}, 1, "#0201,No answer"},
      {{"--port", kBus, "frob"}, 2, "unknown command"},
      {{"--port", kBus}, 2, "no command"},
      {{"--port", kBus, "--baud", "9601", "scan", "1", "2"}, 2, "unsupported baud rate"},
      {{"--port", kBus, "get", "30000", "NoSuchGroup", "1", "0", "1"}, 2, "get takes"},
      {{"--port", kBus, "set", "30000", "12", "2", "0", "abc"}, 2, "set takes"},
      {{"--port", kBus, "event", "30000", "6"}, 2, "events are 0 to 5"},
      {{"--port", kBus, "tdrscan", "30000", "20", "10", "1", "8"}, 2, "no point"},
      {{"--port", kBus, "--frob", "scan", "1", "2"}, 2, "unknown option"},
      {{"--port", "/nonexistent/tty", "ack", "long", "1"}, 3, "cannot open port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Result r = Ctl(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

// A warning status (100 to 199) passes BusLink as success: the values are
// still printed, the warning is named with its text and the status is 4.
TEST(Kavractl, ProbeWarningsAreNamedAndGiveTheirOwnStatus) {
  struct Case {
    std::vector<std::string> args;
    std::string out;   // the start of what is printed
    std::string err;   // the warning as named
  };
  const Case cases[] = {
      {{"--port", kBus + ";fault=status:code=110,cmd=22", "measure", "30000"}, "MesCount=", "measure: the probe warns: 110 No material"},
      {{"--port", kBus + ";fault=status:code=132,cmd=12", "get", "30000", "12", "2", "0", "1"}, "10\n", "get: the probe warns: 132 "},
      {{"--port", kBus + ";fault=status:code=132,cmd=13", "set", "30000", "12", "2", "0", "2a"}, "ok\n", "set: the probe warns: 132 "},
      {{"--port", kBus + ";fault=status:code=100,cmd=30", "tdrscan", "30000", "10", "13", "1", "8"}, "", "tdrscan: the probe warns: 100 TDR position is over flow"},
      {{"--port", kBus + ";fault=status:code=110,cmd=10", "sysparam", "30000"}, "SerialNo=30000", "sysparam: the probe warns: 110 No material"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[3]);
    const Result r = Ctl(c.args);
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    EXPECT_FALSE(r.out.empty());
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // Without the warning the same commands succeed quietly.
  const Result plain = Ctl({"--port", kBus, "measure", "30000"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
  EXPECT_NE(std::string(kavractl::HelpText()).find("4 the\nprobe answered with a warning status"), std::string::npos);
}

// Refused arguments are named with what they should be; a bad option of a
// simulated port is a usage error (2), not a port that cannot be opened (3).
TEST(Kavractl, UsageErrorsNameTheBadValue) {
  const FailureCase cases[] = {
      {{"--port", kBus, "sysparam", "abc"}, 2, "'abc' is not a serial number (0 to 16777214)"},
      {{"--port", kBus, "scan", "30000", "99999999999"}, 2, "'99999999999' is not a serial number (0 to 16777215)"},
      {{"--port", kBus, "get", "30000", "Foo", "1", "0", "1"}, 2,
       "unknown group 'Foo' (the groups: SystemPara, DeviceConfiguration, DeviceCalibration, ProbeConfiguration, "
       "ProbeCalibration, ActionPara, MeasurePara, TpMoistPara, ApplPara, StatisPara, ErrorPara, EEPROM, or a read "
       "command number)"},
      {{"--port", kBus, "get", "30000", "12", "256", "0", "1"}, 2, "'256' is not a parameter (0 to 255)"},
      {{"--port", kBus, "tdrscan", "30000", "0", "x", "1", "8"}, 2, "'x' is not an end point (0 to 255)"},
      {{"--port", kBus, "--baud", "9601", "scan", "1", "2"}, 2,
       "unsupported baud rate '9601' (the rates: 1200, 2400, 4800, 9600, 19200, 38400)"},
      {{"--port", kBus + ";fault=sometimes", "sysparam", "30000"}, 2, "unknown fault kind 'sometimes'"},
      {{"--port", "sim:30000;medium=mud", "sysparam", "30000"}, 2, "unknown medium 'mud'"},
      {{"--port", "sim:30x00", "sysparam", "30000"}, 2, "bad serial number '30x00'"},
      // A length the probe does not send: both lengths.
      {{"--port", kBus, "get", "30000", "12", "2", "0", "2"}, 1,
       "probe 30000 sends 1 data bytes for this parameter; 2 were asked for"},
      // A reply refused without a status of its own: what its decoding saw.
      {{"--port", kBus, "get", "30000", "12", "2", "0", "0"}, 1, "data block not expected"},
      // Judged before the port is opened: named even where no port opens.
      {{"--port", "/nonexistent/tty", "sysparam", "abc"}, 2, "'abc' is not a serial number (0 to 16777214)"},
      {{"--port", "/nonexistent/tty", "selftest", "16777215"}, 2, "16777215 (0xFFFFFF) addresses all probes"},
      {{"--port", "/nonexistent/tty", "get", "30000", "Foo", "1", "0", "1"}, 2, "unknown group 'Foo'"},
      {{"--port", "/nonexistent/tty", "--sn", "30000", "set", "Foo", "1", "0", "01"}, 2, "unknown group 'Foo'"},
      {{"--port", "/nonexistent/tty", "scan", "1", "x"}, 2, "'x' is not a serial number (0 to 16777215)"},
      {{"--port", "/nonexistent/tty", "sysparam", "30000"}, 3, "cannot open port '/nonexistent/tty'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const Result r = Ctl(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

// Files of a folder that is not there: said so, and nothing is created.
TEST(Kavractl, MissingFoldersAreNamedNotCreated) {
  const std::filesystem::path missing =
      std::filesystem::temp_directory_path() / ("kavractl-missing-" + std::to_string(getpid())) / "deeper";
  for (const char* what : {"show", "free"}) {
    const Result r = Ctl({"permit", what, missing.string()});
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_NE(r.err.find("the folder " + missing.string() + " cannot be reached: No such file or directory"),
              std::string::npos)
        << r.err;
  }
  std::istringstream in("Falke-7\n");
  std::ostringstream out, err;
  EXPECT_EQ(kavractl::RunKavractl({"service-password", (missing / "ServicePassword").string()}, out, err, false, in), 1);
  EXPECT_NE(err.str().find("the folder " + missing.string() + " cannot be reached"), std::string::npos) << err.str();
  EXPECT_FALSE(std::filesystem::exists(missing.parent_path())) << "the folder is not created";
}

// A half-duplex adapter hands every request back; kavractl drops the echo
// unless told not to.
TEST(Kavractl, EchoOfTheAdapterIsNotTakenForAReply) {
  const std::string echo = kBus + ";fault=echo";
  Result r = Ctl({"--port", echo, "ack", "long", "30002"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("#0201,No answer"), std::string::npos) << r.err;
  r = Ctl({"--port", echo, "get", "30000", "SystemPara", "4", "0", "2"});
  EXPECT_EQ(r.out, "60 00\n") << r.err;
  r = Ctl({"--port", echo, "set", "30000", "DeviceConfiguration", "2", "0", "2a"});
  EXPECT_EQ(r.out, "ok\n") << r.err;
  r = Ctl({"--port", echo, "scan", "30000", "99999"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"1\t30000\t9600\tNELO-P3\t1.10\t2.200612",
                                                     "2\t45000\t9600\tNELO-P3\t1.10\t2.200612"}));
  // Switched off, the echo passes for the reply, as it did before recognition.
  r = Ctl({"--port", echo, "--no-echo-recognition", "get", "30000", "SystemPara", "4", "0", "2"});
  EXPECT_EQ(r.out, "04 00\n");
  // The trace shows the echo as a frame of its own, then the reply decoded by
  // itself: a frame sent, its echo, the reply.
  r = Ctl({"--port", echo, "--trace", "get", "30000", "SystemPara", "4", "0", "2"});
  const std::vector<std::string> trace = Lines(r.err);
  ASSERT_EQ(trace.size(), 3u) << r.err;
  EXPECT_NE(trace[0].find(" sent FD 0A 03 30 75 00 "), std::string::npos) << trace[0];
  EXPECT_NE(trace[1].find(" read FD 0A 03 30 75 00 "), std::string::npos) << trace[1];
  EXPECT_NE(trace[1].find("| GetSysPara SN 30000 para 4 item 0 len 3 header CRC ok data CRC ok | echo of the frame sent (dropped)"),
            std::string::npos)
      << trace[1];
  EXPECT_NE(trace[2].find(" read 00 0A 03 30 75 00 "), std::string::npos) << trace[2];
  EXPECT_NE(trace[2].find("len 3 header CRC ok data CRC ok | "), std::string::npos) << trace[2];
  EXPECT_EQ(trace[2].find("FD"), std::string::npos) << "the reply carries no byte of the echo: " << trace[2];
}

// Serial numbers are decimal, also with leading zeros; hexadecimal needs 0x.
TEST(Kavractl, SerialNumbersAreDecimalOrHexadecimalWith0x) {
  const std::string bus = "sim:30000,12288";  // 12288 is 030000 read as octal
  struct Case {
    const char* sn;
    int status;
    const char* out;
  } cases[] = {
      {"030000", 0, "SerialNo=30000\n"}, {"0x7530", 0, "SerialNo=30000\n"}, {"0X7530", 0, "SerialNo=30000\n"},
      {"12288", 0, "SerialNo=12288\n"},  {"7530h", 2, ""},                   {"0x", 2, ""},
      {"0o7530", 2, ""},                  {"+30000", 2, ""},                  {"3e4", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sn);
    const Result r = Ctl({"--port", bus, "sysparam", c.sn});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.out);
  }
}

// 16777215 addresses every probe at once: where one probe is meant it is
// refused before anything is sent; writing to all probes is "broadcast".
TEST(Kavractl, BroadcastAddressIsNotAProbe) {
  const std::vector<std::vector<std::string>> refused = {
      {"unlock", "16777215"},
      {"set", "16777215", "12", "2", "0", "2a"},
      {"--sn", "0xFFFFFF", "set", "12", "2", "0", "2a"},
      {"get", "16777215", "12", "2", "0", "1"},
      {"sysparam", "16777215"},
      {"ack", "long", "16777215"},
      {"ack", "short", "0xffffff"},
      {"event", "16777215", "1"},
      {"measure", "16777215"},
      {"tdrscan", "16777215", "0", "10", "1", "8"},
  };
  for (const auto& args : refused) {
    std::vector<std::string> full = {"--port", "sim:30000;fault=echo", "--trace"};
    full.insert(full.end(), args.begin(), args.end());
    SCOPED_TRACE(args[0] + " " + args[1]);
    const Result r = Ctl(full);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("16777215 (0xFFFFFF) addresses all probes"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(" -> "), std::string::npos) << "nothing is sent: " << r.err;
  }
  // A range may end at 16777215, and a range code may be 0xFFFFFF.
  EXPECT_EQ(Ctl({"--port", kBus, "scan", "30000", "16777215"}).status, 0);
  EXPECT_EQ(Ctl({"--port", "sim:16777214", "ack", "range", "0xFFFFFF"}).status, 0);

  sim::ForgetSimBuses();
  std::ostringstream out, err;
  ASSERT_EQ(kavractl::RunKavractl({"--port", kBus, "broadcast", "DeviceConfiguration", "2", "0", "2a"}, out, err), 0)
      << err.str();
  EXPECT_EQ(kavractl::RunKavractl({"--port", kBus, "get", "30000", "12", "2", "0", "1"}, out, err), 0);
  EXPECT_EQ(kavractl::RunKavractl({"--port", kBus, "get", "45000", "12", "2", "0", "1"}, out, err), 0);
  EXPECT_EQ(out.str(), "sent to all probes (no probe confirms a broadcast)\n2a\n2a\n");
}

// A scan that saw transport errors prints what it read, names the errors on
// standard error and exits 1; a single wrong byte is put right by the one
// repeat of the question.
TEST(Kavractl, ScanThatSawErrorsSaysSo) {
  const std::string line30000 = "1\t30000\t9600\tNELO-P3\t1.10\t2.200612\n";
  const std::string both = line30000 + "2\t45000\t9600\tNELO-P3\t1.10\t2.200612\n";
  struct Case {
    const char* fault;
    int status;
    std::string out;
    const char* err;
  } cases[] = {
      {"hdrcrc:cmd=4", 1, "", "serial number 30000 answered 0xCD instead of 0x97, and a wrong byte again"},
      {"hdrcrc:cmd=4,count=1", 0, both, ""},
      {"noreply:cmd=4,sn=30000,count=1", 1, "1\t45000\t9600\tNELO-P3\t1.10\t2.200612\n",
       "range code 0x007531 (serial numbers 30000 to 30001) answered, but neither serial number did"},
      {"datacrc:cmd=10,sn=45000", 1, line30000,
       "#0309,These probes answered, but their system parameters could not be read: 45000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const Result r = Ctl({"--port", std::string("sim:30000,45000;fault=") + c.fault, "scan", "30000", "99999"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

// The TDR scan returns the probe to event 0 and, as selftest does, tries a
// lost return once more; a return lost twice is not confirmed.
TEST(Kavractl, TdrScanTriesItsReturnToEvent0Twice) {
  const Result once = Ctl({"--port", kBus + ";fault=noreply:cmd=21,skip=1,count=1", "tdrscan", "30000", "10", "13", "1", "8"});
  EXPECT_EQ(once.status, 0) << once.err;
  EXPECT_EQ(Lines(once.out).size(), 4u);
  const Result twice = Ctl({"--port", kBus + ";fault=noreply:cmd=21,skip=1", "tdrscan", "30000", "10", "13", "1", "8"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(Lines(twice.out).size(), 4u) << "the points are printed";
  EXPECT_NE(twice.err.find("the return of probe 30000 to event 0 after the scan could not be confirmed"),
            std::string::npos)
      << twice.err;
}

// Ports say why they cannot be opened.
TEST(Kavractl, PortThatCannotBeOpenedSaysWhy) {
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = folder ? folder : "";
  setenv("XDG_RUNTIME_DIR", "/nonexistent-kavra-test", 1);
  struct Case {
    const char* port;
    const char* err;
    int status;
  } cases[] = {
      {"com200", "cannot open port 'com200': com200 is /dev/ttyS71: no such device", 3},
      {"/nonexistent/tty", "cannot open port '/nonexistent/tty': /nonexistent/tty: no such device", 3},
      {"/dev/null", "cannot open port '/dev/null': /dev/null: not a serial device", 3},
      {"lpt1", "'lpt1' is not a port name", 3},
      // A simulated port's options are the user's words: a usage error.
      {"sim:30000;seed=xyz", "bad seed 'xyz'", 2},
  };
  for (const auto& c : cases) {
    const Result r = Ctl({"--port", c.port, "ack", "long", "30000"});
    EXPECT_EQ(r.status, c.status) << c.port;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  if (folder) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}

// On a terminal a TDR scan shows a line per chunk; Ctrl+C ends it and the
// probe is returned to event 0.
TEST(Kavractl, TdrScanShowsItsChunksAndEndsOnCtrlC) {
  sim::ForgetSimBuses();
  std::ostringstream out, err;
  ASSERT_EQ(kavractl::RunKavractl({"--port", kBus, "tdrscan", "30000", "0", "127", "1", "1024"}, out, err, true), 0)
      << err.str();
  EXPECT_EQ(Lines(out.str()).size(), 128u);
  EXPECT_EQ(Lines(err.str()),
            (std::vector<std::string>{"kavractl: TDR scan chunk 1 of 3 (points 1 to 50), about 9 s; Ctrl+C ends it",
                                      "kavractl: TDR scan chunk 2 of 3 (points 51 to 100), about 9 s; Ctrl+C ends it",
                                      "kavractl: TDR scan chunk 3 of 3 (points 101 to 128), about 6 s; Ctrl+C ends it"}));
  // Not on a terminal: no progress lines.
  EXPECT_TRUE(Ctl({"--port", kBus, "tdrscan", "30000", "0", "127", "1", "1024"}).err.empty());

  // Ctrl+C once the first chunk has come in.
  auto previous = buslink::SetTrafficObserver([](const buslink::TrafficEvent& e) {
    if (e.direction == buslink::TrafficDirection::Received && e.requested == 251) std::raise(SIGINT);
  });
  const Result r = Ctl({"--port", kBus, "tdrscan", "30000", "0", "127", "1", "65535"});
  buslink::SetTrafficObserver(previous);
  EXPECT_EQ(r.status, 130) << "Ctrl+C is not a bus failure";
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find("kavractl: tdrscan interrupted; the probe is back in event 0"), std::string::npos) << r.err;
}

TEST(Kavractl, UnlockOptionAllowsProtectedWrites) {
  sim::ForgetSimBuses();
  std::ostringstream out, err;
  ASSERT_EQ(kavractl::RunKavractl({"--port", kBus, "--unlock", "set", "30000", "SystemPara", "1", "0", "31750000"}, out, err), 0)
      << err.str();
  // The probe answers at its new number, 30001 (0x007531).
  ASSERT_EQ(kavractl::RunKavractl({"--port", kBus, "ack", "long", "30001"}, out, err), 0);
  EXPECT_EQ(kavractl::RunKavractl({"--port", kBus, "unlock", "45000"}, out, err), 0);
  EXPECT_EQ(out.str(), "ok\nok\nunlocked 45000\n");
}

TEST(Kavractl, AcknowledgementsEventsMeasurementAndScan) {
  Result r = Ctl({"--port", kBus, "ack", "long", "30000"});
  EXPECT_EQ(r.out, "ok\n");
  r = Ctl({"--port", kBus, "ack", "short", "30000"});
  EXPECT_EQ(r.out, "97\n");  // the CRC-8 of 30 75 00
  r = Ctl({"--port", kBus, "ack", "range", "0x400000"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.size(), 3u);
  r = Ctl({"--port", "sim:45000", "ack", "negative"});
  EXPECT_EQ(r.out, "45000\n");
  r = Ctl({"--port", kBus, "event", "30000", "3"});
  EXPECT_EQ(r.out, "event=3 entered=yes\n");
  r = Ctl({"--port", kBus, "measure", "30000"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 16u);
  const char* names[] = {"MesCount", "CalCount", "ASICCount", "ASICTemp", "t", "tp", "StdMst", "MatMst",
                         "TempMst", "Moist", "TDRLevel", "MeasMatTemp", "CompMatTemp", "Density", "EC", "Info2"};
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(lines[i].substr(0, lines[i].find('=')), names[i]);
  EXPECT_NEAR(std::stod(lines[9].substr(6)), 25.0, 0.5);
  r = Ctl({"--port", kBus, "tdrscan", "30000", "0", "127", "1", "64"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto points = Lines(r.out);
  ASSERT_EQ(points.size(), 128u);
  EXPECT_EQ(points[127].substr(0, 4), "127\t");
}

TEST(Kavractl, TraceShowsTheFramesOnStandardError) {
  const Result r = Ctl({"--port", kBus, "--trace", "ack", "long", "30000"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ok\n");
  // The long acknowledgement request to 30000 and the probe's reply header, decoded.
  EXPECT_NE(r.err.find(" ms sent FD 02 00 30 75 00 2C | GetLongAck SN 30000 len 0 header CRC ok | written\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(" ms read 00 02 00 30 75 00 "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" | GetLongAck SN 30000 len 0 header CRC ok | #0200,No error\n"), std::string::npos) << r.err;

  // A reply spoilt on the line is shown with its fault.
  const Result bad = Ctl({"--port", kBus + ";fault=datacrc:cmd=10", "--trace", "sysparam", "30000"});
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("| GetSysPara SN 30000 para 255 item 0 len 37 header CRC ok data CRC bad | "
                         "#0207,CRC error in received data block\n"),
            std::string::npos)
      << bad.err;
}

TEST(Kavractl, OptionsTakeBothFormsBeforeOrAfterTheCommand) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"--port=" + kBus, "sysparam", "45000"}, "SerialNo=45000\n"},
      {{"sysparam", "45000", "--port", kBus}, "SerialNo=45000\n"},
      {{"get", "DeviceConfiguration", "2", "0", "1", "--sn=30000", "--port=" + kBus}, "10\n"},
      {{"--port", kBus, "get", "--sn", "30000", "12", "2", "0", "1"}, "10\n"},
      {{"--baud=9600", "ack", "long", "--port=" + kBus, "30000"}, "ok\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Result r = Ctl(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
  }
  const Result v = Ctl({"scan", "--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("kavractl ", 0), 0u) << v.out;
}

TEST(Kavractl, OptionErrorsNameTheOption) {
  const FailureCase cases[] = {
      {{"sysparam", "30000", "--port"}, 2, "option '--port' needs a value"},
      {{"--port", kBus, "--unlock=yes", "unlock", "30000"}, 2, "option '--unlock' takes no value"},
      {{"--port", kBus, "--sn=3x", "get", "12", "2", "0", "1"}, 2, "--sn: bad serial number '3x'"},
      {{"scan", "1", "2", "--baud=300", "--port", kBus}, 2, "--baud: unsupported baud rate '300'"},
      {{"--port", kBus, "scan", "1", "2", "--frob=1"}, 2, "unknown option '--frob'"},
  };
  for (const auto& c : cases) {
    const Result r = Ctl(c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST(Kavractl, HelpNamesEveryCommand) {
  const Result r = Ctl({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* c : {"scan FIRST LAST", "sysparam SN", "get [SN] GROUP PARAM ITEM LENGTH",
                        "set [SN] GROUP PARAM ITEM HEXBYTES", "ack long", "event SN", "measure SN",
                        "tdrscan SN START END SPAN MEASNUM", "analog SN", "selftest SN [N ...]", "--port", "--baud", "Exit status"})
    EXPECT_NE(r.out.find(c), std::string::npos) << c;
  for (const char* c : {"sdi12 scan [RANGES]", "sdi12 ident A", "sdi12 measure A [--concurrent] [--crc]", "sdi12 raw TEXT"})
    EXPECT_NE(r.out.find(c), std::string::npos) << c;
}

TEST(Kavractl, Sdi12CommandsOnTheSimulatedBus) {
  const std::string bus = "sim:30000,31001@1,31005@5";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;    // exact, or "" to skip
    std::string inErr;  // part of standard error
  } cases[] = {
      {{"sdi12", "scan"}, 0, "1\t1\t31001\tNELO-P\t1.10\t1.100712\n2\t5\t31005\tNELO-P\t1.10\t1.100712\n", ""},
      {{"sdi12", "scan", "5,a-c,Z"}, 0, "1\t5\t31005\tNELO-P\t1.10\t1.100712\n", ""},
      {{"sdi12", "ident", "1"}, 0, "114KAVRA   NELO-P61231001 1.10\n", ""},
      {{"sdi12", "raw", "1XGP!"}, 0, "10001<CR><LF>\n", ""},
      {{"sdi12", "raw", "9!"}, 1, "", "no answer"},
      {{"sdi12", "ident", "9"}, 1, "", "no answer to 9I!"},
      {{"sdi12", "ident", "#"}, 2, "", "address"},
      {{"sdi12", "scan", "0-"}, 2, "", "bad address range '0-'"},
      {{"sdi12", "probe", "1"}, 2, "", "scan, ident, measure or raw"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--port", bus};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Ctl(args);
    EXPECT_EQ(r.status, c.status) << c.args[1] << " " << r.err;
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out) << c.args[1];
    }
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << c.args[1] << ": " << r.err;
  }
  for (const auto& flags : std::vector<std::vector<std::string>>{{}, {"--crc"}, {"--concurrent"}, {"--concurrent", "--crc"}}) {
    std::vector<std::string> args = {"--port", bus, "sdi12", "measure", "5"};
    args.insert(args.end(), flags.begin(), flags.end());
    const Result r = Ctl(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("M=", 0), 0u);
    EXPECT_EQ(lines[1].rfind("T=22.", 0), 0u);
    EXPECT_EQ(lines[2].rfind("EC=", 0), 0u);
  }
  // A wrong CRC or a wrong answer is a failure with its reason.
  Result r = Ctl({"--port", "sim:31001@1;fault=datacrc", "sdi12", "measure", "1", "--crc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find("measurement failed: the CRC"), std::string::npos) << r.err;
  r = Ctl({"--port", "sim:31001@1;fault=hdrcrc", "sdi12", "ident", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("identification failed: the identification"), std::string::npos) << r.err;
  // A scan that heard a wrong answer fails; a probe whose identification was
  // cut short is named, not listed as an empty row.
  r = Ctl({"--port", "sim:31001@1,31005@5;fault=truncate:skip=2,count=1", "sdi12", "scan", "1,5"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "1\t5\t31005\tNELO-P\t1.10\t1.100712\n");
  EXPECT_NE(r.err.find("address 1 acknowledged, but its identification failed: "), std::string::npos) << r.err;
  r = Ctl({"--port", "sim:31001@1,31005@5;fault=hdrcrc:count=1", "sdi12", "scan", "1,5"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "1\t5\t31005\tNELO-P\t1.10\t1.100712\n");
  EXPECT_NE(r.err.find("kavractl: address 1: "), std::string::npos) << r.err;
}

// The SDI-12 commands set 1200 baud 7E1 and leave the line as they found it.
TEST(KavractlEndToEnd, Sdi12PutsTheLineSettingsBack) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slavePath = ptsname(master);
  const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  cfmakeraw(&before);
  cfsetispeed(&before, B19200);
  cfsetospeed(&before, B19200);
  before.c_cflag = (before.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  std::ostringstream out, err;
  // Nobody answers on this line: the command fails, and still puts the line back.
  EXPECT_EQ(kavractl::RunKavractl({"--port", slavePath, "sdi12", "raw", "0!"}, out, err), 1) << err.str();
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B19200)) << "the port stays at SDI-12's 1200 baud";
  EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  close(slave);
  close(master);
}

// kavractl's simulated probes sit where the program's --simulate probes sit,
// so both give the same moisture for the same probe.
TEST(Kavractl, SimulatedProbesSitInTheProgramsDemonstrationMedium) {
  const Result plain = Ctl({"--port", "sim:30000", "measure", "30000"});
  const Result demo = Ctl({"--port", std::string("sim:30000;medium=") + sim::kDemoMedium, "measure", "30000"});
  const Result air = Ctl({"--port", "sim:30000;medium=air", "measure", "30000"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, demo.out);
  EXPECT_NE(plain.out, air.out);
}

TEST(Kavractl, AnalogPrintsTheSettingsAsTheProbeKeepsThem) {
  const std::vector<std::string> common = {"MoistRangeMax=50", "MoistRangeMin=0", "TempRangeMax=70",
                                           "TempRangeMin=-20", "MoistAdjust=128", "TempAdjust=128",
                                           "OutputMode=1",     "ECRangeMax=20",   "ECRangeMin=0"};
  struct Case {
    std::string port;
    std::vector<std::string> more;  // after the common lines
  };
  const Case cases[] = {
      // The moisture deviation range from firmware 2.200609 on.
      {"sim:30000/2.200609", {"MoistDevRangeMax=10", "MoistDevRangeMin=0", "Channels=0"}},
      {"sim:30000/2.200608", {"Channels=0"}},
  };
  for (const Case& c : cases) {
    const Result r = Ctl({"--port", c.port, "analog", "30000"});
    EXPECT_EQ(r.status, 0) << c.port << ": " << r.err;
    std::vector<std::string> expected = common;
    expected.insert(expected.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(Lines(r.out), expected) << c.port;
  }
  // A temperature below zero travels as its signed byte.
  sim::ForgetSimBuses();
  std::ostringstream out, err;
  ASSERT_EQ(kavractl::RunKavractl({"--port", kBus, "set", "30000", "DeviceConfiguration", "7", "0", "d8"}, out, err), 0)
      << err.str();
  ASSERT_EQ(kavractl::RunKavractl({"--port", kBus, "analog", "30000"}, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("\nTempRangeMax=-40\n"), std::string::npos) << out.str();
  const Result silent = Ctl({"--port", kBus, "analog", "30001"});
  EXPECT_EQ(silent.status, 1);
  EXPECT_TRUE(silent.out.empty());
  EXPECT_NE(silent.err.find("Kavr Error: #0201,No answer"), std::string::npos) << silent.err;
}

// A self test on a simulated bus, then the probe's event on the same bus.
struct SelfTestRun {
  Result test;
  std::string eventAfter;
};
SelfTestRun SelfTestThenEvent(const std::string& port, std::vector<std::string> tests) {
  sim::ForgetSimBuses();
  std::ostringstream out, err, eventOut, eventErr;
  std::vector<std::string> args = {"--port", port, "selftest", "30000"};
  args.insert(args.end(), tests.begin(), tests.end());
  const int status = kavractl::RunKavractl(args, out, err);
  kavractl::RunKavractl({"--port", port, "event", "30000"}, eventOut, eventErr);
  return {{status, out.str(), err.str()}, eventOut.str()};
}

TEST(Kavractl, SelfTestRunsTheTestsInEvent4AndAlwaysReturnsToEvent0) {
  // "TDRLevel Variation" goes as 03 01 00 00; no test named runs tests 1 to 4.
  SelfTestRun run = SelfTestThenEvent("sim:30000", {"3"});
  EXPECT_EQ(run.test.status, 0) << run.test.err;
  ASSERT_EQ(Lines(run.test.out).size(), 1u) << run.test.out;
  EXPECT_EQ(run.test.out.rfind("3\tTDRLevel Variation\t03 01 00 00\tPASS\t12.", 0), 0u) << run.test.out;
  EXPECT_EQ(run.test.out.substr(run.test.out.size() - 3), " V\n");
  EXPECT_EQ(run.eventAfter, "event=0 entered=yes\n");
  run = SelfTestThenEvent("sim:30000", {});
  EXPECT_EQ(run.test.status, 0) << run.test.err;
  const auto lines = Lines(run.test.out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(0, lines[0].find("\tPASS")), "1\tASIC Switch\t01 01 3f 00");
  EXPECT_EQ(lines[1].substr(0, lines[1].find("\tPASS")), "2\tASIC Pulse\t02 00 3f 00");
  EXPECT_EQ(lines[3].substr(0, lines[3].find("\tPASS")), "4\tDAC Code Output\t04 08 08 00");

  struct Case {
    const char* fault;  // the unlock and event 4 are the first two action writes
    int status;
    const char* out;  // the start of standard output
    const char* err;  // part of standard error
  };
  const Case cases[] = {
      // A warning passes BusLink as success; the test did not pass.
      {"status:code=150,cmd=21,skip=2,count=1", 1, "1\tASIC Switch\t01 01 3f 00\tFAIL 150 ", ""},
      {"status:code=50,cmd=21,skip=2,count=1", 1, "1\tASIC Switch\t01 01 3f 00\tFAIL 50 ", ""},
      {"noreply:cmd=21,skip=1,count=1", 1, "", "kavractl: event 4 failed"},
      {"noreply:cmd=21,count=1", 1, "", "kavractl: service unlock failed"},
  };
  for (const Case& c : cases) {
    run = SelfTestThenEvent(std::string("sim:30000;fault=") + c.fault, {"1"});
    EXPECT_EQ(run.test.status, c.status) << c.fault;
    EXPECT_EQ(run.test.out.rfind(c.out, 0), 0u) << c.fault << ": " << run.test.out;
    EXPECT_NE(run.test.err.find(c.err), std::string::npos) << c.fault << ": " << run.test.err;
    EXPECT_EQ(run.eventAfter, "event=0 entered=yes\n") << c.fault;
  }
  // A return lost twice is said plainly: not confirmed, which is all that is
  // known (the probe may well have switched).
  run = SelfTestThenEvent("sim:30000;fault=noreply:cmd=21,skip=3", {"1"});
  EXPECT_EQ(run.test.status, 1);
  EXPECT_NE(run.test.out.find("\tPASS\t"), std::string::npos) << run.test.out;
  EXPECT_NE(run.test.err.find("kavractl: the return of probe 30000 from event 4 (Self Test) to event 0 could not be "
                              "confirmed"),
            std::string::npos)
      << run.test.err;
  EXPECT_EQ(run.test.err.find("is still in event 4"), std::string::npos) << run.test.err;
  const Result bad = Ctl({"--port", "sim:30000", "selftest", "30000", "5"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("bad self test '5': the tests are 0 to 4"), std::string::npos) << bad.err;
}

// The first return to event 0 is answered late (160 ms), so the retry's
// first event read finds the late acknowledgement ahead of its own reply: it
// is dropped as a reply to an earlier request, shown in the trace, and the
// return is confirmed with the probe's true event.
TEST(Kavractl, SelfTestDropsALateReplyAndReportsTheTrueEvent) {
  const std::string port = "sim:30000;fault=late:cmd=21,skip=3,count=1,ms=160";
  SelfTestRun run = SelfTestThenEvent(port, {"1"});
  EXPECT_EQ(run.test.status, 0) << run.test.err;
  EXPECT_NE(run.test.out.find("\tPASS\t"), std::string::npos) << run.test.out;
  EXPECT_EQ(run.test.err.find("could not be confirmed"), std::string::npos) << run.test.err;
  EXPECT_EQ(run.eventAfter, "event=0 entered=yes\n");

  const Result traced = Ctl({"--port", port, "--trace", "selftest", "30000", "1"});
  EXPECT_EQ(traced.status, 0) << traced.err;
  size_t late = 0;
  for (const std::string& line : Lines(traced.err))
    if (line.find("late reply to an earlier request (dropped)") != std::string::npos) {
      ++late;
      EXPECT_NE(line.find("| SetActionPara SN 30000 len 0 header CRC ok |"), std::string::npos) << line;
    }
  EXPECT_EQ(late, 1u) << traced.err;
}

// --- the program against kavra-probesim over a pseudo-terminal ---

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Result RunProgram(const std::string& args) {
  const std::string errFile = ::testing::TempDir() + "kavractl-e2e-" + std::to_string(getpid()) + ".err";
  const std::string cmd = std::string(KAVRACTL_PATH) + " " + args + " 2>" + errFile;
  Result r{-1, {}, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[256];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = ReadFile(errFile);
  std::remove(errFile.c_str());
  return r;
}

TEST(KavractlEndToEnd, ScanMeasurementAndFaultOverThePseudoTerminal) {
  sim::testing::ProbeSimProcess sim(KAVRA_PROBESIM_PATH, {"--probes=30001,30000", "--medium", "water",
                                                          "--fault=datacrc:sn=30001,cmd=10,skip=1"});
  ASSERT_FALSE(sim.Path().empty());
  const std::string port = "--port " + sim.Path();
  // The scan reads each probe's system parameters once (the fault skips that one).
  Result r = RunProgram(port + " --baud 38400 scan 30000 30001");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\t30000\t38400\tNELO-P3\t1.10\t2.200612\n2\t30001\t38400\tNELO-P3\t1.10\t2.200612\n");
  r = RunProgram("measure --baud=38400 30000 " + port);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\ntp=99"), std::string::npos) << r.out;
  r = RunProgram(port + " --baud 38400 sysparam 30001");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Kavr Error: #0207,CRC error in received data block"), std::string::npos) << r.err;
}

// The analog settings and the self test as a production script runs them,
// and the simulator's outputs as a meter on the line would show them.
TEST(KavractlEndToEnd, AnalogAndSelfTestOverThePseudoTerminal) {
  const std::string meter = ::testing::TempDir() + "kavra-probesim-" + std::to_string(getpid()) + ".err";
  {
    sim::testing::ProbeSimProcess sim(KAVRA_PROBESIM_PATH, {"--probe", "30000/2.200608"}, meter);
    ASSERT_FALSE(sim.Path().empty());
    const std::string port = "--port " + sim.Path() + " ";
    Result r = RunProgram(port + "analog 30000");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("MoistRangeMax=50\nMoistRangeMin=0\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("MoistDevRangeMax"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nOutputMode=1\n"), std::string::npos) << r.out;
    // Three quarters of the moisture range 0 to 50 in event 2: 16 mA on 4 to 20 mA.
    ASSERT_EQ(RunProgram(port + "event 30000 2").status, 0);
    r = RunProgram(port + "set 30000 MeasurePara 10 0 00001642");  // 37.5
    EXPECT_EQ(r.status, 0) << r.err;
    // The simulator looks at its outputs every 50 ms; on a loaded machine the
    // self test could otherwise take the probe out of event 2 before it looked.
    for (int i = 0; i < 200 && ReadFile(meter).find("analog outputs 16.000 mA") == std::string::npos; ++i)
      usleep(50 * 1000);
    r = RunProgram(port + "selftest 30000 1 3");
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[1].rfind("3\tTDRLevel Variation\t03 01 00 00\tPASS\t", 0), 0u) << lines[1];
    r = RunProgram(port + "event 30000");
    EXPECT_EQ(r.out, "event=0 entered=yes\n");
  }
  const std::string printed = ReadFile(meter);
  std::remove(meter.c_str());
  EXPECT_NE(printed.find("kavra-probesim: probe 30000 analog outputs 16.000 mA"), std::string::npos) << printed;
  // A self test taken with a warning is a FAIL with its text, status 1.
  sim::testing::ProbeSimProcess warned(KAVRA_PROBESIM_PATH,
                                       {"--probe", "30000", "--fault", "status:code=151,cmd=21,skip=2,count=1"});
  ASSERT_FALSE(warned.Path().empty());
  const Result r = RunProgram("--port " + warned.Path() + " selftest 30000 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("1\tASIC Switch\t01 01 3f 00\tFAIL 151 ", 0), 0u) << r.out;
  EXPECT_EQ(RunProgram("--port " + warned.Path() + " event 30000").out, "event=0 entered=yes\n");
}

// Ctrl+C two seconds into a real-time scan (still in the baud-rate change)
// ends it at its next question on the bus: status 130 (as the shell shows an
// interrupted program, not 1, a bus failure), a message, no probes.
TEST(KavractlEndToEnd, CtrlCEndsAScanWithStatus130AndAMessage) {
  sim::testing::ProbeSimProcess sim(KAVRA_PROBESIM_PATH, {"--probes", "30000,45000"});
  ASSERT_FALSE(sim.Path().empty());
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<std::string> all = {KAVRACTL_PATH, "--port", sim.Path(), "scan", "30000", "99999"};
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, KAVRACTL_PATH, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);

  usleep(2000 * 1000);
  const auto signalled = std::chrono::steady_clock::now();
  kill(pid, SIGINT);
  int status = 0;
  pid_t done = 0;
  // A whole scan takes about 16 s: ending within 5 s shows it was cut short.
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - signalled < std::chrono::seconds(5)) {
    usleep(10 * 1000);
  }
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  auto drain = [](int fd) {
    std::string text;
    char buf[256];
    ssize_t n = 0;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
  };
  const std::string printed = drain(out[0]);
  const std::string errors = drain(err[0]);
  ASSERT_EQ(done, pid) << "still scanning " << tookMs << " ms after Ctrl+C; stderr: " << errors;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal after " << tookMs << " ms; stderr: " << errors;
  EXPECT_EQ(WEXITSTATUS(status), 130) << errors;
  EXPECT_EQ(errors, "kavractl: scan of 30000..99999 interrupted; 0 probe(s) found before\n");
  EXPECT_EQ(printed, "");
  // The next question comes within about a second (the slowest rate's step).
  EXPECT_LT(tookMs, 2000) << errors;
}

}  // namespace

// A QRB probe ordered to SDI-12 speaks it after a power cycle (SIGUSR1), and
// back to QRB after aXSP+0! and the next one.
TEST(KavractlEndToEnd, Sdi12OverThePseudoTerminalAndBothProtocolSwitches) {
  sim::testing::ProbeSimProcess sim(KAVRA_PROBESIM_PATH, {"--probe", "30000", "--probe", "31005@5"});
  ASSERT_FALSE(sim.Path().empty());
  const std::string port = "--port " + sim.Path();
  Result r = RunProgram(port + " sdi12 scan 0-5");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\t5\t31005\tNELO-P\t1.10\t1.100712\n");
  r = RunProgram(port + " sdi12 measure 5 --crc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out).size(), 3u) << r.out;

  r = RunProgram(port + " set 30000 DeviceConfiguration 17 0 01");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(sim.Signal(SIGUSR1));
  usleep(300000);
  r = RunProgram(port + " sdi12 ident 0");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "014KAVRA   NELO-P61230000 1.10\n");
  r = RunProgram(port + " sysparam 30000");
  EXPECT_EQ(r.status, 1) << "silent on QRB now: " << r.out;

  r = RunProgram(port + " sdi12 raw 0XSP+0!");
  EXPECT_EQ(r.out, "00001<CR><LF>\n") << r.err;
  r = RunProgram(port + " sdi12 raw 0D0!");
  EXPECT_EQ(r.out, "0+0<CR><LF>\n") << r.err;
  ASSERT_TRUE(sim.Signal(SIGUSR1));
  usleep(300000);
  r = RunProgram(port + " sysparam 30000");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out)[0], "SerialNo=30000");
  r = RunProgram(port + " sdi12 ident 0");
  EXPECT_EQ(r.status, 1);
}

namespace {

// kavractl as a child process, for tests that signal it.
pid_t SpawnKavractl(const std::vector<std::string>& args) {
  std::vector<std::string> all = {KAVRACTL_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, KAVRACTL_PATH, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Whether the terminal is left in exclusive mode (a non-root open then fails).
int Exclusive(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == EBUSY ? 1 : -1;  // refused as a non-root user
  int exclusive = -1;
  if (ioctl(fd, TIOCGEXCL, &exclusive) != 0) exclusive = -1;
  close(fd);
  return exclusive;
}

// A kavractl ended by a signal in the middle of a command leaves the port free.
TEST(KavractlEndToEnd, SignalsLeaveThePortFree) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    sim::testing::ProbeSimProcess sim(KAVRA_PROBESIM_PATH, {"--probe", "30000", "--fault", "nomeasure"});
    ASSERT_FALSE(sim.Path().empty());
    const pid_t ctl = SpawnKavractl({"--port", sim.Path(), "measure", "30000"});
    ASSERT_GT(ctl, 0);
    // The measurement polls for 20 s: wait until the port is taken, then signal.
    int taken = 0;
    for (int i = 0; i < 200 && (taken = Exclusive(sim.Path())) != 1; ++i) usleep(20000);
    ASSERT_EQ(taken, 1) << "kavractl did not take the port";
    kill(ctl, signal);
    int status = 0;
    ASSERT_EQ(waitpid(ctl, &status, 0), ctl);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(Exclusive(sim.Path()), 0);
  }
}

// "ports" lists the devices, binds and unbinds COM names, without a port; a
// bound COM name then opens the adapter's stable name and says when it is
// not plugged in.
TEST(Kavractl, PortsBindsAndUnbindsComNames) {
  char folder[] = "/tmp/kavra-ports-cli-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  setenv("XDG_CONFIG_HOME", folder, 1);
  const std::string name = "usb-KavraTest_Adapter_0001-if00-port0";
  Result r = Ctl({"ports", "bind", "COM3", "/dev/serial/by-id/" + name});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "com3 is bound to " + name + "\n");
  r = Ctl({"ports"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("-\tcom3\t-\t-\t-\t-\t-\t" + name + "\n"), std::string::npos)
      << "a bound adapter that is not plugged in is listed: " << r.out;
  r = Ctl({"--port", "com3", "ack", "long", "30000"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "kavractl: cannot open port 'com3': com3 is /dev/serial/by-id/" + name +
                       ": no such device (the adapter com3 is bound to is not plugged in)\n");
  r = Ctl({"ports", "unbind", "com3"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = Ctl({"ports"});
  EXPECT_EQ(r.out.find(name), std::string::npos) << r.out;

  const std::vector<std::vector<std::string>> refused = {
      {"ports", "bind", "com3"}, {"ports", "bind", "lpt1", name}, {"ports", "bind", "com3", "a/b"},
      {"ports", "unbind"},       {"ports", "list"}};
  for (const auto& args : refused) {
    r = Ctl(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_NE(r.err.find("kavractl: ports"), std::string::npos) << r.err;
  }
  unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(folder);
}

// A killed simulator's COM link is not followed to a terminal that another
// program may get next: the link records its owner, and a dead owner's link
// is removed when the name is resolved and replaced by the next simulator.
TEST(KavractlEndToEnd, DeadSimulatorsComLinkIsDropped) {
  char folder[] = "/tmp/kavra-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedValue = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", folder, 1);
  const std::string link = serialcom::PortLinkFolder() + "/com9";
  {
    sim::testing::ProbeSimProcess first(KAVRA_PROBESIM_PATH, {"--probe", "30000", "--com", "9"});
    ASSERT_FALSE(first.Path().empty());
    EXPECT_EQ(serialcom::DevicePathForName("com9"), link);
    // A second simulator for com9 is refused while the first serves it.
    sim::testing::ProbeSimProcess second(KAVRA_PROBESIM_PATH, {"--probe", "30001", "--com", "9"});
    EXPECT_EQ(second.Stop(), 1);
    first.Kill(SIGKILL);
    struct stat st{};
    EXPECT_EQ(lstat(link.c_str(), &st), 0) << "a killed simulator leaves its link";
    EXPECT_EQ(serialcom::DevicePathForName("com9"), "/dev/ttyUSB8");
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "resolving the name removed the stale link";
  }
  {
    sim::testing::ProbeSimProcess first(KAVRA_PROBESIM_PATH, {"--probe", "30000", "--com", "9"});
    first.Kill(SIGKILL);
    sim::testing::ProbeSimProcess next(KAVRA_PROBESIM_PATH, {"--probe", "30001", "--com", "9"});
    ASSERT_FALSE(next.Path().empty()) << "the dead owner's link is replaced";
    const Result r = RunProgram("--port com9 ack long 30001");
    EXPECT_EQ(r.status, 0) << r.err;
    next.Stop();
    struct stat st{};
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "a simulator ending normally removes its link";
  }
  if (saved) setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// The permit of a serial number folder shown and freed, and the service
// password set from standard input.
TEST(Kavractl, PermitIsShownAndFreedOnlyWhenNoProgramHoldsIt) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kavractl-permit-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  Result r = Ctl({"permit", "show", folder.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"byte=none (no SerialNum.pmt: free)", "held=no", "free=yes"}));
  {
    CSNPermit held(folder.string());
    ASSERT_EQ(held.Take(), CSNPermit::ETake::Taken);
    r = Ctl({"permit", "show", folder.string()});
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[0], "byte=0");
    EXPECT_EQ(lines[1], "held=yes");
    EXPECT_NE(lines[2].find("(process " + std::to_string(getpid()) + ")"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3].rfind("since=", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "free=no");
    r = Ctl({"permit", "free", folder.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is in use by "), std::string::npos) << r.err;
    EXPECT_TRUE(held.Held());
  }
  // A byte 0 left by a station that knows only the byte.
  std::ofstream(folder / "SerialNum.pmt", std::ios::binary | std::ios::trunc).put('\0');
  r = Ctl({"permit", "show", folder.string()});
  EXPECT_NE(r.out.find("free=no"), std::string::npos) << r.out;
  r = Ctl({"permit", "free", folder.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "freed\n");
  EXPECT_TRUE(CSNPermit::Inspect(folder.string()).Free());
  r = Ctl({"permit", "free", folder.string()});
  EXPECT_EQ(r.out, "already free\n");
  EXPECT_EQ(Ctl({"permit", "take", folder.string()}).status, 2);
  std::filesystem::remove_all(folder);
}

TEST(Kavractl, ServicePasswordIsReadFromStandardInputAndNeverShown) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kavractl-pw-" + std::to_string(getpid())) / "ServicePassword";
  std::filesystem::create_directories(file.parent_path());
  std::istringstream in("Falke-7\r\nnext line\n");
  std::ostringstream out, err;
  EXPECT_EQ(kavractl::RunKavractl({"service-password", file.string()}, out, err, false, in), 0) << err.str();
  EXPECT_EQ(out.str(), "service password set in " + file.string() + "\n");
  EXPECT_EQ((out.str() + err.str()).find("Falke"), std::string::npos);
  std::string error;
  EXPECT_EQ(files::CheckServicePassword("Falke-7", file.string(), error), files::EPasswordCheck::Match) << error;
  std::istringstream empty("");
  std::ostringstream out2, err2;
  EXPECT_EQ(kavractl::RunKavractl({"service-password", file.string()}, out2, err2, false, empty), 1);
  EXPECT_EQ(files::CheckServicePassword("Falke-7", file.string(), error), files::EPasswordCheck::Match) << "kept";
  std::filesystem::remove_all(file.parent_path());
}

}  // namespace
