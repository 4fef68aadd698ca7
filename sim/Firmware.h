// What a simulated probe's firmware offers by its version: its parameter
// tables and the average modes it takes. Written apart from the program's own
// limits on purpose (a test oracle that shared them could not catch a wrong
// one), from the same rule: the single-precision version is widened to double
// and compared with double constants, so 2.060608 stored in single precision
// (2.06060791...) is below 2.060608; the deviation count alone is compared in
// single precision.
#pragma once

namespace sim::firmware {

// 0 to 3. Level 1: Kalman with boost, boost, offset; level 2: offset factor,
// weight; level 3: invalid measure count.
inline int Level(float version) {
  const double v = version;
  const bool oldLine = v < 2.060601;  // the 1.14 line below the 2.0606 line
  if (v >= 2.060619) return 3;
  if ((oldLine && v >= 1.140614) || v >= 2.060614) return 2;
  if ((oldLine && v >= 1.140608) || v >= 2.060608) return 1;
  return 0;
}
inline bool WideKeepTimes(float version) { return static_cast<double>(version) >= 2.060619; }
inline bool TakesAverageModeCC(float version) {
  const double v = version;
  return (v >= 1.120638 && v < 1.140601) || v >= 1.140604;
}
inline bool TakesAverageModeCH(float version) { return static_cast<double>(version) >= 2.060619; }
// The moisture deviation count (ApplPara 18) and range (device configuration 26, 27).
inline bool HasDeviation(float version) { return version >= 2.200609f; }

}  // namespace sim::firmware
