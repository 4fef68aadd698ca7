// CTxtBasicCoeffFile: basic balancing coefficients b0..b5 (.bal).
#pragma once

#include <cstdint>
#include <string>

#include "calib/TxtPolyFile.h"

class CTxtBasicCoeffFile : public CTxtPolyFile {
 public:
  static constexpr TCoeffFileKind kKind{
      {"bal", "Basic Coeff Files(*.bal)|*.bal|All(*.*)|*.*||", 1, kindSave, modeCreate}, 'b', "Basic", ".bal", false};

  CTxtBasicCoeffFile() : CTxtPolyFile(kKind) {}

  int ViewCoeffFile(const std::string& folder) { return ViewChosen(folder, "*.bal"); }
  int ReadCoeffFile(const std::string& folder, TCoeffs& c) { return ReadChosen(folder, "*.bal", c); }
  // Named "Basic<serial>.bal"; with ask 1 the save dialog proposes the name.
  int WriteNamedCoeffFile(const std::string& folder, uint32_t serialNo, int ask, const TCoeffs& c) {
    NameFrom(folder, serialNo);
    return WriteChosen(folder, ask, c);
  }
};
