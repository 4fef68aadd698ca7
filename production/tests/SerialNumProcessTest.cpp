// Several real processes on one serial number folder, each a station with
// its own simulated bench (kavra_sn_test_station): the numbers they issue through
// the probe list and dialog 160 are distinct and all recorded, and the
// permit is free afterwards; a station killed (SIGKILL) during its saves
// leaves every file whole, old or new, and the next process gets the permit.
// Real time on a loaded machine: the limits are generous, and a failure says
// what the stations printed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "production/BnrSNFile.h"
#include "production/SNFiles.h"
#include "files/SNPermit.h"
#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using files::testing::ReadFile;

// A station process with its standard output and error in files.
struct Station {
  pid_t pid = -1;
  std::string out, err;

  Station(const std::string& folder, int count, int seed, const fs::path& logs) {
    out = (logs / ("station" + std::to_string(seed) + ".out")).string();
    err = (logs / ("station" + std::to_string(seed) + ".err")).string();
    pid = ::fork();
    if (pid == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, 1);
      ::dup2(e, 2);
      const std::string n = std::to_string(count), s = std::to_string(seed);
      ::execl(KAVRA_SN_STATION, KAVRA_SN_STATION, folder.c_str(), n.c_str(), s.c_str(), nullptr);
      ::_exit(127);
    }
  }
  // The exit status after at most `seconds`; -1 when it had to be killed.
  int Wait(int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::vector<uint32_t> Issued() const {
    std::vector<uint32_t> numbers;
    std::istringstream in(ReadFile(out));
    std::string word;
    uint32_t n = 0;
    while (in >> word >> n)
      if (word == "issued") numbers.push_back(n);
    return numbers;
  }
  std::string Report() const { return "\n--- " + out + "\n" + ReadFile(out) + "--- " + err + "\n" + ReadFile(err); }
};

// Whether a text file written by the program is whole: the seven header
// comment lines and every line with its CR LF, except the summary's closing
// line ("Module Sum" and the total), which carries none. dataLines: the lines
// after the header that are not comments.
bool WholeText(const std::string& path, bool closingLine, size_t& dataLines, std::string& why) {
  const std::string text = ReadFile(path);
  dataLines = 0;
  const size_t last = text.rfind("\r\n");
  const std::string tail = last == std::string::npos ? text : text.substr(last + 2);
  if (closingLine ? tail.find("Module Sum") == std::string::npos : !tail.empty()) {
    why = path + ": ends in '" + tail + "'";
    return false;
  }
  size_t lines = 0;
  for (size_t at = 0; last != std::string::npos && at <= last;) {
    const size_t end = text.find("\r\n", at);
    const bool comment = text[at] == ';';
    if (++lines <= 7 && !comment) {
      why = path + ": header line " + std::to_string(lines) + " is '" + text.substr(at, end - at) + "'";
      return false;
    }
    if (lines > 7 && !comment) ++dataLines;
    at = end + 2;
  }
  if (lines < 7) {
    why = path + ": " + std::to_string(lines) + " lines";
    return false;
  }
  return true;
}

// Every file of the folder whole: the database and its copies load, the
// export and its copies have whole lines, the summary its closing line.
void ExpectWholeFiles(const std::string& folder, const std::string& when) {
  ui::testing::ScriptedHost quiet;
  CSNData data;
  ASSERT_EQ(LoadSNDatabase(folder, data), 1) << when << ": " << ::testing::PrintToString(quiet.Texts());
  for (const char* copy : {"SerialNum1.bak", "SerialNum2.bak"}) {
    if (!fs::exists(fs::path(folder) / copy)) continue;
    CBnrSNFile f;
    EXPECT_EQ(f.LoadFile((fs::path(folder) / copy).string()), 1) << when << ": " << copy;
  }
  size_t lines = 0;
  std::string why;
  for (const char* text : {"SerialNum.txt", "SerialNum3.bak", "SerialNum4.bak"}) {
    if (!fs::exists(fs::path(folder) / text)) continue;
    EXPECT_TRUE(WholeText((fs::path(folder) / text).string(), false, lines, why)) << when << ": " << why;
    if (std::string(text) == "SerialNum.txt") {
      EXPECT_TRUE(lines == static_cast<size_t>(data.Count()) || lines + 1 == static_cast<size_t>(data.Count()))
          << when << ": the export has " << lines << " records, the database " << data.Count();
    }
  }
  if (fs::exists(fs::path(folder) / "ModuleSum.txt")) {
    EXPECT_TRUE(WholeText((fs::path(folder) / "ModuleSum.txt").string(), true, lines, why)) << when << ": " << why;
  }
}

TEST(SerialNumProcesses, TwoStationsIssueDistinctNumbersAllRecorded) {
  files::testing::TempDir dir{"kavra-sn-two"};
  const fs::path logs = dir.Path() / "logs";
  const std::string folder = (dir.Path() / "sn").string();
  fs::create_directories(logs);
  fs::create_directories(folder);
  constexpr int kEach = 200;
  Station a(folder, kEach, 1, logs), b(folder, kEach, 2, logs);
  const int ra = a.Wait(600), rb = b.Wait(600);
  ASSERT_EQ(ra, 0) << a.Report();
  ASSERT_EQ(rb, 0) << b.Report();
  EXPECT_EQ(ReadFile(a.err), "") << a.Report();
  EXPECT_EQ(ReadFile(b.err), "") << b.Report();
  std::set<uint32_t> all;
  for (uint32_t n : a.Issued()) all.insert(n);
  for (uint32_t n : b.Issued()) all.insert(n);
  EXPECT_EQ(a.Issued().size() + b.Issued().size(), 2u * kEach);
  EXPECT_EQ(all.size(), 2u * kEach) << "numbers issued twice" << a.Report() << b.Report();
  ui::testing::ScriptedHost quiet;
  CSNData data;
  ASSERT_EQ(LoadSNDatabase(folder, data), 1);
  EXPECT_EQ(std::set<uint32_t>(data.m_SerialNo.begin(), data.m_SerialNo.end()), all);
  EXPECT_EQ(data.Count(), 2 * kEach);
  EXPECT_TRUE(CSNPermit::Inspect(folder).Free());
  EXPECT_EQ(files::testing::ReadBytes(fs::path(folder) / "SerialNum.pmt"), std::vector<uint8_t>{1});
  EXPECT_FALSE(fs::exists(fs::path(folder) / CSNIssueNote::kFileName));
  ExpectWholeFiles(folder, "after both stations");
}

TEST(SerialNumProcesses, AStationKilledDuringItsSavesLeavesWholeFilesAndAFreePermit) {
  files::testing::TempDir dir{"kavra-sn-kill"};
  const fs::path logs = dir.Path() / "logs";
  const std::string folder = (dir.Path() / "sn").string();
  fs::create_directories(logs);
  fs::create_directories(folder);
  std::mt19937 rng(20261213);
  std::uniform_int_distribution<int> delay(30, 400);
  std::set<uint32_t> issued;
  int rounds = 0;
  for (int round = 0; round < 25; ++round) {
    Station s(folder, 10000, 100 + round, logs);
    // Wait for the first number, so the kill falls among the saves.
    for (int i = 0; i < 6000 && s.Issued().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(rng)));
    ::kill(s.pid, SIGKILL);
    ASSERT_EQ(s.Wait(60), 128 + SIGKILL) << s.Report();
    ASSERT_FALSE(s.Issued().empty()) << "the station issued nothing" << s.Report();
    for (uint32_t n : s.Issued()) EXPECT_TRUE(issued.insert(n).second) << n << " issued again" << s.Report();
    ++rounds;
    const std::string when = "after kill " + std::to_string(round);
    ExpectWholeFiles(folder, when);
    // Every number reported is in the database.
    ui::testing::ScriptedHost quiet;
    CSNData data;
    ASSERT_EQ(LoadSNDatabase(folder, data), 1);
    for (uint32_t n : s.Issued()) EXPECT_TRUE(data.Holds(n)) << when << ": " << n << " missing";
    // The next process gets the permit.
    CSNPermit next(folder);
    const CSNPermit::ETake take = next.Take();
    EXPECT_TRUE(take == CSNPermit::ETake::Taken || take == CSNPermit::ETake::TakenOver)
        << when << ": take gave " << static_cast<int>(take);
    EXPECT_TRUE(next.Release());
    if (HasFailure()) break;
  }
  EXPECT_EQ(rounds, 25);
  std::printf("numbers issued over %d kills: %zu\n", rounds, issued.size());
}

}  // namespace
