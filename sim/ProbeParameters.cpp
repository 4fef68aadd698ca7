// The simulated probe's parameter store: the eleven groups' tables as its
// firmware level offers them, the factory's values, and the EEPROM image of
// its EEPROM items (commands 60/61).
#include <cstdio>
#include <cstring>

#include "sim/Firmware.h"
#include "sim/Probe.h"
#include "sim/ProbeConstants.h"

namespace sim {

using namespace detail;

namespace {

// Image header: these three bytes, then the group count; LoadEepromImage checks only the three.
constexpr uint8_t kImageMagic0 = 'K', kImageMagic1 = 'V', kImageVersion = 1;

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

// Device and probe EEPROM only; plug EEPROM, RAM and ROM items stay out of the image.
bool IsEpr(uint8_t location) { return location == kEPRDevice || location == kEPRProbe; }

}  // namespace

void Probe::BuildGroups(const ProbeSetup& setup) {
  // Item order in each group sets the block offsets and, for EEPROM items, the image layout;
  // reordering or inserting one shifts the image bytes after it.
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
  // Numbers 18 and 20..23 are not offered; 26 and 27 exist only with deviation, so 28 is appended
  // after them.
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
  // ASICCoeffs, tOffset and tFactor feed Measure's count-to-t step; ASICHeatTemp and ASICEndTemp
  // shape the ramp in AsicTemperature.
  groups_[kDeviceCali] = ParaGroup(GroupGetCommand(kDeviceCali), {
      D(1, kArrFloat32, kEPRDevice, kWR, "ASICCoeffs", 24, true),
      D(2, kInt8, kEPRDevice, kWR, "ASICStartTemp", 1, true),
      D(3, kUInt8, kEPRDevice, kWR, "ASICHeatTemp", 1, true),
      D(4, kUInt8, kEPRDevice, kWR, "ASICEndTemp", 1, true),
      D(5, kUInt8, kEPRDevice, kWR, "ASICSpanTemp", 1, true),
      D(6, kFloat32, kEPRDevice, kWR, "tOffset", 4, true),
      D(7, kFloat32, kEPRDevice, kWR, "tFactor", 4, true),
  });
  // Defaults of items 1, 3 and 5 match the reflection curve's gradient, distance and step-down
  // constants; 13 and 14 hold the linear material temperature and conductivity corrections.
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
  // BasicCoeffs turn t into tp, StdCoeffs tp into standard moisture; DefaultCalItem is stored but
  // Measure selects by ActCalItem.
  std::vector<ParaDef> cali = {
      D(1, kArrFloat32, kEPRProbe, kWR, "BasicCoeffs", 24),
      D(2, kArrFloat32, kEPRProbe, kWR, "StdCoeffs", 24),
      D(3, kUInt8, kEPRProbe, kWR, "DefaultCalItem", 1),
  };
  // Sixteen calibration items, eight numbers each from 5+8k: item 0 uses 5..12, item 15 uses
  // 125..132; Measure reads 8+8k, 10+8k and 12+8k.
  for (int k = 0; k < 16; ++k) {
    char prefix[8];
    // "Cal15" plus its terminator fits the 8-byte buffer.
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
  // Event's low nibble 0 allows mode C in Advance; MeasureStart is cleared and ASICTCRun set to 2
  // by the measurement code.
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
  // Sixteen 4-byte items in Sample's index order, 64 bytes that CompleteMeasurement and ModeCCycle
  // copy in whole; Moist and CompMatTemp alone are writable.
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
  // TpMoistTable: 1024 bytes, 256 floats.
  groups_[kTpMoist] = ParaGroup(GroupGetCommand(kTpMoist), {
      D(1, kUInt8, kEPRProbe, kWR, "TpMoistMode", 1),
      D(2, kArrFloat32, kEPRProbe, kWR, "TpMoistCoeffs", 24),
      D(3, kFloat32, kEPRProbe, kWR, "TpMin", 4),
      D(4, kFloat32, kEPRProbe, kWR, "TpMax", 4),
      D(5, kFloat32, kEPRProbe, kWR, "MoistMin", 4),
      D(6, kFloat32, kEPRProbe, kWR, "MoistMax", 4),
      D(7, kArrFloat32, kEPRProbe, kWR, "TpMoistTable", 1024),
  });
  // Keep times are 16-bit with wide keep times, else 8-bit; SetDefaults checks the length to write
  // them.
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
  // Moist and TDR hold 4 floats each, the four newest cycles.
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
  // PowerFailCount is the only EEPROM item here, so it enters the image.
  groups_[kErrorPara] = ParaGroup(GroupGetCommand(kErrorPara), {
      D(1, kUInt16, kRAM, kWR, "ErrorCount", 2),
      D(2, kUInt8, kRAM, kWR, "LastError", 1),
      D(3, kArrUInt8, kRAM, kWR, "ErrorLog", 8),
      D(4, kUInt16, kEPRDevice, kWR, "PowerFailCount", 2),
  });
}

// BuildGroups must come first, and drift_, levelBase_, trueB0_ and trueB1_ must be set, since they
// are copied into the factory values here.
void Probe::SetDefaults() {
  ParaGroup& dc = Group(kDeviceConfig);
  dc.Set<uint8_t>(1, 0);
  // MeasTimes 16 makes the raw count 16 times calCount; Measure divides it back.
  dc.Set<uint8_t>(2, 16);
  // 0 sleep gives mode C a 1000 ms period.
  dc.Set<uint32_t>(3, 0);
  dc.Set<uint16_t>(4, 1000);
  // Channel 1 shows moisture 0..50, channel 2 temperature -20..70.
  dc.Set<uint8_t>(5, 50);
  dc.Set<uint8_t>(6, 0);
  dc.Set<int8_t>(7, 70);
  dc.Set<int8_t>(8, -20);
  // 128 is the neutral trim of both outputs.
  dc.Set<uint8_t>(9, 128);
  dc.Set<uint8_t>(10, 128);
  // 12-bit DAC: 4095 levels.
  dc.Set<uint8_t>(11, 12);
  // OutputMode 1 is 4..20 mA; AnalogChannels 0 puts temperature on channel 2.
  dc.Set<uint8_t>(13, 1);
  dc.Set<uint8_t>(14, 0);
  dc.Set<uint8_t>(15, 20);
  dc.Set<uint8_t>(16, 0);
  const float filter[6] = {0.5f, 2.0f, 2.0f, 0.1f, 0.2f, 0.3f};
  dc.SetCoeffs(17, filter);
  dc.Set<uint8_t>(19, 0);
  dc.Set<uint8_t>(26, 10);
  // The SDI-12 address is stored as the character '0'.
  dc.Set<uint8_t>(28, '0');

  ParaGroup& cal = Group(kDeviceCali);
  // The factory's ASIC coefficients compensate the probe's drift.
  float asic[6] = {};
  // Copying the drift makes Measure's ASIC correction cancel CountFor's drift.
  for (size_t k = 1; k < 6; ++k) asic[k] = static_cast<float>(drift_[k]);
  cal.SetCoeffs(1, asic);
  cal.Set<int8_t>(2, 20);
  // Heat 60 ramps 1 degree per second in AsicTemperature, ending at 65.
  cal.Set<uint8_t>(3, 60);
  cal.Set<uint8_t>(4, 65);
  cal.Set<uint8_t>(5, 5);
  // The true offset and factor let t invert CountFor's count.
  cal.Set<float>(6, static_cast<float>(kTrueTOffset));
  cal.Set<float>(7, static_cast<float>(kTrueTFactor));

  ParaGroup& pc = Group(kProbeConfig);
  pc.Set<uint16_t>(1, 31);
  pc.Set<uint8_t>(2, 30);
  pc.Set<uint8_t>(3, 10);
  pc.Set<uint8_t>(4, 127);
  pc.Set<uint8_t>(5, 25);
  pc.Set<uint16_t>(6, 160);
  // Identity sensor correction: compensated equals measured material temperature.
  const float mts[6] = {0.0f, 1.0f, 0, 0, 0, 0};
  pc.SetCoeffs(13, mts);
  // Conductivity of the medium = c0 + c1 * TDR level; the level falls by 3 per mS/cm.
  const float cc[6] = {static_cast<float>(levelBase_ / 3.0), -1.0f / 3.0f, 0, 0, 0, 0};
  pc.SetCoeffs(14, cc);
  pc.Set<int8_t>(16, 1);

  ParaGroup& pcal = Group(kProbeCali);
  // Basic line tp = trueB0_ + trueB1_ t, the exact inverse of Measure's tPhys.
  const float basic[6] = {static_cast<float>(trueB0_), static_cast<float>(trueB1_), 0, 0, 0, 0};
  pcal.SetCoeffs(1, basic);
  pcal.SetCoeffs(2, kStdCoeffs);
  pcal.Set<uint8_t>(3, 0);
  const float identity[6] = {0.0f, 1.0f, 0, 0, 0, 0};
  const float temp[6] = {25.0f, 0.0f, 0.0f, 0, 0, 0};
  const char* names[3] = {"Standard", "Sand", "Clay"};
  // At standard 43.8 %, Sand reads 44.79 and Clay 2.5 + 40.30 + 1.53, about 44.33.
  const float mat[3][6] = {{0, 1, 0, 0, 0, 0}, {-1.2f, 1.05f, 0, 0, 0, 0}, {2.5f, 0.92f, 0.0008f, 0, 0, 0}};
  for (int k = 0; k < 16; ++k) {
    const auto n = [k](int base) { return static_cast<uint8_t>(base + 8 * k); };
    // Items 0..2 get IDs 1..3, names and material coefficients; 3..15 only identity material
    // coefficients. All get neutral temperature {25, 0, 0} and identity density coefficients.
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
    // With tc1 and tc2 zero, temperature compensation passes moisture through unchanged.
    pcal.SetCoeffs(n(10), temp);
    pcal.SetCoeffs(n(12), identity);
  }

  ParaGroup& tpm = Group(kTpMoist);
  // The tp-moisture coefficients are the standard ones, so table, coefficients and StdCoeffs
  // agree.
  const float* tpmc = kStdCoeffs;
  tpm.SetCoeffs(2, tpmc);
  tpm.Set<float>(3, 40.0f);
  tpm.Set<float>(4, 1200.0f);
  tpm.Set<float>(5, 0.0f);
  tpm.Set<float>(6, 100.0f);
  // Standard moisture at tp = 40, 45, ... 1315 (256 points).
  for (size_t i = 0; i < 256; ++i) tpm.Set<float>(7, Poly(40.0f + 5.0f * static_cast<float>(i), tpmc), i);

  ParaGroup& ap = Group(kApplPara);
  // 10 s averaging: 10 cycles at the default 1000 ms period.
  ap.Set<uint16_t>(3, 10);
  ap.Set<uint16_t>(4, 5);
  ap.Set<uint8_t>(5, 3);
  // ItemLength 2 means the wide keep times BuildGroups chose.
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

// Header, then every EEPROM item in group and definition order, sized to EEPROMLength and padded
// with 0xFF.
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
  // Only the size of the own image is used: a foreign image must match it in length and in the
  // first three header bytes; a false return leaves every item unchanged.
  const std::vector<uint8_t> mine = EepromImage();
  if (image.size() != mine.size() || image[0] != kImageMagic0 || image[1] != kImageMagic1 || image[2] != kImageVersion)
    return false;
  // Items are read back in the same order EepromImage wrote them, so an image lines up only with
  // the same item layout; the serial number, in plug EEPROM, is untouched.
  size_t at = 4;
  for (auto& g : groups_)
    for (size_t i = 0; i < g.Defs().size(); ++i)
      if (IsEpr(g.Defs()[i].location)) {
        std::memcpy(g.Block().data() + g.Offset(static_cast<int>(i)), image.data() + at, g.Defs()[i].length);
        at += g.Defs()[i].length;
      }
  return true;
}

}  // namespace sim
