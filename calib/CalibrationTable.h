// The sixteen material calibrations of a probe, as the probe keeps them and as
// a .loc file with its coefficient files keeps them on disk.
//
// Each calibration has an ID, a 32-byte name and three coefficient sets
// (material m0..m5, temperature t0..t5, density) with an ID each; an ID of 0
// means that the set has no file. Calibration 0 is the factory default.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "probemath/Calculate.h"

struct TMatCalibration {
  static constexpr size_t kNameBytes = 32;

  uint16_t CalID = 0;
  std::array<char, kNameBytes> Name{};  // zero-filled after the text; 32 bytes of text have no end mark
  uint16_t MatID = 0;
  TCoeffsSingle MatCoeffs{};
  uint16_t TempID = 0;
  TCoeffsSingle TempCoeffs{};
  uint16_t DenID = 0;
  TCoeffsSingle DenCoeffs{};

  // The name up to its first zero byte (at most 32 bytes).
  std::string NameText() const;
  // The first 32 bytes of the text up to its first zero byte, zero-filled.
  void SetName(const std::string& text);

  bool operator==(const TMatCalibration&) const = default;
};

struct TCalibrationTable {
  static constexpr int kCount = 16;

  std::array<TMatCalibration, kCount> Cal{};
  uint8_t Active = 0;   // calibration used for measuring
  uint8_t Default = 0;  // calibration the probe returns to

  bool operator==(const TCalibrationTable&) const = default;
};
