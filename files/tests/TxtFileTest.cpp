/*
 * Tests CTxtFile and its derived fixed-name files against a scripted host that records message
 * boxes, file dialogs, editor launches and the clock. Each file is named through NameFromNumber or
 * SetPathName plus a Prepare call that sets the open mode and whether a dialog asks. It is then
 * read or written with ReadLines, WriteLines, WriteLastLine or AppendLine, which return 1 or 0 and
 * report failures as numbered messages. Failures are forced through a file size limit, killed
 * child processes and non-regular targets, and the last tests cover the static value parsers and
 * the derived classes' constructor settings.
 */
#include "files/TxtFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "production/TxtEprFile.h"
#include "production/TxtModuleTypFile.h"
#include "sdi12/TxtSDI12TestFile.h"
#include "production/TxtSNFile.h"
#include "production/TxtTDRAnalyse.h"
#include "production/TxtTDRScanFile.h"
#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"
#include "files/testing/TxtFileChecks.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

using files::testing::ReadFile;
using files::testing::WriteFile;

class TxtFileTest : public ::testing::Test {
 protected:
  // UTC makes the clock set with timegm print unchanged in the header; the current folder is
  // static and shared, so each test points it at its own fresh folder before any file is made.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    CTxtFile::SetCurrentFolder(dir);
  }
  std::string In(const std::string& name) const { return dir + "/" + name; }

  ui::testing::ScriptedHost host;
  files::testing::TempDir temp{"kavra-txt"};
  std::string dir = temp.Path().string();
};

TEST_F(TxtFileTest, WriteLinesProducesTheStandardHeaderWithCrLf) {
  std::tm tm{};
  tm.tm_year = 2021 - 1900;
  // tm_mon counts from 0, so 2 is March, giving the 2021-03-04 09:05:07 line in the header.
  tm.tm_mon = 2;
  tm.tm_mday = 4;
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_sec = 7;
  host.SetNow(timegm(&tm));
  CTxtFile f;
  f.NameFromNumber(dir, "Log", "1", ".txt");
  f.PrepareCreate(dir);
  // The header is seven lines: the full path, the time, two fixed notes and three padded Note
  // lines; comments and data follow, each trailing \n becomes \r\n, and the last data line, which
  // has none, gets none.
  ASSERT_EQ(f.WriteLines({";my comment\n"}, {"a=1\n", "b=2\n", "tail"}), 1);
  std::string expected = "; " + dir + "/Log1.txt\r\n" +
                         "; 2021-03-04 09:05:07\r\n"
                         "; Don't change the structure of the file.\r\n"
                         "; Comment may be added after ;\r\n"
                         "; Note1:                         \r\n"
                         "; Note2:                         \r\n"
                         "; Note3:                         \r\n"
                         ";my comment\r\n"
                         "a=1\r\nb=2\r\ntail";
  EXPECT_EQ(ReadFile(In("Log1.txt")), expected);
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(TxtFileTest, ReadLinesSplitsTrimsAndAcceptsBothLineEnds) {
  WriteFile(In("r.txt"),
       "; header\r\n"
       "  \t value=1 \t\r\n"
       "   ; remark\n"
       "\r\n"
       "\n"
       "  \t \r\n"
       "\tx y\n"
       "last without end  ");
  CTxtFile f;
  f.SetPathName(In("r.txt"), "r.txt");
  Lines comments{"stale"}, data{"stale"};
  // Each line is trimmed of spaces and tabs; an empty line or one starting with ';' becomes a
  // comment, any other line data. The lists are replaced, so "stale" is gone, and a blank-only
  // line counts as an empty comment.
  ASSERT_EQ(f.ReadLines(comments, data), 1);
  EXPECT_EQ(comments, (Lines{"; header", "; remark", "", "", ""}));
  EXPECT_EQ(data, (Lines{"value=1", "x y", "last without end"}));
}

TEST_F(TxtFileTest, WrittenFileReadsBack) {
  CTxtFile f;
  f.NameFromNumber(dir, "rt", "", ".txt");
  f.PrepareCreate(dir);
  ASSERT_EQ(f.WriteLines({";c1\n", "  ;c2\n"}, {"k= 1 ; one\n", "\tk= 2\n"}), 1);
  // The same object reads back its own file once the mode is read; its path is kept.
  f.SetOpenMode(CTxtFile::modeRead);
  Lines comments, data;
  ASSERT_EQ(f.ReadLines(comments, data), 1);
  // Seven header lines plus the two comments; the leading blanks of "  ;c2" are trimmed on
  // reading, while a ';' after data stays part of the data line.
  ASSERT_EQ(comments.size(), 9u);
  EXPECT_EQ(comments[0], "; " + dir + "/rt.txt");
  EXPECT_EQ(comments[7], ";c1");
  EXPECT_EQ(comments[8], ";c2");
  EXPECT_EQ(data, (Lines{"k= 1 ; one", "k= 2"}));
}

TEST_F(TxtFileTest, WriteLastLineWritesOnlyTheNewestLine) {
  CTxtFile f;
  f.NameFromNumber(dir, "last", "", ".log");
  f.PrepareCreate(dir);
  ASSERT_EQ(f.WriteLastLine({";h\n"}, {"old\n", "older\n", "newest\n"}), 1);
  std::string text = ReadFile(In("last.log"));
  EXPECT_NE(text.find(";h\r\nnewest\r\n"), std::string::npos);
  EXPECT_EQ(text.find("old"), std::string::npos);
}

TEST_F(TxtFileTest, WriteLastLineWithNoDataLeavesTheFileAlone) {
  WriteFile(In("keep.log"), "existing\r\n");
  CTxtFile f;
  f.NameFromNumber(dir, "keep", "", ".log");
  f.PrepareCreate(dir);
  // Empty data fails with the data message, and the file keeps its old content, as checked below.
  EXPECT_EQ(f.WriteLastLine({";h\n"}, {}), 0);
  EXPECT_EQ(host.Texts(), (Lines{"#4105,Failed to write the data!"}));
  EXPECT_EQ(ReadFile(In("keep.log")), "existing\r\n");
}

TEST_F(TxtFileTest, AppendLineAddsTextWithoutHeaderAndCreatesMissingFiles) {
  CTxtFile f;
  f.NameFromNumber(dir, "app", "", ".log");
  f.PrepareAppend(dir);
  // Append mode writes no header, turns \n into \r\n and makes the file on the first call.
  ASSERT_EQ(f.AppendLine("one\n"), 1);
  ASSERT_EQ(f.AppendLine("two\n"), 1);
  EXPECT_EQ(ReadFile(In("app.log")), "one\r\ntwo\r\n");

  // Whole-file writers in the append mode add to the end as well.
  ASSERT_EQ(f.WriteLines({}, {"three\n"}), 1);
  std::string text = ReadFile(In("app.log"));
  // rfind from position 0 succeeds only at the start: the old lines come first, then the header's
  // "; ".
  EXPECT_EQ(text.rfind("one\r\ntwo\r\n; ", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 7), "three\r\n");
}

TEST_F(TxtFileTest, CreateModeEmptiesAnExistingFile) {
  WriteFile(In("c.txt"), std::string(5000, '#'));
  CTxtFile f;
  f.NameFromNumber(dir, "c", "", ".txt");
  f.PrepareCreate(dir);
  ASSERT_EQ(f.WriteLines({}, {"d\n"}), 1);
  std::string text = ReadFile(In("c.txt"));
  EXPECT_EQ(text.find('#'), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 3), "d\r\n");
}

TEST_F(TxtFileTest, MissingFileShowsOpenFailureWithThePath) {
  CTxtFile f;
  f.SetPathName(In("none.txt"), "none.txt");
  Lines c, d;
  EXPECT_EQ(f.ReadLines(c, d), 0);
  ASSERT_EQ(host.boxes.size(), 2u);
  // The first box names the path with no caption; the second is the general failure, captioned
  // Error.
  EXPECT_EQ(host.boxes[0].text, "#4101,Open file " + In("none.txt") + " failed!");
  EXPECT_EQ(host.boxes[0].caption, "");
  EXPECT_EQ(host.boxes[1].text, "#4103,Failed to open the file!");
  EXPECT_EQ(host.boxes[1].caption, "Error");
}

TEST_F(TxtFileTest, OpenFallsBackFromTheNameToTheFullPath) {
  WriteFile(In("real.txt"), "data\n");
  CTxtFile f;
  // The name is not the last part of the path and no such file is in the current folder, so only
  // the full path finds the file.
  f.SetPathName(In("real.txt"), "other-name.txt");
  Lines c, d;
  ASSERT_EQ(f.ReadLines(c, d), 1);
  EXPECT_EQ(d, (Lines{"data"}));
}

TEST_F(TxtFileTest, CancelledDialogsReportNoFileName) {
  CTxtFile f;
  // The host has no file chosen, so every dialog below counts as cancelled.
  f.PrepareRead(dir, "*.txt");
  Lines c, d;
  EXPECT_EQ(f.ReadLines(c, d), 0);
  f.PrepareWrite(dir, 1);
  EXPECT_EQ(f.WriteLines({}, {"x\n"}), 0);
  EXPECT_EQ(f.WriteLastLine({}, {"x\n"}), 0);
  f.SetAskFlag(1);
  EXPECT_EQ(f.AppendLine("x\n"), 0);
  EXPECT_EQ(f.ViewFile(), 0);
  // Said once for each cancel, as a notice: the cancel is no error.
  for (const auto& box : host.boxes) {
    EXPECT_EQ(box.text, "#4102,Failed to get file name!");
    EXPECT_EQ(box.icon, ui::Icon::Information);
    EXPECT_NE(box.caption, "Error");
  }
  // Five calls asked and were cancelled, one box each.
  EXPECT_EQ(host.boxes.size(), 5u);
  EXPECT_TRUE(host.editedFiles.empty());
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(TxtFileTest, DialogGetsTheSettingsAndTheChoiceBecomesThePath) {
  fs::create_directory(In("sub"));
  WriteFile(In("sub/pick.bal"), "b0= 1\n");
  CTxtFile f;
  f.SetFilter("Basic Coeff Files(*.bal)|*.bal|All(*.*)|*.*||");
  f.PrepareRead(dir, "*.bal");
  host.ChooseFile(In("sub/pick.bal"));
  Lines c, d;
  ASSERT_EQ(f.ReadLines(c, d), 1);
  ASSERT_EQ(host.fileDialogs.size(), 1u);
  const auto& req = host.fileDialogs[0];
  EXPECT_TRUE(req.open);
  // The dialog starts at the folder, a '/' and the pattern given to PrepareRead.
  EXPECT_EQ(req.fileName, dir + "/*.bal");
  EXPECT_EQ(req.filter, "Basic Coeff Files(*.bal)|*.bal|All(*.*)|*.*||");
  EXPECT_EQ(f.PathName(), In("sub/pick.bal"));
  EXPECT_EQ(f.FileName(), "pick.bal");
  EXPECT_EQ(f.Folder(), In("sub"));
  EXPECT_EQ(f.WorkFolder(), In("sub/"));
  // The chosen file's folder with a trailing '/' becomes the shared current folder, seen by every
  // CTxtFile.
  EXPECT_EQ(CTxtFile::CurrentFolder(), In("sub/"));
  EXPECT_EQ(d, (Lines{"b0= 1"}));

  CTxtFile w;
  w.PrepareWrite(dir, 1);
  host.ChooseFile(In("out.txt"));
  // Empty comments and data still write the header, so the chosen file must exist afterwards.
  ASSERT_EQ(w.WriteLines({}, {}), 1);
  EXPECT_FALSE(host.fileDialogs[1].open);
  EXPECT_TRUE(host.fileDialogs[1].overwritePrompt);
  EXPECT_TRUE(fs::exists(In("out.txt")));
}

TEST_F(TxtFileTest, ViewFileOpensTheChosenFileInTheEditor) {
  WriteFile(In("v.txt"), "x\n");
  CTxtFile f;
  f.PrepareView(dir, "*.txt");
  host.ChooseFile(In("v.txt"));
  EXPECT_EQ(f.ViewFile(), 1);
  EXPECT_EQ(host.editedFiles, (Lines{In("v.txt")}));
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(TxtFileTest, MissingFolderLeavesTheCurrentFolderAndCreatesTheFileThere) {
  CTxtFile f;
  f.NameFromNumber(dir + "/does-not-exist", "n", "5", ".txt");
  f.PrepareCreate(dir + "/does-not-exist");
  ASSERT_EQ(f.WriteLines({}, {"x\n"}), 1);
  EXPECT_TRUE(fs::exists(In("n5.txt")));
  // The missing folder cannot become current, so the current folder stays dir and the file is
  // created there.
  EXPECT_EQ(CTxtFile::CurrentFolder(), dir);
}

TEST_F(TxtFileTest, OpeningMakesTheFileFolderCurrent) {
  fs::create_directory(In("a"));
  CTxtFile f;
  f.NameFromNumber(In("a"), "z", "", ".txt");
  f.PrepareCreate(In("a"));
  ASSERT_EQ(f.WriteLines({}, {}), 1);
  // After a successful open the file's folder, with a trailing '/', is current.
  EXPECT_EQ(CTxtFile::CurrentFolder(), In("a/"));
  // A bare name now resolves there.
  CTxtFile g;
  // A name without a folder resolves against the current folder just set by f.
  g.SetPathName("z.txt", "z.txt");
  Lines c, d;
  EXPECT_EQ(g.ReadLines(c, d), 1);
}

// The disk "fills up" after `bytes` bytes of any file while the object lives:
// writes beyond it fail as on a full disk.
class FullDiskAfter {
 public:
  // RLIMIT_FSIZE caps how large this process may make any file; writing past it fails with EFBIG,
  // and SIGXFSZ, which would otherwise end the process, is ignored so the write just fails.
  explicit FullDiskAfter(rlim_t bytes) {
    handler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit small = old_;
    small.rlim_cur = bytes;
    ok = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  // Puts back the old limit and handler, so later writes of the test program are not capped.
  ~FullDiskAfter() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, handler_);
  }
  bool ok = false;

 private:
  rlimit old_{};
  void (*handler_)(int) = nullptr;
};

// Names in the folder, sorted.
Lines FilesIn(const std::string& folder) {
  Lines names;
  // directory_iterator has no fixed order, so the names are sorted before comparing.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(TxtFileTest, FailedSavesReportTheStepAndKeepTheOldFileByteForByte) {
  // A save that fails on the header ("#4104") or in the data ("#4105") leaves
  // the file that was there; an append that fails keeps what was written.
  const std::string old = "; old file\r\nkeep=1\r\n" + std::string(1500, 'k') + "\r\n";
  struct Case {
    const char* what;
    rlim_t limit;
    uint8_t mode;
    Lines data;
    const char* message;
  } cases[] = {
      {"header beyond the limit", 64, CTxtFile::modeCreate, {"d\n"}, "#4104,Failed to write the comment!"},
      {"data beyond the limit", 1024, CTxtFile::modeCreate, {std::string(8000, 'd') + "\n"},
       "#4105,Failed to write the data!"},
      {"append beyond the limit", 1024, CTxtFile::modeAppend, {"x\n"}, "#4105,Failed to write the data!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.Clear();
    WriteFile(In("big.txt"), old);
    CTxtFile f;
    f.NameFromNumber(dir, "big", "", ".txt");
    f.PrepareCreate(dir);
    // Overrides the create mode set just above for the append case.
    f.SetOpenMode(c.mode);
    int result;
    {
      // The cap lives only in this block, so the checks and the next case's WriteFile run without
      // it.
      FullDiskAfter full(c.limit);
      ASSERT_TRUE(full.ok);
      result = c.mode == CTxtFile::modeAppend ? f.AppendLine(c.data[0]) : f.WriteLines({";c\n"}, c.data);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(host.Texts(), (Lines{c.message}));
    // For the create cases this rules out emptying big.txt before the new text was fully written.
    EXPECT_EQ(ReadFile(In("big.txt")), old);
    EXPECT_EQ(FilesIn(dir), (Lines{"big.txt"}));  // no temporary file left behind
  }
}

TEST_F(TxtFileTest, KilledSavesLeaveTheOldOrTheNewFileNeverATornOne) {
  // A program killed with SIGKILL at a random moment of a save, again and
  // again: the file is always one of the two complete versions.
  host.SetNow(1600000000);
  // Versions of hundreds of kilobytes make each save last long enough for kills to land inside it.
  const Lines versionA(20000, "a= 1.234560e+00 ; first version of the data\n");
  const Lines versionB(15000, "b= 6.543210e+00 ; second version, of another length\n");
  CTxtFile f;
  f.NameFromNumber(dir, "coeff", "", ".bal");
  f.PrepareCreate(dir);
  // Writing both versions once in the parent gives the exact bytes each complete save leaves,
  // header and fixed clock included.
  ASSERT_EQ(f.WriteLines({}, versionB), 1);
  const std::string wholeB = ReadFile(In("coeff.bal"));
  ASSERT_EQ(f.WriteLines({}, versionA), 1);
  const std::string wholeA = ReadFile(In("coeff.bal"));

  std::srand(12345);
  int leftovers = 0;
  for (int round = 0; round < 40; ++round) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child saves B, A, B, ... forever and never returns into the test; only SIGKILL ends
      // it.
      for (int i = 0;; ++i) f.WriteLines({}, i % 2 ? versionA : versionB);
    }
    // Waits between 500 and 15499 microseconds before the kill.
    usleep(static_cast<useconds_t>(500 + std::rand() % 15000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string now = ReadFile(In("coeff.bal"));
    ASSERT_TRUE(now == wholeA || now == wholeB)
        << "round " << round << ": torn file of " << now.size() << " bytes (versions have " << wholeA.size()
        << " and " << wholeB.size() << ")";
    // Every name beside coeff.bal is a temporary file the killed save left.
    leftovers += static_cast<int>(FilesIn(dir).size()) - 1;
  }
  // The kills came in the middle of saves (their temporary files were left
  // and each next save removed those of the killed program).
  EXPECT_GT(leftovers, 0);
  // A save in the parent must remove all leftovers and leave exactly version B.
  ASSERT_EQ(f.WriteLines({}, versionB), 1);
  EXPECT_EQ(FilesIn(dir), (Lines{"coeff.bal"}));
  EXPECT_EQ(ReadFile(In("coeff.bal")), wholeB);
}

TEST_F(TxtFileTest, ProtectedAndNonRegularTargetsAreNotReplaced) {
  // Write-protected (also for root), a folder, a device, a FIFO: the save is
  // refused as a file that cannot be opened, and nothing changes. Run in a
  // child process: opening a FIFO for writing may block.
  WriteFile(In("locked.bal"), "locked\r\n");
  // Only read bits remain, so the file is write-protected by its mode.
  fs::permissions(In("locked.bal"), fs::perms::owner_read | fs::perms::group_read);
  fs::create_directory(In("folder.bal"));
  ASSERT_EQ(mkfifo(In("pipe.bal").c_str(), 0644), 0);
  const std::pair<std::string, const char*> targets[] = {
      {In("locked.bal"), "is read-only"},
      {In("folder.bal"), "is a folder, not a file"},
      {In("pipe.bal"), "is a FIFO (named pipe), not a file"},
      {"/dev/full", "is a device, not a file"},
  };
  for (const auto& entry : targets) {
    const std::string& target = entry.first;
    const std::string reason = entry.second;
    SCOPED_TRACE(target);
    // The result is present only if the child finished; its boxes are in the child's copy of host,
    // so they are returned in the string.
    const auto seen = files::testing::RunInChild(
        [&] {
          CTxtFile f;
          f.SetPathName(target, fs::path(target).filename().string());
          f.SetOpenMode(CTxtFile::modeCreate);
          std::string out = std::to_string(f.WriteLines({}, {"new\n"}));
          for (const auto& t : host.Texts()) out += "|" + t;
          return out;
        },
        20);
    ASSERT_TRUE(seen) << "the save blocked or crashed";
    // The open message carries the reason on a second line; the save returns 0.
    EXPECT_EQ(*seen, "0|#4101,Open file " + target + " failed!\n" + reason + "|#4103,Failed to open the file!");
  }
  EXPECT_EQ(ReadFile(In("locked.bal")), "locked\r\n");
  EXPECT_EQ(FilesIn(dir), (Lines{"folder.bal", "locked.bal", "pipe.bal"}));
}

TEST_F(TxtFileTest, SavesThroughALinkUpdateTheLinkedFile) {
  // Also a link to a file that is not there yet: the file is made, the link stays.
  fs::create_directory(In("real"));
  WriteFile(In("real/there.bal"), "old\r\n");
  // The relative target resolves from the link's folder, so there.bal points at real/there.bal;
  // new.bal points at a file not yet there.
  fs::create_symlink("real/there.bal", In("there.bal"));
  fs::create_symlink(In("real/new.bal"), In("new.bal"));
  for (const char* name : {"there.bal", "new.bal"}) {
    SCOPED_TRACE(name);
    CTxtFile f;
    // Empty base and number leave the last argument as the whole file name, dir/there.bal or
    // dir/new.bal.
    f.NameFromNumber(dir, "", "", name);
    f.PrepareCreate(dir);
    ASSERT_EQ(f.WriteLines({}, {"fresh\n"}), 1);
    // The link itself is kept, not replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(In(name)));
    const std::string text = ReadFile(In(std::string("real/") + name));
    EXPECT_EQ(text.substr(text.size() - 7), "fresh\r\n");
  }
  EXPECT_EQ(FilesIn(In("real")), (Lines{"new.bal", "there.bal"}));
}

TEST_F(TxtFileTest, OnlyRegularFilesOfBoundedSizeAreRead) {
  // A FIFO (which would block), an endless device, a file beyond the bound:
  // the read message, and the caller's lists stay as they were. Each read
  // runs in a child process, so a read that never ends fails the test.
  ASSERT_EQ(mkfifo(In("pipe.txt").c_str(), 0644), 0);
  {
    std::ofstream huge(In("huge.txt"));
    huge << "x=1\n";
  }
  fs::resize_file(In("huge.txt"), CTxtFile::kMaxReadBytes + 1);  // sparse: costs no disk
  const std::pair<std::string, std::string> sources[] = {
      {In("pipe.txt"), "is a FIFO (named pipe), not a file"},
      {"/dev/zero", "is a device, not a file"},
      {In("huge.txt"), "is too large (" + std::to_string(CTxtFile::kMaxReadBytes + 1) + " bytes; at most " +
                           std::to_string(CTxtFile::kMaxReadBytes) + " are read)"},
  };
  for (const auto& entry : sources) {
    const std::string& source = entry.first;
    const std::string reason = entry.second;
    SCOPED_TRACE(source);
    const auto seen = files::testing::RunInChild(
        [&] {
          CTxtFile f;
          f.SetPathName(source, fs::path(source).filename().string());
          // Filled beforehand to show that a failed read leaves both lists unchanged.
          Lines c{"keep"}, d{"keep too"};
          std::string out = std::to_string(f.ReadLines(c, d)) + "|" + c.at(0) + "|" + d.at(0);
          for (const auto& t : host.Texts()) out += "|" + t;
          return out;
        },
        20);
    ASSERT_TRUE(seen) << "the read blocked, ran away or crashed";
    // Read failures give #4106 with the path and reason on a second line, not the open messages.
    EXPECT_EQ(*seen, "0|keep|keep too|#4106,Failed to read the file!\n" + source + ": " + reason);
  }
  // The same file within the bound reads as any other.
  fs::resize_file(In("huge.txt"), 4);
  CTxtFile f;
  f.SetPathName(In("huge.txt"), "huge.txt");
  Lines c, d;
  EXPECT_EQ(f.ReadLines(c, d), 1);
  EXPECT_EQ(d, (Lines{"x=1"}));
}

TEST_F(TxtFileTest, ReadFailureIsReported) {
  fs::create_directory(In("folder.txt"));
  CTxtFile f;
  f.SetPathName(In("folder.txt"), "folder.txt");
  Lines c{"keep"}, d;
  EXPECT_EQ(f.ReadLines(c, d), 0);
  // A folder fails as a read, not as an open.
  EXPECT_EQ(host.Texts(), (Lines{"#4106,Failed to read the file!\n" + In("folder.txt") + ": is a folder, not a file"}));
  EXPECT_EQ(c, (Lines{"keep"}));
  // An open that fails for a reason other than a missing file says it on a
  // line of its own.
  host.Clear();
  WriteFile(In("plain.txt"), "x=1\n");
  CTxtFile under;
  // A path through a regular file fails with "Not a directory", a line that a missing file, as
  // seen earlier, does not add.
  under.SetPathName(In("plain.txt") + "/inner.txt", "inner.txt");
  EXPECT_EQ(under.ReadLines(c, d), 0);
  EXPECT_EQ(host.Texts(), (Lines{"#4101,Open file " + In("plain.txt") + "/inner.txt failed!\nNot a directory",
                                 "#4103,Failed to open the file!"}));
}

TEST(TxtFilePaths, SetFolderAndSetPathName) {
  CTxtFile f;
  f.SetFolder("/data/coeff");
  EXPECT_EQ(f.Folder(), "/data/coeff");
  // The work folder is the folder plus '/', added even after a trailing '/'.
  EXPECT_EQ(f.WorkFolder(), "/data/coeff/");
  f.SetFolder("/data/coeff/");
  EXPECT_EQ(f.WorkFolder(), "/data/coeff//");

  // SetPathName trims blanks and tabs; the folder is the text before the last '/'.
  f.SetPathName("  /data/x/Basic1.bal \t", "Basic1.bal");
  EXPECT_EQ(f.PathName(), "/data/x/Basic1.bal");
  EXPECT_EQ(f.FileName(), "Basic1.bal");
  EXPECT_EQ(f.Folder(), "/data/x");
  EXPECT_EQ(f.WorkFolder(), "/data/x/");
  f.SetPathName("plain.txt", "plain.txt");
  EXPECT_EQ(f.Folder(), "");
  EXPECT_EQ(f.WorkFolder(), "");
}

TEST(TxtFilePaths, PreparationsAndNamesFromNumbers) {
  CTxtFile f;
  f.PrepareRead("/d", "*.bal");
  // PrepareRead joins folder, '/' and pattern into the path and sets the ask flag.
  EXPECT_EQ(f.PathName(), "/d/*.bal");
  EXPECT_EQ(f.AskFlag(), 1);
  EXPECT_EQ(f.DialogKind(), CTxtFile::kindOpen);
  EXPECT_EQ(f.OpenMode(), CTxtFile::modeRead);
  f.PrepareWrite("/d", 0);
  EXPECT_EQ(f.AskFlag(), 0);
  EXPECT_EQ(f.DialogKind(), CTxtFile::kindSave);
  EXPECT_EQ(f.OpenMode(), CTxtFile::modeCreate);
  f.PrepareAppend("/d");
  EXPECT_EQ(f.OpenMode(), CTxtFile::modeAppend);

  // The folder is trimmed; FiveDigits pads to five digits with zeros and leaves longer numbers
  // whole.
  f.NameFromNumber("  /d/x  ", "Mat", CTxtFile::FiveDigits(7), ".cal");
  EXPECT_EQ(f.PathName(), "/d/x/Mat00007.cal");
  EXPECT_EQ(f.FileName(), "Mat00007.cal");
  f.NameFromNumber("/d/x/", "Basic", CTxtFile::Decimal(12345), ".bal");
  EXPECT_EQ(f.PathName(), "/d/x//Basic12345.bal");
  EXPECT_EQ(CTxtFile::FiveDigits(123), "00123");
  EXPECT_EQ(CTxtFile::FiveDigits(123456), "123456");
}

TEST(TxtFileValues, SplitValue) {
  struct Case {
    const char* line;
    int ok;
    const char* value;
    const char* comment;
  } cases[] = {
      {"m0= 1.234560e+00", 1, " 1.234560e+00", ""},
      {"[3]=00012 ; air", 1, "00012 ", " air"},
      {"x;=5", 1, "5", ""},
      {"x= 5 ; note", 1, " 5 ", " note"},
      {"abc;=5", 1, "5", ""},       // ";" at position 3: still no comment
      {"abcd;x=5", 1, "", "x=5"},   // ";" at 4, before the "=": empty value
      {"b0=1;2;3", 1, "1", "2;3"},  // ";" at 4, after the "="
      {"=5", 0, "<old>", "<old>"},
      {"no value", 0, "<old>", "<old>"},
  };
  // The value is the text after the first '='; the first ';', if at index 4 or later, ends it and
  // what follows is the comment, even when it comes before the '='. No '=', or one at index 0,
  // gives 0 and leaves both outputs as they were.
  for (const auto& c : cases) {
    std::string value = "<old>", comment = "<old>";
    EXPECT_EQ(CTxtFile::SplitValue(c.line, value, comment), c.ok) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
    EXPECT_EQ(comment, c.comment) << c.line;
  }
}

TEST(TxtFileValues, ReadRealAndReadShort) {
  std::string comment;
  float r = 9.0f;
  EXPECT_EQ(CTxtFile::ReadReal("m0= 1.234560e+00", r, comment), 1);
  EXPECT_EQ(r, 1.23456f);
  EXPECT_EQ(CTxtFile::ReadReal("b1= -2.5E-3 ; c", r, comment), 1);
  EXPECT_EQ(r, -2.5e-3f);
  EXPECT_EQ(comment, " c");
  EXPECT_EQ(CTxtFile::ReadReal("x= 0.123456789", r, comment), 1);
  EXPECT_EQ(r, 0.123456789f);
  // A value that is no number reads as 0 yet counts as found.
  EXPECT_EQ(CTxtFile::ReadReal("x= words", r, comment), 1);
  EXPECT_EQ(r, 0.0f);
  r = 7.0f;
  // Without '=' the result is 0 and r keeps its value.
  EXPECT_EQ(CTxtFile::ReadReal("no value here", r, comment), 0);
  EXPECT_EQ(r, 7.0f);

  int16_t s = 5;
  EXPECT_EQ(CTxtFile::ReadShort("n= 70000", s, comment), 1);
  // 70000 wraps modulo 65536: 70000 - 65536 = 4464.
  EXPECT_EQ(s, 4464);
  EXPECT_EQ(CTxtFile::ReadShort("n=-12 ;c", s, comment), 1);
  EXPECT_EQ(s, -12);
  EXPECT_EQ(CTxtFile::ReadShort("n= 40000", s, comment), 1);
  EXPECT_EQ(s, static_cast<int16_t>(40000 - 65536));
  EXPECT_EQ(CTxtFile::ReadShort("n= x", s, comment), 1);
  EXPECT_EQ(s, 0);
  s = 3;
  EXPECT_EQ(CTxtFile::ReadShort("=1", s, comment), 0);
  EXPECT_EQ(s, 3);

  // Only a first character from '0' to '9' counts; a blank, a minus sign or an empty string do
  // not.
  EXPECT_TRUE(CTxtFile::StartsWithDigit("0x"));
  EXPECT_TRUE(CTxtFile::StartsWithDigit("9"));
  EXPECT_FALSE(CTxtFile::StartsWithDigit(" 1"));
  EXPECT_FALSE(CTxtFile::StartsWithDigit(""));
  EXPECT_FALSE(CTxtFile::StartsWithDigit("-1"));
}

TEST(TxtFileClasses, ConstructorSettings) {
  // Each row pairs a derived class with its expected constructor settings and dialog filter; the
  // plain CTxtFile has them all zero or empty.
  files::testing::TxtFileSettings cases[] = {
      {std::make_unique<CTxtEprFile>(), "EEPROMText", 1, 1, 2, "EEPROM Text Files(*.ept)|*.ept|All(*.*)|*.*||"},
      {std::make_unique<CTxtSDI12TestFile>(), "SDI12Test", 1, 1, 2, "SDI12Test Files(*.mes)|*.mes|All(*.*)|*.*||"},
      {std::make_unique<CTxtTDRAnalyse>(), "TDRAna", 1, 1, 2, "TDRAna Files(*.ana)|*.ana|All(*.*)|*.*||"},
      {std::make_unique<CTxtTDRScanFile>(), "TDRScan", 1, 1, 0, "TDRScan Files(*.trp)|*.trp|All(*.*)|*.*||"},
      {std::make_unique<CTxtFile>(), "", 0, 0, 0, ""},
  };
  files::testing::ExpectConstructorSettings(cases);
  CTxtModuleTypFile modules;
  EXPECT_EQ(modules.FileName(), "ModuleSum.txt");
  CTxtSNFile serials;
  EXPECT_EQ(serials.FileName(), "SerialNum.txt");
}

TEST_F(TxtFileTest, FixedNameFilesWriteIntoTheGivenFolder) {
  fs::create_directory(In("sn"));
  CTxtSNFile f;
  f.SetFolder(In("sn"));
  // With the ask flag 0 no dialog appears and the fixed name goes into the set folder.
  f.SetAskFlag(0);
  f.SetOpenMode(CTxtFile::modeCreate);
  ASSERT_EQ(f.WriteLines({}, {"1\n"}), 1);
  EXPECT_TRUE(fs::exists(In("sn/SerialNum.txt")));
}

}  // namespace
