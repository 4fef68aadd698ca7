// CTxtAsicTCCoeffFile: ASIC temperature compensation coefficients (.atc).
#pragma once

#include <cstdint>
#include <string>

#include "TxtPolyFile.h"

class CTxtAsicTCCoeffFile : public CTxtPolyFile {
 public:
  static constexpr char kLetter = 'a';
  static constexpr const char* kExtension = ".atc";
  static constexpr const char* kPrefix = "AsicTC";

  CTxtAsicTCCoeffFile();

  int ViewCoeffFile(const std::string& folder);
  // "AsicTC<serial>.atc", proposed in the open or save dialog.
  int ReadNumberedFileAsk(const std::string& folder, uint32_t serialNo, TCoeffs& c);
  int WriteNumberedFileAsk(const std::string& folder, uint32_t serialNo, const TCoeffs& c);
};
