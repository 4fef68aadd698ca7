// "kavractl history SN --compare": a probe born on the simulated station, then
// changed behind the program's back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <cstdlib>

#include "cli/Kavractl.h"
#include "files/testing/TestFiles.h"
#include "production/ProbeHistory.h"
#include "production/ProbeState.h"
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

std::vector<uint8_t> Bytes(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return {b, b + n};
}

// kavractl's set as service events: before and after in the history, a write
// the probe stores otherwise recorded as failed, a store that is away served
// through the outbox.
TEST_F(HistoryCompare, EachSetIsAServiceEventWithItsValueBeforeAndAsReadBack) {
  // The outbox lies in the user's data folder: this test's own.
  const char* previous = std::getenv("XDG_DATA_HOME");
  const std::string kept = previous ? previous : "";
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  struct Restore {
    bool had;
    std::string value;
    ~Restore() { had ? setenv("XDG_DATA_HOME", value.c_str(), 1) : unsetenv("XDG_DATA_HOME"); }
  } restore{previous != nullptr, kept};
  const auto events = [&] {
    auto store = history::OpenFolderProbeHistory(dir / "sn");
    history::TProbeHistory h;
    EXPECT_TRUE(store->ProbeHistory(1000, h)) << store->Error();
    return h.events;
  };

  // New basic coefficients, as a table of six reals.
  float before[6], table[6] = {-600.25f, 0.5f, 0, 0, 0, 0};
  Probe().Group(sim::kProbeCali).GetCoeffs(1, before);
  TRun r = Kavractl({"--port", kPort, "--sn-db", db, "--unlock", "set", "1000", "ProbeCalibration", "1", "0",
                     history::HexBytes(Bytes(table, sizeof table))});
  ASSERT_EQ(r.status, 0) << r.err;
  auto e = events();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].operation, "set");
  EXPECT_TRUE(e[0].ok);
  EXPECT_FALSE(e[0].user.empty());
  ASSERT_EQ(e[0].changes.size(), 1u);
  EXPECT_EQ(e[0].changes[0].parameter, "ProbeCalibration 1 0");
  EXPECT_EQ(e[0].changes[0].before, history::HexBytes(Bytes(before, sizeof before)));
  EXPECT_EQ(e[0].changes[0].after, history::HexBytes(Bytes(table, sizeof table)));
  // The history now records the new table: the probe holds what it says.
  r = Kavractl({"--port", kPort, "--sn-db", db, "history", "1000", "--compare"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  // The probe acknowledges a write of ApplPara (command 41) but stores its
  // last byte complemented.
  sim::FaultRule store;
  std::string error;
  ASSERT_TRUE(sim::ParseFault("store:alter=last,cmd=41,count=1", store, error)) << error;
  sim::SimBusForPort(kOpened)->AddFault(store);
  const uint16_t held = Probe().Group(sim::kApplPara).Get<uint16_t>(3);
  r = Kavractl({"--port", kPort, "--sn-db", db, "--unlock", "set", "1000", "ApplPara", "3", "0", "2c 01"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kavractl: set: probe 1000: the probe acknowledged the write but holds other values: byte 1 reads 0xFE "
            "instead of 0x01 (1 byte differs)\n");
  e = events();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_FALSE(e[1].ok);
  EXPECT_EQ(e[1].reason.rfind("the probe acknowledged the write but holds other values: byte 1", 0), 0u) << e[1].reason;
  ASSERT_EQ(e[1].changes.size(), 1u);
  EXPECT_EQ(e[1].changes[0].parameter, "ApplPara 3 0");
  EXPECT_EQ(e[1].changes[0].before, history::HexBytes(Bytes(&held, 2)));
  EXPECT_EQ(e[1].changes[0].after, "2c fe");
  // What the probe holds is what the history records.
  r = Kavractl({"--port", kPort, "--sn-db", db, "history", "1000", "--compare"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  // The store is away (its folder is a file now): two events wait in the
  // outbox, the second behind the first, and come into the history in their
  // order with the next event.
  std::filesystem::rename(dir / "sn/History", dir / "sn/History.away");
  Write(dir / "sn/History", "");
  for (const char* value : {"90 01", "a0 01"}) {
    r = Kavractl({"--port", kPort, "--sn-db", db, "set", "1000", "ApplPara", "3", "0", value});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the service event of probe 1000 waits in " + (dir / "data/KavraTool/ServiceEventOutbox.toml")),
              std::string::npos)
        << value << ": " << r.err;
  }
  std::filesystem::remove(dir / "sn/History");
  std::filesystem::rename(dir / "sn/History.away", dir / "sn/History");
  EXPECT_EQ(events().size(), 2u);
  r = Kavractl({"--port", kPort, "--sn-db", db, "set", "1000", "ApplPara", "3", "0", "f4 01"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  e = events();
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[2].changes[0].after, "90 01");
  EXPECT_EQ(e[3].changes[0].before, "90 01");
  EXPECT_EQ(e[3].changes[0].after, "a0 01");
  EXPECT_EQ(e[4].changes[0].before, "a0 01");
  EXPECT_EQ(e[4].changes[0].after, "f4 01");
  EXPECT_FALSE(std::filesystem::exists(dir / "data/KavraTool/ServiceEventOutbox.toml"));

  // A probe without a number, and a write without --sn-db, record nothing.
  r = Kavractl({"--port", kPort, "set", "1000", "ApplPara", "3", "0", "2c 01"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(events().size(), 5u);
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
