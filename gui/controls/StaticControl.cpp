// Static text: a label the code addresses by its number.
#include <QEvent>
#include <QFrame>
#include <QLabel>

#include <algorithm>

#include "gui/Binder.h"
#include "gui/ControlKit.h"
#include "gui/RenderSupport.h"

namespace gui {

namespace {

// A one-line text stretched over its row (a status or a count that changes
// often): its width comes from the row, not from its text, so a new text is
// only painted. A bare label would have the whole dialog laid out again for
// each new text; here the dialog is laid out again only when the text no
// longer fits the width it has.
class SteadyText : public QWidget {
 public:
  explicit SteadyText(QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {
    // The label fills its background itself (the window's, as the dialog
    // under it would): a new text repaints the label alone, not the dialog
    // and this holder beneath it as well.
    label_->setAutoFillBackground(true);
  }
  QLabel* Label() const { return label_; }
  void SetText(const QString& text) {
    if (text == label_->text()) return;
    label_->setText(text);
    Refit();
  }
  QSize sizeHint() const override {
    if (!hint_.isValid()) hint_ = label_->sizeHint();
    return hint_;
  }
  QSize minimumSizeHint() const override {
    if (!minimum_.isValid()) minimum_ = label_->minimumSizeHint();
    return minimum_;
  }

 protected:
  bool event(QEvent* e) override {
    // The label asks its parent for a new layout when its text or font changes.
    if (e->type() == QEvent::LayoutRequest) {
      Refit();
      return true;
    }
    return QWidget::event(e);
  }
  void resizeEvent(QResizeEvent*) override { label_->setGeometry(rect()); }

 private:
  // A new layout only when the text has outgrown the width the row gives it.
  void Refit() {
    if (hint_.isValid() && isVisible()) {
      // Measured only when the widest characters might not fit.
      const QFontMetrics fm = label_->fontMetrics();
      const QString& text = label_->text();
      const int room = width() - 2 * label_->margin() - 2 * label_->frameWidth() - std::max(0, label_->indent());
      if (text.size() * fm.maxWidth() <= room || fm.horizontalAdvance(text) <= room) return;
    }
    hint_ = minimum_ = QSize();
    updateGeometry();
  }

  QLabel* label_;
  mutable QSize hint_, minimum_;
};

QWidget* Make(Binder& binder, ui::Control& c, const ui::Item& item) {
  const bool steady = item.stretch > 0 && !c.Has(ui::style::Multiline);
  SteadyText* holder = steady ? new SteadyText(binder.Body()) : nullptr;
  QLabel* l = holder ? holder->Label() : new QLabel(binder.Body());
  l->setTextFormat(Qt::PlainText);
  if (c.Has(ui::style::Sunken)) {
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMargin(Px(2));
  }
  l->setAlignment((c.Has(ui::style::AlignRight)    ? Qt::AlignRight
                   : c.Has(ui::style::AlignCenter) ? Qt::AlignHCenter
                                                   : Qt::AlignLeft) |
                  Qt::AlignVCenter);
  l->setWordWrap(c.Has(ui::style::Multiline));
  if (c.Has(ui::style::Bold)) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  }
  if (holder) return holder;
  return l;
}

void Apply(Binder&, ui::Control& c, QWidget* w) {
  if (auto* steady = dynamic_cast<SteadyText*>(w)) steady->SetText(Q(c.Text()));
  else if (auto* l = dynamic_cast<QLabel*>(w)) l->setText(Q(c.Text()));
}

}  // namespace

const ControlKit kStaticKit{Make, Apply};

}  // namespace gui
