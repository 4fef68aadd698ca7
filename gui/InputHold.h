// The host's hold on the user's input while the bus waits, and the window
// property that lets a whole window take its input meanwhile. For the Qt
// host's own sources only.
#pragma once

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <memory>
#include <optional>

namespace gui {

// A window property: the whole window takes input while the bus waits (a
// question asked during a reading, see QtHost::Ask).
constexpr const char* kActsDuringWaits = "kavraActsDuringWaits";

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
  InputHold();
  ~InputHold() override;

  // Non-zero while the host pumps for the bus: input is held.
  int depth = 0;

  // Hands out the held input unless the bus is still waiting. atCheck: the
  // program looks for messages in its loop; a click then goes to whatever
  // window is under the pointer (the loop's next progress window). From
  // the event loop a click goes only to the window it was made in, if that
  // is still there, as the platform would deliver it.
  void Release(bool atCheck = false);

  bool eventFilter(QObject* receiver, QEvent* e) override;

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
  static Stroke KeyStroke(const QEvent* e);

  // Whether w takes input while the bus waits: it lies in a window that does
  // (an open question), or it is the button of a dialog window that acts
  // during waits (Stop Cycle).
  static bool ActsDuringWaits(QWidget* w);

  bool ActsNow(QObject* receiver, QEvent* e);

  bool ReleaseHeld() const;

  void Keep(Held h);

  static QWidget* WidgetOf(QObject* o);

  // Whether a modal window other than w's own (or one it is opened over)
  // keeps input from w, as Qt keeps it from windows behind a modal one.
  // A window modal to its owner keeps input from the windows it stands over
  // (its owner, theirs, and the windows opened over those), not from a
  // window that stands alone.
  static QWidget* Above(QWidget* top) { return top->parentWidget() ? top->parentWidget()->window() : nullptr; }
  static bool BlockedByModal(QWidget* w);

  static bool TakesInput(QWidget* w) { return w && w->isVisible() && w->isEnabled() && !BlockedByModal(w); }

  static bool SameWindow(const Held& h, QWidget* target, bool atCheck);

  void Deliver(Held& h, bool atCheck);

  std::deque<Held> held_;
  std::optional<Stroke> keyBeforeWait_;
  bool delivering_ = false;
  QElapsedTimer since_;
  QPointer<QWidget> pressed_;
  QPointer<QAbstractButton> livePress_;  // the button of the last press let through during a wait
  QTimer later_;
};

}  // namespace gui
