// The serial number database files: "SerialNum.dat" byte for byte, the text
// export "SerialNum.txt" and the backup copy that keeps time stamps.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "production/BnrSNFile.h"
#include "production/SNFiles.h"
#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"
#include "files/testing/TxtFileChecks.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;
using files::testing::ReadBytes;
using files::testing::ReadFile;
using files::testing::WriteBytes;
using files::testing::WriteFile;

// Two records: one with every text set, and one with all texts empty, code 255 and a number above
// 16 bits.
CSNData Sample() {
  CSNData d;
  d.Append({1000, 3, "NELO-P3", "1.10", "2.200612", "12.12.2026", "09:05:07", "anna", "Lab Nord"});
  d.Append({70000, 255, "", "", "", "", "", "", ""});
  return d;
}

// The smallest records (empty texts, 12 bytes each) make a whole file that
// loads: the count is checked against that size, not a larger one.
TEST(SNFileTest, ADatabaseOfRecordsWithEmptyTextsLoadsAsSaved) {
  ui::testing::ScriptedHost host;
  files::testing::TempDir dir;
  CSNData empty;
  for (uint32_t n : {1u, 2u, 3u, 4u}) empty.Append({n, 0, "", "", "", "", "", "", ""});
  ASSERT_EQ(SaveSNDatabase(dir.Path().string(), empty), 1);
  // A 4-byte count plus 12 bytes per record: 4 for the number, 1 for the code and 7 zero length
  // bytes.
  EXPECT_EQ(ReadBytes(dir / "SerialNum.dat").size(), 4u + 4 * 12);
  CSNData back;
  EXPECT_EQ(LoadSNDatabase(dir.Path().string(), back), 1) << ::testing::PrintToString(host.Texts());
  EXPECT_EQ(back, empty);
}

TEST(SNFileTest, WritesTheLayoutReadsItBackAndRefusesTruncation) {
  ui::testing::ScriptedHost host;
  files::testing::TempDir dir;
  ASSERT_EQ(SaveSNDatabase(dir.Path().string(), Sample()), 1);
  // A little-endian 32-bit count, then for each record a little-endian 32-bit number, one code
  // byte and seven strings, each after a one-byte length; 1000 is E8 03.
  Bytes expected{2, 0, 0, 0, 0xe8, 0x03, 0, 0, 3};
  for (const char* s : {"NELO-P3", "1.10", "2.200612", "12.12.2026", "09:05:07", "anna", "Lab Nord"}) {
    expected.push_back(static_cast<uint8_t>(std::string(s).size()));
    expected.insert(expected.end(), s, s + std::string(s).size());
  }
  // 70000 is 0x011170, written low byte first, then code 255 and seven zero lengths.
  expected.insert(expected.end(), {0x70, 0x11, 0x01, 0, 255, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(ReadBytes(dir / "SerialNum.dat"), expected);
  CSNData back;
  ASSERT_EQ(LoadSNDatabase(dir.Path().string(), back), 1);
  EXPECT_EQ(back, Sample());

  // Cuts inside the count, inside the first record and one byte short of the end; each load fails
  // and empties the data it was given, even though that data held Sample() before.
  for (size_t cut : {size_t{3}, size_t{10}, expected.size() - 1}) {
    WriteBytes(dir / "SerialNum.dat", Bytes(expected.begin(), expected.begin() + static_cast<long>(cut)));
    CSNData none = Sample();
    EXPECT_EQ(LoadSNDatabase(dir.Path().string(), none), 0) << cut;
    EXPECT_EQ(none.Count(), 0) << cut;
  }
  host.Clear();
  WriteBytes(dir / "SerialNum.dat", expected);
  // Saving an empty list is refused with a box and leaves the existing file as it was.
  EXPECT_EQ(SaveSNDatabase(dir.Path().string(), CSNData{}), 0);
  EXPECT_EQ(host.Texts(), Texts{"#2001,No Data in List!"});
  EXPECT_EQ(ReadBytes(dir / "SerialNum.dat"), expected);
}

TEST(SNFileTest, TextExportLines) {
  // Each record becomes one fixed-width line; the empty second record is its number followed by 65
  // spaces.
  EXPECT_EQ(SNTextLines(Sample()),
            (Texts{" 1000           NELO-P3  1.10  2.200612  12.12.2026  09:05:07              anna   Lab Nord\n",
                   "70000" + std::string(65, ' ') + "\n"}));
  ui::testing::ScriptedHost host;
  files::testing::TempDir dir;
  ASSERT_EQ(WriteSNText(dir.Path().string(), Sample()), 1);
  const std::string text = ReadFile(dir / "SerialNum.txt");
  Texts lines;
  // The export ends its lines with CRLF, so the text is split on that pair.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  files::testing::ExpectStandardHeader(lines, dir / "SerialNum.txt", "2025-12-12 12:00:00");
  // Ten lines: the standard header, the column line at index 7, then the two records.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[7], "; Ser.No       Modultyp    HW    FW    Date        Time        Tester          User");
  EXPECT_EQ(lines[8], " 1000           NELO-P3  1.10  2.200612  12.12.2026  09:05:07              anna   Lab Nord");

  // A write-protected export is not replaced.
  host.Clear();
  ::chmod((dir / "SerialNum.txt").c_str(), 0444);
  EXPECT_EQ(WriteSNText(dir.Path().string(), Sample()), 0);
  ASSERT_FALSE(host.Texts().empty());
  EXPECT_EQ(host.Texts().back(), "Write file failed!");
}

TEST(SNFileTest, CopiesAreByteIdenticalAndKeepTimesAndPermissions) {
  ui::testing::ScriptedHost host;
  files::testing::TempDir dir;
  std::string content;
  // Multiplying by 7, an odd number, cycles through every byte value, zero included, so the copy
  // must be byte-exact.
  for (int i = 0; i < 12345; ++i) content += static_cast<char>(i * 7);
  WriteFile(dir / "SerialNum.dat", content);
  ::chmod((dir / "SerialNum.dat").c_str(), 0640);
  // The access and modification times differ and carry nanoseconds, so the check shows whether the
  // exact modification time is copied.
  const timespec times[2] = {{1600000000, 5}, {1500000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "SerialNum.dat").c_str(), times, 0), 0);
  // An existing backup is replaced by the copy.
  WriteFile(dir / "SerialNum1.bak", "older backup");

  ASSERT_EQ(CopyFileKeepingTimes(dir / "SerialNum.dat", dir / "SerialNum1.bak", kBackupCopyBuffer), 1);
  EXPECT_EQ(ReadFile(dir / "SerialNum1.bak"), content);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "SerialNum1.bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(host.Texts().empty());

  struct Case {
    std::string source, target;
    size_t buffer;
    const char* message;
  };
  // A missing source, a missing target folder and a zero buffer each fail with their own message
  // and create no SerialNum2.bak.
  const Case cases[] = {
      {dir / "none.dat", dir / "SerialNum2.bak", kBackupCopyBuffer, kMsgCopyNoInput},
      {dir / "SerialNum.dat", dir / "no/such/SerialNum2.bak", kBackupCopyBuffer, kMsgCopyNoOutput},
      {dir / "SerialNum.dat", dir / "SerialNum2.bak", 0, kMsgCopyNoBuffer},
  };
  for (const Case& c : cases) {
    host.Clear();
    EXPECT_EQ(CopyFileKeepingTimes(c.source, c.target, c.buffer), 0) << c.message;
    EXPECT_EQ(host.Texts(), Texts{c.message});
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "SerialNum2.bak"));
}

}  // namespace
