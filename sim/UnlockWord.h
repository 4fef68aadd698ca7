// The service unlock word of a probe.
//
// A probe accepts protected writes (serial number, device calibration, TDR
// search parameters, self test, EEPROM image, whole-group writes) only after it
// has been sent its unlock word as action parameter 9, item 0, two bytes
// little-endian. The word is derived from the probe's serial number, as the
// firmware does it. The program derives it on its own side (BusLink); this copy
// is the simulated firmware's and is kept apart on purpose, so that a wrong word
// on either side makes the unlock fail in the tests.
//
// Derivation, on the low 24 bits s of the serial number:
//   x = (s XOR 0x5A17C3) * 0x2545F491   (unsigned 32-bit, wrapping)
//   w = (x >> 16) XOR (x AND 0xFFFF)
//   a result of 0 is replaced by 0xA55A (0 would read as "no word written").
// Serial number 0 (a new probe) has a word like any other number.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint16_t ServiceUnlockWord(uint32_t serialNo) {
  const uint32_t s = serialNo & 0xFFFFFFu;
  const uint32_t x = static_cast<uint32_t>((s ^ 0x5A17C3u) * 0x2545F491u);
  const uint16_t w = static_cast<uint16_t>((x >> 16) ^ (x & 0xFFFFu));
  return w == 0 ? static_cast<uint16_t>(0xA55Au) : w;
}

}  // namespace sim
