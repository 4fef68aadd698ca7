#include "production/TDRScanRun.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "buslink/NeloProtocol.h"
#include "kit/QRBBus.h"

namespace production {

namespace {

int32_t Trunc32(float v) {
  if (!std::isfinite(v)) return 0;
  const double t = std::trunc(static_cast<double>(v));
  if (t > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (t < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(t);
}

}  // namespace

bool ScanTdrCurve(kit::ProbeAccess& probe, const TTDRScanPara& para, TTDRScanCurve& curve, std::string& error) {
  CQRBBus& bus = probe.Bus();
  CNeloProtocol& p = bus.m_Protocol;
  CSerialPort* port = &bus.m_SerialPort;
  const uint32_t sn = probe.SerialNo();
  TTDRScanCurve measured{};
  if (!p.SetModulToEvent_NoErrShow(port, sn, 0) || !p.SetMeasureMode_NoErrShow(port, sn, 0)) {
    error = "probe " + std::to_string(sn) + " did not take event 0, measure mode 0";
    return false;
  }
  TMeasureData data{};
  if (!p.GetMeasureData_NoErrShow(port, sn, &data)) {
    error = "probe " + std::to_string(sn) + " gave no measurement before the scan";
    return false;
  }
  measured.MeasTime = Trunc32(data.t);
  measured.MeasLevel = static_cast<uint8_t>(Trunc32(data.TDRLevel) & 0xFF);
  measured.Moisture = data.TempMst;
  uint8_t stepDown = 0, rxStat = 0, addrStat = 0;
  if (!p.GetProbeConfig_NoErrShow(port, sn, 5, 0, rxStat, addrStat, 1, &stepDown)) {
    error = "probe " + std::to_string(sn) + " did not give its step down";
    return false;
  }
  measured.StepDown = stepDown;
  measured.ReflectLevel = static_cast<uint8_t>(measured.MeasLevel + stepDown);
  TTDRScanOnePoint points[tdr::kMaxPoints] = {};
  bool scanned = false;
  {
    kit::EventScope scan(probe, 1);
    if (!scan.Entered()) {
      error = "probe " + std::to_string(sn) + " did not enter event 1 (TDR scan)";
      return false;
    }
    scanned = p.DoTDRScan_NoErrShow(port, sn, para, rxStat, addrStat, points) != 0;
    if (!scan.Leave()) {
      error = "probe " + std::to_string(sn) + " could not be returned to event 0";
      return false;
    }
  }
  if (!scanned) {
    error = "TDR scan of probe " + std::to_string(sn) + " failed (receive status " + std::to_string(rxStat) +
            ", probe status " + std::to_string(addrStat) + ")";
    return false;
  }
  tdr::TakeScan(measured, CProtocol::TDRPointCount(para), points, para.StartPoint, para.Span);
  tdr::WalkCurve(measured);
  curve = measured;
  return true;
}

}  // namespace production
