// CSNModuleWrite: writes a new serial number into a probe and checks it by
// reading it back at the new address.
#pragma once

#include <cstdint>

class CQRBBus;

class CSNModuleWrite {
 public:
  CSNModuleWrite(CQRBBus& bus, uint32_t serialNo) : bus_(bus), serialNo_(serialNo) {}

  // Unlock, write, then read back from the probe at its new number. The
  // current number becomes the new one as soon as the write succeeded, even
  // when the read-back fails afterwards. A different number read back shows
  // "#1601,Failed to write serial number!".
  int WriteSerialNo(uint32_t newSerialNo);
  // System parameter 1 of the probe at the current number.
  int ReadSerialNo(uint32_t& serialNo);
  // Writes system parameter 1 of the probe at the current number.
  int SetSerialNo(uint32_t newSerialNo);

  // The number by which the probe is addressed now.
  uint32_t SerialNo() const { return serialNo_; }

  static constexpr uint8_t kSerialNoPara = 1;

 private:
  CQRBBus& bus_;
  uint32_t serialNo_;
};
