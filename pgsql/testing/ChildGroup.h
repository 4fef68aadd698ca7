// ChildGroup: the processes a test starts, kept in one process group of their
// own that is killed (SIGKILL) when the object goes, when the test program
// ends by exit, and when it is stopped by SIGTERM, SIGINT or SIGHUP (as
// ctest's time-out stops it). Each child also gets SIGKILL when the test
// program dies outright (PR_SET_PDEATHSIG).
//
// The group is led by a small process of its own that only waits, so that it
// exists as long as the object does, whichever children have ended.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pgsql::testing {

class ChildGroup {
 public:
  // One at a time in a program: it installs the signal handlers.
  ChildGroup();
  ~ChildGroup();
  ChildGroup(const ChildGroup&) = delete;
  ChildGroup& operator=(const ChildGroup&) = delete;

  // Starts argv (argv[0] a path) in the group, its standard output and error
  // into the files `out` and `err` (empty: the test program's own). The
  // child's process id, -1 when it could not be started.
  pid_t Start(const std::vector<std::string>& argv, const std::string& out = {}, const std::string& err = {});
  // The process group's id (-1 when it could not be made).
  pid_t Group() const { return group_; }
  // Kills every process of the group, the leader too; Start fails afterwards.
  void KillAll();

 private:
  pid_t group_ = -1;
};

// The processes of a group that have not ended (zombies left out), as
// "pid command" lines; empty when none remains.
std::vector<std::string> LiveMembers(pid_t group);

}  // namespace pgsql::testing
