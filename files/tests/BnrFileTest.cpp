#include "files/AtomicSave.h"
#include "files/BnrFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"

namespace fs = std::filesystem;
using files::testing::ReadBytes;
using files::testing::WriteBytes;

namespace {

// A small list file: integer count, then per record an integer, a real, a byte
// and a string. Reads into locals and takes them over only at the end.
struct Record {
  uint32_t number = 0;
  float value = 0;
  uint8_t code = 0;
  std::string name;
  bool operator==(const Record&) const = default;
};

class CListFile : public CBnrFile {
 public:
  std::vector<Record> records;
  bool discardEmpty = false;

  void Serialize(CBnrArchive& ar) override {
    if (ar.IsStoring()) {
      if (records.empty() && discardEmpty) {
        ui::MessageBox("#9901,No Data in List!");
        ar.Discard();
        return;
      }
      ar << static_cast<int32_t>(records.size());
      for (const auto& r : records) ar << r.number << r.value << r.code << r.name;
      return;
    }
    int32_t count = 0;
    ar >> count;
    ar.CheckCount(count, 4 + 4 + 1 + 1);
    std::vector<Record> read(static_cast<size_t>(count));
    for (auto& r : read) ar >> r.number >> r.value >> r.code >> r.name;
    records = std::move(read);
  }
};

// One string, for the encoding tables.
class CStringFile : public CBnrFile {
 public:
  std::string text;
  void Serialize(CBnrArchive& ar) override { ar.Transfer(text); }
};

// The open message as shown for a path: the path on its next line (none for an empty path).
std::string CannotOpen(const std::string& path) {
  return path.empty() ? std::string(kMsgBnrCannotOpen) : std::string(kMsgBnrCannotOpen) + "\n" + path;
}

class BnrFileTest : public ::testing::Test {
 protected:
  // The owner's rights back on the folder, whatever a test did to them, so that it can go.
  void TearDown() override { fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add); }
  std::vector<std::string> FilesInDir() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ui::testing::ScriptedHost host;
  files::testing::TempDir temp{"kavra-bnr"};
  fs::path dir = temp.Path();
};

TEST_F(BnrFileTest, StringLengthPrefixTiersAsWrittenAndReadBack) {
  struct Case {
    size_t n;
    std::vector<uint8_t> prefix;
  } cases[] = {
      {0, {0x00}},
      {1, {0x01}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {256, {0xFF, 0x00, 0x01}},
      {65533, {0xFF, 0xFD, 0xFF}},
      {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {65535, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const auto& c : cases) {
    CStringFile out;
    out.text.assign(c.n, 'x');
    if (c.n) out.text.back() = '\xE9';  // 8-bit characters pass unchanged
    const fs::path p = dir / "s.bin";
    ASSERT_EQ(out.StoreFile(p.string()), 1) << c.n;
    const auto bytes = ReadBytes(p);
    ASSERT_EQ(bytes.size(), c.prefix.size() + c.n) << c.n;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(c.prefix.size())), c.prefix)
        << c.n;
    CStringFile in;
    in.text = "old";
    ASSERT_EQ(in.LoadFile(p.string()), 1) << c.n;
    EXPECT_EQ(in.text, out.text) << c.n;
  }
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(BnrFileTest, ValuesAreLittleEndianWithNothingBetween) {
  CListFile f;
  f.records = {{0x01020304u, 1.0f, 0xAB, "ab"}};
  const fs::path p = dir / "l.bin";
  ASSERT_EQ(f.StoreFile(p.string()), 1);
  const std::vector<uint8_t> expected = {0x01, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00,
                                         0x80, 0x3F, 0xAB, 0x02, 'a',  'b'};
  EXPECT_EQ(ReadBytes(p), expected);
}

TEST_F(BnrFileTest, WideStringsFromOtherWritersReadAsAnsi) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;
  } cases[] = {
      // "Grüße €" in UTF-16 with a one-byte length
      {{0xFF, 0xFE, 0xFF, 0x07, 'G', 0, 'r', 0, 0xFC, 0, 0xDF, 0, 'e', 0, ' ', 0, 0xAC, 0x20},
       "Gr\xFC\xDF" "e \x80"},
      // empty wide string
      {{0xFF, 0xFE, 0xFF, 0x00}, ""},
      // a character outside the code page, and a surrogate pair, become '?'
      {{0xFF, 0xFE, 0xFF, 0x04, 'a', 0, 0x3A, 0x04, 0x3D, 0xD8, 0x00, 0xDE}, "a??"},
  };
  for (const auto& c : cases) {
    const fs::path p = dir / "w.bin";
    WriteBytes(p, c.bytes);
    CStringFile in;
    ASSERT_EQ(in.LoadFile(p.string()), 1);
    EXPECT_EQ(in.text, c.text);
  }
  // A wide string whose length needs the word tier: 300 characters.
  std::vector<uint8_t> bytes = {0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01};
  for (int i = 0; i < 300; ++i) bytes.insert(bytes.end(), {'z', 0});
  const fs::path p = dir / "w300.bin";
  WriteBytes(p, bytes);
  CStringFile in;
  ASSERT_EQ(in.LoadFile(p.string()), 1);
  EXPECT_EQ(in.text, std::string(300, 'z'));
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(BnrFileTest, ShortOrImpossibleContentIsAReadErrorThatKeepsTheData) {
  const std::vector<Record> before = {{7, 2.5f, 1, "kept"}};
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty file", {}},
      {"count cut short", {0x01, 0x00}},
      {"record cut short", {0x01, 0, 0, 0, 0x05, 0, 0, 0, 0, 0}},
      {"string shorter than its prefix", {0x01, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0x80, 0x3F, 1, 0x05, 'a', 'b'}},
      {"huge 32-bit string length", {0x01, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0x80, 0x3F, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"huge wide string length",
       {0x01, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0x80, 0x3F, 1, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"two wide markers", {0x01, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0x80, 0x3F, 1, 0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF, 0}},
      {"huge count", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3}},
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    host.Clear();
    const fs::path p = dir / "bad.bin";
    WriteBytes(p, c.bytes);
    CListFile f;
    f.records = before;
    EXPECT_EQ(f.LoadFile(p.string()), 0) << c.what;
    EXPECT_TRUE(f.ReadFailed()) << c.what;
    EXPECT_EQ(f.records, before) << c.what;
    ASSERT_EQ(host.boxes.size(), 1u) << c.what;
    // The path, then what the reader found wrong.
    const std::string shown = std::string(kMsgBnrDamaged) + "\n" + p.string() + ": ";
    EXPECT_EQ(host.boxes[0].text.rfind(shown, 0), 0u) << c.what << ": " << host.boxes[0].text;
    EXPECT_GT(host.boxes[0].text.size(), shown.size()) << c.what;
  }
}

// The open message names the path and, behind it, why the file cannot be
// opened: what stands there instead of a file, or the system's reason (a
// missing file says no more than the message).
TEST_F(BnrFileTest, MissingOrUnreadableFileShowsTheOpenMessageOnceWithItsReason) {
  WriteBytes(dir / "plain.bin", {1, 2});
  ASSERT_EQ(mkfifo((dir / "pipe.bin").c_str(), 0644), 0);
  const struct Case {
    std::string path;
    std::string reason;  // behind the path, after ": "
  } cases[] = {
      {(dir / "missing.bin").string(), ""},
      {"", ""},
      {dir.string(), "is a folder, not a file"},
      {(dir / "pipe.bin").string(), "is a FIFO (named pipe), not a file"},
      {"/dev/null", "is a device, not a file"},
      {(dir / "plain.bin" / "inner.bin").string(), "Not a directory"},
  };
  for (const Case& c : cases) {
    host.Clear();
    CListFile f;
    f.records = {{1, 0, 0, "x"}};
    EXPECT_EQ(f.LoadFile(c.path), 0) << c.path;
    EXPECT_FALSE(f.ReadFailed()) << c.path;
    EXPECT_EQ(host.Texts(), std::vector<std::string>{CannotOpen(c.path) + (c.reason.empty() ? "" : ": " + c.reason)})
        << c.path;
    EXPECT_EQ(f.records.size(), 1u);
  }
  // Saving where a folder stands, or into a folder that cannot take a file.
  for (const Case& c : {Case{dir.string(), "is a folder, not a file"},
                        Case{(dir / "plain.bin" / "inner.bin").string(),
                             "the folder " + (dir / "plain.bin").string() + " takes no new file: Not a directory"}}) {
    host.Clear();
    CListFile f;
    EXPECT_EQ(f.StoreFile(c.path), 0) << c.path;
    ASSERT_FALSE(host.Texts().empty()) << c.path;
    EXPECT_EQ(host.Texts().back(), CannotOpen(c.path) + ": " + c.reason) << c.path;
  }
}

TEST_F(BnrFileTest, BaseContentStepSaysNoData) {
  CBnrFile f;
  const fs::path p = dir / "base.bin";
  ASSERT_EQ(f.StoreFile(p.string()), 1);
  EXPECT_EQ(fs::file_size(p), 0u);
  EXPECT_EQ(f.LoadFile(p.string()), 1);
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{"#4002,No Data!", "#4002,No Data!"}));
}

TEST_F(BnrFileTest, SavingReplacesTheOldFileWhole) {
  const fs::path p = dir / "data.bin";
  CListFile f;
  f.records = {{1, 1, 1, std::string(10000, 'a')}};  // more than one 4096-byte block
  ASSERT_EQ(f.StoreFile(p.string()), 1);
  ::chmod(p.c_str(), 0640);
  f.records = {{2, 2, 2, "b"}};
  ASSERT_EQ(f.StoreFile(p.string()), 1);
  CListFile g;
  ASSERT_EQ(g.LoadFile(p.string()), 1);
  EXPECT_EQ(g.records, f.records);
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"data.bin"});  // no temporary file left
}

TEST_F(BnrFileTest, DiscardedSaveLeavesTheOldFileUntouched) {
  const fs::path p = dir / "data.bin";
  CListFile f;
  f.records = {{5, 5, 5, "five"}};
  ASSERT_EQ(f.StoreFile(p.string()), 1);
  const auto old = ReadBytes(p);
  f.records.clear();
  f.discardEmpty = true;
  EXPECT_EQ(f.StoreFile(p.string()), 0);
  EXPECT_EQ(ReadBytes(p), old);
  EXPECT_EQ(host.Texts(), std::vector<std::string>{"#9901,No Data in List!"});
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"data.bin"});
}

TEST_F(BnrFileTest, WriteFailureMidwayKeepsTheOldFile) {
  const fs::path p = dir / "data.bin";
  CListFile f;
  f.records = {{5, 5, 5, "five"}};
  ASSERT_EQ(f.StoreFile(p.string()), 1);
  const auto old = ReadBytes(p);
  // Let the disk "fill up" after 1000 bytes: writes beyond it fail.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  f.records = {{6, 6, 6, std::string(10000, 's')}};
  const int result = f.StoreFile(p.string());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, std::string(kMsgBnrCannotWrite) + "\n" + p.string());
  EXPECT_EQ(ReadBytes(p), old);
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"data.bin"});
}

TEST_F(BnrFileTest, SaveIntoMissingFolderOrEmptyPathFails) {
  const std::pair<std::string, std::string> cases[] = {
      {(dir / "no" / "data.bin").string(), ": the folder " + (dir / "no").string() + " does not exist"},
      {std::string(), ""},
  };
  for (const auto& [path, reason] : cases) {
    host.Clear();
    CListFile f;
    f.records = {{5, 5, 5, "five"}};
    EXPECT_EQ(f.StoreFile(path), 0) << path;
    EXPECT_EQ(host.Texts(), std::vector<std::string>{CannotOpen(path) + reason}) << path;
  }
}

TEST_F(BnrFileTest, SaveThroughALinkUpdatesTheLinkedFile) {
  fs::create_directories(dir / "real");
  const fs::path real = dir / "real" / "data.bin";
  const fs::path link = dir / "link.bin";
  CListFile f;
  f.records = {{1, 1, 1, "one"}};
  ASSERT_EQ(f.StoreFile(real.string()), 1);
  fs::create_symlink(real, link);
  f.records = {{2, 2, 2, "two"}};
  ASSERT_EQ(f.StoreFile(link.string()), 1);
  EXPECT_TRUE(fs::is_symlink(link));
  CListFile g;
  ASSERT_EQ(g.LoadFile(real.string()), 1);
  EXPECT_EQ(g.records, f.records);
}

TEST_F(BnrFileTest, SaveThroughALinkToAMissingFileMakesTheFileAndKeepsTheLink) {
  fs::create_directories(dir / "real");
  const fs::path link = dir / "link.bin";
  fs::create_symlink("real/data.bin", link);  // relative, to a file not made yet
  CListFile f;
  f.records = {{3, 3, 3, "three"}};
  ASSERT_EQ(f.StoreFile(link.string()), 1);
  EXPECT_TRUE(fs::is_symlink(link));
  CListFile g;
  ASSERT_EQ(g.LoadFile((dir / "real" / "data.bin").string()), 1);
  EXPECT_EQ(g.records, f.records);
}

TEST_F(BnrFileTest, WriteProtectedOrNonRegularTargetsAreNotReplaced) {
  // A write-protected file stays (also for root, who could rename over it),
  // and so do a FIFO and a folder in place of the file.
  const fs::path locked = dir / "locked.bin";
  CListFile f;
  f.records = {{1, 1, 1, "one"}};
  ASSERT_EQ(f.StoreFile(locked.string()), 1);
  const auto old = ReadBytes(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read);
  ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0644), 0);
  fs::create_directory(dir / "folder.bin");
  f.records = {{2, 2, 2, "two"}};
  const std::pair<const char*, const char*> targets[] = {
      {"locked.bin", "is read-only"},
      {"pipe.bin", "is a FIFO (named pipe), not a file"},
      {"folder.bin", "is a folder, not a file"},
  };
  for (const auto& [name, reason] : targets) {
    host.Clear();
    EXPECT_EQ(f.StoreFile((dir / name).string()), 0) << name;
    EXPECT_EQ(host.Texts(), std::vector<std::string>{CannotOpen((dir / name).string()) + ": " + reason}) << name;
  }
  EXPECT_EQ(ReadBytes(locked), old);
  EXPECT_EQ(fs::status(locked).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::group_read);
  EXPECT_TRUE(fs::is_fifo(dir / "pipe.bin"));
  EXPECT_EQ(FilesInDir(), (std::vector<std::string>{"folder.bin", "locked.bin", "pipe.bin"}));
}

TEST_F(BnrFileTest, NonRegularFilesAreNotReadAndDoNotBlock) {
  // Opening a FIFO for reading waits for a writer: the load runs in a child
  // process so that a blocked load fails the test instead of hanging it.
  ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0644), 0);
  const std::pair<std::string, const char*> sources[] = {
      {(dir / "pipe.bin").string(), "is a FIFO (named pipe), not a file"},
      {"/dev/zero", "is a device, not a file"},
  };
  for (const auto& source : sources) {
    const std::string& path = source.first;
    const char* const reason = source.second;
    const auto seen = files::testing::RunInChild(
        [&] {
          CListFile f;
          f.records = {{7, 0, 0, "kept"}};
          std::string out = std::to_string(f.LoadFile(path)) + "|" + f.records.at(0).name;
          for (const auto& t : host.Texts()) out += "|" + t;
          return out;
        },
        20);
    ASSERT_TRUE(seen) << path << ": the load blocked or crashed";
    EXPECT_EQ(*seen, "0|kept|" + CannotOpen(path) + ": " + reason) << path;
  }
}

TEST_F(BnrFileTest, TemporaryFilesOfEndedProcessesGoWhenTheFolderIsNextWritten) {
  // What a save killed halfway leaves: ".kavra-<host>_<system>-<pid>-<n>.tmp".
  // Only those this system made for processes that have ended go; a live
  // process may be saving right now, and other names are not ours.
  const long endedPid = files::testing::EndedProcessId();
  const std::string ended = std::to_string(endedPid);
  const std::string live = std::to_string(::getppid());
  const std::string own = files::AtomicSave::TemporaryName(endedPid, 0);
  const std::string system = own.substr(0, own.size() - ("-" + ended + "-0.tmp").size());  // ".kavra-<host>_<system>"
  const std::vector<std::string> kept = {
      files::AtomicSave::TemporaryName(::getppid(), 0), system + "-" + ended + "-x.tmp",
      "kavra-" + ended + "-1.tmp", files::AtomicSave::TemporaryName(endedPid, 2) + ".bak",
      // Another host's, or another boot's or container's on this host: its
      // process numbers mean nothing here.
      ".kavra-otherhost_0123456789abcdef-" + ended + "-0.tmp", system + "0-" + ended + "-1.tmp",
      // Earlier versions' names say nothing of their system.
      ".kavra-" + ended + "-0.tmp", ".kavra-" + live + "-0.tmp"};
  for (const auto& name : kept) files::testing::WriteFile(dir / name, "kept");
  files::testing::WriteFile(dir / files::AtomicSave::TemporaryName(endedPid, 0), "stale");
  files::testing::WriteFile(dir / files::AtomicSave::TemporaryName(endedPid, 17), "stale");
  CListFile f;
  f.records = {{1, 1, 1, "one"}};
  ASSERT_EQ(f.StoreFile((dir / "data.bin").string()), 1);
  std::vector<std::string> expected = kept;
  expected.push_back("data.bin");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesInDir(), expected);
}

// The temporary file of a save names the host and the running system, so a
// station on another host sharing the folder can tell it is not its own.
TEST_F(BnrFileTest, TemporaryFileNamesCarryHostAndSystem) {
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  files::AtomicSave save;
  ASSERT_TRUE(save.Begin((dir / "data.bin").string()));
  const std::vector<std::string> names = FilesInDir();
  ASSERT_EQ(names.size(), 1u);
  const std::string& name = names[0];
  EXPECT_EQ(name.rfind(std::string(".kavra-") + host + "_", 0), 0u) << name;
  long pid = 0;
  bool ours = false;
  ASSERT_TRUE(files::AtomicSave::IsTemporaryName(name, &pid, &ours)) << name;
  EXPECT_EQ(pid, static_cast<long>(::getpid()));
  EXPECT_TRUE(ours);
  save.Abort();
  EXPECT_TRUE(FilesInDir().empty());
}

TEST_F(BnrFileTest, ChooseSavePathKeepsPathAndNameOnlyWhenConfirmed) {
  CBnrFile f;
  std::string out = "unchanged";
  host.CancelFile();
  EXPECT_EQ(f.ChooseSavePath(0, "epr", "probe.epr", "EEPROMFiles(*.epr)|*.epr|All(*.*)|*.*||", out), 0);
  EXPECT_EQ(out, "unchanged");
  EXPECT_EQ(f.Path(), "");
  EXPECT_EQ(f.FileName(), "");
  ASSERT_EQ(host.fileDialogs.size(), 1u);
  const auto& req = host.fileDialogs[0];
  EXPECT_FALSE(req.open);
  EXPECT_EQ(req.defaultExt, "epr");
  EXPECT_EQ(req.fileName, "probe.epr");
  EXPECT_EQ(req.filter, "EEPROMFiles(*.epr)|*.epr|All(*.*)|*.*||");
  EXPECT_TRUE(req.overwritePrompt);

  host.ChooseFile("/data/images/p42.epr");
  EXPECT_EQ(f.ChooseSavePath(0, "epr", "", "", out), 1);
  EXPECT_EQ(out, "/data/images/p42.epr");
  EXPECT_EQ(f.Path(), "/data/images/p42.epr");
  EXPECT_EQ(f.FileName(), "p42.epr");
}

TEST(BnrFilePaths, FolderAndNameAreJoinedAsPlainText) {
  EXPECT_EQ(CBnrFile::PathInFolder("/data/sn", "SerialNum.dat"), "/data/sn/SerialNum.dat");
  EXPECT_EQ(CBnrFile::PathInFolder("/data/sn/", "SerialNum.dat"), "/data/sn//SerialNum.dat");
  EXPECT_EQ(CBnrFile::PathInFolder("", "SerialNum.dat"), "/SerialNum.dat");
}

}  // namespace
