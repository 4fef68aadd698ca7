// The program's service events: every verified parameter write of a dialog
// (kit::ProbeAccess::WriteVerified) to a probe with a serial number becomes
// a service event in the probe history (production/ServiceEvents.h).
#pragma once

#include <functional>
#include <memory>

#include "production/ProbeHistory.h"

namespace production {

// Installs the recorder and the service history with the store `open`
// gives for each event (null: no history is kept, nothing is recorded) and
// the outbox in the user's data folder. An empty `open` removes both.
void InstallServiceRecorder(std::function<std::unique_ptr<history::IProbeHistory>()> open);

}  // namespace production
