// Processes of a multi-process test: each started with its standard output
// and error on pipes, every line stamped with the time it arrived, all of
// them in one process group that is killed when the test program ends, is
// stopped (SIGTERM, SIGINT) or dies (each child has PR_SET_PDEATHSIG).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pgsql::testing {

using LineClock = std::chrono::steady_clock;

// The process group of every process a test starts. Its leader is a child
// that only waits; the group is killed (SIGKILL) by KillAll, at the program's
// end and on SIGTERM/SIGINT (after `onStop` has run, for example to let a
// stopped server go on).
class ProcessGroup {
 public:
  static ProcessGroup& Shared();
  pid_t Id() const { return group_; }
  void KillAll();
  // Runs in the signal handler before the group is killed: async-signal-safe
  // calls only.
  static void OnStop(void (*onStop)());

 private:
  ProcessGroup();
  pid_t group_ = -1;
};

// One process and what it printed. Lines are read by a thread of its own
// until both pipes end; `watch` hears each line as it arrives (in that
// thread), and may kill the process then. Its standard input is a pipe the
// test writes (an operator pressing Enter).
class LineProcess {
 public:
  struct Line {
    double at = 0;     // seconds since the process was started
    bool err = false;  // standard error
    std::string text;
  };
  using Watch = std::function<void(LineProcess&, const std::string& line, bool err)>;
  // Whether a line's text is kept (of the others only the time counts, as
  // for a bus trace).
  using Keep = std::function<bool(const std::string& line)>;

  // Starts argv[0] (a path) with the arguments; `name` names it in reports.
  LineProcess(const std::vector<std::string>& argv, std::string name, Watch watch = {}, Keep keep = {});
  ~LineProcess();
  LineProcess(const LineProcess&) = delete;
  LineProcess& operator=(const LineProcess&) = delete;

  const std::string& Name() const { return name_; }
  pid_t Pid() const { return pid_; }
  LineClock::time_point Started() const { return started_; }

  // SIGKILL; safe until the process has been waited for (Wait, Poll).
  void Kill();
  bool Killed() const { return killed_; }
  // Writes to its standard input; false when it cannot take it (ended).
  bool Write(const std::string& text);
  // The exit status (128 + signal when killed), or -1 while it runs.
  int Poll();
  // Waits up to `limit`; kills it then. The exit status.
  int Wait(std::chrono::milliseconds limit);
  // Seconds from the start to the end (the pipes' end), 0 while it runs.
  double Seconds() const;

  // Lines kept (all but those `keep` refused), in order.
  std::vector<Line> Lines() const;
  // The longest time between two lines (the start counts as a line), and the
  // lines before and after it ("A ... B").
  double LongestGap(std::string* after = nullptr) const;
  size_t LineCount() const;
  // The last `n` lines kept, for a failure report.
  std::string Report(size_t n = 60) const;

 private:
  void Read(int out, int err);

  std::string name_;
  Watch watch_;
  Keep keep_;
  pid_t pid_ = -1;
  int in_ = -1;
  int status_ = -1;
  LineClock::time_point started_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  size_t count_ = 0;
  double last_ = 0, gap_ = 0, ended_ = 0;
  std::string gapLine_, lastLine_ = "(started)";
  std::atomic<bool> done_{false}, killed_{false};
};

}  // namespace pgsql::testing
