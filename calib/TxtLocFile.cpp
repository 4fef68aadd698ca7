#include "calib/TxtLocFile.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ui/Host.h"
#include "files/TextNumbers.h"

namespace {

// The five sections in file order.
constexpr const char* kSections[5] = {"; Calibration IDs:\n", "; Calibration Names:\n", "; Material IDs:\n",
                                      "; Temperature IDs:\n", "; Density IDs:\n"};

uint16_t& IdOf(TMatCalibration& cal, int section) {
  switch (section) {
    case 0: return cal.CalID;
    case 2: return cal.MatID;
    case 3: return cal.TempID;
    default: return cal.DenID;
  }
}

std::string WithLine(const char* format, const std::string& line) {
  std::vector<char> text(std::string(format).size() + line.size() + 1);
  std::snprintf(text.data(), text.size(), format, line.c_str());
  return text.data();
}

}  // namespace

CTxtLocFile::CTxtLocFile() { ApplySettings({"Loc", "Loc Files(*.loc)|*.loc|All(*.*)|*.*||", 1, kindOpen, modeRead}); }

std::vector<std::string> CTxtLocFile::FormatLines(const TCalibrationTable& table) {
  std::vector<std::string> lines;
  char buffer[64];
  for (int section = 0; section < 5; ++section) {
    lines.emplace_back(" \n");
    lines.emplace_back(kSections[section]);
    for (int k = 0; k < TCalibrationTable::kCount; ++k) {
      TMatCalibration cal = table.Cal[static_cast<size_t>(k)];
      if (section == 1) {
        lines.push_back("[" + std::to_string(k) + "]=" + cal.NameText() + "\n");
      } else {
        std::snprintf(buffer, sizeof buffer, "[%d]=%05u\n", k, static_cast<unsigned>(IdOf(cal, section)));
        lines.emplace_back(buffer);
      }
    }
  }
  return lines;
}

int CTxtLocFile::ParseLines(const std::vector<std::string>& data, TCalibrationTable& table) {
  if (data.size() != static_cast<size_t>(kDataLines)) {
    ui::MessageBox(kMsgLineCount);
    return 0;
  }
  // Into a copy, so that a refused file leaves the caller's set as it was.
  TCalibrationTable read = table;
  for (int i = 0; i < kDataLines; ++i) {
    const std::string& line = data[static_cast<size_t>(i)];
    const int section = i / TCalibrationTable::kCount;
    TMatCalibration& cal = read.Cal[static_cast<size_t>(i % TCalibrationTable::kCount)];
    std::string value, comment;
    if (!SplitValue(line, value, comment)) continue;  // no value: the entry keeps what it had
    if (section == 1) {
      // The name ends at a zero byte and at a ';' (which starts a comment
      // once the name is written at its place), and the blanks around it go,
      // before a comment as at the end of the line (where reading the line
      // removes them): a name reads the same again once written.
      value = Trim(value.substr(0, std::min(value.find('\0'), value.find(';'))));
      // A name that does not fit the probe's 32 bytes would be cut without
      // notice and then differ from its file: refuse it.
      if (value.size() > TMatCalibration::kNameBytes) {
        ui::MessageBox(WithLine(kMsgLongName, line));
        return 0;
      }
      cal.SetName(value);
      continue;
    }
    // An ID beyond 16 bits would name another calibration's files (70000
    // would read as 4464): refuse it.
    const long long id = files::ScanInteger(value.c_str());
    if (id < 0 || id > 65535) {
      ui::MessageBox(WithLine(kMsgBadId, line));
      return 0;
    }
    int16_t shortValue = 0;
    ReadShort(line, shortValue, comment);
    IdOf(cal, section) = static_cast<uint16_t>(shortValue);
  }
  table = read;
  return 1;
}

int CTxtLocFile::ReadInto(TCalibrationTable& table) {
  std::vector<std::string> comments, data;
  if (!ReadLines(comments, data)) {
    ui::MessageBox(kMsgReadFailed);
    return 0;
  }
  return ParseLines(data, table);
}

int CTxtLocFile::ReadLocFile(const std::string& folder, TCalibrationTable& table) {
  PrepareRead(folder, "*.loc");
  return ReadInto(table);
}

int CTxtLocFile::ReadLocFileAgain(const std::string& folder, TCalibrationTable& table) {
  // The path stays the one the last write chose; no dialog.
  if (m_path.empty()) PrepareRead(folder, "*.loc");
  m_ask = 0;
  m_openMode = modeRead;
  return ReadInto(table);
}

int CTxtLocFile::WriteLocFile(const std::string& folder, const TCalibrationTable& table) {
  PrepareWrite(folder, 1);
  return WriteLines({}, FormatLines(table));
}
