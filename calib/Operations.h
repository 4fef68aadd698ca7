// Registers the calibration dialogs with the probe list's menu: "Basic
// Balancing in Mode C" (32816), "Material Property Calibration" (32779),
// "Material Calibration" (32818), "ASIC TC" (32786), "Material Temperature
// Sensor " (32793), "Electronic Temperature Compensation" (32815) and
// "Calibration IDs and Names" (32800). The
// program calls this once at start, before it shows the main window.
#pragma once

namespace calib {

void RegisterOperations();

}  // namespace calib
