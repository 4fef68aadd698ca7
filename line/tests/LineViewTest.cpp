// The line page's figures, its pages and JSON, and their escaping of texts
// from the store.
#include <gtest/gtest.h>

#include <regex>

#include "line/LineData.h"
#include "line/LineView.h"
#include "line/testing/JsonReader.h"

namespace line {
namespace {

using history::ERunResult;
using testing::JsonReader;
using testing::JsonValue;

// Builds a run lasting 40 s; a named failed step gets step number 3, and no step gives 0.
TRun MakeRun(uint32_t sn, const std::string& station, ERunResult result, int64_t start, const std::string& step = "",
         const std::string& reason = "") {
  TRun r;
  r.serialNo = sn;
  r.station = station;
  r.result = result;
  r.start = start;
  r.end = start + 40;
  r.failedName = step;
  r.failedStep = step.empty() ? 0 : 3;
  r.reason = reason;
  return r;
}

// A parse failure is recorded, but the value is still returned so the test goes on.
JsonValue ParseOrFail(const std::string& text) {
  JsonValue v;
  std::string error;
  EXPECT_TRUE(JsonReader::Parse(text, v, error)) << error << "\n" << text.substr(0, 2000);
  return v;
}

TEST(LineEscaping, HostileTextsStayText) {
  struct Case {
    std::string in, html, json;
  } cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;",
       "\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\""},
      {"\"quoted\" 'single' & more", "&quot;quoted&quot; &#39;single&#39; &amp; more",
       "\"\\\"quoted\\\" 'single' \\u0026 more\""},
      {"line1\nline2\r\tx", "line1\nline2\xEF\xBF\xBD\tx", "\"line1\\nline2\\r\\tx\""},
      {std::string("nul\0bell\x07", 9), "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD", "\"nul\\u0000bell\\u0007\""},
      {"back\\slash", "back\\slash", "\"back\\\\slash\""},
      {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      // Bytes that are not UTF-8: Latin-1, a cut sequence, an overlong '<', a
      // surrogate, past U+10FFFF.
      {"Gr\xFC\xDF", "Gr\xEF\xBF\xBD\xEF\xBF\xBD", "\"Gr\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xC0\xBCscript", "\xEF\xBF\xBD\xEF\xBF\xBDscript", "\"\xEF\xBF\xBD\xEF\xBF\xBDscript\""},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HtmlText(c.in), c.html) << c.in;
    EXPECT_EQ(JsonString(c.in), c.json) << c.in;
    JsonValue v = ParseOrFail(JsonString(c.in));
    // The JSON text reads back as the input with only its invalid bytes replaced, so escaping
    // loses nothing else.
    EXPECT_EQ(v.text, ValidUtf8(c.in)) << "the JSON string reads back as the valid text of " << c.in;
  }
}

TEST(LineEscaping, ShortTextsCutAtCharacters) {
  EXPECT_EQ(HtmlShort("abc", 3), "abc");
  // The ellipsis is added only when the text was longer than the limit.
  EXPECT_EQ(HtmlShort("abcd", 3), "abc\xE2\x80\xA6");
  // A cut never splits a character or an entity.
  EXPECT_EQ(HtmlShort("\xC3\xBC\xC3\xBC\xC3\xBC", 2), "\xC3\xBC\xC3\xBC\xE2\x80\xA6");
  // The limit counts characters of the text, not bytes of the escaped output: two '<' give ten
  // bytes of entities.
  EXPECT_EQ(HtmlShort("<<<<", 2), "&lt;&lt;\xE2\x80\xA6");
}

TEST(LineDays, DatesAreCheckedAndRoundTrip) {
  int64_t start = 0;
  ASSERT_TRUE(ParseDay("2024-02-29", start));
  EXPECT_EQ(DayText(start), "2024-02-29");
  // Five hours into the day still gives that day's midnight.
  EXPECT_EQ(DayStart(start + 5 * 3600), start);
  // The time text is the date followed by " HH:MM:SS"; from offset 10 on, only the time part
  // remains.
  EXPECT_EQ(TimeText(start).substr(10), " 00:00:00");
  for (const char* bad : {"", "2024-02-30", "2023-02-29", "2024-13-01", "2024-00-10", "2024-1-01", "24-01-01",
                          "2024/01/01", "2024-01-01x", "abcd-ef-gh", "1969-12-31", "+024-01-01", "2024-01-0\xC3"})
    EXPECT_FALSE(ParseDay(bad, start)) << bad;
}

// Two stations; one probe retested after a failure; a station silent since
// before the last hour; a run from yesterday.
class LineFiguresTest : public ::testing::Test {
 protected:
  // Runs of 2024-05-03 at 10:00: EOL-1 has 101 at 08:00, 102 at 09:30 and 09:40, 103 at 09:50 and
  // 104 at 09:55; EOL-2 has 201 at 08:10 and 202 at 08:15; EOL-3 has one run at 23:00 the day
  // before.
  void SetUp() override {
    ASSERT_TRUE(ParseDay("2024-05-03", day_));
    now_ = day_ + 10 * 3600;  // 10:00
    runs_ = {
        MakeRun(101, "EOL-1", ERunResult::Pass, day_ + 8 * 3600),
        MakeRun(102, "EOL-1", ERunResult::Fail, day_ + 9 * 3600 + 1800, "tdr_scan", "reflection too low"),
        MakeRun(102, "EOL-1", ERunResult::Pass, day_ + 9 * 3600 + 2400),
        MakeRun(103, "EOL-1", ERunResult::Fail, day_ + 9 * 3600 + 3000, "tdr_scan", "no reflection"),
        MakeRun(104, "EOL-1", ERunResult::Cancelled, day_ + 9 * 3600 + 3300),
        MakeRun(201, "EOL-2", ERunResult::Fail, day_ + 8 * 3600 + 600, "self_test", "power 3.1 V"),
        MakeRun(202, "EOL-2", ERunResult::Pass, day_ + 8 * 3600 + 900),
    };
    yesterday_ = MakeRun(301, "EOL-3", ERunResult::Pass, day_ - 3600);
  }
  int64_t day_ = 0, now_ = 0;
  std::vector<TRun> runs_;
  TRun yesterday_;
};

TEST_F(LineFiguresTest, CountsYieldRateAndSilence) {
  std::vector<TRun> recent = runs_;
  recent.push_back(yesterday_);
  // Today's runs come first and the recent runs second; EOL-3 appears as a station only through
  // the recent list.
  const TLineFigures f = ComputeFigures(runs_, recent, now_);
  ASSERT_EQ(f.stations.size(), 3u);
  const TStationFigures& a = f.stations[0];
  EXPECT_EQ(a.name, "EOL-1");
  EXPECT_EQ(a.today.passed, 2);
  EXPECT_EQ(a.today.failed, 2);
  EXPECT_EQ(a.today.cancelled, 1);
  // Probes 101..104; only 101 passed at its first run.
  EXPECT_EQ(a.today.probes, 4);
  EXPECT_EQ(a.today.firstPassed, 1);
  // 1 first pass of 4 probes gives 25 %.
  EXPECT_DOUBLE_EQ(*a.today.Yield(), 25.0);
  // 5 runs over the 2 h since its first run at 08:00.
  EXPECT_DOUBLE_EQ(a.today.perHour, 2.5);
  // The last hour (09:00 to 10:00): 102 failed then passed, 103 failed, 104 cancelled.
  EXPECT_EQ(a.hour.passed, 1);
  EXPECT_EQ(a.hour.failed, 2);
  EXPECT_EQ(a.hour.probes, 3);
  EXPECT_EQ(a.hour.firstPassed, 0);
  // Four runs (102 twice, 103, 104) in one hour give 4 per hour; firstPassed is 0 because 102
  // failed first.
  EXPECT_DOUBLE_EQ(a.hour.perHour, 4);
  EXPECT_EQ(a.last, day_ + 9 * 3600 + 3300);
  EXPECT_FALSE(a.silent);  // 5 minutes ago

  const TStationFigures& b = f.stations[1];
  EXPECT_EQ(b.today.passed + b.today.failed, 2);
  // 201 failed and 202 passed: 1 of 2 probes, 50 %.
  EXPECT_DOUBLE_EQ(*b.today.Yield(), 50.0);
  // No run in the last hour leaves the yield empty rather than 0.
  EXPECT_FALSE(b.hour.Yield().has_value());
  // Its last run at 08:15 is 105 minutes before 10:00.
  EXPECT_TRUE(b.silent);  // since 08:15
  EXPECT_EQ(f.stations[2].name, "EOL-3");
  EXPECT_EQ(f.stations[2].today.passed, 0);
  EXPECT_EQ(f.stations[2].last, yesterday_.start);

  // Failures are counted per step, most first: tdr_scan twice, self_test once.
  ASSERT_EQ(f.failuresByStep.size(), 2u);
  EXPECT_EQ(f.failuresByStep[0].step, "tdr_scan");
  EXPECT_EQ(f.failuresByStep[0].count, 2);
  EXPECT_EQ(f.failuresByStep[1].step, "self_test");
  // All 8 runs, newest first: 104 at 09:55 first and yesterday's 301 last.
  ASSERT_EQ(f.recent.size(), 8u);
  EXPECT_EQ(f.recent.front().serialNo, 104u);
  EXPECT_EQ(f.recent.back().serialNo, 301u);
}

// The edges of the windows: a run exactly an hour ago is in the last hour, one
// at midnight is today's, and a station is silent from exactly 10 minutes
// without a run, on the page as in the figures.
TEST_F(LineFiguresTest, WindowsAndSilenceHoldAtTheirEdges) {
  struct Case {
    int64_t start;
    bool today, hour, silent;
  } cases[] = {
      {now_ - 599, true, true, false},
      {now_ - 600, true, true, true},
      {now_ - 3600, true, true, true},
      {now_ - 3601, true, false, true},
      {day_, true, false, true},
      {day_ - 1, false, false, true},
  };
  for (const Case& c : cases) {
    const std::vector<TRun> runs{MakeRun(700, "EOL-9", ERunResult::Pass, c.start)};
    const TLineFigures f = ComputeFigures(runs, runs, now_);
    ASSERT_EQ(f.stations.size(), 1u) << TimeText(c.start);
    const TStationFigures& s = f.stations[0];
    EXPECT_EQ(s.today.passed, c.today ? 1 : 0) << TimeText(c.start);
    EXPECT_EQ(s.hour.passed, c.hour ? 1 : 0) << TimeText(c.start);
    EXPECT_EQ(s.silent, c.silent) << TimeText(c.start);
    const std::string page = LinePage(f, {});
    // Minutes are rounded down: 3601 s shows "silent 60 min", while 599 s would show 9 but is not
    // silent.
    const std::string mark = " \xC2\xB7 silent " + std::to_string((now_ - c.start) / 60) + " min";
    EXPECT_EQ(page.find(mark) != std::string::npos, c.silent) << TimeText(c.start) << ": " << mark;
  }
}

// A probe's birth records stand newest first on its page (the store gives
// them oldest first): a retest that passed above the failure before it.
TEST_F(LineFiguresTest, AProbesBirthRecordsStandNewestFirst) {
  history::TProbeHistory probe;
  for (const TRun& r : {runs_[1], runs_[2]}) {  // 102 failed at 09:30, passed at 09:40
    history::THistoryRun run;
    // The cast assigns only the TRun part of the history run.
    static_cast<TRun&>(run) = r;
    probe.runs.push_back(run);
  }
  const std::string page = ProbePage(102, probe, {});
  const size_t passed = page.find("<div class=\"birth\" data-result=\"passed\">");
  const size_t failed = page.find("<div class=\"birth\" data-result=\"failed\">");
  ASSERT_NE(passed, std::string::npos) << page;
  ASSERT_NE(failed, std::string::npos) << page;
  EXPECT_LT(passed, failed);
  // The passed run's time range also comes before the failed run's.
  EXPECT_LT(page.find(TimeText(runs_[2].start) + " to "), page.find(TimeText(runs_[1].start) + " to "));
}

TEST_F(LineFiguresTest, RecentHoldsTheNewestFifty) {
  std::vector<TRun> many;
  // 70 runs a minute apart from 01:00; the newest 50 are 1069 down to 1020.
  for (int i = 0; i < 70; ++i) many.push_back(MakeRun(1000 + i, "EOL-1", ERunResult::Pass, day_ + 3600 + i * 60));
  const TLineFigures f = ComputeFigures(many, many, now_);
  ASSERT_EQ(f.recent.size(), kRecentRuns);
  EXPECT_EQ(f.recent.front().serialNo, 1069u);
  EXPECT_EQ(f.recent.back().serialNo, 1020u);
}

TEST_F(LineFiguresTest, PageAndJsonShowTheSameFigures) {
  // Only today's runs are passed as recent, so the JSON has two stations and seven recent runs.
  const TLineFigures f = ComputeFigures(runs_, runs_, now_);
  const std::string page = LinePage(f, {});
  const JsonValue json = ParseOrFail(LineJson(f, {}));
  ASSERT_EQ(json["stations"].size(), 2u);
  EXPECT_EQ(json["day"].text, "2024-05-03");
  EXPECT_TRUE(json["database"]["reachable"].b);
  const JsonValue& a = json["stations"][0];
  EXPECT_EQ(a["name"].text, "EOL-1");
  EXPECT_EQ(a["today"]["passed"].number, 2);
  EXPECT_EQ(a["today"]["yield"].number, 25.0);
  // EOL-2's empty hour yield is null in JSON, while EOL-1's hour yield of 0 of 3 probes shows as
  // "0.0 %" on the page.
  EXPECT_EQ(json["stations"][1]["hour"]["yield"].kind, JsonValue::Null);
  EXPECT_TRUE(json["stations"][1]["silent"].b);
  EXPECT_EQ(json["recent"].size(), 7u);
  EXPECT_EQ(json["recent"][0]["result"].text, "cancelled");
  EXPECT_EQ(json["failuresByStep"][0]["count"].number, 2);

  // The page's row of EOL-1: passed, failed, yield, per hour; then the hour.
  const std::regex row("<tr data-station=\"EOL-1\">.*?data-f=\"today.passed\">2<.*?data-f=\"today.failed\">2<.*?"
                       "data-f=\"today.yield\">25.0 %<.*?data-f=\"today.perHour\">2.5<.*?data-f=\"hour.passed\">1<.*?"
                       "data-f=\"hour.failed\">2<.*?data-f=\"hour.yield\">0.0 %<.*?data-f=\"hour.perHour\">4.0<");
  // The lazy ".*?" keeps the cells in order within the row; ECMAScript's "." does not match a
  // newline, so the row's cells must also have no line break between them.
  EXPECT_TRUE(std::regex_search(page, row)) << page;
  EXPECT_NE(page.find("silent 105 min"), std::string::npos) << "EOL-2's last run was at 08:15";
  EXPECT_NE(page.find("<svg id=\"steps-chart\""), std::string::npos);
  EXPECT_NE(page.find("<script src=\"/line.js\"></script>"), std::string::npos);
  // No address of anything elsewhere: no font, style or script is fetched.
  EXPECT_EQ(page.find("http"), std::string::npos);
  EXPECT_EQ(page.find("database unreachable"), std::string::npos);

  TStoreState down;
  down.reachable = false;
  down.unreachableSince = now_ - 30;
  // An outage from 30 s before 10:00 is shown as 09:59:30.
  EXPECT_NE(LinePage(f, down).find(">database unreachable since 2024-05-03 09:59:30</p>"), std::string::npos);
  const JsonValue downJson = ParseOrFail(LineJson(f, down));
  EXPECT_FALSE(downJson["database"]["reachable"].b);
  EXPECT_EQ(downJson["database"]["since"].text, "2024-05-03 09:59:30");
}

// Hostile texts in every field the store gives, on every page and document:
// they come out as the text they were, never as markup, and every document
// is valid UTF-8 and (JSON) parses.
TEST_F(LineFiguresTest, HostileStoreTextsBreakNoPage) {
  // Among the texts, a 10240-byte one ending in "<b>" checks that long texts are escaped as a
  // whole.
  const std::string hostile[] = {
      "<script>alert(1)</script>", "\"><img src=x onerror=alert(2)>", "'; alert(3); '",
      "</textarea></svg></table><script>alert(4)</script>", "a\nb\r\nc\x01\x1b[31m", std::string(10240, 'W') + "<b>",
      "Gr\xFC\xDF \xC0\xBCscript\xC0\xBE \xED\xA0\x80", "{\"json\":\"in text\"}\\u0022",
  };
  for (const std::string& h : hostile) {
    history::THistoryRun r;
    // Station, failed step and reason all carry the hostile text.
    static_cast<TRun&>(r) = MakeRun(555, h, ERunResult::Fail, day_ + 9 * 3600, h, h);
    r.user = r.label = r.moduleType = r.host = r.recipePath = r.fwVersion = h;
    // Every field of the step is hostile except its result, "FAIL".
    r.steps.push_back({h, h, "FAIL", h, h, h});
    r.hasCurve = true;
    // The run has a curve, so the probe page draws the TDR chart with the texts around it.
    r.curve.points = {{10, 100, 0}, {200, 900, 0}, {60, 1500, 0}};
    history::THistoryEvent e;
    e.serialNo = 555;
    e.time = day_ + 9 * 3600 + 60;
    e.user = e.host = e.program = e.operation = e.reason = h;
    e.ok = false;
    e.changes.push_back({h, h, h});
    history::TProbeHistory probe;
    probe.runs.push_back(r);
    probe.events.push_back(e);
    const std::vector<TRun> runs{r};
    const TLineFigures f = ComputeFigures(runs, runs, now_);

    const std::string pages[] = {LinePage(f, {}), ProbePage(555, probe, {}), StationPage(h, day_, runs, {}),
                                 MessagePage(h, h)};
    for (const std::string& page : pages) {
      // ValidUtf8 leaves a text unchanged only when it is already valid UTF-8.
      EXPECT_EQ(ValidUtf8(page), page) << h;
      EXPECT_EQ(page.find("<script>"), std::string::npos) << h;
      EXPECT_EQ(page.find("<img"), std::string::npos) << h;
      EXPECT_EQ(page.find("<b>"), std::string::npos) << h;
      EXPECT_EQ(page.find('\x01'), std::string::npos) << h;
      // Only the page's own script element.
      size_t scripts = 0;
      // Counts every "<script" in the page; at most one, the page's own tag for /line.js.
      for (size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) ++scripts;
      EXPECT_LE(scripts, 1u) << h;
      // Every element the page opens is one the pages write.
      static const std::regex tag("<([a-zA-Z][a-zA-Z0-9]*)");
      for (auto it = std::sregex_iterator(page.begin(), page.end(), tag); it != std::sregex_iterator(); ++it) {
        static const std::string known =
            " html head meta link title style body header a nav form input button p main section h1 h2 span "
            "table thead tbody tr th td div svg g text rect line polyline circle dl dt dd script ";
        // The names are padded with spaces on both sides, so only whole element names match.
        EXPECT_NE(known.find(" " + (*it)[1].str() + " "), std::string::npos) << "element <" << (*it)[1] << "> from " << h;
      }
    }
    const std::string docs[] = {LineJson(f, {}), ProbeJson(555, probe), StationJson(h, day_, runs)};
    for (const std::string& doc : docs) {
      EXPECT_EQ(ValidUtf8(doc), doc);
      // No raw '<' anywhere in a JSON document.
      EXPECT_EQ(doc.find('<'), std::string::npos) << "every < of a JSON text is escaped";
      ParseOrFail(doc);
    }
    const JsonValue line = ParseOrFail(LineJson(f, {}));
    // Each field reads back as the hostile text with only its invalid bytes replaced, the long
    // text included, so nothing is cut in JSON.
    EXPECT_EQ(line["recent"][0]["reason"].text, ValidUtf8(h));
    EXPECT_EQ(line["stations"][0]["name"].text, ValidUtf8(h));
    const JsonValue p = ParseOrFail(ProbeJson(555, probe));
    EXPECT_EQ(p["births"][0]["steps"][0]["value"].text, ValidUtf8(h));
    EXPECT_EQ(p["events"][0]["changes"][0]["after"].text, ValidUtf8(h));
    EXPECT_EQ(p["births"][0]["label"].text, ValidUtf8(h));
  }
}

TEST(LineTdr, CurveIsDrawnOverTime) {
  history::THistoryCurve c;
  // With no points, a placeholder text takes the place of the chart.
  EXPECT_NE(TdrSvg(c).find("No TDR curve"), std::string::npos);
  c.points = {{0, 1000, 0}, {255, 2000, 0}, {128, 3000, 0}};
  c.measTime = 2000;
  c.measLevel = 255;
  const std::string svg = TdrSvg(c);
  // 480 wide, 34 to the left and 10 to the right; levels 255 at the top (8) and 0 at 188.
  EXPECT_NE(svg.find("points=\"34.0,188.0 252.0,8.0 470.0,97.6\""), std::string::npos) << svg;
  // The measured point (2000 ps, level 255) is marked with a circle at 252, 8.
  EXPECT_NE(svg.find("<circle cx=\"252.0\" cy=\"8.0\""), std::string::npos) << svg;
  EXPECT_NE(svg.find(">1000 ps<"), std::string::npos);
}

}  // namespace
}  // namespace line
