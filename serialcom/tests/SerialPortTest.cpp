/*
 * Checks the serial port class against pseudo-terminals: mapping COM names to devices, default and
 * SDI-12 line settings, timed reads, holding a port alone, open errors that say why, and losing
 * and reopening a vanished device. Most tests open the slave end of a pty by its path and talk to
 * it through the master end. Tests that resolve COM names first point XDG_RUNTIME_DIR at a missing
 * or temporary folder, so only the numeric rule or the test's own links decide the device. The
 * lost-port handler is process-wide, so each test that installs one restores the previous handler.
 * The last test drives the port through a logging line on a virtual clock to check how owed waits
 * are joined.
 */
#include "serialcom/SerialPort.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A pseudo-terminal pair; the port opens the slave side by its path.
struct Pty {
  // Both descriptors stay -1 when openpty fails, and the destructor closes only those that were
  // set.
  int master = -1, slave = -1;
  std::string path;
  Pty() {
    char name[128] = {};
    // On failure the path stays empty, which the tests check before they use it.
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  // Tests that simulate an unplug close the slave themselves and set it to -1 first, so it is not
  // closed twice here.
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

TEST(PortNames, ComNamesMapByTheDocumentedRule) {
  setenv("XDG_RUNTIME_DIR", "/nonexistent-kavra-test", 1);
  struct Case { const char* name; const char* device; } cases[] = {
      {"com1", "/dev/ttyUSB0"},      {"COM3", "/dev/ttyUSB2"},        {"\\\\.\\com10", "/dev/ttyUSB9"},
      {"com64", "/dev/ttyUSB63"},    {"com65", "/dev/ttyACM0"},       {"com129", "/dev/ttyS0"},
      {"com255", "/dev/ttyS126"},    {"/dev/pts/7", "/dev/pts/7"},     {"com0", ""},
      {"com256", ""},                {"comx", ""},                      {"lpt1", ""},
  };
  // The streamed name labels whichever case fails.
  for (const auto& c : cases) EXPECT_EQ(serialcom::DevicePathForName(c.name), c.device) << c.name;
}

// A fresh port uses 9600 baud, 8 data bits, odd parity and two stop bits.
TEST(SerialPort, ReadReturnsWhatArrivedWithinTheTimeout) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  CSerialPort port;
  ASSERT_TRUE(port.OpenSerialPort(pty.path.c_str()));
  EXPECT_TRUE(port.IsOpen());
  DCB dcb;
  ASSERT_TRUE(port.GetCommState(dcb));
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, ODDPARITY);
  EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);

  // Three bytes written on the master are pending at the slave, so a request for 7 returns the 3
  // that arrived without waiting for more.
  ASSERT_EQ(write(pty.master, "abc", 3), 3);
  char buf[8] = {};
  EXPECT_EQ(port.Read(buf, 7), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");

  // With nothing pending, Read returns 0 only after at least ReceiveTimeout milliseconds.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port.Read(buf, 7), 0);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(port.ReceiveTimeout()));

  EXPECT_EQ(port.Write("xyz", 3), 3);
  char out[4] = {};
  // The short pause gives the written bytes time to reach the master end before it is read.
  usleep(10000);
  EXPECT_EQ(read(pty.master, out, 3), 3);
  EXPECT_EQ(std::string(out, 3), "xyz");
}

// The first port holds the device alone until it is closed; only then can the second port open it.
TEST(SerialPort, SecondOpenOfTheSamePortFails) {
  Pty pty;
  CSerialPort a, b;
  ASSERT_TRUE(a.OpenSerialPort(pty.path.c_str()));
  EXPECT_FALSE(b.OpenSerialPort(pty.path.c_str()));
  a.CloseSerialPort();
  EXPECT_TRUE(b.OpenSerialPort(pty.path.c_str()));
}

// A port that was never opened can be closed (returning true) and refuses reads and writes by
// returning 0. Opening fails both for a missing path and for a regular file.
TEST(SerialPort, ClosedPortIsHarmless) {
  CSerialPort port;
  EXPECT_TRUE(port.CloseSerialPort("com1"));
  EXPECT_FALSE(port.IsOpen());
  char buf[4];
  EXPECT_EQ(port.Read(buf, 4), 0);
  EXPECT_EQ(port.Write("a", 1), 0);
  EXPECT_FALSE(port.OpenSerialPort("/nonexistent/tty"));
  EXPECT_FALSE(port.OpenSerialPort("/etc/hostname"));  // not a terminal
}

// Ports say why they cannot be opened.
TEST(SerialPort, FailedOpenSaysWhy) {
  // Pointing XDG_RUNTIME_DIR at a missing folder leaves only the numeric rule, so com200 maps to
  // /dev/ttyS71 (200 - 129 = 71).
  setenv("XDG_RUNTIME_DIR", "/nonexistent-kavra-test", 1);
  struct Case {
    const char* name;
    serialcom::OpenFailure reason;
    const char* text;
  } cases[] = {
      {"/nonexistent/tty", serialcom::OpenFailure::kNoDevice, "/nonexistent/tty: no such device"},
      {"com200", serialcom::OpenFailure::kNoDevice, "com200 is /dev/ttyS71: no such device"},
      {"/dev/null", serialcom::OpenFailure::kNotSerial, "/dev/null: not a serial device"},
      {"/etc/hostname", serialcom::OpenFailure::kNotSerial, "/etc/hostname: not a serial device"},
      {"lpt1", serialcom::OpenFailure::kNotAPortName,
       "'lpt1' is not a port name (com1 to com255, or a device path such as /dev/ttyUSB0)"},
  };
  // A fresh port for each case keeps LastOpenError limited to that one attempt.
  for (const auto& c : cases) {
    CSerialPort port;
    EXPECT_FALSE(port.OpenSerialPort(c.name));
    EXPECT_EQ(port.LastOpenError().reason, c.reason) << c.name;
    EXPECT_EQ(port.LastOpenError().text, c.text);
  }
  // In use: the process that holds the port is named from its lock.
  Pty pty;
  // Because a holds the port in this same process, the refusal names this test's own process ID
  // and its name from /proc/self/comm.
  CSerialPort a, b;
  ASSERT_TRUE(a.OpenSerialPort(pty.path.c_str()));
  EXPECT_EQ(a.LastOpenError().reason, serialcom::OpenFailure::kNone);
  EXPECT_FALSE(b.OpenSerialPort(pty.path.c_str()));
  EXPECT_EQ(b.LastOpenError().reason, serialcom::OpenFailure::kInUse);
  std::ifstream comm("/proc/self/comm");
  std::string self;
  std::getline(comm, self);
  EXPECT_EQ(b.LastOpenError().text,
            pty.path + ": in use by process " + std::to_string(getpid()) + " (" + self + ")");
}

// A port refused for want of permission says which group owns the device and
// how to join it. A child process that runs as "nobody" opens a terminal that
// was handed to a group with a mode; the child reports the open error's text.
TEST(SerialPort, PermissionDeniedNamesTheDevicesGroupAndHowToJoinIt) {
  // Changing a terminal's owner and switching the child to another user both need root, so the
  // test is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a terminal to a group and run a child as another user";
  const group* dialout = getgrnam("dialout");
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(dialout, nullptr);
  ASSERT_NE(nobody, nullptr);
  // The group IDs are read before any fork, so the child only uses values that are already known.
  const gid_t dialoutGid = dialout->gr_gid;
  const group* tty = getgrnam("tty");
  ASSERT_NE(tty, nullptr);
  const gid_t ttyGid = tty->gr_gid;
  struct Case {
    gid_t deviceGroup;
    mode_t mode;
    bool childInGroup;  // the child's session holds the device's group
    std::string expected;
  } cases[] = {
      {dialoutGid, 0660, false,
       "permission denied (the device belongs to the group 'dialout', which this user is not in: sudo adduser $USER "
       "dialout, then log in again)"},
      {dialoutGid, 0600, true,
       "permission denied (the user is in the device's group 'dialout', but the device's mode 0600 does not let the "
       "group read and write it)"},
      {0, 0660, false,
       "permission denied (the device belongs to the group 'root'; ask the administrator to give it to a group such as "
       "'dialout', for example by a udev rule)"},
      // Joining would not help, or the group is not the serial devices' own:
      // no adduser hint.
      {dialoutGid, 0600, false,
       "permission denied (the device's mode 0600 does not let its group 'dialout' read and write it, so joining the "
       "group would not help; ask the administrator for access)"},
      {ttyGid, 0660, false,
       "permission denied (the device belongs to the group 'tty', which this user is not in; ask the administrator "
       "for access to it)"},
  };
  // Only the case with group dialout, mode 0660 and a child outside the group gets the adduser
  // hint; each other combination yields its own text.
  for (const auto& c : cases) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    // The terminal becomes owned by root, with the case's group and mode.
    ASSERT_EQ(chown(pty.path.c_str(), 0, c.deviceGroup), 0);
    ASSERT_EQ(chmod(pty.path.c_str(), c.mode), 0);
    int report[2];
    // The child reports through a pipe, because failed expectations in a forked child would not
    // reach the parent's test.
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      // setgroups and setgid must run while the child is still root; after setuid to nobody they
      // would fail. Exit code 3 means the switch did not happen.
      const gid_t groups[] = {c.deviceGroup};
      if (setgroups(c.childInGroup ? 1 : 0, groups) != 0 || setgid(nobody->pw_gid) != 0 ||
          setuid(nobody->pw_uid) != 0)
        _exit(3);
      CSerialPort port;
      const bool opened = port.OpenSerialPort(pty.path.c_str());
      const std::string text = port.LastOpenError().text;
      // The child writes the open error's text and exits 0 only if the open failed as expected.
      if (write(report[1], text.data(), text.size()) < 0) _exit(4);
      _exit(opened ? 1 : 0);
    }
    // The parent closes its write end, so the read loop sees end of file once the child exits.
    close(report[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // A nonzero status means either the open succeeded or the child could not become nobody.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child opened the port or could not become nobody: " << text;
    EXPECT_EQ(text, pty.path + ": " + c.expected) << "group " << c.deviceGroup << ", mode " << std::oct << c.mode;
  }
}

// A change of line settings after the device went away (a bus scan changes
// the rate between its steps) tells the loss, not a refused rate.
TEST(SerialPort, LineSettingsOnAVanishedDeviceTellTheLoss) {
  // Held by a unique_ptr so the terminal can be destroyed in the middle of the test.
  auto pty = std::make_unique<Pty>();
  ASSERT_FALSE(pty->path.empty());
  std::vector<std::string> told;
  // Each loss report is recorded as "name: reason".
  serialcom::ScopedPortLostHandler handler(
      [&told](const std::string& name, const std::string& reason) { told.push_back(name + ": " + reason); });
  CSerialPort port;
  ASSERT_TRUE(port.OpenSerialPort(pty->path.c_str()));
  const std::string path = pty->path;
  // The slave is closed and marked -1 before the reset, so destroying the pair closes only the
  // master, which hangs up the port's end.
  close(pty->slave);
  pty->slave = -1;
  pty.reset();  // the other end goes away
  // The rate change on the hung-up device returns 0 and marks the port lost.
  EXPECT_EQ(port.SetBaudRate(19200), 0);
  EXPECT_TRUE(port.Lost());
  // A second failing change does not report again: the handler hears of the loss once, under the
  // path the port was opened with.
  EXPECT_EQ(port.SetBaudRate(9600), 0);
  EXPECT_EQ(told, std::vector<std::string>{path + ": the device was removed (unplugged or hung up)"}) << "said once";
}

// A port whose device goes away is lost, not silent; the next write opens it
// again by its name, here a COM link that meanwhile points at a new terminal.
TEST(SerialPort, VanishedPortIsLostAndReopenedByNameAtTheNextWrite) {
  // mkdtemp replaces the XXXXXX with a unique suffix.
  char folder[] = "/tmp/kavra-ports-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // With XDG_RUNTIME_DIR pointing here, PortLinkFolder lies inside the temporary folder, and the
  // test creates the link folder itself.
  setenv("XDG_RUNTIME_DIR", folder, 1);
  const std::string links = serialcom::PortLinkFolder();
  ASSERT_EQ(mkdir(links.c_str(), 0700), 0);
  // A link named com5 in that folder makes the port name com5 open whatever the link points at.
  const std::string link = links + "/com5";
  auto first = std::make_unique<Pty>();
  ASSERT_EQ(symlink(first->path.c_str(), link.c_str()), 0);
  std::vector<std::string> told;
  // SetPortLostHandler returns the handler it replaces, and the test puts that handler back at the
  // end.
  auto previous = serialcom::SetPortLostHandler(
      [&told](const std::string& name, const std::string& reason) { told.push_back(name + ": " + reason); });

  CSerialPort port;
  ASSERT_TRUE(port.OpenSerialPort("com5"));
  close(first->slave);
  first->slave = -1;
  first.reset();  // the other end goes away
  char buf[8];
  // On a hung-up device Read returns 0 well within a second, and the port is reported lost and
  // closed.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port.Read(buf, 7), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_TRUE(port.Lost());
  EXPECT_FALSE(port.IsOpen());
  // Further reads also return 0 without a second report.
  EXPECT_EQ(port.Read(buf, 7), 0);
  EXPECT_EQ(told, std::vector<std::string>{"com5: the device was removed (unplugged or hung up)"}) << "said once";

  // While nothing is behind the name, writes fail and the port stays lost.
  EXPECT_EQ(port.Write("x", 1), 0);
  EXPECT_TRUE(port.Lost());

  // Pointing the link at a new terminal lets the next write reopen com5 by name and send all 3
  // bytes.
  Pty second;
  ASSERT_EQ(unlink(link.c_str()), 0);
  ASSERT_EQ(symlink(second.path.c_str(), link.c_str()), 0);
  EXPECT_EQ(port.Write("xyz", 3), 3);
  EXPECT_FALSE(port.Lost());
  EXPECT_TRUE(port.IsOpen());
  char out[4] = {};
  usleep(10000);
  EXPECT_EQ(read(second.master, out, 3), 3);
  EXPECT_EQ(std::string(out, 3), "xyz");
  DCB dcb;
  ASSERT_TRUE(port.GetCommState(dcb));
  // The reopened port keeps the default odd parity set at the first open.
  EXPECT_EQ(dcb.Parity, ODDPARITY) << "the line settings are kept";

  // Cleanup runs in reverse order: handler, port, link, link folder, temporary folder.
  serialcom::SetPortLostHandler(std::move(previous));
  port.CloseSerialPort();
  unlink(link.c_str());
  rmdir(links.c_str());
  rmdir(folder);
}

// SDI-12 framing is 1200 baud, 7 data bits, even parity and one stop bit, and the terminal's own
// output speed confirms the rate.
TEST(SerialPort, Sdi12LineFormatAndBaudChange) {
  Pty pty;
  CSerialPort port;
  ASSERT_TRUE(port.OpenSerialPort_SDI12(pty.path.c_str()));
  DCB dcb;
  port.GetCommState(dcb);
  EXPECT_EQ(dcb.BaudRate, 1200u);
  EXPECT_EQ(dcb.ByteSize, 7);
  EXPECT_EQ(dcb.Parity, EVENPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  termios tio{};
  ASSERT_EQ(tcgetattr(pty.slave, &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), B1200);
  // A rate change keeps the 7-bit framing, and a rate that is not a standard speed such as 12345
  // is refused.
  ASSERT_TRUE(port.SetBaudRate(38400));
  port.GetCommState(dcb);
  EXPECT_EQ(dcb.BaudRate, 38400u);
  EXPECT_EQ(dcb.ByteSize, 7);
  EXPECT_FALSE(port.SetBaudRate(12345));
}

// Sleeping on the virtual clock only advances NowMs, so a 20-second sleep costs no real time.
TEST(SerialPort, VirtualClockMakesDelaysFree) {
  serialcom::VirtualClock clock;
  clock.SleepMs(20000);
  EXPECT_EQ(clock.NowMs(), 20000u);
}

// A line on a virtual clock that writes down each sleep and each step on the
// line with the time it began.
class LoggingLine : public serialcom::ISerialLine {
 public:
  struct LogClock : serialcom::IClock {
    std::vector<std::string>* log = nullptr;  // kept by the test: the port may close the line
    // Starting at 1000 gives the expected logs fixed times such as "sleep 530 at 1000".
    uint64_t now = 1000;
    uint64_t NowMs() override { return now; }
    // Logs the sleep with its start time and then advances the clock by exactly ms.
    void SleepMs(uint32_t ms) override {
      log->push_back("sleep " + std::to_string(ms) + " at " + std::to_string(now));
      now += ms;
    }
  };
  // The clock and the line share the test's log, so sleeps and steps appear in one sequence.
  explicit LoggingLine(std::vector<std::string>& log) : log_(log) { time.log = &log; }
  bool Configure(const DCB&) override { return Step("configure"); }
  // Reads log the step and deliver no bytes, while writes log the step and report every byte as
  // written.
  int Read(uint8_t*, int, uint32_t) override { return Step("read") ? 0 : 0; }
  int Write(const uint8_t*, int count) override { return Step("write") ? count : 0; }
  void Purge(unsigned) override { Step("purge"); }
  // Always healthy, so the port never treats this line as lost.
  bool Healthy() const override { return true; }
  serialcom::IClock& Clock() override { return time; }

  // Public so a case can advance the virtual time directly to stand for work done between calls.
  LogClock time;

 private:
  // Every step is logged with the virtual time at which it began.
  bool Step(const char* what) {
    log_.push_back(std::string(what) + " at " + std::to_string(time.now));
    return true;
  }
  std::vector<std::string>& log_;
};

TEST(SerialPort, OwedWaitsJoinInOneSleepBeforeTheNextStepOnTheLine) {
  using Log = std::vector<std::string>;
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::function<void(CSerialPort&, LoggingLine&)> run;
    Log expected;
  } cases[] = {
      {"owed waits add up, taken before a read",
       [](CSerialPort& p, LoggingLine&) {
         // The owed waits add up: 70 + 60 + 400 = 530, slept once at 1000, so the read starts at
         // 1530.
         p.DelayBeforeNextIo(70);
         p.DelayBeforeNextIo(60);
         p.DelayBeforeNextIo(400);
         uint8_t b[4];
         p.Read(b, 4);
       },
       Log{"sleep 530 at 1000"s, "read at 1530"s}},
      {"a Delay joins the owed wait in one sleep",
       [](CSerialPort& p, LoggingLine&) {
         // 42 owed plus a Delay of 100 give one sleep of 142, and the write starts at 1142.
         p.DelayBeforeNextIo(42);
         p.Delay(100);
         p.Write("x", 1);
       },
       Log{"sleep 142 at 1000"s, "write at 1142"s}},
      {"time spent in between counts, the wait never ends sooner",
       [](CSerialPort& p, LoggingLine& line) {
         // Of the 50 owed, 20 have passed by time 1020, so only 30 are slept and the purge starts
         // at 1050.
         p.DelayBeforeNextIo(50);
         line.time.now += 20;  // the program works for 20 ms
         p.PurgeComm(PURGE_RXCLEAR);
       },
       Log{"sleep 30 at 1020"s, "purge at 1050"s}},
      {"work longer than the wait leaves nothing to sleep",
       [](CSerialPort& p, LoggingLine& line) {
         // 80 ms of work exceeds the 50 owed, so the purge starts at 1080 with no sleep.
         p.DelayBeforeNextIo(50);
         line.time.now += 80;
         p.PurgeComm(PURGE_RXCLEAR);
       },
       Log{"purge at 1080"s}},
      {"taken before the line's rate changes and before the port closes",
       [](CSerialPort& p, LoggingLine&) {
         // The 10 owed is slept before configure sets the new rate, and the 20 owed later is slept
         // at close, with no step on the line after it.
         p.DelayBeforeNextIo(10);
         p.SetBaudRate(38400);
         p.DelayBeforeNextIo(20);
         p.CloseSerialPort();
       },
       Log{"sleep 10 at 1000"s, "configure at 1010"s, "sleep 20 at 1010"s}},
      {"a plain Delay sleeps at once",
       [](CSerialPort& p, LoggingLine&) {
         // Delay(30) sleeps at once, and Delay(0) adds nothing, so the write starts at 1030.
         p.Delay(30);
         p.Delay(0);
         p.Write("x", 1);
       },
       Log{"sleep 30 at 1000"s, "write at 1030"s}},
  };
  for (const auto& c : cases) {
    Log log;
    CSerialPort port;
    // Attach takes ownership of the line, so the test keeps a reference to reach its clock.
    auto line = std::make_unique<LoggingLine>(log);
    LoggingLine& l = *line;
    port.Attach(std::move(line), "logging");
    log.clear();  // the attach configures the line
    c.run(port, l);
    EXPECT_EQ(log, c.expected) << c.what;
  }
}

}  // namespace
