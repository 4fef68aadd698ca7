/*
 * Keeps the module types in three parallel vectors (codes, names and counts), and each edit
 * changes all three together so that a position names the same type in each. Recount rebuilds the
 * counts from the serial number records. The summary functions turn the list into the comment and
 * data lines of "ModuleSum.txt" and write them through the module type text file.
 */
#include "production/ModuleTyp.h"

#include <cstdio>

#include "ui/Format.h"
#include "production/TxtModuleTypFile.h"

using ui::Format;

void CModuleTyp::Append(uint8_t code, const std::string& name) {
  m_Codes.push_back(code);
  m_Names.push_back(name);
  m_Counts.push_back(0);
}

// All three vectors lose the same position, which keeps them aligned.
bool CModuleTyp::RemoveAt(int pos) {
  if (pos < 0 || pos >= Count()) return false;
  m_Codes.erase(m_Codes.begin() + pos);
  m_Names.erase(m_Names.begin() + pos);
  m_Counts.erase(m_Counts.begin() + pos);
  return true;
}

int CModuleTyp::Find(uint8_t code) const {
  for (int i = 0; i < Count(); ++i)
    if (m_Codes[static_cast<size_t>(i)] == code) return i;
  return -1;
}

void Recount(CModuleTyp& types, const CSNData& records) {
  types.m_Counts.assign(types.m_Codes.size(), 0);
  // Each record is counted under the first type that has its code, so when a code is listed twice,
  // only its first position is counted.
  for (uint8_t code : records.m_ModuleCode) {
    const int at = types.Find(code);
    if (at >= 0) ++types.m_Counts[static_cast<size_t>(at)];
  }
}

std::vector<std::string> ModuleSumComments() { return {";ModuleCode  ModuleType    ModuleCount\n"}; }

std::vector<std::string> ModuleSumLines(const CModuleTyp& types) {
  std::vector<std::string> lines;
  long long sum = 0;
  for (int i = 0; i < types.Count(); ++i) {
    const auto k = static_cast<size_t>(i);
    // %3.3u pads the code to three digits with leading zeros, so code 7 prints as "007".
    lines.push_back(Format("%3.3u   %16s    %5d\n", static_cast<unsigned>(types.m_Codes[k]), types.m_Names[k].c_str(),
                           static_cast<int>(types.m_Counts[k])));
    sum += types.m_Counts[k];
  }
  lines.push_back(Format("      %16s    %5d", "Module Sum", static_cast<int>(sum)));
  return lines;
}

int WriteModuleSum(const std::string& folder, const CModuleTyp& types) {
  CTxtModuleTypFile file;
  file.SetFolder(folder);
  file.SetAskFlag(0);
  file.SetDialogKind(CTxtFile::kindSave);
  file.SetOpenMode(CTxtFile::modeCreate);
  // Create mode replaces any summary already in the folder rather than adding to it.
  return file.WriteLines(ModuleSumComments(), ModuleSumLines(types));
}
