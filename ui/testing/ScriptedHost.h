// A host for headless tests: records every message box and file dialog and
// answers them from a script. Unscripted questions get their default answer;
// unscripted file dialogs are cancelled.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "Host.h"

namespace ui::testing {

class ScriptedHost : public Host {
 public:
  ScriptedHost();
  ~ScriptedHost() override;  // restores the previous host

  // Script
  void AnswerNext(int answer) { answers_.push_back(answer); }
  void ChooseFile(const std::string& path) { files_.push_back(path); }
  void CancelFile() { files_.push_back({}); }
  void SetNow(std::time_t t) { now_ = t; }
  void AdvanceTicks(uint64_t ms) { ticks_ += ms; }

  // Record
  std::vector<MessageBoxRequest> boxes;
  std::vector<FileDialogRequest> fileDialogs;
  std::vector<std::string> editedFiles;
  std::vector<std::string> Texts() const;
  void Clear() { boxes.clear(); fileDialogs.clear(); editedFiles.clear(); }

  int MessageBox(const MessageBoxRequest& request) override;
  bool FileDialog(const FileDialogRequest& request, std::string& path) override;
  bool OpenInEditor(const std::string& path) override;
  std::time_t Now() override { return now_; }
  uint64_t TickCount() override { return ticks_; }
  void PumpEvents() override {}

 private:
  Host* previous_;
  std::deque<int> answers_;
  std::deque<std::string> files_;
  std::time_t now_ = 1765540800;  // 2025-12-12 12:00:00 UTC: fixed, so names built from time are stable
  uint64_t ticks_ = 0;
};

}  // namespace ui::testing
