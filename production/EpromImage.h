// CEpromImage: one EEPROM image, and the transfers of whole images between a
// probe and it. The transfers are the probe session's (probe/EepromTransfer.h)
// on the bus object's line, with its per-byte transmit wait, so that long
// frames are given their time at any baud rate.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "production/BnrEPRImageFile.h"

class CQRBBus;

class CEpromImage : public TEprImage {
 public:
  CEpromImage() = default;

  // The length of the probe's EEPROM image (device configuration parameter
  // 12). Bus errors have been shown when it fails.
  int ReadImageLength(CQRBBus& bus, uint32_t serialNo, uint16_t& length);
  // `length` bytes of the probe's EEPROM into `bytes`; bus errors shown on
  // failure. The image comes block by block (the same requests as one long
  // read); before block k of n, progress(k, n) (may be empty), and when it
  // returns false the read stops there, quietly (0): reading changes nothing.
  int ReadImageBytes(CQRBBus& bus, uint32_t serialNo, uint16_t length, std::vector<uint8_t>& bytes,
                     const std::function<bool(int, int)>& progress = {});
  // Writes this image's Length bytes into the probe; bus errors shown on
  // failure (the blocks sent before the failure are in the probe).
  int WriteImage(CQRBBus& bus, uint32_t serialNo);

  static constexpr uint8_t kLengthPara = 12;
};
