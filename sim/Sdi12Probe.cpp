// The probe's own side of SDI-12: its address, protocol and calibration
// settings and its measurement as the SDI-12 commands see them. The line
// (breaks, timing, command texts, answers) is Sdi12Bus.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "sim/Probe.h"
#include "sim/ProbeConstants.h"

namespace sim {

using detail::DecodeTemperature;

char Probe::Sdi12Address() const { return static_cast<char>(Group(kDeviceConfig).Get<uint8_t>(28)); }

void Probe::SetSdi12Address(char address) { Group(kDeviceConfig).Set<uint8_t>(28, static_cast<uint8_t>(address)); }

char Probe::Sdi12Protocol() const {
  if (sdi12Active_) return qrbPending_ ? '0' : '1';
  return sdi12Pending_ ? '1' : '0';
}

void Probe::SetSdi12Protocol(char protocol) {
  if (!sdi12Active_) return;
  qrbPending_ = protocol == '0';
}

int Probe::Sdi12Calibration() const { return Group(kActionPara).Get<uint8_t>(7); }

void Probe::SetSdi12Calibration(int number) {
  const auto n = static_cast<uint8_t>(std::clamp(number, 0, 15));
  Group(kActionPara).Set<uint8_t>(7, n);
  Group(kProbeCali).Set<uint8_t>(3, n);  // kept over a power cycle
}

uint32_t Probe::Sdi12MeasureMs() const {
  return std::min<uint32_t>(600u + 40u * Group(kDeviceConfig).Get<uint8_t>(2), 5000u);
}

Sdi12Values Probe::Sdi12Measure(uint64_t nowMs) {
  Advance(nowMs);
  const Sample s = Measure(AsicTemperature(nowMs));
  Sdi12Values v;
  v.moisture = s.values[9];
  v.temperature = DecodeTemperature(s.values[12]);
  v.ec = s.values[14];
  return v;
}

std::string Probe::Sdi12Identification() const {
  // Model: the first six characters of the probe's name.
  std::string model = Group(kSysPara).GetText(5).substr(0, 6);
  model.resize(6, ' ');
  // Sensor version: the last three digits of the firmware version.
  const auto fw = static_cast<long>(std::lround(Group(kSysPara).Get<float>(3) * 1e6)) % 1000;
  const unsigned sn = SerialNo() % 100000u;
  float hw = Group(kSysPara).Get<float>(2);
  hw = std::clamp(hw, 0.0f, 9.99f);
  char text[64];
  std::snprintf(text, sizeof text, "14KAVRA   %s%03ld%05u %4.2f", model.c_str(), fw, sn, static_cast<double>(hw));
  return text;
}

int Probe::Sdi12SystemError() const { return Group(kErrorPara).Get<uint8_t>(2); }

}  // namespace sim
