/*
 * Reads and writes the temperature coefficient file of one calibration under a name built from the
 * prefix, the number in five digits and the extension: either opened at once or proposed in the
 * dialog. Callers hold single-precision sets, so reads narrow the file's doubles after a
 * successful read, and writes widen the set before formatting.
 */
#include "TxtTemCoeffFile.h"

CTxtTemCoeffFile::CTxtTemCoeffFile() {
  m_defaultExt = "tdc";
  m_filter = "Temperature Coeff Files(*.tdc)|*.tdc|All(*.*)|*.*||";
  m_ask = 0;
  m_dialogKind = kindSave;
  m_openMode = 0;
}

int CTxtTemCoeffFile::ReadNumberedFile(const std::string& folder, uint32_t number, TCoeffsSingle& c) {
  TCoeffs d{};
  // A failed read returns 0 before the conversion, so c keeps what the caller had.
  if (!ReadFixed(folder, kPrefix, FiveDigits(number), kExtension, d)) return 0;
  c = CCalculate().CoeffsToSingle(d);
  return 1;
}

int CTxtTemCoeffFile::WriteNumberedFile(const std::string& folder, uint32_t number, const TCoeffsSingle& c) {
  return WriteFixed(folder, kPrefix, FiveDigits(number), kExtension, kLetter, CCalculate().CoeffsToDouble(c));
}

int CTxtTemCoeffFile::ReadNumberedFileAsk(const std::string& folder, uint32_t number, TCoeffsSingle& c) {
  TCoeffs d{};
  if (!ReadAsk(folder, kPrefix, FiveDigits(number), kExtension, d)) return 0;
  c = CCalculate().CoeffsToSingle(d);
  return 1;
}

int CTxtTemCoeffFile::WriteNumberedFileAsk(const std::string& folder, uint32_t number, const TCoeffsSingle& c) {
  return WriteAsk(folder, kPrefix, FiveDigits(number), kExtension, kLetter, CCalculate().CoeffsToDouble(c));
}
