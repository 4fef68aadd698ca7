// Static text: a label the code addresses by its number.
#include <QFrame>
#include <QLabel>

#include "gui/Binder.h"
#include "gui/ControlKit.h"
#include "gui/RenderSupport.h"

namespace gui {

namespace {

QWidget* Make(Binder& binder, ui::Control& c, const ui::Item&) {
  auto* l = new QLabel(binder.Body());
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
  return l;
}

void Apply(Binder&, ui::Control& c, QWidget* w) {
  if (auto* l = dynamic_cast<QLabel*>(w)) l->setText(Q(c.Text()));
}

}  // namespace

const ControlKit kStaticKit{Make, Apply};

}  // namespace gui
