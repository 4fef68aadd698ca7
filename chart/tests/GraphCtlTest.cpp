// The chart control on a recording canvas: geometry of the plot, the time
// chart and the compensation chart, the coordinate box, the picture that a
// repaint replays, and the right-button menu.
#include "chart/GraphCtl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "chart/tests/ChartTexts.h"
#include "ui/testing/RecordingCanvas.h"
#include "ui/testing/ScriptedHost.h"

namespace {

using ui::testing::RecordingCanvas;

// A recording canvas whose texts have no size: no two ever meet, so every
// text of a picture replayed here stands where the drawing put it.
class SizelessTextCanvas : public RecordingCanvas {
 public:
  using RecordingCanvas::RecordingCanvas;
  ui::Size GetTextExtent(const std::string&) override { return {0, 0}; }
};

constexpr int kList = 1484;
constexpr int kChart = 1900;

// A dialog with a list and a chart canvas laid over it.
class ChartDlg : public ui::Dialog {
 public:
  explicit ChartDlg(ui::Size size = {400, 300}) : ui::Dialog(900, "Chart") {
    using namespace ui::lay;
    SetLayout(Column({Report(kList).Size(size.cx, size.cy), ChartOver(kChart, kList), Button(ui::IDCANCEL, "Close")}));
  }
};

struct Fixture : ::testing::Test {
  ui::testing::ScriptedHost host;
  ChartDlg dlg;
  CGraphCtl chart;
  void SetUp() override { ASSERT_EQ(chart.CreateOver(dlg, kList), 1); }
  RecordingCanvas Paint() {
    RecordingCanvas c(chart.ClientSize());
    dlg.Ctl(kChart).GetPainter()(c);
    return c;
  }
  // The texts where the drawing puts them, before any gives way.
  RecordingCanvas PaintAsDrawn() {
    SizelessTextCanvas c(chart.ClientSize());
    dlg.Ctl(kChart).GetPainter()(c);
    return c;
  }
  static bool HasOp(const RecordingCanvas& c, const std::string& op) {
    return std::find(c.ops.begin(), c.ops.end(), op) != c.ops.end();
  }
  static const RecordingCanvas::TextRecord* FindText(const RecordingCanvas& c, const std::string& s) {
    for (const auto& t : c.texts)
      if (t.text == s) return &t;
    return nullptr;
  }
  // The polylines drawn in a colour (the pen set just before).
  static std::vector<std::string> PolylinesIn(const RecordingCanvas& c, ui::Color color) {
    std::vector<std::string> out;
    std::string pen;
    for (const auto& op : c.ops) {
      if (op.rfind("pen ", 0) == 0) pen = op;
      else if (op.rfind("polyline", 0) == 0 && pen == "pen " + std::to_string(color) + ",1,0") out.push_back(op);
    }
    return out;
  }
};

using ChartGeometry = Fixture;

TEST(ChartCreate, TakesTheCanvasOverItsControlHiddenAndAtItsSize) {
  ui::testing::ScriptedHost host;
  ChartDlg dlg({520, 260});
  CGraphCtl chart;
  CGraphCtl none;
  EXPECT_EQ(none.CreateOver(dlg, 4711), 0) << "no chart lies over control 4711";
  ASSERT_EQ(chart.CreateOver(dlg, kList), 1);
  EXPECT_EQ(chart.ChartId(), kChart);
  EXPECT_FALSE(dlg.Ctl(kChart).Visible());
  EXPECT_EQ(chart.ClientSize(), (ui::Size{520, 260}));
  chart.ShowWindow(true);
  EXPECT_TRUE(dlg.Ctl(kChart).Visible());
}

TEST_F(ChartGeometry, PlotRectangleFollowsTheClientSize) {
  struct Case {
    ui::Size size;
    ui::Rect plot;
  } cases[] = {
      {{400, 300}, {45, 15, 360, 255}},
      {{640, 480}, {45, 15, 600, 435}},
      {{60, 40}, {45, 15, 20, -5}},  // a tiny window: the rectangle turns over, nothing divides by it
  };
  for (const auto& c : cases) {
    dlg.Ctl(kChart).SetSizeFromView(c.size);
    chart.DrawTimeChart(0, nullptr, nullptr, nullptr, 0, 240, 0, 100, 0, 20, 2, 0);
    EXPECT_EQ(chart.PlotRect(), c.plot) << c.size.cx << "x" << c.size.cy;
  }
}

TEST_F(ChartGeometry, EmptyTimeChartDrawsFrameGridLabelsTitlesAndZeroLastValues) {
  chart.DrawTimeChart(0, nullptr, nullptr, nullptr, 0, 240, 0, 100, 0, 20, 2, 0);
  const RecordingCanvas c = PaintAsDrawn();
  EXPECT_TRUE(HasOp(c, "polyline 45,15 361,15 361,256 45,256 45,15")) << "frame";
  // Eighths grid: line y = 15 + 240 * 1 / 8 = 45, a dot every 4 pixels from the left edge.
  const std::string cyan = std::to_string(CGraphCtl::kAxisColor);
  EXPECT_TRUE(HasOp(c, "pixel 45,45," + cyan));
  EXPECT_TRUE(HasOp(c, "pixel 49,45," + cyan));
  EXPECT_FALSE(HasOp(c, "pixel 46,45," + cyan));
  EXPECT_FALSE(HasOp(c, "pixel 360,45," + cyan)) << "the dots stop before the right edge";
  // Vertical grid line x = 45 + 315 * 3 / 8 = 163.
  EXPECT_TRUE(HasOp(c, "pixel 163,15," + cyan));
  EXPECT_TRUE(HasOp(c, "pixel 163,251," + cyan));
  EXPECT_TRUE(PolylinesIn(c, CGraphCtl::kFirstColor).empty());

  // Both last values read "0.00": curve 1's in red at (75, 25), curve 2's in green at (330, 25).
  const auto* red = FindText(c, "0.00");
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->x, 75);
  EXPECT_EQ(red->y, 25);
  EXPECT_EQ(red->color, CGraphCtl::kFirstColor);
  EXPECT_EQ(red->font.height, 15);
  EXPECT_EQ(std::count_if(c.texts.begin(), c.texts.end(), [](const auto& t) { return t.text == "0.00"; }), 2);

  const auto* time = FindText(c, "Time(s)");
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->x, 202);
  EXPECT_EQ(time->y, 275);
  const auto* moist = FindText(c, "Moist(%)");
  ASSERT_NE(moist, nullptr);
  EXPECT_EQ(moist->x, 14);
  EXPECT_EQ(moist->y, 180);
  EXPECT_EQ(moist->font.escapement, 900);
  EXPECT_EQ(moist->align, ui::align::Center | ui::align::Baseline);
  const auto* ec = FindText(c, "EC-Kavra(mS/cm)");
  ASSERT_NE(ec, nullptr);
  EXPECT_EQ(ec->y, 90);
  EXPECT_EQ(ec->color, CGraphCtl::kFirstColor);
}

TEST_F(ChartGeometry, TimeChartLabelsAxesInEighths) {
  chart.DrawTimeChart(0, nullptr, nullptr, nullptr, 0, 240, 10, 50, 0, 20, 0, 1);
  const RecordingCanvas c = PaintAsDrawn();
  const char* times[] = {"0.0", "30.0", "60.0", "90.0", "120.0", "150.0", "180.0", "210.0", "240.0"};
  for (int i = 0; i <= 8; ++i) {
    bool found = false;
    for (const auto& t : c.texts)
      if (t.text == times[i] && t.y == 259 && t.x == 45 + 315 * i / 8 && t.align == ui::align::Center) found = true;
    EXPECT_TRUE(found) << "time label " << times[i];
  }
  // Left axis: 10 + 40 * i / 8 right-aligned at (41, 251 - 240 * i / 8) in the axis colour;
  // right axis: 0 .. 20 left-aligned at (364, same y) in the first-curve colour.
  for (const auto& [text, x, y, color] : std::vector<std::tuple<std::string, int, int, ui::Color>>{
           {"10.0", 41, 251, CGraphCtl::kAxisColor},
           {"35.0", 41, 101, CGraphCtl::kAxisColor},
           {"50.0", 41, 11, CGraphCtl::kAxisColor},
           {"12.5", 364, 101, CGraphCtl::kFirstColor},
           {"20.0", 364, 11, CGraphCtl::kFirstColor}}) {
    bool found = false;
    for (const auto& t : c.texts)
      if (t.text == text && t.x == x && t.y == y && t.color == color) found = true;
    EXPECT_TRUE(found) << text << " at " << x << "," << y;
  }
  EXPECT_NE(FindText(c, "Time(ms)"), nullptr);
  EXPECT_NE(FindText(c, "Temp(C)"), nullptr);
}

TEST_F(ChartGeometry, TimeChartMapsSamplesTruncatingTowardZero) {
  // 400 x 300: x = 45 + t * 315 / 240, y = 255 - v * 240 / range.
  const std::vector<int64_t> t{0, 120, 239, 240};
  const std::vector<float> moist{0, 50, 99.9f, 100};
  const std::vector<float> ec{0, 5, 10, 20};
  chart.DrawTimeChart(4, t.data(), moist.data(), ec.data(), 0, 240, 0, 100, 0, 20, 2, 0);
  const RecordingCanvas c = Paint();
  // 120 * 315 / 240 = 157.5 -> 157; 239 * 315 / 240 = 313.68 -> 313; 99.9 * 2.4 = 239.76 -> 239.
  EXPECT_EQ(PolylinesIn(c, CGraphCtl::kFirstColor),
            std::vector<std::string>{"polyline 45,255 202,135 358,16 360,15"});
  EXPECT_EQ(PolylinesIn(c, CGraphCtl::kSecondColor),
            std::vector<std::string>{"polyline 45,255 202,195 358,135 360,15"});
  EXPECT_NE(FindText(c, "100.00"), nullptr);
  EXPECT_NE(FindText(c, "20.00"), nullptr);
}

TEST_F(ChartGeometry, EmptyRangesAreWidenedAndWildReadingsStayOnTheCanvas) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<int64_t> t{5, 5, 5};
  const std::vector<float> moist{nan, 1e30f, -1e30f};
  const std::vector<float> ec{std::numeric_limits<float>::infinity(), 0, 0};
  EXPECT_EQ(chart.DrawTimeChart(3, t.data(), moist.data(), ec.data(), 5, 5, 7, 7, 3, 3, 2, 0), 1);
  EXPECT_EQ(chart.m_axisTimeMax, 6);
  EXPECT_EQ(chart.m_firstMax, 8);
  EXPECT_EQ(chart.m_secondMax, 4);
  const RecordingCanvas c = Paint();
  // NaN draws at the range's minimum; +-1e30 on the frame's top and bottom edge.
  EXPECT_EQ(PolylinesIn(c, CGraphCtl::kFirstColor), std::vector<std::string>{"polyline 45,255 45,15 45,256"});
}

TEST_F(ChartGeometry, RepaintReplaysThePictureWithoutTheSamples) {
  auto t = std::make_unique<std::vector<int64_t>>(std::vector<int64_t>{0, 60, 120});
  auto m = std::make_unique<std::vector<float>>(std::vector<float>{10, 20, 30});
  chart.DrawTimeChart(3, t->data(), m->data(), m->data(), 0, 240, 0, 100, 0, 100, 2, 0);
  const RecordingCanvas first = Paint();
  t.reset();  // the samples are gone (ASan reports any later read)
  m.reset();
  const RecordingCanvas second = Paint();
  EXPECT_EQ(first.ops, second.ops);
  EXPECT_EQ(PolylinesIn(second, CGraphCtl::kFirstColor).size(), 1u);
  // Paint draws the background over the whole client area first (the
  // fonts before it only measure the texts).
  const auto drawn = std::find_if(second.ops.begin(), second.ops.end(),
                                  [](const std::string& op) { return op.rfind("font ", 0) != 0 && op.rfind("bk ", 0) != 0; });
  ASSERT_NE(drawn, second.ops.end());
  EXPECT_EQ(*drawn, "fill 0,0,400,300 0");
}

TEST(ChartColumnReducer, KeepsFirstLowestHighestAndLastOfEachColumnInOrder) {
  struct Case {
    const char* name;
    std::vector<ui::Point> in;
    std::vector<ui::Point> out;
  } cases[] = {
      {"one point per column stays", {{1, 5}, {2, 7}, {3, 1}}, {{1, 5}, {2, 7}, {3, 1}}},
      {"a column's inner points reduce to its extremes",
       {{1, 5}, {1, 9}, {1, 2}, {1, 6}, {1, 4}, {2, 3}},
       {{1, 5}, {1, 9}, {1, 2}, {1, 4}, {2, 3}}},
      {"low before high keeps that order", {{4, 5}, {4, 1}, {4, 3}, {4, 8}, {4, 6}}, {{4, 5}, {4, 1}, {4, 8}, {4, 6}}},
      {"the first point as the lowest is not doubled", {{0, 0}, {0, 4}, {0, 2}}, {{0, 0}, {0, 4}, {0, 2}}},
      {"repeated points collapse", {{0, 3}, {0, 3}, {0, 3}, {1, 3}}, {{0, 3}, {1, 3}}},
  };
  for (const auto& c : cases) {
    std::vector<ui::Point> out;
    CGraphCtl::ColumnReducer r(out);
    for (auto p : c.in) r.Add(p);
    r.Finish();
    EXPECT_EQ(out, c.out) << c.name;
  }
}

// The time chart's curves are reduced a column at a time without mapping
// every sample: the line must stay the one of every sample mapped and
// reduced, point for point, whatever the samples.
TEST(ChartTimeCurves, SameLineAsEverySampleMappedAndReduced) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<int64_t> time;
    std::vector<float> v;
    int64_t tmin, tmax;
    int32_t vmin, vmax;
  };
  std::vector<Case> cases;
  auto noisy = [](int n, uint32_t seed, double amp) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      v[static_cast<size_t>(i)] = static_cast<float>(50 + 30 * std::sin(i * 0.001) + amp * ((seed >> 8) / double(1 << 24) - 0.5));
    }
    return v;
  };
  auto ramp = [](int n, int64_t from, int64_t step) {
    std::vector<int64_t> t(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) t[static_cast<size_t>(i)] = from + i * step;
    return t;
  };
  cases.push_back({"noisy, many samples a column", ramp(50000, 0, 1), noisy(50000, 7, 20), 0, 50000, 0, 100});
  cases.push_back({"quiet: whole columns on one row", ramp(50000, 0, 1), noisy(50000, 9, 0.01), 0, 50000, 0, 100});
  cases.push_back({"beyond the axis both ways", ramp(20000, 0, 1), noisy(20000, 3, 400), 0, 20000, 40, 60});
  cases.push_back({"a narrow axis: a row is many values", ramp(20000, 0, 3), noisy(20000, 5, 20), 0, 60000, 0, 10000});
  cases.push_back({"times of a clock since 1970 in ms", ramp(30000, 1700000000000, 7), noisy(30000, 11, 20),
                   1700000000000, 1700000210000, 0, 100});
  cases.push_back({"fewer samples than columns", ramp(100, 0, 1), noisy(100, 13, 20), 0, 100, 0, 100});
  cases.push_back({"times outside the axis", ramp(30000, -10000, 1), noisy(30000, 17, 20), 0, 10000, 0, 100});
  cases.push_back({"an inverted axis", ramp(30000, 0, 1), noisy(30000, 19, 20), 0, 30000, 100, 0});
  {
    Case c{"times going back now and then", ramp(30000, 0, 1), noisy(30000, 23, 20), 0, 30000, 0, 100};
    for (size_t i = 500; i < c.time.size(); i += 997) c.time[i] -= 300;
    cases.push_back(c);
  }
  {
    Case c{"NaN, infinity and huge readings", ramp(30000, 0, 1), noisy(30000, 29, 20), 0, 30000, 0, 100};
    for (size_t i = 100; i < c.v.size(); i += 1231) c.v[i] = nan;
    for (size_t i = 300; i < c.v.size(); i += 1777) c.v[i] = inf;
    for (size_t i = 700; i < c.v.size(); i += 2003) c.v[i] = -1e30f;
    c.v[0] = nan;
    cases.push_back(c);
  }
  {
    // Values placed on the truncation's edges: whole multiples of a row.
    Case c{"values on row edges", ramp(24000, 0, 1), std::vector<float>(24000), 0, 24000, 0, 240};
    for (size_t i = 0; i < c.v.size(); ++i) c.v[i] = static_cast<float>((i * 7919) % 241) - 0.5f * (i % 2);
    cases.push_back(c);
  }
  const ui::Rect plot{45, 15, 840, 315};
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.time.size());
    std::vector<ui::Point> want;
    CGraphCtl::ColumnReducer reduce(want);
    for (int i = 0; i < n; ++i) {
      const int x = plot.left + CGraphCtl::MapDouble(static_cast<double>(c.time[i]), static_cast<double>(c.tmin),
                                                      static_cast<double>(c.tmax), plot.right - plot.left);
      const int y = std::clamp(plot.bottom - CGraphCtl::MapDouble(c.v[i], c.vmin, c.vmax, plot.bottom - plot.top),
                               plot.top, plot.bottom + 1);
      reduce.Add({x, y});
    }
    reduce.Finish();
    std::vector<ui::Point> got1, got2;
    CGraphCtl::MapTimeCurves(plot, n, c.time.data(), c.tmin, c.tmax, c.v.data(), c.vmin, c.vmax, c.v.data(), c.vmin,
                             c.vmax, got1, got2);
    EXPECT_EQ(got1, want) << c.name;
    EXPECT_EQ(got2, want) << c.name;
  }
}

// A one-sample spike among a million quiet samples still reaches its row:
// the printout and the screen keep every column's extremes.
TEST(ChartTimeCurves, OneSampleSpikeSurvives) {
  const int n = 1000000;
  std::vector<int64_t> t(n);
  std::vector<float> v(n, 20.0f);
  for (int i = 0; i < n; ++i) t[static_cast<size_t>(i)] = i;
  v[654321] = 90.0f;
  v[123456] = 1.0f;
  const ui::Rect plot{45, 15, 840, 315};
  std::vector<ui::Point> a, b;
  CGraphCtl::MapTimeCurves(plot, n, t.data(), 0, n, v.data(), 0, 100, v.data(), 0, 100, a, b);
  const int spikeX = 45 + CGraphCtl::MapDouble(654321, 0, n, 795), dipX = 45 + CGraphCtl::MapDouble(123456, 0, n, 795);
  EXPECT_NE(std::find(a.begin(), a.end(), ui::Point{spikeX, 315 - 270}), a.end()) << "the spike's row 45";
  EXPECT_NE(std::find(a.begin(), a.end(), ui::Point{dipX, 315 - 3}), a.end()) << "the dip's row 312";
  EXPECT_LE(a.size(), 4u * 796);
}

TEST_F(ChartGeometry, ManySamplesCostAFewPointsPerPixelColumn) {
  const int n = 100000;
  std::vector<int64_t> t(n);
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) {
    t[i] = i;
    v[i] = static_cast<float>(50 + 40 * std::sin(i * 0.01));
  }
  chart.DrawTimeChart(n, t.data(), v.data(), v.data(), 0, n, 0, 100, 0, 100, 2, 0);
  const RecordingCanvas c = Paint();
  const auto lines = PolylinesIn(c, CGraphCtl::kFirstColor);
  ASSERT_EQ(lines.size(), 1u);
  const auto points = std::count(lines[0].begin(), lines[0].end(), ' ');
  EXPECT_LE(points, 4 * 316) << "at most four points for each of the 316 columns";
  EXPECT_GE(points, 316);
}

// ---- Coordinate box ----

TEST_F(ChartGeometry, LeftButtonShowsTheValueUnderThePointerBesideIt) {
  chart.DrawTimeChart(0, nullptr, nullptr, nullptr, 0, 240, 0, 100, 0, 20, 2, 0);
  struct Case {
    ui::Point at;
    std::string text;
    ui::Rect box;
  } cases[] = {
      // x = 240 * 157 / 315 = 119.6, y = 100 * 120 / 240 = 50.0; 158 pixels left of the right edge: box to the right.
      {{202, 135}, "x=119.6,y=50.0", {212, 135, 342, 157}},
      {{260, 100}, "x=163.8,y=64.6", {120, 100, 250, 122}},   // 100 left of the edge: box to the left
      {{229, 100}, "x=140.2,y=64.6", {239, 100, 369, 122}},   // 131 left of it: to the right
      {{230, 100}, "x=141.0,y=64.6", {90, 100, 220, 122}},    // 130: to the left
      {{45, 255}, "x=0.0,y=0.0", {55, 255, 185, 277}},        // the corners count as inside
      {{360, 15}, "x=240.0,y=100.0", {220, 15, 350, 37}},
      {{44, 100}, "out of range!", {54, 100, 184, 122}},
      {{200, 256}, "out of range!", {210, 256, 340, 278}},
  };
  for (const auto& c : cases) {
    dlg.Dispatch([&] {
      ui::Notification n(kChart, ui::Event::MouseDown);
      n.point = c.at;
      return n;
    }());
    EXPECT_TRUE(chart.PopupShown());
    EXPECT_EQ(chart.PopupText(), c.text) << c.at.x << "," << c.at.y;
    EXPECT_EQ(chart.PopupRect(), c.box) << c.at.x << "," << c.at.y;
    const RecordingCanvas painted = Paint();
    const auto* t = FindText(painted, c.text);
    ASSERT_NE(t, nullptr);
    // The popup font (25, weight 1), made smaller when the text would not fit the box.
    EXPECT_EQ(t->font.weight, 1);
    EXPECT_LE(t->font.height, 25);
    EXPECT_LE(static_cast<int>(c.text.size()) * t->font.height * 55 / 100, c.box.Width() - 4) << c.text;
    dlg.Dispatch({kChart, ui::Event::MouseUp});
    EXPECT_FALSE(chart.PopupShown());
    EXPECT_EQ(FindText(Paint(), c.text), nullptr) << "button up takes the box away";
  }
}

// ---- Compensation ----

TEST_F(ChartGeometry, CompensationScalesToTheLargestValueAndLabelsTheCounter) {
  // Places 1..3; the fitted line f = 688 + 4 T. Values in 1024ths keep the scaling exact.
  const double T[] = {0, 20, 40, 60};
  const double m[] = {0, 776, 900, 1024};
  const double f[] = {0, 768, 848, 928};
  const CGraphCtl::TPolyCoeffs coeffs{688, 4, 0, 0, 0, 0};
  EXPECT_EQ(chart.DrawCompensation(3, m, T, f, coeffs), 1);
  // C = 1024; the scaled values run from 768/1024*10000 = 7500 to 10000.
  EXPECT_EQ(chart.m_dataTimeMin, 20);
  EXPECT_EQ(chart.m_dataTimeMax, 60);
  EXPECT_EQ(chart.m_firstMin, 7500);
  EXPECT_EQ(chart.m_firstMax, 10000);
  const RecordingCanvas c = PaintAsDrawn();
  const auto fitted = PolylinesIn(c, CGraphCtl::kSecondColor);
  ASSERT_EQ(fitted.size(), 1u);
  // Starts at (T1, f'1) = (45, 255), then 31 points up to (360, 255 - 1562.5 * 240 / 2500 = 105).
  EXPECT_EQ(fitted[0].rfind("polyline 45,255 45,255 ", 0), 0u) << fitted[0];
  EXPECT_EQ(std::count(fitted[0].begin(), fitted[0].end(), ' '), 32);
  EXPECT_EQ(fitted[0].substr(fitted[0].rfind(' ') + 1), "360,105");
  // Squares of half size 3 at the measured points: (45, 255 - 78.125 * 240 / 2500 = 248).
  EXPECT_TRUE(HasOp(c, "rect 42,245,48,251"));
  EXPECT_TRUE(HasOp(c, "rect 357,12,363,18"));
  // Counter labels unscaled: hi 1024, lo 768, quarters between.
  for (const auto& [text, y] : std::vector<std::pair<std::string, int>>{
           {"1024", 11}, {"960", 71}, {"896", 131}, {"832", 191}, {"768", 259}}) {
    const auto* t = FindText(c, text);
    ASSERT_NE(t, nullptr) << text;
    EXPECT_EQ(t->y, y) << text;
    EXPECT_EQ(t->x, 45) << text;
  }
  for (const char* s : {"20.00", "30.00", "40.00", "50.00", "60.00", "ASIC Temperature(degree)", "TDR Counter"})
    EXPECT_NE(FindText(c, s), nullptr) << s;
}

TEST_F(ChartGeometry, CompensationSurvivesZeroScaleAndNoPoints) {
  const double zeros[] = {0, 0, 0};
  const double T[] = {0, 25, 25};
  EXPECT_EQ(chart.DrawCompensation(2, zeros, T, zeros, CGraphCtl::TPolyCoeffs{}), 1);
  EXPECT_EQ(chart.m_dataTimeMax, chart.m_dataTimeMin + 1);
  EXPECT_EQ(chart.m_firstMax, chart.m_firstMin + 1);
  EXPECT_EQ(chart.DrawCompensation(0, zeros, T, zeros, CGraphCtl::TPolyCoeffs{}), 1);
  const RecordingCanvas c = Paint();
  EXPECT_TRUE(PolylinesIn(c, CGraphCtl::kSecondColor).empty());
  EXPECT_NE(FindText(c, "TDR Counter"), nullptr);
}

// ---- Right-button menu ----

TEST_F(ChartGeometry, RightButtonSavesThePictureAsPngOrPdf) {
  const std::vector<int64_t> t{0, 120};
  const std::vector<float> v{10, 90};
  chart.DrawTimeChart(2, t.data(), v.data(), v.data(), 0, 240, 0, 100, 0, 100, 2, 0);
  const RecordingCanvas screen = Paint();

  host.ChooseMenu(CGraphCtl::kCmdSavePng);
  host.ChooseFile("/tmp/chart.png");
  ui::Notification right(kChart, ui::Event::RightMouseDown);
  right.point = {100, 100};
  dlg.Dispatch(right);
  ASSERT_EQ(host.menus.size(), 1u);
  EXPECT_EQ(host.menus[0].texts, (std::vector<std::string>{"Save Chart as PNG...", "Save Chart as PDF..."}));
  ASSERT_EQ(host.exports.size(), 1u);
  EXPECT_EQ(host.exports[0].path, "/tmp/chart.png");
  EXPECT_FALSE(host.exports[0].pdf);
  EXPECT_EQ(host.exports[0].size, (ui::Size{400, 300}));
  EXPECT_EQ(host.exports[0].pages[0].ops, screen.ops) << "the image is the picture on the screen";

  host.ChooseMenu(CGraphCtl::kCmdSavePdf);
  host.ChooseFile("/tmp/chart.pdf");
  dlg.Dispatch(right);
  ASSERT_EQ(host.exports.size(), 2u);
  EXPECT_TRUE(host.exports[1].pdf);
  EXPECT_EQ(PolylinesIn(host.exports[1].pages[0], CGraphCtl::kFirstColor), PolylinesIn(screen, CGraphCtl::kFirstColor));

  // Dismissed menu, cancelled file dialog: nothing written. A failed write says where.
  dlg.Dispatch(right);
  host.ChooseMenu(CGraphCtl::kCmdSavePng);
  host.CancelFile();
  dlg.Dispatch(right);
  EXPECT_EQ(host.exports.size(), 2u);
  EXPECT_TRUE(host.boxes.empty());
  host.ChooseMenu(CGraphCtl::kCmdSavePng);
  host.ChooseFile("/nonexistent/chart.png");
  host.FailNextExport();
  dlg.Dispatch(right);
  EXPECT_EQ(host.Texts(), std::vector<std::string>{"Failed to save the chart as /nonexistent/chart.png!"});
}

}  // namespace

namespace {

// A curve of points (level, time) with a measuring point and a reflect level.
TTDRScanCurve Curve(std::vector<std::pair<int, int>> points, int measTime, int measLevel, int reflectLevel,
                    const std::string& name = {}) {
  TTDRScanCurve c;
  c.Count = static_cast<uint8_t>(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    c.TDRLevel[i] = static_cast<uint8_t>(points[i].first);
    c.TransitTime[i] = points[i].second;
  }
  c.MeasTime = measTime;
  c.MeasLevel = static_cast<uint8_t>(measLevel);
  c.ReflectLevel = static_cast<uint8_t>(reflectLevel);
  c.ReflectTime = -1;
  c.SetFileName(name);
  return c;
}

using ChartTdr = Fixture;

TEST_F(ChartTdr, OneCurveWithItsMeasuringAndReflectPoint) {
  TTDRScanCurve curve = Curve({{10, 1000}, {20, 2000}, {30, 3000}}, 1500, 15, 25);
  EXPECT_EQ(chart.DrawTdrCurve(curve), 1);
  // The walk: segment 0 holds the measure time, segment 1 the reflect level 25.
  EXPECT_EQ(curve.ReflectTime, 2500);
  const RecordingCanvas c = Paint();
  // Integer mapping: x = 45 + (t - 1000) * 315 / 2000, y = 255 - (level - 10) * 240 / 20.
  const std::string green = "pen " + std::to_string(CGraphCtl::kSecondColor) + ",1,0";
  std::vector<std::string> lines;
  for (const auto& op : c.ops)
    if (op.rfind("line ", 0) == 0) lines.push_back(op);
  EXPECT_EQ(lines, (std::vector<std::string>{"line 45,255,45,255", "line 45,255,202,135", "line 202,135,360,15"}));
  for (const char* circle : {"ellipse 41,251,49,259", "ellipse 198,131,206,139", "ellipse 356,11,364,19"})
    EXPECT_TRUE(HasOp(c, circle)) << circle;
  // Squares of half size 5: the measuring point (1500, 15) and the reflect point (2500, 25).
  EXPECT_TRUE(HasOp(c, "rect 118,190,128,200"));
  EXPECT_TRUE(HasOp(c, "rect 276,70,286,80"));
  // Integer labels: levels at the left edge, five times below the plot.
  for (const auto& [text, x, y] : std::vector<std::tuple<std::string, int, int>>{{"30", 41, 11},
                                                                                 {"20", 41, 131},
                                                                                 {"10", 41, 259},
                                                                                 {"1000", 45, 259},
                                                                                 {"1500", 124, 259},
                                                                                 {"2000", 202, 259},
                                                                                 {"2500", 280, 259},
                                                                                 {"3000", 360, 259}}) {
    bool found = false;
    for (const auto& t : c.texts)
      if (t.text == text && t.x == x && t.y == y) found = true;
    EXPECT_TRUE(found) << text;
  }
  const auto* tdr = FindText(c, "TDR");
  ASSERT_NE(tdr, nullptr);
  EXPECT_EQ(tdr->x, 22);
  EXPECT_EQ(tdr->y, 135);
  EXPECT_NE(FindText(c, "Trans time(psecond)"), nullptr);

  // The coordinate box reads the curve's own time range.
  ui::Notification down(kChart, ui::Event::MouseDown);
  down.point = {202, 135};
  dlg.Dispatch(down);
  EXPECT_EQ(chart.PopupText(), "x=1996.8,y=20.0");
}

TEST_F(ChartTdr, EmptyRangesAreRefusedWithFrameAndGridLeft) {
  struct Case {
    const char* name;
    TTDRScanCurve curve;
  } cases[] = {
      {"equal first and last level", Curve({{10, 1000}, {40, 2000}, {10, 3000}}, 0, 0, 0)},
      {"equal first and last time", Curve({{10, 1000}, {20, 2000}, {30, 1000}}, 0, 0, 0)},
  };
  for (auto& c : cases) {
    host.Clear();
    EXPECT_EQ(chart.DrawTdrCurve(c.curve), 0) << c.name;
    EXPECT_EQ(host.Texts(), std::vector<std::string>{CGraphCtl::kMsgTdrFailed}) << c.name;
    const RecordingCanvas p = Paint();
    EXPECT_TRUE(HasOp(p, "polyline 45,15 361,15 361,256 45,256 45,15")) << c.name;
    EXPECT_TRUE(p.texts.empty()) << c.name << ": no labels";
    for (const auto& op : p.ops) EXPECT_NE(op.rfind("ellipse", 0), 0u) << c.name;
  }
}

TEST_F(ChartTdr, CurveWithoutPointsDrawsTheAxesOfThePreviousRanges) {
  TTDRScanCurve first = Curve({{10, 1000}, {30, 3000}}, 0, 0, 0);
  ASSERT_EQ(chart.DrawTdrCurve(first), 1);
  TTDRScanCurve empty;
  EXPECT_EQ(chart.DrawTdrCurve(empty), 1);
  EXPECT_TRUE(host.boxes.empty());
  const RecordingCanvas c = Paint();
  for (const char* s : {"30", "10", "1000", "3000", "TDR", "Trans time(psecond)"}) EXPECT_NE(FindText(c, s), nullptr) << s;
}

TEST_F(ChartTdr, TenCurvesInPaletteColoursWithTheirLegend) {
  std::vector<TTDRScanCurve> curves;
  for (int k = 0; k < 10; ++k)
    curves.push_back(Curve({{0, 1000 + k}, {127, 5000 + k}}, 0, 0, 0, "TDRScan3000" + std::to_string(k) + ".trp"));
  EXPECT_EQ(chart.DrawTdrCurves(curves.data(), 10, 1000, 5009, 0, 127), 1);
  EXPECT_EQ(chart.m_axisTimeMin, 1000);
  EXPECT_EQ(chart.m_axisTimeMax, 5009);
  const RecordingCanvas c = PaintAsDrawn();
  // Legend line k from 45 + 12 * 315 / 16 = 281 to 45 + 13 * 315 / 16 = 300 at y = 15 + 240 * (8 + k) / 16:
  // the ninth on the plot's bottom edge, the tenth below it.
  EXPECT_TRUE(HasOp(c, "line 281,135,300,135"));
  EXPECT_TRUE(HasOp(c, "line 281,255,300,255"));
  EXPECT_TRUE(HasOp(c, "line 281,270,300,270"));
  const auto* tenth = FindText(c, "TDRScan30009.trp");
  ASSERT_NE(tenth, nullptr);
  EXPECT_EQ(tenth->x, 300);
  EXPECT_EQ(tenth->y, 270);
  EXPECT_EQ(tenth->color, CGraphCtl::kPalette[9]);
  EXPECT_EQ(tenth->align, ui::align::Left | ui::align::Baseline);
  // Each curve in its own pen colour, in palette order.
  std::vector<std::string> pens;
  for (const auto& op : c.ops)
    if (op.rfind("pen ", 0) == 0 && (pens.empty() || pens.back() != op)) pens.push_back(op);
  for (int k = 0; k < 10; ++k)
    EXPECT_NE(std::find(pens.begin(), pens.end(), "pen " + std::to_string(CGraphCtl::kPalette[k]) + ",1,0"), pens.end())
        << k;
  // Labels: levels in eighths with one decimal, times truncated.
  for (const char* s : {"0.0", "63.5", "127.0", "1000", "3004", "5009"}) EXPECT_NE(FindText(c, s), nullptr) << s;
  const auto* tdr = FindText(c, "TDR");
  ASSERT_NE(tdr, nullptr);
  EXPECT_EQ(tdr->x, 14);
}

TEST_F(ChartTdr, SeveralCurvesRefuseAnEmptyRange) {
  std::vector<TTDRScanCurve> curves{Curve({{0, 1000}, {127, 5000}}, 0, 0, 0)};
  EXPECT_EQ(chart.DrawTdrCurves(curves.data(), 1, 1000, 1000, 0, 127), 0);
  EXPECT_EQ(host.Texts(), std::vector<std::string>{CGraphCtl::kMsgTdrFailed});
}

// ---- Texts that would meet ----

// The program's charts whose texts met: on a canvas with text metrics no two
// text boxes meet, and against the same picture where texts have no size
// only the texts that met moved (along their way, by the least amount) or
// were left out (value labels with no room).
TEST(ChartTexts, NoTwoTextsMeetAndOnlyThoseThatMetMove) {
  ui::testing::ScriptedHost host;
  for (const chart_testing::ChartCase& c : chart_testing::CollidingCharts()) {
    CGraphCtl chart;
    chart.OnSize(c.client);
    c.draw(chart);
    ASSERT_TRUE(host.boxes.empty()) << c.name;
    RecordingCanvas measured(c.client);
    chart_testing::TextTap laid(measured);
    chart.OnPaint(laid);
    SizelessTextCanvas sizeless(c.client);
    chart_testing::TextTap asDrawn(sizeless);
    chart.OnPaint(asDrawn);
    ASSERT_GE(asDrawn.texts.size(), 10u) << c.name;
    for (const std::string& o : chart_testing::Overlaps(laid)) ADD_FAILURE() << c.name << ": " << o;
    for (const std::string& f : chart_testing::LayoutFaults(asDrawn, laid)) ADD_FAILURE() << c.name << ": " << f;
  }
}

// Where the texts meet, the places of the mover and of the text it clears.
TEST(ChartTexts, LabelsGiveWayByTheLeastAmount) {
  ui::testing::ScriptedHost host;
  // The time chart's lowest value labels (top edge 251 + their height 14 on this canvas) clear the time
  // labels below them (top edge 259): up by 6. The turned titles stand clear of labels 4 characters wide
  // (30 pixels here, from 11 to 41) only at the picture's edge, where they stop; the labels still under them
  // are left out.
  CGraphCtl chart;
  chart.OnSize({400, 300});
  chart.DrawTimeChart(0, nullptr, nullptr, nullptr, 0, 240, 0, 100, 0, 20, 2, 0);
  RecordingCanvas c({400, 300});
  chart.OnPaint(c);
  auto at = [&](const std::string& text, int x) -> const RecordingCanvas::TextRecord* {
    for (const auto& t : c.texts)
      if (t.text == text && t.x == x) return &t;
    return nullptr;
  };
  ASSERT_NE(at("0.0", 41), nullptr);
  EXPECT_EQ(at("0.0", 41)->y, 245) << "lowest left label";
  ASSERT_NE(at("0.0", 364), nullptr);
  EXPECT_EQ(at("0.0", 364)->y, 245) << "lowest right label";
  ASSERT_NE(at("0.0", 45), nullptr);
  EXPECT_EQ(at("0.0", 45)->y, 259) << "the time axis' first label keeps its place";
  ASSERT_NE(at("Moist(%)", 11), nullptr) << "the title's box starts at the picture's edge";
  EXPECT_EQ(at("Moist(%)", 11)->y, 180);
  ASSERT_NE(at("EC-Kavra(mS/cm)", 11), nullptr);
  // "Moist(%)" (61 pixels long here) spans y 149 .. 210 and so covers the labels whose tops are at 161 and 191
  // (37.5, 25.0), but not those at 131 and 221; the right axis keeps all its labels.
  EXPECT_EQ(at("37.5", 41), nullptr);
  EXPECT_EQ(at("25.0", 41), nullptr);
  ASSERT_NE(at("12.5", 41), nullptr);
  EXPECT_EQ(at("12.5", 41)->y, 221);
  ASSERT_NE(at("100.0", 41), nullptr);
  EXPECT_EQ(at("100.0", 41)->y, 11);
  EXPECT_NE(at("12.5", 364), nullptr);

  // The compensation chart's top label (top edge 11) moves below its title's bottom edge (14).
  const double T[] = {0, 20, 40};
  const double m[] = {0, 30000, 31000};
  chart.DrawCompensation(2, m, T, m, CGraphCtl::TPolyCoeffs{29000, 50, 0, 0, 0, 0});
  c = RecordingCanvas({400, 300});
  chart.OnPaint(c);
  ASSERT_NE(at("31000", 45), nullptr);
  EXPECT_EQ(at("31000", 45)->y, 14);
  ASSERT_NE(at("TDR Counter", 53), nullptr);
  EXPECT_EQ(at("TDR Counter", 53)->y, 0);
}

}  // namespace
