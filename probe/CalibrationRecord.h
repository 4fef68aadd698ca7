// TCaliRecord: a probe's whole calibration in one record, read over the bus,
// from which the test page recomputes the measuring chain (probemath/ holds
// the arithmetic): count / CountDivisor − ASIC polynomial(ASIC temperature −
// 25), plus tOffset, divided by tFactor, × 1000 gives t; the basic polynomial
// gives tp; then the standard and material polynomials, the temperature
// compensation with TempCoeffs[0..2] and the density polynomial.
#pragma once

#include <array>
#include <cstdint>

#include "probe/ProbeSession.h"

struct TCaliRecord {
  using Coeffs = std::array<float, 6>;  // six single precision coefficients, as the probe keeps them
  uint8_t CountDivisor = 0;  // device configuration parameter 2
  Coeffs AsicCoeffs{};       // device calibration parameter 1
  float tOffset = 0;         // device calibration parameter 6
  float tFactor = 0;         // device calibration parameter 7
  Coeffs BasicCoeffs{};      // probe calibration parameter 1: b0..b5
  Coeffs StdCoeffs{};        // probe calibration parameter 2
  uint8_t ActCalItem = 0;    // number of the active calibration
  Coeffs MatCoeffs{};        // m0..m5 of the active calibration
  Coeffs TempCoeffs{};       // t0..t5 of the active calibration
  Coeffs DenCoeffs{};        // density coefficients of the active calibration
};

namespace probe {

// Reads the record's fields in order. The first failing read ends it with 0
// (BusLink has shown its message; the record holds what was read so far); 1
// when all succeed.
int ReadCalibrationRecord(ProbeSession& probe, TCaliRecord& record);

}  // namespace probe
