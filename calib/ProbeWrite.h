// Writes of calibration items to a probe that count only when the probe holds
// what was sent: the probe-access layer's verified write (kit/ProbeAccess.h)
// for the two groups the calibration dialogs write.
#pragma once

#include <cstdint>

#include "kit/QRBBus.h"

namespace calib {

// The parameter groups the calibration dialogs write.
enum class ProbeGroup { ProbeCali, ProbeConfig };

// SetProbeCali/SetProbeConfig of one item (index 0), then the matching read
// of the same length. 1 only when both succeeded and the bytes read equal the
// bytes sent. rxStat/addrBLStat are those of the transfer that failed (both 0
// for a read-back that differs).
int WriteAndVerify(CQRBBus& bus, uint32_t serialNo, ProbeGroup group, uint8_t para, uint16_t length,
                   const void* data, uint8_t& rxStat, uint8_t& addrBLStat);

// The same without the status bytes.
int WriteAndVerify(CQRBBus& bus, uint32_t serialNo, ProbeGroup group, uint8_t para, uint16_t length,
                   const void* data);

}  // namespace calib
