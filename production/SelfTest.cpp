#include "production/SelfTest.h"

#include <cstdio>

#include "kit/QRBBus.h"
#include "buslink/QRBWire.h"

int CSelfTest::Write(CQRBBus& bus, uint32_t serialNo, uint8_t& rxStat, uint8_t& addrBLStat) {
  rxStat = addrBLStat = 0;
  return bus.m_Protocol.SetActionPara(&bus.m_SerialPort, serialNo, buslink::kActionParaSelfTest, 0, rxStat, addrBLStat,
                                      static_cast<uint16_t>(m_Request.size()), m_Request.data());
}

int CSelfTest::ReadPowerVoltage(CQRBBus& bus, uint32_t serialNo, float& volts) {
  uint8_t rxStat = 0, addrBLStat = 0;
  float value = 0;
  if (!bus.m_Protocol.GetActionPara_NoErrShow(&bus.m_SerialPort, serialNo, buslink::kActionParaPowerVoltage, 0, rxStat,
                                              addrBLStat, sizeof value, &value))
    return 0;
  volts = value;
  return 1;
}

std::string CSelfTest::BytesText() const {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X", m_Request[0], m_Request[1], m_Request[2], m_Request[3]);
  return text;
}
