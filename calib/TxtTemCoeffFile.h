// CTxtTemCoeffFile: temperature coefficients t0..t5 of one calibration (.tdc).
#pragma once

#include <cstdint>
#include <string>

#include "TxtPolyFile.h"

class CTxtTemCoeffFile : public CTxtPolyFile {
 public:
  static constexpr char kLetter = 't';
  static constexpr const char* kExtension = ".tdc";
  static constexpr const char* kPrefix = "Tem";

  CTxtTemCoeffFile();

  // "Tem" and the calibration number in five digits, no dialog.
  int ReadNumberedFile(const std::string& folder, uint32_t number, TCoeffsSingle& c);
  int WriteNumberedFile(const std::string& folder, uint32_t number, const TCoeffsSingle& c);
  // The same name, proposed in the open or save dialog.
  int ReadNumberedFileAsk(const std::string& folder, uint32_t number, TCoeffsSingle& c);
  int WriteNumberedFileAsk(const std::string& folder, uint32_t number, const TCoeffsSingle& c);
};
