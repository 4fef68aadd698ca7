/*
 * Writes and reads TDR scan curves as text. ScanTexts builds the comment and data lines that
 * WriteScanFile writes. Both reading entries set the base's path, ask flag and open mode and then
 * call ReadAndParse, which reads the lines and hands them to ParseScan. The helpers in the unnamed
 * namespace each parse one line: a moisture from a comment, a point from a data line.
 */
#include "production/TxtTDRScanFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>

#include "ui/Host.h"
#include "files/TextNumbers.h"

CTxtTDRScanFile::CTxtTDRScanFile() {
  ApplySettings({"TDRScan", "TDRScan Files(*.trp)|*.trp|All(*.*)|*.*||", 1, kindOpen, modeRead});
}

namespace {

std::string DataLine(int number, int level, int32_t time) {
  char text[64];
  // The widest possible line, three 32-bit numbers with the fixed blanks, stays well under the 64
  // bytes.
  std::snprintf(text, sizeof text, "%3d     %3d        %8d\n", number, level, time);
  return text;
}

// "%s %s %f": the number after the first two words of the line.
bool MoistureOf(const std::string& line, float& moisture) {
  std::size_t pos = 0;
  // Skips two blank-separated words and leaves pos before the third: "; Moisture: 12.500" skips
  // ";" and "Moisture:". A line with fewer than two words fails.
  for (int word = 0; word < 2; ++word) {
    while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
    if (pos == line.size()) return false;
    while (pos < line.size() && !std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
  }
  return files::ScanNextFloat(line, pos, moisture);
}

bool IsMoistureLine(const std::string& line) {
  // Case-insensitive match on the first seven characters, so "; MOISTURE:" also counts as a
  // moisture line.
  if (line.size() < 7) return false;
  std::string head = line.substr(0, 7);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head == "; moist";
}

// "%d %d %d" with a level that fits a byte and a time that fits 32 bits.
bool PointOf(const std::string& line, uint8_t& level, int32_t& time) {
  std::size_t pos = 0;
  long long number = 0, l = 0, t = 0;
  // The first number, the line's own number, has to be present but is neither checked nor kept.
  if (!files::ScanNextInteger(line, pos, number) || !files::ScanNextInteger(line, pos, l) ||
      !files::ScanNextInteger(line, pos, t))
    return false;
  // Checked in long long before narrowing, so a level of 300 or a time beyond 32 bits refuses the
  // line instead of wrapping.
  if (l < 0 || l > 255 || t < std::numeric_limits<int32_t>::min() || t > std::numeric_limits<int32_t>::max())
    return false;
  level = static_cast<uint8_t>(l);
  time = static_cast<int32_t>(t);
  return true;
}

}  // namespace

void CTxtTDRScanFile::ScanTexts(uint32_t serialNo, const TTDRScanCurve& curve, std::vector<std::string>& comments,
                                std::vector<std::string>& data) {
  comments = {"; SN: " + std::to_string(static_cast<int32_t>(serialNo)) + "\n",
              "; Moisture: " + files::FormatFixed(curve.Moisture, 3) + "\n", "; No   TDR   TransitTime\n"};
  data.clear();
  // Numbers 1 and 2 and then curve points again from 1; ParseScan goes by line position, not by
  // these numbers.
  data.push_back(DataLine(1, curve.MeasLevel, curve.MeasTime));
  data.push_back(DataLine(2, curve.ReflectLevel, curve.ReflectTime));
  // Count is capped at kMaxPoints, so a larger Count never reads past the arrays.
  for (int i = 0; i < curve.Count && i < tdr::kMaxPoints; ++i)
    data.push_back(DataLine(i + 1, curve.TDRLevel[i], curve.TransitTime[i]));
}

bool CTxtTDRScanFile::ParseScan(const std::vector<std::string>& comments, const std::vector<std::string>& data,
                                const std::string& fileName, TTDRScanCurve& curve) {
  // Two point lines plus at most kMaxPoints curve lines, which keeps i - 2 below inside TDRLevel
  // and TransitTime.
  if (data.size() < 2 || data.size() > static_cast<std::size_t>(kMaxDataLines)) return false;
  // Parsed into a separate curve that is copied out only at the end, so any refusal leaves the
  // caller's curve as it was.
  TTDRScanCurve read;
  // Keeps the caller's moisture when no comment gives one; when several do, the last one wins.
  read.Moisture = curve.Moisture;
  for (const std::string& line : comments) {
    float moisture = 0.0f;
    if (IsMoistureLine(line) && MoistureOf(line, moisture)) read.Moisture = moisture;
  }
  if (!PointOf(data[0], read.MeasLevel, read.MeasTime) || !PointOf(data[1], read.ReflectLevel, read.ReflectTime))
    return false;
  for (std::size_t i = 2; i < data.size(); ++i)
    if (!PointOf(data[i], read.TDRLevel[i - 2], read.TransitTime[i - 2])) return false;
  // Fits in a byte because the size check above caps it at kMaxPoints.
  read.Count = static_cast<uint8_t>(data.size() - 2);
  // The file holds no step down, so the caller's value carries over.
  read.StepDown = curve.StepDown;
  read.SetFileName(fileName);
  curve = read;
  return true;
}

int CTxtTDRScanFile::WriteScanFile(const std::string& folder, uint32_t serialNo, const TTDRScanCurve& curve) {
  PrepareWrite(folder, 1);
  NameFromNumber(folder, "TDRScan", Decimal(serialNo), ".trp");
  std::vector<std::string> comments, data;
  ScanTexts(serialNo, curve, comments, data);
  if (!WriteLines(comments, data)) {
    ui::MessageBox(kMsgWriteFailed);
    return 0;
  }
  return 1;
}

int CTxtTDRScanFile::ReadAndParse(TTDRScanCurve& curve) {
  std::vector<std::string> comments, data;
  // A failed read and a refused parse both show the same #2502 message.
  if (!ReadLines(comments, data) || !ParseScan(comments, data, FileName(), curve)) {
    ui::MessageBox(kMsgReadFailed);
    return 0;
  }
  return 1;
}

int CTxtTDRScanFile::ReadScanFileWithDialog(const std::string& folder, TTDRScanCurve& curve) {
  SetFolder(folder);
  SetAskFlag(1);
  SetDialogKind(kindOpen);
  SetOpenMode(modeRead);
  return ReadAndParse(curve);
}

int CTxtTDRScanFile::ReadScanFiles(int count, const std::vector<std::string>& paths, TTDRScanCurve* curves) {
  // Reads the fewest of count, the paths given and kMaxCurves; curves must have room for that
  // many.
  const int n = std::min({count, static_cast<int>(paths.size()), tdr::kMaxCurves});
  for (int k = 0; k < n; ++k) {
    const std::string& path = paths[k];
    const auto slash = path.find_last_of(kSeparator);
    SetPathName(path, slash == std::string::npos ? path : path.substr(slash + 1));
    SetAskFlag(0);
    SetOpenMode(modeRead);
    // Stops at the first failure; the curves read before it keep their new values.
    if (!ReadAndParse(curves[k])) return 0;
  }
  return 1;
}
