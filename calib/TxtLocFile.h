// CTxtLocFile: the calibration location file (.loc). It names, for each of the
// sixteen material calibrations, its ID, its name and the IDs of its material,
// temperature and density coefficient files ("Mat%05u.cal", "Tem%05u.tdc",
// "Den%05u.den" in the same folder).
//
// After the standard header come five sections of sixteen data lines, each
// introduced by a blank line and a ";" comment:
//
//    
//   ; Calibration IDs:
//   [0]=00001            calibration IDs, five digits with leading zeros
//   ...
//   ; Calibration Names:
//   [0]=Standard         names
//   ; Material IDs:      ; Temperature IDs:      ; Density IDs:
//
// Reading takes exactly 80 data lines in this order; the number in brackets
// plays no part. IDs are read as "%d" numbers and names as the value text
// up to a zero byte or a ";", without the blanks around it.
#pragma once

#include <string>

#include "calib/CalibrationTable.h"
#include "files/TxtFile.h"

class CTxtLocFile : public CTxtFile {
 public:
  static constexpr int kDataLines = 5 * TCalibrationTable::kCount;

  CTxtLocFile();

  // Open dialog in the folder proposing "*.loc", then the 80 data lines into
  // the table's IDs and names (coefficients, active and default stay).
  // 0 with the table unchanged when the file cannot be read ("#1101"), holds
  // another number of data lines ("#1102"), an ID outside 0..65535 ("#1103")
  // or a name longer than 32 bytes ("#1104").
  int ReadLocFile(const std::string& folder, TCalibrationTable& table);
  // The same without a dialog, from the file this object last wrote.
  int ReadLocFileAgain(const std::string& folder, TCalibrationTable& table);
  // Save dialog in the folder, then the header and the five sections of the table.
  int WriteLocFile(const std::string& folder, const TCalibrationTable& table);

  // The 80 data lines with their section starts, as written.
  static std::vector<std::string> FormatLines(const TCalibrationTable& table);
  // IDs and names from the 80 data lines into table; 0 (table unchanged,
  // message shown) for a bad count, ID or name.
  static int ParseLines(const std::vector<std::string>& data, TCalibrationTable& table);

  static constexpr const char* kMsgReadFailed = "#1101,Failed to read file!";
  static constexpr const char* kMsgLineCount =
      "#1102,Number of Calibration ID,Name,Material,Temperature and Density calibrations should be 80,\n"
      "Check the file and try again please!";
  static constexpr const char* kMsgBadId =
      "#1103,The ID in the line \"%s\" lies outside 0 to 65535,\nCheck the file and try again please!";
  static constexpr const char* kMsgLongName =
      "#1104,The name in the line \"%s\" is longer than 32 bytes,\nCheck the file and try again please!";

 private:
  int ReadInto(TCalibrationTable& table);
};
