/*
 * Reads and writes the density coefficients of one calibration at the name built from the prefix
 * and the five-digit number. CCalculate converts between the file's TCoeffs and the caller's
 * TCoeffsSingle.
 */
#include "TxtDenCoeffFile.h"

CTxtDenCoeffFile::CTxtDenCoeffFile() {
  m_defaultExt = "den";
  m_filter = "Density Coeff Files(*.den)|*.den|All(*.*)|*.*||";
  m_ask = 0;
  m_dialogKind = kindSave;
  m_openMode = 0;
}

int CTxtDenCoeffFile::ReadNumberedFile(const std::string& folder, uint32_t number, TCoeffsSingle& c) {
  TCoeffs d{};
  // Reading into a local set leaves c unchanged when the read fails.
  if (!ReadFixed(folder, kPrefix, FiveDigits(number), kExtension, d)) return 0;
  c = CCalculate().CoeffsToSingle(d);
  return 1;
}

int CTxtDenCoeffFile::WriteNumberedFile(const std::string& folder, uint32_t number, const TCoeffsSingle& c) {
  return WriteFixed(folder, kPrefix, FiveDigits(number), kExtension, kLetter, CCalculate().CoeffsToDouble(c));
}
