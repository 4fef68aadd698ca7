// The firmware version limits: which parameters and modes a probe offers,
// judged from the FWVersion of its system parameters. Every firmware check of
// the program (the probe list's gates, the cyclic measure parameters, the
// analog output, kavractl) asks here and nowhere else.
//
// FWVersion is a single-precision number. It is widened to double precision
// and compared with double-precision constants, so a version that lies just
// below a constant once stored in single precision counts as below it: the
// version 2.060608 in single precision is 2.06060791..., below 2.060608, and
// such a probe has level 0. Probes in the field have always been judged this
// way; the rule is kept as it is on purpose. Only the deviation count (and the
// moisture deviation range that comes with it) is compared in single precision.
//
// The simulator keeps its own copy of these limits (sim/Firmware.h), written
// apart on purpose: a test oracle sharing them could not catch a wrong one.
#pragma once

namespace buslink::firmware {

// Version from which "Measure Mode && Parameters" may be opened.
inline constexpr double kMeasureModeParameters = 1.120625;

// The firmware level, 0 to 3: the highest level whose condition holds.
// Level 1 offers Kalman with boost, boost and offset; level 2 adds offset
// with MoistAve/10 and weight; level 3 adds the invalid measure count.
constexpr int Level(float version) {
  const double v = version;
  if (v >= 2.060619) return 3;
  if ((v >= 1.140614 && v < 2.060601) || v >= 2.060614) return 2;
  if ((v >= 1.140608 && v < 2.060601) || v >= 2.060608) return 1;
  return 0;
}

// The keep times travel in 16 bits (the _UINT16 members), else in 8 bits.
constexpr bool KeepTimes16Bit(float version) { return static_cast<double>(version) >= 2.060619; }

// Average mode 4 (CC) may be set.
constexpr bool AverageModeCCAllowed(float version) {
  const double v = version;
  return (v >= 1.120638 && v < 1.140601) || v >= 1.140604;
}

// Average mode 5 (CH) may be set.
constexpr bool AverageModeCHAllowed(float version) { return static_cast<double>(version) >= 2.060619; }

// Average mode CC shows the averaging fields (average time, keep and limit
// fields, boost, offset).
constexpr bool CCShowsAveraging(float version) { return static_cast<double>(version) >= 2.200602; }

// The moisture standard deviation count and the moisture deviation range of
// the analog output exist; compared in single precision.
constexpr bool DeviationAvailable(float version) { return version >= 2.200609f; }

// "Measure Mode && Parameters" may be opened.
constexpr bool MeasureModeParametersAllowed(float version) {
  return static_cast<double>(version) >= kMeasureModeParameters;
}

}  // namespace buslink::firmware
