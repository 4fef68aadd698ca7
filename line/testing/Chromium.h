// Headless Chromium for the tests of the line page, driven over its DevTools
// protocol on a pipe (--remote-debugging-pipe: requests on its fd 3, answers
// and events on its fd 4, each a JSON text ended by a NUL byte), so that a
// test can open a page, wait for what its script does, and read the DOM.
//
// The browser runs in a process group of its own with a new profile folder;
// the destructor (or the end of this test program, through PR_SET_PDEATHSIG)
// ends the group and removes the folder. Every wait has a deadline.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "line/testing/JsonReader.h"

namespace line::testing {

class Chromium {
 public:
  static constexpr const char* kPath = "/usr/bin/chromium";
  // The flags of every start: no network beyond the pages asked for.
  static std::vector<std::string> QuietFlags(const std::string& profile);

  Chromium();
  ~Chromium();
  Chromium(const Chromium&) = delete;
  Chromium& operator=(const Chromium&) = delete;

  // Starts the browser with one page (tab) attached; false with the reason.
  bool Start(std::string& error);
  // Opens url in the page and waits until it has loaded (readyState complete).
  bool Open(const std::string& url, std::string& error, int timeoutMs = 30000);
  // Evaluates a JavaScript expression in the page (a promise is awaited) and
  // gives its value; false with the exception or time-out in error.
  bool Eval(const std::string& expression, JsonValue& value, std::string& error, int timeoutMs = 30000);
  // Evaluates expression until it is true, up to timeoutMs; the time it took
  // in ms, or -1.
  int WaitFor(const std::string& expression, int timeoutMs);
  // The JavaScript dialogs (alert, confirm, prompt) that any page opened.
  const std::vector<std::string>& Dialogs() const { return dialogs_; }

 private:
  bool Send(const std::string& method, const std::string& params, bool toPage, JsonValue& result, std::string& error,
            int timeoutMs);
  // Reads messages until the answer to id; events are noted on the way.
  bool Await(int id, JsonValue& answer, std::string& error, int timeoutMs);
  void Note(const JsonValue& message);
  void End();

  pid_t pid_ = -1;
  int toBrowser_ = -1, fromBrowser_ = -1;
  std::string profile_, buffer_, session_;
  int next_ = 0;
  std::vector<std::string> dialogs_;
};

// Starts args in a process group of its own that dies with this program,
// standard error into errFile; and ends such a group.
pid_t SpawnGroup(const std::vector<std::string>& args, const std::string& errFile);
void KillGroup(pid_t pid);

// A screenshot of url by a browser of its own (--screenshot): false with the
// reason (what it wrote on stderr) when no PNG was made within the time.
bool Screenshot(const std::string& url, const std::string& file, int width, int height, std::string& error);

}  // namespace line::testing
