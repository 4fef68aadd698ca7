// main() of the tests on a real X server: starts its own Xvfb on a free
// display (Xvfb -displayfd picks it, so parallel runs never collide), runs
// the tests in one QApplication on the xcb platform, and ends the server.
// Listing the tests (test discovery) needs no server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui/tests/x11/XServer.h"

namespace {

class XvfbEnvironment : public ::testing::Environment {
 public:
  XvfbEnvironment(int& argc, char** argv) : argc_(argc), argv_(argv) {}

  void SetUp() override {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string fd = std::to_string(ready[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The server ends with this process, however it ends.
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(ready[0]);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);  // the server's chatter stays out of the output
      execvp("Xvfb", argv.data());
      _exit(127);
    }
    close(ready[1]);
    ASSERT_GT(pid_, 0) << "cannot start Xvfb";
    // The server writes its display number once it accepts clients.
    std::string display;
    pollfd p{ready[0], POLLIN, 0};
    while (poll(&p, 1, 20000) > 0) {
      char c = 0;
      if (read(ready[0], &c, 1) != 1 || c == '\n') break;
      display += c;
    }
    close(ready[0]);
    ASSERT_FALSE(display.empty()) << "Xvfb named no display within 20 s (tools/install-deps.sh installs it)";
    setenv("DISPLAY", (":" + display).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Qt warns without a runtime folder of the user's.
    if (!std::getenv("XDG_RUNTIME_DIR")) {
      runtime_ = "/tmp/kavra-xtests-" + std::to_string(getpid());
      mkdir(runtime_.c_str(), 0700);
      setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }

  void TearDown() override {
    app_.reset();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (!runtime_.empty()) rmdir(runtime_.c_str());
  }

 private:
  int& argc_;
  char** argv_;
  pid_t pid_ = -1;
  std::string runtime_;
  std::unique_ptr<QApplication> app_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new XvfbEnvironment(argc, argv));
  return RUN_ALL_TESTS();
}
