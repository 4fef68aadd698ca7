#include "calib/ProbeWrite.h"

#include <cstring>
#include <vector>

namespace calib {

int WriteAndVerify(CQRBBus& bus, uint32_t serialNo, ProbeGroup group, uint8_t para, uint16_t length,
                   const void* data, uint8_t& rxStat, uint8_t& addrBLStat) {
  CNeloProtocol& p = bus.m_Protocol;
  CSerialPort* port = &bus.m_SerialPort;
  rxStat = 0;
  addrBLStat = 0;
  const bool cali = group == ProbeGroup::ProbeCali;
  const int sent = cali ? p.SetProbeCali(port, serialNo, para, 0, rxStat, addrBLStat, length, data)
                        : p.SetProbeConfig(port, serialNo, para, 0, rxStat, addrBLStat, length, data);
  if (!sent) return 0;
  std::vector<uint8_t> back(length);
  const int read = cali ? p.GetProbeCali(port, serialNo, para, 0, rxStat, addrBLStat, length, back.data())
                        : p.GetProbeConfig(port, serialNo, para, 0, rxStat, addrBLStat, length, back.data());
  if (!read) return 0;
  if (std::memcmp(back.data(), data, length) != 0) {
    rxStat = 0;
    addrBLStat = 0;
    return 0;
  }
  return 1;
}

int WriteAndVerify(CQRBBus& bus, uint32_t serialNo, ProbeGroup group, uint8_t para, uint16_t length,
                   const void* data) {
  uint8_t rx = 0, st = 0;
  return WriteAndVerify(bus, serialNo, group, para, length, data, rx, st);
}

}  // namespace calib
