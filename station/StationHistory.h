// The birth record of a probe: the station's result of one probe as a run of
// the probe history (production/ProbeHistory.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "production/ProbeHistory.h"
#include "station/Station.h"

namespace station {

// The TDR curve as the history keeps it: its first Count points.
history::THistoryCurve HistoryCurve(const TTDRScanCurve& curve);

// The run of one probe; the recipe's text and the EEPROM image are read from
// their files (left empty when they cannot be read).
history::THistoryRun HistoryRun(const TProbeResult& result, const TRecipe& recipe, const std::string& station);

// Writes the run to the station's history; a run the store cannot take is
// kept in the folder store beside the station log (logPath's folder, in
// History/), and a warning says where and why. unreachable: why the store
// was found out of reach for this probe already (its result went to the
// outbox, the same server): the run goes beside the log without waiting for
// the store again. True when the store took the run.
bool KeepHistory(const Station& station, const TProbeResult& result, const std::string& logPath,
                 std::vector<std::string>& warnings, const std::string& unreachable = {});

// Delivers the runs KeepHistory kept beside the station log to the
// station's history store, oldest first, until the store cannot take one: a
// delivered run leaves that folder, and `tell` hears "the history of probe
// N, run of START, delivered from FOLDER to STORE" once for it. A run the
// store already holds (delivered before a kill took it out of the folder)
// is not written again. Returns how many still wait there, error: why the
// last one could not be delivered.
int DeliverHistory(const Station& station, const std::string& logPath,
                   const std::function<void(const std::string&)>& tell, std::string& error);

}  // namespace station
