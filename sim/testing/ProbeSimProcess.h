// Runs kavra-probesim as a child process for end-to-end tests and hands out the
// pseudo-terminal it serves. The child is ended (SIGTERM, then waited for) when
// the object goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace sim::testing {

class ProbeSimProcess {
 public:
  // args: the program's options. Returns once the terminal's path is printed.
  // errFile: where the child's standard error goes (its own by default).
  // commands: the child's standard input is a pipe for Command().
  ProbeSimProcess(const std::string& program, const std::vector<std::string>& args, const std::string& errFile = {},
                  bool commands = false) {
    int out[2];
    if (pipe(out) != 0) return;
    int in[2] = {-1, -1};
    if (commands && pipe(in) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (commands) {
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
      posix_spawn_file_actions_addclose(&actions, in[1]);
    }
    if (!errFile.empty()) posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
    if (commands) {
      close(in[0]);
      in_ = in[1];
      fcntl(in_, F_SETFD, FD_CLOEXEC);
    }
    if (pid_ > 0) path_ = ReadLine(5000);
  }
  ~ProbeSimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
  }
  ProbeSimProcess(const ProbeSimProcess&) = delete;
  ProbeSimProcess& operator=(const ProbeSimProcess&) = delete;

  const std::string& Path() const { return path_; }
  // A line on the child's standard input (a process made with commands), for
  // example "unplug" or "replug".
  bool Command(const std::string& line) {
    const std::string text = line + "\n";
    return in_ >= 0 && write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // Sends the child a signal (SIGUSR1: a power cycle of its probes).
  bool Signal(int sig) { return pid_ > 0 && kill(pid_, sig) == 0; }
  // One line of the child's standard output (empty after timeoutMs).
  std::string ReadLine(int timeoutMs) {
    std::string line;
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) return {};
      char c = 0;
      if (read(out_, &c, 1) != 1) return {};
      if (c == '\n') return line;
      line += c;
    }
  }
  // Sends the child a signal and waits for it to end (SIGKILL: no clean-up).
  void Kill(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // Ends the child now; its exit status (-1 if it did not exit normally).
  int Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  std::string path_;
};

}  // namespace sim::testing
