// CTxtConductCoeffFile: conductivity coefficients (.cdt).
#pragma once

#include <string>

#include "calib/TxtPolyFile.h"

class CTxtConductCoeffFile : public CTxtPolyFile {
 public:
  // 's' starts each written coefficient line. The empty prefix goes unused, as no method here
  // builds the name from a number.
  static constexpr TCoeffFileKind kKind{
      {"cdt", "Cdt Coeff Files(*.cdt)|*.cdt|All(*.*)|*.*||", 1, kindOpen, modeRead}, 's', "", ".cdt", false};

  CTxtConductCoeffFile() : CTxtPolyFile(kKind) {}

  int ReadCoeffFile(const std::string& folder, TCoeffs& c) { return ReadChosen(folder, "", c); }
  int WriteCoeffFile(const std::string& folder, const TCoeffs& c) { return WriteChosen(folder, 1, c); }
};
