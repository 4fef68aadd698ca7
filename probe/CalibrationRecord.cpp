/*
 * Fills a TCaliRecord from one probe through a fixed chain of reads joined with &&, so the first
 * failure skips every later read.
 */
#include "probe/CalibrationRecord.h"

#include "buslink/QRBWire.h"

namespace probe {

// ActCalItem must be read before the material, temperature and density reads because each takes it
// as the calibration slot, and the && order ensures this. The 24-byte reads are six floats each,
// and CountDivisor is one byte.
int ReadCalibrationRecord(ProbeSession& probe, TCaliRecord& r) {
  // Each read shows its own message on failure.
  return probe.Read(buslink::kGroupDeviceConfig, 2, 0, 1, &r.CountDivisor, Show::Status) &&
         probe.Read(buslink::kGroupDeviceCali, 1, 0, 24, r.AsicCoeffs.data(), Show::Status) &&
         probe.Read(buslink::kGroupDeviceCali, 6, 0, 4, &r.tOffset, Show::Status) &&
         probe.Read(buslink::kGroupDeviceCali, 7, 0, 4, &r.tFactor, Show::Status) &&
         probe.Read(buslink::kGroupProbeCali, 1, 0, 24, r.BasicCoeffs.data(), Show::Status) &&
         probe.Read(buslink::kGroupProbeCali, 2, 0, 24, r.StdCoeffs.data(), Show::Status) &&
         probe.GetActCalItem(&r.ActCalItem) && probe.GetMatCoeffs(r.ActCalItem, r.MatCoeffs.data()) &&
         probe.GetTempCoeffs(r.ActCalItem, r.TempCoeffs.data()) &&
         probe.GetDenCoeffs(r.ActCalItem, r.DenCoeffs.data());
}

}  // namespace probe
