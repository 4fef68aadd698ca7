/*
 * Each get and set is one transfer of item 0 through the probe session: config values as one byte
 * in the device configuration group, test values as one float in the measure parameter group; the
 * signed read reinterprets the byte.
 */
#include "kit/AnalogData.h"

#include "buslink/QRBWire.h"

int CAnalogData::GetConfig(uint8_t para, uint8_t& value) {
  uint8_t byte = 0;
  if (!probe_.Read(buslink::kGroupDeviceConfig, para, 0, 1, &byte, kit::Show::Status)) return 0;
  value = byte;
  return 1;
}

int CAnalogData::GetConfigSigned(uint8_t para, int8_t& value) {
  uint8_t byte = 0;
  if (!GetConfig(para, byte)) return 0;
  // The byte converts in two's complement, so 246 read from the probe comes out as -10.
  value = static_cast<int8_t>(byte);
  return 1;
}

int CAnalogData::SetConfig(uint8_t para, uint8_t value) {
  return probe_.Write(buslink::kGroupDeviceConfig, para, 0, 1, &value, kit::Show::Status);
}

int CAnalogData::SetTestValue(uint8_t para, float value) {
  return probe_.Write(buslink::kGroupMeasurePara, para, 0, sizeof value, &value, kit::Show::Status);
}

float CAnalogData::ShareOfRange(int minimum, int maximum, float percent) {
  // For minimum -20, maximum 80 and 25 percent: 100 × 25 / 100 + (-20) gives 5.0.
  return static_cast<float>(maximum - minimum) * percent / 100.0f + static_cast<float>(minimum);
}
