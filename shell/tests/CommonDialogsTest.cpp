/*
 * Tests the progress window, the please-wait window, the about box and the tree-list control
 * against a scripted host that records modeless windows, modal calls and waits. ProgDlgTest gives
 * each progress window an owner dialog with id 500, so the tests can check that it is disabled and
 * enabled again. The tree-list fixture lays out one tree control and adds six records on two
 * levels. It lists only the level-0 records, collapsed, and the tests then click rows and compare
 * the names shown.
 */
#include <gtest/gtest.h>

#include <functional>

#include "shell/AboutDlg.h"
#include "kit/ProgDlg.h"
#include "kit/Tips.h"
#include "kit/TreeListCtrl.h"
#include "ui/testing/ScriptedHost.h"

namespace {

// Counts what the progress window tells its view about one control.
struct CountingView : ui::DialogView {
  // Id of the one control whose changes are counted.
  int id;
  int changes = 0;
  explicit CountingView(int watched) : id(watched) {}
  // Counts only the watched control, so changes to the bar or other controls do not count.
  void Changed(int changed) override {
    if (changed == id) ++changes;
  }
};

class ProgDlgTest : public ::testing::Test {
 protected:
  ui::testing::ScriptedHost host;
  ui::Dialog owner{500, "Owner"};
};

TEST_F(ProgDlgTest, PercentageFollowsRangeStepAndPosition) {
  // Each case sets range and step, acts, then checks the text, the percent control and the bar.
  // For example, range 1..10 stepped once by 2 from 1 gives position 3 and (3-1)/(10-1) = 22%.
  // Stepping past the end wraps both text and bar, while setting past the end wraps only the text
  // and stops the bar at the upper bound.
  struct Case {
    const char* what;
    int lower, upper, step;
    std::function<void(CProgDlg&)> act;
    const char* percent;
    int pos;
  } cases[] = {
      {"scan window: stepped once from 1", 1, 10, 2, [](CProgDlg& p) { p.StepIt(); }, "22%", 3},
      {"set to the upper end", 0, 100, 10, [](CProgDlg& p) { p.SetPos(100); }, "100%", 100},
      {"set to the middle", 0, 200, 10, [](CProgDlg& p) { p.SetPos(100); }, "50%", 100},
      {"offset from 50", 0, 100, 10, [](CProgDlg& p) { p.SetPos(50); p.OffsetPos(30); }, "80%", 80},
      {"stepped past the end: modulo 100, the bar starts over", 0, 100, 10,
       [](CProgDlg& p) { p.SetPos(100); p.StepIt(); }, "10%", 10},
      {"set beyond the end: the bar stops there", 0, 100, 10, [](CProgDlg& p) { p.SetPos(150); }, "50%", 100},
      {"empty range shows 0", 5, 5, 1, [](CProgDlg& p) { p.SetPos(5); }, "0%", 5},
      {"bounds are 16-bit", 0, 70000, 10, [](CProgDlg& p) { p.SetPos(0); }, "0%", 0},
  };
  // A new window for each case, so no range, step or position carries over.
  for (const auto& c : cases) {
    CProgDlg progress;
    ASSERT_TRUE(progress.Create(&owner));
    progress.SetRange(c.lower, c.upper);
    progress.SetStep(c.step);
    c.act(progress);
    EXPECT_EQ(progress.PercentText(), c.percent) << c.what;
    EXPECT_EQ(progress.GetDlgItemText(CProgDlg::IDC_PROGDLG_PERCENT), c.percent) << c.what;
    EXPECT_EQ(progress.Ctl(CProgDlg::IDC_PROGDLG_PROGRESS).GetPos(), c.pos) << c.what;
    progress.DestroyWindow();
  }
  // The bounds are kept as 16-bit values: 70000 comes back as 70000 - 65536 = 4464.
  CProgDlg wide;
  wide.SetRange(0, 70000);  // 70000 does not fit into 16 bits
  EXPECT_EQ(wide.Upper(), static_cast<int16_t>(70000));
}

TEST_F(ProgDlgTest, OpensWithItsInitialValuesAndTitle) {
  CProgDlg progress;
  // Before any position is set the text has the spaced " 0 %" form, unlike the "N%" form written
  // later.
  EXPECT_EQ(progress.PercentText(), " 0 %");
  EXPECT_EQ(progress.Lower(), 0);
  EXPECT_EQ(progress.Upper(), 100);
  EXPECT_EQ(progress.Step(), 10);
  ASSERT_TRUE(progress.Create(&owner));
  EXPECT_EQ(progress.Title(), "Progress");
  EXPECT_EQ(progress.GetDlgItemText(CProgDlg::IDC_PROGDLG_PERCENT), " 0 %");
  EXPECT_EQ(progress.Ctl(CProgDlg::IDC_PROGDLG_PROGRESS).Upper(), 100);
  EXPECT_EQ(progress.Ctl(CProgDlg::IDC_PROGDLG_PROGRESS).GetStep(), 10);
  // Create opens the window modeless through the host, owned by the dialog with id 500.
  ASSERT_EQ(host.modeless.size(), 1u);
  EXPECT_EQ(host.modeless[0].resourceId, CProgDlg::IDD);
  EXPECT_EQ(host.modeless[0].ownerId, 500);
  progress.DestroyWindow();

  // With 129 passed in, the title becomes Configuration instead of Progress.
  CProgDlg titled(129);
  titled.Create(&owner);
  EXPECT_EQ(titled.Title(), "Configuration");
}

TEST_F(ProgDlgTest, PercentTextIsRewrittenOnlyWhenItChanges) {
  CProgDlg progress;
  progress.Create(&owner);
  CountingView view(CProgDlg::IDC_PROGDLG_PERCENT);
  progress.SetView(&view);
  progress.SetPos(10);  // 10%
  progress.SetPos(10);  // same text
  progress.SetRange(0, 1000);
  // 101 of 0..1000 is still 10%, the same text, so the control is not rewritten.
  progress.SetPos(101);  // still 10%
  EXPECT_EQ(view.changes, 1);
  progress.SetPos(200);  // 20%
  EXPECT_EQ(view.changes, 2);
  progress.SetView(nullptr);
}

TEST_F(ProgDlgTest, CancelSetsAFlagAndLeavesTheWindowOpen) {
  CProgDlg progress;
  progress.Create(&owner);
  // Cancel and Escape both raise a flag that CheckCancelButton returns once and then clears, and
  // neither closes the window.
  EXPECT_TRUE(progress.Click(ui::IDCANCEL));
  EXPECT_TRUE(progress.IsOpen());
  EXPECT_EQ(progress.CheckCancelButton(), 1);
  EXPECT_EQ(progress.CheckCancelButton(), 0);
  progress.PressEscape();
  EXPECT_TRUE(progress.IsOpen());
  EXPECT_EQ(progress.CheckCancelButton(), 1);
  progress.PressEnter();  // Enter does nothing
  EXPECT_TRUE(progress.IsOpen());
  EXPECT_EQ(progress.CheckCancelButton(), 0);

  // The user presses Cancel while the loop waits between two readings.
  host.CancelAtWait(2);
  // The host presses Cancel at its second wait, which StepIt gives it the chance to reach, so the
  // flag is up afterwards.
  progress.StepIt();
  EXPECT_EQ(progress.CheckCancelButton(), 1);
  EXPECT_EQ(progress.CheckCancelButton(), 0);
  EXPECT_TRUE(progress.IsOpen());
}

// Create disables an enabled owner and records that. Only then do DestroyWindow or the destructor
// enable it again, so an owner that was already disabled stays disabled.
TEST_F(ProgDlgTest, OwnerIsReEnabledOnlyWhenCreationDisabledIt) {
  {
    CProgDlg progress;
    progress.Create(&owner);
    EXPECT_FALSE(owner.IsWindowEnabled());
    EXPECT_TRUE(progress.OwnerDisabledByCreate());
    progress.DestroyWindow();
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_FALSE(progress.IsOpen());
  }
  owner.EnableWindow(false);
  {
    CProgDlg progress;
    progress.Create(&owner);
    EXPECT_FALSE(progress.OwnerDisabledByCreate());
    progress.DestroyWindow();
    EXPECT_FALSE(owner.IsWindowEnabled());
  }
  owner.EnableWindow(true);
  {
    // Destroyed with its object: the owner comes back as well.
    CProgDlg progress;
    // Leaving the scope without DestroyWindow still gives the owner back.
    progress.Create(&owner);
  }
  EXPECT_TRUE(owner.IsWindowEnabled());
}

TEST(Tips, ShowsPleaseWaitWhileItsScopeLasts) {
  ui::testing::ScriptedHost host;
  ui::Dialog owner(500, "Owner");
  {
    // The window opens when the scope starts and is gone when it ends, leaving no modeless window
    // on top.
    CTipsScope tips(&owner);
    EXPECT_TRUE(tips.Window().IsOpen());
    EXPECT_EQ(tips.Window().Title(), "");
    bool found = false;
    ui::ForEachItem(tips.Window().Layout(), [&](const ui::Item& i) { found |= i.text == "Please Wait..."; });
    EXPECT_TRUE(found);
    ASSERT_EQ(host.modeless.size(), 1u);
    EXPECT_EQ(host.modeless[0].resourceId, CTips::IDD);
    EXPECT_EQ(host.modeless[0].ownerId, 500);
  }
  EXPECT_EQ(host.TopModeless(), nullptr);
}

TEST(AboutDlg, ShowsTheVersionAndClosesWithOk) {
  ui::testing::ScriptedHost host;
  CAboutDlg about;
  // The scripted modal handler presses Enter, which closes the box with IDOK.
  host.ExpectModal(CAboutDlg::IDD, [](ui::Dialog& d) { d.PressEnter(); });
  EXPECT_EQ(about.DoModal(), ui::IDOK);
  EXPECT_EQ(about.Title(), "About");
  bool found = false;
  ui::ForEachItem(about.Layout(), [&](const ui::Item& i) { found |= i.text == "KavraTool Version 2.43.12"; });
  EXPECT_TRUE(found);
  EXPECT_EQ(about.Ctl(ui::IDOK).Text(), "OK");
}

// A dialog with a tree list of three columns, filled as an owner fills it.
class TreeListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace ui::lay;
    dlg.SetLayout(Column({Tree(1050)}));
    dlg.OpenWindow(nullptr);
    tree.Attach(dlg, 1050);
    auto& list = dlg.List(1050);
    list.InsertColumn(0, "Name", 100);
    list.InsertColumn(1, "Value", 100);
    list.InsertColumn(2, "Unit", 50);
    // The third argument is the row's image (0 for an expandable array, -1 for none) and the
    // fourth its level.
    tree.AddRow("Coeffs", "", 0, 0);      // 0: an array
    tree.AddRow("Coeffs[0]", "1.5", -1, 1);
    tree.AddRow("Coeffs[1]", "2.5", -1, 1);
    tree.AddRow("Mode", "3", -1, 0);      // 3: a plain value
    tree.AddRow("Limits", "", 0, 0);      // 4: another array
    tree.AddRow("Limits[0]", "9", -1, 1);
    // Only level-0 records get a list row. InsertRow takes the record index for both arguments,
    // and that index becomes the row's item data.
    for (int i = 0; i < static_cast<int>(tree.Records().size()); ++i)
      if (tree.Records()[static_cast<size_t>(i)].level == 0) tree.InsertRow(i, i);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    auto& list = dlg.List(1050);
    for (int r = 0; r < list.GetItemCount(); ++r) names.push_back(list.GetItemText(r, 0));
    return names;
  }
  // Row of the first item with that name, or the row count when none is shown.
  int RowOf(const std::string& name) {
    auto names = Names();
    return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
  }

  ui::testing::ScriptedHost host;
  ui::Dialog dlg{141, "Parameters"};
  CTreeListCtrl tree;
};

TEST_F(TreeListTest, FillingShowsTheTopRowsCollapsed) {
  EXPECT_EQ(Names(), (std::vector<std::string>{"Coeffs", "Mode", "Limits"}));
  auto& list = dlg.List(1050);
  EXPECT_EQ(list.Images(), ui::ImageSet::Expander);
  EXPECT_TRUE(list.Style() & ui::style::FullRowSelect);
  EXPECT_EQ(list.GetItemImage(0), 0);
  EXPECT_EQ(list.GetItemImage(1), -1);
  // Row 2 shows Limits, which is record 4.
  EXPECT_EQ(list.GetItemData(2), 4);
  ASSERT_EQ(tree.Records()[1].texts.size(), 3u);
  EXPECT_EQ(tree.Records()[1].texts[1], "1.5");
  EXPECT_EQ(tree.Records()[1].texts[2], "");
  for (const auto& r : tree.Records()) EXPECT_TRUE(r.collapsed);
}

TEST_F(TreeListTest, OnlyTheImageOfAnArrayRowExpandsAndCollapses) {
  auto& list = dlg.List(1050);
  // The steps run in order, each on the list the one before left. Only a click on the image of a
  // level-0 array row opens or closes its children. Text clicks, rows without an image and level-1
  // rows change nothing.
  struct Step {
    const char* what;
    std::string row;
    bool onImage;
    std::vector<std::string> shown;
  } steps[] = {
      {"text of an array row", "Coeffs", false, {"Coeffs", "Mode", "Limits"}},
      {"image of an array row", "Coeffs", true, {"Coeffs", "Coeffs[0]", "Coeffs[1]", "Mode", "Limits"}},
      {"a row without image", "Mode", true, {"Coeffs", "Coeffs[0]", "Coeffs[1]", "Mode", "Limits"}},
      {"a level-1 row", "Coeffs[0]", true, {"Coeffs", "Coeffs[0]", "Coeffs[1]", "Mode", "Limits"}},
      {"the last array row", "Limits", true, {"Coeffs", "Coeffs[0]", "Coeffs[1]", "Mode", "Limits", "Limits[0]"}},
      {"collapse the first", "Coeffs", true, {"Coeffs", "Mode", "Limits", "Limits[0]"}},
      {"collapse the last", "Limits", true, {"Coeffs", "Mode", "Limits"}},
  };
  for (const auto& s : steps) {
    ASSERT_TRUE(dlg.ClickRow(1050, RowOf(s.row), false, s.onImage)) << s.what;
    EXPECT_EQ(Names(), s.shown) << s.what;
    // Redrawing must be back on after every click, including the ones that change nothing.
    EXPECT_TRUE(list.RedrawOn()) << s.what;
  }
  // After expanding: image 1, children indented by their level and keyed by their record.
  dlg.ClickRow(1050, 0, false, true);
  EXPECT_EQ(list.GetItemImage(0), 1);
  EXPECT_FALSE(tree.Records()[0].collapsed);
  // Coeffs[0] sits on row 1, indented by its level 1, and row 2 carries record 2.
  EXPECT_EQ(list.GetItemIndent(1), 1);
  EXPECT_EQ(list.GetItemData(2), 2);
  EXPECT_EQ(list.GetItemText(1, 1), "1.5");
  dlg.ClickRow(1050, 0, false, true);
  EXPECT_EQ(list.GetItemImage(0), 0);
  EXPECT_TRUE(tree.Records()[0].collapsed);
}

TEST_F(TreeListTest, ClearRemovesRecordsAndRows) {
  dlg.ClickRow(1050, 0, false, true);
  // Clear empties records and rows but keeps the three columns, so the control can be filled
  // again.
  tree.Clear();
  EXPECT_TRUE(tree.Records().empty());
  EXPECT_EQ(dlg.List(1050).GetItemCount(), 0);
  EXPECT_EQ(dlg.List(1050).GetColumnCount(), 3);
}

}  // namespace
