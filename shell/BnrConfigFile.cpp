/*
 * Moves the tool's configuration between a binary archive and callers. Load and Save pass m_Config
 * to and from the caller around the base file's LoadFile and StoreFile, and Serialize moves
 * m_Config to or from the archive. Storing writes every value in one fixed order. Loading reads
 * the two leading flags first, and when settings are absent it builds the configuration from the
 * program folder instead of reading further.
 */
#include "shell/BnrConfigFile.h"

// Until a file is loaded, m_Config holds the defaults for construction in the program folder.
CBnrConfigFile::CBnrConfigFile(const std::string& programFolder)
    : m_Config(TConfiguration::AtConstruction(programFolder)), m_ProgramFolder(programFolder) {}

int CBnrConfigFile::Load(const std::string& path, TConfiguration& config) {
  // Returns 0 only when LoadFile fails and ReadFailed is set. A LoadFile failure without a read
  // failure still returns 1 and hands over m_Config as it was.
  if (!LoadFile(path) && ReadFailed()) return 0;
  config = m_Config;
  return 1;
}

int CBnrConfigFile::Save(const std::string& path, const TConfiguration& config) {
  m_Config = config;
  return StoreFile(path);
}

void CBnrConfigFile::Serialize(CBnrArchive& ar) {
  if (ar.IsStoring()) {
    const TConfiguration& c = m_Config;
    // The write order must match the read order in the loading branch field for field, or every
    // later value is read into the wrong member.
    ar << c.RestrictedMode << c.SettingsPresent << c.PortIndex << c.PortChoice << c.BaudIndex << c.FirstSerialNo
       << c.LastSerialNo << c.ReferenceFolder << c.BalancingCoefFolder << c.StandardCoefFolder << c.TpMoistFolder
       << c.MeasuringPointFolder << c.MaterialCoefFolder << c.MeasuringDataFolder << c.CalNameFolder
       << c.AsicTcFolder << c.EepromFolder << c.SerialNumberFolder << c.TdrScanFolder << c.MatTempSensorFolder
       << c.TdrScanSpan;
    return;
  }
  // Read into a copy, so a file that ends early changes nothing.
  int32_t restricted = 0, present = 0;
  ar >> restricted >> present;
  // A file that says settings are absent carries no further fields, so the defaults come from the
  // program folder along with the two flags read.
  if (present == 0) {
    m_Config = TConfiguration::WithoutSettings(restricted, present, m_ProgramFolder);
    return;
  }
  TConfiguration c;
  c.RestrictedMode = restricted;
  c.SettingsPresent = present;
  // Same order as the store branch: the five numbers first, then the folder strings, then
  // TdrScanSpan.
  ar >> c.PortIndex >> c.PortChoice >> c.BaudIndex >> c.FirstSerialNo >> c.LastSerialNo >> c.ReferenceFolder >>
      c.BalancingCoefFolder >> c.StandardCoefFolder >> c.TpMoistFolder >> c.MeasuringPointFolder >>
      c.MaterialCoefFolder >> c.MeasuringDataFolder >> c.CalNameFolder >> c.AsicTcFolder >> c.EepromFolder >>
      c.SerialNumberFolder >> c.TdrScanFolder >> c.MatTempSensorFolder >> c.TdrScanSpan;
  m_Config = c;
}
