// "kavractl history SN --compare": a probe born on the simulated station, then
// changed behind the program's back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/Kavractl.h"
#include "files/testing/TestFiles.h"
#include "sim/SimLine.h"

namespace {

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct TRun {
  int status;
  std::string out, err;
};

TRun Kavractl(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  std::istringstream in;
  const int status = kavractl::RunKavractl(args, out, err, false, in);
  return {status, out.str(), err.str()};
}

const char* kRecipe =
    "[probe]\nmodule_code = 3\nname = \"PICO64\"\n"
    "[[step]]\nkind = \"find\"\n[[step]]\nkind = \"serial_number\"\n[[step]]\nkind = \"record\"\n"
    "[[step]]\nkind = \"basic_balancing\"\nmedia = [\"air\", \"water\"]\ntp = [60, 1000]\n"
    "[[step]]\nkind = \"event_zero\"\n";

// The port as kavractl completes it (virtual time, the demonstration
// medium): the same name reaches the same simulated bus.
const std::string kPort = "sim:50000;new=1:3:PICO64;seed=5";
const std::string kOpened = kPort + ";virtual;medium=" + sim::kDemoMedium;

class HistoryCompare : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::ForgetSimBuses();
    std::filesystem::create_directory(dir / "sn");
    Write(dir / "r.toml", kRecipe);
    Write(dir / "media.txt", "air\nwater\n");
    const TRun r = Kavractl({"--port", kPort, "--sn-db", db, "station", "run", dir / "r.toml", "--media-from",
                             dir / "media.txt"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_NE(r.out.find("probe 1 serial 1000 PASS"), std::string::npos) << r.out;
  }
  void TearDown() override { sim::ForgetSimBuses(); }
  sim::Probe& Probe() {
    const auto bus = sim::SimBusForPort(kOpened);
    EXPECT_TRUE(bus);
    sim::Probe* p = bus ? bus->FindProbe(1000) : nullptr;
    EXPECT_TRUE(p);
    return *p;
  }

  files::testing::TempDir dir;
  std::string db = "folder:" + (dir / "sn");
};

TEST_F(HistoryCompare, AProbeAsItsBirthLeftItComparesEqualAndACoefficientChangedBehindItsBackIsListed) {
  TRun r = Kavractl({"--port", kPort, "--sn-db", db, "history", "1000", "--compare"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("probe 1000 holds the 1 recorded values"), std::string::npos) << r.err;

  // The basic coefficients as the balancing wrote them, and b1 changed.
  float written[6], changed[6];
  Probe().Group(sim::kProbeCali).GetCoeffs(1, written);
  std::copy(std::begin(written), std::end(written), changed);
  changed[1] = 0.5f;
  Probe().Group(sim::kProbeCali).SetCoeffs(1, changed);
  char line[256];
  std::snprintf(line, sizeof line, "ProbeCalibration 1 0\trecorded %.7g %.7g 0 0 0 0\tprobe %.7g 0.5 0 0 0 0\n",
                static_cast<double>(written[0]), static_cast<double>(written[1]), static_cast<double>(written[0]));
  r = Kavractl({"--port", kPort, "--sn-db", db, "history", "1000", "--compare"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, line);

  // A probe that no longer answers: each parameter named with why.
  sim::FaultRule silent;
  silent.kind = sim::FaultKind::kNoReply;
  sim::SimBusForPort(kOpened)->AddFault(silent);
  r = Kavractl({"--port", kPort, "--sn-db", db, "history", "1000", "--compare"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("ProbeCalibration 1 0\trecorded ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\tprobe not read: "), std::string::npos) << r.out;
}

TEST(HistoryCompareUsage, WrongUseIsRefusedBeforeAPortOpens) {
  const struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--port", "/dev/nonexistent", "history", "1000", "--compare"}, "history --compare needs --sn-db"},
      {{"--port", "/dev/nonexistent", "--sn-db", "folder:/tmp", "history", "--compare"},
       "history --compare takes SN"},
      {{"--port", "/dev/nonexistent", "--sn-db", "folder:/tmp", "history", "0", "--compare"},
       "history --compare takes SN"},
      {{"--port", "/dev/nonexistent", "--sn-db", "folder:/tmp", "history", "1000", "--compare", "--json"},
       "takes no --json"},
  };
  for (const Case& c : cases) {
    const TRun r = Kavractl(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // The port that does not open: status 3.
  const TRun r = Kavractl({"--port", "/dev/nonexistent", "--sn-db", "folder:/tmp", "history", "1000", "--compare"});
  EXPECT_EQ(r.status, 3) << r.err;
}

}  // namespace
