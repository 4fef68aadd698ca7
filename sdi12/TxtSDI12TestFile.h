// CTxtSDI12TestFile: SDI-12 test results (.mes) and their CSV companions.
//
//   cycle log    "SDI12Test<serial>-<yyyymmddHHMMSS>.mes" in the measuring data
//                folder, written without asking: the text rows of the run
//   saved text   the same name proposed in a save dialog: the text rows
//   "-EN.csv"    beside the saved text: the English rows
//   "-DE.csv"    beside it too: the German rows
// Each starts with the standard header and its one column line.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "files/TxtFile.h"

class CTxtSDI12TestFile : public CTxtFile {
 public:
  CTxtSDI12TestFile();

  static constexpr const char* kLogColumns = "; No   Time   Date  Moist MatTemp  EC-Kavra\n";
  static constexpr const char* kSavedColumns = "; No   Time   Date  Address  SN  Moist  MatTemp  EC-Kavra\n";
  static constexpr const char* kEnglishColumns = "No, Time, Date, Address, SN, Moist, MatTemp, EC-Kavra\n";
  static constexpr const char* kGermanColumns = "No; Time; Date; Address; SN; Moist; MatTemp; EC-Kavra\n";
  static constexpr const char* kMsgWriteFailed = "#1301,Failed to write file!";

  // Path and name "SDI12Test", the serial number, the local time `when` as
  // "-%Y%m%d%H%M%S" and ".mes", in the folder.
  void NameFile(const std::string& folder, uint32_t serialNo, std::time_t when);
  // Writes the cycle log under the name of NameFile without asking.
  int WriteLog(const std::vector<std::string>& rows);
  // The saved text in a save dialog proposing the name of NameFile, then the
  // two CSV files beside the file chosen: its extension (or, without one, its
  // end) becomes "-EN.csv" and "-DE.csv", so neither overwrites the text.
  // Stops at the first failure with "#1301,Failed to write file!".
  int Save(const std::vector<std::string>& rows, const std::vector<std::string>& english,
           const std::vector<std::string>& german);
  // The companion path of a chosen file.
  static std::string CsvPath(const std::string& path, const char* suffix);
};
