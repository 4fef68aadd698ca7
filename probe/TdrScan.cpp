/*
 * Runs a TDR scan inside event 1: EventScope enters the event, the scan runs only if it was
 * entered, and Leave returns the probe afterwards.
 */
#include "probe/TdrScan.h"

namespace probe {

TTdrScan ScanInTdrEvent(ProbeSession& probe, const TTDRScanPara& para, TTDRScanOnePoint* points, Show show) {
  TTdrScan scan;
  EventScope event(probe, kTdrScanEvent);
  scan.entered = event.Entered();
  if (scan.entered) {
    scan.scanned = probe.TDRScan(para, points, show) != 0;
    // Status bytes are taken right after the scan, before leaving the event.
    scan.rxStat = probe.RxStat();
    scan.addrBLStat = probe.AddrBLStat();
  }
  // Leave runs even when entry failed, so `returned` is always reported.
  scan.returned = event.Leave();
  return scan;
}

}  // namespace probe
