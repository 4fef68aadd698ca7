// The commands whose dialogs live in this folder: the QRB probe list's "Change
// Protocol" and "SDI12 Test", "Test with Address 1", and the SDI-12 probe
// list of "Bus", "Scan Probes with SDI-12 Protocol". The program calls
// RegisterOperations once at start; a test may register one.
#pragma once

namespace sdi12 {

void RegisterOperations();

void RegisterChangeProtocolOperation();
void RegisterSdi12TestAddr1Operation();
void RegisterSdi12ProbeList();

}  // namespace sdi12
