// CNeloProtocol: the named probe values, each a fixed group transfer.
#include "buslink/NeloProtocol.h"

#include <cstring>

#include "buslink/NeloParams.h"

using namespace buslink;
using namespace buslink::nelo;

namespace {

constexpr uint8_t kMaxMeasureMode = 2;
constexpr uint8_t kMaxEvent = 5;
constexpr uint8_t kMaxCalItem = 15;
constexpr int kEventPolls = 20;
constexpr int kCoeffBytes = 6 * static_cast<int>(sizeof(float));
constexpr int kCalNameBytes = 32;

constexpr const char* kMeasureModeRangeText = "#0305,Only Mode A(0),B(1) and C(2) can be set!";

}  // namespace

// One member = one group transfer of a value of type T at parameter P, item 0.
#define NELO_GET(Name, Group, Para, Type)                                                 \
  int CNeloProtocol::Name(CSerialPort* port, uint32_t serialNo, Type* value) {            \
    uint8_t rx = 0, st = 0;                                                               \
    return Group(port, serialNo, Para, 0, rx, st, sizeof(Type), value);                   \
  }
#define NELO_SET(Name, Group, Para, Type)                                                 \
  int CNeloProtocol::Name(CSerialPort* port, uint32_t serialNo, Type value) {             \
    uint8_t rx = 0, st = 0;                                                               \
    return Group(port, serialNo, Para, 0, rx, st, sizeof(Type), &value);                  \
  }
#define NELO_GET_COEFFS(Name, Group, Para)                                                \
  int CNeloProtocol::Name(CSerialPort* port, uint32_t serialNo, float* coeffs) {          \
    uint8_t rx = 0, st = 0;                                                               \
    return Group(port, serialNo, Para, 0, rx, st, kCoeffBytes, coeffs);                   \
  }
#define NELO_SET_COEFFS(Name, Group, Para)                                                \
  int CNeloProtocol::Name(CSerialPort* port, uint32_t serialNo, const float* coeffs) {    \
    uint8_t rx = 0, st = 0;                                                               \
    return Group(port, serialNo, Para, 0, rx, st, kCoeffBytes, coeffs);                   \
  }

// Device configuration.
NELO_GET(GetMeasureMode, GetDeviceConfig, kParaMeasureMode, uint8_t)
NELO_GET(GetMeasTimes, GetDeviceConfig, kParaMeasTimes, uint8_t)
NELO_SET(SetMeasTimes, SetDeviceConfig, kParaMeasTimes, uint8_t)
NELO_GET(GetSleepTimeOfModeC, GetDeviceConfig, kParaSleepTimeModeC, uint32_t)
NELO_SET(SetSleepTimeOfModeC, SetDeviceConfig, kParaSleepTimeModeC, uint32_t)
NELO_GET(GetWaitTimeOfModeB, GetDeviceConfig, kParaWaitTimeModeB, uint16_t)
NELO_SET(SetWaitTimeOfModeB, SetDeviceConfig, kParaWaitTimeModeB, uint16_t)
NELO_GET(GetAnalogOutputPara, GetDeviceConfig, kParaAnalogOutput, uint8_t)
NELO_SET(SetAnalogOutputPara, SetDeviceConfig, kParaAnalogOutput, uint8_t)
NELO_GET(GetDefaultMeasureMode, GetDeviceConfig, kParaDefaultMeasureMode, uint8_t)
NELO_GET(GetBus, GetDeviceConfig, kParaBus, uint8_t)
NELO_SET(SetBus, SetDeviceConfig, kParaBus, uint8_t)
// Probe configuration.
NELO_GET(GetGradientHighLowDist, GetProbeConfig, kParaGradientHighLowDist, uint8_t)
NELO_GET_COEFFS(GetMatTempSensorCoeff, GetProbeConfig, kParaMatTempSensorCoeff)
NELO_SET_COEFFS(SetMatTempSensorCoeff, SetProbeConfig, kParaMatTempSensorCoeff)
NELO_GET(GetGradientPulse, GetProbeConfig, kParaGradientPulse, int8_t)
NELO_SET(SetGradientPulse, SetProbeConfig, kParaGradientPulse, int8_t)
// Probe calibration.
NELO_GET_COEFFS(GetStdCoeffs, GetProbeCali, kParaStdCoeffs)
NELO_SET_COEFFS(SetStdCoeffs, SetProbeCali, kParaStdCoeffs)
NELO_GET(GetDefaultCalItem, GetProbeCali, kParaDefaultCalItem, uint8_t)
NELO_SET(SetDefaultCalItem, SetProbeCali, kParaDefaultCalItem, uint8_t)
// Action parameters.
NELO_GET(GetEvent, GetActionPara, kActionParaEvent, uint8_t)
NELO_GET(GetEvent_NoErrShow, GetActionPara_NoErrShow, kActionParaEvent, uint8_t)
NELO_GET(GetSleepMode, GetActionPara, kParaSleepMode, uint8_t)
NELO_SET(SetSleepMode, SetActionPara, kParaSleepMode, uint8_t)
NELO_GET(GetActCalItem, GetActionPara, kParaActCalItem, uint8_t)
NELO_SET(SetActCalItem, SetActionPara, kParaActCalItem, uint8_t)
// Measure parameters.
NELO_GET(GetMoisture, GetMeasurePara, kParaMoisture, float)
NELO_GET(GetTDRValue, GetMeasurePara, kParaTDRValue, float)
// Application parameters.
NELO_GET(GetAverageMode, GetApplPara, kParaAverageMode, uint8_t)
NELO_SET(SetAverageMode, SetApplPara, kParaAverageMode, uint8_t)
NELO_GET(GetKalmannWithBoost, GetApplPara, kParaKalmannWithBoost, uint8_t)
NELO_SET(SetKalmannWithBoost, SetApplPara, kParaKalmannWithBoost, uint8_t)
NELO_GET(GetAverageTime, GetApplPara, kParaAverageTime, uint16_t)
NELO_SET(SetAverageTime, SetApplPara, kParaAverageTime, uint16_t)
NELO_GET(GetNoMaterialDelay, GetApplPara, kParaNoMaterialDelay, uint16_t)
NELO_SET(SetNoMaterialDelay, SetApplPara, kParaNoMaterialDelay, uint16_t)
NELO_GET(GetUpperLimitKeepTime_UINT16, GetApplPara, kParaUpperLimitKeepTime, uint16_t)
NELO_SET(SetUpperLimitKeepTime_UINT16, SetApplPara, kParaUpperLimitKeepTime, uint16_t)
NELO_GET(GetUpperLimitKeepTime_UINT8, GetApplPara, kParaUpperLimitKeepTime, uint8_t)
NELO_SET(SetUpperLimitKeepTime_UINT8, SetApplPara, kParaUpperLimitKeepTime, uint8_t)
NELO_GET(GetLowerLimitKeepTime_UINT16, GetApplPara, kParaLowerLimitKeepTime, uint16_t)
NELO_SET(SetLowerLimitKeepTime_UINT16, SetApplPara, kParaLowerLimitKeepTime, uint16_t)
NELO_GET(GetLowerLimitKeepTime_UINT8, GetApplPara, kParaLowerLimitKeepTime, uint8_t)
NELO_SET(SetLowerLimitKeepTime_UINT8, SetApplPara, kParaLowerLimitKeepTime, uint8_t)
NELO_GET(GetBoost, GetApplPara, kParaBoost, float)
NELO_SET(SetBoost, SetApplPara, kParaBoost, float)
NELO_GET(GetOffset, GetApplPara, kParaOffset, float)
NELO_SET(SetOffset, SetApplPara, kParaOffset, float)
NELO_GET(GetOffsetFactor, GetApplPara, kParaOffsetFactor, uint8_t)
NELO_SET(SetOffsetFactor, SetApplPara, kParaOffsetFactor, uint8_t)
NELO_GET(GetInvalidMeasCount, GetApplPara, kParaInvalidMeasCount, uint8_t)
NELO_SET(SetInvalidMeasCount, SetApplPara, kParaInvalidMeasCount, uint8_t)
NELO_GET(GetWeight, GetApplPara, kParaWeight, uint16_t)
NELO_SET(SetWeight, SetApplPara, kParaWeight, uint16_t)
NELO_GET(GetMoistStdDevCnt, GetApplPara, kParaMoistStdDevCnt, uint8_t)
NELO_SET(SetMoistStdDevCnt, SetApplPara, kParaMoistStdDevCnt, uint8_t)

#undef NELO_GET
#undef NELO_SET
#undef NELO_GET_COEFFS
#undef NELO_SET_COEFFS

// --- measuring mode ---

int CNeloProtocol::SetMeasureModeImpl(CSerialPort* port, uint32_t serialNo, uint8_t mode, bool showErrors) {
  if (mode > kMaxMeasureMode) {
    if (showErrors) DLLMessageBox(kMeasureModeRangeText);
    return 0;
  }
  uint8_t rx = 0, st = 0;
  uint8_t current = 0;
  const int read = showErrors ? GetDeviceConfig(port, serialNo, kParaMeasureMode, 0, rx, st, 1, &current)
                              : GetDeviceConfig_NoErrShow(port, serialNo, kParaMeasureMode, 0, rx, st, 1, &current);
  if (!read) return 0;
  if (current == mode) return 1;
  return showErrors ? SetDeviceConfig(port, serialNo, kParaMeasureMode, 0, rx, st, 1, &mode)
                    : SetDeviceConfig_NoErrShow(port, serialNo, kParaMeasureMode, 0, rx, st, 1, &mode);
}

int CNeloProtocol::SetMeasureMode(CSerialPort* port, uint32_t serialNo, uint8_t mode) {
  return SetMeasureModeImpl(port, serialNo, mode, true);
}

int CNeloProtocol::SetMeasureMode_NoErrShow(CSerialPort* port, uint32_t serialNo, uint8_t mode) {
  return SetMeasureModeImpl(port, serialNo, mode, false);
}

int CNeloProtocol::SetDefaultMeasureMode(CSerialPort* port, uint32_t serialNo, uint8_t mode) {
  if (mode > kMaxMeasureMode) {
    DLLMessageBox(kMeasureModeRangeText);
    return 0;
  }
  uint8_t rx = 0, st = 0;
  return SetDeviceConfig(port, serialNo, kParaDefaultMeasureMode, 0, rx, st, 1, &mode);
}

// --- filter parameters (device configuration parameter 17, six floats) ---

int CNeloProtocol::GetKalmanFilterPara(CSerialPort* port, uint32_t serialNo, float* a, float* b, float* c,
                                       float* d) {
  float values[6] = {};
  uint8_t rx = 0, st = 0;
  if (!GetDeviceConfig(port, serialNo, kParaFilter, 0, rx, st, sizeof(values), values)) return 0;
  if (a) *a = values[0];
  if (b) *b = values[3];
  if (c) *c = values[4];
  if (d) *d = values[5];
  return 1;
}

int CNeloProtocol::SetKalmanFilterPara(CSerialPort* port, uint32_t serialNo, float a, float b, float c, float d) {
  float values[6] = {};
  uint8_t rx = 0, st = 0;
  if (!GetDeviceConfig(port, serialNo, kParaFilter, 0, rx, st, sizeof(values), values)) return 0;
  values[0] = a;
  values[3] = b;
  values[4] = c;
  values[5] = d;
  return SetDeviceConfig(port, serialNo, kParaFilter, 0, rx, st, sizeof(values), values);
}

int CNeloProtocol::GetFilterUpperLowerLimit(CSerialPort* port, uint32_t serialNo, float* upper, float* lower) {
  float values[6] = {};
  uint8_t rx = 0, st = 0;
  if (!GetDeviceConfig(port, serialNo, kParaFilter, 0, rx, st, sizeof(values), values)) return 0;
  if (upper) *upper = values[2];
  if (lower) *lower = values[1];
  return 1;
}

int CNeloProtocol::SetFilterUpperLowerLimit(CSerialPort* port, uint32_t serialNo, float upper, float lower) {
  float values[6] = {};
  uint8_t rx = 0, st = 0;
  if (!GetDeviceConfig(port, serialNo, kParaFilter, 0, rx, st, sizeof(values), values)) return 0;
  values[2] = upper;
  values[1] = lower;
  return SetDeviceConfig(port, serialNo, kParaFilter, 0, rx, st, sizeof(values), values);
}

int CNeloProtocol::SetSDI12Protocol(CSerialPort* port, uint32_t serialNo) {
  const uint8_t on = 1;
  uint8_t rx = 0, st = 0;
  const int ok = SetDeviceConfig(port, serialNo, kParaFilter, 0, rx, st, 1, &on);
  if (!ok) DLLMessageBox("Failed to set SDI-12 protocol!");
  return ok;
}

// --- calibration slots ---

int CNeloProtocol::CheckCalItem(uint8_t calItem) {
  if (calItem > kMaxCalItem) {
    DLLMessageBox("#0307,The calibration item should be from 0 to 15!");
    return 0;
  }
  return 1;
}

int CNeloProtocol::SetCalName(CSerialPort* port, uint32_t serialNo, uint8_t calItem, const char* name) {
  if (!CheckCalItem(calItem)) return 0;
  // The name travels as a 32-byte field; a shorter text is padded with zeros
  // rather than read past its end.
  char field[kCalNameBytes] = {};
  if (name != nullptr) std::memcpy(field, name, strnlen(name, kCalNameBytes));
  uint8_t rx = 0, st = 0;
  return SetProbeCali(port, serialNo, CalCmdNum(kCalBaseName, calItem), 0, rx, st, kCalNameBytes, field);
}

#define NELO_CAL_COEFFS(GetName, SetName, Base)                                                                \
  int CNeloProtocol::GetName(CSerialPort* port, uint32_t serialNo, uint8_t calItem, float* coeffs) {           \
    if (!CheckCalItem(calItem)) return 0;                                                                      \
    uint8_t rx = 0, st = 0;                                                                                    \
    return GetProbeCali(port, serialNo, CalCmdNum(Base, calItem), 0, rx, st, kCoeffBytes, coeffs);            \
  }                                                                                                            \
  int CNeloProtocol::SetName(CSerialPort* port, uint32_t serialNo, uint8_t calItem, const float* coeffs) {     \
    if (!CheckCalItem(calItem)) return 0;                                                                      \
    uint8_t rx = 0, st = 0;                                                                                    \
    return SetProbeCali(port, serialNo, CalCmdNum(Base, calItem), 0, rx, st, kCoeffBytes, coeffs);            \
  }

NELO_CAL_COEFFS(GetMatCoeffs, SetMatCoeffs, kCalBaseMat)
NELO_CAL_COEFFS(GetTempCoeffs, SetTempCoeffs, kCalBaseTemp)
NELO_CAL_COEFFS(GetDenCoeffs, SetDenCoeffs, kCalBaseDen)

#undef NELO_CAL_COEFFS

// --- events ---

int CNeloProtocol::SetEvent(CSerialPort* port, uint32_t serialNo, uint8_t event) {
  if (event > kMaxEvent) {
    DLLMessageBox("#0304,This event can not be set!");
    return 0;
  }
  uint8_t rx = 0, st = 0;
  return SetActionPara(port, serialNo, kActionParaEvent, 0, rx, st, 1, &event);
}

int CNeloProtocol::SetEvent_NoErrShow(CSerialPort* port, uint32_t serialNo, uint8_t event) {
  if (event > kMaxEvent) return 0;
  uint8_t rx = 0, st = 0;
  return SetActionPara_NoErrShow(port, serialNo, kActionParaEvent, 0, rx, st, 1, &event);
}

int CNeloProtocol::SetModulToEventImpl(CSerialPort* port, uint32_t serialNo, uint8_t event, bool showErrors) {
  if (!(showErrors ? SetEvent(port, serialNo, event) : SetEvent_NoErrShow(port, serialNo, event))) return 0;
  const uint8_t entered = static_cast<uint8_t>(event | kEventEnteredFlag);
  for (int poll = 0; poll < kEventPolls; ++poll) {
    uint8_t current = 0;
    if (!(showErrors ? GetEvent(port, serialNo, &current) : GetEvent_NoErrShow(port, serialNo, &current))) return 0;
    if (current == entered) return 1;
  }
  if (showErrors) DLLMessageBox("#0306,Failed to enter the event!");
  return 0;
}

int CNeloProtocol::SetModulToEvent(CSerialPort* port, uint32_t serialNo, uint8_t event) {
  return SetModulToEventImpl(port, serialNo, event, true);
}

int CNeloProtocol::SetModulToEvent_NoErrShow(CSerialPort* port, uint32_t serialNo, uint8_t event) {
  return SetModulToEventImpl(port, serialNo, event, false);
}

// --- complete measurement ---

int CNeloProtocol::GetMeasureData(CSerialPort* port, uint32_t serialNo, TMeasureData* data) {
  TMeasurePara para{};
  if (!GetAllMeasData(port, serialNo, &para)) return 0;
  if (data) std::memcpy(data, reinterpret_cast<const uint8_t*>(&para) + 16, sizeof(TMeasureData));
  return 1;
}

int CNeloProtocol::GetMeasureData_NoErrShow(CSerialPort* port, uint32_t serialNo, TMeasureData* data) {
  TMeasurePara para{};
  if (!GetAllMeasData_NoErrShow(port, serialNo, &para)) return 0;
  if (data) std::memcpy(data, reinterpret_cast<const uint8_t*>(&para) + 16, sizeof(TMeasureData));
  return 1;
}
