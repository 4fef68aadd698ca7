// Check boxes (push-like ones as toggle buttons) and radio buttons; the
// radios of one group exclude each other.
#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "gui/Binder.h"
#include "gui/ControlKit.h"
#include "gui/RenderSupport.h"

namespace gui {

namespace {

using ui::ControlKind;

// PushLike wins over the kind, so a push-like check box or radio becomes a checkable push button.
QWidget* Make(Binder& binder, ui::Control& c, const ui::Item&) {
  const int id = c.Id();
  QAbstractButton* b = nullptr;
  if (c.Has(ui::style::PushLike)) {
    auto* p = new QPushButton(binder.Body());
    p->setCheckable(true);
    p->setAutoDefault(false);
    p->setMinimumWidth(Px(80));
    b = p;
  } else if (c.Kind() == ControlKind::Check) {
    b = new QCheckBox(binder.Body());
  } else {
    b = new QRadioButton(binder.Body());
  }
  if (c.Kind() == ControlKind::Radio) {
    // Qt's auto-exclusion acts among all buttons under one parent, and every control here shares
    // the binder's body, so exclusion is left to a button group for each RadioGroup.
    b->setAutoExclusive(false);
    binder.RadioGroup(c.RadioGroup())->addButton(b, id);
  }
  // A click on a radio checks it and unchecks every other radio of its group in the dialog's
  // model; any other button takes its own checked state.
  QObject::connect(b, &QAbstractButton::clicked, binder.Guard(), [&binder, id, b] {
    ui::Dialog& dlg = binder.Dlg();
    ui::Control& me = dlg.Ctl(id);
    if (me.Kind() == ControlKind::Radio) {
      for (int other : dlg.ControlOrder()) {
        ui::Control* r = dlg.Find(other);
        if (r->Kind() == ControlKind::Radio && r->RadioGroup() == me.RadioGroup())
          r->SetCheckFromView(other == id ? 1 : 0);
      }
    } else {
      me.SetCheckFromView(b->isChecked() ? 1 : 0);
    }
    binder.Dispatch({id, ui::Event::Click});
  });
  return b;
}

void Apply(Binder&, ui::Control& c, QWidget* w) {
  auto* ab = dynamic_cast<QAbstractButton*>(w);
  if (!ab) return;
  ab->setText(Q(c.Text()));
  QButtonGroup* g = ab->group();
  // An exclusive group lets no button be unchecked directly.
  if (g && ab->isChecked() && !c.GetCheck()) g->setExclusive(false);
  ab->setChecked(c.GetCheck() != 0);
  // Exclusivity is turned back on afterwards, so a user's click still leaves only one radio of the
  // group checked.
  if (g) g->setExclusive(true);
}

}  // namespace

const ControlKit kCheckKit{Make, Apply, ControlKit::Fit::KeepSize};

}  // namespace gui
