/*
 * Saves and restores a probe's measuring mode (device configuration item 1) and averaging mode
 * (application parameter item 1), each a single byte read or written over the bus.
 */
#include "kit/ProbeModes.h"

#include "buslink/QRBWire.h"

namespace kit {

namespace {
constexpr uint8_t kMeasureModeItem = 1;  // of the device configuration
constexpr uint8_t kAverageModeItem = 1;  // of the application parameters
}  // namespace

bool ReadProbeModes(ProbeAccess& probe, TProbeModes& modes) {
  TProbeModes read;
  // Reads into a local copy, so modes keeps its old values when either read fails.
  if (!probe.Read(buslink::kGroupDeviceConfig, kMeasureModeItem, 0, 1, &read.measureMode, Show::Nothing)) return false;
  if (!probe.Read(buslink::kGroupApplPara, kAverageModeItem, 0, 1, &read.averageMode, Show::Nothing)) return false;
  modes = read;
  return true;
}

bool RestoreProbeModes(ProbeAccess& probe, const TProbeModes& modes) {
  // Both writes are always attempted, even when the first one fails.
  const bool average = probe.Write(buslink::kGroupApplPara, kAverageModeItem, 0, 1, &modes.averageMode) != 0;
  const bool measure = probe.Write(buslink::kGroupDeviceConfig, kMeasureModeItem, 0, 1, &modes.measureMode) != 0;
  return average && measure;
}

}  // namespace kit
