#include "sim/Probe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "buslink/Crc8.h"
#include "sim/Firmware.h"
#include "sim/UnlockWord.h"

namespace sim {

namespace {

// Counter electronics shared by every probe of the type: t = (ASICCount +
// offset) / factor * 1000. The factory writes these values as device
// calibration parameters 6 and 7.
constexpr double kTrueTOffset = 150.0;
constexpr double kTrueTFactor = 2000.0;
// The standard calibration the factory writes (standard coefficients and the
// tp-moisture table): moisture = s0 + s1 * tp + s2 * tp^2, through air (tp 60,
// 0 %), wet glass beads (tp 625, 43.8 %, the reference pair of balancing and
// of the production check window 42 to 47 %) and water (tp 1000, 100 %). Dry
// glass beads (tp 145) read 3.4 %.
constexpr float kStdCoeffs[6] = {-1.7652419f, 0.024802962f, 7.6962280e-5f, 0, 0, 0};
// Firmware versions above this one add a temperature term to tp in mode C.
constexpr float kModeCTempTermFirmware = 2.200614f;
// Reflection curve: the level at which the edge would end, the gradient below
// the edge, and the firmware defaults that the curve is shaped for.
constexpr double kCurveTop = 135.0;
constexpr double kPreEdgeSlope = 1.5;
constexpr double kCurveGradient = 31.0;
constexpr double kCurveStepDown = 25.0;
constexpr double kCurveDistance = 10.0;
constexpr uint8_t kImageMagic0 = 'K', kImageMagic1 = 'V', kImageVersion = 1;
constexpr uint32_t kWholeCaliReadMs = 300;
constexpr uint32_t kWholeCaliWriteMs = 1500;
// Analog outputs: the event that drives them from the test values, the trim of
// one adjustment step, the DAC's full scale, and the warnings of a test value
// outside its range.
constexpr uint8_t kAnalogOutputEvent = 2;
constexpr float kAdjustStepMa = 0.02f;
constexpr float kDacFullScaleMa = 20.0f;
constexpr uint8_t kMoistTooLarge = 132, kMoistTooSmall = 133, kTempTooLarge = 134, kTempTooSmall = 135;

float Poly(float x, const float c[6]) {
  return ((((c[5] * x + c[4]) * x + c[3]) * x + c[2]) * x + c[1]) * x + c[0];
}

// Temperatures travel as reals; a negative one is sent the way the firmware
// keeps it: its tenths negated in 16 bits, read unsigned, divided by 10.
float EncodeTemperature(float t) {
  if (t >= 0) return t;
  const int tenths = static_cast<int>(std::lround(-t * 10.0f));
  return static_cast<float>(static_cast<uint16_t>(-tenths)) / 10.0f;
}

float DecodeTemperature(float t) { return t > 3276.7f ? (t * 10.0f - 65536.0f) / 10.0f : t; }

// Output current of a share (0..1) of the range in an output mode.
float SpanMa(uint8_t mode, float share) {
  switch (mode) {
    case 1: return 4.0f + 16.0f * share;
    case 2: return 20.0f - 20.0f * share;
    case 3: return 20.0f - 16.0f * share;
    default: return 20.0f * share;
  }
}

ParaDef D(uint8_t n, uint8_t type, uint8_t loc, uint8_t acc, const char* name, uint16_t len, bool service = false) {
  ParaDef d;
  d.number = n;
  d.type = type;
  d.location = loc;
  d.access = acc;
  d.name = name;
  d.length = len;
  d.service = service;
  return d;
}

bool IsEpr(uint8_t location) { return location == kEPRDevice || location == kEPRProbe; }

}  // namespace

Medium Medium::Air() { return Medium{"air", 60.0f, 0.0f, 0.0f, 22.5f}; }
Medium Medium::Water() { return Medium{"water", 1000.0f, 0.05f, 1.0f, 22.5f}; }
Medium Medium::DryGlassBeads() { return Medium{"dry glass beads", 145.0f, 0.0f, 1.55f, 22.5f}; }
Medium Medium::WetGlassBeads() { return Medium{"wet glass beads", 625.0f, 0.3f, 1.55f, 22.5f}; }
Medium Medium::Material(float m) {
  // The tp at which the standard calibration reads m: 0 % gives tp 60, 100 % gives 1000.
  const double a = kStdCoeffs[0] - m, b = kStdCoeffs[1], c = kStdCoeffs[2];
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
    if (rest.size() == 3 || end == nullptr || *end != 0 || !(ec >= 0.0f && ec <= 40.0f)) return false;
  }
  Medium m;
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
    if (text.empty() || end == nullptr || *end != 0 || !(m >= 0.0f && m <= 100.0f)) return false;
    out = Material(m);
  }
  return true;
}

Probe::Probe(const ProbeSetup& setup, uint64_t seed) : medium_(setup.medium), rng_(seed ^ (0x9E3779B97F4A7C15ull * (setup.serialNo + 1))) {
  // Each probe's electronics differ a little from the next one's.
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  trueB0_ = -600.0 + 20.0 * u(rng_);
  trueB1_ = 0.4 + 0.01 * u(rng_);
  drift_ = {0.0, 3.0 + 0.5 * u(rng_), 0.02 + 0.005 * u(rng_), 0.0, 0.0, 0.0};
  sensorOffset_ = 0.4 * u(rng_);
  levelBase_ = 62.0 + 2.0 * u(rng_);
  sensorGain_ = 1.0 + 0.01 * u(rng_);
  if (setup.hasAsicDrift) SetAsicDrift(setup.asicDrift);
  BuildGroups(setup);
  SetDefaults();
  selfTestStatus_ = setup.selfTestStatus;
  if (setup.eepromLength != 0) Group(kDeviceConfig).Set<uint16_t>(12, setup.eepromLength);
  ParaGroup& sys = Group(kSysPara);
  sys.Set<uint32_t>(1, setup.serialNo);
  sys.Set<float>(2, setup.hwVersion);
  sys.Set<float>(3, setup.fwVersion);
  sys.Set<uint16_t>(4, setup.baud100);
  sys.SetText(5, setup.moduleCode != 0 ? setup.name.substr(0, 15) : setup.name);
  if (setup.moduleCode != 0 && sys.ItemLength(5) > 16) sys.Item(5)[16] = setup.moduleCode;
  if (setup.sdi12Address != 0) {
    sdi12Active_ = true;
    Group(kDeviceConfig).Set<uint8_t>(25, 1);
    Group(kDeviceConfig).Set<uint8_t>(28, static_cast<uint8_t>(setup.sdi12Address));
  }
  // An unbalanced probe: basic coefficients other than its electronics'.
  if (setup.hasBasic) Group(kProbeCali).SetCoeffs(1, setup.basic.data());
}

void Probe::BuildGroups(const ProbeSetup& setup) {
  groups_.resize(kGroupCount);
  // The firmware offers only the parameters of its level.
  const bool wideKeepTimes = firmware::WideKeepTimes(setup.fwVersion);
  const int level = firmware::Level(setup.fwVersion);
  const bool deviation = firmware::HasDeviation(setup.fwVersion);
  groups_[kSysPara] = ParaGroup(GroupGetCommand(kSysPara), {
      // The serial number lives in the plug's own EEPROM, so an EEPROM image
      // copied from another probe leaves it alone.
      D(1, kUInt32, kEPRPlug, kWR, "SerialNo", 4, true),
      D(2, kFloat32, kEPRDevice, kWR, "HWVersion", 4, true),
      D(3, kFloat32, kROM, kOR, "FWVersion", 4),
      D(4, kUInt16, kEPRDevice, kWR, "ResetBaudrate", 2),
      D(5, kArrUInt8, kEPRDevice, kWR, "ProbeName", 22, true),
  });
  std::vector<ParaDef> deviceConfig = {
      D(1, kUInt8, kRAM, kWR, "MeasureMode", 1),
      D(2, kUInt8, kEPRDevice, kWR, "MeasTimes", 1),
      D(3, kUInt32, kEPRDevice, kWR, "SleepTimeModeC", 4),
      D(4, kUInt16, kEPRDevice, kWR, "WaitTimeModeB", 2),
      D(5, kUInt8, kEPRDevice, kWR, "MoistRangeMax", 1),
      D(6, kUInt8, kEPRDevice, kWR, "MoistRangeMin", 1),
      D(7, kInt8, kEPRDevice, kWR, "TempRangeMax", 1),
      D(8, kInt8, kEPRDevice, kWR, "TempRangeMin", 1),
      D(9, kUInt8, kEPRDevice, kWR, "MoistAdjust", 1),
      D(10, kUInt8, kEPRDevice, kWR, "TempAdjust", 1),
      D(11, kUInt8, kROM, kOR, "DACResolution", 1),
      D(12, kUInt16, kROM, kOR, "EEPROMLength", 2),
      D(13, kUInt8, kEPRDevice, kWR, "OutputMode", 1),
      D(14, kUInt8, kEPRDevice, kWR, "AnalogChannels", 1),
      D(15, kUInt8, kEPRDevice, kWR, "ECRangeMax", 1),
      D(16, kUInt8, kEPRDevice, kWR, "ECRangeMin", 1),
      D(17, kArrFloat32, kEPRDevice, kWR, "FilterValues", 24),
      D(19, kUInt8, kEPRDevice, kWR, "DefaultMeasMode", 1),
      D(24, kUInt8, kEPRDevice, kWR, "Bus", 1),
      D(25, kUInt8, kEPRDevice, kOR, "Protocol", 1),
  };
  if (deviation) {
    deviceConfig.push_back(D(26, kUInt8, kEPRDevice, kWR, "MoistDevRangeMax", 1));
    deviceConfig.push_back(D(27, kUInt8, kEPRDevice, kWR, "MoistDevRangeMin", 1));
  }
  deviceConfig.push_back(D(28, kUInt8, kEPRDevice, kWR, "SDI12Address", 1));
  groups_[kDeviceConfig] = ParaGroup(GroupGetCommand(kDeviceConfig), std::move(deviceConfig));
  groups_[kDeviceCali] = ParaGroup(GroupGetCommand(kDeviceCali), {
      D(1, kArrFloat32, kEPRDevice, kWR, "ASICCoeffs", 24, true),
      D(2, kInt8, kEPRDevice, kWR, "ASICStartTemp", 1, true),
      D(3, kUInt8, kEPRDevice, kWR, "ASICHeatTemp", 1, true),
      D(4, kUInt8, kEPRDevice, kWR, "ASICEndTemp", 1, true),
      D(5, kUInt8, kEPRDevice, kWR, "ASICSpanTemp", 1, true),
      D(6, kFloat32, kEPRDevice, kWR, "tOffset", 4, true),
      D(7, kFloat32, kEPRDevice, kWR, "tFactor", 4, true),
  });
  groups_[kProbeConfig] = ParaGroup(GroupGetCommand(kProbeConfig), {
      D(1, kUInt16, kEPRProbe, kWR, "Gradient", 2, true),
      D(2, kUInt8, kEPRProbe, kWR, "StartPoint", 1, true),
      D(3, kUInt8, kEPRProbe, kWR, "GradHLDist", 1, true),
      D(4, kUInt8, kROM, kOR, "EndPoint", 1),
      D(5, kUInt8, kEPRProbe, kWR, "StepDown", 1, true),
      D(6, kUInt16, kEPRProbe, kOR, "RodLength", 2),
      D(13, kArrFloat32, kEPRProbe, kWR, "MatTempSensorCoeff", 24),
      D(14, kArrFloat32, kEPRProbe, kWR, "ConductCoeffs", 24),
      D(16, kInt8, kEPRProbe, kWR, "GradientPulse", 1),
  });
  std::vector<ParaDef> cali = {
      D(1, kArrFloat32, kEPRProbe, kWR, "BasicCoeffs", 24),
      D(2, kArrFloat32, kEPRProbe, kWR, "StdCoeffs", 24),
      D(3, kUInt8, kEPRProbe, kWR, "DefaultCalItem", 1),
  };
  for (int k = 0; k < 16; ++k) {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "Cal%02d", k);
    const std::string p = prefix;
    const auto n = [k](int base) { return static_cast<uint8_t>(base + 8 * k); };
    cali.push_back(D(n(5), kUInt16, kEPRProbe, kWR, (p + "ID").c_str(), 2));
    cali.push_back(D(n(6), kArrUInt8, kEPRProbe, kWR, (p + "Name").c_str(), 32));
    cali.push_back(D(n(7), kUInt16, kEPRProbe, kWR, (p + "MatID").c_str(), 2));
    cali.push_back(D(n(8), kArrFloat32, kEPRProbe, kWR, (p + "MatCoeffs").c_str(), 24));
    cali.push_back(D(n(9), kUInt16, kEPRProbe, kWR, (p + "TempID").c_str(), 2));
    cali.push_back(D(n(10), kArrFloat32, kEPRProbe, kWR, (p + "TempCoeffs").c_str(), 24));
    cali.push_back(D(n(11), kUInt16, kEPRProbe, kWR, (p + "DenID").c_str(), 2));
    cali.push_back(D(n(12), kArrFloat32, kEPRProbe, kWR, (p + "DenCoeffs").c_str(), 24));
  }
  groups_[kProbeCali] = ParaGroup(GroupGetCommand(kProbeCali), std::move(cali));
  groups_[kActionPara] = ParaGroup(GroupGetCommand(kActionPara), {
      D(1, kUInt8, kRAM, kWR, "Restart", 1),
      D(2, kUInt8, kRAM, kWR, "ClearErrors", 1),
      D(3, kUInt8, kRAM, kWR, "Event", 1),
      D(4, kUInt8, kRAM, kWR, "ASICTCRun", 1, true),
      D(5, kUInt8, kRAM, kWR, "Sleep", 1),
      D(6, kUInt8, kRAM, kWR, "MeasureStart", 1),
      D(7, kUInt8, kRAM, kWR, "ActCalItem", 1),
      D(9, kUInt16, kRAM, kWR, "UnlockWord", 2),
      D(10, kFloat32, kRAM, kOR, "PowerVoltage", 4),
      D(11, kArrUInt8, kRAM, kWR, "SelfTest", 4, true),
  });
  groups_[kMeasurePara] = ParaGroup(GroupGetCommand(kMeasurePara), {
      D(1, kInt32, kRAM, kOR, "MesCount", 4),
      D(2, kFloat32, kRAM, kOR, "CalCount", 4),
      D(3, kFloat32, kRAM, kOR, "ASICCount", 4),
      D(4, kFloat32, kRAM, kOR, "ASICTemp", 4),
      D(5, kFloat32, kRAM, kOR, "t", 4),
      D(6, kFloat32, kRAM, kOR, "tp", 4),
      D(7, kFloat32, kRAM, kOR, "StdMst", 4),
      D(8, kFloat32, kRAM, kOR, "MatMst", 4),
      D(9, kFloat32, kRAM, kOR, "TempMst", 4),
      D(10, kFloat32, kRAM, kWR, "Moist", 4),
      D(11, kFloat32, kRAM, kOR, "TDRLevel", 4),
      D(12, kFloat32, kRAM, kOR, "MeasMatTemp", 4),
      D(13, kFloat32, kRAM, kWR, "CompMatTemp", 4),
      D(14, kFloat32, kRAM, kOR, "Density", 4),
      D(15, kFloat32, kRAM, kOR, "EC", 4),
      D(16, kFloat32, kRAM, kOR, "Info2", 4),
  });
  groups_[kTpMoist] = ParaGroup(GroupGetCommand(kTpMoist), {
      D(1, kUInt8, kEPRProbe, kWR, "TpMoistMode", 1),
      D(2, kArrFloat32, kEPRProbe, kWR, "TpMoistCoeffs", 24),
      D(3, kFloat32, kEPRProbe, kWR, "TpMin", 4),
      D(4, kFloat32, kEPRProbe, kWR, "TpMax", 4),
      D(5, kFloat32, kEPRProbe, kWR, "MoistMin", 4),
      D(6, kFloat32, kEPRProbe, kWR, "MoistMax", 4),
      D(7, kArrFloat32, kEPRProbe, kWR, "TpMoistTable", 1024),
  });
  const uint8_t keepType = wideKeepTimes ? kUInt16 : kUInt8;
  const uint16_t keepLen = wideKeepTimes ? 2 : 1;
  std::vector<ParaDef> appl = {D(1, kUInt8, kEPRDevice, kWR, "AverageMode", 1)};
  if (level >= 1) appl.push_back(D(2, kUInt8, kEPRDevice, kWR, "KalmanWithBoost", 1));
  appl.push_back(D(3, kUInt16, kEPRDevice, kWR, "AverageTime", 2));
  appl.push_back(D(4, kUInt16, kEPRDevice, kWR, "NoMaterialDelay", 2));
  appl.push_back(D(5, kUInt8, kEPRDevice, kWR, "NoMaterialLevel", 1));
  appl.push_back(D(7, keepType, kEPRDevice, kWR, "UpperLimitKeepTime", keepLen));
  appl.push_back(D(8, keepType, kEPRDevice, kWR, "LowerLimitKeepTime", keepLen));
  if (level >= 1) {
    appl.push_back(D(13, kFloat32, kEPRDevice, kWR, "Boost", 4));
    appl.push_back(D(14, kFloat32, kEPRDevice, kWR, "Offset", 4));
  }
  if (level >= 2) appl.push_back(D(15, kUInt8, kEPRDevice, kWR, "OffsetFactor", 1));
  if (level >= 3) appl.push_back(D(16, kUInt8, kEPRDevice, kWR, "InvalidMeasCount", 1));
  if (level >= 2) appl.push_back(D(17, kUInt16, kEPRDevice, kWR, "Weight", 2));
  if (deviation) appl.push_back(D(18, kUInt8, kEPRDevice, kWR, "MoistStdDevCnt", 1));
  groups_[kApplPara] = ParaGroup(GroupGetCommand(kApplPara), std::move(appl));
  groups_[kStatisPara] = ParaGroup(GroupGetCommand(kStatisPara), {
      D(1, kFloat32, kRAM, kOR, "MoistAve", 4),
      D(2, kFloat32, kRAM, kOR, "TDRAve", 4),
      D(3, kFloat32, kRAM, kOR, "EC", 4),
      D(4, kFloat32, kRAM, kOR, "MatTemp", 4),
      D(5, kUInt16, kRAM, kOR, "ValidCount", 2),
      D(6, kUInt16, kRAM, kOR, "TotalCount", 2),
      D(7, kUInt16, kRAM, kOR, "DeltaCount", 2),
      D(8, kFloat32, kRAM, kOR, "tpAve", 4),
      D(9, kArrFloat32, kRAM, kOR, "Moist", 16),
      D(10, kArrFloat32, kRAM, kOR, "TDR", 16),
  });
  groups_[kErrorPara] = ParaGroup(GroupGetCommand(kErrorPara), {
      D(1, kUInt16, kRAM, kWR, "ErrorCount", 2),
      D(2, kUInt8, kRAM, kWR, "LastError", 1),
      D(3, kArrUInt8, kRAM, kWR, "ErrorLog", 8),
      D(4, kUInt16, kEPRDevice, kWR, "PowerFailCount", 2),
  });
}

void Probe::SetDefaults() {
  ParaGroup& dc = Group(kDeviceConfig);
  dc.Set<uint8_t>(1, 0);
  dc.Set<uint8_t>(2, 16);
  dc.Set<uint32_t>(3, 0);
  dc.Set<uint16_t>(4, 1000);
  dc.Set<uint8_t>(5, 50);
  dc.Set<uint8_t>(6, 0);
  dc.Set<int8_t>(7, 70);
  dc.Set<int8_t>(8, -20);
  dc.Set<uint8_t>(9, 128);
  dc.Set<uint8_t>(10, 128);
  dc.Set<uint8_t>(11, 12);
  dc.Set<uint8_t>(13, 1);
  dc.Set<uint8_t>(14, 0);
  dc.Set<uint8_t>(15, 20);
  dc.Set<uint8_t>(16, 0);
  const float filter[6] = {0.5f, 2.0f, 2.0f, 0.1f, 0.2f, 0.3f};
  dc.SetCoeffs(17, filter);
  dc.Set<uint8_t>(19, 0);
  dc.Set<uint8_t>(26, 10);
  dc.Set<uint8_t>(28, '0');

  ParaGroup& cal = Group(kDeviceCali);
  // The factory's ASIC coefficients compensate the probe's drift.
  float asic[6] = {};
  for (size_t k = 1; k < 6; ++k) asic[k] = static_cast<float>(drift_[k]);
  cal.SetCoeffs(1, asic);
  cal.Set<int8_t>(2, 20);
  cal.Set<uint8_t>(3, 60);
  cal.Set<uint8_t>(4, 65);
  cal.Set<uint8_t>(5, 5);
  cal.Set<float>(6, static_cast<float>(kTrueTOffset));
  cal.Set<float>(7, static_cast<float>(kTrueTFactor));

  ParaGroup& pc = Group(kProbeConfig);
  pc.Set<uint16_t>(1, 31);
  pc.Set<uint8_t>(2, 30);
  pc.Set<uint8_t>(3, 10);
  pc.Set<uint8_t>(4, 127);
  pc.Set<uint8_t>(5, 25);
  pc.Set<uint16_t>(6, 160);
  const float mts[6] = {0.0f, 1.0f, 0, 0, 0, 0};
  pc.SetCoeffs(13, mts);
  // Conductivity of the medium = c0 + c1 * TDR level; the level falls by 3 per mS/cm.
  const float cc[6] = {static_cast<float>(levelBase_ / 3.0), -1.0f / 3.0f, 0, 0, 0, 0};
  pc.SetCoeffs(14, cc);
  pc.Set<int8_t>(16, 1);

  ParaGroup& pcal = Group(kProbeCali);
  const float basic[6] = {static_cast<float>(trueB0_), static_cast<float>(trueB1_), 0, 0, 0, 0};
  pcal.SetCoeffs(1, basic);
  pcal.SetCoeffs(2, kStdCoeffs);
  pcal.Set<uint8_t>(3, 0);
  const float identity[6] = {0.0f, 1.0f, 0, 0, 0, 0};
  const float temp[6] = {25.0f, 0.0f, 0.0f, 0, 0, 0};
  const char* names[3] = {"Standard", "Sand", "Clay"};
  const float mat[3][6] = {{0, 1, 0, 0, 0, 0}, {-1.2f, 1.05f, 0, 0, 0, 0}, {2.5f, 0.92f, 0.0008f, 0, 0, 0}};
  for (int k = 0; k < 16; ++k) {
    const auto n = [k](int base) { return static_cast<uint8_t>(base + 8 * k); };
    if (k < 3) {
      pcal.Set<uint16_t>(n(5), static_cast<uint16_t>(k + 1));
      pcal.SetText(n(6), names[k]);
      pcal.Set<uint16_t>(n(7), static_cast<uint16_t>(k + 1));
      pcal.SetCoeffs(n(8), mat[k]);
      pcal.Set<uint16_t>(n(9), 1);
      pcal.Set<uint16_t>(n(11), 1);
    } else {
      pcal.SetCoeffs(n(8), identity);
    }
    pcal.SetCoeffs(n(10), temp);
    pcal.SetCoeffs(n(12), identity);
  }

  ParaGroup& tpm = Group(kTpMoist);
  const float* tpmc = kStdCoeffs;
  tpm.SetCoeffs(2, tpmc);
  tpm.Set<float>(3, 40.0f);
  tpm.Set<float>(4, 1200.0f);
  tpm.Set<float>(5, 0.0f);
  tpm.Set<float>(6, 100.0f);
  // Standard moisture at tp = 40, 45, ... 1315 (256 points).
  for (size_t i = 0; i < 256; ++i) tpm.Set<float>(7, Poly(40.0f + 5.0f * static_cast<float>(i), tpmc), i);

  ParaGroup& ap = Group(kApplPara);
  ap.Set<uint16_t>(3, 10);
  ap.Set<uint16_t>(4, 5);
  ap.Set<uint8_t>(5, 3);
  if (ap.ItemLength(7) == 2) {
    ap.Set<uint16_t>(7, 30);
    ap.Set<uint16_t>(8, 30);
  } else {
    ap.Set<uint8_t>(7, 30);
    ap.Set<uint8_t>(8, 30);
  }
  ap.Set<float>(13, 1.0f);
  ap.Set<uint8_t>(16, 3);
  ap.Set<uint16_t>(17, 8);
  ap.Set<uint8_t>(18, 10);

  // The image holds every EEPROM item behind its header, rounded up to 256 bytes.
  size_t epr = 4;
  for (const auto& g : groups_)
    for (const auto& d : g.Defs())
      if (IsEpr(d.location)) epr += d.length;
  dc.Set<uint16_t>(12, static_cast<uint16_t>((epr + 255) / 256 * 256));
  Group(kActionPara).Set<float>(10, 12.1f);
}

float Probe::AnalogOutput(int channel) const {
  const ParaGroup& dc = Group(kDeviceConfig);
  const ParaGroup& mp = Group(kMeasurePara);
  const bool testValues = (Group(kActionPara).Get<uint8_t>(kEventParameter) & 0x0F) == kAnalogOutputEvent;
  float value = 0, lo = 0, hi = 0;
  if (channel == 1) {
    value = mp.Get<float>(10);
    lo = dc.Get<uint8_t>(6);
    hi = dc.Get<uint8_t>(5);
  } else {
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
      value = n > 1 ? static_cast<float>(std::sqrt(std::max(0.0, (squares - sum * sum / n) / (n - 1)))) : 0.0f;
      lo = dc.Get<uint8_t>(27);
      hi = dc.Get<uint8_t>(26);
    } else {
      value = DecodeTemperature(mp.Get<float>(13));
      lo = dc.Get<int8_t>(8);
      hi = dc.Get<int8_t>(7);
    }
  }
  const float share = hi > lo ? std::clamp((value - lo) / (hi - lo), 0.0f, 1.0f) : 0.0f;
  const uint8_t adjust = dc.Get<uint8_t>(channel == 1 ? 9 : 10);
  const float ma = SpanMa(dc.Get<uint8_t>(13), share) + (static_cast<float>(adjust) - 128.0f) * kAdjustStepMa;
  const int bits = std::clamp<int>(dc.Get<uint8_t>(11), 1, 24);
  const float levels = static_cast<float>((1u << bits) - 1u);
  const float code = std::clamp(std::round(ma / kDacFullScaleMa * levels), 0.0f, levels);
  return code * kDacFullScaleMa / levels;
}

uint32_t Probe::SerialNo() const { return Group(kSysPara).Get<uint32_t>(1) & 0xFFFFFFu; }
uint16_t Probe::Baud100() const { return Group(kSysPara).Get<uint16_t>(4); }

uint8_t Probe::EventByte() const {
  const uint8_t e = Group(kActionPara).Get<uint8_t>(3) & 0x0F;
  return static_cast<uint8_t>(e | (eventEntered_ ? 0x80 : 0x00));
}

bool Probe::InRange(uint32_t serialNo, uint32_t code) {
  code &= 0xFFFFFFu;
  if (code == 0) return false;
  const uint32_t marker = code & (~code + 1u);
  const uint32_t min = code & ~marker;
  const uint32_t max = code | (marker | (marker - 1u));
  const uint32_t sn = serialNo & 0xFFFFFFu;
  return sn >= min && sn <= max;
}

float Probe::Noise(float sigma) {
  std::normal_distribution<float> n(0.0f, sigma);
  return n(rng_);
}

void Probe::SetAsicDrift(const std::array<double, 6>& drift) {
  drift_ = drift;
  drift_[0] = 0.0;
}

int32_t Probe::CountFor(double tPhys, float asicTemp) const {
  const double x = asicTemp - 25.0;
  double drift = 0.0;
  for (size_t k = 5; k >= 1; --k) drift = (drift + drift_[k]) * x;
  const double calCount = tPhys * kTrueTFactor / 1000.0 - kTrueTOffset + drift;
  uint8_t divisor = Group(kDeviceConfig).Get<uint8_t>(2);
  if (divisor == 0) divisor = 1;
  return static_cast<int32_t>(std::lround(calCount * divisor));
}

float Probe::AsicTemperature(uint64_t nowMs) const {
  const float idle = medium_.temperature + 8.0f;
  if (!asicRunning_ && Group(kActionPara).Get<uint8_t>(4) != 2) return idle;
  const ParaGroup& cal = Group(kDeviceCali);
  const float end = static_cast<float>(cal.Get<uint8_t>(4));
  if (!asicRunning_) return std::max(idle, end);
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

  const double tPhys = (medium_.tp - trueB0_) / trueB1_ + Noise(0.4f);
  const int32_t count = CountFor(tPhys, asicTemp);
  uint8_t divisor = dc.Get<uint8_t>(2);
  if (divisor == 0) divisor = 1;
  float a[6], b[6], st[6], m[6], tc[6], den[6];
  cal.GetCoeffs(1, a);
  pcal.GetCoeffs(1, b);
  pcal.GetCoeffs(2, st);
  const uint8_t act = std::min<uint8_t>(Group(kActionPara).Get<uint8_t>(7), 15);
  pcal.GetCoeffs(static_cast<uint8_t>(8 + 8 * act), m);
  pcal.GetCoeffs(static_cast<uint8_t>(10 + 8 * act), tc);
  pcal.GetCoeffs(static_cast<uint8_t>(12 + 8 * act), den);
  const float calCount = static_cast<float>(count) / static_cast<float>(divisor);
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
  const float stdMst = Poly(tp, st);
  const float matMst = Poly(stdMst, m);
  const float dT = compMatTemp - tc[0];
  const float tempMst = (tc[2] * dT + 1.0f) * matMst + tc[1] * dT;
  const float moist = Poly(tempMst, den);
  float level = static_cast<float>(levelBase_ - 3.0 * medium_.ec) + Noise(0.3f);
  level = std::clamp(level, 0.0f, 127.0f);
  float cc[6];
  pc.GetCoeffs(14, cc);
  const float ec = cc[0] + cc[1] * level;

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
  const Sample s = Measure(AsicTemperature(atMs));
  std::memcpy(Group(kMeasurePara).Block().data(), s.values, 64);
  lastLevel_ = s.values[10];
}

void Probe::ModeCCycle(uint64_t atMs) {
  const Sample s = Measure(AsicTemperature(atMs), true);
  std::memcpy(Group(kMeasurePara).Block().data(), s.values, 64);
  cycleSamples_.push_front(s);
  if (cycleSamples_.size() > 64) cycleSamples_.pop_back();
  ++totalCycles_;
  // Averages over the averaging window (AverageTime seconds of cycles).
  const ParaGroup& ap = Group(kApplPara);
  const uint32_t period = 1000u + std::min<uint32_t>(Group(kDeviceConfig).Get<uint32_t>(3), 60000u);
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
  st.Set<uint16_t>(5, static_cast<uint16_t>(totalCycles_));
  st.Set<uint16_t>(6, static_cast<uint16_t>(totalCycles_));
  int32_t c0 = 0, c1 = 0;
  std::memcpy(&c0, &cycleSamples_[0].values[0], 4);
  if (cycleSamples_.size() > 1) std::memcpy(&c1, &cycleSamples_[1].values[0], 4);
  st.Set<uint16_t>(7, static_cast<uint16_t>(cycleSamples_.size() > 1 ? std::abs(c0 - c1) : 0));
  st.Set<float>(8, static_cast<float>(tp / static_cast<double>(window)));
  for (size_t i = 0; i < 4; ++i) {
    const bool have = i < cycleSamples_.size();
    st.Set<float>(9, have ? cycleSamples_[i].values[9] : 0.0f, i);
    st.Set<float>(10, have ? cycleSamples_[i].values[10] : 0.0f, i);
  }
}

void Probe::Advance(uint64_t nowMs) {
  nowMs_ = nowMs;
  ParaGroup& act = Group(kActionPara);
  if (measuring_ && !neverFinishes_ && nowMs >= measureDoneMs_) CompleteMeasurement(measureDoneMs_);
  if (asicRunning_ && !scriptedRun_) {
    const float end = static_cast<float>(Group(kDeviceCali).Get<uint8_t>(4));
    if (AsicTemperature(nowMs) >= std::max(end, asicStartTemp_)) {
      asicRunning_ = false;
      act.Set<uint8_t>(4, 2);  // finished
    }
  }
  const bool modeC = (act.Get<uint8_t>(3) & 0x0F) == 0 && Group(kDeviceConfig).Get<uint8_t>(1) == 2;
  if (!modeC) {
    lastCycleMs_ = nowMs;
    return;
  }
  const uint64_t period = 1000u + std::min<uint32_t>(Group(kDeviceConfig).Get<uint32_t>(3), 60000u);
  if (nowMs < lastCycleMs_ + period) return;
  const uint64_t cycles = (nowMs - lastCycleMs_) / period;
  // Only the newest cycles leave a trace in the statistics block.
  const uint64_t run = std::min<uint64_t>(cycles, 64);
  totalCycles_ += static_cast<uint32_t>(cycles - run);
  for (uint64_t i = cycles - run; i < cycles; ++i) ModeCCycle(lastCycleMs_ + (i + 1) * period);
  lastCycleMs_ += cycles * period;
}

void Probe::PowerCycle(uint64_t nowMs) {
  unlocked_ = false;
  asleep_ = false;
  measuring_ = false;
  asicRunning_ = false;
  eventEntered_ = true;
  eventPolls_ = 0;
  cycleSamples_.clear();
  totalCycles_ = 0;
  lastCycleMs_ = nowMs;
  eepromWriteAt_ = 0;
  if (sdi12Pending_) {
    sdi12Active_ = true;
    sdi12Pending_ = false;
    Group(kDeviceConfig).Set<uint8_t>(25, 1);
  }
  if (qrbPending_) {
    sdi12Active_ = false;
    qrbPending_ = false;
    Group(kDeviceConfig).Set<uint8_t>(25, 0);
  }
  // RAM values return to their power-on state.
  for (int g = 0; g < kGroupCount; ++g) {
    ParaGroup& grp = Group(g);
    for (size_t i = 0; i < grp.Defs().size(); ++i) {
      const ParaDef& d = grp.Defs()[i];
      if (d.location == kRAM) std::memset(grp.Block().data() + grp.Offset(static_cast<int>(i)), 0, d.length);
    }
  }
  ParaGroup& act = Group(kActionPara);
  act.Set<uint8_t>(7, Group(kProbeCali).Get<uint8_t>(3));
  act.Set<float>(10, 12.1f);
  Group(kDeviceConfig).Set<uint8_t>(1, Group(kDeviceConfig).Get<uint8_t>(19));
  Group(kErrorPara).Set<uint16_t>(4, static_cast<uint16_t>(Group(kErrorPara).Get<uint16_t>(4) + 1));
}

ProbeReply Probe::Handle(const Frame& f, uint64_t nowMs, bool broadcast) {
  ProbeReply none;
  if (sdi12Active_) return none;
  Advance(nowMs);
  if (asleep_) {
    // Only the broadcast "leave sleep" (action parameter 5 = 0) reaches a sleeping probe.
    const bool actionWrite = GroupOfCommand(f.command) == kActionPara && IsGroupWrite(f.command);
    if (broadcast && actionWrite && f.data.size() >= 3 && f.data[0] == kSleepParameter && f.data[2] == 0)
      asleep_ = false;
    return none;
  }
  ProbeReply r;
  r.kind = ProbeReply::kFrame;
  if (!f.dataCrcOk) {
    if (broadcast) return none;
    r.status = kDataCrc;
    return r;
  }
  const uint8_t c = f.command;
  if (c == kLongAckRequest) return broadcast ? none : r;
  if (c == kShortAckRequest) {
    if (broadcast) return none;
    r.kind = ProbeReply::kByte;
    r.byte = buslink::ShortAckByte(SerialNo());
    return r;
  }
  if (c == kNegativeAckRequest) {
    const uint32_t sn = SerialNo();
    r.data = {static_cast<uint8_t>(sn), static_cast<uint8_t>(sn >> 8), static_cast<uint8_t>(sn >> 16), 0};
    return r;
  }
  const int group = GroupOfCommand(c);
  ProbeReply out;
  if (group >= 0) {
    out = IsGroupWrite(c) ? Write(group, f, nowMs, broadcast) : Read(group, f, nowMs);
    // The whole probe calibration comes from and goes to the probe's EEPROM page
    // by page: that takes the probe a while (the protocol waits for it).
    if (group == kProbeCali && !f.data.empty() && f.data[0] == kWholeGroupItem && out.status == kOk)
      out.workMs = IsGroupWrite(c) ? kWholeCaliWriteMs : kWholeCaliReadMs;
  } else if (c == kTdrScanRequest) {
    out = TdrScanRequest(f);
  } else if (c == kEepromImageRead) {
    out = EepromRead(f);
  } else if (c == kEepromImageWrite) {
    out = EepromWrite(f);
  } else {
    out.kind = ProbeReply::kFrame;
    out.status = kNoCommand;
  }
  if (broadcast) return none;
  return out;
}

namespace {
ProbeReply Status(uint8_t status) {
  ProbeReply r;
  r.kind = ProbeReply::kFrame;
  r.status = status;
  return r;
}

// Block k of a value read: the read block size from k blocks on, or the rest.
ProbeReply Slice(const std::vector<uint8_t>& bytes, uint8_t k) {
  const size_t offset = kReadBlockBytes * k;
  if (offset >= bytes.size() && !(bytes.empty() && k == 0)) return Status(kGetPage);
  ProbeReply r;
  r.kind = ProbeReply::kFrame;
  const size_t n = std::min(kReadBlockBytes, bytes.size() - offset);
  r.data.assign(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + n));
  return r;
}
}  // namespace

ProbeReply Probe::Read(int group, const Frame& f, uint64_t nowMs) {
  if (f.data.size() < 2) return Status(kGetPage);
  const uint8_t p = f.data[0], k = f.data[1];
  ParaGroup& g = Group(group);
  if (p == kEntryCountItem) {
    if (k != 0) return Status(kGetPage);
    return Slice({static_cast<uint8_t>(g.Defs().size())}, 0);
  }
  if (p == kTableItem) return Slice(g.TableBytes(), k);

  // Values that the probe keeps up to date as they are asked for.
  if (group == kActionPara) {
    if (p == kEventParameter || p == kWholeGroupItem) {
      if (!eventEntered_ && !neverEntersEvent_ && ++eventPolls_ >= enterPolls_) eventEntered_ = true;
    }
    g.Set<uint8_t>(kEventParameter, EventByte());
    g.Set<uint8_t>(6, measuring_ ? 1 : 0);
    g.Set<uint8_t>(4, asicRunning_ ? 1 : g.Get<uint8_t>(4));
    g.Set<uint16_t>(kUnlockParameter, 0);  // the unlock word never reads back
    g.Set<float>(10, 12.1f + Noise(0.02f));
  }
  if (group == kMeasurePara && asicRunning_) {
    // During the compensation run the counters follow the heating ASIC. The
    // run compensates as it fits: the raw counter minus the polynomial of
    // the ASIC coefficients at the ASIC temperature itself.
    const float temp = scriptedRun_ && !runTemps_.empty() ? runTemps_.front() : AsicTemperature(nowMs);
    if (scriptedRun_ && (p == 4 || p == kWholeGroupItem)) {
      if (!runTemps_.empty()) runTemps_.pop_front();
      if (runTemps_.empty()) {
        asicRunning_ = false;
        Group(kActionPara).Set<uint8_t>(4, 2);  // finished
      }
    }
    const double tPhys = (medium_.tp - trueB0_) / trueB1_ + Noise(0.4f);
    const int32_t count = CountFor(tPhys, temp);
    uint8_t divisor = Group(kDeviceConfig).Get<uint8_t>(2);
    if (divisor == 0) divisor = 1;
    float a[6];
    Group(kDeviceCali).GetCoeffs(1, a);
    g.Set<int32_t>(1, count);
    g.Set<float>(2, static_cast<float>(count) / static_cast<float>(divisor));
    g.Set<float>(3, static_cast<float>(count) - Poly(temp, a));
    g.Set<float>(4, temp);
  }
  if (group == kMeasurePara && p == 250) {
    // The successive sample of mode CS: cycle number, moisture, TDR level.
    std::vector<uint8_t> s(12, 0);
    const uint32_t n = totalCycles_;
    const float moist = g.Get<float>(10), level = g.Get<float>(11);
    std::memcpy(s.data(), &n, 4);
    std::memcpy(s.data() + 4, &moist, 4);
    std::memcpy(s.data() + 8, &level, 4);
    return Slice(s, k);
  }
  if (p == kWholeGroupItem) return Slice(g.Block(), k);
  const int idx = g.Find(p);
  if (idx < 0) return Status(kNotInTable);
  const uint8_t* item = g.Item(p);
  return Slice(std::vector<uint8_t>(item, item + g.ItemLength(p)), k);
}

ProbeReply Probe::Write(int group, const Frame& f, uint64_t nowMs, bool broadcast) {
  if (f.data.size() < 2) return Status(kSetPage);
  const uint8_t p = f.data[0], k = f.data[1];
  const uint8_t* payload = f.data.data() + 2;
  const size_t n = f.data.size() - 2;
  ParaGroup& g = Group(group);
  if (group == kStatisPara || p == kEntryCountItem || p == kTableItem) return Status(kNotWritable);

  if (p == kWholeGroupItem) {
    if (!unlocked_) return Status(kSetAllNeedsService);
    const size_t offset = kWriteBlockBytes * k;
    if (offset + n > g.Block().size() || (n < kWriteBlockBytes && offset + n != g.Block().size()))
      return Status(kSetPage);
    const std::vector<uint8_t> before = g.Block();
    // Read-only items keep their values; the block carries them only as place holders.
    for (size_t i = 0; i < g.Defs().size(); ++i) {
      const ParaDef& d = g.Defs()[i];
      const size_t lo = std::max(offset, g.Offset(static_cast<int>(i)));
      const size_t hi = std::min(offset + n, g.Offset(static_cast<int>(i)) + d.length);
      if (lo >= hi || d.access != kWR) continue;
      std::memcpy(g.Block().data() + lo, payload + (lo - offset), hi - lo);
    }
    for (size_t i = 0; i < g.Defs().size(); ++i) {
      const ParaDef& d = g.Defs()[i];
      const size_t lo = g.Offset(static_cast<int>(i));
      if (lo + d.length <= offset || lo >= offset + n || d.access != kWR) continue;
      if (std::memcmp(before.data() + lo, g.Block().data() + lo, d.length) == 0) continue;
      AfterWrite(group, d.number, nowMs);
    }
    return Status(kOk);
  }

  const int idx = g.Find(p);
  if (idx < 0) return Status(kNotInTable);
  const ParaDef& d = g.Defs()[static_cast<size_t>(idx)];
  // A single byte 1 into the filter values is the order to speak SDI-12 after
  // the next power cycle.
  if (group == kDeviceConfig && p == 17 && k == 0 && n == 1) {
    if (payload[0] != 1) return Status(kSetPage);
    sdi12Pending_ = true;
    return Status(kOk);
  }
  if (d.access != kWR) return Status(kNotWritable);
  if (group == kActionPara && p == kUnlockParameter) {
    if (n != 2) return Status(kSetPage);
    const uint16_t word = static_cast<uint16_t>(payload[0] | (payload[1] << 8));
    unlocked_ = !broadcast && word == ServiceUnlockWord(SerialNo());
    return Status(unlocked_ ? kOk : kNoServiceRight);
  }
  if (d.service && !unlocked_) return Status(kNoServiceRight);
  const size_t offset = kWriteBlockBytes * k;
  if (offset + n > d.length || (n < kWriteBlockBytes && offset + n != d.length)) return Status(kSetPage);

  if (group == kSysPara && p == 4) {
    uint16_t rate = 0;
    std::memcpy(&rate, payload, 2);
    static const uint16_t kRates[] = {12, 24, 48, 96, 192, 384, 576, 1152};
    if (rate < 12) return Status(kBaudTooSmall);
    if (std::find(std::begin(kRates), std::end(kRates), rate) == std::end(kRates)) return Status(kBaudTooBig);
  }
  uint8_t* item = g.Item(p);
  std::vector<uint8_t> before(item, item + d.length);
  std::memcpy(item + offset, payload, n);
  const uint8_t status = [&]() -> uint8_t {
    // Values that the firmware checks before it takes them.
    if (group == kActionPara && p == kEventParameter && (item[0] & 0x0F) > 5) return kSetPage;
    if (group == kActionPara && p == 7 && item[0] > 15) return kSetPage;
    if (group == kDeviceConfig && (p == 1 || p == 19) && item[0] > 2) return kSetPage;
    // Average modes CC and CH exist only from their firmware on.
    if (group == kApplPara && p == 1) {
      const float fw = Group(kSysPara).Get<float>(3);
      if (item[0] > 5 || (item[0] == 4 && !firmware::TakesAverageModeCC(fw)) ||
          (item[0] == 5 && !firmware::TakesAverageModeCH(fw)))
        return kSetPage;
    }
    // A self test runs only in the entered self-test event.
    if (group == kActionPara && p == kSelfTestParameter) {
      const bool inEvent4 = (g.Get<uint8_t>(kEventParameter) & 0x0F) == 4 && eventEntered_;
      if (!inEvent4) return kSetPage;
      if (selfTestStatus_ != 0) return selfTestStatus_;
    }
    if (group == kActionPara && p == 4 && item[0] == 1) {
      const bool inEvent3 = (g.Get<uint8_t>(3) & 0x0F) == 3 && eventEntered_;
      if (!inEvent3) return kSetPage;
    }
    return kOk;
  }();
  // A test value outside its range is taken, with the DAC's warning.
  const uint8_t warning = [&]() -> uint8_t {
    const bool testValue = group == kMeasurePara && (p == 10 || p == 13);
    if (status != kOk || !testValue) return kOk;
    if ((Group(kActionPara).Get<uint8_t>(kEventParameter) & 0x0F) != kAnalogOutputEvent) return kOk;
    const ParaGroup& dc = Group(kDeviceConfig);
    const float v = g.Get<float>(p);
    if (p == 10) {
      if (v > static_cast<float>(dc.Get<uint8_t>(5))) return kMoistTooLarge;
      if (v < static_cast<float>(dc.Get<uint8_t>(6))) return kMoistTooSmall;
    } else {
      if (v > static_cast<float>(dc.Get<int8_t>(7))) return kTempTooLarge;
      if (v < static_cast<float>(dc.Get<int8_t>(8))) return kTempTooSmall;
    }
    return kOk;
  }();
  if (status != kOk) {
    std::memcpy(item, before.data(), d.length);
    return Status(status);
  }
  AfterWrite(group, p, nowMs);
  return Status(warning);
}

void Probe::AfterWrite(int group, uint8_t number, uint64_t nowMs) {
  ParaGroup& g = Group(group);
  if (group == kActionPara) {
    switch (number) {
      case 1:
        if (g.Get<uint8_t>(1) == 1) PowerCycle(nowMs);
        break;
      case 2:
        if (g.Get<uint8_t>(2) != 0) {
          const uint16_t fails = Group(kErrorPara).Get<uint16_t>(4);
          std::fill(Group(kErrorPara).Block().begin(), Group(kErrorPara).Block().end(), 0);
          Group(kErrorPara).Set<uint16_t>(4, fails);
          g.Set<uint8_t>(2, 0);
        }
        break;
      case 3: {
        const uint8_t e = g.Get<uint8_t>(3) & 0x0F;
        g.Set<uint8_t>(3, e);
        eventEntered_ = false;
        eventPolls_ = 0;
        if (e != 3) {
          asicRunning_ = false;
          g.Set<uint8_t>(4, 0);
        }
        break;
      }
      case 4:
        if (g.Get<uint8_t>(4) == 1) {
          asicRunning_ = true;
          asicStartMs_ = nowMs;
          asicStartTemp_ = static_cast<float>(Group(kDeviceCali).Get<int8_t>(2));
          scriptedRun_ = !pendingTemps_.empty();
          runTemps_.assign(pendingTemps_.begin(), pendingTemps_.end());
          pendingTemps_.clear();
        } else {
          asicRunning_ = false;
        }
        break;
      case 5:
        asleep_ = g.Get<uint8_t>(5) == 1;
        g.Set<uint8_t>(5, 0);
        break;
      case 6:
        if (g.Get<uint8_t>(6) == 1) {
          measuring_ = true;
          const uint32_t duration = 600u + 40u * Group(kDeviceConfig).Get<uint8_t>(2);
          measureDoneMs_ = nowMs + std::min<uint32_t>(duration, 5000u);
        } else {
          measuring_ = false;
        }
        break;
      default:
        break;
    }
  }
  if (group == kDeviceConfig && number == 1) {
    cycleSamples_.clear();
    lastCycleMs_ = nowMs;
  }
}

ProbeReply Probe::EepromRead(const Frame& f) {
  if (f.data.size() < 2) return Status(kGetPage);
  return Slice(EepromImage(), f.data[1]);
}

ProbeReply Probe::EepromWrite(const Frame& f) {
  if (f.data.size() < 2) return Status(kSetPage);
  if (!unlocked_) return Status(kNoServiceRight);
  const size_t length = Group(kDeviceConfig).Get<uint16_t>(12);
  const uint8_t k = f.data[1];
  const size_t n = f.data.size() - 2;
  const size_t offset = kWriteBlockBytes * k;
  if (offset + n > length) return Status(kPageOutOfRange);
  if (k == 0) eepromWriteAt_ = 0;
  if (eepromWriteAt_ != offset) return Status(kSetPage);  // blocks must come in order
  // Each block goes into the EEPROM as it arrives, as the firmware writes its
  // pages: a write that breaks off leaves a mixed image behind.
  std::vector<uint8_t> image = EepromImage();
  std::copy(f.data.begin() + 2, f.data.end(), image.begin() + static_cast<long>(offset));
  if (!LoadEepromImage(image)) return Status(47);  // "Get image parameter"
  eepromWriteAt_ = offset + n;
  return Status(kOk);
}

std::vector<uint8_t> Probe::EepromImage() const {
  std::vector<uint8_t> image = {kImageMagic0, kImageMagic1, kImageVersion, static_cast<uint8_t>(kGroupCount)};
  for (const auto& g : groups_)
    for (size_t i = 0; i < g.Defs().size(); ++i)
      if (IsEpr(g.Defs()[i].location)) {
        const auto* p = g.Block().data() + g.Offset(static_cast<int>(i));
        image.insert(image.end(), p, p + g.Defs()[i].length);
      }
  image.resize(Group(kDeviceConfig).Get<uint16_t>(12), 0xFF);
  return image;
}

bool Probe::LoadEepromImage(const std::vector<uint8_t>& image) {
  const std::vector<uint8_t> mine = EepromImage();
  if (image.size() != mine.size() || image[0] != kImageMagic0 || image[1] != kImageMagic1 || image[2] != kImageVersion)
    return false;
  size_t at = 4;
  for (auto& g : groups_)
    for (size_t i = 0; i < g.Defs().size(); ++i)
      if (IsEpr(g.Defs()[i].location)) {
        std::memcpy(g.Block().data() + g.Offset(static_cast<int>(i)), image.data() + at, g.Defs()[i].length);
        at += g.Defs()[i].length;
      }
  return true;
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
  const double tau = std::max(100.0, (kCurveGradient - kPreEdgeSlope) * (kCurveTop - reflect + kCurveDistance / 2.0));
  return tm + kPreEdgeSlope * (level - lm) + tau * std::log((kCurveTop - lm) / (kCurveTop - level));
}

std::vector<uint8_t> Probe::TdrScan(uint8_t start, uint8_t end, uint8_t span, uint16_t measNum) {
  std::vector<uint8_t> out;
  const float sigma = 0.5f + 8.0f / std::sqrt(static_cast<float>(std::max<uint16_t>(measNum, 1)));
  for (int level = start; level <= end; level += span) {
    const int32_t t = static_cast<int32_t>(std::lround(CurveTime(level) + Noise(sigma)));
    out.push_back(static_cast<uint8_t>(level));
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(t) >> (8 * b)));
  }
  return out;
}

ProbeReply Probe::TdrScanRequest(const Frame& f) {
  ParaGroup& act = Group(kActionPara);
  if ((act.Get<uint8_t>(3) & 0x0F) != 1 || !eventEntered_) return Status(kTdrEventNotSet);
  if (f.data.size() != 5) return Status(kTdrScanPara);
  const uint8_t start = f.data[0], end = f.data[1], span = f.data[2];
  const uint16_t m = static_cast<uint16_t>(f.data[3] | (f.data[4] << 8));
  if (span == 0 || end < start || (end - start) / span + 1 > 50) return Status(kTdrScanPara);
  ProbeReply r;
  r.kind = ProbeReply::kFrame;
  r.data = TdrScan(start, end, span, m);
  const uint32_t points = static_cast<uint32_t>(r.data.size() / 5);
  r.workMs = (120u * m / 1000u + 1u) * points;
  return r;
}

}  // namespace sim
