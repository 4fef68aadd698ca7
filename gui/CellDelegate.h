// The cells of a report list, painted as the standard item delegate paints
// them but without its cost for the common cell: one row of text, not
// selected, focused or under the mouse, that fits its column. Such a cell
// gets its background and its text, laid out once and kept (a log shows the
// same texts over and over: "sent", "read", command names); the standard
// delegate lays the text out three times each time it paints it (its size,
// its elision, then the text drawn). Any other cell, and every cell under a
// style that does not draw item views the common way, is left to the
// standard delegate.
#pragma once

#include <QFont>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ui/Controls.h"

namespace gui {

class CellDelegate : public QStyledItemDelegate {
 public:
  CellDelegate(ui::ReportList& list, QObject* parent) : QStyledItemDelegate(parent), list_(list) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  // A text laid out for a column width and alignment; no layout when the
  // text does not fit on one line (the standard delegate elides it).
  struct Key {
    std::string_view text;
    int width;
    int align;
    bool operator==(const Key& o) const { return width == o.width && align == o.align && text == o.text; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<std::string_view>()(k.text) ^ (static_cast<size_t>(k.width) * 31 + static_cast<size_t>(k.align));
    }
  };
  struct Laid {
    std::string text;  // the key's text points here
    std::unique_ptr<QTextLayout> layout;
    int height = 0;  // of its bounding rectangle, rounded
  };
  const Laid& LayOut(const std::string& text, const QRect& textRect, Qt::Alignment align,
                     const QStyleOptionViewItem& option) const;
  bool CommonStyle(const QStyle* style) const;

  ui::ReportList& list_;
  mutable std::unordered_map<Key, std::unique_ptr<Laid>, KeyHash> laid_;
  mutable QFont font_;  // the font of the texts laid out
  mutable Qt::LayoutDirection direction_ = Qt::LeftToRight;
  mutable const QStyle* style_ = nullptr;  // the style last asked about, and its answer
  mutable bool common_ = false;
};

}  // namespace gui
