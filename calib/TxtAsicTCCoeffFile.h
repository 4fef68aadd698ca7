// CTxtAsicTCCoeffFile: ASIC temperature compensation coefficients (.atc).
#pragma once

#include <cstdint>
#include <string>

#include "calib/TxtPolyFile.h"

class CTxtAsicTCCoeffFile : public CTxtPolyFile {
 public:
  // The settings make an open dialog in read mode the default. 'a' starts each written coefficient
  // line. "AsicTC" and ".atc" build the numbered name, and false keeps the serial number in plain
  // decimal there.
  static constexpr TCoeffFileKind kKind{
      {"AsicTC", "AsicTC Coeff Files(*.atc)|*.atc|All(*.*)|*.*||", 1, kindOpen, modeRead}, 'a', "AsicTC", ".atc",
      false};

  CTxtAsicTCCoeffFile() : CTxtPolyFile(kKind) {}

  int ViewCoeffFile(const std::string& folder) { return ViewChosen(folder, ""); }
  // "AsicTC<serial>.atc", proposed in the open or save dialog.
  int ReadNumberedFileAsk(const std::string& folder, uint32_t serialNo, TCoeffs& c) {
    // Reads with an open dialog that proposes the numbered name; the file's comments are dropped.
    return ReadAsk(folder, serialNo, c);
  }
  int WriteNumberedFileAsk(const std::string& folder, uint32_t serialNo, const TCoeffs& c) {
    return WriteAsk(folder, serialNo, c);
  }
};
