// CTxtConductCoeffFile: conductivity coefficients (.cdt).
#pragma once

#include <cstdint>
#include <string>

#include "TxtPolyFile.h"

class CTxtConductCoeffFile : public CTxtPolyFile {
 public:
  static constexpr char kLetter = 's';
  static constexpr const char* kExtension = ".cdt";

  CTxtConductCoeffFile();

  int ReadCoeffFile(const std::string& folder, TCoeffs& c);
  int WriteCoeffFile(const std::string& folder, const TCoeffs& c);
};
