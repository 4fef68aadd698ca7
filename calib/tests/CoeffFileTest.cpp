/*
 * Exercises the text coefficient and reference file classes against a scripted host that answers
 * file dialogs in advance and records every message box, file dialog and edited file. Each test
 * first points CTxtFile's current folder at a fresh temporary directory, queues ChooseFile or
 * CancelFile before the call that opens a dialog, and then checks three things: the bytes written
 * (through Body), the values read back, and what the host recorded. The cases cover name patterns,
 * the six-line coefficient format, single-precision round trips, tolerant parsing of hand-edited
 * lines, refusals, reference-file comments, locale independence and constructor settings.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "calib/TxtAsicTCCoeffFile.h"
#include "calib/TxtAsicTCMeasFile.h"
#include "calib/TxtBasicCoeffFile.h"
#include "calib/TxtBasicRefFile.h"
#include "calib/TxtConductCoeffFile.h"
#include "calib/TxtDenCoeffFile.h"
#include "calib/TxtLocFile.h"
#include "calib/TxtMTSCoeffFile.h"
#include "calib/TxtMatCoeffFile.h"
#include "calib/TxtTemCoeffFile.h"
#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"
#include "files/testing/TxtFileChecks.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

using files::testing::ReadFile;
using files::testing::UseDecimalCommaLocale;
using files::testing::WriteFile;

// The lines of a file after its seven header lines.
Lines Body(const std::string& path) {
  // Splits only on "\r\n", so a bare "\n" stays inside a line. A trailing CRLF adds no empty last
  // line, because start then equals the size and the loop ends; for example, "a\r\nb\r\n" gives
  // {"a", "b"}.
  std::string text = ReadFile(path);
  Lines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // Jumps past the two-character separator. When no separator is left, end is the text size, so
    // start runs past the end and stops the loop.
    start = end + 2;
  }
  // A file shorter than its header gives an empty body rather than an iterator past the end.
  if (lines.size() < 7) return {};
  return Lines(lines.begin() + 7, lines.end());
}

// Each test gets its own scripted host and temporary directory, so dialog queues and message
// records never carry over between tests.
class CoeffFileTest : public ::testing::Test {
 protected:
  void SetUp() override { CTxtFile::SetCurrentFolder(dir); }
  std::string In(const std::string& name) const { return dir + "/" + name; }

  ui::testing::ScriptedHost host;
  files::testing::TempDir temp{"kavra-coeff"};
  // Initialised from temp, which is declared just above and therefore already constructed; moving
  // this member above temp would read an unconstructed directory.
  std::string dir = temp.Path().string();
};

TEST_F(CoeffFileTest, BasicFileHoldsTheHeaderAndSixLines) {
  CTxtBasicCoeffFile f;
  // With ask 0 no dialog opens, and the file name is built from the serial number.
  ASSERT_EQ(f.WriteNamedCoeffFile(dir, 12345, 0, {2.5, 1, 0, 0, 0, 0}), 1);
  EXPECT_TRUE(host.fileDialogs.empty());
  EXPECT_EQ(Body(In("Basic12345.bal")), (Lines{"b0= 2.500000e+00", "b1= 1.000000e+00", "b2= 0.000000e+00",
                                               "b3= 0.000000e+00", "b4= 0.000000e+00", "b5= 0.000000e+00"}));
  // rfind with position 0 only matches at the start, so this checks that the file opens with "; "
  // followed by its own full path.
  EXPECT_EQ(ReadFile(In("Basic12345.bal")).rfind("; " + In("Basic12345.bal") + "\r\n", 0), 0u);
}

TEST_F(CoeffFileTest, ValuesRoundTripThroughSinglePrecision) {
  // Covers a long mantissa, a large negative value, a value near the single-precision maximum, a
  // tiny negative value, a large exponent and zero.
  const TCoeffs written{0.123456789, -1234.5678901, 3.4e38, -1e-30, 6.02214076e23, 0};
  CTxtConductCoeffFile w;
  host.ChooseFile(In("c.cdt"));
  ASSERT_EQ(w.WriteCoeffFile(dir, written), 1);
  EXPECT_FALSE(host.fileDialogs.back().open);
  // Six decimals in exponent form round 0.123456789 to 1.234568e-01.
  EXPECT_EQ(Body(In("c.cdt"))[0], "s0= 1.234568e-01");

  CTxtConductCoeffFile r;
  host.ChooseFile(In("c.cdt"));
  TCoeffs read{};
  ASSERT_EQ(r.ReadCoeffFile(dir, read), 1);
  EXPECT_TRUE(host.fileDialogs.back().open);
  EXPECT_EQ(read[0], static_cast<double>(0.1234568f));
  for (int i = 0; i < 6; ++i) {
    // Six decimals in the file, then single precision.
    float expected = static_cast<float>(std::stod(Body(In("c.cdt"))[i].substr(4)));
    EXPECT_EQ(read[i], static_cast<double>(expected)) << i;
    // The bound is relative to the written value, so the zero entry has to come back exactly 0.
    EXPECT_NEAR(read[i], written[i], 1e-6 * std::fabs(written[i])) << i;
  }
}

// Serials below 100000 are padded to five digits (123 gives 00123), and 123456 keeps all six. The
// reads that follow open no dialog and show no message.
TEST_F(CoeffFileTest, NumberedFilesUseFiveDigitNamesAndTheirLetters) {
  const TCoeffsSingle m{1.5f, -2.25f, 0, 0, 0, 1e-3f}, t{0.5f, 1, 2, 3, 4, 5}, d{9, 8, 7, 6, 5, 4};
  ASSERT_EQ(CTxtMatCoeffFile().WriteNumberedFile(dir, 123, m), 1);
  ASSERT_EQ(CTxtTemCoeffFile().WriteNumberedFile(dir, 123, t), 1);
  ASSERT_EQ(CTxtDenCoeffFile().WriteNumberedFile(dir, 123, d), 1);
  ASSERT_EQ(CTxtMatCoeffFile().WriteNumberedFile(dir, 123456, m), 1);
  EXPECT_TRUE(host.fileDialogs.empty());
  EXPECT_EQ(Body(In("Mat00123.cal"))[0], "m0= 1.500000e+00");
  EXPECT_EQ(Body(In("Tem00123.tdc"))[5], "t5= 5.000000e+00");
  EXPECT_EQ(Body(In("Den00123.den"))[2], "d2= 7.000000e+00");
  EXPECT_TRUE(fs::exists(In("Mat123456.cal")));

  TCoeffsSingle rm{}, rt{}, rd{};
  ASSERT_EQ(CTxtMatCoeffFile().ReadNumberedFile(dir, 123, rm), 1);
  ASSERT_EQ(CTxtTemCoeffFile().ReadNumberedFile(dir, 123, rt), 1);
  ASSERT_EQ(CTxtDenCoeffFile().ReadNumberedFile(dir, 123, rd), 1);
  EXPECT_EQ(rm, m);
  EXPECT_EQ(rt, t);
  EXPECT_EQ(rd, d);
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(CoeffFileTest, MissingNumberedFileIsReportedAndLeavesTheValues) {
  TCoeffsSingle c{1, 2, 3, 4, 5, 6};
  // The read fails with 0 and leaves the caller's values untouched. The host sees the open failure
  // with the full path, then the general failure.
  EXPECT_EQ(CTxtDenCoeffFile().ReadNumberedFile(dir, 7, c), 0);
  EXPECT_EQ(c, (TCoeffsSingle{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(host.Texts(), (Lines{"#4101,Open file " + In("Den00007.den") + " failed!", "#4103,Failed to open the file!"}));
}

TEST_F(CoeffFileTest, HandEditedFilesReadTheSame) {
  // The text before '=' plays no part, only the order of the value lines counts. Blank lines and
  // lines starting with ';' are skipped, LF and CRLF endings are both accepted, and anything after
  // the first ';' on a value line is dropped.
  WriteFile(In("Mat00042.cal"),
       "; my own notes\n"
       "\n"
       "x0 = 1.0 ; first\r\n"
       "  q1=2e0\n"
       "\t[2]=  3.5   ; a comment ; with more\n"
       "m3= 4\n"
       "anything=5.0e+00\n"
       "m5=6 ;\n");
  TCoeffsSingle c{};
  ASSERT_EQ(CTxtMatCoeffFile().ReadNumberedFile(dir, 42, c), 1);
  EXPECT_EQ(c, (TCoeffsSingle{1, 2, 3.5f, 4, 5, 6}));
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(CoeffFileTest, LinesWithoutValueKeepTheValueBefore) {
  CTxtPolyFile f;
  TCoeffs c{};
  // Traced line by line: "no value" leaves 0, "a2 3" has no '=' and repeats the 2 before it, and
  // "a3= x" and "=9" give 0.
  ASSERT_EQ(f.ParseCoeffs({"no value", "a1= 2", "a2 3", "a3= x", "=9", "a5= 6"}, c), 1);
  EXPECT_EQ(c, (TCoeffs{0, 2, 2, 0, 0, 6}));
}

TEST_F(CoeffFileTest, SevenLinesUseTheFirstSixAndFiveAreRefused) {
  CTxtPolyFile f;
  TCoeffs c{};
  // A seventh line is ignored and the result still counts as success, yet the host is told the
  // count is wrong.
  ASSERT_EQ(f.ParseCoeffs({"a=1", "a=2", "a=3", "a=4", "a=5", "a=6", "a=7"}, c), 1);
  EXPECT_EQ(c, (TCoeffs{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(host.Texts(), (Lines{"#4201,Number of coeff should be 6,\nCheck it and try again please!"}));

  host.Clear();
  // Five value lines are refused outright: the read returns 0, the values stay 9, and the same
  // message is shown.
  WriteFile(In("Tem00003.tdc"), "t0=1\nt1=2\nt2=3\nt3=4\nt4=5\n");
  TCoeffsSingle s{9, 9, 9, 9, 9, 9};
  EXPECT_EQ(CTxtTemCoeffFile().ReadNumberedFile(dir, 3, s), 0);
  EXPECT_EQ(s, (TCoeffsSingle{9, 9, 9, 9, 9, 9}));
  EXPECT_EQ(host.Texts(), (Lines{"#4201,Number of coeff should be 6,\nCheck it and try again please!"}));
}

TEST_F(CoeffFileTest, DialogOperationsProposeTheirNames) {
  // .bal: read proposes the wildcard, the named writer with ask 1 the name.
  CTxtBasicCoeffFile bal;
  // The cancel must be queued before the call, because the dialog opens inside it.
  host.CancelFile();
  TCoeffs c{};
  EXPECT_EQ(bal.ReadCoeffFile(dir, c), 0);
  EXPECT_EQ(host.fileDialogs.back().fileName, dir + "/*.bal");
  EXPECT_EQ(host.Texts(), (Lines{"#4102,Failed to get file name!"}));
  host.ChooseFile(In("mine.bal"));
  // The proposed name is Basic30001.bal, but the file is written where the user chose, mine.bal.
  ASSERT_EQ(bal.WriteNamedCoeffFile(dir, 30001, 1, {1, 2, 3, 4, 5, 6}), 1);
  EXPECT_EQ(host.fileDialogs.back().fileName, In("Basic30001.bal"));
  EXPECT_FALSE(host.fileDialogs.back().open);
  EXPECT_EQ(Body(In("mine.bal"))[3], "b3= 4.000000e+00");

  // .atc: doubles, letter a, "AsicTC" and the serial number.
  CTxtAsicTCCoeffFile atc;
  host.ChooseFile(In("AsicTC30001.atc"));
  // The ask variant proposes the serial-based name in a save dialog, and writes doubles with the
  // letter a.
  ASSERT_EQ(atc.WriteNumberedFileAsk(dir, 30001, {0, 1e-3, -2e-6, 0, 0, 0}), 1);
  EXPECT_EQ(host.fileDialogs.back().fileName, In("AsicTC30001.atc"));
  EXPECT_EQ(Body(In("AsicTC30001.atc"))[2], "a2= -2.000000e-06");
  host.ChooseFile(In("AsicTC30001.atc"));
  TCoeffs a{};
  ASSERT_EQ(atc.ReadNumberedFileAsk(dir, 30001, a), 1);
  EXPECT_TRUE(host.fileDialogs.back().open);
  // Reading back yields the single-precision value of 1e-3 widened to double, not 1e-3 itself.
  EXPECT_EQ(a[1], static_cast<double>(1e-3f));
  host.ChooseFile(In("AsicTC30001.atc"));
  // Viewing opens the chosen file in the host's editor, which records its path.
  EXPECT_EQ(atc.ViewCoeffFile(dir), 1);
  EXPECT_EQ(host.editedFiles, (Lines{In("AsicTC30001.atc")}));

  // .mts: letter t, "MatTempSensor" and the serial number in the save dialog.
  CTxtMTSCoeffFile mts;
  host.ChooseFile(In("MatTempSensor30001.mts"));
  ASSERT_EQ(mts.WriteNamedCoeffFile(dir, 30001, {0.5, 2, 0, 0, 0, 0}), 1);
  EXPECT_EQ(host.fileDialogs.back().fileName, In("MatTempSensor30001.mts"));
  EXPECT_EQ(Body(In("MatTempSensor30001.mts"))[1], "t1= 2.000000e+00");

  // .cal with dialog: singles, the five-digit name proposed.
  CTxtMatCoeffFile cal;
  host.ChooseFile(In("Mat00009.cal"));
  ASSERT_EQ(cal.WriteNumberedFileAsk(dir, 9, {1, 0, 0, 0, 0, 0.25f}), 1);
  EXPECT_EQ(host.fileDialogs.back().fileName, In("Mat00009.cal"));
  host.CancelFile();
  TCoeffsSingle s{3, 3, 3, 3, 3, 3};
  // The cancelled read returns 0 and keeps the caller's values; the next read, with a file chosen,
  // replaces all six.
  EXPECT_EQ(cal.ReadNumberedFileAsk(dir, 9, s), 0);
  EXPECT_EQ(s[0], 3);
  host.ChooseFile(In("Mat00009.cal"));
  ASSERT_EQ(cal.ReadNumberedFileAsk(dir, 9, s), 1);
  EXPECT_EQ(s, (TCoeffsSingle{1, 0, 0, 0, 0, 0.25f}));
}

TEST_F(CoeffFileTest, ReferenceFileValuesAndComments) {
  // Each data line is an index, three numbers and an optional ';' comment. The first line is only
  // a comment, so five points remain.
  WriteFile(In("BasicReference.trs"),
       "; reference points\r\n"
       "1 0.0 0.0 1 ; air\r\n"
       "2 1000.0 100.0 1 ; water\r\n"
       "3 2.5e2 12.5 0.5\r\n"
       "4 7;x\r\n"
       "  5   300\t40   0.25   ;  sand  \r\n");
  CTxtBasicRefFile f;
  host.ChooseFile(In("BasicReference.trs"));
  // Both sentinels are set on purpose: count shows it is overwritten, and tp[0] shows that index 0
  // is left untouched.
  int count = -1;
  CTxtBasicRefFile::TRefValues tp{}, moist{}, weight{};
  CTxtBasicRefFile::TRefComments comments{};
  tp[0] = -1;
  ASSERT_EQ(f.ReadReferenceFile(dir, count, tp, moist, weight, comments), 1);
  // The open dialog proposes a wildcard in the given folder.
  EXPECT_EQ(host.fileDialogs[0].fileName, dir + "/*.trs");
  ASSERT_EQ(count, 5);
  EXPECT_EQ(tp[0], -1);  // index 0 is not used
  // The comment keeps the blank right after ';'.
  EXPECT_EQ(comments[1], " air");
  EXPECT_EQ(tp[2], 1000.0);
  EXPECT_EQ(moist[2], 100.0);
  EXPECT_EQ(weight[2], 1.0);
  EXPECT_EQ(comments[2], " water");
  EXPECT_EQ(tp[3], 250.0);
  EXPECT_EQ(weight[3], 0.5);
  EXPECT_EQ(comments[3], "");
  // ";" at position 3: no comment; the values stop at the first non-number.
  EXPECT_EQ(tp[4], 7.0);
  EXPECT_EQ(moist[4], 0.0);
  EXPECT_EQ(weight[4], 0.0);
  EXPECT_EQ(comments[4], "");
  EXPECT_EQ(moist[5], 40.0);
  EXPECT_EQ(weight[5], 0.25);
  EXPECT_EQ(comments[5], "  sand");  // the line's trailing blanks are gone
}

TEST_F(CoeffFileTest, ReferenceLineCommentPositions) {
  struct Case {
    const char* line;
    const char* comment;
  } cases[] = {{"2 1000.0 100.0 1 ; water", " water"}, {"1 2;a", ""}, {"12 3;a", ""}, {"12 34;a", "a"},
               {"1 2 3 4", ""}};
  for (const auto& c : cases) {
    double tp = 0, m = 0, w = 0;
    // Starting from "<old>" shows that every case replaces the comment instead of leaving it as it
    // was.
    std::string comment = "<old>";
    CTxtBasicRefFile::ParseReferenceLine(c.line, tp, m, w, comment);
    EXPECT_EQ(comment, c.comment) << c.line;
  }
}

TEST_F(CoeffFileTest, ReferenceFileWithMoreThan99PointsIsRefused) {
  std::string text;
  // One hundred points is one past the limit.
  for (int i = 1; i <= 100; ++i) text += std::to_string(i) + " 100 10 1\n";
  WriteFile(In("big.trs"), text);
  CTxtBasicRefFile f;
  host.ChooseFile(In("big.trs"));
  // A sentinel showing that a refused read leaves count unchanged.
  int count = 3;
  CTxtBasicRefFile::TRefValues tp{}, moist{}, weight{};
  CTxtBasicRefFile::TRefComments comments{};
  EXPECT_EQ(f.ReadReferenceFile(dir, count, tp, moist, weight, comments), 0);
  EXPECT_EQ(count, 3);
  // A value from the file was written into index 1 if this is no longer 0, so this check proves
  // the refusal happened before any value was stored.
  EXPECT_EQ(tp[1], 0.0);
  EXPECT_EQ(host.Texts(), (Lines{CTxtBasicRefFile::kMsgTooManyPoints}));

  // 99 points are fine.
  text.clear();
  // Giving each point its own tp (i times 10) lets the last index, 99, be checked as 990.
  for (int i = 1; i <= 99; ++i) text += std::to_string(i) + " " + std::to_string(i * 10) + " 10 1\n";
  WriteFile(In("full.trs"), text);
  host.ChooseFile(In("full.trs"));
  ASSERT_EQ(f.ReadReferenceFile(dir, count, tp, moist, weight, comments), 1);
  EXPECT_EQ(count, 99);
  EXPECT_EQ(tp[99], 990.0);
}

TEST_F(CoeffFileTest, NumbersKeepTheirDecimalPointUnderADecimalCommaLocale) {
  // UseDecimalCommaLocale switches the locale; when it cannot, the test is skipped rather than
  // failed.
  if (!UseDecimalCommaLocale(dir)) GTEST_SKIP() << "no German locale available";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  // Proves the locale really formats with a comma, so the checks below mean something.
  ASSERT_STREQ(probe, "1,5") << "the locale writes decimal commas";
  CTxtBasicCoeffFile f;
  // Every call under test runs under the comma locale. The locale is set back to "C" before the
  // checks, so a failed check after that point cannot leave the comma locale for later tests.
  int written = f.WriteNamedCoeffFile(dir, 1, 0, {2.5, 0.125, 0, 0, 0, 0});
  TCoeffs read{};
  // Switching the open mode lets the same object read back the file it has just written.
  f.SetOpenMode(CTxtFile::modeRead);
  std::vector<std::string> comments;
  int readOk = f.ReadCoeffs(comments, read);
  float real = 0;
  std::string comment;
  CTxtFile::ReadReal("x= 1.75", real, comment);
  std::string formatted = CCalculate().FormatNumber(123.456, 12, 5, 0);
  std::setlocale(LC_NUMERIC, "C");
  ASSERT_EQ(written, 1);
  EXPECT_EQ(Body(In("Basic1.bal"))[0], "b0= 2.500000e+00");
  ASSERT_EQ(readOk, 1);
  EXPECT_EQ(read[1], 0.125);
  EXPECT_EQ(real, 1.75f);
  EXPECT_EQ(formatted, "123.456");
}

TEST(CoeffFileClasses, ConstructorSettings) {
  // Each row gives a new object, its name, three numbers and its dialog filter string, and
  // ExpectConstructorSettings compares all of them. CTxtPolyFile has both an empty name and an
  // empty filter.
  files::testing::TxtFileSettings cases[] = {
      {std::make_unique<CTxtAsicTCCoeffFile>(), "AsicTC", 1, 1, 0, "AsicTC Coeff Files(*.atc)|*.atc|All(*.*)|*.*||"},
      {std::make_unique<CTxtAsicTCMeasFile>(), "AsicTC Meas", 1, 1, 0,
       "AsicTC Meas Files(*.atm)|*.atm|All(*.*)|*.*||"},
      {std::make_unique<CTxtBasicCoeffFile>(), "bal", 1, 0, 2, "Basic Coeff Files(*.bal)|*.bal|All(*.*)|*.*||"},
      {std::make_unique<CTxtBasicRefFile>(), "trs", 1, 1, 0, "Basic Ref Files(*.trs)|*.trs|All(*.*)|*.*||"},
      {std::make_unique<CTxtConductCoeffFile>(), "cdt", 1, 1, 0, "Cdt Coeff Files(*.cdt)|*.cdt|All(*.*)|*.*||"},
      {std::make_unique<CTxtDenCoeffFile>(), "den", 0, 0, 0, "Density Coeff Files(*.den)|*.den|All(*.*)|*.*||"},
      {std::make_unique<CTxtLocFile>(), "Loc", 1, 1, 0, "Loc Files(*.loc)|*.loc|All(*.*)|*.*||"},
      {std::make_unique<CTxtMatCoeffFile>(), "cal", 0, 0, 0, "Material Coeff Files(*.cal)|*.cal|All(*.*)|*.*||"},
      {std::make_unique<CTxtMTSCoeffFile>(), "mts", 1, 1, 0, "MatTempSensor Files(*.mts)|*.mts|All(*.*)|*.*||"},
      {std::make_unique<CTxtTemCoeffFile>(), "tdc", 0, 0, 0,
       "Temperature Coeff Files(*.tdc)|*.tdc|All(*.*)|*.*||"},
      {std::make_unique<CTxtPolyFile>(), "", 0, 0, 0, ""},
  };
  files::testing::ExpectConstructorSettings(cases);
}

}  // namespace
