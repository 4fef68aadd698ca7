// What the simulated probe measures: the media, its hidden electronics (the
// counter, the ASIC drift and temperature, the material temperature sensor),
// one measurement through its calibration, the mode C cycles and their
// statistics, the analog outputs, and the TDR reflection curve.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/Probe.h"
#include "sim/ProbeConstants.h"

namespace sim {

using namespace detail;

namespace {

// Firmware versions above this one add a temperature term to tp in mode C.
constexpr float kModeCTempTermFirmware = 2.200614f;
// Reflection curve: the level at which the edge would end, the gradient below
// the edge, and the firmware defaults that the curve is shaped for.
constexpr double kCurveTop = 135.0;
constexpr double kPreEdgeSlope = 1.5;
// These equal the probe config defaults Gradient 31, StepDown 25 and GradHLDist 10; CurveTime
// reads these constants, not those items.
constexpr double kCurveGradient = 31.0;
constexpr double kCurveStepDown = 25.0;
constexpr double kCurveDistance = 10.0;
// Analog outputs: the trim of one adjustment step and the DAC's full scale.
constexpr float kAdjustStepMa = 0.02f;
constexpr float kDacFullScaleMa = 20.0f;

// Temperatures travel as reals; a negative one is sent the way the firmware
// keeps it: its tenths negated in 16 bits, read unsigned, divided by 10.
float EncodeTemperature(float t) {
  // E.g. -5.0: 50 tenths, -50 as uint16 is 65486, sent as 6548.6, which DecodeTemperature turns
  // back into -5.0.
  if (t >= 0) return t;
  const int tenths = static_cast<int>(std::lround(-t * 10.0f));
  return static_cast<float>(static_cast<uint16_t>(-tenths)) / 10.0f;
}

// Output current of a share (0..1) of the range in an output mode.
float SpanMa(uint8_t mode, float share) {
  // Mode 1 rises 4..20 mA, 2 falls 20..0, 3 falls 20..4, others rise 0..20; share 0.5 in mode 1
  // gives 12 mA.
  switch (mode) {
    case 1: return 4.0f + 16.0f * share;
    case 2: return 20.0f - 20.0f * share;
    case 3: return 20.0f - 16.0f * share;
    default: return 20.0f * share;
  }
}

}  // namespace

Medium Medium::Air() { return Medium{"air", 60.0f, 0.0f, 0.0f, 22.5f}; }
Medium Medium::Water() { return Medium{"water", 1000.0f, 0.05f, 1.0f, 22.5f}; }
Medium Medium::DryGlassBeads() { return Medium{"dry glass beads", 145.0f, 0.0f, 1.55f, 22.5f}; }
Medium Medium::WetGlassBeads() { return Medium{"wet glass beads", 625.0f, 0.3f, 1.55f, 22.5f}; }
Medium Medium::Material(float m) {
  // The tp at which the standard calibration reads m: 0 % gives tp 60, 100 % gives 1000.
  const double a = kStdCoeffs[0] - m, b = kStdCoeffs[1], c = kStdCoeffs[2];
  // For m in 0..100, a is negative, so this root is the only positive one; m 43.8 gives about 625.
  const double tp = (-b + std::sqrt(b * b - 4.0 * c * a)) / (2.0 * c);
  return Medium{"material", static_cast<float>(tp), 0.02f * m, 1.4f, 22.5f};
}

bool Medium::Parse(const std::string& whole, Medium& out) {
  // "NAME[:ec=X]": a conductivity of the probe's choosing after the name.
  std::string text = whole;
  float ec = -1.0f;
  const size_t colon = whole.find(':');
  if (colon != std::string::npos) {
    text = whole.substr(0, colon);
    const std::string rest = whole.substr(colon + 1);
    if (rest.rfind("ec=", 0) != 0) return false;
    char* end = nullptr;
    ec = std::strtof(rest.c_str() + 3, &end);
    // Rejects an empty value, trailing text and NaN, which fails both comparisons.
    if (rest.size() == 3 || end == nullptr || *end != 0 || !(ec >= 0.0f && ec <= 40.0f)) return false;
  }
  Medium m;
  // out changes only on success; "wet:ec=2.5" yields wet glass beads with conductivity 2.5.
  if (!ParseName(text, m)) return false;
  if (ec >= 0.0f) m.ec = ec;
  out = m;
  return true;
}

bool Medium::ParseName(const std::string& text, Medium& out) {
  if (text == "air") out = Air();
  else if (text == "water") out = Water();
  else if (text == "dry") out = DryGlassBeads();
  else if (text == "wet") out = WetGlassBeads();
  else {
    char* end = nullptr;
    const float m = std::strtof(text.c_str(), &end);
    // Other text is a moisture percent 0..100; "50%" and empty text fail.
    if (text.empty() || end == nullptr || *end != 0 || !(m >= 0.0f && m <= 100.0f)) return false;
    out = Material(m);
  }
  return true;
}

float Probe::AnalogOutput(int channel) const {
  const ParaGroup& dc = Group(kDeviceConfig);
  const ParaGroup& mp = Group(kMeasurePara);
  // While the event's low nibble is kAnalogOutputEvent, channel 2 shows temperature whatever
  // AnalogChannels says, so both outputs follow the writable Moist and CompMatTemp items.
  const bool testValues = (Group(kActionPara).Get<uint8_t>(kEventParameter) & 0x0F) == kAnalogOutputEvent;
  float value = 0, lo = 0, hi = 0;
  if (channel == 1) {
    value = mp.Get<float>(10);
    lo = dc.Get<uint8_t>(6);
    hi = dc.Get<uint8_t>(5);
  } else {
    // Channel 2 by AnalogChannels: 1 conductivity, 3 moisture deviation, else temperature.
    const uint8_t second = testValues ? 0 : dc.Get<uint8_t>(14);
    if (second == 1) {
      value = mp.Get<float>(15);
      lo = dc.Get<uint8_t>(16);
      hi = dc.Get<uint8_t>(15);
    } else if (second == 3) {
      double sum = 0, squares = 0;
      const size_t n = cycleSamples_.size();
      for (const auto& c : cycleSamples_) {
        sum += c.values[9];
        squares += static_cast<double>(c.values[9]) * c.values[9];
      }
      // Sample standard deviation over all kept cycles, 0 below two; 10 and 12 give sqrt((244 -
      // 242) / 1), about 1.41.
      value = n > 1 ? static_cast<float>(std::sqrt(std::max(0.0, (squares - sum * sum / n) / (n - 1)))) : 0.0f;
      lo = dc.Get<uint8_t>(27);
      hi = dc.Get<uint8_t>(26);
    } else {
      value = DecodeTemperature(mp.Get<float>(13));
      lo = dc.Get<int8_t>(8);
      hi = dc.Get<int8_t>(7);
    }
  }
  // hi not above lo gives share 0; moisture 25 in 0..50 gives 0.5.
  const float share = hi > lo ? std::clamp((value - lo) / (hi - lo), 0.0f, 1.0f) : 0.0f;
  const uint8_t adjust = dc.Get<uint8_t>(channel == 1 ? 9 : 10);
  // Adjust 128 is neutral; 138 adds 0.2 mA.
  const float ma = SpanMa(dc.Get<uint8_t>(13), share) + (static_cast<float>(adjust) - 128.0f) * kAdjustStepMa;
  const int bits = std::clamp<int>(dc.Get<uint8_t>(11), 1, 24);
  const float levels = static_cast<float>((1u << bits) - 1u);
  // Rounded to a DAC code and clamped to 0..20 mA: 12 bits give 4095 levels, 12.2 mA becomes code
  // 2498, about 12.2002 mA.
  const float code = std::clamp(std::round(ma / kDacFullScaleMa * levels), 0.0f, levels);
  return code * kDacFullScaleMa / levels;
}

float Probe::Noise(float sigma) {
  std::normal_distribution<float> n(0.0f, sigma);
  return n(rng_);
}

// Drift is a polynomial in (ASIC temperature - 25) without constant term; SetDefaults copies it
// into the ASIC coefficients, so drift set after SetDefaults goes uncompensated.
void Probe::SetAsicDrift(const std::array<double, 6>& drift) {
  drift_ = drift;
  drift_[0] = 0.0;
}

int32_t Probe::CountFor(double tPhys, float asicTemp) const {
  const double x = asicTemp - 25.0;
  double drift = 0.0;
  for (size_t k = 5; k >= 1; --k) drift = (drift + drift_[k]) * x;
  // Inverse of t = (count + offset) / factor * 1000: tPhys 500 gives 850 before drift, and
  // MeasTimes 16 makes the raw count 13600.
  const double calCount = tPhys * kTrueTFactor / 1000.0 - kTrueTOffset + drift;
  uint8_t divisor = Group(kDeviceConfig).Get<uint8_t>(2);
  if (divisor == 0) divisor = 1;
  return static_cast<int32_t>(std::lround(calCount * divisor));
}

float Probe::AsicTemperature(uint64_t nowMs) const {
  const float idle = medium_.temperature + 8.0f;
  // Idle sits 8 degrees above the medium until ASICTCRun reads 2 (finished); after that, the end
  // temperature if higher.
  if (!asicRunning_ && Group(kActionPara).Get<uint8_t>(4) != 2) return idle;
  const ParaGroup& cal = Group(kDeviceCali);
  const float end = static_cast<float>(cal.Get<uint8_t>(4));
  if (!asicRunning_) return std::max(idle, end);
  // ASICHeatTemp / 60 degrees per second, at least 0.25: the default 60 ramps 1 degree per second,
  // e.g. from 30.5 to end 65 in 34.5 s.
  const float rate = std::max(0.25f, cal.Get<uint8_t>(3) / 60.0f);  // degrees per second
  const float t = asicStartTemp_ + rate * static_cast<float>(nowMs - asicStartMs_) / 1000.0f;
  return std::min(t, std::max(end, asicStartTemp_));
}

Probe::Sample Probe::Measure(float asicTemp, bool modeCCycle) {
  Sample s{};
  const ParaGroup& dc = Group(kDeviceConfig);
  const ParaGroup& cal = Group(kDeviceCali);
  const ParaGroup& pc = Group(kProbeConfig);
  const ParaGroup& pcal = Group(kProbeCali);
  const float temperature = medium_.temperature + Noise(0.02f);
  const float measMatTemp = static_cast<float>(sensorGain_ * temperature + sensorOffset_);
  float mts[6];
  pc.GetCoeffs(13, mts);
  const float compMatTemp = mts[0] + mts[1] * measMatTemp;

  // Inverse of the hidden line tp = b0 + b1 t, which the factory writes as BasicCoeffs, so Poly(t,
  // b) returns tp plus noise.
  const double tPhys = (medium_.tp - trueB0_) / trueB1_ + Noise(0.4f);
  const int32_t count = CountFor(tPhys, asicTemp);
  uint8_t divisor = dc.Get<uint8_t>(2);
  if (divisor == 0) divisor = 1;
  float a[6], b[6], st[6], m[6], tc[6], den[6];
  cal.GetCoeffs(1, a);
  pcal.GetCoeffs(1, b);
  pcal.GetCoeffs(2, st);
  // ActCalItem k (at most 15) selects numbers 8+8k, 10+8k, 12+8k; item 2 reads 24, 26, 28.
  const uint8_t act = std::min<uint8_t>(Group(kActionPara).Get<uint8_t>(7), 15);
  pcal.GetCoeffs(static_cast<uint8_t>(8 + 8 * act), m);
  pcal.GetCoeffs(static_cast<uint8_t>(10 + 8 * act), tc);
  pcal.GetCoeffs(static_cast<uint8_t>(12 + 8 * act), den);
  const float calCount = static_cast<float>(count) / static_cast<float>(divisor);
  // Cancels the drift CountFor added, since the factory ASIC coefficients equal it; t then returns
  // to tPhys, e.g. (850 + 150) / 2000 * 1000 = 500.
  const float asicCount = calCount - Poly(asicTemp - 25.0f, a);
  const float tOffset = cal.Get<float>(6), tFactor = cal.Get<float>(7);
  const float t = tFactor != 0.0f ? (asicCount + tOffset) / tFactor * 1000.0f : 0.0f;
  float tp = Poly(t, b);
  if (modeCCycle && Group(kSysPara).Get<float>(3) > kModeCTempTermFirmware) {
    // Mode C of the newer firmware compensates tp for the material
    // temperature with the first three standard coefficients.
    const float d = compMatTemp - st[0];
    tp = (st[2] * d + 1.0f) * tp + st[1] * d;
  }
  // tc0 is a reference temperature, tc1 an offset and tc2 a relative change per degree; tp 625
  // gives standard 43.80, Sand's item 44.79, and the default tc {25, 0, 0} leaves it unchanged.
  const float stdMst = Poly(tp, st);
  const float matMst = Poly(stdMst, m);
  const float dT = compMatTemp - tc[0];
  const float tempMst = (tc[2] * dT + 1.0f) * matMst + tc[1] * dT;
  const float moist = Poly(tempMst, den);
  // Conductivity lowers the level 3 per unit; the default ConductCoeffs undo this: a levelBase_ of
  // 70 and ec 2 give 64, then 70/3 - 64/3 = 2.
  float level = static_cast<float>(levelBase_ - 3.0 * medium_.ec) + Noise(0.3f);
  level = std::clamp(level, 0.0f, 127.0f);
  float cc[6];
  pc.GetCoeffs(14, cc);
  const float ec = cc[0] + cc[1] * level;

  // The int32 count sits bit for bit in the first float slot; ModeCCycle copies it back with
  // memcpy.
  std::memcpy(&s.values[0], &count, 4);
  s.values[1] = calCount;
  s.values[2] = asicCount;
  s.values[3] = asicTemp;
  s.values[4] = t;
  s.values[5] = tp;
  s.values[6] = stdMst;
  s.values[7] = matMst;
  s.values[8] = tempMst;
  s.values[9] = moist;
  s.values[10] = level;
  s.values[11] = EncodeTemperature(measMatTemp);
  s.values[12] = EncodeTemperature(compMatTemp);
  s.values[13] = medium_.density;
  s.values[14] = ec;
  s.values[15] = 0.0f;
  return s;
}

void Probe::CompleteMeasurement(uint64_t atMs) {
  measuring_ = false;
  Group(kActionPara).Set<uint8_t>(6, 0);
  // The ASIC temperature is taken at atMs, the scheduled finish, which Advance may pass later.
  const Sample s = Measure(AsicTemperature(atMs));
  // 64 bytes: the 16 values over measure items 1..16, laid out in this order by BuildGroups.
  std::memcpy(Group(kMeasurePara).Block().data(), s.values, 64);
  lastLevel_ = s.values[10];
}

void Probe::ModeCCycle(uint64_t atMs) {
  const Sample s = Measure(AsicTemperature(atMs), true);
  std::memcpy(Group(kMeasurePara).Block().data(), s.values, 64);
  // Newest first, at most 64 kept.
  cycleSamples_.push_front(s);
  if (cycleSamples_.size() > 64) cycleSamples_.pop_back();
  ++totalCycles_;
  // Averages over the averaging window (AverageTime seconds of cycles).
  const ParaGroup& ap = Group(kApplPara);
  const uint32_t period = 1000u + std::min<uint32_t>(Group(kDeviceConfig).Get<uint32_t>(3), 60000u);
  // AverageTime 10 s at SleepTimeModeC 4000 (period 5000 ms) gives 2 cycles; 0 still gives 1.
  size_t window = std::clamp<size_t>(ap.Get<uint16_t>(3) * 1000u / period, 1, 64);
  window = std::min(window, cycleSamples_.size());
  double moist = 0, tdr = 0, tp = 0;
  for (size_t i = 0; i < window; ++i) {
    moist += cycleSamples_[i].values[9];
    tdr += cycleSamples_[i].values[10];
    tp += cycleSamples_[i].values[5];
  }
  ParaGroup& st = Group(kStatisPara);
  st.Set<float>(1, static_cast<float>(moist / static_cast<double>(window)));
  st.Set<float>(2, static_cast<float>(tdr / static_cast<double>(window)));
  st.Set<float>(3, s.values[14]);
  st.Set<float>(4, s.values[12]);
  // Both counts take totalCycles_ modulo 65536.
  st.Set<uint16_t>(5, static_cast<uint16_t>(totalCycles_));
  st.Set<uint16_t>(6, static_cast<uint16_t>(totalCycles_));
  int32_t c0 = 0, c1 = 0;
  std::memcpy(&c0, &cycleSamples_[0].values[0], 4);
  if (cycleSamples_.size() > 1) std::memcpy(&c1, &cycleSamples_[1].values[0], 4);
  // Absolute difference of the two newest raw counts.
  st.Set<uint16_t>(7, static_cast<uint16_t>(cycleSamples_.size() > 1 ? std::abs(c0 - c1) : 0));
  st.Set<float>(8, static_cast<float>(tp / static_cast<double>(window)));
  // The four newest values; slots without a cycle read 0.
  for (size_t i = 0; i < 4; ++i) {
    const bool have = i < cycleSamples_.size();
    st.Set<float>(9, have ? cycleSamples_[i].values[9] : 0.0f, i);
    st.Set<float>(10, have ? cycleSamples_[i].values[10] : 0.0f, i);
  }
}

void Probe::Advance(uint64_t nowMs) {
  nowMs_ = nowMs;
  ParaGroup& act = Group(kActionPara);
  // A pending measurement completes first, so a mode C cycle in the same call overwrites its
  // block.
  if (measuring_ && !neverFinishes_ && nowMs >= measureDoneMs_) CompleteMeasurement(measureDoneMs_);
  if (asicRunning_ && !scriptedRun_) {
    const float end = static_cast<float>(Group(kDeviceCali).Get<uint8_t>(4));
    if (AsicTemperature(nowMs) >= std::max(end, asicStartTemp_)) {
      asicRunning_ = false;
      act.Set<uint8_t>(4, 2);  // finished
    }
  }
  // Mode C needs the event's low nibble 0 and MeasureMode 2; outside it lastCycleMs_ follows the
  // clock, so entering it waits one full period instead of catching up.
  const bool modeC = (act.Get<uint8_t>(3) & 0x0F) == 0 && Group(kDeviceConfig).Get<uint8_t>(1) == 2;
  if (!modeC) {
    lastCycleMs_ = nowMs;
    return;
  }
  const uint64_t period = 1000u + std::min<uint32_t>(Group(kDeviceConfig).Get<uint32_t>(3), 60000u);
  if (nowMs < lastCycleMs_ + period) return;
  // Period 1000, last 0, now 100000: 100 cycles, the first 36 only counted, cycles at
  // 37000..100000 run; the remainder carries over.
  const uint64_t cycles = (nowMs - lastCycleMs_) / period;
  // Only the newest cycles leave a trace in the statistics block.
  const uint64_t run = std::min<uint64_t>(cycles, 64);
  totalCycles_ += static_cast<uint32_t>(cycles - run);
  for (uint64_t i = cycles - run; i < cycles; ++i) ModeCCycle(lastCycleMs_ + (i + 1) * period);
  lastCycleMs_ += cycles * period;
}

double Probe::TrueMeasuringTime() const { return (medium_.tp - trueB0_) / trueB1_; }

double Probe::TrueMeasuringLevel() const { return std::clamp(levelBase_ - 3.0 * medium_.ec, 5.0, 100.0); }

double Probe::CurveTime(double level) const {
  // Measuring point: the t the probe measures in its medium at the level it
  // measures at. The edge above it bends over so that the gradient over the
  // firmware's distance reaches the firmware's gradient one step-down above.
  const double tm = TrueMeasuringTime();
  const double lm = TrueMeasuringLevel();
  const double reflect = lm + kCurveStepDown;
  // Slope 1.5 + tau / (135 - level) reaches 31 at reflect - 5: lm 40 gives tau 29.5 * 75 = 2212.5
  // and slope 31 at level 60.
  const double tau = std::max(100.0, (kCurveGradient - kPreEdgeSlope) * (kCurveTop - reflect + kCurveDistance / 2.0));
  // Level lm gives tm; the log needs level below kCurveTop.
  return tm + kPreEdgeSlope * (level - lm) + tau * std::log((kCurveTop - lm) / (kCurveTop - level));
}

std::vector<uint8_t> Probe::TdrScan(uint8_t start, uint8_t end, uint8_t span, uint16_t measNum) {
  std::vector<uint8_t> out;
  // measNum 1 gives sigma 8.5, 16 gives 2.5, 0 counts as 1.
  const float sigma = 0.5f + 8.0f / std::sqrt(static_cast<float>(std::max<uint16_t>(measNum, 1)));
  for (int level = start; level <= end; level += span) {
    const int32_t t = static_cast<int32_t>(std::lround(CurveTime(level) + Noise(sigma)));
    // Each point: the level byte, then t as 32 bits, low byte first.
    out.push_back(static_cast<uint8_t>(level));
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(t) >> (8 * b)));
  }
  return out;
}

}  // namespace sim
