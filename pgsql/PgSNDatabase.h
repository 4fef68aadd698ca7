// The serial number database on a PostgreSQL server (libpq), for plants where
// several production lines share one number space. It is an ISNDatabase like
// the serial number folder, so the dialogs and kavractl work on either.
//
// Where: a libpq connection string, as a URI ("postgresql://kavra@db.plant/sn
// ?sslmode=verify-full"), as "key=value" pairs, or as the name of a service of
// the service file (~/.pg_service.conf, PGSERVICEFILE). The password belongs
// in libpq's password file (~/.pgpass, PGPASSFILE) or the service file, never
// in the program's settings; a password that is given all the same is never
// shown (MaskPassword shows only the fields libpq reads, the password as
// "****"; a string libpq cannot read is not shown and not used).
//
// Every wait on the server ends within the time-out: connecting, and each
// statement, whatever the server does (stopped, gone, a lock held elsewhere);
// a statement without an answer in time is cancelled and its connection
// dropped, and the next operation connects again. Messages are one line.
//
// Schema: tables named kavra_* in the connection's database, created and
// migrated on the first use by a station; a database whose schema version is
// newer than this program's or not one at all (negative) is refused, and so is
// one that lacks a table or column this program uses (named).
//
// The permit is a session advisory lock on the station's connection: it is
// held as long as the connection lives and ends with it, also when the station
// dies. The holder (program, process, user, host, since) is kept in a table
// beside it, so that a refused station can name it. A station whose
// connection broke gets a new one at its next operation, takes the lock again
// when it held it, and goes on only when no other station has written in the
// meantime.
//
// Each write is one short transaction that also advances a generation counter
// of the database, only from the generation the station read: a station that
// lost its permit (a restarted server) cannot overwrite what another station
// wrote. Serial numbers are unique in the table: a number noted or recorded
// once is never handed out again. Noted numbers whose station died stay in
// the table ("noted"); every station reports them at its start, and the serial
// number dialog's save marks them "lost" (kept, never proposed again, not
// exported).
//
// The end-of-line stations take no permit: each Issue, RecordIssued and
// SetVerdict is one short transaction of its own, kept in turn by the row lock
// on the generation counter, which it advances.
#pragma once

#include <memory>
#include <string>

#include "production/SNDatabase.h"

namespace pgsql {

// The schema version this program writes.
inline constexpr int kSchemaVersion = 2;
// The default time-out of connecting, of a statement and of waiting for a
// row lock, in seconds.
inline constexpr int kDefaultTimeout = 10;

inline constexpr const char* kMsgSaveFailed = "#1519,The serial number database on %s could not be saved:\n%s";

// The database at a libpq connection string (not connected until first used).
// settingsFile: the settings file the string comes from; a string from there
// that holds a password is refused (the password belongs in libpq's password
// file or service file), naming the file.
std::unique_ptr<ISNDatabase> OpenPgSNDatabase(const std::string& conninfo, int timeoutSeconds = kDefaultTimeout,
                                              const std::string& settingsFile = {});

// "folder:PATH" is the serial number folder PATH; anything else a server.
std::unique_ptr<ISNDatabase> OpenSNDatabaseAt(const std::string& location, int timeoutSeconds = kDefaultTimeout,
                                              const std::string& settingsFile = {});

// The connection string as it may be shown, built from the fields libpq reads
// (a name without "=" or "://" is a service): "key=value" pairs, the password
// as "****"; "(not shown: it could not be read)" when libpq cannot read it.
std::string MaskPassword(const std::string& conninfo);

// Brings the schema of the database to `version` (at most kSchemaVersion), as
// an older program would have left it; for the tests of the migration.
bool MigrateSchema(const std::string& conninfo, int version, std::string& error);

}  // namespace pgsql
