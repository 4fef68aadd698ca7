/*
 * Reads a probe's measurement before a TDR scan, folds scanned points into a curve, and runs the
 * whole measure-then-scan sequence without showing messages. ScanTdrCurve sets event 0 and measure
 * mode 0, calls ReadScanMeasurement for the measuring point, step down and reflect level, scans in
 * event 1, then calls TakeScanPoints. Any failure leaves a text in error, and the caller's curve
 * changes only on success.
 */
#include "production/TDRScanRun.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "buslink/QRBWire.h"
#include "probe/TdrScan.h"

namespace production {

namespace {

// A real truncated toward zero into 32 bits (0 for a value that is not a
// number, the nearest end for one beyond them).
int32_t Trunc32(float v) {
  if (std::isnan(v)) return 0;
  // Via double so the bounds compare exactly: -2.7 gives -2, and 3e9 gives the int32 maximum.
  const double t = std::trunc(static_cast<double>(v));
  if (t >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (t <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(t);
}

}  // namespace

EScanMeasurement ReadScanMeasurement(kit::ProbeAccess& probe, TTDRScanCurve& into, kit::Show show) {
  // Only Show::Nothing is quiet; any other value lets failures be reported.
  const bool quiet = show == kit::Show::Nothing;
  TMeasureData data{};
  if (!(quiet ? probe.GetMeasureData_NoErrShow(&data) : probe.GetMeasureData(&data)))
    return EScanMeasurement::NoMeasurement;
  into.MeasTime = Trunc32(data.t);
  // Only the low byte is kept: a level of 300.0 gives 300 & 0xFF = 44.
  into.MeasLevel = static_cast<uint8_t>(Trunc32(data.TDRLevel) & 0xFF);
  into.Moisture = data.TempMst;
  uint8_t stepDown = 0;
  // One byte of parameter 5 in the probe configuration group becomes the step down.
  if (!probe.Read(buslink::kGroupProbeConfig, 5, 0, 1, &stepDown, quiet ? kit::Show::Nothing : kit::Show::Status))
    return EScanMeasurement::NoStepDown;
  into.StepDown = stepDown;
  // The sum wraps modulo 256: a level of 240 with step down 25 gives 9.
  into.ReflectLevel = static_cast<uint8_t>(into.MeasLevel + stepDown);
  return EScanMeasurement::Read;
}

void TakeScanPoints(TTDRScanCurve& curve, const TTDRScanPara& para, const TTDRScanOnePoint* points) {
  tdr::TakeScan(curve, CProtocol::TDRPointCount(para), points, para.StartPoint, para.Span);
  tdr::WalkCurve(curve);
}

bool ScanTdrCurve(kit::ProbeAccess& probe, const TTDRScanPara& para, TTDRScanCurve& curve, std::string& error) {
  const uint32_t sn = probe.SerialNo();
  // The work goes into a local copy, so a failure at any stage leaves the caller's curve
  // untouched.
  TTDRScanCurve measured{};
  if (!probe.EnterEvent(0, kit::Show::Nothing) || !probe.SetMeasureMode_NoErrShow(0)) {
    error = "probe " + std::to_string(sn) + " did not take event 0, measure mode 0";
    return false;
  }
  switch (ReadScanMeasurement(probe, measured, kit::Show::Nothing)) {
    case EScanMeasurement::NoMeasurement:
      error = "probe " + std::to_string(sn) + " gave no measurement before the scan";
      return false;
    case EScanMeasurement::NoStepDown:
      error = "probe " + std::to_string(sn) + " did not give its step down";
      return false;
    case EScanMeasurement::Read: break;
  }
  TTDRScanOnePoint points[tdr::kMaxPoints] = {};
  const probe::TTdrScan scan = probe::ScanInTdrEvent(probe, para, points, kit::Show::Nothing);
  if (!scan.entered) {
    error = "probe " + std::to_string(sn) + " did not enter event 1 (TDR scan)";
    return false;
  }
  // A probe left outside event 0 is reported even when the scan itself succeeded.
  if (!scan.returned) {
    error = "probe " + std::to_string(sn) + " could not be returned to event 0";
    return false;
  }
  if (!scan.scanned) {
    error = "TDR scan of probe " + std::to_string(sn) + " failed (receive status " + std::to_string(scan.rxStat) +
            ", probe status " + std::to_string(scan.addrBLStat) + ")";
    return false;
  }
  TakeScanPoints(measured, para, points);
  curve = measured;
  return true;
}

}  // namespace production
