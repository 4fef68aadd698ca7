// Commands that change a running simulated bus, read by kavra-probesim on its
// standard input, one per line:
//
//   medium SN MEDIUM     the probe SN (or "all" probes) now stands in MEDIUM:
//                        air, water, dry, wet, a moisture in percent, with an
//                        optional ":ec=X" conductivity in mS/cm (water:ec=12)
//   help                 the list of commands
#pragma once

#include <string>

#include "sim/Bus.h"

namespace sim {

// Carries out one command line; returns what to tell the user ("ok ..." or
// "error: ..."); an empty or comment line ("#") gives an empty text.
std::string ConsoleCommand(Bus& bus, const std::string& line);

extern const char* const kConsoleHelp;

}  // namespace sim
