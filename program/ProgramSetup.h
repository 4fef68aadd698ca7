// What the program puts together before its main window shows: the dialogs
// the probe list and the "Bus" menu start, and the simulated bus of
// "--simulate". The program and its tests share these, so a test that walks
// the registered operations sees every dialog the program offers.
#pragma once

#include <string>

namespace gui {

// Registers every operation dialog with the probe list (app/Operations.h);
// the probe list enables a command once its dialog is registered.
void RegisterProgramOperations();

// "--simulate": the port that becomes the simulated bus.
inline constexpr const char* kSimulatedPort = "com1";

// Makes port com1 an in-process simulated bus of four QRB probes (46000 with
// the older firmware 2.060608, which offers fewer cyclic measuring
// parameters), two SDI-12 probes (addresses 1 and 5, silent on QRB) and a
// bench of new probes at serial number 0, one at a time (a scan from 0 finds
// it; once numbered it leaves at the next scan), in the demonstration medium, found by the ordinary port choice and automatic
// search. extraOptions are appended to the bus's options (";virtual" runs it
// on virtual time for tests). False with the reason in error.
bool ServeSimulatedBus(std::string& error, const std::string& extraOptions = {});

}  // namespace gui
