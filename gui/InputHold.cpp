// How the input hold keeps the user's input while the bus waits and hands it
// out afterwards: what it holds, what it lets through at once (the button
// that acts during waits, an open question) and where each held event goes.
#include "gui/InputHold.h"

#include <QApplication>
#include <QWheelEvent>
#include <QWindow>

#include "gui/Renderer.h"

namespace gui {

InputHold::InputHold() {
  later_.setSingleShot(true);
  since_.start();
  QObject::connect(&later_, &QTimer::timeout, this, [this] { Release(); });
  if (qApp) qApp->installEventFilter(this);
}

InputHold::~InputHold() {
  if (qApp) qApp->removeEventFilter(this);
}

void InputHold::Release(bool atCheck) {
  if (depth > 0) {
    if (!held_.empty()) later_.start(0);
    return;
  }
  while (!held_.empty()) {
    // A press waits (a while) for its release: both go to the same
    // window, even when the window under the pointer changes in between.
    if (IsPress(held_.front().type) && !ReleaseHeld() && since_.elapsed() - held_.front().when < kPressWaitMs) {
      later_.start(50);
      return;
    }
    Held h = std::move(held_.front());
    held_.pop_front();
    delivering_ = true;
    Deliver(h, atCheck);
    delivering_ = false;
  }
}

bool InputHold::eventFilter(QObject* receiver, QEvent* e) {
  // A key reaches the program in two steps: its shortcut override, then
  // the press. When the first step starts a bus wait (Return in a list
  // that chooses what to read), the press comes only after the wait; it is
  // the key the user pressed before the wait, so it goes on to where Qt
  // sends it, as it would without a wait. Held behind the input made
  // during the wait, it would act a second time on whatever then has the
  // focus (the dialog's default button).
  if (depth == 0 && e->type() == QEvent::ShortcutOverride) {
    keyBeforeWait_ = KeyStroke(e);
    return false;
  }
  // (Qt hands the press to the window and then to its focus widget: each
  // delivery is let through; a later stroke has a later time.)
  if (depth == 0 && e->type() == QEvent::KeyPress && keyBeforeWait_ && *keyBeforeWait_ == KeyStroke(e))
    return false;
  // Once the bus is free, input still queues behind held input, so that
  // nothing overtakes it (a release behind its held press).
  if (depth == 0 && (held_.empty() || delivering_)) return false;
  // What acts during waits takes its input at once.
  if (depth > 0 && ActsNow(receiver, e)) return false;
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      const auto* m = static_cast<QMouseEvent*>(e);
      Held h;
      h.type = e->type();
      h.global = m->globalPosition();
      h.button = m->button();
      h.buttons = m->buttons();
      h.modifiers = m->modifiers();
      if (QWidget* w = WidgetOf(receiver)) h.madeIn = w->window();
      Keep(std::move(h));
      return true;
    }
    case QEvent::Wheel: {
      const auto* w = static_cast<QWheelEvent*>(e);
      Held h;
      h.type = e->type();
      h.global = w->globalPosition();
      h.buttons = w->buttons();
      h.modifiers = w->modifiers();
      h.pixelDelta = w->pixelDelta();
      h.angleDelta = w->angleDelta();
      if (QWidget* in = WidgetOf(receiver)) h.madeIn = in->window();
      Keep(std::move(h));
      return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      Held h;
      h.type = e->type();
      h.key.reset(static_cast<QKeyEvent*>(e->clone()));
      Keep(std::move(h));
      return true;
    }
    case QEvent::ShortcutOverride:
      // Accepted: no shortcut fires now; the key itself comes next and is held.
      e->accept();
      return true;
    case QEvent::MouseMove:
    case QEvent::ContextMenu:
      // Pointer moves (and drags) wait for nothing: a click is delivered
      // where it was made.
      return true;
    case QEvent::Close:
      if (!e->spontaneous()) return false;
      {
        Held h;
        h.type = e->type();
        h.closing = WidgetOf(receiver);
        Keep(std::move(h));
      }
      e->ignore();
      return true;
    default: return false;
  }
}

InputHold::Stroke InputHold::KeyStroke(const QEvent* e) {
  const auto* k = static_cast<const QKeyEvent*>(e);
  return {k->key(), k->modifiers(), k->timestamp()};
}

bool InputHold::ActsDuringWaits(QWidget* w) {
  if (!w || !w->isVisible() || !w->isEnabled()) return false;
  if (w->window()->property(kActsDuringWaits).toBool()) return true;
  auto* window = dynamic_cast<DialogWindow*>(w->window());
  if (!window) return false;
  const int id = window->Dlg().ActsDuringWaits();
  return id != 0 && window->Main().WidgetFor(id) == w;
}

bool InputHold::ActsNow(QObject* receiver, QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // The window first gets the press, then the widget under the pointer.
      QWidget* at = WidgetOf(receiver);
      if (at && at->isWindow() && !receiver->isWidgetType()) {
        const auto* m = static_cast<QMouseEvent*>(e);
        if (QWidget* child = at->childAt(at->mapFromGlobal(m->globalPosition().toPoint()))) at = child;
      }
      if (!ActsDuringWaits(at)) return false;
      if (auto* button = qobject_cast<QAbstractButton*>(at)) livePress_ = button;
      return true;
    }
    case QEvent::MouseButtonRelease: {
      // A release goes where its press went.
      if (livePress_ && livePress_->isDown()) return true;
      QWidget* w = WidgetOf(receiver);
      return w && w->window()->property(kActsDuringWaits).toBool();
    }
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      QWidget* focus = QApplication::focusWidget();
      if (ActsDuringWaits(focus)) return true;
      // Escape is the Cancel button's key: a window whose Cancel acts during
      // waits takes it wherever its focus stands.
      if (static_cast<const QKeyEvent*>(e)->key() != Qt::Key_Escape || !focus) return false;
      auto* window = dynamic_cast<DialogWindow*>(focus->window());
      return window && window->Dlg().ActsDuringWaits() == ui::IDCANCEL &&
             ActsDuringWaits(window->Main().WidgetFor(ui::IDCANCEL));
    }
    case QEvent::Close: {
      QWidget* w = WidgetOf(receiver);
      return w && w->property(kActsDuringWaits).toBool();
    }
    default: return false;
  }
}

bool InputHold::ReleaseHeld() const {
  for (const Held& h : held_) {
    if (h.type == QEvent::MouseButtonRelease) return true;
  }
  return false;
}

void InputHold::Keep(Held h) {
  h.when = since_.elapsed();
  held_.push_back(std::move(h));
  // Should the program not look for messages itself, the event loop hands
  // the input out once the bus is free.
  later_.start(0);
}

QWidget* InputHold::WidgetOf(QObject* o) {
  if (o->isWidgetType()) return static_cast<QWidget*>(o);
  if (auto* window = qobject_cast<QWindow*>(o)) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->windowHandle() == window) return w;
    }
  }
  return nullptr;
}

bool InputHold::BlockedByModal(QWidget* w) {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return false;
  for (QWidget* top = w->window(); top; top = Above(top)) {
    if (top == modal) return false;
  }
  if (modal->windowModality() == Qt::ApplicationModal) return true;
  for (QWidget* top = w->window(); top; top = Above(top)) {
    for (QWidget* under = Above(modal); under; under = Above(under)) {
      if (top == under) return true;
    }
  }
  return false;
}

bool InputHold::SameWindow(const Held& h, QWidget* target, bool atCheck) {
  return atCheck || (target && h.madeIn && target->window() == h.madeIn);
}

void InputHold::Deliver(Held& h, bool atCheck) {
  switch (h.type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
      // A release goes where its press went, as the pointer's grab sends it.
      const bool grabbed = h.type == QEvent::MouseButtonRelease && pressed_;
      QWidget* target = grabbed ? pressed_.data() : QApplication::widgetAt(h.global.toPoint());
      if (h.type == QEvent::MouseButtonRelease && h.buttons == Qt::NoButton) pressed_ = nullptr;
      if (!TakesInput(target) || !(grabbed || SameWindow(h, target, atCheck))) return;
      if (h.type == QEvent::MouseButtonPress) {
        pressed_ = target;
        if (target->focusPolicy() & Qt::ClickFocus) target->setFocus(Qt::MouseFocusReason);
      }
      QMouseEvent ev(h.type, target->mapFromGlobal(h.global), h.global, h.button, h.buttons, h.modifiers);
      QApplication::sendEvent(target, &ev);
      return;
    }
    case QEvent::Wheel: {
      QWidget* target = QApplication::widgetAt(h.global.toPoint());
      if (!TakesInput(target) || !SameWindow(h, target, atCheck)) return;
      QWheelEvent ev(target->mapFromGlobal(h.global), h.global, h.pixelDelta, h.angleDelta, h.buttons, h.modifiers,
                     Qt::NoScrollPhase, false);
      QApplication::sendEvent(target, &ev);
      return;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      QWidget* target = QApplication::focusWidget();
      if (!target) target = QApplication::activeWindow();
      if (!TakesInput(target)) return;
      QApplication::sendEvent(target, h.key.get());
      return;
    }
    case QEvent::Close:
      if (h.closing && !BlockedByModal(h.closing)) h.closing->close();
      return;
    default: return;
  }
}

}  // namespace gui
