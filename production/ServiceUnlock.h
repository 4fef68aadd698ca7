// CServiceUnlock: puts a probe into its service state, so that it accepts
// protected writes (serial number, EEPROM image, calibration, test values,
// whole-group parameter writes).
#pragma once

#include <cstdint>

class CQRBBus;

class CServiceUnlock {
 public:
  // Writes the probe's unlock word as action parameter 9, item 0, two bytes.
  // Returns the flag of the write; a failed write has shown BusLink's report.
  int Unlock(CQRBBus& bus, uint32_t serialNo);

  // The 16-bit word the probe with this serial number accepts.
  static uint16_t UnlockWord(uint32_t serialNo);

  static constexpr uint8_t kUnlockPara = 9;
};
