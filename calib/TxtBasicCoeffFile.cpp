/*
 * Sets up the .bal file for a save dialog in create mode and views, reads or writes basic
 * coefficients. The write names the file from the serial number, with the dialog optional.
 */
#include "TxtBasicCoeffFile.h"

CTxtBasicCoeffFile::CTxtBasicCoeffFile() {
  m_defaultExt = "bal";
  m_filter = "Basic Coeff Files(*.bal)|*.bal|All(*.*)|*.*||";
  m_ask = 1;
  m_dialogKind = kindSave;
  m_openMode = 2;
}

int CTxtBasicCoeffFile::ViewCoeffFile(const std::string& folder) {
  PrepareView(folder, "*.bal");
  return ViewFile();
}

int CTxtBasicCoeffFile::ReadCoeffFile(const std::string& folder, TCoeffs& c) { return ReadChosen(folder, "*.bal", c); }

int CTxtBasicCoeffFile::WriteNamedCoeffFile(const std::string& folder, uint32_t serialNo, int ask, const TCoeffs& c) {
  NameFromNumber(folder, kPrefix, Decimal(serialNo), kExtension);
  PrepareWrite(folder, ask);
  return WriteCoeffs(kLetter, {}, c);
}
