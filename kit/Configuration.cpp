/*
 * Builds the configuration's two preset value sets and maps its port and baud indices to names and
 * rates. AtConstruction sets only five folders and leaves every other value at the struct's
 * defaults. WithoutSettings fills values 3 to 21 from fixed numbers and three subfolders of the
 * program folder, which is joined without a separator and so must end with one.
 */
#include "kit/Configuration.h"

TConfiguration TConfiguration::AtConstruction(const std::string& programFolder) {
  TConfiguration c;
  c.ReferenceFolder = programFolder + "online_calib";
  c.BalancingCoefFolder = programFolder + "coeffs";
  c.StandardCoefFolder = programFolder + "coeffs";
  c.MaterialCoefFolder = programFolder + "coeffs";
  c.MeasuringPointFolder = programFolder + "offline_calib";
  return c;
}

TConfiguration TConfiguration::WithoutSettings(int32_t restrictedMode, int32_t settingsPresent,
                                               const std::string& programFolder) {
  TConfiguration c;
  c.RestrictedMode = restrictedMode;
  c.SettingsPresent = settingsPresent;
  c.PortIndex = 0;
  c.PortChoice = 1;
  c.BaudIndex = 3;
  c.FirstSerialNo = 30000;
  c.LastSerialNo = 99999;
  const std::string basic = programFolder + "BasicFile";
  const std::string mat = programFolder + "MatFile";
  c.ReferenceFolder = basic;
  c.BalancingCoefFolder = basic;
  c.StandardCoefFolder = basic;
  c.TpMoistFolder = basic;
  c.MeasuringPointFolder = mat;
  c.MaterialCoefFolder = programFolder + "MatCoefFile";
  c.MeasuringDataFolder = mat;
  c.CalNameFolder = mat;
  c.AsicTcFolder = mat;
  c.EepromFolder = mat;
  c.SerialNumberFolder = mat;
  c.TdrScanFolder = mat;
  c.MatTempSensorFolder = mat;
  c.TdrScanSpan = 1;
  return c;
}

// Index 3 and any unknown index, such as 7 or -1, fall to the default of 96, which is 9600 baud.
uint16_t TConfiguration::BaudForIndex(int32_t baudIndex) {
  switch (baudIndex) {
    case 0: return 12;
    case 1: return 24;
    case 2: return 48;
    case 4: return 192;
    case 5: return 384;
    default: return 96;
  }
}

std::string TConfiguration::PortNameForIndex(int32_t portIndex) {
  // Index 8 gives PortName(9), "com9"; index 9 gives PortName(10), "\\.\com10"; 15 or -1 give an
  // empty name.
  if (portIndex < 0 || portIndex > 14) return {};
  return kit::PortName(portIndex + 1);
}

namespace kit {
std::string PortName(int n) {
  return (n <= 9 ? std::string("com") : std::string("\\\\.\\com")) + std::to_string(n);
}
}  // namespace kit
