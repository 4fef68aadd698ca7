#include "pgsql/testing/ChildGroup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pgsql::testing {

namespace {

// The group the handlers kill; 0 when none.
volatile sig_atomic_t g_group = 0;
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_previous[3];

void KillGroup() {
  const pid_t g = static_cast<pid_t>(g_group);
  if (g > 0) ::kill(-g, SIGKILL);
}

// Kills the group, then ends the program as the signal would have.
void OnStop(int sig) {
  KillGroup();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void AtExit() { KillGroup(); }

// In a child: dies with the test program; false when that has ended already.
bool DieWithParent(pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  return ::getppid() == parent;
}

}  // namespace

ChildGroup::ChildGroup() {
  const pid_t parent = ::getpid();
  const pid_t leader = ::fork();
  if (leader == 0) {
    ::setpgid(0, 0);
    if (!DieWithParent(parent)) ::_exit(0);
    for (;;) ::pause();  // until the group is killed
  }
  if (leader < 0) return;
  ::setpgid(leader, leader);  // also done by the child; whichever runs first
  group_ = leader;
  g_group = leader;
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(AtExit);
  }
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigemptyset(&stop.sa_mask);
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &stop, &g_previous[i]);
}

ChildGroup::~ChildGroup() {
  KillAll();
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
}

pid_t ChildGroup::Start(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
  if (group_ <= 0 || argv.empty()) return -1;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setpgid(0, group_) != 0 || !DieWithParent(parent)) ::_exit(126);
    if (!out.empty()) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (o < 0 || ::dup2(o, 1) < 0) ::_exit(126);
    }
    if (!err.empty()) {
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (e < 0 || ::dup2(e, 2) < 0) ::_exit(126);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (pid > 0) ::setpgid(pid, group_);  // EACCES once it has run exec: it has set it itself
  return pid;
}

void ChildGroup::KillAll() {
  if (group_ <= 0) return;
  ::kill(-group_, SIGKILL);
  // The leader is this program's child: reap it. The others are reaped by
  // whoever waits for them (the test) or, once this program has gone, by init.
  int status = 0;
  while (::waitpid(group_, &status, 0) < 0 && errno == EINTR) {
  }
  if (g_group == group_) g_group = 0;
  group_ = -1;
}

std::vector<std::string> LiveMembers(pid_t group) {
  std::vector<std::string> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (const dirent* e = ::readdir(proc)) {
    const std::string name = e->d_name;
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    std::getline(std::ifstream("/proc/" + name + "/stat"), stat);
    // "pid (command) state ppid pgrp ...": the command may hold blanks and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (!(rest >> state >> ppid >> pgrp) || pgrp != group || state == 'Z' || state == 'X') continue;
    const auto open = stat.find('(');
    out.push_back(name + " " + (open == std::string::npos ? std::string() : stat.substr(open + 1, close - open - 1)));
  }
  ::closedir(proc);
  return out;
}

}  // namespace pgsql::testing
