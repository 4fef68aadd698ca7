// The configuration: the 21 values kept in KavraTool.con, edited in the
// Configuration property sheet and borrowed by every dialog that needs a folder.
#pragma once

#include <cstdint>
#include <string>

struct TConfiguration {
  // 1: the probe list uses the short menu and the sheet hides two pages.
  int32_t RestrictedMode = 1;
  // 0: the file holds no further settings (the defaults apply).
  int32_t SettingsPresent = 0;

  // Page "General"
  int32_t PortIndex = -1;   // 0..14 for "COM1".."COM15"
  int32_t PortChoice = 0;   // 0 use the selected port, 1 search the port automatically
  int32_t BaudIndex = 5;    // 0..5 for 1200..38400 baud
  uint32_t FirstSerialNo = 0;
  uint32_t LastSerialNo = 0;

  // Page "Basic Balancing"
  std::string ReferenceFolder;      // *.trs
  std::string BalancingCoefFolder;  // *.bal
  // Page "Standard Calibration"
  std::string StandardCoefFolder;   // *.std
  std::string TpMoistFolder;        // *.tpm
  // Page "Material Property Calibration"
  std::string MeasuringPointFolder;  // *.mpf
  std::string MaterialCoefFolder;    // *.loc, *.cal, *.tdc, *.den
  std::string MeasuringDataFolder;   // *.mes
  std::string CalNameFolder;         // CalName.dat
  // Page "Production"
  std::string AsicTcFolder;          // *.atc
  std::string EepromFolder;          // *.epr
  std::string SerialNumberFolder;    // SerialNum.dat and its companions
  std::string TdrScanFolder;         // *.trp
  std::string MatTempSensorFolder;   // *.mts

  // Initial "Span" of the TDR scan dialog, which writes its last value back.
  uint8_t TdrScanSpan = 1;

  bool operator==(const TConfiguration&) const = default;

  // The values of a new sheet, before any file is read. programFolder ends
  // with the separator.
  static TConfiguration AtConstruction(const std::string& programFolder);
  // Values 3 to 21 as a file without settings gives them; restricted mode and
  // settings present are the file's.
  static TConfiguration WithoutSettings(int32_t restrictedMode, int32_t settingsPresent,
                                        const std::string& programFolder);

  // Target rate of the scan for the baud index, in hundreds of baud.
  static uint16_t BaudForIndex(int32_t baudIndex);
  // "com1".."com9", "\\.\com10".."\\.\com15" for 0..14; empty outside.
  static std::string PortNameForIndex(int32_t portIndex);
};

namespace kit {
// The name of port n (from 1) as the automatic search tries it: "com1" to
// "com9", then "\\.\com10" upwards.
std::string PortName(int n);
}  // namespace kit

// Shown when an operation needs the bus and the configuration names no port.
inline constexpr const char* kMsgNoPortSelected = "#0402,No serial port is selected!\nChoose one in Bus, Configuration.";
