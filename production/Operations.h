// The probe list commands whose dialogs live in this folder: "EEPROM", "Add
// Serial Number", "Change Serial Number", "TDR Scan" and "SelfTest". The
// program calls RegisterOperations once at start; a test may register one.
#pragma once

namespace production {

void RegisterOperations();

void RegisterEpromImageOperation();
void RegisterSerialNumberOperation();
void RegisterSNChangeOperation();
void RegisterTDRScanOperation();
void RegisterSelfTestOperation();

}  // namespace production
