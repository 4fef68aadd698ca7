// The parameters of BusLink's named values (CNeloProtocol's GetX/SetX), for
// the protocol and for the probe session, which names them to the probe's
// service history: each a fixed parameter of its group at item 0; a
// calibration slot's name and coefficients at CalSlotPara(base, slot).
#pragma once

#include <cstdint>

namespace buslink::nelo {
// Device configuration (12/13).
inline constexpr uint8_t kParaMeasureMode = 1;
inline constexpr uint8_t kParaMeasTimes = 2;
inline constexpr uint8_t kParaSleepTimeModeC = 3;
inline constexpr uint8_t kParaWaitTimeModeB = 4;
inline constexpr uint8_t kParaAnalogOutput = 14;
inline constexpr uint8_t kParaFilter = 17;  // six floats; also the SDI-12 switch
inline constexpr uint8_t kParaDefaultMeasureMode = 19;
inline constexpr uint8_t kParaBus = 24;
// Probe configuration (16/17).
inline constexpr uint8_t kParaGradientHighLowDist = 3;
inline constexpr uint8_t kParaMatTempSensorCoeff = 13;
inline constexpr uint8_t kParaGradientPulse = 16;
// Probe calibration (18/19).
inline constexpr uint8_t kParaStdCoeffs = 2;
inline constexpr uint8_t kParaDefaultCalItem = 3;
inline constexpr uint8_t kCalBaseName = 6;
inline constexpr uint8_t kCalBaseMat = 8;
inline constexpr uint8_t kCalBaseTemp = 10;
inline constexpr uint8_t kCalBaseDen = 12;
// Action parameters (20/21); the event number is kActionParaEvent.
inline constexpr uint8_t kParaSleepMode = 5;
inline constexpr uint8_t kParaActCalItem = 7;
// Measure parameters (22).
inline constexpr uint8_t kParaMoisture = 10;
inline constexpr uint8_t kParaTDRValue = 11;
// Application parameters (40/41).
inline constexpr uint8_t kParaAverageMode = 1;
inline constexpr uint8_t kParaKalmannWithBoost = 2;
inline constexpr uint8_t kParaAverageTime = 3;
inline constexpr uint8_t kParaNoMaterialDelay = 4;
inline constexpr uint8_t kParaUpperLimitKeepTime = 7;
inline constexpr uint8_t kParaLowerLimitKeepTime = 8;
inline constexpr uint8_t kParaBoost = 13;
inline constexpr uint8_t kParaOffset = 14;
inline constexpr uint8_t kParaOffsetFactor = 15;
inline constexpr uint8_t kParaInvalidMeasCount = 16;
inline constexpr uint8_t kParaWeight = 17;
inline constexpr uint8_t kParaMoistStdDevCnt = 18;
// The parameter of a calibration slot's name or coefficients (slot 0 to 15).
constexpr uint8_t CalSlotPara(uint8_t base, uint8_t slot) { return static_cast<uint8_t>(base + 8 * slot); }
}  // namespace buslink::nelo
