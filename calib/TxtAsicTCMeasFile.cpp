/*
 * Writes and reads the log of an ASIC TC run. WriteMeasFile creates the file, named with a time
 * stamp, and writes the header and column line; AppendMeasLine then adds data lines to that same
 * path, and ReadMeasFile returns the data lines of a file the user picks. FormatLine and ParseLine
 * are the two directions of one data line. DateText and FileNameFor turn a time into the date
 * field and the file name. AppendMeasLine needs a path already set, as WriteMeasFile sets it, or
 * it fails.
 */
#include "calib/TxtAsicTCMeasFile.h"

#include <cctype>
#include <climits>
#include <cmath>

#include "ui/Host.h"
#include "files/TextNumbers.h"

CTxtAsicTCMeasFile::CTxtAsicTCMeasFile() {
  ApplySettings({"AsicTC Meas", "AsicTC Meas Files(*.atm)|*.atm|All(*.*)|*.*||", 1, kindOpen, modeRead});
}

std::string CTxtAsicTCMeasFile::DateText(std::time_t when) {
  std::tm tm{};
  // A time that localtime_r cannot convert, or a text that does not fit the 64 bytes, gives an
  // empty string.
  if (!localtime_r(&when, &tm)) return {};
  char text[64] = "";
  if (std::strftime(text, sizeof text, kDateFormat, &tm) == 0) return {};
  return text;
}

std::string CTxtAsicTCMeasFile::FileNameFor(uint32_t serialNo, std::time_t when) {
  std::tm tm{};
  char stamp[32] = "";
  // If the time cannot be converted, the stamp stays empty and the name is just
  // "AsicTCMeas<serial>.atm".
  if (localtime_r(&when, &tm)) std::strftime(stamp, sizeof stamp, "-%Y%m%d%H%M%S", &tm);
  return kPrefix + Decimal(serialNo) + stamp + kExtension;
}

std::string CTxtAsicTCMeasFile::FormatLine(int number, const std::string& date, double temperature, int32_t counter) {
  return std::to_string(number) + "   " + date + "   " + files::FormatFixed(temperature, 1) + "   " +
         std::to_string(counter) + "\n";
}

bool CTxtAsicTCMeasFile::ParseLine(const std::string& line, TMeasLine& out) {
  std::size_t pos = 0;
  long long number = 0, counter = 0;
  float temperature = 0;
  // Each field is range-checked before the narrowing casts below, so an out-of-range number
  // refuses the line instead of wrapping.
  if (!files::ScanNextInteger(line, pos, number) || number < INT_MIN || number > INT_MAX) return false;
  // The date text: the next run of characters other than white space.
  while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
  const std::size_t dateStart = pos;
  while (pos < line.size() && !std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
  // An empty date or one longer than 19 characters refuses the line; 19 is the length of a date
  // formatted with kDateFormat.
  if (pos == dateStart || pos - dateStart > kMaxDateChars) return false;
  const std::string date = line.substr(dateStart, pos - dateStart);
  if (!files::ScanNextFloat(line, pos, temperature) || !std::isfinite(temperature)) return false;
  if (!files::ScanNextInteger(line, pos, counter) || counter < INT32_MIN || counter > INT32_MAX) return false;
  while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
  // Anything but white space after the counter refuses the line. `out` is written only here, after
  // every check has passed.
  if (pos != line.size()) return false;
  out.number = static_cast<int>(number);
  out.date = date;
  out.temperature = temperature;
  out.counter = static_cast<int32_t>(counter);
  return true;
}

int CTxtAsicTCMeasFile::WriteMeasFile(const std::string& folder, uint32_t serialNo,
                                      const std::vector<std::string>& lines) {
  const std::string name = FileNameFor(serialNo, ui::CurrentHost().Now());
  SetPathName(Trim(folder) + kSeparator + name, name);
  PrepareCreate(folder);
  if (!WriteLines({kColumnLine}, lines)) {
    ShowError(kMsgWriteFailed);
    return 0;
  }
  return 1;
}

int CTxtAsicTCMeasFile::AppendMeasLine(const std::string& line) {
  if (PathName().empty()) {
    ShowError(kMsgWriteFailed);
    return 0;
  }
  // Appends without a dialog to the path kept from WriteMeasFile.
  m_ask = 0;
  m_openMode = modeAppend;
  if (!AppendLine(line)) {
    ShowError(kMsgWriteFailed);
    return 0;
  }
  return 1;
}

int CTxtAsicTCMeasFile::ReadMeasFile(const std::string& folder, std::vector<std::string>& lines) {
  PrepareRead(folder, "");
  std::vector<std::string> comments, data;
  if (!ReadLines(comments, data)) {
    ShowError(kMsgReadFailed);
    return 0;
  }
  lines = std::move(data);
  return 1;
}
