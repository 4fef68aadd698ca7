/*
 * Each transfer opens a probe access on the bus for the given serial number and passes it to the
 * EEPROM transfer functions. Writing sends this image's own Length and Image.
 */
#include "production/EpromImage.h"

#include "kit/ProbeAccess.h"
#include "probe/EepromTransfer.h"

// The length parameter number here must match the one the transfer code reads.
static_assert(CEpromImage::kLengthPara == probe::kEepromLengthPara);

int CEpromImage::ReadImageLength(CQRBBus& bus, uint32_t serialNo, uint16_t& length) {
  kit::ProbeAccess probe(bus, serialNo);
  return probe::ReadEepromLength(probe, length);
}

int CEpromImage::ReadImageBytes(CQRBBus& bus, uint32_t serialNo, uint16_t length, std::vector<uint8_t>& bytes,
                                const std::function<bool(int, int)>& progress) {
  kit::ProbeAccess probe(bus, serialNo);
  return probe::ReadEepromBytes(probe, length, bytes, progress);
}

int CEpromImage::WriteImage(CQRBBus& bus, uint32_t serialNo) {
  kit::ProbeAccess probe(bus, serialNo);
  return probe::WriteEeprom(probe, Length, Image);
}
