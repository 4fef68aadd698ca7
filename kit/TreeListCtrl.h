// CTreeListCtrl: a report-view list whose top rows can be expanded to show the
// rows that belong to them (array parameters and their elements).
//
// The owner adds all rows as records first, then displays the level-0 records;
// a click on the image of a level-0 row that has one expands or collapses it.
#pragma once

#include <string>
#include <vector>

#include "ui/Dialog.h"

struct TTreeListRow {
  int level = 0;                   // 0 a top row, 1 a row of the top row before it
  int image = -1;                  // 0 collapsed, 1 expanded, -1 none
  std::vector<std::string> texts;  // name, value, further columns empty
  bool collapsed = true;
};

class CTreeListCtrl {
 public:
  enum { IDB_TREE_IMAGES = 143 };

  // Prepares the dialog's list control: full-row selection and the
  // collapsed/expanded images; clicks on it come here.
  void Attach(ui::Dialog& dialog, int id);

  // Appends a record (not displayed yet).
  void AddRow(const std::string& name, const std::string& value, int image, int level);
  // Displays record recordIndex at the given row position.
  void InsertRow(int position, int recordIndex);
  // Removes all records and rows.
  void Clear();
  // The click handler (NM_CLICK).
  void OnClick(const ui::Notification& n);

  const std::vector<TTreeListRow>& Records() const { return records_; }
  ui::ReportList& List();

 private:
  void Expand(int row, int record);
  void Collapse(int row, int record);

  ui::Dialog* dialog_ = nullptr;
  int id_ = 0;
  std::vector<TTreeListRow> records_;
};
