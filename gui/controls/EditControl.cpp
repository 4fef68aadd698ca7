// Edit fields: one line (with an attached spin when the layout gives one) or
// several lines.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>

#include <algorithm>

#include "gui/Binder.h"
#include "gui/ControlKit.h"
#include "gui/RenderSupport.h"
#include "gui/controls/SpinEdit.h"

namespace gui {

namespace {

// A read-only field shows the window's face behind its text, as the classic
// read-only edit does, so that nobody takes it for a field to type in.
void ShowReadOnly(QWidget* e, bool readOnly) {
  // The application palette for this widget is the one no call here has changed, so switching back
  // from read-only restores the normal Base colour.
  const QPalette app = QApplication::palette(e);
  QPalette p = e->palette();
  p.setColor(QPalette::Base, app.color(readOnly ? QPalette::Window : QPalette::Base));
  e->setPalette(p);
}

QWidget* MakeMultiline(Binder& binder, ui::Control& c, const ui::Item& item) {
  const int id = c.Id();
  auto* e = new QPlainTextEdit(binder.Body());
  e->setReadOnly(c.Has(ui::style::ReadOnly));
  ShowReadOnly(e, c.Has(ui::style::ReadOnly));
  e->setTabChangesFocus(true);
  e->setMinimumHeight(e->fontMetrics().lineSpacing() * std::max(3, item.lines) + Px(10));
  if (!c.Has(ui::style::WantReturn)) {
    // As the classic multi-line edit: Enter presses the default button,
    // Ctrl+Enter makes a new line.
    e->installEventFilter(new Relay(e, [&binder, e](QObject*, QEvent* ev) {
      if (ev->type() != QEvent::KeyPress) return false;
      auto* k = static_cast<QKeyEvent*>(ev);
      if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) return false;
      if (k->modifiers() & Qt::ControlModifier) {
        e->insertPlainText(QStringLiteral("\n"));
      } else {
        // The dialog's changes reach the widgets at once; returning true keeps the edit from also
        // inserting the line break.
        binder.Dlg().PressEnter();
        Binder::FlushAll();
      }
      return true;
    }));
  }
  QObject::connect(e, &QPlainTextEdit::textChanged, binder.Guard(), [&binder, e, id] {
    // textChanged also fires when Apply calls setPlainText; without this check, Apply's own writes
    // would come back as Change events.
    if (binder.Applying()) return;
    // The text is stored in the control's form, the same form Apply compares against before
    // writing.
    binder.Dlg().Ctl(id).SetTextFromView(FromWidgetText(e->toPlainText()));
    binder.Dispatch({id, ui::Event::Change});
  });
  return e;
}

QWidget* Make(Binder& binder, ui::Control& c, const ui::Item& item) {
  if (c.Has(ui::style::Multiline)) return MakeMultiline(binder, c, item);
  const int id = c.Id();
  QWidget* w = nullptr;
  QLineEdit* e = nullptr;
  if (item.spinId) {
    auto* s = new SpinEdit(binder.Body());
    e = s->Edit();
    const int spin = item.spinId;
    // The spin arrows step the spin control, not the edit text itself; the flush then shows the
    // result in the widgets.
    s->onStep = [&binder, spin](int steps) {
      binder.Dlg().SpinBy(spin, steps);
      Binder::FlushAll();
    };
    s->setReadOnly(c.Has(ui::style::ReadOnly));
    ShowReadOnly(e, c.Has(ui::style::ReadOnly));
    w = s;
    binder.ShowAlsoIn(spin, s);
  } else {
    e = new QLineEdit(binder.Body());
    e->setReadOnly(c.Has(ui::style::ReadOnly));
    ShowReadOnly(e, c.Has(ui::style::ReadOnly));
    w = e;
  }
  if (c.Has(ui::style::Password)) e->setEchoMode(QLineEdit::Password);
  if (c.Has(ui::style::Number))
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
  if (c.Has(ui::style::AlignRight)) e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QObject::connect(e, &QLineEdit::textEdited, binder.Guard(), [&binder, id](const QString& t) {
    binder.Dlg().Ctl(id).SetTextFromView(S(t));
    binder.Dispatch({id, ui::Event::Change});
  });
  // With chars but no stretch the width is fixed, plus 18 pixels for the spin arrows; with
  // stretch, chars is only a minimum; with no chars the minimum is 10 characters beside a spin and
  // 12 otherwise.
  if (item.chars && !item.stretch) w->setFixedWidth(CharsWidth(w, item.chars) + (item.spinId ? Px(18) : 0));
  else if (item.chars) w->setMinimumWidth(CharsWidth(w, item.chars));
  else w->setMinimumWidth(CharsWidth(w, item.spinId ? 10 : 12));
  return w;
}

void Apply(Binder&, ui::Control& c, QWidget* w) {
  if (auto* e = dynamic_cast<QPlainTextEdit*>(w)) {
    // Setting the text only when it differs keeps the cursor and scroll position of an unchanged
    // field.
    if (FromWidgetText(e->toPlainText()) != c.Text()) e->setPlainText(ToWidgetText(c.Text()));
    return;
  }
  QLineEdit* le = dynamic_cast<QLineEdit*>(w);
  // A spin field is not a line edit itself, so its inner edit takes the text.
  if (auto* s = dynamic_cast<SpinEdit*>(w)) le = s->Edit();
  if (le && S(le->text()) != c.Text()) le->setText(Q(c.Text()));
}

}  // namespace

const ControlKit kEditKit{Make, Apply, ControlKit::Fit::FillRow};

}  // namespace gui
