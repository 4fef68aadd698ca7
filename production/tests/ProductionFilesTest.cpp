// The production files: TDR scans (.trp), their analyses (.ana), EEPROM
// images (.epr) and their text copies (.ept). Exact bytes, round trips, and
// the files that are refused without touching the caller's data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <string>
#include <vector>

#include "production/BnrEPRImageFile.h"
#include "production/TxtEprFile.h"
#include "production/TxtTDRAnalyse.h"
#include "production/TxtTDRScanFile.h"
#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"
#include "files/testing/TxtFileChecks.h"

namespace {

using files::testing::ReadBytes;
using files::testing::ReadFile;
using files::testing::WriteBytes;
using files::testing::WriteFile;
using Bytes = std::vector<uint8_t>;

constexpr std::time_t kNow = 1614848707;  // 2021-03-04 09:05:07 UTC

class ProductionFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The header's time is formatted from kNow in local time, so fixing the zone to UTC and
    // calling tzset makes the text that ExpectFile compares against the same on every machine.
    setenv("TZ", "UTC", 1);
    tzset();
    host.SetNow(kNow);
    // Points CTxtFile's current folder at this test's temporary directory.
    CTxtFile::SetCurrentFolder(temp.Path().string());
  }
  // The file as the standard header of its path followed by `body`.
  void ExpectFile(const std::string& path, const std::string& body) {
    // Splits off the first seven lines, each ended by CRLF, as the standard header; a file with
    // fewer CRLF line ends fails the ASSERT, which leaves only this helper, not the test.
    const std::string text = ReadFile(path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (lines.size() < 7) {
      const std::size_t end = text.find("\r\n", start);
      ASSERT_NE(end, std::string::npos) << text;
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    // Afterwards `start` indexes the first byte after the seventh CRLF, where the body begins.
    files::testing::ExpectStandardHeader(lines, path, "2021-03-04 09:05:07");
    // The rest must match `body` byte for byte, line ends included.
    EXPECT_EQ(text.substr(start), body) << path;
  }

  ui::testing::ScriptedHost host;
  files::testing::TempDir temp{"kavra-prodfiles"};
};

// Points at the edges of their fields: levels 0, 1 and 127, a negative time and a nine-digit one.
// Gradients are set to 99 so the written file can show they are left out.
TTDRScanCurve ThreePoints() {
  TTDRScanCurve c;
  c.Count = 3;
  const uint8_t levels[3] = {0, 1, 127};
  const int32_t times[3] = {1000, -5, 123456789};
  for (int i = 0; i < 3; ++i) {
    c.TDRLevel[i] = levels[i];
    c.TransitTime[i] = times[i];
    c.Gradient[i] = 99;  // not stored
  }
  c.MeasLevel = 35;
  c.MeasTime = 1260;
  c.ReflectLevel = 250;
  c.ReflectTime = 3660;
  c.Moisture = 12.3456f;
  return c;
}

TEST_F(ProductionFilesTest, ScanFileHasItsExactLinesAndReadsBack) {
  const std::string path = temp / "TDRScan30000.trp";
  CTxtTDRScanFile out;
  host.ChooseFile(path);
  // The host answers the save dialog with `path`; WriteScanFile returns 1 when the file is written
  // and 0 otherwise.
  ASSERT_EQ(out.WriteScanFile(temp.Path().string(), 30000, ThreePoints()), 1);
  ASSERT_EQ(host.fileDialogs.size(), 1u);
  EXPECT_FALSE(host.fileDialogs[0].open);
  EXPECT_EQ(host.fileDialogs[0].fileName, path);
  EXPECT_EQ(host.fileDialogs[0].filter, "TDRScan Files(*.trp)|*.trp|All(*.*)|*.*||");
  ExpectFile(path,
             "; SN: 30000\r\n"
             "; Moisture: 12.346\r\n"
             "; No   TDR   TransitTime\r\n"
             "  1      35            1260\r\n"
             "  2     250            3660\r\n"
             "  1       0            1000\r\n"
             "  2       1              -5\r\n"
             "  3     127        123456789\r\n");

  TTDRScanCurve back[2];
  // A nonzero gradient before the read shows that reading sets gradients to 0 rather than leaving
  // them.
  back[0].Gradient[1] = 7;
  CTxtTDRScanFile in;
  // ReadScanFiles returns how many of the given files it read into the slots.
  ASSERT_EQ(in.ReadScanFiles(1, {path}, back), 1);
  const TTDRScanCurve want = ThreePoints();
  EXPECT_EQ(back[0].Count, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back[0].TDRLevel[i], want.TDRLevel[i]) << i;
    EXPECT_EQ(back[0].TransitTime[i], want.TransitTime[i]) << i;
  }
  EXPECT_EQ(back[0].Gradient[1], 0) << "gradients are not stored and read as 0";
  EXPECT_EQ(back[0].MeasLevel, 35);
  EXPECT_EQ(back[0].MeasTime, 1260);
  EXPECT_EQ(back[0].ReflectLevel, 250);
  EXPECT_EQ(back[0].ReflectTime, 3660);
  // The value read back is the rounded 12.346 from the file, not the 12.3456 that was written.
  EXPECT_FLOAT_EQ(back[0].Moisture, 12.346f);
  EXPECT_EQ(back[0].FileNameText(), "TDRScan30000.trp");
  EXPECT_TRUE(host.boxes.empty()) << host.Texts()[0];
}

TEST_F(ProductionFilesTest, ScanFileReadWithTheDialogAcceptsHandEditedLines) {
  const std::string path = temp / "hand.trp";
  // Hand-made text with leading blanks and a tab, an upper-case label, a blank line, a remark,
  // trailing junk after three numbers and LF line ends. Its 2 + 128 = 130 data lines are the upper
  // limit: the first gives MeasLevel 20, the second ReflectTime 400, and point 127 is "128 127
  // 1270".
  std::string text = "   ; MOISTURE:   7.25\n\n   ; a remark\n\t 1 20 300\n2 30 400 junk\n";
  for (int i = 0; i < 128; ++i) text += std::to_string(i + 1) + " " + std::to_string(i) + " " + std::to_string(i * 10) + "\r\n";
  WriteFile(path, text);
  CTxtTDRScanFile in;
  host.ChooseFile(path);
  TTDRScanCurve c;
  ASSERT_EQ(in.ReadScanFileWithDialog(temp.Path().string(), c), 1) << host.Texts()[0];
  ASSERT_EQ(host.fileDialogs.size(), 1u);
  EXPECT_TRUE(host.fileDialogs[0].open);
  EXPECT_EQ(c.Count, 128);
  EXPECT_EQ(c.TransitTime[127], 1270);
  EXPECT_EQ(c.MeasLevel, 20);
  EXPECT_EQ(c.ReflectTime, 400);
  EXPECT_FLOAT_EQ(c.Moisture, 7.25f) << "'   ; MOISTURE:' trims to a moisture line";
  EXPECT_EQ(c.FileNameText(), "hand.trp");
}

TEST_F(ProductionFilesTest, ScanFilesThatDoNotDescribeACurveAreRefused) {
  // Builds a moisture line and n data lines; levels are taken modulo 256 so only the count can
  // make the file bad.
  auto lines = [](int n) {
    std::string t = "; Moisture: 1.0\n";
    for (int i = 0; i < n; ++i) t += std::to_string(i + 1) + " " + std::to_string(i % 256) + " 100\n";
    return t;
  };
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"no data lines", "; Moisture: 1.0\n"},
      {"one data line", lines(1)},
      {"131 data lines", lines(131)},
      {"a line of two numbers", "1 2 3\n2 3\n"},
      {"a line of text", "1 2 3\n2 3 4\n3 x 5\n"},
      {"a level beyond a byte", "1 2 3\n2 3 4\n3 256 5\n"},
      {"a negative level", "1 -1 3\n2 3 4\n"},
      {"a time beyond 32 bits", "1 2 3\n2 3 4\n3 4 2147483648\n"},
  };
  // Each bad file is given to both slots: the read must return 0, show a single message, leave
  // slot 0 with its three points, and never reach slot 1.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string path = temp / "bad.trp";
    WriteFile(path, k.text);
    TTDRScanCurve slots[2];
    slots[0] = ThreePoints();
    slots[1].Count = 9;
    host.Clear();
    CTxtTDRScanFile in;
    EXPECT_EQ(in.ReadScanFiles(2, {path, path}, slots), 0);
    EXPECT_EQ(host.Texts(), std::vector<std::string>{"#2502,Failed to read file!"});
    EXPECT_EQ(slots[0].Count, 3);
    EXPECT_EQ(slots[0].TransitTime[2], 123456789);
    EXPECT_EQ(slots[0].MeasTime, 1260);
    EXPECT_EQ(slots[1].Count, 9) << "reading ends at the first failure";
  }
  // The limits themselves are whole curves: 2 data lines (no point) and 130.
  for (int n : {2, 130}) {
    const std::string path = temp / "edge.trp";
    WriteFile(path, lines(n));
    TTDRScanCurve c;
    CTxtTDRScanFile in;
    EXPECT_EQ(in.ReadScanFiles(1, {path}, &c), 1) << n;
    EXPECT_EQ(c.Count, n - 2);
  }
  // A missing file and a cancelled dialog.
  host.Clear();
  TTDRScanCurve c = ThreePoints();
  CTxtTDRScanFile in;
  // A missing file and a cancelled open dialog both return 0 with the read failure and keep the
  // curve as it was.
  EXPECT_EQ(in.ReadScanFiles(1, {temp / "none.trp"}, &c), 0);
  EXPECT_EQ(host.Texts().back(), "#2502,Failed to read file!");
  host.CancelFile();
  EXPECT_EQ(in.ReadScanFileWithDialog(temp.Path().string(), c), 0);
  EXPECT_EQ(host.Texts().back(), "#2502,Failed to read file!");
  EXPECT_EQ(c.Count, 3);
}

TEST_F(ProductionFilesTest, ScanFileThatCannotBeWrittenSaysSo) {
  // A folder where the file should be.
  std::filesystem::create_directory(temp / "TDRScan1.trp");
  CTxtTDRScanFile out;
  host.ChooseFile(temp / "TDRScan1.trp");
  EXPECT_EQ(out.WriteScanFile(temp.Path().string(), 1, ThreePoints()), 0);
  EXPECT_EQ(host.Texts().back(), "#2501,Failed to write file!");
  host.Clear();
  host.CancelFile();
  EXPECT_EQ(out.WriteScanFile(temp.Path().string(), 1, ThreePoints()), 0);
  // A cancelled save dialog shows two messages, the missing name and then the write failure.
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{"#4102,Failed to get file name!", "#2501,Failed to write file!"}));
}

TEST_F(ProductionFilesTest, AnalysisFileHasItsExactLines) {
  const std::string path = temp / "TDRAna30001.ana";
  CTxtTDRAnalyse out;
  host.ChooseFile(path);
  // Rows are strings, written unchanged and separated by three blanks.
  const std::vector<CTxtTDRAnalyse::Row> rows = {{"1", "31.0", "30", "25", "35.5", "1260.50", "0.00"},
                                                 {"2", "31.0", "30", "25", "36.0", "1300.25", "39.75"}};
  ASSERT_EQ(out.WriteResultFile(temp.Path().string(), 30001, rows), 1);
  EXPECT_EQ(host.fileDialogs[0].fileName, path);
  EXPECT_FALSE(host.fileDialogs[0].open);
  ExpectFile(path,
             "; No   Gradient   StartPoint   StepDown  TDRLevel   t   DeltaT\r\n"
             "1   31.0   30   25   35.5   1260.50   0.00\r\n"
             "2   31.0   30   25   36.0   1300.25   39.75\r\n");
  // A cancelled dialog: said once, and no failure of a file never chosen.
  host.Clear();
  host.CancelFile();
  EXPECT_EQ(out.WriteResultFile(temp.Path().string(), 30001, rows), 0);
  // Unlike the scan file, a cancel here is reported through Cancelled() and shows only the missing
  // name, with no write failure.
  EXPECT_TRUE(out.Cancelled());
  EXPECT_EQ(host.Texts(), std::vector<std::string>{CTxtFile::kMsgNoFileName});
}

// The comment holds a CRLF to test line breaks in both files; Image[3] lies beyond Length so the
// exact bytes can show it is not saved.
TEprImage SmallImage() {
  TEprImage im;
  im.Comment = "two\r\nlines";
  im.ModuleType = "NELO-P3";
  im.FWVersion = 1.1f;
  im.Length = 3;
  im.Image[0] = 0;
  im.Image[1] = 255;
  im.Image[2] = 7;
  im.Image[3] = 42;  // beyond the length: not written
  return im;
}

// Layout: a byte count and the comment's characters, a byte count and the module type, the 4-byte
// float, a 2-byte length with its low byte first, then exactly Length image bytes.
Bytes ImageBytes() {
  return {10,  't', 'w', 'o', '\r', '\n', 'l', 'i', 'n', 'e', 's',  // comment
          7,   'N', 'E', 'L', 'O', '-',  'P',  '3',                  // module type
          0xCD, 0xCC, 0x8C, 0x3F,                                    // 1.1f
          3,   0,                                                    // length
          0,   255, 7};
}

TEST_F(ProductionFilesTest, ImageFileHasItsExactBytesAndReadsBack) {
  const std::string path = temp / "probe.epr";
  CBnrEPRImageFile file;
  ASSERT_EQ(file.Save(path, SmallImage()), 1);
  EXPECT_EQ(ReadBytes(path), ImageBytes());

  TEprImage back;
  back.Image[3] = 42;
  ASSERT_EQ(CBnrEPRImageFile().Load(path, back), 1);
  EXPECT_EQ(back.Comment, "two\r\nlines");
  EXPECT_EQ(back.ModuleType, "NELO-P3");
  EXPECT_FLOAT_EQ(back.FWVersion, 1.1f);
  ASSERT_EQ(back.Length, 3);
  EXPECT_EQ(back.Image[1], 255);
  EXPECT_EQ(back.Image[2], 7);

  // An empty image is the three fields and the word 0; a full one round-trips.
  TEprImage empty = SmallImage();
  empty.Length = 0;
  ASSERT_EQ(file.Save(path, empty), 1);
  Bytes want = ImageBytes();
  want.resize(want.size() - 5);
  want.insert(want.end(), {0, 0});
  EXPECT_EQ(ReadBytes(path), want);

  TEprImage full;
  full.Length = epr::kMaxImageBytes;
  // Adding i / 256 shifts the pattern in each 256-byte block, so a block written in the wrong
  // place would not match.
  for (int i = 0; i < epr::kMaxImageBytes; ++i) full.Image[i] = static_cast<uint8_t>(i * 7 + i / 256);
  ASSERT_EQ(file.Save(path, full), 1);
  // The empty comment and module type each take one count byte: 1 + 1 + 4 + 2 + 16384.
  EXPECT_EQ(ReadBytes(path).size(), 1u + 1u + 4u + 2u + 16384u);
  TEprImage fullBack;
  ASSERT_EQ(CBnrEPRImageFile().Load(path, fullBack), 1);
  EXPECT_EQ(0, std::memcmp(fullBack.Image, full.Image, sizeof full.Image));
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(ProductionFilesTest, ImageFilesThatAreNotExactlyAnImageAreRefused) {
  const Bytes whole = ImageBytes();
  Bytes longer = whole;
  // Bytes 23 and 24 are the length word. It is raised past epr::kMaxImageBytes and the file
  // carries at least that many bytes after it, so only the limit can refuse it.
  longer[23] = 0x01;  // length 16385 ...
  longer[24] = 0x40;
  longer.resize(longer.size() + 16385, 1);  // ... with all its bytes
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"ends inside the image", Bytes(whole.begin(), whole.end() - 1)},
      {"ends inside the length", Bytes(whole.begin(), whole.begin() + 24)},
      {"a byte after the image", [&] { Bytes b = whole; b.push_back(0); return b; }()},
      {"longer than 16384 bytes", longer},
      {"empty", Bytes{}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string path = temp / "bad.epr";
    WriteBytes(path, k.bytes);
    TEprImage mine = SmallImage();
    mine.Comment = "mine";
    host.Clear();
    CBnrEPRImageFile file;
    // Load returns 0, shows one #4003 box naming the file, and leaves the caller's image as it
    // was, comment and length included.
    EXPECT_EQ(file.Load(path, mine), 0);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_NE(host.boxes[0].text.find("#4003"), std::string::npos) << host.boxes[0].text;
    EXPECT_NE(host.boxes[0].text.find("bad.epr"), std::string::npos) << "names the file";
    EXPECT_EQ(mine.Comment, "mine");
    EXPECT_EQ(mine.Length, 3);
  }
  host.Clear();
  TEprImage mine = SmallImage();
  EXPECT_EQ(CBnrEPRImageFile().Load(temp / "missing.epr", mine), 0);
  // A missing file gives #4001 with the path on a second line.
  EXPECT_EQ(host.Texts(), std::vector<std::string>{"#4001,Can not open the binary file!\n" + (temp / "missing.epr")});
  EXPECT_EQ(mine.Length, 3);
}

TEST_F(ProductionFilesTest, TextCopyOfAnImage) {
  const std::string image = temp / "probe.epr";
  CTxtEprFile text;
  // The blanks around the path are trimmed and the copy goes beside the image with the .ept
  // extension; no dialog is shown.
  ASSERT_EQ(text.WriteTextCopy("  " + image + " ", SmallImage()), 1);
  EXPECT_TRUE(host.fileDialogs.empty()) << "the copy is written without a dialog";
  // Each part of the comment is behind "; ", the firmware version has six decimals, and there is
  // one image byte per line in decimal.
  ExpectFile(temp / "probe.ept",
             "; two\r; lines\r\n"
             "; Firmware Version = 1.100000\r\n"
             "; EPRImage Length = 3\r\n"
             "0\r\n255\r\n7\r\n");

  TEprImage empty = SmallImage();
  empty.Comment = "";
  empty.Length = 0;
  ASSERT_EQ(text.WriteTextCopy(image, empty), 1);
  ExpectFile(temp / "probe.ept", "; \r\n; Firmware Version = 1.100000\r\n; EPRImage Length = 0\r\n");

  EXPECT_EQ(CTxtEprFile::TextCopyPath("x.epr"), "x.ept");
  // Only the last character becomes 't' and the rest keeps its case, so ".EPR" becomes ".EPt"
  // after the blanks are trimmed.
  EXPECT_EQ(CTxtEprFile::TextCopyPath(" /a/image.EPR "), "/a/image.EPt");

  // A directory named like the copy makes the write fail with #1301.
  std::filesystem::create_directory(temp / "taken.ept");
  EXPECT_EQ(text.WriteTextCopy(temp / "taken.epr", SmallImage()), 0);
  EXPECT_EQ(host.Texts().back(), "#1301,Failed to write file!");
}

}  // namespace
