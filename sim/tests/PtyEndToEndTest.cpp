// BusLink against kavra-probesim over a real pseudo-terminal, at real timing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

#include <sys/wait.h>

#include "buslink/BusLinkHooks.h"
#include "buslink/NeloProtocol.h"
#include "sim/testing/ProbeSimProcess.h"

namespace sim::testing {
namespace {

// The path of the program under test comes from the build as the macro KAVRA_PROBESIM_PATH.
const std::string kProgram = KAVRA_PROBESIM_PATH;

// Used as the port's receive timeout, in milliseconds.
constexpr uint32_t kLoadedMachineAllowanceMs = 500;

class PtyEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulator is another process: on a loaded machine it may answer
    // later than a probe would, so replies get the allowance of a slow
    // adapter (the waits of the protocol stay as they are).
    port.SetReceiveTimeout(kLoadedMachineAllowanceMs);
    // Every message the protocol reports is collected in messages. The handler in place before is
    // kept and put back in TearDown, so the capture ends with the test.
    previous_ = buslink::SetMessageHandler([this](const std::string& text, const std::string&) { messages.push_back(text); });
  }
  void TearDown() override { buslink::SetMessageHandler(previous_); }
  // Opens the simulator's terminal at 38400 baud, where its probes start.
  bool Open(ProbeSimProcess& sim) {
    // Path is empty when the simulator did not come up. Open also fails when the terminal cannot
    // be opened or the rate cannot be set.
    if (sim.Path().empty() || !port.OpenSerialPort(sim.Path().c_str()) || !port.SetBaudRate(38400)) return false;
    proto.SetDelayTimePerByte(1);
    return true;
  }
  CSerialPort port;
  CNeloProtocol proto;
  std::vector<std::string> messages;

 private:
  buslink::MessageHandler previous_;
};

// Two probes in water. The system parameters of 45000 carry ResetBaudrate 384 for 38400 baud, and
// table 7 rises from its first entry to its last. A measurement gives tp near 1000 and moisture
// near 100, and no message is reported.
TEST_F(PtyEndToEnd, MeasurementAndParameterReadOverThePseudoTerminal) {
  ProbeSimProcess sim(kProgram, {"--probes", "30000,45000", "--baud", "38400", "--medium", "water"});
  ASSERT_TRUE(Open(sim));
  uint8_t rx = 0, st = 0;
  TSysPara sp{};
  ASSERT_TRUE(proto.GetSysPara(&port, 45000, 255, 0, rx, st, sizeof sp, &sp));
  EXPECT_EQ(sp.SerialNo, 45000u);
  EXPECT_EQ(sp.ResetBaudrate, 384);
  std::vector<float> table(256);
  // 1024 bytes are the 256 floats of the table, at four bytes each.
  ASSERT_TRUE(proto.GetTpMoist(&port, 30000, 7, 0, rx, st, 1024, table.data()));
  EXPECT_GT(table[255], table[0]);
  TMeasureData d{};
  ASSERT_TRUE(proto.GetMeasureData(&port, 30000, &d));
  EXPECT_NEAR(d.tp, 1000.0, 3.0);
  EXPECT_NEAR(d.Moist, 100.0, 0.5);
  EXPECT_TRUE(messages.empty());
}

// datacrc on 30000 and a single noreply on 45000 show up as receive statuses 7 and 1.
TEST_F(PtyEndToEnd, InjectedFaultsGiveTheirReceiveStatus) {
  ProbeSimProcess sim(kProgram, {"--probes", "30000,45000", "--baud", "38400", "--fault", "datacrc:sn=30000",
                                 "--fault", "noreply:sn=45000,count=1"});
  ASSERT_TRUE(Open(sim));
  uint8_t rx = 0, st = 0;
  TSysPara sp{};
  EXPECT_FALSE(proto.GetPara_NoErrShow(&port, 30000, 10, 255, 0, rx, st, sizeof sp, &sp));
  EXPECT_EQ(rx, 7);
  EXPECT_FALSE(proto.GetLongAck(&port, 45000, rx, st));
  EXPECT_EQ(rx, 1);
  // The fault was used up; the port is usable again for the next exchange.
  EXPECT_TRUE(proto.GetLongAck(&port, 45000, rx, st));
  EXPECT_EQ(rx, 0);
}

// No --baud here. The scan over 30000 to 30001 with target 384 finds both probes and lists them by
// serial number, although they were given as 30001,30000, and the second entry reads 384 after the
// scan.
TEST_F(PtyEndToEnd, ScanFindsTwoProbesAndTakesThemToTheTargetRate) {
  ProbeSimProcess sim(kProgram, {"--probes", "30001,30000"});
  ASSERT_FALSE(sim.Path().empty());
  ASSERT_TRUE(port.OpenSerialPort(sim.Path().c_str()));
  uint16_t count = 0;
  TSysPara table[256] = {};
  ASSERT_TRUE(proto.ScanModul(&port, 384, 30000, 30001, &count, table));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(table[0].SerialNo, 30000u);
  EXPECT_EQ(table[1].SerialNo, 30001u);
  EXPECT_EQ(table[1].ResetBaudrate, 384);
}

TEST_F(PtyEndToEnd, ComLinkIsMadeAndRemoved) {
  // A private runtime folder, so the test never touches the user's port links.
  const std::string runtime = ::testing::TempDir() + "kavra-e2e-" + std::to_string(getpid());
  std::filesystem::create_directories(runtime);
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedValue = saved ? saved : "";
  // With XDG_RUNTIME_DIR set, the simulator and PortLinkFolder put com links under the private
  // folder; the old value is restored at the end.
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  {
    ProbeSimProcess sim(kProgram, {"--probe", "30000", "--baud", "38400", "--com", "201"});
    ASSERT_FALSE(sim.Path().empty());
    // With --com 201 the simulator prints the link name as a line, read here with a 2000 ms limit.
    EXPECT_EQ(sim.ReadLine(2000), "com201");
    const std::string link = serialcom::PortLinkFolder() + "/com201";
    EXPECT_EQ(std::filesystem::read_symlink(link), sim.Path());
    // The port is opened by the com name, and the link points at the pseudo-terminal.
    ASSERT_TRUE(port.OpenSerialPort("com201"));
    port.SetBaudRate(38400);
    proto.SetDelayTimePerByte(1);
    uint8_t rx = 0, st = 0;
    EXPECT_TRUE(proto.GetLongAck(&port, 30000, rx, st));
    port.CloseSerialPort();
    EXPECT_EQ(sim.Stop(), 0);
    // symlink_status looks at the link itself, so a link left pointing at a vanished terminal
    // would still count as present; after a clean stop it must be gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  }
  // The saved value is put back, or the variable is removed when there was none before.
  if (saved) setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(runtime);
}

TEST_F(PtyEndToEnd, ConfigFileChoosesProbesRateAndFaults) {
  const std::string path = ::testing::TempDir() + "probesim-" + std::to_string(getpid()) + ".conf";
  {
    std::ofstream f(path);
    // The remark line ends in CRLF and the rest in LF, so the reader must take both endings; probe
    // 30000:NELO-A also gives that probe its name.
    f << "# two probes at 38400, the second one silent once\r\n"
         "probe 30000:NELO-A\n"
         "probes 45000\n"
         "baud 38400\n"
         "fault noreply:sn=45000,count=1\n";
  }
  ProbeSimProcess sim(kProgram, {"--config", path});
  ASSERT_TRUE(Open(sim));
  uint8_t rx = 0, st = 0;
  TSysPara sp{};
  ASSERT_TRUE(proto.GetSysPara(&port, 30000, 255, 0, rx, st, sizeof sp, &sp));
  EXPECT_STREQ(sp.ProbeName, "NELO-A");
  // The single noreply fault on 45000 fails the first acknowledge, and the second gets through.
  EXPECT_FALSE(proto.GetLongAck(&port, 45000, rx, st));
  EXPECT_TRUE(proto.GetLongAck(&port, 45000, rx, st));
  std::remove(path.c_str());
}

// Runs the program with the given arguments; its exit status and what it
// wrote to standard error.
std::pair<int, std::string> RunProbeSim(const std::string& args) {
  // Redirections apply left to right: standard error goes to the pipe first, then standard output
  // goes to /dev/null, so only standard error is read.
  const std::string line = kProgram + args + " 2>&1 >/dev/null";
  FILE* p = popen(line.c_str(), "r");
  if (!p) return {-1, ""};
  std::string err;
  char buf[256];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) err.append(buf, n);
  const int status = pclose(p);
  // A program killed by a signal has no exit status and gives -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

TEST(ProbeSimProgram, RefusesBadOptionsAndDocumentsItself) {
  const std::string cmd = kProgram + " --help > /dev/null";
  // --help must exit with 0. Every bad argument below must exit with 2 and name itself on standard
  // error, whether the value is spaced or given with =.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  struct Bad {
    const char* args;
    const char* err;  // a part of standard error, naming the option
  };
  const Bad cases[] = {
      {" --probe 99999999", "--probe: bad serial number"},
      {" --probe=99999999", "--probe: bad serial number"},
      {" --fault sometimes", "--fault:"},
      {" --baud 1234", "--baud: unsupported baud rate '1234' (the rates: 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200)"},
      {" --medium=mud", "--medium: unknown medium"},
      {" stray", "unexpected argument 'stray'"},
      {" --config /nonexistent/probesim.conf", "--config: cannot read the configuration file /nonexistent/probesim.conf: No such file or directory"},
      {" --com 0", "--com: takes 1 to 255"},
      {" --seed", "option '--seed' needs a value"},
      {" --verbose=yes", "option '--verbose' takes no value"},
      {" --frob 1", "unknown option '--frob'"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.args);
    const auto [status, err] = RunProbeSim(c.args);
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
  }
}

// Without XDG_RUNTIME_DIR the port folder lies under ~/.cache, which a fresh
// account may not have: the folder is made with its parents. Where it cannot
// be made the simulator says why.
TEST_F(PtyEndToEnd, ComFolderIsMadeWithItsParentsOrTheReasonIsGiven) {
  // Removed first, so a folder left by an earlier run cannot already hold .cache.
  const std::string home = ::testing::TempDir() + "kavra-home-" + std::to_string(getpid());
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  const char* savedRun = std::getenv("XDG_RUNTIME_DIR");
  const char* savedHome = std::getenv("HOME");
  const std::string savedRunValue = savedRun ? savedRun : "", savedHomeValue = savedHome ? savedHome : "";
  // With no XDG_RUNTIME_DIR and HOME at the fresh folder, the port folder must come out as
  // HOME/.cache/kavra-ports, made together with both parents.
  unsetenv("XDG_RUNTIME_DIR");
  setenv("HOME", home.c_str(), 1);
  {
    ProbeSimProcess sim(kProgram, {"--probe", "30000", "--com", "202"});
    ASSERT_FALSE(sim.Path().empty());
    EXPECT_EQ(sim.ReadLine(2000), "com202");
    EXPECT_EQ(std::filesystem::read_symlink(home + "/.cache/kavra-ports/com202"), sim.Path());
    EXPECT_EQ(sim.Stop(), 0);
  }
  // A file where the folder ~/.cache should be.
  std::filesystem::remove_all(home + "/.cache");
  { std::ofstream(home + "/.cache") << "not a folder\n"; }
  // Runs with a file blocking .cache, and the environment is restored right after the run.
  const auto [status, err] = RunProbeSim(" --probe 30000 --com 203");
  if (savedRun) setenv("XDG_RUNTIME_DIR", savedRunValue.c_str(), 1);
  if (savedHome) setenv("HOME", savedHomeValue.c_str(), 1);
  else unsetenv("HOME");
  // Exit status 1 marks a failure at run time, unlike the 2 of a bad option, and the message
  // carries the folder and the system's reason.
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("cannot create the port folder '" + home + "/.cache/kavra-ports': " + home +
                     "/.cache/kavra-ports: Not a directory"),
            std::string::npos)
      << err;
  std::filesystem::remove_all(home);
}

TEST(ProbeSimProgram, VersionIsShown) {
  const std::string line = kProgram + " --version";
  FILE* p = popen(line.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[64] = {};
  const size_t n = fread(buf, 1, sizeof buf - 1, p);
  EXPECT_EQ(pclose(p), 0);
  // rfind at position 0 can only match at the start, so this checks that the output begins with
  // the program name and a space; at most 63 bytes are read.
  EXPECT_EQ(std::string(buf, n).rfind("kavra-probesim ", 0), 0u) << buf;
}

}  // namespace
}  // namespace sim::testing
