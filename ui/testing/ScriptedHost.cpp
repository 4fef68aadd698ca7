#include "testing/ScriptedHost.h"

namespace ui::testing {

ScriptedHost::ScriptedHost() : previous_(SetHost(this)) {}
ScriptedHost::~ScriptedHost() { SetHost(previous_); }

std::vector<std::string> ScriptedHost::Texts() const {
  std::vector<std::string> texts;
  for (const auto& b : boxes) texts.push_back(b.text);
  return texts;
}

int ScriptedHost::MessageBox(const MessageBoxRequest& request) {
  boxes.push_back(request);
  if (!answers_.empty()) {
    int a = answers_.front();
    answers_.pop_front();
    return a;
  }
  if (request.defaultAnswer) return request.defaultAnswer;
  switch (request.buttons) {
    case Buttons::YesNo:
    case Buttons::YesNoCancel: return IDYES;
    default: return IDOK;
  }
}

bool ScriptedHost::FileDialog(const FileDialogRequest& request, std::string& path) {
  fileDialogs.push_back(request);
  if (files_.empty()) return false;
  std::string next = files_.front();
  files_.pop_front();
  if (next.empty()) return false;
  path = next;
  return true;
}

bool ScriptedHost::OpenInEditor(const std::string& path) {
  editedFiles.push_back(path);
  return true;
}

}  // namespace ui::testing
