/*
 * Reads and writes the material coefficients of one calibration, named by the prefix and the
 * five-digit number, either directly or through the ask variants. Each path converts between the
 * file's TCoeffs and the caller's TCoeffsSingle with CCalculate.
 */
#include "TxtMatCoeffFile.h"

CTxtMatCoeffFile::CTxtMatCoeffFile() {
  m_defaultExt = "cal";
  m_filter = "Material Coeff Files(*.cal)|*.cal|All(*.*)|*.*||";
  m_ask = 0;
  m_dialogKind = kindSave;
  m_openMode = 0;
}

int CTxtMatCoeffFile::ReadNumberedFile(const std::string& folder, uint32_t number, TCoeffsSingle& c) {
  TCoeffs d{};
  // Reading into a local set leaves c unchanged when the read fails.
  if (!ReadFixed(folder, kPrefix, FiveDigits(number), kExtension, d)) return 0;
  c = CCalculate().CoeffsToSingle(d);
  return 1;
}

int CTxtMatCoeffFile::WriteNumberedFile(const std::string& folder, uint32_t number, const TCoeffsSingle& c) {
  return WriteFixed(folder, kPrefix, FiveDigits(number), kExtension, kLetter, CCalculate().CoeffsToDouble(c));
}

int CTxtMatCoeffFile::ReadNumberedFileAsk(const std::string& folder, uint32_t number, TCoeffsSingle& c) {
  TCoeffs d{};
  if (!ReadAsk(folder, kPrefix, FiveDigits(number), kExtension, d)) return 0;
  c = CCalculate().CoeffsToSingle(d);
  return 1;
}

int CTxtMatCoeffFile::WriteNumberedFileAsk(const std::string& folder, uint32_t number, const TCoeffsSingle& c) {
  return WriteAsk(folder, kPrefix, FiveDigits(number), kExtension, kLetter, CCalculate().CoeffsToDouble(c));
}
