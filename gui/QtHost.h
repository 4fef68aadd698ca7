// ui::Host on Qt: message boxes, file dialogs, modal and modeless dialogs
// through the generic renderer, printing through QPrinter, the text editor.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/Host.h"

class QPrinter;

namespace gui {

class DialogWindow;
class InputHold;

// Converts a classic filter string ("Text (*.txt)|*.txt|All(*.*)|*.*||") to
// Qt name filters ("Text (*.txt)", "All (*)"); "*.*" means every file.
QStringList ConvertFilter(const std::string& filter);

// Where a modeless window of frame size `size` opens, as its top-left corner:
// centred over `owner` (a frame rectangle; an empty one: centred on the
// screen) or, for `beside`, next to it (right, else left, else below, else
// above) so that it covers none of the owner, where the screen has room.
// Either way the window lies within `screen` (the available area) whenever
// it fits there, and its top-left corner always does.
QPoint PlaceModeless(const QRect& owner, const QSize& size, const QRect& screen, bool beside);

class QtHost : public ui::Host {
 public:
  QtHost();   // installs itself
  ~QtHost() override;

  // The main window: owner of top-level boxes and dialogs.
  void SetMainWindow(QWidget* w) { main_ = w; }
  // The innermost window that is open: a modeless window over a modal one, else the modal one, else the main window.
  QWidget* TopWindow() const;
  DialogWindow* WindowOf(const ui::Dialog* dialog) const;

  // For tests: called when a modal window has been shown and waits for the
  // user; the test works in it through real widgets.
  std::function<void(ui::Dialog&, DialogWindow&)> onModalShown;
  // For tests: message boxes answered without being shown (-1: show them).
  std::function<int(const ui::MessageBoxRequest&)> answerBox;
  // For tests on a real display: called with every modeless window once it
  // is shown and every message box just before it is shown.
  std::function<void(QWidget&)> onWindowShown;
  // Tests: answers file dialogs instead of showing them (false: cancelled).
  std::function<bool(const ui::FileDialogRequest&, std::vector<std::string>&)> answerFile;
  // For tests and screenshots: printouts go to this PDF file without asking.
  QString printToPdf;

  int MessageBox(const ui::MessageBoxRequest& request) override;
  // The box shown at once and not waited for; it takes its input even while
  // the bus waits. answerBox answers it at once where it gives an answer.
  std::unique_ptr<ui::PendingQuestion> Ask(const ui::MessageBoxRequest& request) override;
  bool FileDialog(const ui::FileDialogRequest& request, std::string& path) override;
  bool FileDialogMulti(const ui::FileDialogRequest& request, std::vector<std::string>& paths) override;
  bool OpenInEditor(const std::string& path) override;
  std::time_t Now() override;
  uint64_t TickCount() override;
  // Repaints while the bus waits; the user's input meanwhile is held and
  // handed out by the next HandleWaitingMessages (or, failing that, as soon
  // as the program is back in its event loop), but for a button that acts
  // during waits (ui::Dialog::SetActsDuringWaits) and an open question (Ask).
  void PumpEvents() override;
  void CallLater(uint32_t ms, std::function<void()> call) override;
  int RunModal(ui::Dialog& dialog) override;
  bool OpenModeless(ui::Dialog& dialog, ui::Dialog* owner) override;
  void CloseModeless(ui::Dialog& dialog) override;
  // Hands out the held input first (each click to the window under the
  // pointer now), then handles what has come since.
  void HandleWaitingMessages() override;
  bool Print(const ui::PrintJob& job) override;
  int PopupMenu(ui::Dialog& dialog, int controlId, ui::Point at, const std::vector<ui::MenuItem>& items) override;
  bool WriteImage(const std::string& path, ui::Size size, const std::function<void(ui::Canvas&)>& paint) override;
  bool WritePdf(const std::string& path, ui::Size pageSize, const ui::PrintJob& job) override;

  // Draws a job's pages on a printer that is set up already.
  static bool PrintOn(QPrinter& printer, const ui::PrintJob& job);

 private:
  void Rehome(QWidget* gone);
  // The wait cursor during a bus wait that has lasted a moment; taken away
  // when the program waits for the user again.
  void ShowWaitCursor();
  void EndWaitCursor();
  // Handles everything but user input, which the hold keeps.
  void PaintOnly();

  ui::Host* previous_;
  std::unique_ptr<InputHold> hold_;
  QPointer<QWidget> main_;
  std::vector<DialogWindow*> modal_;
  std::vector<DialogWindow*> modeless_;
  uint64_t busySince_ = 0;     // tick of the first pump since the program last waited for the user
  bool waitCursor_ = false;    // the override cursor is set
};

}  // namespace gui
