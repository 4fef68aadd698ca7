// CTxtDenCoeffFile: density coefficients of one calibration (.den), named
// "Den" and the calibration number in five digits; read and written without a
// dialog only.
#pragma once

#include "calib/TxtPolyFile.h"

class CTxtDenCoeffFile : public CTxtCaliCoeffFile {
 public:
  static constexpr TCoeffFileKind kKind{
      {"den", "Density Coeff Files(*.den)|*.den|All(*.*)|*.*||", 0, kindSave, modeRead}, 'd', "Den", ".den", true};

  CTxtDenCoeffFile() : CTxtCaliCoeffFile(kKind) {}
};
