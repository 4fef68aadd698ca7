// CSNData: the records of the serial number database, one per issued serial
// number, as parallel arrays indexed by position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One record.
struct TSNRecord {
  uint32_t SerialNo = 0;
  uint8_t ModuleCode = 0;
  std::string ModuleType;
  std::string HWVersion;  // as shown, for example "1.20"
  std::string FWVersion;  // as shown, six decimals
  std::string Date;       // "%d.%m.%Y"
  std::string Time;       // "%H:%M:%S"
  std::string Tester;
  std::string User;

  bool operator==(const TSNRecord&) const = default;
};

// What a stored line cannot hold: a record of "SerialNum.txt" and a line of
// the station log end at a line break and are split at a tab. The first
// CR, LF, TAB or other control character of a text, named as "a line break
// (LF)"; empty when the text has none. Names, testers, users and module
// types are refused with it where they are typed.
std::string LineBreakingCharacter(const std::string& text);

class CSNData {
 public:
  int32_t Count() const { return static_cast<int32_t>(m_SerialNo.size()); }
  // Appends a record at position Count().
  void Append(const TSNRecord& r);
  // Removes the record at pos; false for a position outside the records.
  bool RemoveAt(int pos);
  void Clear();
  TSNRecord At(int pos) const;
  // Whether a record carries this serial number.
  bool Holds(uint32_t serialNo) const;

  bool operator==(const CSNData&) const = default;

  std::vector<uint32_t> m_SerialNo;
  std::vector<uint8_t> m_ModuleCode;
  std::vector<std::string> m_ModuleType;
  std::vector<std::string> m_HWVersion;
  std::vector<std::string> m_FWVersion;
  std::vector<std::string> m_Date;
  std::vector<std::string> m_Time;
  std::vector<std::string> m_Tester;
  std::vector<std::string> m_User;
};
