#include "kit/AnalogData.h"

#include "kit/QRBBus.h"

int CAnalogData::GetConfig(uint8_t para, uint8_t& value) {
  rxStat_ = addrBLStat_ = 0;
  uint8_t byte = 0;
  if (!bus_.m_Protocol.GetDeviceConfig(&bus_.m_SerialPort, serialNo_, para, 0, rxStat_, addrBLStat_, 1, &byte))
    return 0;
  value = byte;
  return 1;
}

int CAnalogData::GetConfigSigned(uint8_t para, int8_t& value) {
  uint8_t byte = 0;
  if (!GetConfig(para, byte)) return 0;
  value = static_cast<int8_t>(byte);
  return 1;
}

int CAnalogData::SetConfig(uint8_t para, uint8_t value) {
  rxStat_ = addrBLStat_ = 0;
  return bus_.m_Protocol.SetDeviceConfig(&bus_.m_SerialPort, serialNo_, para, 0, rxStat_, addrBLStat_, 1, &value);
}

int CAnalogData::SetTestValue(uint8_t para, float value) {
  rxStat_ = addrBLStat_ = 0;
  return bus_.m_Protocol.SetMeasurePara(&bus_.m_SerialPort, serialNo_, para, 0, rxStat_, addrBLStat_, sizeof value,
                                        &value);
}

float CAnalogData::ShareOfRange(int minimum, int maximum, float percent) {
  return static_cast<float>(maximum - minimum) * percent / 100.0f + static_cast<float>(minimum);
}
