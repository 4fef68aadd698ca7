// "kavractl history": a probe's history (its birth record and service
// events) or a list of runs, from the store --sn-db names.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kavractl {

struct THistoryOptions {
  bool json = false;             // --json
  std::string since, until;      // --since DATE, --until DATE (UTC: 2026-05-28 or 2026-05-28T14:00:00Z)
  std::string result;            // --result PASS|FAIL|CANCELLED
  std::string limit;             // --limit N
  std::string station;           // --station NAME
  bool compare = false;          // --compare: the probe on the bus against its history
};

// "history SN" (text in time order, or --json) and "history" with
// --station/--since/--until/--result/--limit (the runs, newest first).
int HistoryCommand(const std::vector<std::string>& args, const std::string& where, const THistoryOptions& o,
                   std::ostream& out, std::ostream& err);

}  // namespace kavractl
