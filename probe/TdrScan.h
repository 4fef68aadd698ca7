// The TDR scan of one probe: event 1 entered, the scan, and the probe returned
// to event 0 in every case that tried event 1. The end-of-line station (with
// its curve, production/TDRScanRun.h) and kavractl run it.
#pragma once

#include <cstdint>

#include "buslink/Records.h"
#include "probe/ProbeSession.h"

namespace probe {

inline constexpr uint8_t kTdrScanEvent = 1;

struct TTdrScan {
  bool entered = false;   // the probe took event 1
  bool scanned = false;   // the points were read
  bool returned = false;  // the probe is back in event 0 (see ProbeSession::ReturnToEventZero)
  uint8_t rxStat = 0;     // the scan's status bytes
  uint8_t addrBLStat = 0;
};

// Scans `para` into `points` (128 places); the scan shows what `show` says
// (the event changes show as ProbeSession's do). A scan observer installed by
// the caller (buslink::SetScanObserver) hears the chunks and may end the scan.
TTdrScan ScanInTdrEvent(ProbeSession& probe, const TTDRScanPara& para, TTDRScanOnePoint* points, Show show);

}  // namespace probe
