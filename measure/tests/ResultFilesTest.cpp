// Result files: names, headers, CR LF lines, CSV companions, logs and read-back.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "measure/ResultFiles.h"
#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"
#include "files/testing/TxtFileChecks.h"

namespace fs = std::filesystem;

namespace {

// The scripted host's clock stands at 2025-12-12 12:00:00 UTC.
constexpr const char* kSecondStamp = "-20251212120000";
// The CA log's name carries this minute-only stamp, so a second run within the same minute lands
// in the same file; the CC, CS and CK names below carry kSecondStamp instead.
constexpr const char* kMinuteStamp = "-202512121200";
// ExpectStandardHeader compares the header's time against this text, which holds only while SetUp
// pins TZ to UTC.
constexpr const char* kHostTime = "2025-12-12 12:00:00";

using files::testing::ExpectStandardHeader;
using files::testing::ReadFile;
using files::testing::UseDecimalCommaLocale;
using files::testing::WriteFile;

// Lines of a file split at CR LF; fails the test on a bare LF or CR.
std::vector<std::string> CrLfLines(const fs::path& p) {
  // Searches for each CR LF from the start and keeps the text before it; an empty file yields no
  // lines, and a line holding a lone CR or LF is flagged but still kept.
  const std::string text = ReadFile(p);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "last line of " << p << " has no CR LF";
    // Without this break, start would become npos + 2, which wraps to 1, and the loop would scan
    // the text again from near its beginning.
    if (end == std::string::npos) break;
    const std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "bare line end in " << p;
    lines.push_back(line);
    // Skips both bytes of the CR LF, so the next search starts on the following line.
    start = end + 2;
  }
  return lines;
}

class ResultFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // File-name stamps and header times come from the host clock through local time, so the zone
    // is pinned before each test.
    setenv("TZ", "UTC", 1);
    tzset();
  }

  // Each test gets its own empty folder; CancelledOrFailedSaveWritesNoCsv counts its entries.
  files::testing::TempDir temp{"kavra-measure-rf"};
  fs::path dir = temp.Path();
  ui::testing::ScriptedHost host;
};

// Checks each file class's name, three numbers and file-dialog filter exactly as its constructor
// sets them, with no host involved.
TEST(ResultFileClasses, ConstructorSettings) {
  files::testing::TxtFileSettings cases[] = {
      {std::make_unique<CTxtTestCAFile>(), "MeasureCA", 1, 1, 2, "MeasureCA Files(*.mca)|*.mca|All(*.*)|*.*||"},
      {std::make_unique<CTxtTestCCFile>(), "MeasureCC", 1, 1, 2, "MeasureCA Files(*.mcc)|*.mcc|All(*.*)|*.*||"},
      {std::make_unique<CTxtTestCFFile>(), "MeasureCF", 1, 1, 2, "MeasureCF Files(*.mcf)|*.mcf|All(*.*)|*.*||"},
      {std::make_unique<CTxtTestCHFile>(), "MeasureCH", 1, 1, 2, "MeasureCH Files(*.mch)|*.mch|All(*.*)|*.*||"},
      {std::make_unique<CTxtTestCKFile>(), "MeasureCK", 1, 1, 2, "MeasureCK Files(*.mck)|*.mck|All(*.*)|*.*||"},
      {std::make_unique<CTxtTestCSFile>(), "MeasureCS", 1, 1, 2, "MeasureCS Files(*.mcs)|*.mcs|All(*.*)|*.*||"},
      {std::make_unique<CTxtTestMeasFile>(), "TestMeasure", 1, 1, 2,
       "TestMeasure Files(*.mes)|*.mes|All(*.*)|*.*||"},
  };
  files::testing::ExpectConstructorSettings(cases);
}

TEST_F(ResultFilesTest, TestPageSavesThreeFiles) {
  // The same two results in three styles: space-separated, comma-separated, and semicolons with
  // decimal commas; the files must store each LF ending as CR LF.
  const std::vector<std::string> display = {"1  a  1.500\n", "2  b  2.500\n"};
  const std::vector<std::string> english = {"1, a, 1.500\n", "2, b, 2.500\n"};
  const std::vector<std::string> german = {"1; a; 1,500\n", "2; b; 2,500\n"};
  const fs::path mes = dir / "TestMeas30000.mes";
  host.ChooseFile(mes.string());

  CTxtTestMeasFile file;
  // The folder is padded with spaces, yet the suggested name below has none, so SaveLines trims
  // it; 1 means written.
  ASSERT_EQ(file.SaveLines("  " + dir.string() + "  ", 30000, display), 1);
  ASSERT_EQ(host.fileDialogs.size(), 1u);
  EXPECT_FALSE(host.fileDialogs[0].open);
  // The test page suggests "TestMeas" plus the serial, with no time stamp, unlike the CC name
  // checked further down.
  EXPECT_EQ(host.fileDialogs[0].fileName, (dir / "TestMeas30000.mes").string());
  EXPECT_EQ(host.fileDialogs[0].filter, "TestMeasure Files(*.mes)|*.mes|All(*.*)|*.*||");
  // SaveEnglish and SaveGerman take no path: they derive their names from the file chosen in
  // SaveLines, so no second dialog opens.
  ASSERT_EQ(file.SaveEnglish(english), 1);
  ASSERT_EQ(file.SaveGerman(german), 1);
  EXPECT_EQ(host.fileDialogs.size(), 1u);  // the CSV files are not asked for
  EXPECT_TRUE(host.boxes.empty());

  struct Expect {
    fs::path path;
    const char* header;
    const std::vector<std::string>* lines;
  } files[] = {
      {mes,
       "; No   Time   Date  MeasCount  CalcuCount CountASICTC  ASICTemp t  tp  StdMoist  MatMoist TempMoist Moist "
       "TDR  MeasMatTemp  CompMatTemp Density DryGravMoist WetGravMoist EC Info2",
       &display},
      {dir / "TestMeas30000-EN.csv",
       "No, TimeDate, MeasCount, CalcuCount, CountASICTC, ASICTemp, t, tp, StdMoist, "
       "MatMoist,TempMoist,Moist,TDR,MeasMatTemp,CompMatTemp,Density,DryGravMoist,WetGravMoist,EC,Info2",
       &english},
      {dir / "TestMeas30000-DE.csv",
       "No; TimeDate; MeasCount; CalcuCount; CountASICTC; ASICTemp; t; tp; StdMoist; "
       "MatMoist;TempMoist;Moist;TDR;MeasMatTemp;CompMatTemp;Density;DryGravMoist;WetGravMoist;EC;Info2",
       &german},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.path.string());
    const auto lines = CrLfLines(f.path);
    // Ten lines: seven header lines (0 to 6) checked by ExpectStandardHeader, the column header at
    // 7 and the two data lines.
    ASSERT_EQ(lines.size(), 10u);
    ExpectStandardHeader(lines, f.path.string(), kHostTime);
    EXPECT_EQ(lines[7], f.header);
    // CrLfLines strips the CR LF, so the LF the caller gave is added back before comparing.
    EXPECT_EQ(lines[8] + "\n", (*f.lines)[0]);
    EXPECT_EQ(lines[9] + "\n", (*f.lines)[1]);
  }
}

TEST_F(ResultFilesTest, CancelledOrFailedSaveWritesNoCsv) {
  {
    host.CancelFile();
    CTxtTestMeasFile file;
    // A cancelled file dialog returns 0 and raises exactly one numbered message.
    EXPECT_EQ(file.SaveLines(dir.string(), 30000, {"1\n"}), 0);
    EXPECT_EQ(host.Texts(), (std::vector<std::string>{"#4102,Failed to get file name!"})) << "the cancel, once";
  }
  host.Clear();
  {
    // A cyclic result file names its own failure without a number. The
    // chosen name is taken by a folder, so it cannot be opened.
    fs::create_directories(dir / "x.mcc");
    // The folder now sits at the chosen name, so opening the file for writing fails.
    host.ChooseFile((dir / "x.mcc").string());
    CTxtTestCCFile file;
    // The folder ends in a slash, and the suggested name below shows no doubled slash.
    EXPECT_EQ(file.SaveLines(dir.string() + "/", 30000, {"1\n"}), 0);
    ASSERT_FALSE(host.boxes.empty());
    EXPECT_EQ(host.boxes.back().text, "Failed to write file!");
    EXPECT_EQ(host.fileDialogs.back().fileName, dir.string() + "/MeasureCC30000" + kSecondStamp + ".mcc");
  }
  // A failed result file writes no CSV companion, and the only entry left in the folder is the
  // blocking folder.
  EXPECT_FALSE(fs::exists(dir / "x-EN.csv"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

// Each ".mcc" in the chosen name becomes "-EN.csv" or "-DE.csv": "a.mcc.mcc" turns into
// "a-EN.csv-EN.csv", and "x.txt", lacking ".mcc", keeps its name, so each CSV overwrites the
// result file.
TEST_F(ResultFilesTest, CsvNamesReplaceTheExtension) {
  struct Case {
    const char* chosen;
    const char* english;
    const char* german;
  } cases[] = {
      {"x.mcc", "x-EN.csv", "x-DE.csv"},
      {"a.mcc.mcc", "a-EN.csv-EN.csv", "a-DE.csv-DE.csv"},
      {"x.txt", "x.txt", "x.txt"},  // no extension text: both CSV files go over the result file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    host.ChooseFile((dir / c.chosen).string());
    CTxtTestCCFile file;
    ASSERT_EQ(file.SaveLines(dir.string() + "/", 30000, {"1 r\n"}), 1);
    ASSERT_EQ(file.SaveEnglish({"1,e\n"}), 1);
    // After SaveEnglish, PathName and FileName report the CSV just written, FileName without the
    // folder.
    EXPECT_EQ(file.PathName(), (dir / c.english).string());
    EXPECT_EQ(file.FileName(), c.english);
    const auto english = CrLfLines(dir / c.english);
    // Nine lines: seven header lines, the column header and the single data line.
    ASSERT_EQ(english.size(), 9u);
    EXPECT_EQ(english[0], "; " + (dir / c.english).string());
    // The CC English header has no space after its commas, unlike the test page's CSV header.
    EXPECT_EQ(english[7],
              "No,Time,Date,MoistAve,MatTemp,EC-Kavra,TDRAve,DeltaCount,tpAve,Moist1,Moist2,Moist3,Moist4,TDR1,TDR2,"
              "TDR3,TDR4");
    EXPECT_EQ(english[8], "1,e");
    ASSERT_EQ(file.SaveGerman({"1;g\n"}), 1);
    const auto german = CrLfLines(dir / c.german);
    ASSERT_EQ(german.size(), 9u);
    EXPECT_EQ(german[8], "1;g");
  }
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(ResultFilesTest, CaLogStartsWithNewestLineAndSharesItsMinute) {
  const std::string folder = dir.string() + "/";
  const fs::path log = dir / (std::string("MeasureCA30000") + kMinuteStamp + ".mca");
  CTxtTestCAFile run1;
  // A CA log that starts (flag 1) writes only its newest line, "2 b"; the next call (flag 0)
  // appends only "3 c".
  ASSERT_EQ(run1.LogLines(folder, 30000, {"1 a\n", "2 b\n"}, 1), 1);
  ASSERT_EQ(run1.LogLines(folder, 30000, {"1 a\n", "2 b\n", "3 c\n"}, 0), 1);
  // A second run within the same minute finds the first run's file.
  CTxtTestCAFile run2;
  // The ticks move on, but run2's name still carries the same minute stamp, so "1 d" is appended
  // to run1's file under the one header: 8 + 3 = 11 lines.
  host.AdvanceTicks(30000);
  ASSERT_EQ(run2.LogLines(folder, 30000, {"1 d\n"}, 1), 1);
  const auto lines = CrLfLines(log);
  ASSERT_EQ(lines.size(), 11u);
  ExpectStandardHeader(lines, log.string(), kHostTime);
  EXPECT_EQ(lines[7],
            ";No Time Date MoistAve MatTemp EC-Kavra TDRAve DeltaCount tpAve Moist1 Moist2 Moist3 Moist4 TDR1 TDR2 "
            "TDR3 TDR4");
  EXPECT_EQ(lines[8], "2 b");
  EXPECT_EQ(lines[9], "3 c");
  EXPECT_EQ(lines[10], "1 d");
  EXPECT_TRUE(host.fileDialogs.empty());
}

TEST_F(ResultFilesTest, DeletedLogIsRecreatedWithAllLines) {
  const std::string folder = dir.string() + "/";
  const fs::path log = dir / (std::string("MeasureCC30000") + kSecondStamp + ".mcc");
  CTxtTestCCFile file;
  // A starting CC log writes every line given, so the file holds 8 + 2 lines.
  ASSERT_EQ(file.LogLines(folder, 30000, {"1 a\n", "2 b\n"}, 1), 1);
  EXPECT_EQ(CrLfLines(log).size(), 10u);
  fs::remove(log);
  // With the log gone, an appending call writes a new header and all three lines again rather than
  // only the newest.
  ASSERT_EQ(file.LogLines(folder, 30000, {"1 a\n", "2 b\n", "3 c\n"}, 0), 1);
  const auto lines = CrLfLines(log);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[8], "1 a");
  EXPECT_EQ(lines[10], "3 c");
}

TEST_F(ResultFilesTest, CsLogAppendsTheFiveNewestLines) {
  const std::string folder = dir.string() + "/";
  const fs::path log = dir / (std::string("MeasureCS30000") + kSecondStamp + ".mcs");
  std::vector<std::string> lines;
  for (int i = 1; i <= 5; ++i) lines.push_back(std::to_string(i) + " x\n");
  CTxtTestCSFile file;
  ASSERT_EQ(file.LogLines(folder, 30000, lines, 1, 5), 1);
  for (int i = 6; i <= 10; ++i) lines.push_back(std::to_string(i) + " x\n");
  ASSERT_EQ(file.LogLines(folder, 30000, lines, 0, 5), 1);
  const auto text = CrLfLines(log);
  ASSERT_EQ(text.size(), 18u);
  EXPECT_EQ(text[7], ";No Time Date Moist TDR");
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(text[7 + i], std::to_string(i) + " x");
}

TEST_F(ResultFilesTest, LogThatCannotBeWrittenSaysSo) {
  // The log's name is taken by a folder.
  fs::create_directories(dir / (std::string("MeasureCK30000") + kSecondStamp + ".mck"));
  CTxtTestCKFile file;
  // A folder blocking the log name makes LogLines return 0 and show the same unnumbered failure as
  // SaveLines.
  EXPECT_EQ(file.LogLines(dir.string() + "/", 30000, {"1 a\n"}, 1), 0);
  ASSERT_FALSE(host.boxes.empty());
  EXPECT_EQ(host.boxes.back().text, "Failed to write file!");
}

TEST_F(ResultFilesTest, ReadChartTakesLineNumbersAsTime) {
  // Written as the cyclic tests write them, one comment line in between, and a
  // time word far longer than a classic 12-character field.
  const fs::path stat = dir / "s.mcc";
  // The remark line is skipped, the long time word must not shift the fields after it, and the
  // short third line gives 0 where its sixth word is missing.
  WriteFile(stat,
            "; header\r\n"
            "1 10:00:00 12-12-2025 12.50 20.00 1.25 80.00 3 210.00 1 2 3 4 80.0 80.0 80.0 80.00\r\n"
            "; remark\r\n"
            "2 10:00:00.000000000000 12-12-2025 13.50 21.00 2.25 81.00 3 211.00 1 2 3 4 80.0 80.0 80.0 80.00\r\n"
            "3 10:00:02 12-12-2025 14.50 22.00\r\n");
  const fs::path cs = dir / "c.mcs";
  // LF-only endings here, so reading accepts bare LF too.
  WriteFile(cs, "1 10:00:00 12-12-2025 12.50 80.0\n2 10:00:00 12-12-2025 13.50 81.0\n3 10:00:00 12-12-2025 14.50 82.0\n");
  struct Case {
    fs::path file;
    bool successive;
    std::vector<int32_t> time;
    std::vector<float> first, second;
  } cases[] = {
      {stat, false, {1, 2, 3}, {12.5f, 13.5f, 14.5f}, {1.25f, 2.25f, 0.0f}},
      {cs, true, {275, 550, 825}, {12.5f, 13.5f, 14.5f}, {80.0f, 81.0f, 82.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    host.ChooseFile(c.file.string());
    std::vector<int32_t> time;
    std::vector<float> first, second;
    // Starts at -1 so the check proves ReadChart sets the row count.
    int count = -1;
    int ok;
    if (c.successive) {
      CTxtTestCSFile file;
      ok = file.ReadChart(dir.string() + "/", time, first, second, count);
      EXPECT_EQ(host.fileDialogs.back().filter, "MeasureCS Files(*.mcs)|*.mcs|All(*.*)|*.*||");
      // For CS the dialog suggests the folder plus "*.mcs".
      EXPECT_EQ(host.fileDialogs.back().fileName, dir.string() + "/*.mcs");
    } else {
      CTxtTestCCFile file;
      ok = file.ReadChart(dir.string() + "/", time, first, second, count);
      EXPECT_TRUE(host.fileDialogs.back().open);
    }
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(time, c.time);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(ResultFilesTest, ReadChartKeepsDecimalPointsUnderADecimalCommaLocale) {
  const fs::path stat = dir / "s.mcc";
  WriteFile(stat, "1 10:00:00 12-12-2025 12.50 20.00 1.25 80.00 3 210.00 1 2 3 4 80.0 80.0 80.0 80.00\r\n");
  if (!UseDecimalCommaLocale(dir)) GTEST_SKIP() << "no German locale available";
  // Formatted under the new locale to prove it really writes decimal commas; otherwise the test
  // would prove nothing.
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  host.ChooseFile(stat.string());
  std::vector<int32_t> time;
  std::vector<float> first, second;
  int count = 0;
  CTxtTestCCFile file;
  const int ok = file.ReadChart(dir.string() + "/", time, first, second, count);
  // The locale and LOCPATH are restored before any ASSERT, since a failing ASSERT returns early
  // and would leave them set for later tests.
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
  ASSERT_STREQ(probe, "1,5") << "the locale writes decimal commas";
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(first, std::vector<float>{12.5f});
  EXPECT_EQ(second, std::vector<float>{1.25f});
}

TEST_F(ResultFilesTest, CancelledReadLeavesTheChart) {
  host.CancelFile();
  std::vector<int32_t> time{7};
  std::vector<float> first{1.0f}, second{2.0f};
  int count = 1;
  CTxtTestCAFile file;
  // A cancelled read returns 0 and leaves the count and vectors exactly as they were.
  EXPECT_EQ(file.ReadChart(dir.string() + "/", time, first, second, count), 0);
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{"#4102,Failed to get file name!"})) << "the cancel, once";
  EXPECT_EQ(count, 1);
  EXPECT_EQ(time, std::vector<int32_t>{7});
}

}  // namespace
