// ui::Host: what dialogs and file classes ask of the windowing system, free of
// any toolkit. The Qt program installs a Qt host; tests install
// ui::testing::ScriptedHost, which records every request and answers from a
// script. Only this interface is used by layers below gui/.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Canvas.h"

namespace ui {

class Dialog;
struct MenuItem;

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Icon { None, Information, Warning, Error, Question };

// Answers, numbered as the classic message-box results.
enum Answer : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
  std::string text;
  std::string caption;  // empty: the program's name
  Buttons buttons = Buttons::Ok;
  Icon icon = Icon::None;
  int defaultAnswer = 0;  // 0: the first button
};

// A question on the screen whose answer the program takes later (Host::Ask).
// Destroying it takes an unanswered question off the screen.
class PendingQuestion {
 public:
  explicit PendingQuestion(int answer = 0) : answer_(answer) {}
  virtual ~PendingQuestion() = default;
  PendingQuestion(const PendingQuestion&) = delete;
  PendingQuestion& operator=(const PendingQuestion&) = delete;

  bool Answered() const { return answer_ != 0; }
  // The answer (IDYES, IDNO, ...); 0 while the user has not answered.
  int Answer() const { return answer_; }
  // Waits until the user answers, letting the user work meanwhile, and
  // returns the answer. Only where nothing waits on the bus.
  virtual int Wait() { return answer_; }

 protected:
  void SetAnswer(int answer) { answer_ = answer; }

 private:
  int answer_;
};

struct FileDialogRequest {
  bool open = true;            // open dialog, else save dialog
  std::string title;           // empty: the toolkit's default
  std::string defaultExt;      // without the dot, appended when the user types none
  std::string fileName;        // proposed name (may include a folder)
  std::string filter;          // classic filter string "Text (*.txt)|*.txt|All Files (*.*)|*.*||"
  std::string initialFolder;
  bool overwritePrompt = true;  // save: ask before replacing an existing file
  bool fileMustExist = true;    // open: refuse names of missing files
  bool multiSelect = false;     // open: several files at once (FileDialogMulti)
};

class Host {
 public:
  virtual ~Host() = default;

  virtual int MessageBox(const MessageBoxRequest& request) = 0;
  // Shows a question without waiting for its answer, for a question asked
  // while the bus waits: a box that waited there would hold up the exchange.
  // The answer is kept in the returned object when the user gives it. A host
  // without windows answers at once, through MessageBox.
  virtual std::unique_ptr<PendingQuestion> Ask(const MessageBoxRequest& request);
  // True with the chosen absolute path, false when the user cancelled.
  virtual bool FileDialog(const FileDialogRequest& request, std::string& path) = 0;
  // An open dialog in which several files can be chosen at once; false when
  // cancelled. Hosts without one offer a dialog for a single file.
  virtual bool FileDialogMulti(const FileDialogRequest& request, std::vector<std::string>& paths);
  // Opens a file in the desktop's text editor, without a shell.
  virtual bool OpenInEditor(const std::string& path) = 0;

  // Local time and a millisecond tick count.
  virtual std::time_t Now() = 0;
  virtual uint64_t TickCount() = 0;
  // Lets pending paint events through during long waits.
  virtual void PumpEvents() = 0;
  // Calls `call` once, about ms milliseconds from now, from the program's
  // event loop (changes gathered into one screen update). A host without an
  // event loop, as this plain one, calls it at once.
  virtual void CallLater(uint32_t ms, std::function<void()> call) {
    (void)ms;
    call();
  }

  // Runs a dialog modally over the top window: OpenWindow, the user's work
  // until EndDialog, CloseWindow. Returns the dialog's result.
  virtual int RunModal(Dialog& dialog);
  // Shows a modeless dialog (progress window, "Please Wait...") over its
  // owner (nullptr: the top window); CloseModeless takes it away again.
  virtual bool OpenModeless(Dialog& dialog, Dialog* owner);
  virtual void CloseModeless(Dialog& dialog);
  // Handles the waiting window messages, as a progress window does once per
  // step: repaints, and lets user input reach the windows that accept it now
  // (a progress window's Cancel; the disabled owner gets none).
  virtual void HandleWaitingMessages() { PumpEvents(); }
  // Prints after asking for the printer (or a PDF file); false when the user
  // cancelled or printing failed.
  virtual bool Print(const PrintJob& job);

  // A context menu at a point of a dialog's control (control coordinates);
  // returns the chosen command, 0 when the user chose nothing.
  virtual int PopupMenu(Dialog& dialog, int controlId, Point at, const std::vector<MenuItem>& items);
  // Writes a picture of `size` pixels, drawn by `paint`, as a PNG file; false
  // when the file cannot be written.
  virtual bool WriteImage(const std::string& path, Size size, const std::function<void(Canvas&)>& paint);
  // Writes a printout into a PDF file without asking for a printer: one page
  // per job page, of the job's page size in pixels at 96 per inch (the size
  // the paint function sees); false when the file cannot be written.
  virtual bool WritePdf(const std::string& path, Size pageSize, const PrintJob& job);
};

// The host in force; a plain one that writes messages to stderr and answers
// every question with its default until a program or test installs its own.
Host& CurrentHost();
// Installs a host (nullptr restores the plain one); returns the previous one.
Host* SetHost(Host* host);
// A host installed for as long as the object lives; the previous one is put
// back by the destructor.
class ScopedHost {
 public:
  explicit ScopedHost(Host* host) : previous_(SetHost(host)) {}
  ~ScopedHost() { SetHost(previous_); }
  ScopedHost(const ScopedHost&) = delete;
  ScopedHost& operator=(const ScopedHost&) = delete;

 private:
  Host* previous_;
};

// Shorthand for the common message box with no caption of its own.
int MessageBox(const std::string& text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None,
               const std::string& caption = {});
// A Yes/No question whose default answer (Enter) is No; true for Yes.
bool AskYesNoDefaultNo(const std::string& text);

}  // namespace ui
