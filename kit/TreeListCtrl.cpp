/*
 * Keeps every row as a record in records_ and shows a subset of them in a report list, storing
 * each shown row's record index as its item data. Expanding a top row inserts the deeper records
 * that follow it, and collapsing removes the rows below it whose records are deeper. InsertRow and
 * List need Attach first, while AddRow, Clear and OnClick check for a missing dialog.
 */
#include "kit/TreeListCtrl.h"

#include <algorithm>

void CTreeListCtrl::Attach(ui::Dialog& dialog, int id) {
  dialog_ = &dialog;
  id_ = id;
  ui::ReportList& list = List();
  list.SetStyle(list.Style() | ui::style::FullRowSelect);
  list.SetImages(ui::ImageSet::Expander);
  dialog.On(id, ui::Event::ListClick, [this](const ui::Notification& n) { OnClick(n); });
}

ui::ReportList& CTreeListCtrl::List() { return dialog_->List(id_); }

void CTreeListCtrl::AddRow(const std::string& name, const std::string& value, int image, int level) {
  TTreeListRow row;
  row.level = level;
  row.image = image;
  // Without an attached dialog, two columns are assumed. A 4-column list gives name, value and two
  // empty texts.
  const int columns = dialog_ ? List().GetColumnCount() : 2;
  row.texts.assign(static_cast<size_t>(std::max(columns, 2)), std::string());
  row.texts[0] = name;
  row.texts[1] = value;
  row.collapsed = true;
  records_.push_back(std::move(row));
}

void CTreeListCtrl::InsertRow(int position, int recordIndex) {
  if (recordIndex < 0 || recordIndex >= static_cast<int>(records_.size())) return;
  const TTreeListRow& r = records_[static_cast<size_t>(recordIndex)];
  ui::ReportList& list = List();
  const int row = list.InsertItem(position, r.texts.empty() ? std::string() : r.texts[0], r.image);
  list.SetItemIndent(row, r.level);
  // The record index lets OnClick and Collapse map a shown row back to its record.
  list.SetItemData(row, recordIndex);
  for (int c = 1; c < static_cast<int>(r.texts.size()); ++c) list.SetItemText(row, c, r.texts[static_cast<size_t>(c)]);
}

void CTreeListCtrl::Clear() {
  records_.clear();
  if (dialog_) List().DeleteAllItems();
}

void CTreeListCtrl::OnClick(const ui::Notification& n) {
  if (!dialog_ || n.row < 0 || !n.onImage) return;
  ui::ReportList& list = List();
  if (n.row >= list.GetItemCount()) return;
  const int64_t record = list.GetItemData(n.row);
  if (record < 0 || record >= static_cast<int64_t>(records_.size())) return;
  const TTreeListRow& r = records_[static_cast<size_t>(record)];
  if (r.level != 0 || r.image < 0) return;
  // Redraw is turned off while rows are inserted or deleted, then turned back on.
  list.SetRedraw(false);
  if (r.collapsed)
    Expand(n.row, static_cast<int>(record));
  else
    Collapse(n.row, static_cast<int>(record));
  list.SetRedraw(true);
}

void CTreeListCtrl::Expand(int row, int record) {
  TTreeListRow& r = records_[static_cast<size_t>(record)];
  r.collapsed = false;
  int position = row + 1;
  // Example: with records A(0), a(1), b(1), B(0), expanding A at row 0 inserts a at row 1 and b at
  // row 2, then stops at B.
  for (size_t i = static_cast<size_t>(record) + 1; i < records_.size() && records_[i].level > r.level; ++i)
    InsertRow(position++, static_cast<int>(i));
  r.image = 1;
  List().SetItemImage(row, 1);
}

void CTreeListCtrl::Collapse(int row, int record) {
  TTreeListRow& r = records_[static_cast<size_t>(record)];
  r.collapsed = true;
  ui::ReportList& list = List();
  // Stops at the first row whose record is not deeper, or whose item data is not a valid record
  // index.
  while (row + 1 < list.GetItemCount()) {
    const int64_t below = list.GetItemData(row + 1);
    if (below < 0 || below >= static_cast<int64_t>(records_.size()) ||
        records_[static_cast<size_t>(below)].level <= r.level)
      break;
    list.DeleteItem(row + 1);
  }
  r.image = 0;
  list.SetItemImage(row, 0);
}
