// CTxtAsicTCMeasFile: the log of an ASIC temperature compensation run (.atm).
//
// After the standard header comes the column line
//   "; No   Date   AsicTemp   TDRCount "
// and one data line per recorded point, "%d   %s   %.1f   %d": the point
// number from 1, the date text "%H:%M:%S-%d:%m:%Y" of the measurement, the
// ASIC temperature with one decimal and the counter. The file is named
// "AsicTCMeas", the serial number, "-%Y%m%d%H%M%S" of the time it is created
// and ".atm", in the ASIC TC folder.
//
// Numbers are written and read with decimal points whatever the process
// locale says (the desktop's locale may write decimal commas).
//
// The dialog writes the log while the run goes on: WriteMeasFile creates the
// file before the first point and AppendMeasLine adds each point, so the log
// stays readable up to the last point however the run ends.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "files/TxtFile.h"

class CTxtAsicTCMeasFile : public CTxtFile {
 public:
  static constexpr const char* kColumnLine = "; No   Date   AsicTemp   TDRCount \n";
  static constexpr const char* kDateFormat = "%H:%M:%S-%d:%m:%Y";
  static constexpr std::size_t kMaxDateChars = 19;
  static constexpr const char* kPrefix = "AsicTCMeas";
  static constexpr const char* kExtension = ".atm";

  static constexpr const char* kMsgWriteFailed = "Failed to write the file!";
  static constexpr const char* kMsgReadFailed = "Failed to read the file!";

  CTxtAsicTCMeasFile();

  // Creates (or empties) the file named from the serial number and the
  // current local time in the folder, without a dialog, and writes the
  // header, the column line and the lines. "Failed to write the file!" and 0
  // on failure.
  int WriteMeasFile(const std::string& folder, uint32_t serialNo, const std::vector<std::string>& lines);
  // Appends one data line to the file the last WriteMeasFile created.
  // "Failed to write the file!" and 0 on failure.
  int AppendMeasLine(const std::string& line);
  // The open dialog in the folder with no proposed name; the data lines of
  // the chosen file go to `lines`. "Failed to read the file!" and 0 on
  // failure or when cancelled (lines unchanged then).
  int ReadMeasFile(const std::string& folder, std::vector<std::string>& lines);

  // One data line of the file, with its line end.
  static std::string FormatLine(int number, const std::string& date, double temperature, int32_t counter);
  // The date text of a moment; empty when it cannot be formatted.
  static std::string DateText(std::time_t when);
  // "AsicTCMeas<serial>-<14-digit local time stamp>.atm".
  static std::string FileNameFor(uint32_t serialNo, std::time_t when);

  // One data line read back: "%d %s %f %d" with white space runs between the
  // fields. False when the line does not convert completely (a field
  // missing or unreadable, a date text longer than 19 characters, or more
  // text after the counter); `out` is unchanged then.
  struct TMeasLine {
    int number = 0;
    std::string date;
    float temperature = 0;
    int32_t counter = 0;
  };
  static bool ParseLine(const std::string& line, TMeasLine& out);
};
