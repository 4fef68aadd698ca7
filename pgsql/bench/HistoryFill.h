// Generated probe histories loaded into a server's history tables by COPY,
// for the benchmarks that need a store of a million probes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "production/ProbeHistory.h"

namespace pgsql::bench {

struct TFillFigures {
  long rows = 0;          // the rows COPY took
  size_t bytes = 0;       // the text sent
  double seconds = 0;     // the COPY and ANALYZE together
  std::string tableSize;  // the run table with its indices, as the server prints it
};

// Loads count runs, run(i) for i from 0, into kavra_history_run of the
// database at conninfo (migrated already) and analyzes the table; false with
// why when the server refused or took another number of rows.
bool FillHistoryRuns(const std::string& conninfo, long count, const std::function<history::THistoryRun(long)>& run,
                     TFillFigures& figures, std::string& why);

}  // namespace pgsql::bench
