/*
 * Performs a verified write through kit::ProbeAccess and copies out its status bytes.
 */
#include "calib/ProbeWrite.h"

#include "buslink/QRBWire.h"
#include "kit/ProbeAccess.h"

namespace calib {

int WriteAndVerify(CQRBBus& bus, uint32_t serialNo, ProbeGroup group, uint8_t para, uint16_t length,
                   const void* data, uint8_t& rxStat, uint8_t& addrBLStat) {
  kit::ProbeAccess probe(bus, serialNo);
  // Any group other than ProbeCali writes to the config group.
  const int groupIndex = group == ProbeGroup::ProbeCali ? buslink::kGroupProbeCali : buslink::kGroupProbeConfig;
  const bool stored = probe.WriteVerified(groupIndex, para, 0, length, data).Stored();
  rxStat = probe.RxStat();
  addrBLStat = probe.AddrBLStat();
  return stored ? 1 : 0;
}

int WriteAndVerify(CQRBBus& bus, uint32_t serialNo, ProbeGroup group, uint8_t para, uint16_t length,
                   const void* data) {
  uint8_t rx = 0, st = 0;
  // The status bytes are discarded, and only stored/not stored is returned.
  return WriteAndVerify(bus, serialNo, group, para, length, data, rx, st);
}

}  // namespace calib
