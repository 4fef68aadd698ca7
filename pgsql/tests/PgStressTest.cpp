// Four station processes (kavra_sn_test_station: the probe list and dialog 160
// on a simulated bench) issue 250 numbers each into one PostgreSQL database,
// and a kavractl loop 50 more beside them.
// One of them is killed (SIGKILL) 20 times during its work and started again
// for the numbers it still owes, and the server is restarted (pg_ctl restart
// -m fast) once in the middle of the run. Afterwards: no number was issued
// twice, every number a station reported as issued is recorded, every number
// noted but not recorded was reported to a station (or is reported to the
// next one), and no station overran its time. Real time on a loaded machine:
// generous limits; a failure shows what the stations printed. Every process
// it starts lives in one process group that is killed however the test ends
// (pgsql/testing/ChildGroup.h), and the kavractl loop gives up after a bounded
// number of attempts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/testing/TestFiles.h"
#include "pgsql/PgSNDatabase.h"
#include "pgsql/testing/ChildGroup.h"
#include "pgsql/testing/PgServer.h"
#include "ui/testing/ScriptedHost.h"

namespace {

namespace fs = std::filesystem;
using files::testing::ReadFile;
using Clock = std::chrono::steady_clock;

struct Station {
  pid_t pid = -1;
  std::string out, err;

  Station(pgsql::testing::ChildGroup& group, const std::string& where, int count, int seed, const fs::path& logs,
          int writeMs = 0)
      : Station(group,
                {KAVRA_SN_STATION, where, std::to_string(count), std::to_string(seed), std::to_string(writeMs)},
                "station" + std::to_string(seed), logs) {}
  // Any program, in the test's process group, its output in NAME.out and NAME.err.
  Station(pgsql::testing::ChildGroup& group, const std::vector<std::string>& argv, const std::string& name,
          const fs::path& logs) {
    out = (logs / (name + ".out")).string();
    err = (logs / (name + ".err")).string();
    pid = group.Start(argv, out, err);
    if (pid < 0) status = 127;
  }
  // The exit status, or -1 while it runs.
  int Poll() {
    if (status >= 0) return status;
    int st = 0;
    if (::waitpid(pid, &st, WNOHANG) != pid) return -1;
    status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status;
  }
  int Kill() {
    if (status >= 0) return status;
    ::kill(pid, SIGKILL);
    int st = 0;
    ::waitpid(pid, &st, 0);
    status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status;
  }
  std::vector<uint32_t> Lines(const std::string& word) const {
    std::vector<uint32_t> numbers;
    std::istringstream in(ReadFile(out));
    std::string w;
    uint32_t n = 0;
    while (in >> w >> n)
      if (w == word) numbers.push_back(n);
    return numbers;
  }
  std::string Report() const { return "\n--- " + out + "\n" + ReadFile(out) + "--- " + err + "\n" + ReadFile(err); }
  int status = -1;
};

TEST(PgStress, FourStationsAndAKavractlLoopOneKilledTwentyTimesAndARestartedServerIssueEveryNumberOnce) {
  pgsql::testing::PgServer& server = pgsql::testing::PgServer::Shared();
  ASSERT_TRUE(server.Running()) << server.Error();
  const std::string where = server.NewDatabase();
  ASSERT_FALSE(where.empty()) << server.Error();
  files::testing::TempDir dir{"kavra-pg-stress"};
  pgsql::testing::ChildGroup children;
  ASSERT_GT(children.Group(), 0) << "no process group for the stations";
  constexpr int kEach = 250, kKills = 20;
  constexpr auto kLimit = std::chrono::minutes(20);
  const auto start = Clock::now();

  std::vector<std::unique_ptr<Station>> finished;  // every instance that has ended
  std::vector<std::unique_ptr<Station>> steady;
  for (int i = 1; i <= 3; ++i) steady.push_back(std::make_unique<Station>(children, where, kEach, i, dir.Path()));
  // And a kavractl loop issuing numbers without probes beside them, retried
  // while a station holds the permit: at most kAttempts tries in all, then it
  // gives up with exit status 1.
  constexpr int kLoop = 50, kAttempts = 5000;
  const std::string loop = "i=0; a=0; while [ $i -lt " + std::to_string(kLoop) + " ] && [ $a -lt " +
                           std::to_string(kAttempts) +
                           " ]; do a=$((a+1)); if n=$(\"$0\" --sn-db \"$1\" sn-db issue 3 PICO64 kavractl); then"
                           " echo \"issued $n\"; i=$((i+1)); fi; done; [ $i -eq " + std::to_string(kLoop) +
                           " ] || { echo \"kavractl loop: $i numbers after $a attempts\" >&2; exit 1; }";
  steady.push_back(std::make_unique<Station>(
      children, std::vector<std::string>{"/bin/sh", "-c", loop, KAVRACTL_PATH, where}, "kavractl-loop", dir.Path()));
  int seed = 100;
  // The victim takes a while between noting a number and writing it into its
  // probe; every other kill falls into that time (before the number is
  // recorded), the others anywhere in its work.
  constexpr int kWriteMs = 150;
  auto victim = std::make_unique<Station>(children, where, kEach, seed, dir.Path(), kWriteMs);
  int victimIssued = 0, kills = 0;
  bool restarted = false;
  std::mt19937 rng(20261213);
  std::uniform_int_distribution<int> delay(20, 300);
  auto issuedSoFar = [&] {
    size_t n = static_cast<size_t>(victimIssued) + (victim ? victim->Lines("issued").size() : 0);
    for (const auto& s : steady) n += s->Lines("issued").size();
    return n;
  };
  std::string timeline;
  auto restartWhenHalfway = [&] {
    if (restarted || issuedSoFar() < 2 * kEach) return;
    restarted = true;
    const auto t0 = Clock::now();
    ASSERT_TRUE(server.Restart()) << server.Error();
    timeline += "server restarted at " + std::to_string(issuedSoFar()) + " numbers, in " +
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count()) +
                " ms\n";
  };
  while (kills < kKills) {
    ASSERT_LT(Clock::now() - start, kLimit) << timeline << victim->Report();
    // Kill it during its work: after a number of its own, a little later;
    // or as it writes a number into its probe.
    const bool whileWriting = kills % 2 == 0;
    const char* mark = whileWriting ? "noted" : "issued";
    const size_t before = victim->Lines(mark).size();
    for (auto until = Clock::now() + std::chrono::seconds(60);
         Clock::now() < until && victim->Lines(mark).size() == before && victim->Poll() < 0;)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!whileWriting) std::this_thread::sleep_for(std::chrono::milliseconds(delay(rng)));
    restartWhenHalfway();
    if (victim->Poll() >= 0) break;  // it finished its numbers before all kills
    ASSERT_EQ(victim->Kill(), 128 + SIGKILL) << victim->Report();
    timeline += "kill " + std::to_string(kills) + (whileWriting ? " after a note" : "") + ": the station noted " +
                std::to_string(victim->Lines("noted").size()) + " and issued " +
                std::to_string(victim->Lines("issued").size()) + "\n";
    ++kills;
    victimIssued += static_cast<int>(victim->Lines("issued").size());
    finished.push_back(std::move(victim));
    victim = std::make_unique<Station>(children, where, kEach - victimIssued, ++seed, dir.Path(), kWriteMs);
  }
  timeline += std::to_string(kills) + " kills\n";
  steady.push_back(std::move(victim));
  for (auto& s : steady) {
    while (s->Poll() < 0 && Clock::now() - start < kLimit) {
      restartWhenHalfway();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (s->Poll() < 0) s->Kill();
    EXPECT_EQ(s->Poll(), 0) << "station did not issue its numbers in time" << timeline << s->Report();
  }
  EXPECT_TRUE(restarted) << timeline;
  EXPECT_EQ(kills, kKills) << timeline;
  for (auto& s : steady) finished.push_back(std::move(s));

  std::map<uint32_t, std::string> issued;  // number -> the station's log
  std::set<uint32_t> reported;
  std::string boxes;
  for (const auto& s : finished) {
    for (uint32_t n : s->Lines("issued")) {
      EXPECT_TRUE(issued.emplace(n, s->out).second) << n << " issued by " << issued[n] << " and " << s->out;
    }
    for (uint32_t n : s->Lines("reported")) reported.insert(n);
    // kavractl reports noted numbers on standard error; its refusals while a
    // station holds the permit are expected.
    std::istringstream lines(ReadFile(s->err));
    const std::string kNoted = "kavractl: serial number ";
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(kNoted, 0) == 0 && line.find(" was noted for a probe but not recorded") != std::string::npos)
        reported.insert(static_cast<uint32_t>(std::stoul(line.substr(kNoted.size()))));
      else if (line.find(" is held by ") == std::string::npos && line.find(" does not name itself") == std::string::npos)
        boxes += line + "\n";
    }
  }
  EXPECT_EQ(issued.size(), 4u * kEach + kLoop);

  // What the server holds, as the next station reads it.
  std::string text;
  ASSERT_TRUE(server.Sql(where, "SELECT serial_no || ' ' || state FROM kavra_sn_record", text)) << server.Error();
  std::map<uint32_t, std::string> state;
  std::istringstream rows(text);
  uint32_t n = 0;
  std::string st;
  while (rows >> n >> st) state[n] = st;
  ui::testing::ScriptedHost quiet;
  auto next = pgsql::OpenPgSNDatabase(where);
  const TSNContent content = next->Load();
  ASSERT_TRUE(content.Readable()) << content.recordsError;
  const std::set<uint32_t> toReport(content.noted.begin(), content.noted.end());
  int recorded = 0, lost = 0;
  for (const auto& [number, s] : state) {
    if (s == "recorded") ++recorded;
    if (s == "lost") {
      ++lost;
      EXPECT_TRUE(reported.count(number)) << number << " was noted, not recorded, and reported to no station";
    }
    if (s == "noted") {
      EXPECT_TRUE(toReport.count(number)) << number;
    }
    if (s != "recorded") {
      EXPECT_FALSE(issued.count(number)) << number << " issued but " << s;
    }
  }
  for (const auto& [number, log] : issued) EXPECT_EQ(state[number], "recorded") << number << " from " << log;
  EXPECT_GT(lost + static_cast<int>(toReport.size()), 0)
      << "no kill fell between noting and recording a number: the run did not show what it is for";
  TSNPermitState permit;
  ASSERT_TRUE(next->Inspect(permit));
  EXPECT_TRUE(permit.free);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
  std::printf("%s%zu numbers issued by %zu station processes in %lld s; %d recorded, %d lost after a kill or the "
              "restart (all reported), %zu noted left to report\n",
              timeline.c_str(), issued.size(), finished.size(), static_cast<long long>(seconds), recorded, lost,
              toReport.size());
  if (!boxes.empty()) std::printf("messages the stations saw:\n%s", boxes.c_str());
}

}  // namespace
