/*
 * Paints column 0 of a tree list row: the item panel, then a small box at the row's indent with a
 * minus bar (plus an upright bar when the image is 0), then the text beside it; other columns
 * paint as usual. OnImage uses the same indent arithmetic as paint, so a click test matches the
 * drawn box.
 */
#include "gui/TreeDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include "gui/RenderSupport.h"

namespace gui {

// Example at 96 dpi with indent 2: left is 32, so x from 32 to 47 lies on the image.
bool TreeDelegate::OnImage(int x, int indent) {
  const int left = Px(indent * kLevelIndent);
  return x >= left && x < left + Px(kImageWidth);
}

void TreeDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (index.column() != 0) return QStyledItemDelegate::paint(p, option, index);
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  const QWidget* w = opt.widget;
  QStyle* style = w ? w->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, p, w);
  const int row = index.row();
  const int left = opt.rect.left() + Px(list_.GetItemIndent(row) * kLevelIndent);
  const int image = list_.GetItemImage(row);
  // A negative image draws no box, but the text below still starts after the image slot.
  if (image >= 0) {
    const int box = Px(9);
    QRect r(left + (Px(kImageWidth) - box) / 2, opt.rect.center().y() - box / 2, box, box);
    p->save();
    const bool selected = opt.state & QStyle::State_Selected;
    p->setPen(selected ? opt.palette.color(QPalette::HighlightedText) : QColor(128, 128, 128));
    p->setBrush(selected ? Qt::NoBrush : QBrush(Qt::white));
    p->drawRect(r);
    p->setPen(selected ? opt.palette.color(QPalette::HighlightedText) : Qt::black);
    const int c = r.center().y(), m = r.center().x();
    p->drawLine(r.left() + 2, c, r.right() - 2, c);
    if (image == 0) p->drawLine(m, r.top() + 2, m, r.bottom() - 2);
    p->restore();
  }
  // The text starts past the image slot and a 2-pixel gap.
  opt.rect.setLeft(left + Px(kImageWidth) + Px(2));
  opt.showDecorationSelected = true;
  // The panel is drawn already: draw the text only.
  opt.backgroundBrush = Qt::NoBrush;
  style->drawControl(QStyle::CE_ItemViewItem, &opt, p, w);
}

}  // namespace gui
