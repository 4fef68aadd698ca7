#include "probe/EepromTransfer.h"

#include <algorithm>

#include "buslink/QRBWire.h"

namespace probe {

int ReadEepromLength(ProbeSession& probe, uint16_t& length) {
  uint8_t data[2] = {};
  if (!probe.Read(buslink::kGroupDeviceConfig, kEepromLengthPara, 0, 2, data, Show::Status)) return 0;
  length = static_cast<uint16_t>(data[0] | data[1] << 8);
  return 1;
}

int ReadEepromBytes(ProbeSession& probe, uint16_t length, std::vector<uint8_t>& bytes,
                    const std::function<bool(int, int)>& progress) {
  if (length == 0) {
    bytes.clear();
    return 1;
  }
  std::vector<uint8_t> read(length);
  if (!progress) {
    if (!probe.ReadEepromImage(length, read.data())) return 0;
    bytes.swap(read);
    return 1;
  }
  // Block k alone is asked for as in the long read: the image item with k as
  // the block index, the last block holding the rest.
  const int blocks = (length + buslink::kReadBlockSize - 1) / buslink::kReadBlockSize;
  for (int k = 0; k < blocks; ++k) {
    if (!progress(k, blocks)) return 0;
    const int offset = k * buslink::kReadBlockSize;
    const int n = std::min(static_cast<int>(length) - offset, buslink::kReadBlockSize);
    if (!probe.ReadEepromBlock(static_cast<uint8_t>(blocks == 1 ? 0 : k), static_cast<uint16_t>(n),
                               read.data() + offset))
      return 0;
  }
  bytes.swap(read);
  return 1;
}

int WriteEeprom(ProbeSession& probe, uint16_t length, const void* image) {
  return probe.WriteEepromImage(length, image);
}

}  // namespace probe
