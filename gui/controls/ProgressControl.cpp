// The progress bar.
#include <QProgressBar>

#include <algorithm>
#include <cstdint>

#include "gui/Binder.h"
#include "gui/ControlKit.h"
#include "gui/RenderSupport.h"

namespace gui {

namespace {

// The minimum width comes from the item's width, or 260 when that width is zero; the height is
// fixed at 18, and both pass through Px.
QWidget* Make(Binder& binder, ui::Control&, const ui::Item& item) {
  auto* p = new QProgressBar(binder.Body());
  p->setTextVisible(false);
  p->setMinimumWidth(Px(item.width ? item.width : 260));
  p->setFixedHeight(Px(18));
  return p;
}

void Apply(Binder&, ui::Control& c, QWidget* w) {
  auto* p = dynamic_cast<QProgressBar*>(w);
  if (!p) return;
  // The classic bar takes 16-bit bounds.
  const int lo = static_cast<int16_t>(c.Lower()), hi = static_cast<int16_t>(c.Upper());
  // Ordering the two bounds keeps a reversed pair valid. Lower 10 and Upper 1 give the range 1 to
  // 10.
  p->setRange(std::min(lo, hi), std::max(lo, hi));
  // The position is clamped into the ordered range, so in that example a position of 15 shows as
  // 10.
  p->setValue(std::clamp(c.GetPos(), std::min(lo, hi), std::max(lo, hi)));
}

}  // namespace

const ControlKit kProgressKit{Make, Apply, ControlKit::Fit::FillRow, false};

}  // namespace gui
