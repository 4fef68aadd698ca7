// The transfer of a probe's whole EEPROM image: its length, its bytes block by
// block, and a write of a whole image. The transfers run on the session's
// line with the line's own per-byte transmit wait, so that long frames are
// given their time at any baud rate.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "probe/ProbeSession.h"

namespace probe {

// Device configuration parameter 12: the length of the probe's EEPROM image.
inline constexpr uint8_t kEepromLengthPara = 12;

// The length of the probe's EEPROM image. Bus errors have been shown when it fails.
int ReadEepromLength(ProbeSession& probe, uint16_t& length);
// `length` bytes of the probe's EEPROM into `bytes`; bus errors shown on
// failure. The image comes block by block (the same requests as one long
// read); before block k of n, progress(k, n) (may be empty), and when it
// returns false the read stops there, quietly (0): reading changes nothing.
int ReadEepromBytes(ProbeSession& probe, uint16_t length, std::vector<uint8_t>& bytes,
                    const std::function<bool(int, int)>& progress = {});
// Writes `length` bytes of `image` into the probe; bus errors shown on failure
// (the blocks sent before the failure are in the probe).
int WriteEeprom(ProbeSession& probe, uint16_t length, const void* image);

}  // namespace probe
