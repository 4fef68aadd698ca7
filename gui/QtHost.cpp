// The Qt host's core: installing itself, the wait cursor and painting while
// the bus waits, its windows (modal, modeless, the innermost one), timers,
// the clock and popup menus. The message boxes, file dialogs, printing, the
// placement of modeless windows and the input hold are in files of their own
// (QtMessageBoxes.cpp, QtFileDialogs.cpp, QtPrinting.cpp, WindowPlacement.cpp,
// InputHold.cpp).
#include "gui/QtHost.h"

#include <algorithm>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include <chrono>

#include "gui/InputHold.h"
#include "gui/Renderer.h"

namespace gui {

QtHost::QtHost() : previous_(ui::SetHost(this)), hold_(std::make_unique<InputHold>()) {
  // The program waits for the user again: the wait cursor goes.
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, hold_.get(), [this] { EndWaitCursor(); });
}

QtHost::~QtHost() {
  EndWaitCursor();
  ui::SetHost(previous_);
}

void QtHost::ShowWaitCursor() {
  // Short exchanges pass without it; a wait the user notices gets it.
  constexpr uint64_t kAfterMs = 300;
  const uint64_t now = TickCount();
  if (busySince_ == 0) busySince_ = now;
  if (waitCursor_ || now - busySince_ < kAfterMs) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  waitCursor_ = true;
}

void QtHost::EndWaitCursor() {
  busySince_ = 0;
  if (!waitCursor_) return;
  waitCursor_ = false;
  QApplication::restoreOverrideCursor();
}

void QtHost::PaintOnly() {
  ++hold_->depth;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  --hold_->depth;
}

QWidget* QtHost::TopWindow() const {
  // Windows not shown yet (a dialog still in its OnInitDialog) own nothing.
  for (auto it = modeless_.rbegin(); it != modeless_.rend(); ++it) {
    if ((*it)->Dlg().StandsAlone()) continue;
    if ((*it)->isVisible()) return *it;
    break;
  }
  for (auto it = modal_.rbegin(); it != modal_.rend(); ++it) {
    if ((*it)->isVisible()) return *it;
  }
  return main_;
}

DialogWindow* QtHost::WindowOf(const ui::Dialog* dialog) const {
  if (!dialog) return nullptr;
  for (auto* w : modal_) {
    if (&w->Dlg() == dialog) return w;
  }
  for (auto* w : modeless_) {
    if (&w->Dlg() == dialog) return w;
  }
  return nullptr;
}

std::time_t QtHost::Now() { return std::time(nullptr); }

uint64_t QtHost::TickCount() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void QtHost::CallLater(uint32_t ms, std::function<void()> call) {
  QTimer::singleShot(static_cast<int>(ms), qApp, std::move(call));
}

void QtHost::PumpEvents() {
  // Paint only: user input waits until the bus is free again.
  ShowWaitCursor();
  Binder::FlushAll();
  PaintOnly();
}

void QtHost::HandleWaitingMessages() {
  // Input goes through here too: a modeless window over the running dialog
  // (its Cancel) takes it; the disabled owner ignores it.
  Binder::FlushAll();
  hold_->Release(true);
  Binder::FlushAll();
  if (hold_->depth > 0) PaintOnly();
  else QCoreApplication::processEvents(QEventLoop::AllEvents);
  Binder::FlushAll();
}

int QtHost::RunModal(ui::Dialog& dialog) {
  Binder::FlushAll();
  QWidget* parent = TopWindow();
  auto* w = new DialogWindow(dialog, parent);
  modal_.push_back(w);
  dialog.OpenWindow(modal_.size() > 1 ? &modal_[modal_.size() - 2]->Dlg() : nullptr);
  int result = dialog.Result();
  if (!dialog.Ended()) {
    if (onModalShown) {
      QTimer::singleShot(0, w, [this, w, &dialog] {
        if (onModalShown) onModalShown(dialog, *w);
      });
    }
    // Modal to the windows it stands over: a window that stands alone (the
    // bus traffic window) stays usable beside it.
    w->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    result = w->RunModal();
  }
  dialog.CloseWindow();
  modal_.pop_back();
  Rehome(w);
  // The binders go with the window; the dialog object lives on.
  delete w;
  return result;
}

void QtHost::Rehome(QWidget* gone) {
  // A modeless window still open over a window that goes moves to the
  // innermost modal window left (or the main window), so it does not go too.
  QWidget* below = main_;
  for (auto it = modal_.rbegin(); it != modal_.rend(); ++it) {
    if (*it != gone && (*it)->isVisible()) {
      below = *it;
      break;
    }
  }
  for (DialogWindow* m : modeless_) {
    if (m != gone && m->parentWidget() == gone) {
      const bool visible = m->isVisible();
      m->setParent(below, m->windowFlags());
      if (visible) m->show();
    }
  }
}

bool QtHost::OpenModeless(ui::Dialog& dialog, ui::Dialog* owner) {
  Binder::FlushAll();
  QWidget* parent = owner ? static_cast<QWidget*>(WindowOf(owner)) : nullptr;
  if (!parent) parent = TopWindow();
  auto* w = new DialogWindow(dialog, dialog.StandsAlone() ? nullptr : parent);
  w->setWindowModality(Qt::NonModal);
  modeless_.push_back(w);
  // A window deleted with its owner's widget (a modeless window over the main
  // window when the program ends) closes for its dialog too, so that a later
  // DestroyWindow finds nothing left to delete.
  QObject::connect(w, &QObject::destroyed, hold_.get(), [this, w, &dialog] {
    const auto it = std::find(modeless_.begin(), modeless_.end(), w);
    if (it == modeless_.end()) return;
    modeless_.erase(it);
    dialog.CloseWindow();
  });
  dialog.OpenWindow(owner);
  Binder::FlushAll();
  w->FitToContents();
  {
    // Over (or beside) the window it belongs to, on that window's screen. An
    // owner not shown yet (a dialog still reading in its OnInitDialog) stands
    // for nothing on the screen: the innermost window shown then does.
    QWidget* anchor = parent;
    while (anchor && !anchor->isVisible()) anchor = anchor->parentWidget() ? anchor->parentWidget()->window() : nullptr;
    if (!anchor && TopWindow() && TopWindow() != w && TopWindow()->isVisible()) anchor = TopWindow();
    QScreen* screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // The frame the window manager adds is not known before the first show:
    // the client size stands for it, with the decoration of the anchor.
    QSize frame = w->size();
    if (anchor) frame += anchor->frameGeometry().size() - anchor->size();
    const QPoint at = PlaceModeless(anchor ? anchor->frameGeometry() : QRect(), frame, area,
                                    dialog.GetPlacement() == ui::Dialog::Placement::BesideOwner);
    w->move(at);
  }
  w->show();
  // A progress window takes the keyboard, so that Escape reaches its Cancel.
  if (dialog.GetPlacement() == ui::Dialog::Placement::OverOwner && dialog.IsWindowVisible()) {
    w->raise();
    w->activateWindow();
  }
  w->MarkShown();
  if (!dialog.IsWindowVisible()) w->hide();
  const QRect g = w->frameGeometry();
  dialog.SetRectFromView({g.left(), g.top(), g.right() + 1, g.bottom() + 1});
  if (onWindowShown && w->isVisible()) onWindowShown(*w);
  PaintOnly();
  return true;
}

void QtHost::CloseModeless(ui::Dialog& dialog) {
  for (auto it = modeless_.begin(); it != modeless_.end(); ++it) {
    if (&(*it)->Dlg() == &dialog) {
      DialogWindow* w = *it;
      modeless_.erase(it);
      dialog.CloseWindow();
      w->hide();
      Rehome(w);
      delete w;
      return;
    }
  }
  dialog.CloseWindow();
}

int QtHost::PopupMenu(ui::Dialog& dialog, int controlId, ui::Point at, const std::vector<ui::MenuItem>& items) {
  Binder::FlushAll();
  Binder* b = Binder::Of(dialog);
  QWidget* w = b ? b->WidgetFor(controlId) : nullptr;
  QMenu menu(w ? w : TopWindow());
  for (const auto& item : items) {
    if (item.separator) {
      menu.addSeparator();
      continue;
    }
    QAction* a = menu.addAction(Q(item.text));
    a->setData(item.command);
    a->setEnabled(item.enabled);
  }
  const QPoint global = w ? w->mapToGlobal(QPoint(at.x, at.y)) : QCursor::pos();
  QAction* chosen = menu.exec(global);
  return chosen ? chosen->data().toInt() : 0;
}

}  // namespace gui
