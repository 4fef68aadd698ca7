// CTxtBasicCoeffFile: basic balancing coefficients b0..b5 (.bal).
#pragma once

#include <cstdint>
#include <string>

#include "TxtPolyFile.h"

class CTxtBasicCoeffFile : public CTxtPolyFile {
 public:
  static constexpr char kLetter = 'b';
  static constexpr const char* kExtension = ".bal";
  static constexpr const char* kPrefix = "Basic";

  CTxtBasicCoeffFile();

  int ViewCoeffFile(const std::string& folder);
  int ReadCoeffFile(const std::string& folder, TCoeffs& c);
  // Named "Basic<serial>.bal"; with ask 1 the save dialog proposes the name.
  int WriteNamedCoeffFile(const std::string& folder, uint32_t serialNo, int ask, const TCoeffs& c);
};
