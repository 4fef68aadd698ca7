// CNeloProtocol: one named operation per probe value, and the bus scan.
//
// Each member is a fixed call of a group operation of CProtocol (item 0) with
// its own parameter number and value width; a few add a range check, a
// read-modify-write or a wait for the probe. The group operation shows the
// status messages of a failed transfer; _NoErrShow members show nothing.
#pragma once

#include "buslink/Protocol.h"

namespace buslink {
inline constexpr int kMaxProbes = 256;     // places of the probe table
inline constexpr int kMaxRangeCodes = 256; // range codes kept per scan level
}  // namespace buslink

class CNeloProtocol : public CProtocol {
 public:
  explicit CNeloProtocol(uint32_t nominalBaudRate = 9600) : CProtocol(nominalBaudRate) {}

  // --- device configuration (12/13) ---
  int GetMeasureMode(CSerialPort* port, uint32_t serialNo, uint8_t* mode);
  int SetMeasureMode(CSerialPort* port, uint32_t serialNo, uint8_t mode);
  int SetMeasureMode_NoErrShow(CSerialPort* port, uint32_t serialNo, uint8_t mode);
  int GetMeasTimes(CSerialPort* port, uint32_t serialNo, uint8_t* times);
  int SetMeasTimes(CSerialPort* port, uint32_t serialNo, uint8_t times);
  int GetSleepTimeOfModeC(CSerialPort* port, uint32_t serialNo, uint32_t* time);
  int SetSleepTimeOfModeC(CSerialPort* port, uint32_t serialNo, uint32_t time);
  int GetWaitTimeOfModeB(CSerialPort* port, uint32_t serialNo, uint16_t* time);
  int SetWaitTimeOfModeB(CSerialPort* port, uint32_t serialNo, uint16_t time);
  int GetAnalogOutputPara(CSerialPort* port, uint32_t serialNo, uint8_t* value);
  int SetAnalogOutputPara(CSerialPort* port, uint32_t serialNo, uint8_t value);
  // Floats 0, 3, 4, 5 of device configuration parameter 17.
  int GetKalmanFilterPara(CSerialPort* port, uint32_t serialNo, float* a, float* b, float* c, float* d);
  int SetKalmanFilterPara(CSerialPort* port, uint32_t serialNo, float a, float b, float c, float d);
  // Float 2 (upper) and float 1 (lower) of device configuration parameter 17.
  int GetFilterUpperLowerLimit(CSerialPort* port, uint32_t serialNo, float* upper, float* lower);
  int SetFilterUpperLowerLimit(CSerialPort* port, uint32_t serialNo, float upper, float lower);
  int SetSDI12Protocol(CSerialPort* port, uint32_t serialNo);
  int GetDefaultMeasureMode(CSerialPort* port, uint32_t serialNo, uint8_t* mode);
  int SetDefaultMeasureMode(CSerialPort* port, uint32_t serialNo, uint8_t mode);
  int GetBus(CSerialPort* port, uint32_t serialNo, uint8_t* bus);
  int SetBus(CSerialPort* port, uint32_t serialNo, uint8_t bus);

  // --- probe configuration (16/17) ---
  int GetGradientHighLowDist(CSerialPort* port, uint32_t serialNo, uint8_t* dist);
  int GetMatTempSensorCoeff(CSerialPort* port, uint32_t serialNo, float* coeffs /* 6 */);
  int SetMatTempSensorCoeff(CSerialPort* port, uint32_t serialNo, const float* coeffs /* 6 */);
  int GetGradientPulse(CSerialPort* port, uint32_t serialNo, int8_t* pulse);
  int SetGradientPulse(CSerialPort* port, uint32_t serialNo, int8_t pulse);

  // --- probe calibration (18/19) ---
  int GetStdCoeffs(CSerialPort* port, uint32_t serialNo, float* coeffs /* 6 */);
  int SetStdCoeffs(CSerialPort* port, uint32_t serialNo, const float* coeffs /* 6 */);
  int GetDefaultCalItem(CSerialPort* port, uint32_t serialNo, uint8_t* item);
  int SetDefaultCalItem(CSerialPort* port, uint32_t serialNo, uint8_t item);
  int SetCalName(CSerialPort* port, uint32_t serialNo, uint8_t calItem, const char* name /* 32 bytes */);
  int GetMatCoeffs(CSerialPort* port, uint32_t serialNo, uint8_t calItem, float* coeffs /* 6 */);
  int SetMatCoeffs(CSerialPort* port, uint32_t serialNo, uint8_t calItem, const float* coeffs /* 6 */);
  int GetTempCoeffs(CSerialPort* port, uint32_t serialNo, uint8_t calItem, float* coeffs /* 6 */);
  int SetTempCoeffs(CSerialPort* port, uint32_t serialNo, uint8_t calItem, const float* coeffs /* 6 */);
  int GetDenCoeffs(CSerialPort* port, uint32_t serialNo, uint8_t calItem, float* coeffs /* 6 */);
  int SetDenCoeffs(CSerialPort* port, uint32_t serialNo, uint8_t calItem, const float* coeffs /* 6 */);

  // --- action parameters (20/21) ---
  int GetEvent(CSerialPort* port, uint32_t serialNo, uint8_t* event);
  int GetEvent_NoErrShow(CSerialPort* port, uint32_t serialNo, uint8_t* event);
  int SetEvent(CSerialPort* port, uint32_t serialNo, uint8_t event);
  int SetEvent_NoErrShow(CSerialPort* port, uint32_t serialNo, uint8_t event);
  int GetSleepMode(CSerialPort* port, uint32_t serialNo, uint8_t* mode);
  int SetSleepMode(CSerialPort* port, uint32_t serialNo, uint8_t mode);
  int GetActCalItem(CSerialPort* port, uint32_t serialNo, uint8_t* item);
  int SetActCalItem(CSerialPort* port, uint32_t serialNo, uint8_t item);
  // Sets the event and waits until the probe reports it entered (event | 0x80).
  int SetModulToEvent(CSerialPort* port, uint32_t serialNo, uint8_t event);
  int SetModulToEvent_NoErrShow(CSerialPort* port, uint32_t serialNo, uint8_t event);

  // --- measure parameters (22) ---
  int GetMoisture(CSerialPort* port, uint32_t serialNo, float* moisture);
  int GetTDRValue(CSerialPort* port, uint32_t serialNo, float* value);
  int GetMeasureData(CSerialPort* port, uint32_t serialNo, TMeasureData* data);
  int GetMeasureData_NoErrShow(CSerialPort* port, uint32_t serialNo, TMeasureData* data);

  // --- application parameters (40/41) ---
  int GetAverageMode(CSerialPort* port, uint32_t serialNo, uint8_t* mode);
  int SetAverageMode(CSerialPort* port, uint32_t serialNo, uint8_t mode);
  int GetKalmannWithBoost(CSerialPort* port, uint32_t serialNo, uint8_t* value);
  int SetKalmannWithBoost(CSerialPort* port, uint32_t serialNo, uint8_t value);
  int GetAverageTime(CSerialPort* port, uint32_t serialNo, uint16_t* time);
  int SetAverageTime(CSerialPort* port, uint32_t serialNo, uint16_t time);
  int GetNoMaterialDelay(CSerialPort* port, uint32_t serialNo, uint16_t* delay);
  int SetNoMaterialDelay(CSerialPort* port, uint32_t serialNo, uint16_t delay);
  int GetUpperLimitKeepTime_UINT16(CSerialPort* port, uint32_t serialNo, uint16_t* time);
  int SetUpperLimitKeepTime_UINT16(CSerialPort* port, uint32_t serialNo, uint16_t time);
  int GetUpperLimitKeepTime_UINT8(CSerialPort* port, uint32_t serialNo, uint8_t* time);
  int SetUpperLimitKeepTime_UINT8(CSerialPort* port, uint32_t serialNo, uint8_t time);
  int GetLowerLimitKeepTime_UINT16(CSerialPort* port, uint32_t serialNo, uint16_t* time);
  int SetLowerLimitKeepTime_UINT16(CSerialPort* port, uint32_t serialNo, uint16_t time);
  int GetLowerLimitKeepTime_UINT8(CSerialPort* port, uint32_t serialNo, uint8_t* time);
  int SetLowerLimitKeepTime_UINT8(CSerialPort* port, uint32_t serialNo, uint8_t time);
  int GetBoost(CSerialPort* port, uint32_t serialNo, float* boost);
  int SetBoost(CSerialPort* port, uint32_t serialNo, float boost);
  int GetOffset(CSerialPort* port, uint32_t serialNo, float* offset);
  int SetOffset(CSerialPort* port, uint32_t serialNo, float offset);
  int GetOffsetFactor(CSerialPort* port, uint32_t serialNo, uint8_t* factor);
  int SetOffsetFactor(CSerialPort* port, uint32_t serialNo, uint8_t factor);
  int GetInvalidMeasCount(CSerialPort* port, uint32_t serialNo, uint8_t* count);
  int SetInvalidMeasCount(CSerialPort* port, uint32_t serialNo, uint8_t count);
  int GetWeight(CSerialPort* port, uint32_t serialNo, uint16_t* weight);
  int SetWeight(CSerialPort* port, uint32_t serialNo, uint16_t weight);
  int GetMoistStdDevCnt(CSerialPort* port, uint32_t serialNo, uint8_t* count);
  int SetMoistStdDevCnt(CSerialPort* port, uint32_t serialNo, uint8_t count);

  // --- bus scan ---
  // Wakes all probes, brings them to targetBaud (hundreds of baud), finds every
  // probe in firstSN..lastSN and reads their system parameters into table
  // (256 places). probeCount is the number of records read: a probe that
  // answered but whose record could not be read is left out and named in
  // "#0309". Answers a clean line cannot give (a wrong acknowledgement byte, a
  // block that answered while none of its parts did, a request the port did
  // not take) are named in "#0310"; the scan then fails but keeps what it read.
  int ScanModul(CSerialPort* port, uint16_t targetBaud, uint32_t firstSN, uint32_t lastSN, uint16_t* probeCount,
                TSysPara* table);

 protected:
  int ScanModulSNRange(CSerialPort* port, uint32_t firstSN, uint32_t lastSN, uint16_t* codeCount,
                       uint32_t* codes /* 256 */);
  int ScanModulSN(CSerialPort* port, uint16_t codeCount, const uint32_t* codes, uint16_t* snCount,
                  uint32_t* serialNos /* 256 */);
  int GetModulSystemPara(CSerialPort* port, uint16_t count, const uint32_t* serialNos, TSysPara* table);
  int ChangeBaudrate(CSerialPort* port, uint16_t targetBaud);
  int WakeUpSleepModul(CSerialPort* port);

 private:
  static uint8_t CalCmdNum(uint8_t base, uint8_t item) { return static_cast<uint8_t>(base + 8 * item); }
  static uint32_t GetSNRangeMaskBit(uint32_t code, int* position);
  static uint32_t GetInitRangeMaskBitFromSNMax(uint32_t lastSN, int* levelCount);
  static uint32_t GetMaxOfSNRange(uint32_t code);
  static uint32_t GetMinOfSNRange(uint32_t code);
  static uint32_t GetSNSmallRange(uint32_t code);
  static uint32_t GetSNLargeRange(uint32_t code);

  // What a scan saw that a clean line does not give; shown once at its end.
  struct ScanReport;
  int SearchSNRanges(CSerialPort* port, uint32_t firstSN, uint32_t lastSN, uint16_t* codeCount, uint32_t* codes,
                     ScanReport* report);
  void AskSerialNumbers(CSerialPort* port, uint16_t codeCount, const uint32_t* codes, uint16_t* snCount,
                        uint32_t* serialNos, ScanReport* report);
  int AskSerialNumber(CSerialPort* port, uint32_t serialNo, ScanReport* report);
  int ReadSystemParas(CSerialPort* port, uint16_t count, const uint32_t* serialNos, TSysPara* table,
                      uint16_t* readCount, ScanReport* report);

  int CheckCalItem(uint8_t calItem);
  int SetMeasureModeImpl(CSerialPort* port, uint32_t serialNo, uint8_t mode, bool showErrors);
  int SetModulToEventImpl(CSerialPort* port, uint32_t serialNo, uint8_t event, bool showErrors);

  friend struct CNeloProtocolRangeAccess;  // tests of the range-code helpers
};
