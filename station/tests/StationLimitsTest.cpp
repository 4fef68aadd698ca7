// The station's limits at their ends: every kind of limit a recipe offers
// holds its low and high end and everything between, and nothing beyond, to
// the precision of the probe's readings (single-precision floats); and the
// firmware range through whole station runs on the simulated bench.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "files/testing/TestFiles.h"
#include "kit/testing/SimProbeBus.h"
#include "production/SNDatabase.h"
#include "sim/SimLine.h"
#include "station/Recipe.h"
#include "station/Station.h"

namespace {

using station::TBand;

constexpr float kUp = std::numeric_limits<float>::infinity();

// The next reading a probe can report below or above `v`.
float Below(double v) { return std::nextafter(static_cast<float>(v), -kUp); }
float Above(double v) { return std::nextafter(static_cast<float>(v), kUp); }

const char* kAllLimits =
    "[probe]\nmodule_code = 3\nfirmware = [2.1, 2.2]\n"
    "[[step]]\nkind = \"find\"\n"
    "[[step]]\nkind = \"basic_balancing\"\nmedia = [\"air\", \"water\"]\ntp = [60, 1000]\n"
    "b0 = [-620.5, -580.25]\nb1 = [0.38, 0.42]\n"
    "[[step]]\nkind = \"tdr_scan\"\nreflect_level = [80, 95]\nreflect_time = [1000, 4000]\n"
    "[[step]]\nkind = \"self_test\"\ntests = [1]\nvoltage = [11.9, 12.1]\n"
    "[[step]]\nkind = \"measure\"\nmoisture = [-1.5, 1.5]\ntemperature = [0.0, 40.0]\nec = [0.1, 0.5]\n";

TEST(StationLimits, EveryKindOfLimitHoldsItsEndsAndNothingBeyond) {
  station::TRecipe r;
  std::string error;
  ASSERT_TRUE(station::ParseRecipe(kAllLimits, "limits.toml", r, error)) << error;
  ASSERT_EQ(r.steps.size(), 5u);
  const auto& bal = r.steps[1];
  const auto& tdr = r.steps[2];
  const auto& self = r.steps[3];
  const auto& meas = r.steps[4];
  ASSERT_TRUE(bal.b0 && bal.b1 && tdr.reflectLevel && tdr.reflectTime && self.voltage && meas.moisture &&
              meas.temperature && meas.ec);
  struct Kind {
    const char* what;
    TBand band;
    double low, high;  // as the recipe writes them
    bool integral;     // readings are whole numbers
  } kinds[] = {
      {"firmware", r.firmware, 2.1, 2.2, false},
      {"b0", *bal.b0, -620.5, -580.25, false},
      {"b1", *bal.b1, 0.38, 0.42, false},
      {"reflect_level", *tdr.reflectLevel, 80, 95, true},
      {"reflect_time", *tdr.reflectTime, 1000, 4000, true},
      {"voltage", *self.voltage, 11.9, 12.1, false},
      {"moisture", *meas.moisture, -1.5, 1.5, false},
      {"temperature", *meas.temperature, 0.0, 40.0, false},
      {"ec", *meas.ec, 0.1, 0.5, false},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.band.low, k.low);
    EXPECT_EQ(k.band.high, k.high);
    // The next reading inside and outside each end: the next whole number
    // for whole readings, the next float for the others.
    const double step = 1.0;
    const struct {
      const char* at;
      double value;
      bool holds;
    } values[] = {
        {"the low end", k.low, true},
        {"the high end", k.high, true},
        {"the low end as a float", static_cast<float>(k.low), true},
        {"the high end as a float", static_cast<float>(k.high), true},
        {"just above the low end", k.integral ? k.low + step : Above(k.low), true},
        {"just below the high end", k.integral ? k.high - step : Below(k.high), true},
        {"the middle", (k.low + k.high) / 2, true},
        {"just below the low end", k.integral ? k.low - step : Below(k.low), false},
        {"just above the high end", k.integral ? k.high + step : Above(k.high), false},
        {"far below", k.low - 1000, false},
        {"far above", k.high + 1000, false},
        {"no number", std::nan(""), false},
    };
    for (const auto& v : values) {
      EXPECT_EQ(k.band.Holds(v.value), v.holds)
          << v.at << ": " << std::to_string(v.value) << " against " << k.band.Text();
    }
  }
}

// Probes whose firmware sits at, inside and just outside the recipe's range
// [2.1, 2.2], each found by a station on its own simulated bench: the probe
// reports its firmware as a float, and 2.2 as a float is a little above the
// decimal 2.2.
TEST(StationLimits, FirmwareAtTheEndsOfTheRangeIsTakenAndJustOutsideRefused) {
  files::testing::TempDir dir;
  std::ofstream(dir / "fw.toml", std::ios::binary)
      << "[probe]\nmodule_code = 3\nname = \"PICO64\"\nfirmware = [2.1, 2.2]\n[[step]]\nkind = \"find\"\n";
  station::TRecipe recipe;
  std::string error;
  ASSERT_TRUE(station::LoadRecipe(dir / "fw.toml", recipe, error)) << error;
  std::filesystem::create_directory(dir / "sn");
  auto db = OpenFolderSNDatabase(dir / "sn");
  const struct {
    const char* what;
    float firmware;
    bool passes;
  } cases[] = {
      {"the low end", 2.1f, true},
      {"the high end", 2.2f, true},
      {"just above the low end", Above(2.1), true},
      {"just below the high end", Below(2.2), true},
      {"between", 2.15f, true},
      {"just below the low end", Below(2.1), false},
      {"just above the high end", Above(2.2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", firmware " + std::to_string(c.firmware));
    kit::testing::SimProbeBus t{std::vector<uint32_t>{}};
    std::vector<sim::ProbeSetup> bench;
    ASSERT_TRUE(sim::ParseNewProbes("1:3:PICO64", bench, error)) << error;
    bench[0].fwVersion = c.firmware;
    t.simBus->QueueNewProbes(bench);
    station::Station st(t.bus, *db, recipe, "line 7");
    const station::TProbeResult p = st.RunProbe(1);
    ASSERT_FALSE(p.steps.empty());
    EXPECT_EQ(p.steps[0].name, "find");
    EXPECT_EQ(p.passed, c.passes) << p.reason;
    EXPECT_EQ(p.steps[0].passed, c.passes) << p.steps[0].reason;
    if (c.passes) {
      EXPECT_EQ(p.reason, "");
    } else {
      EXPECT_EQ(p.failedStep, 1);
      EXPECT_EQ(p.reason.rfind("firmware ", 0), 0u) << p.reason;
      EXPECT_NE(p.reason.find(" outside [2.1, 2.2]"), std::string::npos) << p.reason;
    }
  }
}

}  // namespace
