// CTxtDenCoeffFile: density coefficients of one calibration (.den).
#pragma once

#include <cstdint>
#include <string>

#include "TxtPolyFile.h"

class CTxtDenCoeffFile : public CTxtPolyFile {
 public:
  static constexpr char kLetter = 'd';
  static constexpr const char* kExtension = ".den";
  static constexpr const char* kPrefix = "Den";

  CTxtDenCoeffFile();

  // "Den" and the calibration number in five digits, no dialog.
  int ReadNumberedFile(const std::string& folder, uint32_t number, TCoeffsSingle& c);
  int WriteNumberedFile(const std::string& folder, uint32_t number, const TCoeffsSingle& c);
};
