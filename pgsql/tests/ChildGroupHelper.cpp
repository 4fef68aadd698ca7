// A program that starts children as the stress test does (a shell loop whose
// commands are its own children, and a long sleep), in a ChildGroup, prints
// "group G" once they all run and then ends as its argument says: "wait" for a signal (at most
// two minutes), "exit" through exit(), "return" from main.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pgsql/testing/ChildGroup.h"

int main(int argc, char** argv) {
  const std::string how = argc > 1 ? argv[1] : "wait";
  pgsql::testing::ChildGroup group;
  if (group.Group() <= 0) return 2;
  // The shell's sleep outlives the shell unless the group is killed.
  if (group.Start({"/bin/sh", "-c", "i=0; while [ $i -lt 10 ]; do sleep 60; i=$((i+1)); done"}) < 0) return 2;
  if (group.Start({"/bin/sh", "-c", "exec sleep 600"}) < 0) return 2;
  // Once all run: the leader, both shells (one now the sleep) and the sleep
  // of the loop.
  for (int i = 0; i < 500 && pgsql::testing::LiveMembers(group.Group()).size() < 4; ++i) ::usleep(20 * 1000);
  std::printf("group %d\n", static_cast<int>(group.Group()));
  std::fflush(stdout);
  if (how == "exit") std::exit(0);
  if (how == "return") return 0;
  for (int i = 0; i < 1200; ++i) ::usleep(100 * 1000);
  return 3;  // no signal came
}
