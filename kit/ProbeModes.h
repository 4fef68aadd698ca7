// The measuring mode and averaging mode a probe had when a dialog changed
// them, so that the dialog can put them back when it closes and the probe is
// not left in a mode the technician did not choose.
#pragma once

#include <cstdint>

#include "kit/ProbeAccess.h"

namespace kit {

struct TProbeModes {
  uint8_t measureMode = 0;  // device configuration 1
  uint8_t averageMode = 0;  // application parameter 1
  bool operator==(const TProbeModes&) const = default;
};

// Reads both without a message of BusLink's; false when either could not be read.
bool ReadProbeModes(ProbeAccess& probe, TProbeModes& modes);
// Writes both back (the averaging mode first, as it applies to the measuring
// mode); false when a write failed, which BusLink has reported.
bool RestoreProbeModes(ProbeAccess& probe, const TProbeModes& modes);

}  // namespace kit
