/*
 * Keeps the process-wide host and supplies the fallback used when none is installed. current()
 * holds the installed host pointer, and CurrentHost() falls back to a windowless PlainHost while
 * that pointer is null. SetHost swaps the pointer and hands back the old one so callers can
 * restore it. The free helpers build a MessageBoxRequest and send it to whatever host is current
 * at the moment of the call. The Host defaults give hosts without windows a result instead of a
 * screen.
 */
#include "ui/Host.h"

#include "ui/Dialog.h"

#include <chrono>
#include <cstdio>

namespace ui {

namespace {

class PlainHost : public Host {
 public:
  int MessageBox(const MessageBoxRequest& request) override {
    std::fprintf(stderr, "%s%s%s\n", request.caption.c_str(), request.caption.empty() ? "" : ": ",
                 request.text.c_str());
    // A nonzero defaultAnswer wins. Otherwise Yes/No boxes answer IDYES (their first button) and
    // all others answer IDOK.
    if (request.defaultAnswer) return request.defaultAnswer;
    switch (request.buttons) {
      case Buttons::YesNo:
      case Buttons::YesNoCancel: return IDYES;
      default: return IDOK;
    }
  }
  // Without a window, file dialogs count as cancelled and the editor never opens.
  bool FileDialog(const FileDialogRequest&, std::string&) override { return false; }
  bool OpenInEditor(const std::string&) override { return false; }
  std::time_t Now() override { return std::time(nullptr); }
  uint64_t TickCount() override {
    using namespace std::chrono;
    // The steady clock keeps ticks rising even when the wall clock is set back.
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void PumpEvents() override {}
};

PlainHost& plainHost() {
  static PlainHost host;
  return host;
}

// This returns a reference to a function-local static so SetHost can assign through it; it starts
// as null.
Host*& current() {
  static Host* host = nullptr;
  return host;
}

}  // namespace

Host& CurrentHost() { return current() ? *current() : plainHost(); }

Host* SetHost(Host* host) {
  Host* old = current();
  current() = host;
  return old;
}

std::unique_ptr<PendingQuestion> Host::Ask(const MessageBoxRequest& request) {
  // The answer is taken at once, so the question is already Answered unless MessageBox returned 0.
  return std::make_unique<PendingQuestion>(MessageBox(request));
}

int MessageBox(const std::string& text, Buttons buttons, Icon icon, const std::string& caption) {
  MessageBoxRequest request;
  request.text = text;
  request.caption = caption;
  request.buttons = buttons;
  request.icon = icon;
  return CurrentHost().MessageBox(request);
}

bool Host::FileDialogMulti(const FileDialogRequest& request, std::vector<std::string>& paths) {
  std::string path;
  if (!FileDialog(request, path)) return false;
  // A single chosen path becomes a one-element list; on cancel, paths is left as it was.
  paths = {path};
  return true;
}

bool AskYesNoDefaultNo(const std::string& text) {
  MessageBoxRequest request;
  request.text = text;
  request.buttons = Buttons::YesNo;
  request.icon = Icon::Question;
  // With IDNO as the default, the plain host answers No, so this returns false without a window.
  request.defaultAnswer = IDNO;
  return CurrentHost().MessageBox(request) == IDYES;
}

}  // namespace ui

namespace ui {

// Defaults for hosts without windows: a modal dialog that nobody works in
// ends as if closed; modeless windows only live in the program's state.

int Host::RunModal(Dialog& dialog) { return dialog.RunWithoutWindow(); }

bool Host::OpenModeless(Dialog& dialog, Dialog* owner) {
  // Opening never fails here; the dialog only records its window state.
  dialog.OpenWindow(owner);
  return true;
}

void Host::CloseModeless(Dialog& dialog) { dialog.CloseWindow(); }

bool Host::Print(const PrintJob&) { return false; }

int Host::PopupMenu(Dialog&, int, Point, const std::vector<MenuItem>&) { return 0; }

bool Host::WriteImage(const std::string&, Size, const std::function<void(Canvas&)>&) { return false; }

bool Host::WritePdf(const std::string&, Size, const PrintJob&) { return false; }

}  // namespace ui
