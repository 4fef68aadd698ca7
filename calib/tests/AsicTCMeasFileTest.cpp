// The ASIC compensation log (.atm): its exact name, header, column line and
// data lines with CR LF, the log appended point by point, reading back with
// the line conversion, and decimal points under a decimal-comma locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <string>
#include <vector>

#include "calib/TxtAsicTCMeasFile.h"
#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"
#include "files/testing/TxtFileChecks.h"

namespace {

using files::testing::ReadFile;
using files::testing::SplitCrLf;
using files::testing::WriteFile;
using Lines = std::vector<std::string>;

class AsicTCMeasFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed zone makes the time built from the host's fixed clock read the same wherever the
    // test runs.
    setenv("TZ", "UTC", 1);
    tzset();
    CTxtFile::SetCurrentFolder(dir);
    host.SetNow(1619186709);  // 2021-04-23 14:05:09 UTC
  }
  // Puts LC_NUMERIC back even when an assertion ends a test early, so a decimal-comma locale never
  // reaches the next test.
  void TearDown() override { std::setlocale(LC_NUMERIC, "C"); }

  ui::testing::ScriptedHost host;
  // Must stay declared before dir, since members initialise in declaration order and dir is read
  // from temp.
  files::testing::TempDir temp{"kavra-atm"};
  std::string dir = temp.Path().string();
};

TEST_F(AsicTCMeasFileTest, LogIsCreatedWithHeaderAndColumnLineThenGrowsByAppendedPoints) {
  CTxtAsicTCMeasFile f;
  // The folder as configured, with blanks around it.
  ASSERT_EQ(f.WriteMeasFile("  " + dir + " ", 12345, {}), 1);
  // The blanks around the folder are gone, and the host's clock gives the stamp 20210423140509
  // after the number.
  const std::string path = dir + "/AsicTCMeas12345-20210423140509.atm";
  EXPECT_EQ(f.PathName(), path);
  // The log's name is fixed, so no file dialog is opened.
  EXPECT_TRUE(host.fileDialogs.empty());
  const std::string date = CTxtAsicTCMeasFile::DateText(host.Now());
  EXPECT_EQ(date, "14:05:09-23:04:2021");
  ASSERT_EQ(f.AppendMeasLine(CTxtAsicTCMeasFile::FormatLine(1, date, 25.04, 81234)), 1);
  ASSERT_EQ(f.AppendMeasLine(CTxtAsicTCMeasFile::FormatLine(2, date, 27.15f, -7)), 1);
  const std::string text = ReadFile(path);
  const Lines lines = SplitCrLf(text);
  files::testing::ExpectStandardHeader(lines, path, "2021-04-23 14:05:09");
  // Seven header lines, the column line and the two points.
  ASSERT_EQ(lines.size(), 10u) << text;
  EXPECT_EQ(lines[7], "; No   Date   AsicTemp   TDRCount ");
  EXPECT_EQ(lines[8], "1   14:05:09-23:04:2021   25.0   81234");
  // 27.15f lies just below 27.15 in single precision, so one decimal gives 27.1, not 27.2.
  EXPECT_EQ(lines[9], "2   14:05:09-23:04:2021   27.1   -7");
  // Every line ends in CR LF, none in a bare LF.
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  // Counts every LF and those with a CR before them; equal counts mean no bare LF anywhere.
  std::size_t lf = 0, crlf = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      ++lf;
      if (i > 0 && text[i - 1] == '\r') ++crlf;
    }
  EXPECT_EQ(lf, crlf);
  EXPECT_TRUE(host.Texts().empty());
}

TEST_F(AsicTCMeasFileTest, WholeFileWithLinesAndAFailedWrite) {
  CTxtAsicTCMeasFile f;
  ASSERT_EQ(f.WriteMeasFile(dir, 7, {CTxtAsicTCMeasFile::FormatLine(1, "d", 1.25, 3)}), 1);
  const Lines lines = SplitCrLf(ReadFile(dir + "/AsicTCMeas7-20210423140509.atm"));
  ASSERT_EQ(lines.size(), 9u);
  // 1.25 is exact, and its tie is written as 1.2.
  EXPECT_EQ(lines[8], "1   d   1.2   3");

  // A folder in the place of the file: nothing can be written.
  std::filesystem::create_directory(dir + "/AsicTCMeas8-20210423140509.atm");
  CTxtAsicTCMeasFile bad;
  EXPECT_EQ(bad.WriteMeasFile(dir, 8, {}), 0);
  ASSERT_FALSE(host.Texts().empty());
  EXPECT_EQ(host.Texts().back(), "Failed to write the file!");
}

TEST_F(AsicTCMeasFileTest, ReadBackGivesOneDecimalAndTheLineConversionRefusesBrokenLines) {
  CTxtAsicTCMeasFile w;
  Lines written;
  for (int i = 1; i <= 3; ++i)
    written.push_back(CTxtAsicTCMeasFile::FormatLine(i, "14:05:09-23:04:2021", 25.0 + 1.37 * i, 80000 + i));
  ASSERT_EQ(w.WriteMeasFile(dir, 30000, written), 1);
  // A log cut off in its last line.
  std::string text = ReadFile(w.PathName());
  // The last line has no line end and stops inside its number.
  WriteFile(w.PathName(), text + "4   14:05:09-23:04:2021   31.");

  CTxtAsicTCMeasFile r;
  host.ChooseFile(w.PathName());
  Lines lines;
  ASSERT_EQ(r.ReadMeasFile(dir, lines), 1);
  ASSERT_EQ(host.fileDialogs.size(), 1u);
  EXPECT_TRUE(host.fileDialogs[0].open);
  // The three written lines and the cut one: reading keeps it, and only ParseLine refuses it.
  ASSERT_EQ(lines.size(), 4u);
  CTxtAsicTCMeasFile::TMeasLine m;
  ASSERT_TRUE(CTxtAsicTCMeasFile::ParseLine(lines[1], m));
  EXPECT_EQ(m.number, 2);
  EXPECT_EQ(m.date, "14:05:09-23:04:2021");
  EXPECT_EQ(m.temperature, 27.7f);  // 27.74 written with one decimal
  EXPECT_EQ(m.counter, 80002);
  EXPECT_FALSE(CTxtAsicTCMeasFile::ParseLine(lines[3], m));

  struct Case {
    const char* line;
    bool ok;
  };
  // Tabs and runs of blanks separate fields, and an exponent is taken; refused are a comma
  // decimal, a field that is no number, three or five fields, nan, a counter beyond the 32-bit
  // range and a first field that is no number.
  for (const Case& c : {Case{"5 a 1.5 -3", true}, Case{"5\t\ta   1e1   7", true},
                        Case{"5   14:05:09-23:04:20211   30.0   7", false},  // date of 20 characters
                        Case{"5   d   30,5   7", false}, Case{"5   d   x   7", false}, Case{"5   d   30.5", false},
                        Case{"5   d   30.5   7   8", false}, Case{"5   d   nan   7", false},
                        Case{"5   d   30.5   99999999999", false}, Case{"x   d   30.5   7", false}}) {
    CTxtAsicTCMeasFile::TMeasLine out;
    // A marker that a refused line must leave unchanged.
    out.number = -1;
    EXPECT_EQ(CTxtAsicTCMeasFile::ParseLine(c.line, out), c.ok) << c.line;
    if (!c.ok) {
      EXPECT_EQ(out.number, -1) << c.line;
    }
  }
  EXPECT_TRUE(host.Texts().empty());
}

TEST_F(AsicTCMeasFileTest, CancelledReadSaysSoAndKeepsTheLines) {
  CTxtAsicTCMeasFile r;
  Lines lines{"kept"};
  host.CancelFile();
  EXPECT_EQ(r.ReadMeasFile(dir, lines), 0);
  EXPECT_EQ(lines, Lines{"kept"});
  ASSERT_FALSE(host.Texts().empty());
  EXPECT_EQ(host.Texts().back(), "Failed to read the file!");
}

TEST_F(AsicTCMeasFileTest, DecimalPointsUnderADecimalCommaLocale) {
  if (!files::testing::UseDecimalCommaLocale(temp.Path())) GTEST_SKIP() << "no German locale available";
  const std::string line = CTxtAsicTCMeasFile::FormatLine(1, "d", 25.5, 10);
  CTxtAsicTCMeasFile::TMeasLine m;
  const bool parsed = CTxtAsicTCMeasFile::ParseLine("1   d   26.5   10", m);
  // Reset at once, so that only FormatLine and ParseLine run under the comma locale.
  std::setlocale(LC_NUMERIC, "C");
  // FormatLine ends in a bare LF; the file's CR LF comes from writing.
  EXPECT_EQ(line, "1   d   25.5   10\n");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(m.temperature, 26.5f);
}

}  // namespace
