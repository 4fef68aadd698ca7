// CTxtTemCoeffFile: temperature coefficients t0..t5 of one calibration (.tdc),
// named "Tem" and the calibration number in five digits.
#pragma once

#include "calib/TxtPolyFile.h"

class CTxtTemCoeffFile : public CTxtCaliCoeffFile {
 public:
  static constexpr TCoeffFileKind kKind{
      {"tdc", "Temperature Coeff Files(*.tdc)|*.tdc|All(*.*)|*.*||", 0, kindSave, modeRead}, 't', "Tem", ".tdc",
      true};

  CTxtTemCoeffFile() : CTxtCaliCoeffFile(kKind) {}

  using CTxtCaliCoeffFile::ReadNumberedFileAsk;
  using CTxtCaliCoeffFile::WriteNumberedFileAsk;
};
