/*
 * Fake host for headless tests: each Host call appends a record to a public vector and takes its
 * answer from a queue the test filled, falling back to a default when the queue is empty. Modal
 * and modeless windows are kept in two stacks, so FindOpen, TopModal and TopModeless see what is
 * open, and wait actions fire by the count of HandleWaitingMessages calls. Clear empties the
 * records but keeps scripts, queues and counters.
 */
#include "ui/testing/ScriptedHost.h"

#include <algorithm>

namespace ui::testing {

// installed_ is constructed with this host, making it the host while this object lives.
ScriptedHost::ScriptedHost() : installed_(this) {}
ScriptedHost::~ScriptedHost() = default;

std::vector<std::string> ScriptedHost::Texts() const {
  std::vector<std::string> texts;
  for (const auto& b : boxes) texts.push_back(b.text);
  return texts;
}

void ScriptedHost::Clear() {
  boxes.clear();
  fileDialogs.clear();
  editedFiles.clear();
  modals.clear();
  modeless.clear();
  prints.clear();
  menus.clear();
  exports.clear();
}

int ScriptedHost::MessageBox(const MessageBoxRequest& request) {
  boxes.push_back(request);
  // Rules are checked in the order added and never used up; the first whose text is a substring
  // wins, e.g. with AnswerWhen("stop", IDNO) and AnswerNext(IDYES), "Are you sure to stop?" gets
  // IDNO and IDYES stays queued.
  for (const auto& [text, answer] : rules_) {
    if (request.text.find(text) != std::string::npos) return answer;
  }
  if (!answers_.empty()) {
    int a = answers_.front();
    answers_.pop_front();
    return a;
  }
  return DefaultAnswer(request);
}

int ScriptedHost::DefaultAnswer(const MessageBoxRequest& request) {
  // A non-zero default from the request wins; otherwise yes/no boxes get IDYES and all others
  // IDOK.
  if (request.defaultAnswer) return request.defaultAnswer;
  switch (request.buttons) {
    case Buttons::YesNo:
    case Buttons::YesNoCancel: return IDYES;
    default: return IDOK;
  }
}

// A question left open by LeaveNextQuestionOpen, until answered or taken away.
class ScriptedHost::OpenQuestion : public PendingQuestion {
 public:
  OpenQuestion(ScriptedHost& host, MessageBoxRequest request) : host_(host), request_(std::move(request)) {
    // Registering in the constructor makes the question answerable through AnswerOpenQuestion as
    // soon as Ask returns.
    host_.openQuestion_ = this;
  }
  ~OpenQuestion() override {
    // Still registered means nobody answered before the program dropped it, which is what
    // questionsTakenAway counts.
    if (host_.openQuestion_ == this) {
      host_.openQuestion_ = nullptr;
      ++host_.questionsTakenAway;
    }
  }
  void Give(int answer) {
    SetAnswer(answer);
    // Clearing the host's pointer keeps the destructor from counting an answered question as taken
    // away.
    host_.openQuestion_ = nullptr;
  }
  int Wait() override {
    if (Answered()) return Answer();
    // answerWaits counts only waits on an unanswered question; the hook may answer it through
    // AnswerOpenQuestion.
    ++host_.answerWaits;
    if (host_.whileWaitingForAnswer) host_.whileWaitingForAnswer();
    if (!Answered()) Give(DefaultAnswer(request_));
    return Answer();
  }

 private:
  ScriptedHost& host_;
  MessageBoxRequest request_;
};

std::unique_ptr<PendingQuestion> ScriptedHost::Ask(const MessageBoxRequest& request) {
  // The flag holds for one question only; this path consults neither the rules nor the AnswerNext
  // queue.
  if (!leaveNextOpen_) return Host::Ask(request);
  leaveNextOpen_ = false;
  boxes.push_back(request);
  return std::make_unique<OpenQuestion>(*this, request);
}

bool ScriptedHost::AnswerOpenQuestion(int answer) {
  if (!openQuestion_) return false;
  openQuestion_->Give(answer);
  return true;
}

bool ScriptedHost::FileDialog(const FileDialogRequest& request, std::string& path) {
  fileDialogs.push_back(request);
  if (files_.empty()) return false;
  std::string next = files_.front();
  files_.pop_front();
  // An empty entry, as CancelFile pushes, cancels just like an empty queue, and path is left
  // untouched.
  if (next.empty()) return false;
  path = next;
  return true;
}

bool ScriptedHost::FileDialogMulti(const FileDialogRequest& request, std::vector<std::string>& paths) {
  fileDialogs.push_back(request);
  if (multiFiles_.empty()) return false;
  std::vector<std::string> next = std::move(multiFiles_.front());
  multiFiles_.pop_front();
  if (next.empty()) return false;
  paths = std::move(next);
  return true;
}

bool ScriptedHost::OpenInEditor(const std::string& path) {
  editedFiles.push_back(path);
  // Nothing is opened; the path is only recorded and the call reports success.
  return true;
}

void ScriptedHost::ExpectModal(int resourceId, std::function<void(Dialog&)> script) {
  scripts_.push_back({resourceId, std::move(script)});
}

void ScriptedHost::AtWait(int n, std::function<void()> action) {
  // A count below 1 is taken as 1; with waits at 5, AtWait(3) stores 8, reached by the third
  // HandleWaitingMessages from now.
  waitActions_.push_back({waits + std::max(1, n), std::move(action)});
}

void ScriptedHost::CancelAtWait(int n) {
  AtWait(n, [this] {
    // The window is chosen when the action runs, not when it is scheduled; if Click returns false,
    // PressEscape is tried instead.
    Dialog* top = TopModeless();
    if (top && !top->Click(IDCANCEL)) top->PressEscape();
  });
}

std::vector<Dialog*> ScriptedHost::OpenWindows() const {
  std::vector<Dialog*> all = modal_;
  all.insert(all.end(), modeless_.begin(), modeless_.end());
  return all;
}

Dialog* ScriptedHost::FindOpen(int resourceId) const {
  // Modeless windows are searched before modal ones, each newest first, so a modeless window wins
  // over a modal with the same number.
  for (auto it = modeless_.rbegin(); it != modeless_.rend(); ++it) {
    if ((*it)->ResourceId() == resourceId) return *it;
  }
  for (auto it = modal_.rbegin(); it != modal_.rend(); ++it) {
    if ((*it)->ResourceId() == resourceId) return *it;
  }
  return nullptr;
}

int ScriptedHost::RunModal(Dialog& dialog) {
  // Pushing before OpenWindow makes the dialog TopModal during its initialisation; its owner is
  // the modal beneath it, if any.
  modal_.push_back(&dialog);
  dialog.OpenWindow(modal_.size() > 1 ? modal_[modal_.size() - 2] : nullptr);
  bool scripted = false;
  // A dialog that ended while opening uses up no script.
  if (!dialog.Ended()) {
    // The first queued script for this number or for 0 is taken, so a 0 script queued earlier
    // catches this dialog even if a matching one follows.
    auto it = std::find_if(scripts_.begin(), scripts_.end(), [&](const Script& s) {
      return s.resourceId == 0 || s.resourceId == dialog.ResourceId();
    });
    if (it != scripts_.end()) {
      // The script is moved out and erased before it runs, so a modal it opens sees only the
      // remaining scripts.
      auto run = std::move(it->run);
      scripts_.erase(it);
      scripted = true;
      run(dialog);
    }
    // A window the script left open is taken away, without the question a
    // dialog with unsaved results asks the user.
    if (!dialog.Ended()) dialog.EndDialogUnasked(IDCANCEL);
  }
  const int result = dialog.Result();
  dialog.CloseWindow();
  modal_.pop_back();
  // The record is added after the dialog closed, so a nested modal appears in modals before its
  // owner.
  modals.push_back({dialog.ResourceId(), dialog.Title(), scripted, result});
  return result;
}

bool ScriptedHost::OpenModeless(Dialog& dialog, Dialog* owner) {
  if (!owner) owner = TopModal();
  // The record goes in before OpenWindow, so windows opened during it are recorded after this one;
  // ownerId -1 marks no owner.
  modeless_.push_back(&dialog);
  modeless.push_back({dialog.ResourceId(), dialog.Title(), owner ? owner->ResourceId() : -1});
  dialog.OpenWindow(owner);
  return true;
}

void ScriptedHost::CloseModeless(Dialog& dialog) {
  // Every entry for the dialog is removed; a dialog that is not listed still gets CloseWindow.
  modeless_.erase(std::remove(modeless_.begin(), modeless_.end(), &dialog), modeless_.end());
  dialog.CloseWindow();
}

void ScriptedHost::CallLater(uint32_t ms, std::function<void()> call) {
  // The delay is ignored either way; held calls keep it only for inspection.
  if (holdLaterCalls) laterCalls.emplace_back(ms, std::move(call));
  else call();
}

void ScriptedHost::RunLaterCalls() {
  // The list is taken out first, so calls added while these run wait for the next RunLaterCalls.
  auto calls = std::move(laterCalls);
  laterCalls.clear();
  for (auto& c : calls) c.second();
}

void ScriptedHost::HandleWaitingMessages() {
  // The counter goes up first, so an action stored with at equal to the new value runs in this
  // call.
  ++waits;
  // Run what is due now; an action may add new ones.
  for (size_t i = 0; i < waitActions_.size();) {
    if (waitActions_[i].at == waits) {
      auto run = std::move(waitActions_[i].run);
      // After an erase, i stays put, since the next action has moved into slot i; an action added
      // while running has at above waits and runs in a later call.
      waitActions_.erase(waitActions_.begin() + static_cast<std::ptrdiff_t>(i));
      run();
    } else {
      ++i;
    }
  }
}

bool ScriptedHost::Print(const PrintJob& job) {
  // Only a queued true cancels, and a cancelled job records nothing.
  if (!cancelPrints_.empty()) {
    bool cancel = cancelPrints_.front();
    cancelPrints_.pop_front();
    if (cancel) return false;
  }
  PrintRecord rec{job.title, job.pageCount, job.landscape, {}};
  for (int page = 0; page < job.pageCount; ++page) {
    // Each page gets its own canvas, 850 by 1100 or, for landscape, 1100 by 850; without paint the
    // pages stay empty.
    RecordingCanvas canvas(job.landscape ? Size{1100, 850} : Size{850, 1100});
    if (job.paint) job.paint(canvas, page);
    rec.pages.push_back(std::move(canvas));
  }
  prints.push_back(std::move(rec));
  return true;
}

int ScriptedHost::PopupMenu(Dialog& dialog, int controlId, Point at, const std::vector<MenuItem>& items) {
  MenuRecord rec{dialog.ResourceId(), controlId, at, {}};
  for (const auto& item : items) rec.texts.push_back(item.separator ? std::string() : item.text);
  menus.push_back(std::move(rec));
  // With no choice queued, the menu, already recorded, counts as dismissed and returns 0.
  if (menuChoices_.empty()) return 0;
  const int command = menuChoices_.front();
  menuChoices_.pop_front();
  return command;
}

bool ScriptedHost::WriteImage(const std::string& path, Size size, const std::function<void(Canvas&)>& paint) {
  // The failure is one-shot for the next WriteImage or WritePdf, whichever comes first, and leaves
  // no ExportRecord.
  if (failExports_) {
    failExports_ = false;
    return false;
  }
  ExportRecord rec{path, false, size, {}};
  rec.pages.emplace_back(size);
  if (paint) paint(rec.pages.back());
  exports.push_back(std::move(rec));
  return true;
}

bool ScriptedHost::WritePdf(const std::string& path, Size pageSize, const PrintJob& job) {
  if (failExports_) {
    failExports_ = false;
    return false;
  }
  ExportRecord rec{path, true, pageSize, {}};
  // One canvas of pageSize per page, painted with its index from 0.
  for (int page = 0; page < job.pageCount; ++page) {
    rec.pages.emplace_back(pageSize);
    if (job.paint) job.paint(rec.pages.back(), page);
  }
  exports.push_back(std::move(rec));
  return true;
}

}  // namespace ui::testing
