#include "production/ServiceUnlock.h"

#include "buslink/ProbeUnlock.h"
#include "kit/QRBBus.h"

int CServiceUnlock::Unlock(CQRBBus& bus, uint32_t serialNo) {
  return buslink::WriteServiceUnlock(bus.m_Protocol, &bus.m_SerialPort, serialNo);
}
