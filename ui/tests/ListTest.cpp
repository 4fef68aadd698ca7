/*
 * Tests for the report list and combo controls on their own: row and column texts, selection and
 * focus states, tree data, sorting and combo items. A ReportList stores a text per row and column
 * along with per-row state, image, indent and data. Inserting or deleting rows or columns shifts
 * these so each stays with its row. Combos are reached through a dialog's controls, and their text
 * and current selection are kept in step.
 */
#include <gtest/gtest.h>

#include "ui/Controls.h"
#include "ui/Dialog.h"

using namespace ui;

namespace {

// Collects one column's texts from top to bottom, so a whole column can be compared in a single
// check.
std::vector<std::string> Column(const ReportList& l, int col) {
  std::vector<std::string> out;
  for (int r = 0; r < l.GetItemCount(); ++r) out.push_back(l.GetItemText(r, col));
  return out;
}

TEST(ReportList, RowsAndColumnsKeepTheirTextsWhenOthersComeAndGo) {
  ReportList l;
  l.InsertColumn(0, "Name", 180);
  l.InsertColumn(1, "Value", 100, Align::Right);
  EXPECT_EQ(l.InsertItem(0, "b"), 0);
  EXPECT_EQ(l.InsertItem(0, "a"), 0);
  // With two rows, position 99 appends at index 2.
  EXPECT_EQ(l.InsertItem(99, "c"), 2) << "a position past the end appends";
  EXPECT_TRUE(l.SetItemText(1, 1, "2"));
  EXPECT_FALSE(l.SetItemText(3, 0, "x"));
  EXPECT_FALSE(l.SetItemText(0, 2, "x")) << "no such column";
  // A column inserted at index 0 moves the existing texts one column to the right and starts empty
  // in every row.
  l.InsertColumn(0, "No", 30);
  EXPECT_EQ(Column(l, 1), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(l.GetItemText(1, 2), "2");
  EXPECT_EQ(Column(l, 0), (std::vector<std::string>{"", "", ""}));
  EXPECT_TRUE(l.DeleteColumn(0));
  EXPECT_TRUE(l.DeleteItem(0));
  EXPECT_EQ(Column(l, 0), (std::vector<std::string>{"b", "c"}));
  // A row past the end reads as an empty text rather than failing.
  EXPECT_EQ(l.GetItemText(5, 0), "");
  EXPECT_EQ(l.Columns()[1].align, Align::Right);
  l.DeleteAllItems();
  EXPECT_EQ(l.GetItemCount(), 0);
}

TEST(ReportList, SelectionIsSingleUnlessMultiSelect) {
  ReportList l;
  l.InsertColumn(0, "No", 30);
  for (int i = 0; i < 4; ++i) l.InsertItem(i, std::to_string(i));
  l.SetItemState(1, state::Selected | state::Focused, state::Selected | state::Focused);
  // Without MultiSelect, selecting row 3 clears row 1's selection but leaves its focus.
  l.SetItemState(3, state::Selected, state::Selected);
  EXPECT_EQ(l.GetSelectedCount(), 1);
  EXPECT_EQ(l.GetNextItem(-1, state::Selected), 3);
  EXPECT_EQ(l.GetFocusedRow(), 1) << "selection and focus are separate states";
  l.SetStyle(style::MultiSelect);
  l.SetItemState(0, state::Selected, state::Selected);
  EXPECT_EQ(l.GetSelectedCount(), 2);
  // The search starts after row 0, so the next selected row is 3.
  EXPECT_EQ(l.GetNextItem(0, state::Selected), 3);
  l.DeleteItem(0);
  // After row 0 is deleted, the selected row 3 becomes row 2.
  EXPECT_EQ(l.GetNextItem(-1, state::Selected), 2) << "states move with their rows";
  // Replaces the whole selection with the given rows and sets the focus row.
  l.SetSelectionFromView({0}, 0);
  EXPECT_EQ(l.GetSelectedCount(), 1);
  EXPECT_EQ(l.GetFocusedRow(), 0);
}

TEST(ReportList, TreeRowsCarryImageIndentAndData) {
  ReportList l;
  l.InsertColumn(0, "Name", 180);
  l.InsertItem(0, "Offset[0]", 0);
  l.InsertItem(1, "Offset[1]");
  l.SetItemIndent(1, 1);
  l.SetItemData(1, 7);
  EXPECT_EQ(l.GetItemImage(0), 0);
  // A row inserted without an image index reads -1.
  EXPECT_EQ(l.GetItemImage(1), -1);
  EXPECT_EQ(l.GetItemIndent(1), 1);
  EXPECT_EQ(l.GetItemData(1), 7);
  l.EnsureVisible(1);
  l.InsertItem(0, "first");
  // EnsureVisible(1) asked for "Offset[1]", and inserting a row above it moves the request to 2.
  EXPECT_EQ(l.VisibleRequest(), 2) << "the row to show follows insertions";
}

TEST(ReportList, SortByDataIsStableAndMovesStatesWithTheRows) {
  ReportList l;
  l.InsertColumn(0, "Key", 40);
  l.InsertColumn(1, "Name", 80);
  // key: data; the names tell rows with equal keys apart.
  const std::vector<std::pair<int64_t, std::string>> rows{{3, "c1"}, {1, "a1"}, {3, "c2"}, {2, "b"}, {1, "a2"}};
  for (size_t i = 0; i < rows.size(); ++i) {
    const int r = l.InsertItem(static_cast<int>(i), std::to_string(rows[i].first));
    l.SetItemText(r, 1, rows[i].second);
    l.SetItemData(r, rows[i].first);
  }
  l.SetItemState(2, state::Selected | state::Focused, state::Selected | state::Focused);  // "c2"
  l.EnsureVisible(2);
  const uint64_t before = l.Revision();
  // Sorts by item data. Rows with equal keys keep their order, so c1 stays before c2.
  l.SortItems([](int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; });
  EXPECT_EQ(Column(l, 1), (std::vector<std::string>{"a1", "a2", "b", "c1", "c2"}));
  EXPECT_EQ(l.GetItemData(2), 2);
  // The selected, focused row "c2" ends at index 4, after "c1".
  EXPECT_EQ(l.GetNextItem(-1, state::Selected), 4);
  EXPECT_EQ(l.GetFocusedRow(), 4);
  EXPECT_EQ(l.VisibleRequest(), 4) << "the row to show moves with it";
  EXPECT_GT(l.Revision(), before);

  // A comparison that finds every row equal leaves the order as it is.
  l.SortItems([](int64_t, int64_t) { return 0; });
  EXPECT_EQ(Column(l, 1), (std::vector<std::string>{"a1", "a2", "b", "c1", "c2"}));
  // Descending keys still keep equal rows in their prior order: c1, then c2.
  l.SortItems([](int64_t a, int64_t b) { return a > b ? -1 : a < b ? 1 : 0; });
  EXPECT_EQ(Column(l, 1), (std::vector<std::string>{"c1", "c2", "b", "a1", "a2"}));
}

TEST(Combo, ItemsSelectionAndTextStayConsistent) {
  Dialog dlg(1, "c");
  dlg.SetLayout(lay::Column({lay::DropList(10), lay::Combo(11).Style(style::Sorted)}));
  Control& list = dlg.Ctl(10);
  for (const char* s : {"1200", "2400", "4800"}) list.AddString(s);
  EXPECT_TRUE(list.SetCurSel(2));
  EXPECT_EQ(list.Text(), "4800");
  EXPECT_TRUE(list.DeleteString(0));
  // Deleting item 0 moves the selection from index 2 to 1, still on "4800".
  EXPECT_EQ(list.GetCurSel(), 1);
  EXPECT_FALSE(list.SetCurSel(7));
  // A failed SetCurSel clears the selection.
  EXPECT_EQ(list.GetCurSel(), -1);
  list.SetText("2400");
  EXPECT_EQ(list.GetCurSel(), 0) << "a drop-down list's text selects its item";
  list.SetText("9999");
  EXPECT_EQ(list.GetCurSel(), -1);
  // A drop-down list cannot hold text that matches none of its items.
  EXPECT_EQ(list.Text(), "");
  Control& sorted = dlg.Ctl(11);
  for (const char* s : {"b", "c", "a"}) sorted.AddString(s);
  // The Sorted style puts each string into order as it is added.
  EXPECT_EQ(sorted.Items(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(dlg.SetText(11, "free text")) << "an editable combo takes any text";
  EXPECT_EQ(sorted.GetCurSel(), -1);
}

}  // namespace
