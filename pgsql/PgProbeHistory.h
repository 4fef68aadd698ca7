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

// The migration that brings schema version 2 to 3: the history's tables.
// A run keeps its summary in columns and its whole document (RunToToml) in
// "detail"; recipes and images are kept once by their SHA-256. The indices
// serve a probe's history (serial_no, started), a station's runs of a day
// (station, started) and the runs since a time (started).
inline constexpr const char* kProbeHistoryMigration =
    "CREATE TABLE kavra_history_recipe (sha256 text PRIMARY KEY, body text NOT NULL);"
    "CREATE TABLE kavra_history_image (sha256 text PRIMARY KEY, body bytea NOT NULL);"
    "CREATE TABLE kavra_history_run (id bigserial PRIMARY KEY,"
    " serial_no bigint NOT NULL CHECK (serial_no BETWEEN 0 AND 4294967295),"
    " started timestamptz NOT NULL, ended timestamptz NOT NULL, station text NOT NULL, host text NOT NULL,"
    " operator text NOT NULL, label text NOT NULL, module_code smallint NOT NULL, module_type text NOT NULL,"
    " fw_version text NOT NULL, hw_version text NOT NULL, recipe text NOT NULL, recipe_sha256 text NOT NULL,"
    " result text NOT NULL CHECK (result IN ('PASS', 'FAIL', 'CANCELLED')), failed_step integer NOT NULL,"
    " failed_name text NOT NULL, reason text NOT NULL, image_sha256 text NOT NULL, detail text NOT NULL);"
    "CREATE INDEX kavra_history_run_probe ON kavra_history_run (serial_no, started);"
    "CREATE INDEX kavra_history_run_station ON kavra_history_run (station, started);"
    "CREATE INDEX kavra_history_run_since ON kavra_history_run (started);"
    "CREATE TABLE kavra_history_event (id bigserial PRIMARY KEY,"
    " serial_no bigint NOT NULL CHECK (serial_no BETWEEN 0 AND 4294967295), at timestamptz NOT NULL,"
    " user_name text NOT NULL, host text NOT NULL, program text NOT NULL, operation text NOT NULL,"
    " ok boolean NOT NULL, reason text NOT NULL, detail text NOT NULL);"
    "CREATE INDEX kavra_history_event_probe ON kavra_history_event (serial_no, at);";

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
