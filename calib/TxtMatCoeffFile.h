// CTxtMatCoeffFile: material coefficients m0..m5 of one calibration (.cal).
#pragma once

#include <cstdint>
#include <string>

#include "TxtPolyFile.h"

class CTxtMatCoeffFile : public CTxtPolyFile {
 public:
  static constexpr char kLetter = 'm';
  static constexpr const char* kExtension = ".cal";
  static constexpr const char* kPrefix = "Mat";

  CTxtMatCoeffFile();

  // "Mat" and the calibration number in five digits, no dialog.
  int ReadNumberedFile(const std::string& folder, uint32_t number, TCoeffsSingle& c);
  int WriteNumberedFile(const std::string& folder, uint32_t number, const TCoeffsSingle& c);
  // The same name, proposed in the open or save dialog.
  int ReadNumberedFileAsk(const std::string& folder, uint32_t number, TCoeffsSingle& c);
  int WriteNumberedFileAsk(const std::string& folder, uint32_t number, const TCoeffsSingle& c);
};
