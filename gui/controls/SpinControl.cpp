// An up-down control. Attached to an edit it is drawn by the edit's widget
// (see EditControl.cpp); alone it is a pair of plain arrows.
#include "gui/Binder.h"
#include "gui/ControlKit.h"
#include "gui/RenderSupport.h"
#include "gui/controls/SpinEdit.h"

namespace gui {

namespace {

QWidget* Make(Binder& binder, ui::Control& c, const ui::Item&) {
  const int id = c.Id();
  auto* s = new SpinEdit(binder.Body());
  s->Edit()->setReadOnly(true);
  s->setFixedWidth(Px(20));
  s->onStep = [&binder, id](int steps) {
    binder.Dlg().SpinBy(id, steps);
    Binder::FlushAll();
  };
  return s;
}

// Enabled and shown is all a spin has to show.
void Apply(Binder&, ui::Control&, QWidget*) {}

}  // namespace

const ControlKit kSpinKit{Make, Apply};

}  // namespace gui
