// The printout of a time chart: one landscape page, the chart's window scaled
// to the page, the whole run from the chart's axis time minimum, the paper
// colours and the date of printing; nothing after Cancel.
#include "chart/GraphPrint.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "ui/testing/RecordingCanvas.h"
#include "ui/testing/ScriptedHost.h"

namespace {

constexpr int kList = 1484;
constexpr int kChart = 1900;

class ChartDlg : public ui::Dialog {
 public:
  ChartDlg() : ui::Dialog(900, "Chart") {
    using namespace ui::lay;
    SetLayout(Column({Report(kList).Size(400, 300), ChartOver(kChart, kList)}));
  }
};

struct ChartPrint : ::testing::Test {
  ui::testing::ScriptedHost host;
  ChartDlg dlg;
  CGraphCtl chart;
  std::vector<int64_t> time;
  std::vector<float> moist, ec;

  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_EQ(chart.CreateOver(dlg, kList), 1);
    // A run of 721 one-second samples whose window has moved on to [480, 720].
    for (int i = 0; i <= 720; ++i) {
      time.push_back(i);
      moist.push_back(static_cast<float>(i % 100));
      ec.push_back(10);
    }
    chart.DrawTimeChart(1, time.data() + 720, moist.data() + 720, ec.data() + 720, 480, 720, 0, 100, 0, 20, 2, 0);
  }
  CGraphPrint Filled() {
    CGraphPrint print;
    print.m_count = static_cast<int32_t>(time.size());
    print.m_time = time.data();
    print.m_curve1 = moist.data();
    print.m_curve2 = ec.data();
    print.m_firstMin = 0;
    print.m_firstMax = 100;
    print.m_secondMin = 0;
    print.m_secondMax = 20;
    return print;
  }
  static const ui::testing::RecordingCanvas::TextRecord* FindText(const ui::testing::RecordingCanvas& c,
                                                                   const std::string& s) {
    for (const auto& t : c.texts)
      if (t.text == s) return &t;
    return nullptr;
  }
};

TEST_F(ChartPrint, OneLandscapePageWithTheWholeRunFromTimeZero) {
  CGraphPrint print = Filled();
  chart.m_axisTimeMin = 0;  // as the cyclic tests do before printing
  print.PrintChart(chart, 2, 0);
  ASSERT_EQ(host.prints.size(), 1u);
  const auto& job = host.prints[0];
  EXPECT_EQ(job.title, "KavraTool");
  EXPECT_TRUE(job.landscape);
  ASSERT_EQ(job.pages.size(), 1u);
  const auto& page = job.pages[0];
  // The window's 400 x 300 pixels stretched over the 1100 x 850 page.
  ASSERT_FALSE(page.ops.empty());
  EXPECT_EQ(page.ops.front(), "scale 2.75,2.83333");
  // Frame solid, grid dotted.
  const std::vector<std::string> expectFrame{"pen " + std::to_string(CGraphCtl::kAxisColor) + ",1,0",
                                             "polyline 45,15 361,15 361,256 45,256 45,15",
                                             "pen " + std::to_string(CGraphCtl::kAxisColor) + ",1,2",
                                             "line 45,45,360,45", "line 84,15,84,255"};
  // (The fonts the page's texts are measured in may come first.)
  auto frame = page.ops.begin() + 1;
  while (frame != page.ops.end() && frame->rfind("font ", 0) == 0) ++frame;
  ASSERT_GE(page.ops.end() - frame, 5);
  EXPECT_EQ(std::vector<std::string>(frame, frame + 5), expectFrame);
  // The run from 0 to 720: the first curve starts at the left edge and ends at the right one.
  std::string red;
  for (size_t i = 0; i + 1 < page.ops.size(); ++i)
    if (page.ops[i] == "pen " + std::to_string(CGraphCtl::kFirstColor) + ",1,0" &&
        page.ops[i + 1].rfind("polyline", 0) == 0)
      red = page.ops[i + 1];
  ASSERT_FALSE(red.empty());
  EXPECT_EQ(red.rfind("polyline 45,255 ", 0), 0u) << red.substr(0, 60);
  EXPECT_NE(red.find(" 360,"), std::string::npos) << "sample 720 lands on the right edge";
  // Time labels from 0 to 720, the left axis in the first curve's colour, the
  // right one in the second's, and the date beside the time title.
  for (const char* s : {"0.0", "90.0", "720.0"}) EXPECT_NE(FindText(page, s), nullptr) << s;
  const auto* left = FindText(page, "100.0");
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->color, CGraphCtl::kFirstColor);
  EXPECT_EQ(left->x, 41);
  EXPECT_EQ(left->y, 11);
  const auto* right = FindText(page, "20.0");
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right->color, CGraphCtl::kSecondColor);
  const auto* date = FindText(page, "Date: 12:00:00  12-12-2025");
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->x, 354);
  EXPECT_EQ(date->y, 275);
  const auto* moistTitle = FindText(page, "Moist(%)");
  ASSERT_NE(moistTitle, nullptr);
  EXPECT_EQ(moistTitle->color, CGraphCtl::kFirstColor);
  const auto* ecTitle = FindText(page, "EC-Kavra(mS/cm)");
  ASSERT_NE(ecTitle, nullptr);
  EXPECT_EQ(ecTitle->color, CGraphCtl::kSecondColor);
  // The range bytes became the chart's value ranges.
  EXPECT_EQ(chart.m_secondMax, 20);
}

TEST_F(ChartPrint, TitlesFollowKindAndUnit) {
  CGraphPrint print = Filled();
  print.PrintChart(chart, 1, 1);
  ASSERT_EQ(host.prints.size(), 1u);
  EXPECT_NE(FindText(host.prints[0].pages[0], "TDRLevel"), nullptr);
  EXPECT_NE(FindText(host.prints[0].pages[0], "Time(ms)"), nullptr);
}

TEST_F(ChartPrint, CancelPrintsNothing) {
  CGraphPrint print = Filled();
  host.CancelNextPrint();
  print.PrintChart(chart, 2, 0);
  EXPECT_TRUE(host.prints.empty());
}

TEST_F(ChartPrint, NoSamplesPrintAxesOnly) {
  CGraphPrint print;
  print.PrintChart(chart, 2, 0);
  ASSERT_EQ(host.prints.size(), 1u);
  const auto& page = host.prints[0].pages[0];
  for (const auto& op : page.ops) EXPECT_NE(op.rfind("polyline 45,255", 0), 0u) << op;
  EXPECT_NE(FindText(page, "Moist(%)"), nullptr);
}

}  // namespace
