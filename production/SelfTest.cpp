#include "production/SelfTest.h"

#include <cstdio>

#include "kit/ProbeAccess.h"
#include "buslink/QRBWire.h"

int CSelfTest::Write(CQRBBus& bus, uint32_t serialNo, uint8_t& rxStat, uint8_t& addrBLStat) {
  kit::ProbeAccess probe(bus, serialNo);
  const int ok = probe.Write(buslink::kGroupActionPara, buslink::kActionParaSelfTest, 0,
                             static_cast<uint16_t>(m_Request.size()), m_Request.data(), kit::Show::Status);
  rxStat = probe.RxStat();
  addrBLStat = probe.AddrBLStat();
  return ok;
}

int CSelfTest::ReadPowerVoltage(CQRBBus& bus, uint32_t serialNo, float& volts) {
  float value = 0;
  if (!kit::ProbeAccess(bus, serialNo)
           .Read(buslink::kGroupActionPara, buslink::kActionParaPowerVoltage, 0, sizeof value, &value,
                 kit::Show::SendFailure))
    return 0;
  volts = value;
  return 1;
}

std::string CSelfTest::BytesText() const {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X", m_Request[0], m_Request[1], m_Request[2], m_Request[3]);
  return text;
}
