// The numbers of the QRB wire as this side of the bus writes them: command
// numbers, the broadcast address, the eleven parameter groups (index, get and
// set command, text), the item numbers that mean the same in every group, the
// few parameter numbers used outside BusLink, and the 26-byte parameter table
// entry. BusLink, kavractl and every dialog take them from here and nowhere
// else.
//
// The probe simulator keeps its own list (sim/Wire.h), written apart on
// purpose: a test oracle that shared these numbers could not catch a wrong one.
#pragma once

#include <cstdint>

namespace buslink {

// The address of every probe at once; no probe answers a frame sent to it.
inline constexpr uint32_t kAllProbes = 0xFFFFFF;

// Command numbers on the wire. A group's set command is its get command + 1.
enum QRBCommand : uint8_t {
  kCmdLongAck = 2,
  kCmdShortAck = 4,
  kCmdRangeAck = 6,
  kCmdNegativeAck = 8,
  kCmdGetSysPara = 10,
  kCmdSetSysPara = 11,
  kCmdGetDeviceConfig = 12,
  kCmdSetDeviceConfig = 13,
  kCmdGetDeviceCali = 14,
  kCmdSetDeviceCali = 15,
  kCmdGetProbeConfig = 16,
  kCmdSetProbeConfig = 17,
  kCmdGetProbeCali = 18,
  kCmdSetProbeCali = 19,
  kCmdGetActionPara = 20,
  kCmdSetActionPara = 21,
  kCmdGetMeasurePara = 22,
  kCmdSetMeasurePara = 23,
  kCmdGetTpMoist = 24,
  kCmdSetTpMoist = 25,
  kCmdTDRScan = 30,
  kCmdGetApplPara = 40,
  kCmdSetApplPara = 41,
  kCmdGetStatisPara = 42,
  kCmdSetStatisPara = 43,
  kCmdGetErrorPara = 44,
  kCmdSetErrorPara = 45,
  kCmdGetEPRImage = 60,
  kCmdSetEPRImage = 61,
};

// Whether a byte is one of the command numbers above.
constexpr bool IsQRBCommand(uint8_t command) {
  switch (command) {
    case kCmdLongAck: case kCmdShortAck: case kCmdRangeAck: case kCmdNegativeAck:
    case kCmdGetSysPara: case kCmdSetSysPara: case kCmdGetDeviceConfig: case kCmdSetDeviceConfig:
    case kCmdGetDeviceCali: case kCmdSetDeviceCali: case kCmdGetProbeConfig: case kCmdSetProbeConfig:
    case kCmdGetProbeCali: case kCmdSetProbeCali: case kCmdGetActionPara: case kCmdSetActionPara:
    case kCmdGetMeasurePara: case kCmdSetMeasurePara: case kCmdGetTpMoist: case kCmdSetTpMoist:
    case kCmdTDRScan: case kCmdGetApplPara: case kCmdSetApplPara: case kCmdGetStatisPara:
    case kCmdSetStatisPara: case kCmdGetErrorPara: case kCmdSetErrorPara: case kCmdGetEPRImage:
    case kCmdSetEPRImage:
      return true;
    default:
      return false;
  }
}

// The parameter groups by index, in the order of the parameters console's list.
enum ParaGroupIndex : int {
  kGroupSysPara = 0,
  kGroupDeviceConfig,
  kGroupDeviceCali,
  kGroupProbeConfig,
  kGroupProbeCali,
  kGroupActionPara,
  kGroupMeasurePara,
  kGroupTpMoist,
  kGroupApplPara,
  kGroupStatisPara,
  kGroupErrorPara,
  kGroupCount
};

// The get command of a group: 2 * index + 10 for indexes 0 to 7 and
// 2 * index + 24 from 8 on, kept in one byte; the set command follows it.
constexpr uint8_t GetCommandOf(int groupIndex) {
  return static_cast<uint8_t>((groupIndex <= 7 ? 2 * groupIndex + 10 : 2 * groupIndex + 24) & 0xFF);
}
constexpr uint8_t SetCommandOf(int groupIndex) { return static_cast<uint8_t>(GetCommandOf(groupIndex) + 1); }

// The group's text as the console lists it and kavractl accepts it; "" for an
// index outside 0..10.
inline constexpr const char* kGroupTexts[kGroupCount] = {
    "SystemPara", "DeviceConfiguration", "DeviceCalibration", "ProbeConfiguration",
    "ProbeCalibration", "ActionPara", "MeasurePara", "TpMoistPara",
    "ApplPara", "StatisPara", "ErrorPara",
};
constexpr const char* GroupText(int groupIndex) {
  return groupIndex >= 0 && groupIndex < kGroupCount ? kGroupTexts[groupIndex] : "";
}

// Item numbers with the same meaning in every group.
inline constexpr uint8_t kItemCount = 252;  // the number of table entries, one byte
inline constexpr uint8_t kItemTable = 253;  // the table itself, 26 bytes an entry
inline constexpr uint8_t kItemAll = 255;    // all items of the group at once

// Action parameters that callers outside BusLink address themselves.
inline constexpr uint8_t kActionParaEvent = 3;          // event number, bit 7: entered
inline constexpr uint8_t kEventEnteredFlag = 0x80;
inline constexpr uint8_t kActionParaServiceUnlock = 9;  // the unlock word, two bytes
inline constexpr uint8_t kActionParaPowerVoltage = 10;  // the supply voltage, single precision
inline constexpr uint8_t kActionParaSelfTest = 11;      // test number, parameters 1 to 3 (event 4 only)

// The probe's self tests by number, with the parameters a test is started
// with unless the technician gives others.
struct TSelfTestPreset {
  const char* text;
  uint8_t para1, para2, para3;
};
inline constexpr TSelfTestPreset kSelfTests[] = {
    {"Nothing", 0, 0, 0},
    {"ASIC Switch", 1, 63, 0},
    {"ASIC Pulse", 0, 63, 0},
    {"TDRLevel Variation", 1, 0, 0},
    {"DAC Code Output", 8, 8, 0},
};
inline constexpr int kSelfTestCount = static_cast<int>(sizeof kSelfTests / sizeof kSelfTests[0]);

// Events a service function puts the probe into, and normal measuring.
inline constexpr uint8_t kEventNormalMeasure = 0;
inline constexpr uint8_t kEventAnalogOutput = 2;
inline constexpr uint8_t kEventSelfTest = 4;

// Device configuration parameters of the analog outputs, one byte each at item
// 0 (7 and 8 signed).
inline constexpr uint8_t kConfigMoistRangeMax = 5;     // %
inline constexpr uint8_t kConfigMoistRangeMin = 6;     // %
inline constexpr uint8_t kConfigTempRangeMax = 7;      // degrees Celsius
inline constexpr uint8_t kConfigTempRangeMin = 8;      // degrees Celsius
inline constexpr uint8_t kConfigMoistAdjust = 9;       // 128 neutral
inline constexpr uint8_t kConfigTempAdjust = 10;       // 128 neutral
inline constexpr uint8_t kConfigOutputMode = 13;       // 0 0-20 mA, 1 4-20 mA, 2 20-0 mA, 3 20-4 mA
inline constexpr uint8_t kConfigECRangeMax = 15;       // mS/cm, 20 or 50
inline constexpr uint8_t kConfigECRangeMin = 16;       // mS/cm, written as 0
inline constexpr uint8_t kConfigMoistDevRangeMax = 26;
inline constexpr uint8_t kConfigMoistDevRangeMin = 27;

// Measure parameters that drive the analog outputs in event 2 (single
// precision at item 0): the moisture and the compensated material temperature.
inline constexpr uint8_t kMeasureParaMoist = 10;
inline constexpr uint8_t kMeasureParaCompMatTemp = 13;

}  // namespace buslink

// One entry of a probe's parameter table, 26 bytes exactly as the probe sends
// it (item 253 of a group), entries back to back.
struct TParaTableEntry {
  uint8_t Number;    // item number
  uint8_t Type;      // type code (bit 7: array)
  uint8_t Location;  // where the probe keeps the value
  uint8_t Status;    // access status
  char Name[20];     // 8-bit text padded with NUL; 20 characters have no terminator
  uint16_t Length;   // bytes of the value in the value block, little-endian
};
static_assert(sizeof(TParaTableEntry) == 26, "a parameter table entry is 26 bytes on the wire");
