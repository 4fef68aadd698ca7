// The rows of a ui::ReportList as a Qt table model, and the column widths of
// a list in its own font.
#pragma once

#include <QAbstractTableModel>

#include "ui/Controls.h"

class QTableView;
class QWidget;

namespace gui {

class ListModel : public QAbstractTableModel {
 public:
  explicit ListModel(ui::ReportList& list) : list_(list) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // The list changed: the view reads it again.
  void Reset();
  // The list lost `dropped` rows at the top and grew at the end: the view
  // takes away and adds those rows only, and repaints the rows from
  // `firstChanged` on that changed; the rows it already shows keep their
  // layout. False (nothing done) when the rows do not add up.
  bool Follow(int dropped, int firstChanged);

 private:
  ui::ReportList& list_;
  int rows_ = 0;  // the rows the view knows of
};

// How much wider than the classic 8-point dialog font a widget's font sets text.
double ColumnScale(const QWidget& w);
// A column as wide as asked, scaled to the list's font, and never narrower
// than its title.
int ColumnWidth(const QTableView& v, const ui::ListColumn& col);

}  // namespace gui
