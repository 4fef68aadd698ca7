/*
 * Drives a headless Chromium over its DevTools pipe, and also starts and reaps process groups for
 * the tests. Start makes a profile folder and two close-on-exec pipes, spawns the browser with
 * their ends at its fds 3 and 4, then finds or creates a page target and attaches to it with a
 * flattened session whose id later page commands carry. Send writes one NUL-ended JSON request
 * with a fresh id from next_, and Await reads into buffer_ until the reply with that id, passing
 * every other message to Note, which records and dismisses dialogs. Open, Eval and WaitFor are
 * built on Send, and End tears down the process, pipes and folder. Screenshot runs a browser of
 * its own with no pipe.
 */
#include "line/testing/Chromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace line::testing {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// mkdtemp replaces the six trailing X's in t's own buffer, so on success t is the created folder's
// name; an empty string means failure, which Start checks.
std::string NewFolder(const char* prefix) {
  std::string t = std::string("/tmp/") + prefix + "XXXXXX";
  return ::mkdtemp(t.data()) ? t : std::string();
}

// Builds a JSON string literal for the messages assembled by hand: a quote or backslash gets a
// backslash before it, a newline becomes \n, and every other byte is copied as it is; for example
// a"b becomes "a\"b".
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Starts argv in a process group of its own, killed with this program;
// extra: fds to place at 3 and 4 (or -1). stderr goes to errFile.
pid_t Spawn(const std::vector<std::string>& args, int fd3, int fd4, const std::string& errFile) {
  // Taken before fork so that the child can tell whether its parent had already ended before the
  // death signal was armed.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  // The parent returns here with the child's pid, or with -1 when fork failed; everything below
  // runs only in the child, which first gets a process group of its own so that KillGroup can
  // signal it as -pid.
  if (pid != 0) return pid;
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent ended between fork and prctl, no death signal would ever come, so the child
  // quits rather than run on; getppid then differs from the pid saved before fork.
  if (::getppid() != parent) ::_exit(127);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  // With no errFile, stderr goes to /dev/null as well; O_TRUNC empties the file, so each spawn
  // starts it afresh.
  const int err = errFile.empty() ? null : ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(err, 2);
  // The pipe ends were made close-on-exec, but the copies dup2 places at 3 and 4 lack that flag,
  // so the browser inherits them across exec.
  if (fd3 >= 0) {
    // Moved out of the way first: fd3 or fd4 may already sit at 3 or 4.
    const int a = ::fcntl(fd3, F_DUPFD, 10), b = ::fcntl(fd4, F_DUPFD, 10);
    ::dup2(a, 3);
    ::dup2(b, 4);
  }
  // execv wants a NULL-ended array of char*; the strings in args stay alive, because execv either
  // replaces the process or fails into _exit.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// A file that cannot be opened gives an empty string, so error texts built from a missing stderr
// file simply end empty.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

pid_t SpawnGroup(const std::vector<std::string>& args, const std::string& errFile) {
  return Spawn(args, -1, -1, errFile);
}

// Non-positive pids, such as -1 after a failed or finished start, are ignored, so kill never gets
// -1, which would reach every process; otherwise the whole group and then its leader are killed,
// and the leader is reaped so that it leaves no zombie.
void KillGroup(pid_t pid) {
  if (pid <= 0) return;
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  // waitpid is retried only when a signal interrupted it; any other failure, such as a child
  // already reaped, ends the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// kPath comes first because Spawn hands args[0] to execv as the program's path.
std::vector<std::string> Chromium::QuietFlags(const std::string& profile) {
  return {kPath,
          "--headless",
          "--no-sandbox",
          "--disable-gpu",
          "--disable-quic",
          "--no-first-run",
          "--no-default-browser-check",
          "--disable-background-networking",
          "--disable-component-update",
          "--disable-sync",
          "--disable-extensions",
          "--disable-dev-shm-usage",
          "--user-data-dir=" + profile};
}

Chromium::Chromium() = default;
Chromium::~Chromium() { End(); }

// Safe to call more than once: each resource is reset to its empty mark after release. remove_all
// takes an error_code, so a folder that cannot be removed never throws out of the destructor.
void Chromium::End() {
  KillGroup(pid_);
  pid_ = -1;
  if (toBrowser_ >= 0) ::close(toBrowser_);
  if (fromBrowser_ >= 0) ::close(fromBrowser_);
  toBrowser_ = fromBrowser_ = -1;
  if (!profile_.empty()) {
    std::error_code ec;
    fs::remove_all(profile_, ec);
    profile_.clear();
  }
}

bool Chromium::Start(std::string& error) {
  profile_ = NewFolder("kavra-line-chromium-");
  if (profile_.empty()) {
    error = "no temporary folder for the browser's profile";
    return false;
  }
  // The browser reads requests from in[0] at its fd 3 and writes replies to out[1] at its fd 4.
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    error = "no pipe for the browser";
    return false;
  }
  std::vector<std::string> args = QuietFlags(profile_);
  args.push_back("--remote-debugging-pipe");
  args.push_back("about:blank");
  pid_ = Spawn(args, in[0], out[1], profile_ + "/stderr.txt");
  ::close(in[0]);
  ::close(out[1]);
  // Since the browser's ends are already closed in this process, a read on fromBrowser_ sees end
  // of file once the browser exits. The fds are stored before the pid check so that End still
  // closes them.
  toBrowser_ = in[1];
  fromBrowser_ = out[0];
  if (pid_ < 0) {
    error = "cannot start " + std::string(kPath);
    return false;
  }
  // The page of about:blank, attached with a session of its own.
  JsonValue r;
  // The 60 s allowed here also covers the browser's start-up, since the reply cannot come before
  // it is running; toPage is false because no session exists yet.
  if (!Send("Target.getTargets", "{}", false, r, error, 60000)) return false;
  std::string target;
  // When several pages are listed, the last one wins; when none is listed, one is created.
  for (const JsonValue& t : r["targetInfos"].items)
    if (t["type"].text == "page") target = t["targetId"].text;
  if (target.empty()) {
    if (!Send("Target.createTarget", "{\"url\":\"about:blank\"}", false, r, error, 30000)) return false;
    target = r["targetId"].text;
  }
  // With flatten:true, page commands travel on this same pipe tagged with the sessionId, which
  // Send adds when toPage is true.
  if (!Send("Target.attachToTarget", "{\"targetId\":" + Quote(target) + ",\"flatten\":true}", false, r, error, 30000))
    return false;
  session_ = r["sessionId"].text;
  // Dialogs are noted (Page.javascriptDialogOpening) and dismissed, so that a
  // page that opens one never blocks.
  return Send("Page.enable", "{}", true, r, error, 30000) && Send("Runtime.enable", "{}", true, r, error, 30000);
}

// params must already be JSON text; only method and session_ are quoted here. Ids come from next_,
// which Note also advances, so no two requests to one browser share an id.
bool Chromium::Send(const std::string& method, const std::string& params, bool toPage, JsonValue& result,
                    std::string& error, int timeoutMs) {
  if (pid_ < 0) {
    error = "the browser is not running";
    return false;
  }
  const int id = ++next_;
  std::string msg = "{\"id\":" + std::to_string(id) + ",\"method\":" + Quote(method) + ",\"params\":" + params;
  if (toPage) msg += ",\"sessionId\":" + Quote(session_);
  msg += "}";
  // The NUL byte ends the message, as the pipe protocol requires.
  msg.push_back('\0');
  // write may take only part of the message, so it loops until every byte, NUL included, has gone;
  // a failed write reports the browser's stderr.
  for (size_t done = 0; done < msg.size();) {
    const ssize_t n = ::write(toBrowser_, msg.data() + done, msg.size() - done);
    if (n <= 0) {
      error = "the browser's pipe is closed (" + ReadFile(profile_ + "/stderr.txt").substr(0, 2000) + ")";
      return false;
    }
    done += static_cast<size_t>(n);
  }
  JsonValue answer;
  if (!Await(id, answer, error, timeoutMs)) return false;
  // A protocol error reply carries an error member instead of a result, and result is left
  // untouched then.
  if (answer["error"].kind != JsonValue::Null) {
    error = method + ": " + answer["error"]["message"].text;
    return false;
  }
  result = answer["result"];
  return true;
}

// Buffered messages are handled before any read, because one read may bring several messages or
// part of one; the text after the last NUL stays in buffer_ for the next call.
bool Chromium::Await(int id, JsonValue& answer, std::string& error, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (size_t end; (end = buffer_.find('\0')) != std::string::npos;) {
      const std::string text = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      JsonValue m;
      std::string why;
      if (!JsonReader::Parse(text, m, why)) {
        error = "the browser sent what is not JSON (" + why + "): " + text.substr(0, 200);
        return false;
      }
      // Replies to other ids, including those to Note's dismissals, go to Note along with events.
      if (m["id"].kind == JsonValue::Number && static_cast<int>(m["id"].number) == id) {
        answer = std::move(m);
        return true;
      }
      Note(m);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      error = "no answer from the browser within " + std::to_string(timeoutMs) + " ms";
      return false;
    }
    pollfd p{fromBrowser_, POLLIN, 0};
    // poll waits at most 1 s at a time so that the deadline is checked again; for example, 2500 ms
    // left gives a 1000 ms poll. A timed-out or interrupted poll just loops.
    if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000))) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::read(fromBrowser_, buf, sizeof buf);
    // A read of 0 means the browser closed its end, usually because it ended.
    if (n <= 0) {
      error = "the browser ended (" + ReadFile(profile_ + "/stderr.txt").substr(0, 2000) + ")";
      return false;
    }
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

// Runs while Await is waiting on some other request, so it writes its request without awaiting the
// reply; that reply later arrives with an id nobody waits for and comes back here, where it is
// dropped. accept:false dismisses any dialog.
void Chromium::Note(const JsonValue& m) {
  if (m["method"].text != "Page.javascriptDialogOpening") return;
  dialogs_.push_back(m["params"]["type"].text + ": " + m["params"]["message"].text);
  // Dismissed without waiting for the answer (it arrives as a message of its own).
  std::string msg = "{\"id\":" + std::to_string(++next_) +
                    ",\"method\":\"Page.handleJavaScriptDialog\",\"params\":{\"accept\":false},\"sessionId\":" +
                    Quote(session_) + "}";
  msg.push_back('\0');
  (void)!::write(toBrowser_, msg.data(), msg.size());
}

bool Chromium::Open(const std::string& url, std::string& error, int timeoutMs) {
  JsonValue r;
  if (!Send("Page.navigate", "{\"url\":" + Quote(url) + "}", true, r, error, timeoutMs)) return false;
  if (!r["errorText"].text.empty()) {
    error = url + ": " + r["errorText"].text;
    return false;
  }
  // Checking the address too keeps the previous page's complete state from counting; the address
  // must equal url exactly as the page reports it.
  const std::string expr = "location.href === " + Quote(url) + " && document.readyState === 'complete'";
  if (WaitFor(expr, timeoutMs) < 0) {
    error = url + " did not load within " + std::to_string(timeoutMs) + " ms";
    return false;
  }
  return true;
}

// returnByValue brings the value back as JSON, and awaitPromise makes a promise's settled value
// the result.
bool Chromium::Eval(const std::string& expression, JsonValue& value, std::string& error, int timeoutMs) {
  JsonValue r;
  if (!Send("Runtime.evaluate",
            "{\"expression\":" + Quote(expression) + ",\"returnByValue\":true,\"awaitPromise\":true}", true, r, error,
            timeoutMs))
    return false;
  if (r["exceptionDetails"].kind != JsonValue::Null) {
    error = "exception in " + expression.substr(0, 200) + ": " + r["exceptionDetails"]["text"].text + " " +
            r["exceptionDetails"]["exception"]["description"].text;
    return false;
  }
  // A result without a value member, such as undefined, gives a Null JsonValue.
  value = r["result"]["value"];
  return true;
}

// Each try is one Eval with its own 15 s limit, and a failed Eval counts as false. spent is
// measured before the try, so success reports the time up to the start of the try that succeeded,
// and the loop may run past timeoutMs by one try plus 200 ms.
int Chromium::WaitFor(const std::string& expression, int timeoutMs) {
  const auto start = Clock::now();
  for (;;) {
    JsonValue v;
    std::string error;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // The double negation turns any value into a boolean, so v.b holds its truth.
    if (Eval("!!(" + expression + ")", v, error, 15000) && v.b) return static_cast<int>(spent);
    if (spent > timeoutMs) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// --screenshot makes the browser write file and exit on its own. The old file is removed first so
// that one left behind cannot pass as made.
bool Screenshot(const std::string& url, const std::string& file, int width, int height, std::string& error) {
  const std::string profile = NewFolder("kavra-line-shot-");
  std::vector<std::string> args = Chromium::QuietFlags(profile);
  args.push_back("--hide-scrollbars");
  args.push_back("--screenshot=" + file);
  args.push_back("--window-size=" + std::to_string(width) + "," + std::to_string(height));
  args.push_back(url);
  std::error_code ec;
  fs::remove(file, ec);
  const pid_t pid = Spawn(args, -1, -1, profile + "/stderr.txt");
  bool ended = false;
  // 1200 checks, 100 ms apart.
  for (int i = 0; i < 1200 && !ended; ++i) {  // at most 120 s
    int status = 0;
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!ended) KillGroup(pid);
  ::kill(-pid, SIGKILL);  // what the browser left of its group
  // A file of 1000 bytes or fewer is not counted as a screenshot.
  const bool made = fs::exists(file) && fs::file_size(file) > 1000;
  if (!made)
    error = "no screenshot of " + url + (ended ? "" : " within 120 s") + ": " +
            ReadFile(profile + "/stderr.txt").substr(0, 2000);
  fs::remove_all(profile, ec);
  return made;
}

}  // namespace line::testing
