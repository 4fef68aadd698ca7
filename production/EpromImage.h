// CEpromImage: a protocol object that carries one EEPROM image, and the
// transfers of whole images between a probe and it.
//
// It is created in the protocol's initial state; before every transfer it
// takes the bus object's per-byte transmit wait, so that long frames are
// given their time at any baud rate (the initial 2 ms a byte is too short
// below 9600 baud for a 260-byte frame).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "production/BnrEPRImageFile.h"
#include "buslink/Protocol.h"

class CQRBBus;

class CEpromImage : public CProtocol, public TEprImage {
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

 private:
  void TakeBusTiming(const CQRBBus& bus);
};
