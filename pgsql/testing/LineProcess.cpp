/*
 * Runs test programs as children in one shared process group and collects their output line by
 * line. ProcessGroup::Shared creates the group on first use, led by a keeper child that only
 * pauses, and arranges for SIGTERM, SIGINT and exit to kill the whole group. Each LineProcess
 * forks into that group with three pipes. A reader thread splits stdout and stderr into timed
 * lines, tracks the longest silence, keeps the lines that Keep accepts and passes each one to
 * Watch. Poll and Wait reap the child only after the reader has seen both pipes close, and then
 * join the reader.
 */
#include "pgsql/testing/LineProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pgsql::testing {

namespace {

// Atomic because the signal handler and the exit hook read it; it stays -1 until the keeper
// exists, and until then neither of them kills anything.
std::atomic<pid_t> g_group{-1};
void (*g_onStop)() = nullptr;

// After the optional hook and the group kill, it restores the default action and raises the signal
// again, so the program ends with that signal's status.
void Stopped(int signal) {
  if (g_onStop) g_onStop();
  if (g_group > 0) ::kill(-g_group, SIGKILL);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void KillAtExit() {
  if (g_group > 0) ::kill(-g_group, SIGKILL);
}

// In the child after fork: into the group, ended with its parent (the thread
// that started it); SIGPIPE as a program expects it (the test ignores it).
void BecomeMember(pid_t group, pid_t parent) {
  ::setpgid(0, group);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have died before prctl took effect, in which case the death signal would never
  // come.
  if (::getppid() != parent) ::_exit(127);
  ::signal(SIGPIPE, SIG_DFL);
}

}  // namespace

ProcessGroup& ProcessGroup::Shared() {
  // A function-local static, so the keeper is forked and the handlers installed once, on the first
  // call.
  static ProcessGroup group;
  return group;
}

ProcessGroup::ProcessGroup() {
  const pid_t parent = ::getpid();
  const pid_t keeper = ::fork();
  if (keeper == 0) {
    // Group 0 makes the keeper the leader of a new group whose id is its own pid; the parent sets
    // the same at the next setpgid so either order works.
    BecomeMember(0, parent);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    for (;;) ::pause();
  }
  // Without a keeper there is no group to put children into.
  if (keeper < 0) std::abort();
  ::setpgid(keeper, keeper);
  group_ = keeper;
  g_group = keeper;
  struct sigaction sa {};
  sa.sa_handler = Stopped;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  // A write to a process that has ended fails instead of ending the test.
  ::signal(SIGPIPE, SIG_IGN);
  std::atexit(KillAtExit);
}

void ProcessGroup::KillAll() { KillAtExit(); }

void ProcessGroup::OnStop(void (*onStop)()) { g_onStop = onStop; }

// The pipes are close-on-exec, so only the copies that dup2 places on 0, 1 and 2 (which lose that
// flag) survive exec in the child.
LineProcess::LineProcess(const std::vector<std::string>& argv, std::string name, Watch watch, Keep keep)
    : name_(std::move(name)), watch_(std::move(watch)), keep_(std::move(keep)) {
  const pid_t group = ProcessGroup::Shared().Id();
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
  const pid_t parent = ::getpid();
  // Set before the fork; every line time and ended_ count from here.
  started_ = LineClock::now();
  pid_ = ::fork();
  if (pid_ == 0) {
    BecomeMember(group, parent);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  // Also set by the child; doing it here too means the child is in the group whichever side runs
  // first.
  if (pid_ > 0) ::setpgid(pid_, group);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The parent keeps only the write end of stdin; the reader thread owns the two read ends and
  // closes them at end of file.
  in_ = in[1];
  reader_ = std::thread([this, o = out[0], e = err[0]] { Read(o, e); });
}

// If the child was never reaped, Wait(0) kills it, joins the reader and reaps it before the object
// goes.
LineProcess::~LineProcess() {
  if (status_ < 0) Wait(std::chrono::milliseconds(0));
  if (in_ >= 0) ::close(in_);
}

// Repeats partial writes and retries after EINTR; because SIGPIPE is ignored, a write to an ended
// child fails here and returns false.
bool LineProcess::Write(const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Blocks in poll with no time-out until both pipes reach end of file or error, reading up to 64
// KiB from whichever is ready.
void LineProcess::Read(int out, int err) {
  std::string pending[2];
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      pending[i].append(buffer, static_cast<size_t>(n));
      // Only whole lines are taken; a trailing part without a newline waits in pending for the
      // next read.
      for (size_t end; (end = pending[i].find('\n')) != std::string::npos;) {
        const std::string line = pending[i].substr(0, end);
        pending[i].erase(0, end + 1);
        const double at = std::chrono::duration<double>(LineClock::now() - started_).count();
        {
          std::lock_guard<std::mutex> lock(mutex_);
          // With lines at 1.0 s and 4.5 s the gap is 3.5 s; if that is the largest so far it
          // replaces gap_, and gapLine_ joins both lines, each cut to 200 characters.
          if (at - last_ > gap_) {
            gap_ = at - last_;
            gapLine_ = lastLine_ + " ... " + line.substr(0, 200);
          }
          last_ = at;
          lastLine_ = line.substr(0, 200);
          // count_ includes lines that keep_ rejects, so it can exceed lines_.size().
          ++count_;
          if (!keep_ || keep_(line)) lines_.push_back({at, i == 1, line});
        }
        // Called outside the lock, so the watcher can call Lines or Kill without deadlocking on
        // mutex_.
        if (watch_) watch_(*this, line, i == 1);
      }
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Output that ended without a newline is kept, stamped with the time of the last whole line.
  for (int i = 0; i < 2; ++i)
    if (!pending[i].empty()) lines_.push_back({last_, i == 1, pending[i] + " (cut off)"});
  ended_ = std::chrono::duration<double>(LineClock::now() - started_).count();
  done_ = true;
}

// Acts only while the child is unreaped, so the signal never reaches a reused pid.
void LineProcess::Kill() {
  if (pid_ > 0 && status_ < 0) {
    killed_ = true;
    ::kill(pid_, SIGKILL);
  }
}

// Returns -1 while running; otherwise the exit code, or 128 plus the signal number (SIGKILL gives
// 137). A failed fork gives 127, the same code as a failed exec.
int LineProcess::Poll() {
  if (status_ >= 0) return status_;
  if (pid_ <= 0) return status_ = 127;
  // The process is waited for only after its pipes have ended, so that the
  // reader may still kill it by its number.
  if (!done_) return -1;
  int st = 0;
  if (::waitpid(pid_, &st, WNOHANG) != pid_) return -1;
  reader_.join();
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return status_;
}

// Polls every 5 ms until limit has passed, then kills the child, joins the reader and blocks in
// waitpid; a limit of 0 kills at once unless the child has already been reaped.
int LineProcess::Wait(std::chrono::milliseconds limit) {
  const auto until = LineClock::now() + limit;
  while (Poll() < 0 && LineClock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (status_ >= 0) return status_;
  Kill();
  if (reader_.joinable()) reader_.join();
  int st = 0;
  if (pid_ > 0) ::waitpid(pid_, &st, 0);
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return status_;
}

double LineProcess::Seconds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_;
}

std::vector<LineProcess::Line> LineProcess::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

double LineProcess::LongestGap(std::string* after) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (after) *after = gapLine_;
  return gap_;
}

size_t LineProcess::LineCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

// A header, then the last n kept lines, each with its seconds since start and E for stderr or O
// for stdout.
std::string LineProcess::Report(size_t n) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text = "--- " + name_ + " (process " + std::to_string(pid_) + ", status " + std::to_string(status_) +
                     ", " + std::to_string(count_) + " lines, the last " + std::to_string(std::min(n, lines_.size())) +
                     " kept):\n";
  for (size_t i = lines_.size() > n ? lines_.size() - n : 0; i < lines_.size(); ++i) {
    char at[32];
    std::snprintf(at, sizeof at, "%8.3f %s ", lines_[i].at, lines_[i].err ? "E" : "O");
    text += at + lines_[i].text + "\n";
  }
  return text;
}

}  // namespace pgsql::testing
