/*
 * Sets up the .cdt file for an open dialog. Conductivity coefficients are read from a file chosen
 * with no proposed pattern and written with the ask flag set to 1.
 */
#include "TxtConductCoeffFile.h"

CTxtConductCoeffFile::CTxtConductCoeffFile() {
  m_defaultExt = "cdt";
  m_filter = "Cdt Coeff Files(*.cdt)|*.cdt|All(*.*)|*.*||";
  m_ask = 1;
  m_dialogKind = kindOpen;
  m_openMode = 0;
}

int CTxtConductCoeffFile::ReadCoeffFile(const std::string& folder, TCoeffs& c) { return ReadChosen(folder, "", c); }

int CTxtConductCoeffFile::WriteCoeffFile(const std::string& folder, const TCoeffs& c) {
  PrepareWrite(folder, 1);
  return WriteCoeffs(kLetter, {}, c);
}
