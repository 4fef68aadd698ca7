// CServiceUnlock: puts a probe into its service state, so that it accepts
// protected writes (serial number, EEPROM image, calibration, test values,
// whole-group parameter writes). The word and its write are BusLink's
// (ProbeUnlock.h); this class applies them to the bus object.
#pragma once

#include <cstdint>

class CQRBBus;

class CServiceUnlock {
 public:
  // Writes the probe's unlock word as action parameter 9, item 0, two bytes.
  // Returns the flag of the write; a failed write has shown BusLink's report.
  int Unlock(CQRBBus& bus, uint32_t serialNo);
};
