// The probe list commands whose dialogs live in this folder: "EEPROM", "Add
// Serial Number", "Change Serial Number", "TDR Scan", "SelfTest" and "Probe History". The
// program calls RegisterOperations once at start; a test may register one.
#pragma once

namespace production {

void RegisterOperations();

void RegisterEpromImageOperation();
void RegisterSerialNumberOperation();
void RegisterSNChangeOperation();
void RegisterTDRScanOperation();
void RegisterSelfTestOperation();
// "Probe History" (production/ProbeHistoryDlg.h).
void RegisterProbeHistoryOperation();

}  // namespace production
