/*
 * Reads the user's reference file through an open dialog and splits each data line into tp,
 * moisture, weight and comment, filling the caller's arrays from index 1.
 */
#include "calib/TxtBasicRefFile.h"

#include <vector>

#include "ui/Host.h"
#include "files/TextNumbers.h"

CTxtBasicRefFile::CTxtBasicRefFile() {
  ApplySettings({"trs", "Basic Ref Files(*.trs)|*.trs|All(*.*)|*.*||", 1, kindOpen, modeRead});
}

void CTxtBasicRefFile::ParseReferenceLine(const std::string& line, double& tp, double& moisture, double& weight,
                                          std::string& comment) {
  // "%d %f %f %f": the reading stops at the first field that is not a number.
  float values[3] = {};
  std::size_t pos = 0;
  long long number = 0;
  // Fields after the first unreadable one keep 0; a line without a leading integer gives 0 for all
  // three.
  if (files::ScanNextInteger(line, pos, number))
    for (float& v : values)
      if (!files::ScanNextFloat(line, pos, v)) break;
  tp = values[0];
  moisture = values[1];
  weight = values[2];
  auto semicolon = line.find(';');
  // A ';' at index 4 or earlier starts no comment, so "3 ; air" gives an empty comment.
  comment = semicolon != std::string::npos && semicolon > 4 ? line.substr(semicolon + 1) : std::string();
}

int CTxtBasicRefFile::ReadReferenceFile(const std::string& folder, int& count, TRefValues& tp,
                                        TRefValues& moisture, TRefValues& weight, TRefComments& comments) {
  PrepareRead(folder, "*.trs");
  std::vector<std::string> commentLines, data;
  if (!ReadLines(commentLines, data)) return 0;
  // Checked before any parsing, so a refused file writes nothing into the arrays; 99 lines fill
  // indexes 1..99 of the 100 slots.
  if (data.size() > static_cast<std::size_t>(kMaxPoints)) {
    ui::MessageBox(kMsgTooManyPoints, ui::Buttons::Ok, ui::Icon::Warning);
    return 0;
  }
  for (std::size_t i = 0; i < data.size(); ++i)
    ParseReferenceLine(data[i], tp[i + 1], moisture[i + 1], weight[i + 1], comments[i + 1]);
  count = static_cast<int>(data.size());
  return 1;
}
