/*
 * Sets up the .mts file for an open dialog. Sensor coefficients are read from a file the user
 * picks and written under a name built from the serial number, with the ask flag set to 1.
 */
#include "TxtMTSCoeffFile.h"

CTxtMTSCoeffFile::CTxtMTSCoeffFile() {
  m_defaultExt = "mts";
  m_filter = "MatTempSensor Files(*.mts)|*.mts|All(*.*)|*.*||";
  m_ask = 1;
  m_dialogKind = kindOpen;
  m_openMode = 0;
}

int CTxtMTSCoeffFile::ReadCoeffFile(const std::string& folder, TCoeffs& c) { return ReadChosen(folder, "", c); }

int CTxtMTSCoeffFile::WriteNamedCoeffFile(const std::string& folder, uint32_t serialNo, const TCoeffs& c) {
  NameFromNumber(folder, kPrefix, Decimal(serialNo), kExtension);
  PrepareWrite(folder, 1);
  return WriteCoeffs(kLetter, {}, c);
}
