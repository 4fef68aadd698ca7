// The program's service events: every verified write of a probe session
// (probe/ProbeSession.h: the session's verified writes, the serial number,
// the EEPROM image) to a probe with a serial number becomes a service event
// in the probe history (production/ServiceEvents.h). The recorder is the
// sessions' write observer (probe::IWriteObserver).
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
