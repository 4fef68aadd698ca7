/*
 * Fills a TCaliRecord through a chain of bus reads on one port and serial number, stopping at the
 * first read that fails.
 */
#include "probemath/CaliCoeffs.h"

int CCaliCoeffs::ReadCalibrationRecord(CSerialPort* port, uint32_t serialNo, TCaliRecord& r) {
  // The status bytes of the parameter reads are not needed: each read shows
  // its own message on failure.
  uint8_t rxStat = 0, probeStat = 0;
  // The && chain runs left to right and stops at the first false. GetActCalItem must come before
  // the material, temperature and density reads because they take r.ActCalItem as their argument.
  return GetDeviceConfig(port, serialNo, 2, 0, rxStat, probeStat, 1, &r.CountDivisor) &&
         GetDeviceCali(port, serialNo, 1, 0, rxStat, probeStat, 24, r.AsicCoeffs.data()) &&
         GetDeviceCali(port, serialNo, 6, 0, rxStat, probeStat, 4, &r.tOffset) &&
         GetDeviceCali(port, serialNo, 7, 0, rxStat, probeStat, 4, &r.tFactor) &&
         GetProbeCali(port, serialNo, 1, 0, rxStat, probeStat, 24, r.BasicCoeffs.data()) &&
         GetProbeCali(port, serialNo, 2, 0, rxStat, probeStat, 24, r.StdCoeffs.data()) &&
         GetActCalItem(port, serialNo, &r.ActCalItem) &&
         GetMatCoeffs(port, serialNo, r.ActCalItem, r.MatCoeffs.data()) &&
         GetTempCoeffs(port, serialNo, r.ActCalItem, r.TempCoeffs.data()) &&
         GetDenCoeffs(port, serialNo, r.ActCalItem, r.DenCoeffs.data());
}
