#include "ServiceUnlock.h"

#include "QRBBus.h"
#include "UnlockWord.h"

uint16_t CServiceUnlock::UnlockWord(uint32_t serialNo) { return sim::ServiceUnlockWord(serialNo); }

int CServiceUnlock::Unlock(CQRBBus& bus, uint32_t serialNo) {
  const uint16_t word = UnlockWord(serialNo);
  const uint8_t data[2] = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
  uint8_t rxStat = 0, addrStat = 0;
  return bus.m_Protocol.SetActionPara(&bus.m_SerialPort, serialNo, kUnlockPara, 0, rxStat, addrStat, 2, data);
}
