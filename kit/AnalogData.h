// CAnalogData: the one-parameter reads and writes of a probe's analog output
// settings and test values, for the analog output dialogs and the cyclic-mode
// tests. It holds no data: each call is one BusLink transfer of item 0 with
// the bus object's port and the probe's serial number, and returns the
// transfer's success flag after BusLink has shown the messages of a failure.
// The statuses of the last transfer are handed out, since a probe status from
// 100 to 199 passes as success: a test value outside its range is taken with
// a warning (132 to 135) that the caller shows and judges.
#pragma once

#include <cstdint>

#include "kit/ProbeAccess.h"

class CQRBBus;

class CAnalogData {
 public:
  CAnalogData(CQRBBus& bus, uint32_t serialNo) : probe_(bus, serialNo) {}

  // Device configuration parameter `para` (QRBWire.h: kConfigMoistRangeMax
  // ...), one byte; the signed form for the temperature range (7, 8).
  int GetConfig(uint8_t para, uint8_t& value);
  int GetConfigSigned(uint8_t para, int8_t& value);
  int SetConfig(uint8_t para, uint8_t value);
  // A test value: measure parameter 10 (moisture) or 13 (temperature), four
  // bytes in single precision.
  int SetTestValue(uint8_t para, float value);

  // Receive status and probe status of the last transfer.
  uint8_t RxStat() const { return probe_.RxStat(); }
  uint8_t ProbeStatus() const { return probe_.AddrBLStat(); }
  // The probe the transfers go to (for its status report).
  kit::ProbeAccess& Probe() { return probe_; }

  // The value at `percent` of the range minimum..maximum, in single precision:
  // the difference of the two integers as a single-precision number, times
  // the share, divided by 100, plus the minimum.
  static float ShareOfRange(int minimum, int maximum, float percent);

 private:
  kit::ProbeAccess probe_;
};
