// A small picture the code addresses (the tick beside a finished step).
#include <QLabel>

#include "gui/Binder.h"
#include "gui/ControlKit.h"
#include "gui/Pictures.h"
#include "gui/RenderSupport.h"

namespace gui {

namespace {

QWidget* Make(Binder& binder, ui::Control&, const ui::Item&) {
  auto* l = new QLabel(binder.Body());
  l->setMinimumSize(Px(16), Px(16));
  // A tick that is not shown yet keeps its room, so the controls beside it
  // do not move when the step is done.
  QSizePolicy policy = l->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  l->setSizePolicy(policy);
  return l;
}

void Apply(Binder&, ui::Control& c, QWidget* w) {
  auto* l = dynamic_cast<QLabel*>(w);
  if (!l) return;
  if (c.Image()) l->setPixmap(PictureFor(c.Image()));
  else l->clear();
}

}  // namespace

const ControlKit kPictureKit{Make, Apply, ControlKit::Fit::KeepSize};

}  // namespace gui
