// CModuleTyp: the list of module types (a one-byte module code and a type
// name each) with the number of serial numbers issued per type; the summary
// "ModuleSum.txt" that the serial number database writes after each save.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "production/SNData.h"

class CModuleTyp {
 public:
  int32_t Count() const { return static_cast<int32_t>(m_Codes.size()); }
  // Appends a type with a count of 0.
  void Append(uint8_t code, const std::string& name);
  // Removes the type at pos; false for a position outside the list.
  bool RemoveAt(int pos);
  // Position of the first type with this code; -1 none.
  int Find(uint8_t code) const;

  bool operator==(const CModuleTyp&) const = default;

  std::vector<uint8_t> m_Codes;
  std::vector<std::string> m_Names;
  std::vector<uint32_t> m_Counts;  // not stored in "ModuleType.dat"
};

// Sets every count to 0, then counts each record for the first type with its
// code; a record whose code matches no type is not counted.
void Recount(CModuleTyp& types, const CSNData& records);

// "ModuleSum.txt": the comment line and the data texts as written after the
// standard header, each type "%3.3u   %16s    %5d\n" and the closing
// "      %16s    %5d" with "Module Sum" and the total (no line end).
std::vector<std::string> ModuleSumComments();
std::vector<std::string> ModuleSumLines(const CModuleTyp& types);
// Replaces "ModuleSum.txt" in the folder; 0 when the text file base reports
// a failure (its messages have been shown).
int WriteModuleSum(const std::string& folder, const CModuleTyp& types);
