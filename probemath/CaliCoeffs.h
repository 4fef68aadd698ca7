// TCaliRecord and CCaliCoeffs: a probe's whole calibration in one record,
// read over the bus, from which the test page recomputes the measuring chain:
// count / CountDivisor − ASIC polynomial(ASIC temperature − 25), plus tOffset,
// divided by tFactor, × 1000 gives t; the basic polynomial gives tp; then the
// standard and material polynomials, the temperature compensation with
// TempCoeffs[0..2] and the density polynomial.
#pragma once

#include <cstdint>

#include "probemath/Calculate.h"
#include "buslink/NeloProtocol.h"

struct TCaliRecord {
  uint8_t CountDivisor = 0;       // device configuration parameter 2
  TCoeffsSingle AsicCoeffs{};     // device calibration parameter 1
  float tOffset = 0;              // device calibration parameter 6
  float tFactor = 0;              // device calibration parameter 7
  TCoeffsSingle BasicCoeffs{};    // probe calibration parameter 1: b0..b5
  TCoeffsSingle StdCoeffs{};      // probe calibration parameter 2
  uint8_t ActCalItem = 0;         // number of the active calibration
  TCoeffsSingle MatCoeffs{};      // m0..m5 of the active calibration
  TCoeffsSingle TempCoeffs{};     // t0..t5 of the active calibration
  TCoeffsSingle DenCoeffs{};      // density coefficients of the active calibration
};

class CCaliCoeffs : public CNeloProtocol {
 public:
  CCaliCoeffs() : CNeloProtocol(9600) {}

  // Reads the record's fields in order, each with the port and serial number
  // given. The first failing read ends it with 0 (BusLink has shown its
  // message; the record holds what was read so far); 1 when all succeed.
  int ReadCalibrationRecord(CSerialPort* port, uint32_t serialNo, TCaliRecord& record);
};
