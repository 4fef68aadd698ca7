/*
 * Sets up the .atc coefficient file for an open dialog in read mode. Viewing, reading and writing
 * the file whose name is built from a serial number are each passed on to one base helper.
 */
#include "TxtAsicTCCoeffFile.h"

CTxtAsicTCCoeffFile::CTxtAsicTCCoeffFile() {
  m_defaultExt = "AsicTC";
  m_filter = "AsicTC Coeff Files(*.atc)|*.atc|All(*.*)|*.*||";
  m_ask = 1;
  m_dialogKind = kindOpen;
  m_openMode = 0;
}

int CTxtAsicTCCoeffFile::ViewCoeffFile(const std::string& folder) {
  PrepareView(folder, "");
  return ViewFile();
}

int CTxtAsicTCCoeffFile::ReadNumberedFileAsk(const std::string& folder, uint32_t serialNo, TCoeffs& c) {
  return ReadAsk(folder, kPrefix, Decimal(serialNo), kExtension, c);
}

int CTxtAsicTCCoeffFile::WriteNumberedFileAsk(const std::string& folder, uint32_t serialNo, const TCoeffs& c) {
  return WriteAsk(folder, kPrefix, Decimal(serialNo), kExtension, kLetter, c);
}
