// kavractl's two long runs on the bus, which Ctrl+C ends in order: the scan of
// a range of serial numbers and the TDR scan of a probe.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>

#include "buslink/BusLinkHooks.h"
#include "buslink/Records.h"
#include "cli/Session.h"
#include "probe/TdrScan.h"

namespace kavractl {

namespace {

volatile std::sig_atomic_t scanInterrupted = 0;

extern "C" void InterruptScan(int) { scanInterrupted = 1; }

// Ctrl+C during a scan ends it at its next question on the bus, so that the
// port is left at the scan's rate and the user hears why it stopped; outside
// a scan the signal keeps its ordinary action.
class InterruptibleScan {
 public:
  // onProgress hears the scan's progress before the interruption is looked at.
  explicit InterruptibleScan(std::function<void(const buslink::ScanProgress&)> onProgress = {}) {
    scanInterrupted = 0;
    struct sigaction action {};
    action.sa_handler = InterruptScan;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousAction_);
    previousObserver_ = buslink::SetScanObserver([onProgress](const buslink::ScanProgress& progress) {
      if (onProgress) onProgress(progress);
      return scanInterrupted == 0;
    });
  }
  ~InterruptibleScan() {
    buslink::SetScanObserver(std::move(previousObserver_));
    sigaction(SIGINT, &previousAction_, nullptr);
  }
  InterruptibleScan(const InterruptibleScan&) = delete;
  InterruptibleScan& operator=(const InterruptibleScan&) = delete;

  bool Interrupted() const { return scanInterrupted != 0; }

 private:
  struct sigaction previousAction_ {};
  buslink::ScanObserver previousObserver_;
};

}  // namespace

int Session::Scan(const std::vector<std::string>& a) {
  uint32_t first = 0, last = 0;
  if (a.size() != 2 || !RangeEnd(a[0], first) || !RangeEnd(a[1], last)) return BadSerial("scan takes FIRST LAST");
  if (last == 0 || first > last) return Usage("scan needs 0 <= FIRST <= LAST and LAST > 0");
  uint16_t count = 0;
  auto table = std::make_unique<TSysPara[]>(256);
  const InterruptibleScan interruptible;
  const int shownBefore = shown_;
  const int ok = proto_.ScanModul(&port_, static_cast<uint16_t>(baud_ / 100), first, last, &count, table.get());
  // An interrupted scan, and one that saw errors ("#0309", "#0310" on standard
  // error name them), still list the probes whose records were read.
  for (uint16_t k = 0; k < count; ++k) {
    const TSysPara& p = table[k];
    char name[sizeof p.ProbeName + 1] = {};
    std::memcpy(name, p.ProbeName, sizeof p.ProbeName);
    out_ << (k + 1) << '\t' << p.SerialNo << '\t' << static_cast<unsigned>(p.ResetBaudrate) * 100u << '\t' << name
         << '\t' << Format("%.2f", p.HWVersion) << '\t' << Format("%.6f", p.FWVersion) << '\n';
  }
  if (interruptible.Interrupted()) {
    err_ << "kavractl: scan of " << first << ".." << last << " interrupted; " << count << " probe(s) found before\n";
    return kInterrupted;
  }
  if (!ok) {
    err_ << "kavractl: scan of " << first << ".." << last << " failed"
         << (count == 0 && shown_ == shownBefore ? ": no probe answered" : "") << "\n";
    return kFailed;
  }
  return kSuccess;
}

int Session::TdrScan(const std::vector<std::string>& a) {
  uint32_t sn = 0, start = 0, end = 0, span = 0, meas = 0;
  if (a.size() != 5 || !Serial(a[0], sn) || !Number(a[1], 255, start, "a start point") ||
      !Number(a[2], 255, end, "an end point") || !Number(a[3], 255, span, "a span") ||
      !Number(a[4], 65535, meas, "a number of measurements"))
    return BadSerial("tdrscan takes SN START END SPAN MEASNUM");
  TTDRScanPara para{static_cast<uint8_t>(start), static_cast<uint8_t>(end), static_cast<uint8_t>(span),
                    static_cast<uint16_t>(meas)};
  const int count = CProtocol::TDRPointCount(para);
  if (span == 0 || count < 1 || count > 128) return Usage("the scan gives no point or more than 128 points");
  TTDRScanOnePoint points[128] = {};
  probe::ProbeSession probe = ProbeOf(sn);
  probe::TTdrScan scan;
  bool interrupted = false;
  {
    // On a terminal a line per chunk tells how long the probe will measure
    // (up to 6.6 minutes a chunk); Ctrl+C ends the scan, and the probe is
    // still returned to event 0.
    int shownChunk = -1;
    const InterruptibleScan interruptible([&](const buslink::ScanProgress& p) {
      if (!errIsTerminal_ || p.stage != buslink::ScanStage::TDRChunks || p.step == shownChunk) return;
      shownChunk = p.step;
      const int chunkPoints = std::min(buslink::kTDRChunkPoints, count - p.found);
      const unsigned seconds = (CProtocol::TDRChunkWaitMs(chunkPoints, static_cast<uint16_t>(meas)) + 999u) / 1000u;
      err_ << "kavractl: TDR scan chunk " << (p.step + 1) << " of " << p.steps << " (points " << p.found + 1 << " to "
           << p.found + chunkPoints << "), about " << seconds << " s; Ctrl+C ends it" << std::endl;
    });
    // Event 1, the scan, and back to event 0 whatever happened (a lost return
    // is tried once more).
    scan = probe::ScanInTdrEvent(probe, para, points, probe::Show::Nothing);
    interrupted = interruptible.Interrupted();
  }
  if (!scan.entered) {
    err_ << "kavractl: event 1 failed\n";
    return kFailed;
  }
  const bool back = scan.returned;
  if (interrupted) {
    err_ << "kavractl: tdrscan interrupted" << (back ? "; the probe is back in event 0" : "") << "\n";
    return kInterrupted;
  }
  if (!scan.scanned) return Fail("tdrscan", scan.rxStat, scan.addrBLStat);
  for (int k = 0; k < count; ++k) out_ << static_cast<unsigned>(points[k].TDRLevel) << '\t' << points[k].TransitTime << '\n';
  if (!back) {
    err_ << "kavractl: the return of probe " << sn << " to event 0 after the scan could not be confirmed: switch it "
         << "to event 0 before measuring with it\n";
    return kFailed;
  }
  return kSuccess;
}

}  // namespace kavractl
