// "kavractl station run" on a simulated bench of new probes, in process and
// in virtual time: the exit status, the lines per probe, the media file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/Kavractl.h"
#include "files/testing/TestFiles.h"
#include "production/SNDatabase.h"

namespace {

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

const char* kRecipe =
    "[probe]\nmodule_code = 3\nname = \"PICO64\"\n"
    "[[step]]\nkind = \"find\"\n[[step]]\nkind = \"serial_number\"\n[[step]]\nkind = \"record\"\n"
    "[[step]]\nkind = \"measure\"\nmedium = \"water\"\nmoisture = [80, 120]\n"
    "[[step]]\nkind = \"event_zero\"\n";

struct TRun {
  int status;
  std::string out, err;
};

TRun Kavractl(const std::vector<std::string>& args, const std::string& input = {}) {
  std::ostringstream out, err;
  std::istringstream in(input);
  const int status = kavractl::RunKavractl(args, out, err, false, in);
  return {status, out.str(), err.str()};
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(KavractlStation, RunsTheRecipeOverTheBenchAndExitsZeroOnlyWhenAllPassed) {
  files::testing::TempDir dir;
  std::filesystem::create_directory(dir / "sn");
  Write(dir / "r.toml", kRecipe);
  Write(dir / "media.txt", "water\nwater\nwater\n");
  const std::string db = "folder:" + (dir / "sn");
  TRun r = Kavractl({"--port", "sim:50000;new=3:3:PICO64;seed=3", "--sn-db", db, "--station", "bench 1", "station",
                    "run", dir / "r.toml", "--count", "3", "--media-from", dir / "media.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("probe 1 serial 1000 PASS\nprobe 2 serial 1001 PASS\nprobe 3 serial 1002 PASS\n3 passed, 0 failed"),
            std::string::npos)
      << r.out;
  const std::string log = files::testing::ReadFile(dir / "station-EN.csv");
  const auto lines = files::testing::SplitCrLf(log);
  ASSERT_EQ(lines.size(), 4u) << log;
  EXPECT_EQ(lines[1].rfind("1,", 0), 0u);
  EXPECT_NE(lines[1].find(",bench 1,"), std::string::npos) << lines[1];

  // A bench that puts the second probe into air where the recipe asks for
  // water: that probe fails at the measurement, keeps its number, status 1.
  Write(dir / "media2.txt", "water\nair\n");
  r = Kavractl({"--port", "sim:50000;new=2:3:PICO64;seed=4", "--sn-db", db, "station", "run", dir / "r.toml",
                "--count", "2", "--media-from", dir / "media2.txt", "--log", dir / "second"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("probe 2 serial 1004 FAIL step 4 measure: aborted at step 4 (water not confirmed)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("gives air where the recipe asks for water"), std::string::npos) << r.err;
  auto store = OpenFolderSNDatabase(dir / "sn");
  const TSNContent content = store->Load();
  ASSERT_EQ(content.records.Count(), 5);
  EXPECT_EQ(content.records.m_User[4], "aborted at step 4 measure");

  // A refused recipe is bad usage.
  Write(dir / "bad.toml", "[probe]\nmodule_code = 3\n[[step]]\nkind = \"solder\"\n");
  r = Kavractl({"--port", "sim:50000;new=1:3:PICO64", "--sn-db", db, "station", "run", dir / "bad.toml"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "station: recipe refused: " + (dir / "bad.toml") + ":4: unknown step \"solder\"\n");
}

// A misspelled limit refuses the recipe before a probe or the database is
// touched: status 2, the line and the key; no number noted, no log.
TEST(KavractlStation, ARecipeWithAnUnknownKeyIsRefusedAtItsLineAndNothingRuns) {
  files::testing::TempDir dir;
  std::filesystem::create_directory(dir / "sn");
  std::string text = kRecipe;
  text.replace(text.find("moisture"), 8, "moistur");  // line 13, in step 4
  Write(dir / "r.toml", text);
  Write(dir / "media.txt", "water\n");
  const TRun r = Kavractl({"--port", "sim:50000;new=1:3:PICO64", "--sn-db", "folder:" + (dir / "sn"), "station", "run",
                           dir / "r.toml", "--media-from", dir / "media.txt"});
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_EQ(r.err, "station: recipe refused: " + (dir / "r.toml") +
                       ":13: unknown key \"moistur\" in step 4 (measure); known keys: kind, readings, medium, moisture,"
                       " temperature, ec\n");
  EXPECT_EQ(r.out, "");
  for (const char* f : {"sn/SerialNum.dat", "sn/SerialNum.note", "station-EN.csv", "station-DE.csv"})
    EXPECT_FALSE(std::filesystem::exists(dir / f)) << f;
}

// A name with a line break, tab or other control character would split a
// record of SerialNum.txt or a line of the station log: refused as bad usage
// naming the field, before anything is noted, written or run.
TEST(KavractlNames, ControlCharactersInNamesAreRefusedNamingTheFieldAndNothingIsWritten) {
  files::testing::TempDir dir;
  std::filesystem::create_directory(dir / "sn");
  Write(dir / "r.toml", kRecipe);
  const std::string db = "folder:" + (dir / "sn");
  const std::string port = "sim:50000;new=1:3:PICO64";
  const struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--sn-db", db, "sn-db", "issue", "3", "PICO\n64"},
       "kavractl: sn-db issue: TYPE holds a line break (LF), which a record of SerialNum.txt cannot hold"},
      {{"--sn-db", db, "sn-db", "issue", "3", "PICO64", "an\tna"},
       "kavractl: sn-db issue: TESTER holds a tab (TAB), which a record of SerialNum.txt cannot hold"},
      {{"--sn-db", db, "sn-db", "issue", "3", "PICO64", "anna", "Lab\rNord"},
       "kavractl: sn-db issue: USER holds a carriage return (CR), which a record of SerialNum.txt cannot hold"},
      {{"--sn-db", db, "sn-db", "issue", "3", "PICO64", std::string("an\x7f") + "na"},
       "kavractl: sn-db issue: TESTER holds a control character (0x7F), which a record of SerialNum.txt cannot hold"},
      {{"--port", port, "--sn-db", db, "--station", "bench\n1", "station", "run", dir / "r.toml"},
       "kavractl: --station: the name holds a line break (LF), which a record or a line of the station log cannot "
       "hold"},
      {{"--port", port, "--sn-db", db, "--station", "bench\t1", "station", "run", dir / "r.toml"},
       "kavractl: --station: the name holds a tab (TAB), which a record or a line of the station log cannot hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const TRun r = Kavractl(c.args);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.err, c.err + " (see kavractl --help)\n");
    EXPECT_EQ(r.out, "");
    for (const char* f : {"sn/SerialNum.dat", "sn/SerialNum.txt", "sn/SerialNum.note", "station-EN.csv"})
      EXPECT_FALSE(std::filesystem::exists(dir / f)) << f;
  }
  // Letters beyond ASCII and spaces are names like any other.
  const TRun r = Kavractl({"--sn-db", db, "sn-db", "issue", "3", "PICO64", "J\xc3\xbcrgen", "Lab Nord"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1000\n");
}

// A number the serial number dialog noted and never recorded (its program
// died): the station tells it at its start, passes over it, and leaves it
// noted for a person to settle; with --trace the station's bus traffic is on
// standard error.
TEST(KavractlStation, ANumberNotedAndNotRecordedIsToldAtTheStartAndStaysNoted) {
  files::testing::TempDir dir;
  std::filesystem::create_directory(dir / "sn");
  Write(dir / "r.toml", kRecipe);
  Write(dir / "media.txt", "water\nwater\n");
  {
    auto dialog = OpenFolderSNDatabase(dir / "sn");
    ASSERT_EQ(dialog->Take(), ISNDatabase::ETake::Taken);
    dialog->Load();
    ASSERT_TRUE(dialog->Note(1000)) << dialog->Error();
    dialog->Release();
  }
  const std::string db = "folder:" + (dir / "sn");
  TRun r = Kavractl({"--port", "sim:50010;new=2:3:PICO64;seed=3", "--sn-db", db, "--trace", "station", "run",
                     dir / "r.toml", "--count", "2", "--media-from", dir / "media.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Count(r.err, "station: serial number 1000 was noted for a probe but not recorded\n"), 1u) << r.err;
  EXPECT_NE(r.out.find("probe 1 serial 1001 PASS\nprobe 2 serial 1002 PASS\n"), std::string::npos) << r.out;
  EXPECT_GT(Count(r.err, " sent FD "), 10u) << "no trace of the station's bus:\n" << r.err;
  const TSNContent after = OpenFolderSNDatabase(dir / "sn")->Load();
  EXPECT_EQ(after.noted, std::vector<uint32_t>{1000}) << "the station's records settled a number no one looked at";
  EXPECT_EQ(after.records.m_SerialNo, (std::vector<uint32_t>{1001, 1002}));
}

// Standard input that ends at a prompt: that probe is aborted and the run
// stops before the next one, which would be issued a number no one can answer
// for.
TEST(KavractlStation, InputThatEndsStopsTheRunBeforeTheNextNumber) {
  files::testing::TempDir dir;
  std::filesystem::create_directory(dir / "sn");
  Write(dir / "r.toml", kRecipe);
  const std::string db = "folder:" + (dir / "sn");
  const TRun r = Kavractl({"--port", "sim:50020;new=3:3:PICO64;seed=3", "--sn-db", db, "station", "run",
                           dir / "r.toml", "--count", "3"},
                          "\n");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("probe 2 serial 1001 FAIL step 4 measure: aborted at step 4 (water not confirmed)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("probe 3"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("station: the input has ended: no probe after probe 2\n"), std::string::npos) << r.err;
  const TSNContent after = OpenFolderSNDatabase(dir / "sn")->Load();
  EXPECT_EQ(after.records.m_SerialNo, (std::vector<uint32_t>{1000, 1001}));
  EXPECT_TRUE(after.noted.empty());
  EXPECT_EQ(after.highest, 1001u) << "a number was issued after the input ended";
}

// Files named on the command line that are no readable files: the path and
// the reason, at once (a FIFO does not block the command); nothing is run.
TEST(KavractlFiles, FileArgumentsNameThePathAndTheReason) {
  files::testing::TempDir dir;
  std::filesystem::create_directory(dir / "sn");
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_directory(dir / "import");
  std::filesystem::create_directory(dir / "import/SerialNum.dat");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  Write(dir / "r.toml", kRecipe);
  const std::string db = "folder:" + (dir / "sn");
  const std::string port = "sim:50000;new=1:3:PICO64";
  const struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // part of standard error
  } cases[] = {
      {{"--port", port, "--sn-db", db, "station", "run", dir / "folder"},
       2, (dir / "folder") + ": cannot read the recipe: is a folder, not a file"},
      {{"--port", port, "--sn-db", db, "station", "run", dir / "pipe"},
       2, (dir / "pipe") + ": cannot read the recipe: is a FIFO (named pipe), not a file"},
      {{"--port", port, "--sn-db", db, "station", "run", dir / "absent.toml"},
       2, (dir / "absent.toml") + ": cannot read the recipe: No such file or directory"},
      {{"--port", port, "--sn-db", db, "station", "run", dir / "r.toml", "--media-from", dir / "pipe"},
       2, "--media-from: cannot read '" + (dir / "pipe") + "': is a FIFO (named pipe), not a file"},
      {{"--port", port, "--sn-db", db, "station", "run", dir / "r.toml", "--media-from", dir / "folder"},
       2, "--media-from: cannot read '" + (dir / "folder") + "': is a folder, not a file"},
      {{"service-password", dir / "folder"}, 1, "cannot write " + (dir / "folder") + ": is a folder, not a file"},
      {{"--sn-db", db, "sn-db", "import", dir / "import"},
       1, (dir / "import/SerialNum.dat") + " cannot be read (is a folder, not a file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto seen = files::testing::RunInChild(
        [&] {
          std::ostringstream out, err;
          std::istringstream in("Falke-7\n");  // a password, for service-password
          const int status = kavractl::RunKavractl(c.args, out, err, false, in);
          return std::to_string(status) + "|" + err.str();
        },
        60);
    ASSERT_TRUE(seen) << "the command blocked or crashed";
    EXPECT_EQ(seen->substr(0, seen->find('|')), std::to_string(c.status)) << *seen;
    EXPECT_NE(seen->find(c.err), std::string::npos) << *seen;
  }
}

}  // namespace
