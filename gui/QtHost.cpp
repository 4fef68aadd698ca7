#include "gui/QtHost.h"

#include <algorithm>

#include <QAbstractEventDispatcher>
#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QDateTime>
#include <QDesktopServices>
#include <QEventLoop>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <chrono>
#include <deque>
#include <optional>

#include "gui/QtCanvas.h"
#include "gui/Renderer.h"

namespace gui {

namespace {
// The caption of boxes that name none: the program's title.
constexpr const char* kAppTitle = "Kavra Tool";
// A window property: the whole window takes input while the bus waits (a
// question asked during a reading, see QtHost::Ask).
constexpr const char* kActsDuringWaits = "kavraActsDuringWaits";
}  // namespace

QStringList ConvertFilter(const std::string& filter) {
  QStringList parts = Q(filter).split(QLatin1Char('|'));
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString desc = parts[i].trimmed();
    QString patterns = parts[i + 1].trimmed();
    if (desc.isEmpty() && patterns.isEmpty()) break;
    QStringList pats;
    for (QString p : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      p = p.trimmed();
      if (p == QLatin1String("*.*")) p = QStringLiteral("*");
      pats << p;
    }
    if (pats.isEmpty()) pats << QStringLiteral("*");
    // The description's own "(...)" part names the patterns already; Qt takes
    // the patterns from the last parentheses, so give it the converted ones.
    const qsizetype open = desc.lastIndexOf(QLatin1Char('('));
    if (open > 0 && desc.endsWith(QLatin1Char(')'))) desc = desc.left(open).trimmed();
    out << desc + QStringLiteral(" (") + pats.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return out;
}

// The user's input while the bus is busy. The platform would hold it too
// (processEvents without user input), but it holds it for the window it was
// made in: a progress window closed after the reading it was shown for takes
// its Cancel click along, and the next progress window, open at the same
// place when the loop looks for Cancel, never sees it. So the host takes the
// input itself while it pumps for the bus and hands it out when the program
// next handles its waiting messages, each click to the window that is under
// the pointer then, each key to the widget that has the focus then, as a
// busy program reads its queued input. Two things take their input at once
// instead: a dialog's button that acts during waits (Stop Cycle) and a
// question shown during a wait (QtHost::Ask), neither of which uses the bus.
class InputHold : public QObject {
 public:
  InputHold() {
    later_.setSingleShot(true);
    since_.start();
    QObject::connect(&later_, &QTimer::timeout, this, [this] { Release(); });
    if (qApp) qApp->installEventFilter(this);
  }
  ~InputHold() override {
    if (qApp) qApp->removeEventFilter(this);
  }

  // Non-zero while the host pumps for the bus: input is held.
  int depth = 0;

  // Hands out the held input unless the bus is still waiting. atCheck: the
  // program looks for messages in its loop; a click then goes to whatever
  // window is under the pointer (the loop's next progress window). From
  // the event loop a click goes only to the window it was made in, if that
  // is still there, as the platform would deliver it.
  void Release(bool atCheck = false) {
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

  bool eventFilter(QObject* receiver, QEvent* e) override {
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

 private:
  struct Held {
    QEvent::Type type = QEvent::None;
    QPointF global;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    QPoint pixelDelta;
    QPoint angleDelta;
    std::unique_ptr<QKeyEvent> key;
    QPointer<QWidget> closing;
    QPointer<QWidget> madeIn;  // the window a click or wheel turn was made in
    qint64 when = 0;  // ms on since_
  };
  // How long a held press waits for its release before it goes alone.
  static constexpr qint64 kPressWaitMs = 1000;

  static bool IsPress(QEvent::Type t) { return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick; }

  // What makes a key's override and its press one stroke: the key, its
  // modifiers and the time the platform gave it.
  struct Stroke {
    int key;
    Qt::KeyboardModifiers modifiers;
    quint64 timestamp;
    bool operator==(const Stroke&) const = default;
  };
  static Stroke KeyStroke(const QEvent* e) {
    const auto* k = static_cast<const QKeyEvent*>(e);
    return {k->key(), k->modifiers(), k->timestamp()};
  }

  // Whether w takes input while the bus waits: it lies in a window that does
  // (an open question), or it is the button of a dialog window that acts
  // during waits (Stop Cycle).
  static bool ActsDuringWaits(QWidget* w) {
    if (!w || !w->isVisible() || !w->isEnabled()) return false;
    if (w->window()->property(kActsDuringWaits).toBool()) return true;
    auto* window = dynamic_cast<DialogWindow*>(w->window());
    if (!window) return false;
    const int id = window->Dlg().ActsDuringWaits();
    return id != 0 && window->Main().WidgetFor(id) == w;
  }

  bool ActsNow(QObject* receiver, QEvent* e) {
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
      case QEvent::KeyRelease: return ActsDuringWaits(QApplication::focusWidget());
      case QEvent::Close: {
        QWidget* w = WidgetOf(receiver);
        return w && w->property(kActsDuringWaits).toBool();
      }
      default: return false;
    }
  }

  bool ReleaseHeld() const {
    for (const Held& h : held_) {
      if (h.type == QEvent::MouseButtonRelease) return true;
    }
    return false;
  }

  void Keep(Held h) {
    h.when = since_.elapsed();
    held_.push_back(std::move(h));
    // Should the program not look for messages itself, the event loop hands
    // the input out once the bus is free.
    later_.start(0);
  }

  static QWidget* WidgetOf(QObject* o) {
    if (o->isWidgetType()) return static_cast<QWidget*>(o);
    if (auto* window = qobject_cast<QWindow*>(o)) {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowHandle() == window) return w;
      }
    }
    return nullptr;
  }

  // Whether a modal window other than w's own (or one it is opened over)
  // keeps input from w, as Qt keeps it from windows behind a modal one.
  // A window modal to its owner keeps input from the windows it stands over
  // (its owner, theirs, and the windows opened over those), not from a
  // window that stands alone.
  static QWidget* Above(QWidget* top) { return top->parentWidget() ? top->parentWidget()->window() : nullptr; }
  static bool BlockedByModal(QWidget* w) {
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

  static bool TakesInput(QWidget* w) { return w && w->isVisible() && w->isEnabled() && !BlockedByModal(w); }

  static bool SameWindow(const Held& h, QWidget* target, bool atCheck) {
    return atCheck || (target && h.madeIn && target->window() == h.madeIn);
  }

  void Deliver(Held& h, bool atCheck) {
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

  std::deque<Held> held_;
  std::optional<Stroke> keyBeforeWait_;
  bool delivering_ = false;
  QElapsedTimer since_;
  QPointer<QWidget> pressed_;
  QPointer<QAbstractButton> livePress_;  // the button of the last press let through during a wait
  QTimer later_;
};

QPoint PlaceModeless(const QRect& owner, const QSize& size, const QRect& screen, bool beside) {
  constexpr int kGap = 8;
  const QRect area = screen.isValid() ? screen : QRect(QPoint(0, 0), size);
  // Within the area where it fits; the top-left corner always on screen.
  const auto keepIn = [&](QPoint p) {
    p.setX(std::max(area.left(), std::min(p.x(), area.right() + 1 - size.width())));
    p.setY(std::max(area.top(), std::min(p.y(), area.bottom() + 1 - size.height())));
    return p;
  };
  if (!owner.isValid() || owner.isEmpty()) return keepIn(area.center() - QPoint(size.width() / 2, size.height() / 2));
  if (beside) {
    const QRect tries[] = {
        QRect(QPoint(owner.right() + 1 + kGap, owner.top()), size),
        QRect(QPoint(owner.left() - kGap - size.width(), owner.top()), size),
        QRect(QPoint(owner.left(), owner.bottom() + 1 + kGap), size),
        QRect(QPoint(owner.left(), owner.top() - kGap - size.height()), size),
    };
    for (const QRect& t : tries) {
      // Slid along the owner's edge into the screen, it still must not cover the owner.
      const QRect moved(keepIn(t.topLeft()), size);
      if (area.contains(moved) && !moved.intersects(owner)) return moved.topLeft();
    }
    // No room beside it: the right-hand side, as far out as the screen allows.
    return keepIn(tries[0].topLeft());
  }
  return keepIn(owner.center() - QPoint(size.width() / 2, size.height() / 2));
}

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

namespace {

struct BoxButton {
  QMessageBox::StandardButton q;
  int answer;
};

// Sets a box up for a request (caption, text, icon, buttons, the default and
// the Escape button); returns its buttons with their answers.
std::vector<BoxButton> SetUpBox(QMessageBox& box, const ui::MessageBoxRequest& r) {
  if (box.parentWidget()) box.setWindowModality(Qt::WindowModal);
  box.setWindowTitle(Q(r.caption.empty() ? std::string(kAppTitle) : r.caption));
  box.setText(Q(r.text));
  box.setTextFormat(Qt::PlainText);
  switch (r.icon) {
    case ui::Icon::Information: box.setIcon(QMessageBox::Information); break;
    case ui::Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case ui::Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case ui::Icon::Question: box.setIcon(QMessageBox::Question); break;
    default: break;
  }
  std::vector<BoxButton> buttons;
  switch (r.buttons) {
    case ui::Buttons::Ok: buttons = {{QMessageBox::Ok, ui::IDOK}}; break;
    case ui::Buttons::OkCancel: buttons = {{QMessageBox::Ok, ui::IDOK}, {QMessageBox::Cancel, ui::IDCANCEL}}; break;
    case ui::Buttons::YesNo: buttons = {{QMessageBox::Yes, ui::IDYES}, {QMessageBox::No, ui::IDNO}}; break;
    case ui::Buttons::YesNoCancel:
      buttons = {{QMessageBox::Yes, ui::IDYES}, {QMessageBox::No, ui::IDNO}, {QMessageBox::Cancel, ui::IDCANCEL}};
      break;
  }
  QMessageBox::StandardButtons set;
  for (const auto& b : buttons) set |= b.q;
  box.setStandardButtons(set);
  QMessageBox::StandardButton def = buttons.front().q;
  for (const auto& b : buttons) {
    if (b.answer == r.defaultAnswer) def = b.q;
  }
  box.setDefaultButton(def);
  // Escape answers Cancel where there is one and OK in a box with OK alone;
  // in a Yes/No box it answers No (Qt's choice; the safe answer to the
  // program's questions, which ask before stopping or overwriting).
  if (set & QMessageBox::Cancel) box.setEscapeButton(QMessageBox::Cancel);
  else if (r.buttons == ui::Buttons::Ok) box.setEscapeButton(QMessageBox::Ok);
  return buttons;
}

// The answer to a box closed with `pressed` (NoButton: closed without one).
int AnswerOf(const std::vector<BoxButton>& buttons, int pressed, ui::Buttons kind) {
  for (const auto& b : buttons) {
    if (pressed == b.q) return b.answer;
  }
  return kind == ui::Buttons::YesNo ? ui::IDNO : ui::IDCANCEL;
}

// A question shown with open(): the answer is kept when the box is finished.
class QtQuestion : public ui::PendingQuestion {
 public:
  QtQuestion(QMessageBox* box, std::vector<BoxButton> buttons, ui::Buttons kind) : box_(box), kind_(kind) {
    finished_ = QObject::connect(box, &QDialog::finished, box, [this, buttons = std::move(buttons)] {
      QAbstractButton* clicked = box_ ? box_->clickedButton() : nullptr;
      SetAnswer(AnswerOf(buttons, clicked ? box_->standardButton(clicked) : 0, kind_));
    });
  }
  ~QtQuestion() override {
    QObject::disconnect(finished_);
    if (box_) {
      box_->hide();
      box_->deleteLater();
    }
  }
  int Wait() override {
    if (!Answered() && box_ && box_->isVisible()) {
      QEventLoop loop;
      QObject::connect(box_, &QDialog::finished, &loop, &QEventLoop::quit);
      QObject::connect(box_, &QObject::destroyed, &loop, &QEventLoop::quit);
      loop.exec();
    }
    // A box that went without an answer (its window closed under it) counts as its safe answer.
    if (!Answered()) SetAnswer(AnswerOf({}, 0, kind_));
    return Answer();
  }

 private:
  QPointer<QMessageBox> box_;
  ui::Buttons kind_;
  QMetaObject::Connection finished_;
};

}  // namespace

int QtHost::MessageBox(const ui::MessageBoxRequest& r) {
  Binder::FlushAll();
  if (answerBox) {
    int a = answerBox(r);
    if (a >= 0) return a;
  }
  QMessageBox box(TopWindow());
  const std::vector<BoxButton> buttons = SetUpBox(box, r);
  if (onWindowShown) {
    box.winId();
    onWindowShown(box);
  }
  return AnswerOf(buttons, box.exec(), r.buttons);
}

std::unique_ptr<ui::PendingQuestion> QtHost::Ask(const ui::MessageBoxRequest& r) {
  Binder::FlushAll();
  if (answerBox) {
    int a = answerBox(r);
    if (a >= 0) return std::make_unique<ui::PendingQuestion>(a);
  }
  // Shown with open(), which returns at once: no event loop of its own runs
  // inside the bus wait that may be going on. The box takes its input while
  // the bus waits (InputHold lets it through).
  auto* box = new QMessageBox(TopWindow());
  box->setProperty(kActsDuringWaits, true);
  std::vector<BoxButton> buttons = SetUpBox(*box, r);
  if (onWindowShown) {
    box->winId();
    onWindowShown(*box);
  }
  auto question = std::make_unique<QtQuestion>(box, std::move(buttons), r.buttons);
  box->open();
  // Beside the window it is asked over (a progress window), so that the
  // work going on behind it stays in sight.
  if (QWidget* over = box->parentWidget(); over && over->isVisible()) {
    const QSize frame = box->size() + (over->frameGeometry().size() - over->size());
    const QRect area = over->screen() ? over->screen()->availableGeometry() : QRect();
    box->move(PlaceModeless(over->frameGeometry(), frame, area, true));
  }
  box->raise();
  box->activateWindow();
  return question;
}

bool QtHost::FileDialog(const ui::FileDialogRequest& r, std::string& path) {
  std::vector<std::string> paths;
  ui::FileDialogRequest single = r;
  single.multiSelect = false;
  if (!FileDialogMulti(single, paths)) return false;
  path = paths.front();
  return true;
}

bool QtHost::FileDialogMulti(const ui::FileDialogRequest& r, std::vector<std::string>& paths) {
  Binder::FlushAll();
  if (answerFile) return answerFile(r, paths) && !paths.empty();
  QFileDialog dlg(TopWindow(), Q(r.title));
  dlg.setAcceptMode(r.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dlg.setFileMode(r.open && r.multiSelect    ? QFileDialog::ExistingFiles
                 : r.open && r.fileMustExist ? QFileDialog::ExistingFile
                                             : QFileDialog::AnyFile);
  QFileDialog::Options opts;
  if (!r.overwritePrompt) opts |= QFileDialog::DontConfirmOverwrite;
  dlg.setOptions(opts);
  const QStringList filters = ConvertFilter(r.filter);
  if (!filters.isEmpty()) dlg.setNameFilters(filters);
  if (!r.defaultExt.empty()) dlg.setDefaultSuffix(Q(r.defaultExt));
  // The proposed name may carry a folder (with either separator).
  QString name = Q(r.fileName);
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  QString folder = Q(r.initialFolder);
  folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // A proposal that is a pattern ("folder/*.epr") names the folder and the
  // kind of file, not a name: the dialog opens in that folder with the name
  // field empty (the filter already shows the pattern), so that "*.epr" is
  // never offered as the name to save under.
  const QString base = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
  const bool pattern = base.contains(QLatin1Char('*')) || base.contains(QLatin1Char('?'));
  if (pattern) {
    name.chop(base.size());
    if (!name.isEmpty()) folder = name;
    name.clear();
  }
  QFileInfo fi(name);
  if (!name.isEmpty() && (name.contains(QLatin1Char('/')))) {
    if (fi.isDir()) {
      dlg.setDirectory(fi.absoluteFilePath());
    } else {
      if (fi.absoluteDir().exists()) dlg.setDirectory(fi.absolutePath());
      dlg.selectFile(fi.fileName());
    }
  } else {
    if (!folder.isEmpty() && QDir(folder).exists()) dlg.setDirectory(folder);
    if (!name.isEmpty()) dlg.selectFile(name);
  }
  if (dlg.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dlg.selectedFiles();
  if (chosen.isEmpty()) return false;
  paths.clear();
  for (const QString& file : chosen) paths.push_back(S(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())));
  return true;
}

bool QtHost::OpenInEditor(const std::string& path) {
  // The desktop's text editor, started directly (never through a shell).
  static const char* const editors[] = {"gnome-text-editor", "gedit",  "kwrite", "kate",      "mousepad",
                                        "pluma",             "xed",    "featherpad", "leafpad", "geany"};
  const QString file = Q(path);
  for (const char* e : editors) {
    const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(e));
    if (!exe.isEmpty() && QProcess::startDetached(exe, {file})) return true;
  }
  // Without xdg-open Qt has no launcher and says so only on its error stream:
  // report the failure, so that the file is shown inside the program instead.
  if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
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

bool QtHost::PrintOn(QPrinter& printer, const ui::PrintJob& job) {
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  for (int i = 0; i < job.pageCount; ++i) {
    if (i > 0 && !printer.newPage()) return false;
    painter.save();
    QtCanvas canvas(painter, {page.width(), page.height()}, printer.resolution());
    if (job.paint) job.paint(canvas, i);
    painter.restore();
  }
  return painter.end();
}

bool QtHost::Print(const ui::PrintJob& job) {
  Binder::FlushAll();
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(Q(job.title));
  printer.setPageOrientation(job.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  if (!printToPdf.isEmpty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(printToPdf);
  } else {
    // The print dialog offers the printers and printing to a PDF file.
    QPrintDialog dlg(&printer, TopWindow());
    dlg.setWindowTitle(QStringLiteral("Print"));
    if (dlg.exec() != QDialog::Accepted) return false;
    // The dialog may have switched the orientation (or taken the printer's
    // default): a job's orientation holds for whatever printer was chosen.
    printer.setPageOrientation(job.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  }
  return PrintOn(printer, job);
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

bool QtHost::WriteImage(const std::string& path, ui::Size size, const std::function<void(ui::Canvas&)>& paint) {
  if (size.cx <= 0 || size.cy <= 0) return false;
  QImage image(size.cx, size.cy, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    QtCanvas canvas(painter, size, 96);
    if (paint) paint(canvas);
  }
  return image.save(Q(path), "PNG");
}

bool QtHost::WritePdf(const std::string& path, ui::Size pageSize, const ui::PrintJob& job) {
  if (pageSize.cx <= 0 || pageSize.cy <= 0) return false;
  QPdfWriter writer(Q(path));
  writer.setCreator(QStringLiteral("KavraTool"));
  writer.setTitle(Q(job.title));
  // One page of the picture's size: its pixels at 96 per inch.
  writer.setPageSize(QPageSize(QSizeF(pageSize.cx * 72.0 / 96.0, pageSize.cy * 72.0 / 96.0), QPageSize::Point,
                               QString(), QPageSize::ExactMatch));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setResolution(96);
  QPainter painter;
  if (!painter.begin(&writer)) return false;
  for (int i = 0; i < job.pageCount; ++i) {
    if (i > 0 && !writer.newPage()) return false;
    painter.save();
    QtCanvas canvas(painter, pageSize, 96);
    if (job.paint) job.paint(canvas, i);
    painter.restore();
  }
  return painter.end();
}

}  // namespace gui
