// The program's data folders: created on first use under the default root,
// asked about by name elsewhere, never replaced by another folder; files
// missing from a folder made in this run are not reported one by one; the
// messages of a file that cannot be opened or read name it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/BnrFile.h"
#include "files/DataFolders.h"
#include "files/SNPermit.h"
#include "files/TxtFile.h"
#include "files/testing/TestFiles.h"
#include "ui/testing/ScriptedHost.h"

namespace fs = std::filesystem;

namespace {

class CByteFile : public CBnrFile {
 public:
  uint8_t byte = 7;
  void Serialize(CBnrArchive& ar) override { ar.Transfer(byte); }
};

using Texts = std::vector<std::string>;

class DataFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override { files::InstallFolderGuard(Root()); }
  void TearDown() override { files::RemoveFolderGuard(); }
  std::string Root() const { return temp / "home/.local/share/KavraTool"; }
  // A folder the configuration names, outside the default root.
  std::string Configured() const { return temp / "share/sn"; }

  files::testing::TempDir temp{"kavra-folders"};
  ui::testing::ScriptedHost host;
};

// Loading, then saving, a binary file in a folder that is not there yet: where
// it lies decides whether the folder is made silently, asked about or refused.
TEST_F(DataFoldersTest, AMissingFolderIsMadeUnderTheRootAndAskedAboutElsewhere) {
  struct Case {
    const char* what;
    bool configured;  // outside the default root
    int answer;       // to the question (configured folders only)
    bool made;
  };
  const Case cases[] = {
      {"default folder", false, 0, true},
      {"configured folder, Yes", true, ui::IDYES, true},
      {"configured folder, No", true, ui::IDNO, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files::InstallFolderGuard(Root());
    fs::remove_all(temp.Path() / "home");
    fs::remove_all(temp.Path() / "share");
    host.Clear();
    const std::string folder = c.configured ? Configured() : Root() + "/MatFile";
    const std::string path = folder + "/SerialNum.dat";
    if (c.configured) host.AnswerNext(c.answer);

    CByteFile first;
    EXPECT_EQ(first.LoadFile(path), 0);
    EXPECT_EQ(fs::is_directory(folder), c.made);
    Texts expected;
    if (c.configured) expected.push_back(files::MissingFolderQuestion(folder));
    else expected.push_back(files::FolderCreatedText(folder));
    // A file missing from a folder made now is expected; from a refused one
    // it is reported, by its path.
    if (!c.made) expected.push_back(std::string(kMsgBnrCannotOpen) + "\n" + path);
    EXPECT_EQ(host.Texts(), expected);

    // The folder is said once: the second file of the same folder asks nothing more.
    host.Clear();
    CByteFile second;
    second.byte = 9;
    EXPECT_EQ(second.StoreFile(path), c.made ? 1 : 0);
    EXPECT_EQ(host.Texts(), c.made ? Texts{}
                                   : Texts{std::string(kMsgBnrCannotOpen) + "\n" + path + ": the folder " + folder +
                                           " does not exist"});
    EXPECT_EQ(fs::exists(path), c.made);
    EXPECT_FALSE(fs::exists(temp / "SerialNum.dat")) << "never saved into another folder";
  }
}

TEST_F(DataFoldersTest, AnExistingFolderKeepsReportingItsMissingFilesByPath) {
  fs::create_directories(Configured());
  const std::string path = Configured() + "/ModuleType.dat";
  CByteFile f;
  EXPECT_EQ(f.LoadFile(path), 0);
  EXPECT_EQ(host.Texts(), Texts{std::string(kMsgBnrCannotOpen) + "\n" + path});
}

TEST_F(DataFoldersTest, WithoutAGuardNothingIsMadeOrAsked) {
  files::RemoveFolderGuard();
  const std::string path = Root() + "/MatFile/SerialNum.dat";
  CByteFile f;
  EXPECT_EQ(f.StoreFile(path), 0);
  EXPECT_FALSE(fs::exists(Root()));
  EXPECT_EQ(host.Texts(),
            Texts{std::string(kMsgBnrCannotOpen) + "\n" + path + ": the folder " + Root() + "/MatFile does not exist"});
}

TEST_F(DataFoldersTest, ThePermitOfANewSerialNumberFolderIsTaken) {
  const std::string folder = Root() + "/MatFile";
  CSNPermit permit(folder);
  EXPECT_EQ(permit.Take(), CSNPermit::ETake::Taken);
  EXPECT_TRUE(permit.Held());
  EXPECT_EQ(host.Texts(), Texts{files::FolderCreatedText(folder)});
  EXPECT_TRUE(permit.Release());
}

// Text files: a refused folder is not swapped for the current one, a read in
// a new folder is quiet, and a file that cannot be read is named.
TEST_F(DataFoldersTest, TextFilesStayInTheirFolder) {
  CTxtFile::SetCurrentFolder(temp.Path().string());
  host.AnswerNext(ui::IDNO);
  CTxtFile save;
  save.NameFromNumber(Configured(), "Basic", "30000", ".bal");
  save.PrepareCreate(Configured());
  EXPECT_EQ(save.WriteLines({}, {"b0=1\n"}), 0);
  EXPECT_FALSE(fs::exists(temp / "Basic30000.bal")) << "saved into the current folder instead";
  EXPECT_FALSE(fs::exists(Configured()));
  ASSERT_GE(host.Texts().size(), 2u);
  EXPECT_EQ(host.Texts()[0], files::MissingFolderQuestion(Configured()));
  EXPECT_NE(host.Texts()[1].find(Configured() + "/Basic30000.bal"), std::string::npos) << host.Texts()[1];

  host.Clear();
  const std::string fresh = Root() + "/BasicFile";
  CTxtFile read;
  read.PrepareRead(fresh, "*.bal");
  read.NameFromNumber(fresh, "Basic", "30000", ".bal");
  read.SetAskFlag(0);
  std::vector<std::string> comments, data;
  EXPECT_EQ(read.ReadLines(comments, data), 0);
  EXPECT_EQ(host.Texts(), Texts{files::FolderCreatedText(fresh)}) << "a new folder holds no files yet";

  host.Clear();
  fs::create_directories(fresh + "/Basic1.bal");  // a folder where a file is expected
  CTxtFile bad;
  bad.PrepareRead(fresh, "*.bal");
  bad.NameFromNumber(fresh, "Basic", "1", ".bal");
  bad.SetAskFlag(0);
  EXPECT_EQ(bad.ReadLines(comments, data), 0);
  EXPECT_EQ(host.Texts(),
            Texts{std::string(CTxtFile::kMsgReadFile) + "\n" + fresh + "/Basic1.bal: is a folder, not a file"});
}

}  // namespace
