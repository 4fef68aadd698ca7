// One TDR scan of a probe without a window: the measurement that gives the
// curve its measuring point, the scan in event 1, the curve and its reflect
// point, and the probe back in event 0. The TDR scan dialog's sequence, for
// the end-of-line station and kavractl.
#pragma once

#include <string>

#include "buslink/Records.h"
#include "kit/ProbeAccess.h"
#include "probemath/TDRScanCurve.h"

namespace production {

// The full scan: levels 0 to 127 by 1.
inline constexpr TTDRScanPara kFullTdrScan{0, 127, 1, 1024};

// Measures in event 0, mode 0 (the curve takes the measuring level and time,
// the step down and the moisture), scans in event 1 and locates the reflect
// point on the new curve. False with the reason in `error`; the probe is
// returned to event 0 in every case that entered event 1. Quiet: BusLink
// shows nothing, the caller reports.
bool ScanTdrCurve(kit::ProbeAccess& probe, const TTDRScanPara& para, TTDRScanCurve& curve, std::string& error);

}  // namespace production
