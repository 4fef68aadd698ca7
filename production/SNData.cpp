/*
 * Keeps the serial number records as parallel per-field vectors that Append and RemoveAt change
 * together, so every vector has Count() entries and one index names one record, which At gathers
 * back into a TSNRecord. LineBreakingCharacter scans a text for the first byte a stored line
 * cannot carry.
 */
#include "production/SNData.h"

#include <algorithm>
#include <cstdio>

std::string LineBreakingCharacter(const std::string& text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\n') return "a line break (LF)";
    if (b == '\r') return "a carriage return (CR)";
    if (b == '\t') return "a tab (TAB)";
    // Bytes are read unsigned, so those of 0x80 and above pass; any other byte below 0x20, or DEL,
    // is named by its code, for example "a control character (0x1B)".
    if (b < 0x20 || b == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(b));
      return std::string("a control character (") + code + ")";
    }
  }
  return {};
}

void CSNData::Append(const TSNRecord& r) {
  m_SerialNo.push_back(r.SerialNo);
  m_ModuleCode.push_back(r.ModuleCode);
  m_ModuleType.push_back(r.ModuleType);
  m_HWVersion.push_back(r.HWVersion);
  m_FWVersion.push_back(r.FWVersion);
  m_Date.push_back(r.Date);
  m_Time.push_back(r.Time);
  m_Tester.push_back(r.Tester);
  m_User.push_back(r.User);
}

bool CSNData::RemoveAt(int pos) {
  if (pos < 0 || pos >= Count()) return false;
  const auto i = static_cast<std::ptrdiff_t>(pos);
  m_SerialNo.erase(m_SerialNo.begin() + i);
  m_ModuleCode.erase(m_ModuleCode.begin() + i);
  m_ModuleType.erase(m_ModuleType.begin() + i);
  m_HWVersion.erase(m_HWVersion.begin() + i);
  m_FWVersion.erase(m_FWVersion.begin() + i);
  m_Date.erase(m_Date.begin() + i);
  m_Time.erase(m_Time.begin() + i);
  m_Tester.erase(m_Tester.begin() + i);
  m_User.erase(m_User.begin() + i);
  return true;
}

void CSNData::Clear() { *this = CSNData{}; }

// pos is not checked here: it must lie from 0 to Count() - 1.
TSNRecord CSNData::At(int pos) const {
  const auto i = static_cast<size_t>(pos);
  return {m_SerialNo[i], m_ModuleCode[i], m_ModuleType[i], m_HWVersion[i], m_FWVersion[i],
          m_Date[i],     m_Time[i],       m_Tester[i],     m_User[i]};
}

bool CSNData::Holds(uint32_t serialNo) const {
  return std::find(m_SerialNo.begin(), m_SerialNo.end(), serialNo) != m_SerialNo.end();
}
