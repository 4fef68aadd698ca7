// CTxtMTSCoeffFile: material temperature sensor coefficients (.mts).
#pragma once

#include <cstdint>
#include <string>

#include "calib/TxtPolyFile.h"

class CTxtMTSCoeffFile : public CTxtPolyFile {
 public:
  // 't' starts each written coefficient line, and with fiveDigits false the serial number goes
  // into the name in plain decimal.
  static constexpr TCoeffFileKind kKind{
      {"mts", "MatTempSensor Files(*.mts)|*.mts|All(*.*)|*.*||", 1, kindOpen, modeRead}, 't', "MatTempSensor", ".mts",
      false};

  CTxtMTSCoeffFile() : CTxtPolyFile(kKind) {}

  int ReadCoeffFile(const std::string& folder, TCoeffs& c) { return ReadChosen(folder, "", c); }
  // The save dialog proposes "MatTempSensor<serial>.mts".
  int WriteNamedCoeffFile(const std::string& folder, uint32_t serialNo, const TCoeffs& c) {
    // The name must be set before WriteChosen, whose save dialog then proposes it.
    NameFrom(folder, serialNo);
    return WriteChosen(folder, 1, c);
  }
};
