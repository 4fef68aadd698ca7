// The process group of the stress test's children: a program that has started
// children in a ChildGroup is stopped as ctest stops it (SIGTERM), interrupted,
// or ends by itself; afterwards no process of the group is left.
#include "pgsql/testing/ChildGroup.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using pgsql::testing::LiveMembers;

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "  " + l + "\n";
  return out;
}

// The helper, started in a process group of its own; its first line read
// within 30 s.
struct Helper {
  pid_t pid = -1;
  int out = -1;
  explicit Helper(const std::string& how) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::execl(KAVRA_CHILD_GROUP_HELPER, KAVRA_CHILD_GROUP_HELPER, how.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    out = fds[0];
  }
  ~Helper() {
    if (pid > 0) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }
  std::string FirstLine() const {
    std::string line;
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < until && line.find('\n') == std::string::npos) {
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(out, &c, 1) != 1) break;
      line += c;
    }
    return line;
  }
  // The wait status within 30 s, -1 if it is still running.
  int Wait() {
    const auto until = Clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (Clock::now() < until) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
};

TEST(ChildGroup, NoChildOutlivesTheProgramThatStartedItHoweverItEnds) {
  const struct {
    const char* how;
    int signal;  // sent to the helper, 0: it ends by itself
  } cases[] = {{"wait", SIGTERM}, {"wait", SIGINT}, {"exit", 0}, {"return", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how) + (c.signal ? std::string(", signal ") + strsignal(c.signal) : ""));
    Helper helper(c.how);
    ASSERT_GT(helper.pid, 0);
    const std::string first = helper.FirstLine();
    int group = 0;
    ASSERT_EQ(std::sscanf(first.c_str(), "group %d", &group), 1) << "the helper said \"" << first << "\"";
    ASSERT_GT(group, 0);
    if (c.signal) {
      // Its children live in the group: the leader, both shells, a sleep.
      std::vector<std::string> before;
      for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
        before = LiveMembers(group);
        if (before.size() >= 4) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ASSERT_GE(before.size(), 4u) << Lines(before);
      ASSERT_EQ(::kill(helper.pid, c.signal), 0);
    }
    const int status = helper.Wait();
    ASSERT_NE(status, -1) << "the helper did not end";
    if (c.signal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    std::vector<std::string> left;
    for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
      left = LiveMembers(group);
      if (left.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(left.empty()) << "processes of group " << group << " left running:\n" << Lines(left);
    if (!left.empty()) ::kill(-group, SIGKILL);
  }
}

}  // namespace
