// A group box the code addresses (its title changes).
#include <QGroupBox>

#include "gui/Binder.h"
#include "gui/ControlKit.h"
#include "gui/RenderSupport.h"

namespace gui {

namespace {

QWidget* Make(Binder& binder, ui::Control&, const ui::Item&) { return new QGroupBox(binder.Body()); }

void Apply(Binder&, ui::Control& c, QWidget* w) {
  if (auto* g = dynamic_cast<QGroupBox*>(w)) g->setTitle(Q(c.Text()));
}

}  // namespace

const ControlKit kGroupBoxKit{Make, Apply};

}  // namespace gui
