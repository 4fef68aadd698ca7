// CTxtMTSCoeffFile: material temperature sensor coefficients (.mts).
#pragma once

#include <cstdint>
#include <string>

#include "TxtPolyFile.h"

class CTxtMTSCoeffFile : public CTxtPolyFile {
 public:
  static constexpr char kLetter = 't';
  static constexpr const char* kExtension = ".mts";
  static constexpr const char* kPrefix = "MatTempSensor";

  CTxtMTSCoeffFile();

  int ReadCoeffFile(const std::string& folder, TCoeffs& c);
  // The save dialog proposes "MatTempSensor<serial>.mts".
  int WriteNamedCoeffFile(const std::string& folder, uint32_t serialNo, const TCoeffs& c);
};
