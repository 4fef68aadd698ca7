// What the simulated probe's parameter defaults, its measurement and its
// answers to frames share: the counter electronics, the factory's standard
// calibration, the event of the analog output test and the polynomial of a
// coefficient set, the temperature's 16-bit form. For the probe's own sources
// (Probe*.cpp, Sdi12Probe.cpp) only.
#pragma once

#include <cstdint>

namespace sim::detail {

// Counter electronics shared by every probe of the type: t = (ASICCount +
// offset) / factor * 1000. The factory writes these values as device
// calibration parameters 6 and 7.
inline constexpr double kTrueTOffset = 150.0;
inline constexpr double kTrueTFactor = 2000.0;
// The standard calibration the factory writes (standard coefficients and the
// tp-moisture table): moisture = s0 + s1 * tp + s2 * tp^2, through air (tp 60,
// 0 %), wet glass beads (tp 625, 43.8 %, the reference pair of balancing and
// of the production check window 42 to 47 %) and water (tp 1000, 100 %). Dry
// glass beads (tp 145) read 3.4 %.
inline constexpr float kStdCoeffs[6] = {-1.7652419f, 0.024802962f, 7.6962280e-5f, 0, 0, 0};
// Analog outputs: the event that drives them from the test values.
inline constexpr uint8_t kAnalogOutputEvent = 2;

// c0 + c1 x + ... + c5 x^5.
inline float Poly(float x, const float c[6]) {
  return ((((c[5] * x + c[4]) * x + c[3]) * x + c[2]) * x + c[1]) * x + c[0];
}

// A temperature as the firmware keeps it: below zero, its tenths negated in
// 16 bits and read unsigned (3276.8 and above stand for negative values).
inline float DecodeTemperature(float t) { return t >= 3276.8f ? (t * 10.0f - 65536.0f) / 10.0f : t; }

}  // namespace sim::detail
