// The permit of the serial number database: taken under an exclusive lock,
// honouring stations that know only the byte, taken over from holders that
// ended, and one winner when several processes race for it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/BnrSNPermitFile.h"
#include "files/SNPermit.h"
#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"

namespace {

using files::testing::ReadBytes;
using files::testing::ReadFile;
using files::testing::WriteBytes;
using files::testing::WriteFile;
using Take = CSNPermit::ETake;

class SNPermitTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> Byte() { return ReadBytes(dir / "SerialNum.pmt"); }
  std::string Folder() { return dir.Path().string(); }

  ui::testing::ScriptedHost host;
  files::testing::TempDir dir{"kavra-permit"};
};

TEST_F(SNPermitTest, AMissingPermitIsFreeAndIsHeldUntilReleased) {
  CSNPermit mine(Folder());
  ASSERT_EQ(mine.Take(), Take::Taken);
  EXPECT_TRUE(mine.Held());
  EXPECT_EQ(Byte(), std::vector<uint8_t>{0});
  const TPermitHolder named = TPermitHolder::Parse(ReadFile(dir / "SerialNum.pmt.lock"));
  EXPECT_EQ(named.pid, static_cast<long>(::getpid()));

  // Another station (another open of the lock) is refused and told who holds it.
  CSNPermit other(Folder());
  EXPECT_EQ(other.Take(), Take::RefusedHolder);
  EXPECT_EQ(other.Holder().pid, static_cast<long>(::getpid()));
  EXPECT_NE(other.Holder().Describe().find("process " + std::to_string(::getpid())), std::string::npos);
  const CSNPermit::TState state = CSNPermit::Inspect(Folder());
  EXPECT_TRUE(state.held);
  EXPECT_FALSE(state.Free());

  ASSERT_TRUE(mine.Release());
  EXPECT_EQ(Byte(), std::vector<uint8_t>{1});
  EXPECT_EQ(ReadFile(dir / "SerialNum.pmt.lock"), "");
  EXPECT_TRUE(CSNPermit::Inspect(Folder()).Free());
  EXPECT_EQ(other.Take(), Take::Taken);
  EXPECT_TRUE(host.Texts().empty());
}

TEST_F(SNPermitTest, TheByteDecidesWhenNoHolderIsNamed) {
  struct Case {
    std::vector<uint8_t> permit;  // empty: no permit file
    std::string record;           // lock file content
    Take expected;
  };
  const std::string ended =
      TPermitHolder{"kavratool", files::testing::EndedProcessId(), "anna", TPermitHolder::Self(0).host, 100}.Record();
  const Case cases[] = {
      {{1}, "", Take::Taken},
      {{7}, "", Take::Taken},
      {{0}, "", Take::RefusedByte},        // a station that knows only the byte holds it
      {{0}, ended, Take::TakenOver},       // one of ours ended without releasing it
      {{1}, ended, Take::Taken},           // ended after writing 1: nothing to report
      {{}, "", Take::Taken},
      {{1, 1}, "", Take::RefusedByte},     // not a permit file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.permit) + " " + c.record);
    std::filesystem::remove(dir / "SerialNum.pmt");
    if (!c.permit.empty()) WriteBytes(dir / "SerialNum.pmt", c.permit);
    WriteFile(dir / "SerialNum.pmt.lock", c.record);
    EXPECT_EQ(CSNPermit::Inspect(Folder()).Free(), c.expected == Take::Taken || c.expected == Take::TakenOver);
    CSNPermit p(Folder());
    EXPECT_EQ(p.Take(), c.expected);
    if (c.expected == Take::TakenOver) {
      EXPECT_EQ(p.Holder().user, "anna");
    }
    if (p.Held()) {
      EXPECT_EQ(Byte(), std::vector<uint8_t>{0});
      p.Release();
    } else {
      EXPECT_EQ(Byte(), c.permit);  // a refusal writes nothing
      EXPECT_EQ(ReadFile(dir / "SerialNum.pmt.lock"), c.record);
    }
  }
  EXPECT_TRUE(host.Texts().empty());
}

TEST_F(SNPermitTest, APermitThatCannotBeWrittenIsNotTaken) {
  WriteBytes(dir / "SerialNum.pmt", {1});
  ::chmod((dir / "SerialNum.pmt").c_str(), 0444);
  CSNPermit p(Folder());
  EXPECT_EQ(p.Take(), Take::WriteFailed);
  EXPECT_FALSE(p.Held());
  EXPECT_EQ(host.Texts(),
            std::vector<std::string>{"#4001,Can not open the binary file!\n" + Folder() + "/SerialNum.pmt: is read-only"});
  EXPECT_EQ(ReadFile(dir / "SerialNum.pmt.lock"), "");
  EXPECT_TRUE(CSNPermit::Inspect(Folder()).Free());
}

// A child process that takes the permit and then waits to be killed.
pid_t HolderProcess(const std::string& folder) {
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    CSNPermit p(folder);
    const char ok = p.Take() == Take::Taken ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char ok = 0;
  EXPECT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(ok, 'y');
  return pid;
}

TEST_F(SNPermitTest, AHolderKilledIsTakenOverAndKavractlStyleFreeWorks) {
  const pid_t holder = HolderProcess(Folder());
  CSNPermit p(Folder());
  EXPECT_EQ(p.Take(), Take::RefusedHolder);
  EXPECT_EQ(p.Holder().pid, static_cast<long>(holder));
  TPermitHolder named;
  EXPECT_EQ(CSNPermit::Free(Folder(), named), CSNPermit::EFree::InUse);
  EXPECT_EQ(named.pid, static_cast<long>(holder));

  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(Byte(), std::vector<uint8_t>{0});  // left behind
  EXPECT_TRUE(CSNPermit::Inspect(Folder()).Free());
  EXPECT_EQ(p.Take(), Take::TakenOver);
  EXPECT_EQ(p.Holder().pid, static_cast<long>(holder));
  p.Release();

  // A byte 0 of a station that knows only the byte is freed on request.
  WriteBytes(dir / "SerialNum.pmt", {0});
  EXPECT_EQ(CSNPermit::Free(Folder(), named), CSNPermit::EFree::Freed);
  EXPECT_EQ(Byte(), std::vector<uint8_t>{1});
  EXPECT_EQ(CSNPermit::Free(Folder(), named), CSNPermit::EFree::AlreadyFree);
}

// A station that takes over a holder that ended and is stopped while it
// writes its own record (here: its file size limit cuts the write off) must
// leave a holder named, so that the next station takes over in turn.
TEST_F(SNPermitTest, ATakeOverCutShortNeverLeavesTheByteWithoutAHolder) {
  const TPermitHolder ended{"kavratool", files::testing::EndedProcessId(), "anna",
                             TPermitHolder::Self(0).host, 1700000000};
  WriteBytes(dir / "SerialNum.pmt", {0});
  WriteFile(dir / CSNPermit::kLockName, ended.Record());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writes beyond 8 bytes fail; one that starts beyond them ends the process.
    const rlimit limit{8, 8};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_DFL);
    CSNPermit p(Folder());
    (void)p.Take();
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
  const CSNPermit::TState left = CSNPermit::Inspect(Folder());
  EXPECT_FALSE(left.holder.Empty()) << "lock record: '" << ReadFile(dir / CSNPermit::kLockName) << "'";
  EXPECT_TRUE(left.Free());
  CSNPermit next(Folder());
  EXPECT_EQ(next.Take(), Take::TakenOver);
  EXPECT_EQ(next.Holder().pid, ended.pid);
}

// A record written over a longer one and killed before it was cut to length:
// what follows its end line is not read.
TEST(PermitHolder, ARecordEndsAtItsEndLine) {
  const TPermitHolder now{"kavratool", 42, "ben", "bench1", 1800000000};
  const TPermitHolder before{"kavratool-with-a-long-name", 4242424, "somebody", "bench-number-two", 1700000000};
  const std::string record = now.Record();
  const std::string longer = before.Record();
  ASSERT_LT(record.size(), longer.size());
  const TPermitHolder read = TPermitHolder::Parse(record + longer.substr(record.size()));
  EXPECT_EQ(read.program, now.program);
  EXPECT_EQ(read.pid, now.pid);
  EXPECT_EQ(read.user, now.user);
  EXPECT_EQ(read.host, now.host);
  EXPECT_EQ(read.since, now.since);
  // A record of an earlier version, without an end line, is read whole.
  const TPermitHolder old = TPermitHolder::Parse("program=kavratool\npid=7\nuser=u\nhost=h\nsince=5\n");
  EXPECT_EQ(old.pid, 7);
  EXPECT_EQ(old.since, 5);
}

TEST_F(SNPermitTest, RacingProcessesHaveOneWinnerEachRound) {
  constexpr int kRacers = 6;
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    int go[2], hold[2], results[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(hold), 0);
    ASSERT_EQ(::pipe(results), 0);
    std::vector<pid_t> racers;
    for (int i = 0; i < kRacers; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(go[1]);
        ::close(hold[1]);
        ::close(results[0]);
        char c;
        (void)!::read(go[0], &c, 1);  // all start together
        CSNPermit p(Folder());
        const Take t = p.Take();
        const char r = t == Take::Taken ? 'W' : t == Take::RefusedHolder || t == Take::RefusedByte ? 'R' : 'E';
        (void)!::write(results[1], &r, 1);
        // Hold until every racer has tried (the parent closes the pipe).
        (void)!::read(hold[0], &c, 1);
        ::_exit(0);  // the lock dies with the process; the byte stays 0
      }
      racers.push_back(pid);
    }
    ::close(go[0]);
    ::close(hold[0]);
    ::close(results[1]);
    ASSERT_EQ(::write(go[1], std::string(kRacers, 'g').data(), kRacers), kRacers);
    std::string seen;
    char r;
    while (seen.size() < kRacers && ::read(results[0], &r, 1) == 1) seen += r;
    ::close(go[1]);
    ::close(hold[1]);  // the racers end
    for (pid_t pid : racers) ::waitpid(pid, nullptr, 0);
    ::close(results[0]);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 'W'), 1) << "round " << round << ": " << seen;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 'E'), 0) << "round " << round << ": " << seen;
    // The winner ended holding it: the next round's winner takes it over.
    WriteBytes(dir / "SerialNum.pmt", {1});
    WriteFile(dir / "SerialNum.pmt.lock", "");
  }
}

}  // namespace
