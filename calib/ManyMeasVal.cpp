/*
 * Builds the "Measuring Value List" window as one report list with a Close button, and refills it
 * on request. ShowValues clears the list, writes one numbered row per value and then a final
 * Average row, with every number formatted by CCalculate.
 */
#include "calib/ManyMeasVal.h"

#include "probemath/Calculate.h"

CManyMeasVal::CManyMeasVal() : ui::Dialog(IDD, "Measuring Value List") {
  // Read alongside the owner's results, so it opens beside the owner.
  SetPlacement(Placement::BesideOwner);
  using namespace ui::lay;
  SetLayout(Column({
      Report(IDC_LIST).Style(ui::style::FullRowSelect | ui::style::GridLines).Size(200, 220).Stretch(1),
      ButtonRow({Button(ui::IDCANCEL, "Close")}),
  }));
}

CManyMeasVal::~CManyMeasVal() {
  if (IsOpen()) DestroyWindow();
}

bool CManyMeasVal::OnInitDialog() {
  ui::ReportList& list = List(IDC_LIST);
  list.InsertColumn(0, "", 0);
  list.InsertColumn(1, "No", 60, ui::Align::Right);
  list.InsertColumn(2, "Measuring Value", 100, ui::Align::Right);
  list.SetStyle(list.Style() | ui::style::FullRowSelect | ui::style::GridLines);
  return ui::Dialog::OnInitDialog();
}

void CManyMeasVal::ShowValues(int n, const double* values, double mean) {
  ui::ReportList& list = List(IDC_LIST);
  // Redraw is off while the rows are rebuilt and is turned back on after the Average row.
  list.SetRedraw(false);
  list.DeleteAllItems();
  CCalculate calc;
  for (int i = 0; i < n; ++i) {
    list.InsertItem(i, "");
    list.SetItemText(i, 1, std::to_string(i + 1));
    list.SetItemText(i, 2, calc.FormatNumber(values[i], 12, 5, 0));
  }
  // With n below 0 there are no value rows and Average goes to index 0. Otherwise it follows the
  // values: n = 3 fills rows 0..2 and puts Average at row 3.
  const int last = list.InsertItem(n < 0 ? 0 : n, "");
  list.SetItemText(last, 1, "Average");
  list.SetItemText(last, 2, calc.FormatNumber(mean, 12, 5, 0));
  list.SetRedraw(true);
}
