// The birth record: a station run of several simulated probes, one with a
// seeded fault and one cancelled by the operator, then each probe's history
// set against what the station printed and logged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "files/testing/TestFiles.h"
#include "kit/testing/SimProbeBus.h"
#include "production/ProbeHistory.h"
#include "production/SNDatabase.h"
#include "sim/SimLine.h"
#include "station/Station.h"
#include "station/StationHistory.h"

namespace {

// Opens the file in binary mode and truncates it; the temporary stream is flushed and closed at
// the end of the statement, so the file is complete before the next line reads it.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Formats one number with a printf pattern, so the test builds text the same way a printf-style
// pattern would. For example, Fixed("%.3f", -600.12345) gives "-600.123".
std::string Fixed(const char* pattern, double v) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, v);
  return text;
}

// Nine steps. As indexes into a probe's steps they run from find at 0, through basic_balancing at
// 4 and self_test at 6, to measure at 7 and event_zero at 8. The 1-based step number of measure is
// therefore 8.
const char* kRecipe =
    "[probe]\nmodule_code = 3\nname = \"PICO64\"\nfirmware = [2.2, 2.3]\n"
    "[[step]]\nkind = \"find\"\n"
    "[[step]]\nkind = \"serial_number\"\n"
    "[[step]]\nkind = \"record\"\n"
    "[[step]]\nkind = \"parameters\"\nfile = \"set.txt\"\n"
    "[[step]]\nkind = \"basic_balancing\"\nmedia = [\"air\", \"water\"]\ntp = [60, 1000]\n"
    "b0 = [-700, -500]\nb1 = [0.3, 0.5]\n"
    "[[step]]\nkind = \"tdr_scan\"\nreflect_level = [75, 100]\n"
    "[[step]]\nkind = \"self_test\"\ntests = [1, 2]\nvoltage = [5, 40]\n"
    "[[step]]\nkind = \"measure\"\nmedium = \"air\"\nreadings = 3\nmoisture = [-2, 2]\nec = [-0.5, 1]\n"
    "[[step]]\nkind = \"event_zero\"\n";

TEST(StationHistory, EveryProbeOfARunHasItsBirthRecordWithTheNumbersTheStationShowed) {
  files::testing::TempDir dir;
  // The bus starts with no probes; every probe comes from QueueNewProbes below.
  kit::testing::SimProbeBus t{std::vector<uint32_t>{}};
  Write(dir / "set.txt", "ApplPara 3 0 u16 300\nApplPara 16 0 u8 4\n");
  Write(dir / "r.toml", kRecipe);
  station::TRecipe recipe;
  std::string error;
  ASSERT_TRUE(station::LoadRecipe(dir / "r.toml", recipe, error)) << error;
  // Four new probes: the second's self test circuit fails, the operator
  // cancels the third at its measurement in air.
  std::vector<sim::ProbeSetup> bench;
  // Four probes of module code 3 named PICO64. bench[1], the second probe, gets self test status
  // 60, which makes its self test fail.
  ASSERT_TRUE(sim::ParseNewProbes("4:3:PICO64", bench, error)) << error;
  bench[1].selfTestStatus = 60;
  t.simBus->QueueNewProbes(bench);

  std::filesystem::create_directory(dir / "sn");
  auto db = OpenFolderSNDatabase(dir / "sn");
  auto store = history::OpenFolderProbeHistory(dir / "sn");
  station::Station st(t.bus, *db, recipe, "line 4");
  st.SetHistory(store.get());
  // Confirms every prompt by parsing the asked medium and putting the bench probe into it, so the
  // simulated readings match what the step expects.
  const auto operatorPuts = [&](const std::string&, const std::string& medium, uint32_t) {
    sim::Medium m;
    EXPECT_TRUE(sim::Medium::Parse(medium, m)) << medium;
    t.simBus->BenchProbe()->SetMedium(m);
    return true;
  };
  // The balancing asks for air first; the measurement asks for it again.
  int airAsked = 0;
  // airAsked only counts prompts for air. The balancing's air is the first, and the measurement's
  // air is the second, which returns false (cancel) without calling operatorPuts. The water prompt
  // in between still goes through.
  const auto operatorCancelsAir = [&](const std::string& text, const std::string& medium, uint32_t sn) {
    return !(medium == "air" && ++airAsked == 2) && operatorPuts(text, medium, sn);
  };
  station::StationLog log(dir / "station");
  std::vector<station::TProbeResult> probes;
  // One probe per RunStation call, all into the same log. The last argument carries the probe
  // number on across calls, and the cancelling prompt is set for the third probe only.
  for (int i = 1; i <= 4; ++i) {
    if (i == 3) st.SetPrompt(operatorCancelsAir);
    else st.SetPrompt(operatorPuts);
    const station::TRunSummary sum = station::RunStation(st, *db, 1, log, {}, i);
    ASSERT_EQ(sum.error, "");
    // The message is only built when the assertion fails, which is exactly when warnings is
    // non-empty, so warnings[0] exists.
    ASSERT_TRUE(sum.warnings.empty()) << sum.warnings[0];
    ASSERT_EQ(sum.probes.size(), 1u);
    probes.push_back(sum.probes[0]);
  }
  ASSERT_TRUE(probes[0].passed) << probes[0].reason;
  EXPECT_EQ(probes[1].failedName, "self_test");
  EXPECT_EQ(probes[2].reason, "aborted at step 8 (air not confirmed)");
  EXPECT_TRUE(probes[3].passed) << probes[3].reason;

  std::string recipeText;
  {
    std::ifstream in(dir / "r.toml", std::ios::binary);
    recipeText.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::vector<std::string> logLines = [&] {
    std::vector<std::string> lines;
    std::ifstream in(log.EnglishPath(), std::ios::binary);
    // Drops a trailing carriage return so the lines compare equal whatever line ends the log was
    // written with.
    for (std::string l; std::getline(in, l);) lines.push_back(l.substr(0, l.size() - (l.back() == '\r')));
    return lines;
  }();
  // One header line plus one line per probe: 1 + 4 = 5.
  ASSERT_EQ(logLines.size(), 5u);
  const history::ERunResult expected[] = {history::ERunResult::Pass, history::ERunResult::Fail,
                                          history::ERunResult::Cancelled, history::ERunResult::Pass};
  for (size_t k = 0; k < probes.size(); ++k) {
    const station::TProbeResult& p = probes[k];
    SCOPED_TRACE("probe " + std::to_string(p.number) + " serial " + std::to_string(p.serialNo));
    history::TProbeHistory h;
    // Each probe is new, so its history holds exactly the one run of this test.
    ASSERT_TRUE(store->ProbeHistory(p.serialNo, h)) << store->Error();
    ASSERT_EQ(h.runs.size(), 1u);
    const history::THistoryRun& r = h.runs[0];
    EXPECT_EQ(r.result, expected[k]);
    EXPECT_EQ(r.station, "line 4");
    EXPECT_EQ(r.moduleType, "PICO64");
    EXPECT_EQ(r.moduleCode, 3);
    EXPECT_EQ(r.recipePath, recipe.path);
    // The recipe is kept byte for byte, and its hash is taken over those same bytes.
    EXPECT_EQ(r.recipeText, recipeText);
    EXPECT_EQ(r.recipeSha256, history::Sha256Hex(recipeText));
    EXPECT_EQ(r.start, p.when);
    // The log line of the probe holds the history's verdict, step and reason.
    EXPECT_EQ(logLines[k + 1], station::StationLog::Line(p, "line 4", recipe.path, false));
    EXPECT_EQ(r.failedStep, p.failedStep);
    EXPECT_EQ(r.failedName, p.failedName);
    EXPECT_EQ(r.reason, p.reason);
    // Every step, value, limit and reason the station showed.
    ASSERT_EQ(r.steps.size(), p.steps.size());
    for (size_t i = 0; i < p.steps.size(); ++i) {
      EXPECT_EQ(r.steps[i].kind, recipe.steps[i].name);
      EXPECT_EQ(r.steps[i].name, p.steps[i].name);
      EXPECT_EQ(r.steps[i].value, p.steps[i].value);
      EXPECT_EQ(r.steps[i].limit, p.steps[i].limit);
      EXPECT_EQ(r.steps[i].reason, p.steps[i].reason);
      // A step that did not pass is CANCELLED for the third probe and FAIL for every other.
      EXPECT_EQ(r.steps[i].status, p.steps[i].passed ? "PASS" : k == 2 ? "CANCELLED" : "FAIL");
    }
    // The curve as the station scanned it, point for point.
    ASSERT_TRUE(r.hasCurve);
    ASSERT_EQ(r.curve.points.size(), p.curve.Count);
    for (size_t i = 0; i < r.curve.points.size(); ++i) {
      EXPECT_EQ(r.curve.points[i].level, p.curve.TDRLevel[i]);
      EXPECT_EQ(r.curve.points[i].time, p.curve.TransitTime[i]);
      EXPECT_EQ(r.curve.points[i].gradient, p.curve.Gradient[i]);
    }
    EXPECT_EQ(r.curve.reflectLevel, p.reflectLevel);
    EXPECT_EQ(r.curve.reflectTime, p.reflectTime);
    EXPECT_EQ(r.curve.moisture, p.curve.Moisture);
    // The balancing's points and the coefficients the probe now holds.
    ASSERT_EQ(r.balancing.size(), 2u);
    EXPECT_EQ(r.balancing[0].medium, "air");
    // The water point's reference is the second entry of tp = [60, 1000].
    EXPECT_EQ(r.balancing[1].referenceTp, 1000.0);
    EXPECT_NE(p.steps[4].value.find("t " + Fixed("%.1f", r.balancing[1].measuredT) + " in water"), std::string::npos)
        << p.steps[4].value;
    ASSERT_EQ(r.coefficients.size(), 6u);
    // rfind with start position 0 returning 0 means the balancing step's value begins with b0 to
    // three decimals and b1 to five.
    EXPECT_EQ(p.steps[4].value.rfind("b0 " + Fixed("%.3f", r.coefficients[0]) + ", b1 " +
                                         Fixed("%.5f", r.coefficients[1]), 0),
              0u)
        << p.steps[4].value;
    if (k == 3) {
      // The last probe is still on the bench: it holds what was recorded.
      ASSERT_NE(t.simBus->BenchProbe(), nullptr);
      // The probe holds single-precision floats, so the recorded doubles are narrowed before
      // comparing.
      EXPECT_EQ(static_cast<float>(r.coefficients[0]), t.simBus->BenchProbe()->Group(sim::kProbeCali).Get<float>(1, 0));
      EXPECT_EQ(static_cast<float>(r.coefficients[1]), t.simBus->BenchProbe()->Group(sim::kProbeCali).Get<float>(1, 1));
    }
    // The failing probe ran only self test 1, which failed; the measurement was never reached, so
    // it has no readings.
    if (k == 1) {
      ASSERT_EQ(r.selfTests.size(), 1u);
      EXPECT_FALSE(r.selfTests[0].passed);
      EXPECT_EQ(p.reason.rfind("self test 1 (" + r.selfTests[0].text + ") FAIL: ", 0), 0u) << p.reason;
      EXPECT_EQ(r.selfTests[0].reason, p.reason);
      EXPECT_TRUE(r.readings.empty());
      continue;
    }
    // The two probes that pass both self tests, and the cancelled one, which got past self_test
    // before its air prompt was refused.
    ASSERT_EQ(r.selfTests.size(), 2u);
    EXPECT_TRUE(r.selfTests[1].passed);
    EXPECT_EQ(r.selfTests[1].voltage, p.voltage);
    EXPECT_EQ(p.steps[6].value, "PASS, " + Fixed("%.2f", r.selfTests[1].voltage) + " V");
    // The cancelled probe stopped at the measurement's air prompt, before any reading.
    if (k == 2) {
      EXPECT_TRUE(r.readings.empty());
      continue;
    }
    // The three readings, whose mean is what the log shows.
    ASSERT_EQ(r.readings.size(), 3u);
    // The sums go in reading order and are divided by 3; the results are compared for exact
    // equality with the means the station reported.
    double sum[3] = {0, 0, 0};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(r.readings[i].step, 8);
      EXPECT_EQ(r.readings[i].number, static_cast<int>(i) + 1);
      sum[0] += r.readings[i].moisture;
      sum[1] += r.readings[i].temperature;
      sum[2] += r.readings[i].ec;
    }
    EXPECT_EQ(sum[0] / 3, p.moisture);
    EXPECT_EQ(sum[1] / 3, p.temperature);
    EXPECT_EQ(sum[2] / 3, p.ec);
  }
  // The station's runs, newest first.
  std::vector<history::THistoryRunSummary> runs;
  // Filtered to this station's failed runs. Only the second probe failed; the cancelled run has
  // its own result value, so it is not counted here.
  ASSERT_TRUE(store->Runs({"line 4", 0, 0, history::ERunResult::Fail, 0}, runs)) << store->Error();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].serialNo, probes[1].serialNo);
}

}  // namespace
