// CTxtTDRAnalyse: TDR curve analysis results (.ana).
//
// After the standard header the column titles as a comment, then one data
// line per result row: its seven column texts joined by three blanks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "files/TxtFile.h"

class CTxtTDRAnalyse : public CTxtFile {
 public:
  using Row = std::array<std::string, 7>;  // No, Gradient, StartPoint, StepDown, TDRLevel, t, DeltaT

  CTxtTDRAnalyse();

  // Into the folder as "TDRAna<serial number>.ana", proposed in a save
  // dialog; "Failed to write the file" on failure.
  int WriteResultFile(const std::string& folder, uint32_t serialNo, const std::vector<Row>& rows);

  static constexpr const char* kTitles = "; No   Gradient   StartPoint   StepDown  TDRLevel   t   DeltaT\n";
  static constexpr const char* kMsgWriteFailed = "Failed to write the file";
};
