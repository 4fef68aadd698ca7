// A host for headless tests: records every message box, file dialog, modal
// and modeless window and printout, and answers from a script. Unscripted
// questions get their default answer; unscripted file dialogs are cancelled;
// a modal dialog without a script ends with IDCANCEL, as if the user closed it.
//
//   ui::testing::ScriptedHost host;
//   host.ExpectModal(134, [](ui::Dialog& list) {     // the probe list opens...
//     EXPECT_EQ(list.List(1009).GetItemCount(), 3);
//     list.ClickRow(1009, 1);
//     list.Command(32775);                          // ...opens "Parameters"...
//     list.PressEscape();                           // ...and is closed
//   });
//   host.ExpectModal(141, [](ui::Dialog& console) { console.SetText(1045, "3"); console.Click(1041); });
//   host.CancelAtWait(3);     // the user presses Cancel in the progress window at its 3rd check
//   host.AnswerNext(ui::IDYES);
//   ... run the code ...
//   EXPECT_EQ(host.Texts(), (std::vector<std::string>{"Are you sure to stop?"}));
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Dialog.h"
#include "ui/Host.h"
#include "ui/testing/RecordingCanvas.h"

namespace ui::testing {

class ScriptedHost : public Host {
 public:
  ScriptedHost();
  ~ScriptedHost() override;  // restores the previous host

  // ---- Script ----
  void AnswerNext(int answer) { answers_.push_back(answer); }
  // Every box whose text contains `text` gets `answer` (before the AnswerNext queue).
  void AnswerWhen(const std::string& text, int answer) { rules_.push_back({text, answer}); }
  void ChooseFile(const std::string& path) { files_.push_back(path); }
  void CancelFile() { files_.push_back({}); }
  // The next multi-file dialog chooses these files (none: it is cancelled).
  void ChooseFiles(std::vector<std::string> paths) { multiFiles_.push_back(std::move(paths)); }
  void SetNow(std::time_t t) { now_ = t; }
  void AdvanceTicks(uint64_t ms) { ticks_ += ms; }
  // The next modal dialog with this resource number (0: any) runs `script`
  // between its OnInitDialog and its end. Scripts are used in order.
  void ExpectModal(int resourceId, std::function<void(Dialog&)> script);
  // At the n-th handling of waiting messages from now (1: the next), runs `action`.
  void AtWait(int n, std::function<void()> action);
  // At the n-th handling of waiting messages from now, the user presses
  // Cancel (IDCANCEL) in the topmost modeless window.
  void CancelAtWait(int n);
  // Questions asked without waiting (Ask) are recorded in `boxes` and
  // answered at once from the script, as message boxes are. After
  // LeaveNextQuestionOpen the next one stays open: the test answers it with
  // AnswerOpenQuestion (as the user would while the program goes on), or the
  // program waits for it, which runs whileWaitingForAnswer; still unanswered
  // after that, it gets its default answer.
  void LeaveNextQuestionOpen() { leaveNextOpen_ = true; }
  // Answers the open question; false when none is open.
  bool AnswerOpenQuestion(int answer);
  bool QuestionOpen() const { return openQuestion_ != nullptr; }
  std::function<void()> whileWaitingForAnswer;
  // The next printout is cancelled in the print dialog.
  void CancelNextPrint() { cancelPrints_.push_back(true); }
  // The next context menu is answered with this command (0: dismissed).
  // Unscripted menus are dismissed.
  void ChooseMenu(int command) { menuChoices_.push_back(command); }
  // The next image or PDF file cannot be written.
  void FailNextExport() { failExports_ = true; }

  // ---- Record ----
  struct ModalRecord {
    int resourceId;
    std::string title;
    bool scripted;
    int result;
  };
  struct ModelessRecord {
    int resourceId;
    std::string title;
    int ownerId;  // resource number of the owner, -1 none
  };
  struct PrintRecord {
    std::string title;
    int pageCount;
    bool landscape;
    std::vector<RecordingCanvas> pages;  // what each page drew
  };
  std::vector<MessageBoxRequest> boxes;
  std::vector<FileDialogRequest> fileDialogs;
  std::vector<std::string> editedFiles;
  std::vector<ModalRecord> modals;
  std::vector<ModelessRecord> modeless;
  std::vector<PrintRecord> prints;
  struct MenuRecord {
    int dialogId;
    int controlId;
    Point at;
    std::vector<std::string> texts;  // the items' texts, separators as ""
  };
  std::vector<MenuRecord> menus;
  struct ExportRecord {
    std::string path;
    bool pdf;
    Size size;
    std::vector<RecordingCanvas> pages;  // what was drawn
  };
  std::vector<ExportRecord> exports;
  int waits = 0;   // HandleWaitingMessages calls
  int answerWaits = 0;          // times the program waited for an open question
  int questionsTakenAway = 0;   // open questions the program took off the screen unanswered
  int pumps = 0;   // PumpEvents calls
  std::vector<std::string> Texts() const;
  void Clear();

  // Windows open now: the modal ones innermost last, then the modeless ones.
  std::vector<Dialog*> OpenWindows() const;
  // The open window with this resource number, innermost first; nullptr if none.
  Dialog* FindOpen(int resourceId) const;
  Dialog* TopModeless() const { return modeless_.empty() ? nullptr : modeless_.back(); }
  Dialog* TopModal() const { return modal_.empty() ? nullptr : modal_.back(); }

  // ---- Host ----
  int MessageBox(const MessageBoxRequest& request) override;
  std::unique_ptr<PendingQuestion> Ask(const MessageBoxRequest& request) override;
  bool FileDialog(const FileDialogRequest& request, std::string& path) override;
  bool FileDialogMulti(const FileDialogRequest& request, std::vector<std::string>& paths) override;
  bool OpenInEditor(const std::string& path) override;
  std::time_t Now() override { return now_; }
  uint64_t TickCount() override { return ticks_; }
  void PumpEvents() override { ++pumps; }
  // Calls at once, or, with holdLaterCalls set, keeps the calls until
  // RunLaterCalls (a test of what a window gathers between screen updates).
  void CallLater(uint32_t ms, std::function<void()> call) override;
  bool holdLaterCalls = false;
  std::vector<std::pair<uint32_t, std::function<void()>>> laterCalls;
  void RunLaterCalls();
  int RunModal(Dialog& dialog) override;
  bool OpenModeless(Dialog& dialog, Dialog* owner) override;
  void CloseModeless(Dialog& dialog) override;
  void HandleWaitingMessages() override;
  bool Print(const PrintJob& job) override;
  int PopupMenu(Dialog& dialog, int controlId, Point at, const std::vector<MenuItem>& items) override;
  bool WriteImage(const std::string& path, Size size, const std::function<void(Canvas&)>& paint) override;
  bool WritePdf(const std::string& path, Size pageSize, const PrintJob& job) override;

 private:
  class OpenQuestion;
  // The answer a box gets without a script.
  static int DefaultAnswer(const MessageBoxRequest& request);

  struct Script {
    int resourceId;
    std::function<void(Dialog&)> run;
  };
  struct WaitAction {
    int at;  // value of `waits` at which it runs
    std::function<void()> run;
  };

  ScopedHost installed_;  // this host while it lives
  std::deque<int> answers_;
  std::vector<std::pair<std::string, int>> rules_;
  std::deque<std::string> files_;
  std::deque<std::vector<std::string>> multiFiles_;
  std::deque<Script> scripts_;
  std::vector<WaitAction> waitActions_;
  std::deque<bool> cancelPrints_;
  std::deque<int> menuChoices_;
  bool failExports_ = false;
  bool leaveNextOpen_ = false;
  OpenQuestion* openQuestion_ = nullptr;
  std::vector<Dialog*> modal_;
  std::vector<Dialog*> modeless_;
  std::time_t now_ = 1765540800;  // 2025-12-12 12:00:00 UTC: fixed, so names built from time are stable
  uint64_t ticks_ = 0;
};

}  // namespace ui::testing
