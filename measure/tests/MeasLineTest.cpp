// Measurement lines: corrections, the three spellings and their numbering.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "measure/MeasLine.h"

namespace {

// 2021-02-03 14:05:09 UTC
constexpr std::time_t kWhen = 1612361109;

// Fixture for the line-building and numbering checks; every test builds from the same record and
// time, so expected texts can be written out in full.
class MeasLineTest : public ::testing::Test {
 protected:
  // TZ is pinned to UTC before tzset so that kWhen formats as 14:05:09 and 03-02-2021 on any
  // machine.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // Every field gets a distinct value, so a value landing in another field's column shows in the
  // expected text.
  static TMeasurePara Record() {
    TMeasurePara r{};
    r.MesCount = 5123;
    r.CalCount = 5123.0f;
    r.ASICCount = 5101.25f;
    r.ASICTemp = 31.5f;
    r.t = 210.125f;
    r.tp = 230.5f;
    r.StdMst = 12.25f;
    r.MatMst = 13.5f;
    r.TempMst = 14.75f;
    r.Moist = 99.0f;  // replaced by the corrected moisture
    r.TDRLevel = 87.25f;
    r.MeasMatTemp = 21.5f;
    r.CompMatTemp = 22.25f;
    r.Density = 7.0f;  // not used by the page
    r.EC = 1.5f;
    r.Info2 = 0.25f;
    return r;
  }
};

// The three spellings differ only in separators: two spaces for display, ", " for English, "; "
// with decimal commas for German.
TEST_F(MeasLineTest, ThreeSpellingsOfOneLine) {
  TMeasurePara r = Record();
  TMeasLine line{};
  ASSERT_EQ(measline::MakeLine(r, 1.25f, kWhen, line), 1);
  // Moist = 14.75 + 15.641 - 11.211 * 1.25 = 16.37725; dry = 13.1018, wet = 11.5842
  EXPECT_EQ(measline::Format(line, MeasLineKind::Display, 1),
            "1  14:05:09   03-02-2021  5123  5123.000  5101.250  31.50  210.125  230.500  12.250  13.500  14.750  "
            "16.377  87.2  21.50  22.25  1.2500  13.102  11.584  1.500  0.250\n");
  // The number passed to Format, not anything stored in the line, becomes the first word: 7 here,
  // 1 above.
  EXPECT_EQ(measline::Format(line, MeasLineKind::English, 7),
            "7, 14:05:09   03-02-2021, 5123, 5123.000, 5101.250, 31.50, 210.125, 230.500, 12.250, 13.500, 14.750, "
            "16.377, 87.2, 21.50, 22.25, 1.2500, 13.102, 11.584, 1.500, 0.250\n");
  EXPECT_EQ(measline::Format(line, MeasLineKind::German, 7),
            "7; 14:05:09   03-02-2021; 5123; 5123,000; 5101,250; 31,50; 210,125; 230,500; 12,250; 13,500; 14,750; "
            "16,377; 87,2; 21,50; 22,25; 1,2500; 13,102; 11,584; 1,500; 0,250\n");
  // The record carries the corrected moisture afterwards.
  EXPECT_FLOAT_EQ(r.Moist, 16.37725f);
}

// A null text means that word is not checked for the case; both temperature texts are always
// checked.
struct CorrectionCase {
  const char* what;
  float tempMoist, compMatTemp, density;
  const char* tempMoistText;
  const char* moistText;
  const char* measMatTempText;
  const char* compMatTempText;
  const char* dryText;
  const char* wetText;
};

// Gravimetric values follow from the expected texts: dry = Moist / density, wet = dry / (1 + dry /
// 100); for 20 at 1.6 that is 12.5 and 12.5 / 1.125 = 11.111.
TEST_F(MeasLineTest, CorrectionsShowInTheLine) {
  const CorrectionCase cases[] = {
      {"negative TempMoist is clamped to 0", -2.0f, 22.25f, 1.3951f, "0.000", "0.001", "21.50", "22.25", nullptr,
       nullptr},
      {"moisture above 100 is clamped", 95.0f, 22.25f, 0.5f, "95.000", "100.000", "21.50", "22.25", "200.000",
       "66.667"},
      // 22.2966 + 15.641 - 11.211 * 1.6 = 20
      {"gravimetric moistures", 22.2966f, 22.25f, 1.6f, "22.297", "20.000", "21.50", "22.25", "12.500", "11.111"},
      {"6552.0 is -1.6 in both temperatures", 14.75f, 6552.0f, 1.25f, nullptr, nullptr, "-1.60", "-1.60", nullptr,
       nullptr},
      {"6550.3 is -3.3, not -3.4", 14.75f, 6550.3f, 1.25f, nullptr, nullptr, "-3.30", "-3.30", nullptr, nullptr},
      {"25.5 stays and MeasMatTemp keeps its value", 14.75f, 25.5f, 1.25f, nullptr, nullptr, "21.50", "25.50",
       nullptr, nullptr},
      {"6000.0 itself is a temperature", 14.75f, 6000.0f, 1.25f, nullptr, nullptr, "21.50", "6000.00", nullptr,
       nullptr},
  };
  // Each case starts from a fresh Record, since MakeLine rewrites r.Moist and a case must not
  // inherit the previous one's correction.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMeasurePara r = Record();
    r.TempMst = c.tempMoist;
    r.CompMatTemp = c.compMatTemp;
    TMeasLine line{};
    ASSERT_EQ(measline::MakeLine(r, c.density, kWhen, line), 1);
    const auto w = measline::SplitWords(measline::Format(line, MeasLineKind::Display, 1));
    ASSERT_EQ(w.size(), 21u);
    // words: 0 No, 1 time, 2 date, 3 MeasCount, ... 11 TempMoist, 12 Moist, 13 TDR, 14 MeasMatTemp,
    // 15 CompMatTemp, 16 Density, 17 DryGrav, 18 WetGrav, 19 EC, 20 Info2
    if (c.tempMoistText) { EXPECT_EQ(w[11], c.tempMoistText); }
    if (c.moistText) { EXPECT_EQ(w[12], c.moistText); }
    // Per the cases, a CompMatTemp above 6000 shows as a negative temperature in both columns,
    // while 6000.0 and 25.5 are shown as given and leave MeasMatTemp at 21.50.
    EXPECT_EQ(w[14], c.measMatTempText);
    EXPECT_EQ(w[15], c.compMatTempText);
    if (c.dryText) { EXPECT_EQ(w[17], c.dryText); }
    if (c.wetText) { EXPECT_EQ(w[18], c.wetText); }
  }
}

// With density 0 MakeLine returns 0 and must not touch the output line; the -77 sentinel proves
// nothing was written.
TEST_F(MeasLineTest, ZeroDensityGivesNoLine) {
  TMeasurePara r = Record();
  TMeasLine line{};
  line.MeasCount = -77;
  EXPECT_EQ(measline::MakeLine(r, 0.0f, kWhen, line), 0);
  EXPECT_EQ(line.MeasCount, -77);
}

// A value near the float maximum in t (word 7) is printed in full in the CSV spelling but cut to
// its first 19 characters in the display words.
TEST_F(MeasLineTest, HugeValuesAreFormattedWholeAndCutInTheList) {
  TMeasurePara r = Record();
  r.t = 3.0e38f;
  TMeasLine line{};
  ASSERT_EQ(measline::MakeLine(r, 1.25f, kWhen, line), 1);
  const std::string text = measline::Format(line, MeasLineKind::English, 1);
  // 3e38f is exactly 300000000549775575777803994281145270272.
  EXPECT_NE(text.find(", 300000000549775575777803994281145270272.000, "), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
  const auto w = measline::SplitWords(measline::Format(line, MeasLineKind::Display, 1));
  ASSERT_EQ(w.size(), 21u);
  EXPECT_EQ(w[7], "3000000005497755757");
}

// Two lines are added, the display is cleared, and a third is added: the display restarts at 1
// while both CSV spellings number it 3.
TEST_F(MeasLineTest, DisplayNumberingRestartsAfterClearWhileCsvRunsOn) {
  CMeasLines lines;
  TMeasLine line{};
  TMeasurePara r = Record();
  ASSERT_EQ(measline::MakeLine(r, 1.25f, kWhen, line), 1);
  lines.Add(line);
  lines.Add(line);
  // Clearing touches only the display lines; the CSV lists keep both earlier lines, as CsvCount of
  // 3 shows.
  lines.ClearDisplay();
  EXPECT_EQ(lines.DisplayCount(), 0u);
  lines.Add(line);
  ASSERT_EQ(lines.DisplayCount(), 1u);
  ASSERT_EQ(lines.CsvCount(), 3u);
  EXPECT_EQ(lines.DisplayText(0).substr(0, 3), "1  ");
  EXPECT_EQ(lines.EnglishLines().back().substr(0, 3), "3, ");
  EXPECT_EQ(lines.GermanLines().back().substr(0, 3), "3; ");
  EXPECT_EQ(lines.DisplayLines().size(), 1u);
}

}  // namespace
