#include "ServiceUnlock.h"

#include "ProbeUnlock.h"
#include "QRBBus.h"

int CServiceUnlock::Unlock(CQRBBus& bus, uint32_t serialNo) {
  return buslink::WriteServiceUnlock(bus.m_Protocol, &bus.m_SerialPort, serialNo);
}
