// Service events: what a program changed in a probe after the probe
// confirmed it (the value read back), written into the probe's history.
//
// The write paths call RecordServiceEvent after each verified write of a
// probe that carries a serial number: kavractl's set, and every verified
// write of a probe session (probe::VerifyWrite with a subject: the session's
// verified writes, the serial number, the EEPROM image), through the
// recorder the program attaches (production/ServiceRecorder.h). The event carries the user, host and
// program of this process and the time; each change the value before the
// write and the value read back after it ("" where it could not be read).
//
// A store that cannot take the event (a server that is away) does not lose
// it: it is appended to the outbox, a file in the user's data folder
// (flushed to disk), and the outbox is delivered before the next event is
// written and whenever a program installs the store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "production/ProbeHistory.h"

namespace history {

// Where this process writes its service events: a store opened for each
// event (null: no history is kept) and the outbox file.
struct TServiceHistory {
  std::function<std::unique_ptr<IProbeHistory>()> open;
  std::string outbox;
};
// Installs it for the process (an empty `open` removes it) and delivers
// what waits in the outbox; the previous one is returned.
TServiceHistory SetServiceHistory(TServiceHistory history);
bool ServiceHistoryInstalled();

// The outbox in the user's data folder ($XDG_DATA_HOME/KavraTool or
// ~/.local/share/KavraTool): "ServiceEventOutbox.toml"; "" without a home.
std::string DefaultOutboxPath();

// The event of this process at this time (user, host, program filled in).
THistoryEvent ServiceEvent(uint32_t serialNo, const std::string& operation, std::vector<THistoryChange> changes,
                           bool ok, const std::string& reason);

// Writes the event into store, after what waits in the outbox; an event the
// store does not take goes to the outbox. Serial number 0 records nothing.
// Returns false, with the reason in error, when the event is not in the
// store (kept in the outbox: error says so; lost: error says why).
bool RecordServiceEvent(IProbeHistory& store, const std::string& outbox, const THistoryEvent& event,
                        std::string& error);
// The same through the installed service history; nothing without one.
bool RecordServiceEvent(uint32_t serialNo, const std::string& operation, std::vector<THistoryChange> changes,
                        bool ok, const std::string& reason, std::string& error);

// Appends the event to the outbox file (flushed to disk); false with the reason.
bool AppendToOutbox(const std::string& outbox, const THistoryEvent& event, std::string& error);
// Delivers the outbox's events into store; those the store does not take
// stay. False, with the reason, when some stay.
bool DeliverOutbox(IProbeHistory& store, const std::string& outbox, std::string& error);

}  // namespace history
