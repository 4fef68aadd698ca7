// The calibration location file: its exact lines, the round trip, and the
// files it refuses without touching the caller's set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calib/TxtLocFile.h"
#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"
#include "files/testing/TxtFileChecks.h"

namespace {

using Lines = std::vector<std::string>;
using files::testing::ReadFile;
using files::testing::SplitCrLf;
using files::testing::WriteFile;

// Gives each calibration distinct IDs: CalID is 100+k, MatID 200+k, TempID 300+k except for
// calibration 3, whose TempID is 0, and DenID counts down from 65535. This puts 65520 in
// calibration 15 and uses the top of the ID range.
TCalibrationTable SampleTable() {
  TCalibrationTable t;
  for (int k = 0; k < TCalibrationTable::kCount; ++k) {
    auto& c = t.Cal[static_cast<size_t>(k)];
    c.CalID = static_cast<uint16_t>(100 + k);
    c.SetName("Cal " + std::to_string(k));
    c.MatID = static_cast<uint16_t>(200 + k);
    c.TempID = static_cast<uint16_t>(k == 3 ? 0 : 300 + k);
    c.DenID = static_cast<uint16_t>(65535 - k);
  }
  t.Cal[15].SetName(std::string(32, 'x'));  // exactly the record's 32 bytes, no end mark
  return t;
}

// The 80 data lines of a file holding the table, each as written.
Lines DataLines(const TCalibrationTable& t) {
  Lines out;
  // FormatLines ends every line with "\n". The blank separator lines and the ';' header and
  // section lines are dropped, and the newline is cut, leaving 5 sections of 16 entries.
  for (const auto& line : CTxtLocFile::FormatLines(t))
    if (line != " \n" && line[0] != ';') out.push_back(line.substr(0, line.size() - 1));
  return out;
}

std::string FileOf(const Lines& data) {
  // No standard header, only one comment line, so the reader must find the data lines by their
  // order alone.
  std::string text = "; a hand-made file\r\n";
  for (const auto& l : data) text += l + "\r\n";
  return text;
}

class LocFileTest : public ::testing::Test {
 protected:
  void SetUp() override { CTxtFile::SetCurrentFolder(temp.Path().string()); }

  ui::testing::ScriptedHost host;
  files::testing::TempDir temp{"kavra-loc"};
  // Declared after temp, so the directory exists when the path is formed.
  std::string path = temp / "Probe30000.loc";
};

TEST_F(LocFileTest, WritesFiveSectionsAfterTheHeaderAndReadsThemBack) {
  // A fixed clock and the UTC zone give a header timestamp the test can predict.
  host.SetNow(1614848707);  // 2021-03-04 09:05:07 UTC
  setenv("TZ", "UTC", 1);
  tzset();
  const TCalibrationTable written = SampleTable();
  CTxtLocFile out;
  host.ChooseFile(path);
  ASSERT_EQ(out.WriteLocFile(temp.Folder(), written), 1);
  ASSERT_EQ(host.fileDialogs.size(), 1u);
  EXPECT_FALSE(host.fileDialogs[0].open);
  EXPECT_EQ(host.fileDialogs[0].filter, "Loc Files(*.loc)|*.loc|All(*.*)|*.*||");

  const Lines lines = SplitCrLf(ReadFile(path));
  files::testing::ExpectStandardHeader(lines, path, "2021-03-04 09:05:07");
  // Seven header lines, then 18 lines per section: a " " line, the title, and sixteen entries.
  ASSERT_EQ(lines.size(), 7u + 5u * 18u);
  const char* sections[5] = {"; Calibration IDs:", "; Calibration Names:", "; Material IDs:", "; Temperature IDs:",
                             "; Density IDs:"};
  for (size_t s = 0; s < 5; ++s) {
    SCOPED_TRACE(sections[s]);
    EXPECT_EQ(lines[7 + 18 * s], " ");
    EXPECT_EQ(lines[8 + 18 * s], sections[s]);
  }
  // IDs are written zero-padded to five digits.
  EXPECT_EQ(lines[9], "[0]=00100");
  EXPECT_EQ(lines[9 + 15], "[15]=00115");
  EXPECT_EQ(lines[27], "[0]=Cal 0");
  EXPECT_EQ(lines[27 + 15], "[15]=" + std::string(32, 'x'));
  // Index 63 is the first entry of the fourth section (7 + 18*3 + 2). Entry 3's TempID of 0 is
  // written as "00000".
  EXPECT_EQ(lines[63 + 3], "[3]=00000");
  // Index 81 is the first density entry (7 + 18*4 + 2), so offset 15 holds DenID 65535 - 15.
  EXPECT_EQ(lines[81 + 15], "[15]=65520");

  // The same object reads the file it wrote without a dialog.
  TCalibrationTable again;
  again.Cal[2].MatCoeffs = {1, 2, 3, 4, 5, 6};
  again.Active = 7;
  // Reading again reuses the path of the earlier write, so the dialog count stays at one.
  ASSERT_EQ(out.ReadLocFileAgain(temp.Folder(), again), 1);
  EXPECT_EQ(host.fileDialogs.size(), 1u);
  for (size_t k = 0; k < 16; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(again.Cal[k].CalID, written.Cal[k].CalID);
    EXPECT_EQ(again.Cal[k].Name, written.Cal[k].Name);
    EXPECT_EQ(again.Cal[k].MatID, written.Cal[k].MatID);
    EXPECT_EQ(again.Cal[k].TempID, written.Cal[k].TempID);
    EXPECT_EQ(again.Cal[k].DenID, written.Cal[k].DenID);
  }
  // Only IDs and names come from the file.
  EXPECT_EQ(again.Cal[2].MatCoeffs, (TCoeffsSingle{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(again.Active, 7);
  EXPECT_TRUE(host.Texts().empty());
}

TEST_F(LocFileTest, ReadsHandMadeLinesByTheirOrderOnly) {
  Lines data = DataLines(SampleTable());
  data[0] = "[9]= 42 ; the bracket number plays no part";
  // The first name line: blanks at both ends go, and the comma stays.
  data[16] = "  [0]=Sand, washed  ";
  // The first material ID line.
  data[32] = "[0]=abc";  // not a number: 0
  WriteFile(path, FileOf(data));
  CTxtLocFile in;
  host.ChooseFile(path);
  TCalibrationTable t;
  ASSERT_EQ(in.ReadLocFile(temp.Folder(), t), 1);
  ASSERT_EQ(host.fileDialogs.size(), 1u);
  EXPECT_TRUE(host.fileDialogs[0].open);
  // The open dialog proposes a wildcard in the given folder.
  EXPECT_EQ(host.fileDialogs[0].fileName, temp.Folder() + "/*.loc");
  EXPECT_EQ(t.Cal[0].CalID, 42);
  EXPECT_EQ(t.Cal[0].NameText(), "Sand, washed");
  EXPECT_EQ(t.Cal[0].MatID, 0);
  EXPECT_EQ(t.Cal[1].MatID, 201);
  EXPECT_EQ(t.Cal[15].DenID, 65520);
}

// A name is read as it reads back once written: without the blanks before a
// comment (as without those at the end of its line), and up to a zero byte or
// a ';', with the record zero-filled after it.
TEST_F(LocFileTest, NamesAreReadAsTheyReadBackOnceWritten) {
  const struct {
    std::string line;
    const char* name;
  } cases[] = {
      {"[0]=Sand ; washed", "Sand"},
      {"[0]= Sand\t;", "Sand"},
      {"[0]=Sand\r; a carriage return inside the line", "Sand"},
      {std::string("[0]=Sand\0junk", 13), "Sand"},
      {std::string("[0]=Sand\r\0junk", 14), "Sand"},
      {"[0;]=Sand;wet", "Sand"},  // a ';' early in the line starts no comment; in the name, written, it would
      {"[0]=Sand, washed", "Sand, washed"},
  };
  for (const auto& c : cases) {
    Lines data = DataLines(SampleTable());
    data[16] = c.line;
    WriteFile(path, FileOf(data));
    host.ChooseFile(path);
    CTxtLocFile in;
    TCalibrationTable t;
    ASSERT_EQ(in.ReadLocFile(temp.Folder(), t), 1) << c.line;
    TMatCalibration expected;
    // Building the expected value through SetName compares the whole 32-byte record, including its
    // zero fill.
    expected.SetName(c.name);
    EXPECT_EQ(t.Cal[0].Name, expected.Name) << c.line;

    // Writing what was read and reading it once more must give the same table, so what one read
    // produces is stable under a write and a second read.
    WriteFile(path, FileOf(DataLines(t)));
    host.ChooseFile(path);
    TCalibrationTable again;
    CTxtLocFile second;
    ASSERT_EQ(second.ReadLocFile(temp.Folder(), again), 1) << c.line;
    EXPECT_EQ(again, t) << c.line;
  }
}

TEST_F(LocFileTest, RefusedFilesLeaveTheSetAsItWas) {
  const Lines good = DataLines(SampleTable());
  struct Case {
    const char* what;
    Lines data;
    std::string message;
  };
  Lines short79(good.begin(), good.end() - 1);
  Lines long81 = good;
  long81.push_back("[16]=00001");
  Lines bigId = good;
  bigId[40] = "[8]=70000";
  Lines negativeId = good;
  negativeId[70] = "[5]=-1";
  Lines longName = good;
  // Index 20 is entry 4 of the name section, one byte over the 32-byte record.
  longName[20] = "[4]=" + std::string(33, 'n');
  const Case cases[] = {
      {"79 lines", short79, CTxtLocFile::kMsgLineCount},
      {"81 lines", long81, CTxtLocFile::kMsgLineCount},
      {"ID 70000", bigId,
       "#1103,The ID in the line \"[8]=70000\" lies outside 0 to 65535,\nCheck the file and try again please!"},
      {"ID -1", negativeId,
       "#1103,The ID in the line \"[5]=-1\" lies outside 0 to 65535,\nCheck the file and try again please!"},
      {"33-byte name", longName,
       "#1104,The name in the line \"[4]=" + std::string(33, 'n') +
           "\" is longer than 32 bytes,\nCheck the file and try again please!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.Clear();
    WriteFile(path, FileOf(c.data));
    TCalibrationTable t = SampleTable();
    // A name that differs from the file's, so any change made by a refused read would show.
    t.Cal[0].SetName("kept");
    const TCalibrationTable before = t;
    CTxtLocFile in;
    host.ChooseFile(path);
    EXPECT_EQ(in.ReadLocFile(temp.Folder(), t), 0);
    // Exactly one message per refusal, with the offending line quoted in the text.
    EXPECT_EQ(host.Texts(), Lines{c.message});
    EXPECT_TRUE(t == before);
  }
}

TEST_F(LocFileTest, CancelledOrMissingFilesReportTheFailedRead) {
  CTxtLocFile in;
  TCalibrationTable t = SampleTable();
  host.CancelFile();
  // A cancelled dialog gives two messages: the failed file name, then the failed read.
  EXPECT_EQ(in.ReadLocFile(temp.Folder(), t), 0);
  EXPECT_EQ(host.Texts(), (Lines{"#4102,Failed to get file name!", CTxtLocFile::kMsgReadFailed}));
  EXPECT_TRUE(t == SampleTable());

  host.Clear();
  CTxtLocFile never;  // wrote nothing, so there is nothing to read again
  // With no earlier write there is no path to reuse, so the read fails without opening a dialog.
  EXPECT_EQ(never.ReadLocFileAgain(temp.Folder(), t), 0);
  ASSERT_FALSE(host.Texts().empty());
  EXPECT_EQ(host.Texts().back(), CTxtLocFile::kMsgReadFailed);
  EXPECT_TRUE(host.fileDialogs.empty());
}

}  // namespace
