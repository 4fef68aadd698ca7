// CTxtMatCoeffFile: material coefficients m0..m5 of one calibration (.cal),
// named "Mat" and the calibration number in five digits.
#pragma once

#include "calib/TxtPolyFile.h"

class CTxtMatCoeffFile : public CTxtCaliCoeffFile {
 public:
  static constexpr TCoeffFileKind kKind{
      {"cal", "Material Coeff Files(*.cal)|*.cal|All(*.*)|*.*||", 0, kindSave, modeRead}, 'm', "Mat", ".cal", true};

  CTxtMatCoeffFile() : CTxtCaliCoeffFile(kKind) {}

  using CTxtCaliCoeffFile::ReadNumberedFileAsk;
  using CTxtCaliCoeffFile::WriteNumberedFileAsk;
};
