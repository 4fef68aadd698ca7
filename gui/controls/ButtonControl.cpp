// Push buttons, and the owner-drawn buttons (a small flat area that takes a click).
#include <QPushButton>

#include <algorithm>

#include "gui/Binder.h"
#include "gui/ControlKit.h"
#include "gui/RenderSupport.h"

namespace gui {

namespace {

// A push button keeps room either side of its text, as the classic buttons
// did; the style's own size leaves the longest texts touching the frame.
class PushButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
  QSize sizeHint() const override {
    QSize s = QPushButton::sizeHint();
    if (!isFlat() && !text().isEmpty()) s.setWidth(std::max(s.width(), fontMetrics().horizontalAdvance(text()) + Px(16)));
    return s;
  }
};

QWidget* Make(Binder& binder, ui::Control& c, const ui::Item& item) {
  const int id = c.Id();
  auto* b = new PushButton(binder.Body());
  if (c.Has(ui::style::OwnerDraw)) {
    b->setFlat(true);
    b->setFixedSize(Px(item.width ? item.width : 12), Px(item.height ? item.height : 12));
    b->setFocusPolicy(Qt::NoFocus);
  } else {
    b->setMinimumWidth(Px(80));
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  b->setAutoDefault(true);
  b->setDefault(c.Has(ui::style::DefaultButton));
  QObject::connect(b, &QPushButton::clicked, binder.Guard(), [&binder, id] { binder.Dispatch({id, ui::Event::Click}); });
  return b;
}

void Apply(Binder&, ui::Control& c, QWidget* w) {
  auto* pb = dynamic_cast<QPushButton*>(w);
  if (pb && !c.Has(ui::style::OwnerDraw)) pb->setText(Q(c.Text()));
}

}  // namespace

const ControlKit kButtonKit{Make, Apply, ControlKit::Fit::KeepSize, false};

}  // namespace gui
