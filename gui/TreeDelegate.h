// Column 0 of a tree list: the indent of the row's level, its expander image
// (plus for collapsed, minus for expanded), then the text.
#pragma once

#include <QStyledItemDelegate>

#include "ui/Controls.h"

namespace gui {

class TreeDelegate : public QStyledItemDelegate {
 public:
  static constexpr int kLevelIndent = 16;  // pixels per level
  static constexpr int kImageWidth = 16;

  TreeDelegate(ui::ReportList& list, QObject* parent) : QStyledItemDelegate(parent), list_(list) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Whether x (from the row's left edge) lies on the expander image of a row
  // at this indent level.
  static bool OnImage(int x, int indent);

 private:
  ui::ReportList& list_;
};

}  // namespace gui
