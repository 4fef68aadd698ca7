// The probe history (production/ProbeHistory.h) on the PostgreSQL server of
// the serial number database: tables kavra_history_* in the same database,
// created by the schema migration of PgSNDatabase (version 3). The same
// connection string, time-out and password rules as the serial number
// database.
#pragma once

#include <memory>
#include <string>

#include "pgsql/PgSNDatabase.h"
#include "production/ProbeHistory.h"

namespace pgsql {

// The history at a libpq connection string (not connected until first used).
std::unique_ptr<history::IProbeHistory> OpenPgProbeHistory(const std::string& conninfo,
                                                           int timeoutSeconds = kDefaultTimeout,
                                                           const std::string& settingsFile = {});

// "folder:PATH" is the folder store in PATH/History (PATH: the serial number
// folder); anything else a server.
std::unique_ptr<history::IProbeHistory> OpenProbeHistoryAt(const std::string& location,
                                                           int timeoutSeconds = kDefaultTimeout,
                                                           const std::string& settingsFile = {});

}  // namespace pgsql
