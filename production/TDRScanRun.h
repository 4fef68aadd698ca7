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

// What ReadScanMeasurement got.
enum class EScanMeasurement { Read, NoMeasurement, NoStepDown };

// The measurement a new curve takes before its scan: the measuring time and
// level and the moisture of one measurement, then the probe's step down and
// the reflect level above the measuring level. Fields it could not read stay
// as they were (the caller clears them first). With Show::Nothing nothing is
// shown; otherwise BusLink shows what failed on the bus.
EScanMeasurement ReadScanMeasurement(kit::ProbeAccess& probe, TTDRScanCurve& into, kit::Show show);

// The scanned points into the curve, and its reflect point located on it as
// the chart locates it.
void TakeScanPoints(TTDRScanCurve& curve, const TTDRScanPara& para, const TTDRScanOnePoint* points);

// Measures in event 0, mode 0 (the curve takes the measuring level and time,
// the step down and the moisture), scans in event 1 and locates the reflect
// point on the new curve. False with the reason in `error`; the probe is
// returned to event 0 in every case that entered event 1. Quiet: BusLink
// shows nothing, the caller reports.
bool ScanTdrCurve(kit::ProbeAccess& probe, const TTDRScanPara& para, TTDRScanCurve& curve, std::string& error);

}  // namespace production
