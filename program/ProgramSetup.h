// What the program puts together before its main window shows: the dialogs
// the probe list and the "Bus" menu start, and the simulated bus of
// "--simulate". The program and its tests share these, so a test that walks
// the registered operations sees every dialog the program offers.
#pragma once

#include <string>

namespace ui {
class Frame;
}

namespace gui {

// Registers every operation dialog with the probe list (kit/Operations.h);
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

// "--simulate": the menu "Simulator" on the main window (before "&Help"),
// whose commands stand every probe of the simulated bus in one demonstration
// medium: air, water, dry or wet glass beads (ticked: the present one, wet
// at the start). So a balancing in dry and wet glass beads, or a probe taken
// out into air, can be shown without a console. It also becomes the medium
// setter (calib/ProbeMedia.h) through which the balancing page puts the probes
// into each point's medium; the setter refers to the frame, so it is taken
// away (calib::SetMediumSetter({})) before the frame goes.
enum : int {
  ID_SIM_AIR = 33200,
  ID_SIM_WATER = 33201,
  ID_SIM_DRY = 33202,
  ID_SIM_WET = 33203,
};
void AddSimulatorMenu(ui::Frame& frame);

}  // namespace gui
