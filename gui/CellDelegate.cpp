#include "gui/CellDelegate.h"

#include <QPainter>
#include <QStyle>
#include <QTextLine>
#include <QTextOption>
#include <QWidget>

#include "gui/RenderSupport.h"

namespace gui {

namespace {

// Texts kept at most; a log brings new ones without end (times, bytes).
constexpr size_t kMaxLaidOut = 2048;

}  // namespace

bool CellDelegate::CommonStyle(const QStyle* style) const {
  if (style != style_) {
    style_ = style;
    // The styles that paint an item view's cell as the common style does:
    // its background brush, then its text in the palette's text colour.
    const QString name = style ? style->name() : QString();
    common_ = name.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0 ||
              name.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0;
  }
  return common_;
}

// The text laid out as the common style lays out an item's text: no wrap,
// the column's alignment, one line as wide as the text rectangle.
const CellDelegate::Laid& CellDelegate::LayOut(const std::string& text, const QRect& textRect, Qt::Alignment align,
                                               const QStyleOptionViewItem& option) const {
  if (option.font != font_ || option.direction != direction_) {
    laid_.clear();
    font_ = option.font;
    direction_ = option.direction;
  }
  const int alignBits = static_cast<int>(align);
  const auto found = laid_.find(Key{text, textRect.width(), alignBits});
  if (found != laid_.end()) return *found->second;
  if (laid_.size() >= kMaxLaidOut) laid_.clear();
  auto laid = std::make_unique<Laid>();
  laid->text = text;
  QTextOption textOption;
  textOption.setWrapMode(QTextOption::ManualWrap);
  textOption.setTextDirection(option.direction);
  textOption.setAlignment(QStyle::visualAlignment(option.direction, align));
  auto layout = std::make_unique<QTextLayout>(Q(text), option.font);
  layout->setTextOption(textOption);
  layout->setCacheEnabled(true);
  layout->beginLayout();
  QTextLine line = layout->createLine();
  bool oneLine = line.isValid();
  if (oneLine) {
    line.setLineWidth(textRect.width());
    line.setPosition(QPointF(0, 0));
    oneLine = !layout->createLine().isValid();
  }
  layout->endLayout();
  if (oneLine && layout->lineAt(0).naturalTextWidth() <= textRect.width()) {
    laid->height = layout->boundingRect().size().toSize().height();
    laid->layout = std::move(layout);
  }
  Laid& kept = *laid;
  laid_.emplace(Key{kept.text, textRect.width(), alignBits}, std::move(laid));
  return kept;
}

void CellDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int row = index.row(), column = index.column();
  const QWidget* widget = option.widget;
  constexpr QStyle::State kOwnLook = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver;
  if ((option.state & kOwnLook) || option.features.testFlag(QStyleOptionViewItem::WrapText) || !widget ||
      !CommonStyle(widget->style()) || row < 0 || row >= list_.GetItemCount() || column < 0 ||
      column >= list_.GetColumnCount())
    return QStyledItemDelegate::paint(p, option, index);
  const ui::Color color = list_.GetItemColor(row);
  static const std::string kNone;
  const auto& texts = list_.Rows()[static_cast<size_t>(row)].texts;
  const std::string& text = static_cast<size_t>(column) < texts.size() ? texts[static_cast<size_t>(column)] : kNone;
  const QStyle* style = widget->style();
  // The text rectangle of a cell without check box or icon: the cell less
  // the focus frame's margin on either side.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
  const Qt::Alignment align = AlignOf(list_.Columns()[static_cast<size_t>(column)].align) | Qt::AlignVCenter;
  const Laid* laid = text.empty() ? nullptr : &LayOut(text, textRect, align, option);
  if (laid && !laid->layout) return QStyledItemDelegate::paint(p, option, index);  // elided

  if (color != ui::kDefaultRowColor) {
    p->fillRect(option.rect, QColor(static_cast<int>(ui::RedOf(color)), static_cast<int>(ui::GreenOf(color)),
                                    static_cast<int>(ui::BlueOf(color))));
  }
  if (!laid) return;
  QColor pen(Qt::black);  // a row in a colour of its own has black text
  if (color == ui::kDefaultRowColor) {
    QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active)) group = QPalette::Inactive;
    pen = option.palette.color(group, QPalette::Text);
  }
  const QRect placed =
      QStyle::alignedRect(Qt::LayoutDirectionAuto, align & Qt::AlignVertical_Mask, QSize(textRect.width(), laid->height), textRect);
  const QPen before = p->pen();
  p->setPen(pen);
  laid->layout->draw(p, QPointF(textRect.x(), placed.top()));
  p->setPen(before);
}

}  // namespace gui
