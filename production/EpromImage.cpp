#include "production/EpromImage.h"

#include <algorithm>

#include "buslink/QRBWire.h"
#include "kit/QRBBus.h"

// The image object is itself the protocol object of its transfers, on the bus
// object's port with the bus object's timing; they therefore call its own
// CProtocol operations rather than the bus object's probe access.

void CEpromImage::TakeBusTiming(const CQRBBus& bus) { DelayTimePerByte = bus.m_Protocol.DelayTimePerByte; }

int CEpromImage::ReadImageLength(CQRBBus& bus, uint32_t serialNo, uint16_t& length) {
  TakeBusTiming(bus);
  uint8_t data[2] = {};
  uint8_t rxStat = 0, addrStat = 0;
  if (!GetDeviceConfig(&bus.m_SerialPort, serialNo, kLengthPara, 0, rxStat, addrStat, 2, data)) return 0;
  length = static_cast<uint16_t>(data[0] | data[1] << 8);
  return 1;
}

int CEpromImage::ReadImageBytes(CQRBBus& bus, uint32_t serialNo, uint16_t length, std::vector<uint8_t>& bytes,
                                const std::function<bool(int, int)>& progress) {
  TakeBusTiming(bus);
  if (length == 0) {
    bytes.clear();
    return 1;
  }
  std::vector<uint8_t> read(length);
  uint8_t rxStat = 0, addrStat = 0;
  if (!progress) {
    if (!GetEPRImage(&bus.m_SerialPort, serialNo, rxStat, addrStat, length, read.data())) return 0;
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
    if (!GetPara(&bus.m_SerialPort, serialNo, buslink::kCmdGetEPRImage, buslink::kItemAll,
                 static_cast<uint8_t>(blocks == 1 ? 0 : k), rxStat, addrStat, static_cast<uint16_t>(n),
                 read.data() + offset)) {
      ShowRxStatOrAddrBLStat(rxStat, addrStat);
      return 0;
    }
  }
  bytes.swap(read);
  return 1;
}

int CEpromImage::WriteImage(CQRBBus& bus, uint32_t serialNo) {
  TakeBusTiming(bus);
  uint8_t rxStat = 0, addrStat = 0;
  return SetEPRImage(&bus.m_SerialPort, serialNo, rxStat, addrStat, Length, Image);
}
