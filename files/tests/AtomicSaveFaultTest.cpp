// An atomic save on a file layer that fails on request: fsync and rename are
// replaced in this test program (its own definitions take precedence over the
// C library's for the code linked into it), record the order of the calls and
// fail with a chosen errno when told to. Nothing may be renamed before it is
// flushed, and a failed flush or rename leaves the old file as it was, no
// temporary file, and an error naming the file and the reason.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/AtomicSave.h"
#include "files/BnrFile.h"
#include "files/testing/TestFiles.h"
#include "ui/testing/ScriptedHost.h"

namespace {

// The calls made while a test watches, "fsync PATH" and "rename FROM TO".
std::vector<std::string> g_calls;
bool g_watching = false;
int g_failFsync = 0;   // errno to fail fsync with, 0: pass
int g_failRename = 0;  // errno to fail rename with, 0: pass

std::string PathOf(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096] = {};
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : "fd " + std::to_string(fd);
}

template <class F>
F Real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = Real<int (*)(int)>("fsync");
  if (g_watching) {
    g_calls.push_back("fsync " + PathOf(fd));
    if (g_failFsync) {
      errno = g_failFsync;
      return -1;
    }
  }
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  if (g_watching) {
    g_calls.push_back(std::string("rename ") + from + " " + to);
    if (g_failRename) {
      errno = g_failRename;
      return -1;
    }
  }
  return real(from, to);
}

namespace {

namespace fs = std::filesystem;

class AtomicSaveFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_failFsync = g_failRename = 0;
    files::testing::WriteFile(target, "old content");
    g_watching = true;
  }
  void TearDown() override {
    g_watching = false;
    g_failFsync = g_failRename = 0;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.Path())) out.push_back(e.path().filename().string());
    return out;
  }
  // A save of `text` over the target through the raw steps.
  bool Save(files::AtomicSave& save, const std::string& text) {
    EXPECT_TRUE(save.Begin(target)) << target;
    EXPECT_EQ(::write(save.Fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    return save.Commit();
  }

  files::testing::TempDir dir{"kavra-atomic"};
  std::string target = (dir.Path() / "data.bin").string();
};

TEST_F(AtomicSaveFaults, TheNewFileIsFlushedBeforeItIsRenamedOverTheOld) {
  files::AtomicSave save;
  ASSERT_TRUE(Save(save, "new content"));
  EXPECT_EQ(save.Error(), "");
  g_watching = false;
  // The temporary file is flushed, then renamed; the folder is flushed after.
  ASSERT_GE(g_calls.size(), 2u);
  const std::string& flushed = g_calls[0];
  const std::string& renamed = g_calls[1];
  ASSERT_EQ(flushed.rfind("fsync ", 0), 0u) << "the first call is no flush: " << flushed;
  ASSERT_EQ(renamed.rfind("rename ", 0), 0u) << renamed;
  const std::string temp = flushed.substr(6);
  EXPECT_TRUE(files::AtomicSave::IsTemporaryName(fs::path(temp).filename().string())) << temp;
  EXPECT_EQ(renamed, "rename " + temp + " " + target);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[2], "fsync " + dir.Path().string());
  EXPECT_EQ(files::testing::ReadFile(target), "new content");
  EXPECT_EQ(Names(), std::vector<std::string>{"data.bin"});
}

TEST_F(AtomicSaveFaults, AFailedFlushOrRenameKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const struct {
    const char* what;
    int fsyncErr, renameErr;
    const char* error;  // what Error() says
    size_t calls;       // fsync and rename calls before the save gave up
  } cases[] = {
      {"flush fails", EIO, 0, "flushing it to disk failed: Input/output error", 1},
      {"flush fails, disk full", ENOSPC, 0, "flushing it to disk failed: No space left on device", 1},
      {"rename fails", 0, EXDEV, "renaming the new file over it failed: Invalid cross-device link", 2},
      {"rename refused", 0, EACCES, "renaming the new file over it failed: Permission denied", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_calls.clear();
    g_failFsync = c.fsyncErr;
    g_failRename = c.renameErr;
    files::AtomicSave save;
    EXPECT_FALSE(Save(save, "new content that must not arrive"));
    const int err = errno;
    g_failFsync = g_failRename = 0;
    EXPECT_EQ(save.Error(), c.error);
    EXPECT_EQ(err, c.fsyncErr ? c.fsyncErr : c.renameErr) << "errno keeps the reason";
    EXPECT_EQ(g_calls.size(), c.calls) << (g_calls.empty() ? "" : g_calls.back());
    EXPECT_EQ(files::testing::ReadFile(target), "old content");
    EXPECT_EQ(Names(), std::vector<std::string>{"data.bin"}) << "a temporary file was left behind";
    EXPECT_EQ(save.Fd(), -1);
  }
}

// A binary file whose save fails at the flush or the rename: the message
// names the file and why, and the old file stays.
class COneString : public CBnrFile {
 public:
  std::string text;
  void Serialize(CBnrArchive& ar) override {
    if (ar.IsStoring())
      ar << text;
    else
      ar >> text;
  }
};

TEST_F(AtomicSaveFaults, ABinaryFileThatCannotBeReplacedSaysWhichAndWhy) {
  const struct {
    int fsyncErr, renameErr;
    const char* reason;
  } cases[] = {
      {EIO, 0, "flushing it to disk failed: Input/output error"},
      {0, EROFS, "renaming the new file over it failed: Read-only file system"},
  };
  COneString first;
  first.text = "first";
  ASSERT_EQ(first.StoreFile(target), 1);
  const std::vector<uint8_t> old = files::testing::ReadBytes(target);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    ui::testing::ScriptedHost host;
    g_failFsync = c.fsyncErr;
    g_failRename = c.renameErr;
    COneString second;
    second.text = "second";
    EXPECT_EQ(second.StoreFile(target), 0);
    g_failFsync = g_failRename = 0;
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, std::string(kMsgBnrCannotWrite) + "\n" + target + ": " + c.reason);
    EXPECT_EQ(files::testing::ReadBytes(target), old);
    EXPECT_EQ(Names(), std::vector<std::string>{"data.bin"});
  }
}

}  // namespace
