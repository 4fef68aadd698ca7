#include "pgsql/PgSNDatabase.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <set>

#include "pgsql/PgProbeHistory.h"
#include "production/BnrModuleTypFile.h"
#include "ui/Format.h"
#include "ui/Host.h"

namespace pgsql {

namespace {

// The advisory lock space of KavraTool ("KVRN") and its two locks: the schema
// migration (per transaction) and the permit (per session).
constexpr int kLockSpace = 0x4B56524E;
constexpr int kMigrationLock = 0;
constexpr int kPermitLock = 1;

// The migrations, in order: entry i brings version i to version i + 1.
const char* const kMigrations[] = {
    // 1: the records, the module types and the generation counter.
    "CREATE TABLE kavra_sn_state (id integer PRIMARY KEY CHECK (id = 1), generation bigint NOT NULL);"
    "INSERT INTO kavra_sn_state VALUES (1, 0);"
    "CREATE TABLE kavra_sn_record ("
    " serial_no bigint PRIMARY KEY CHECK (serial_no BETWEEN 0 AND 4294967295),"
    " pos bigint,"
    " state text NOT NULL CHECK (state IN ('noted', 'recorded', 'lost')),"
    " module_code smallint NOT NULL DEFAULT 0, module_type bytea NOT NULL DEFAULT '',"
    " hw_version bytea NOT NULL DEFAULT '', fw_version bytea NOT NULL DEFAULT '',"
    " issue_date bytea NOT NULL DEFAULT '', issue_time bytea NOT NULL DEFAULT '',"
    " tester bytea NOT NULL DEFAULT '', user_name bytea NOT NULL DEFAULT '',"
    " station text, station_host text, station_pid bigint, noted_at timestamptz, recorded_at timestamptz);"
    "CREATE TABLE kavra_sn_module_type (pos integer PRIMARY KEY, code smallint NOT NULL, name bytea NOT NULL);",
    // 2: the holder of the permit, and the database order as an index.
    "CREATE TABLE kavra_sn_holder (backend_pid integer PRIMARY KEY, program text NOT NULL, pid bigint NOT NULL,"
    " user_name text NOT NULL, host text NOT NULL, since timestamptz NOT NULL DEFAULT now());"
    "CREATE INDEX kavra_sn_record_order ON kavra_sn_record (pos) WHERE state = 'recorded';",
    // 3: the probe history (pgsql/PgProbeHistory.cpp).
    kProbeHistoryMigration,
};
static_assert(std::size(kMigrations) == kSchemaVersion);

void Quiet(void*, const char*) {}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string Bytes(const PGresult* r, int row, int col) {
  const char* text = PQgetvalue(r, row, col);
  size_t n = 0;
  unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &n);
  if (!raw) return {};
  std::string out(reinterpret_cast<const char*>(raw), n);
  PQfreemem(raw);
  return out;
}

long long Number(const PGresult* r, int row, int col) { return std::strtoll(PQgetvalue(r, row, col), nullptr, 10); }

// A parameter of a statement: text, or bytes sent as they are.
struct Param {
  std::string value;
  bool binary = false;
};
Param Text(const std::string& s) { return {s, false}; }
Param Text(long long n) { return {std::to_string(n), false}; }
Param Raw(const std::string& s) { return {s, true}; }

struct Result {
  PGresult* r = nullptr;
  explicit Result(PGresult* p = nullptr) : r(p) {}
  ~Result() { PQclear(r); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result(Result&& o) noexcept : r(o.r) { o.r = nullptr; }
  int Rows() const { return r ? PQntuples(r) : 0; }
  explicit operator bool() const { return r != nullptr; }
};

std::string ConninfoOf(const std::string& location) {
  if (location.find("://") != std::string::npos || location.find('=') != std::string::npos) return location;
  return "service=" + location;
}

class PgSNDatabase : public ISNDatabase {
 public:
  PgSNDatabase(std::string conninfo, int timeout, const std::string& settingsFile)
      : conninfo_(ConninfoOf(conninfo)), where_(MaskPassword(conninfo_)), timeout_(std::max(1, timeout)) {
    // The password, so that no message shows it.
    char* err = nullptr;
    if (PQconninfoOption* opts = PQconninfoParse(conninfo_.c_str(), &err)) {
      for (PQconninfoOption* o = opts; o->keyword; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) password_ = o->val;
      PQconninfoFree(opts);
    }
    if (err) PQfreemem(err);
    if (!settingsFile.empty() && (!password_.empty() || where_ != conninfo_))
      refusal_ = settingsFile + " holds the password of the serial number database " + where_ +
                 " in the clear: keep it in libpq's password file (~/.pgpass) or service file instead";
  }
  ~PgSNDatabase() override {
    Release();
    Disconnect();
  }

  std::string Where() const override { return where_; }
  // Connects and brings the schema to `version` only.
  bool MigrateOnly(int version) {
    Disconnect();
    const bool ok = Connect(version);
    Disconnect();
    return ok;
  }
  bool Held() const override { return held_; }
  const TPermitHolder& Holder() const override { return holder_; }
  const std::string& Error() const override { return error_; }

  ETake Take() override {
    if (held_) return ETake::Taken;
    holder_ = {};
    error_.clear();
    if (!Connect()) return ETake::LockFailed;
    Result got = Exec("SELECT pg_try_advisory_lock($1, $2)", {Text(kLockSpace), Text(kPermitLock)});
    if (!got) return ETake::LockFailed;
    if (std::strcmp(PQgetvalue(got.r, 0, 0), "t") != 0) {
      if (!LiveHolder(holder_)) return ETake::LockFailed;
      return holder_.Empty() ? ETake::RefusedByte : ETake::RefusedHolder;
    }
    since_ = std::time(nullptr);
    TPermitHolder previous;
    if (!RegisterHolder(&previous)) {
      (void)Exec("SELECT pg_advisory_unlock($1, $2)", {Text(kLockSpace), Text(kPermitLock)});
      return ETake::LockFailed;
    }
    held_ = true;
    holder_ = previous;
    return previous.Empty() ? ETake::Taken : ETake::TakenOver;
  }

  bool Release() override {
    if (!held_) return true;
    held_ = false;
    // A connection that has ended has given the lock back with it.
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) {
      Result a = Exec("DELETE FROM kavra_sn_holder WHERE backend_pid = pg_backend_pid()", {});
      Result b = Exec("SELECT pg_advisory_unlock($1, $2)", {Text(kLockSpace), Text(kPermitLock)});
      if (!a || !b) Disconnect();
    }
    return true;
  }

  bool Inspect(TSNPermitState& state) override {
    error_.clear();
    state = {};
    if (!Connect()) return false;
    TPermitHolder live;
    if (!LiveHolder(live)) return false;
    Result locked = Exec(
        "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND classid = $1 AND objid = $2 AND objsubid = 2"
        " AND granted",
        {Text(kLockSpace), Text(kPermitLock)});
    if (!locked) return false;
    state.held = Number(locked.r, 0, 0) > 0;
    state.free = !state.held;
    if (state.held) {
      state.holder = live;
    } else if (!LeftHolder(state.holder)) {
      return false;
    }
    state.facts = {{"server", where_}, {"held", state.held ? "yes" : "no"}};
    return true;
  }

  EFree Free(TPermitHolder& holder) override {
    TSNPermitState s;
    if (!Inspect(s)) return EFree::Failed;
    holder = s.holder;
    if (s.held) return EFree::InUse;
    if (holder.Empty()) return EFree::AlreadyFree;
    // A holder named by a station that ended: nothing holds the lock.
    Result gone = Exec(
        "DELETE FROM kavra_sn_holder h WHERE NOT EXISTS (SELECT 1 FROM pg_locks l WHERE l.locktype = 'advisory'"
        " AND l.classid = $1 AND l.objid = $2 AND l.objsubid = 2 AND l.granted AND l.pid = h.backend_pid)",
        {Text(kLockSpace), Text(kPermitLock)});
    return gone ? EFree::Freed : EFree::Failed;
  }

  TSNContent Load() override {
    TSNContent c;
    error_.clear();
    auto fail = [&] {
      (void)Exec("ROLLBACK", {});
      c = TSNContent{};
      c.recordsError = error_;
      return c;
    };
    if (!Connect()) return fail();
    if (!Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {})) return fail();
    Result gen = Exec("SELECT generation FROM kavra_sn_state WHERE id = 1", {});
    Result rec = Exec(
        "SELECT serial_no, module_code, module_type, hw_version, fw_version, issue_date, issue_time, tester,"
        " user_name FROM kavra_sn_record WHERE state = 'recorded' ORDER BY pos, serial_no",
        {});
    Result noted = Exec("SELECT serial_no FROM kavra_sn_record WHERE state = 'noted' ORDER BY noted_at, serial_no", {});
    Result top = Exec("SELECT coalesce(max(serial_no), 0) FROM kavra_sn_record", {});
    Result types = Exec("SELECT code, name FROM kavra_sn_module_type ORDER BY pos", {});
    if (!gen || gen.Rows() != 1 || !rec || !noted || !top || !types) return fail();
    if (!Exec("COMMIT", {})) return fail();
    for (int i = 0; i < rec.Rows(); ++i) {
      c.records.Append({static_cast<uint32_t>(Number(rec.r, i, 0)), static_cast<uint8_t>(Number(rec.r, i, 1)),
                        Bytes(rec.r, i, 2), Bytes(rec.r, i, 3), Bytes(rec.r, i, 4), Bytes(rec.r, i, 5),
                        Bytes(rec.r, i, 6), Bytes(rec.r, i, 7), Bytes(rec.r, i, 8)});
    }
    for (int i = 0; i < noted.Rows(); ++i) c.noted.push_back(static_cast<uint32_t>(Number(noted.r, i, 0)));
    c.highest = static_cast<uint32_t>(Number(top.r, 0, 0));
    for (int i = 0; i < types.Rows(); ++i)
      c.types.Append(static_cast<uint8_t>(Number(types.r, i, 0)), Bytes(types.r, i, 1));
    generation_ = Number(gen.r, 0, 0);
    base_ = c.records;
    loaded_ = true;
    return c;
  }

  bool Note(uint32_t serialNo) override {
    return Write([&] {
      const TPermitHolder self = TPermitHolder::Self(since_);
      Result r = Exec(
          "INSERT INTO kavra_sn_record (serial_no, state, station, station_host, station_pid, noted_at)"
          " VALUES ($1, 'noted', $2, $3, $4, now()) ON CONFLICT (serial_no) DO UPDATE SET state = 'noted',"
          " station = EXCLUDED.station, station_host = EXCLUDED.station_host, station_pid = EXCLUDED.station_pid,"
          " noted_at = now() WHERE kavra_sn_record.state <> 'recorded' RETURNING serial_no",
          {Text(serialNo), Text(self.program + " of user " + self.user), Text(self.host), Text(self.pid)});
      if (!r) return false;
      if (r.Rows() != 1) {
        error_ = "serial number " + std::to_string(serialNo) + " is already recorded in " + where_;
        return false;
      }
      return true;
    });
  }

  bool Save(const CSNData& records, CModuleTyp& types) override { return Store(records, types, 0); }
  bool Record(uint32_t serialNo, const CSNData& records, CModuleTyp& types) override {
    return Store(records, types, serialNo);
  }

  bool SaveModuleTypes(const CModuleTyp& types) override {
    if (types.Count() == 0) {
      ui::MessageBox(CBnrModuleTypFile::kMsgNoData);
      return false;
    }
    const bool ok = Write([&] {
      if (!Exec("DELETE FROM kavra_sn_module_type", {})) return false;
      for (int i = 0; i < types.Count(); ++i) {
        const auto k = static_cast<size_t>(i);
        if (!Exec("INSERT INTO kavra_sn_module_type (pos, code, name) VALUES ($1, $2, $3)",
                  {Text(i), Text(types.m_Codes[k]), Raw(types.m_Names[k])}))
          return false;
      }
      return true;
    });
    if (!ok) ui::MessageBox(ui::Format(kMsgSaveFailed, where_.c_str(), error_.c_str()));
    return ok;
  }

 private:
  // Connects when there is no usable connection; after a broken one, takes
  // the permit again when it was held. False with the reason in error_.
  bool Connect(int schemaVersion = kSchemaVersion) {
    if (!refusal_.empty()) {
      error_ = refusal_;
      return false;
    }
    if (conn_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE) {
      // A session the server ended while it was idle (a restart) shows only
      // when it is used: one empty round trip before the operation, which is
      // then begun on a new connection.
      PGresult* r = PQexec(conn_, "");
      const bool alive = r && PQresultStatus(r) == PGRES_EMPTY_QUERY && PQstatus(conn_) == CONNECTION_OK;
      PQclear(r);
      if (alive) return true;
    }
    Disconnect();
    const std::string timeout = std::to_string(timeout_);
    const std::string userTimeout = std::to_string(timeout_ * 1000);
    // Ours first: what the connection string says wins.
    const char* keys[] = {"connect_timeout", "application_name", "keepalives_idle", "keepalives_interval",
                          "keepalives_count", "tcp_user_timeout", "dbname", nullptr};
    const char* values[] = {timeout.c_str(), "kavratool", "5", "2", "3", userTimeout.c_str(), conninfo_.c_str(),
                            nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      error_ = "the server " + where_ + " cannot be reached: " + Scrub(Trim(conn_ ? PQerrorMessage(conn_) : "out of memory"));
      Disconnect();
      return false;
    }
    PQsetNoticeProcessor(conn_, Quiet, nullptr);
    const std::string ms = std::to_string(timeout_ * 1000);
    if (!Exec("SELECT set_config('statement_timeout', $1, false), set_config('lock_timeout', $1, false),"
              " set_config('idle_in_transaction_session_timeout', $2, false)",
              {Text(ms), Text(std::to_string(timeout_ * 3000))}) ||
        !Migrate(schemaVersion)) {
      Disconnect();
      return false;
    }
    if (held_) {
      // The lock ended with the old connection.
      Result got = Exec("SELECT pg_try_advisory_lock($1, $2)", {Text(kLockSpace), Text(kPermitLock)});
      if (!got) return false;
      if (std::strcmp(PQgetvalue(got.r, 0, 0), "t") != 0) {
        TPermitHolder other;
        held_ = false;
        error_ = "the connection to " + where_ + " broke and the permit went with it";
        if (LiveHolder(other) && !other.Empty()) error_ += "; it is held by " + other.Describe() + " now";
        return false;
      }
      if (!RegisterHolder(nullptr)) return false;
    }
    return true;
  }

  bool Migrate(int target) {
    if (!Exec("BEGIN", {})) return false;
    auto fail = [&] {
      (void)Exec("ROLLBACK", {});
      return false;
    };
    if (!Exec("SELECT pg_advisory_xact_lock($1, $2)", {Text(kLockSpace), Text(kMigrationLock)}) ||
        !Exec("CREATE TABLE IF NOT EXISTS kavra_schema (id integer PRIMARY KEY CHECK (id = 1), version integer NOT NULL)",
              {}))
      return fail();
    Result v = Exec("SELECT version FROM kavra_schema WHERE id = 1", {});
    if (!v) return fail();
    const int version = v.Rows() == 1 ? static_cast<int>(Number(v.r, 0, 0)) : 0;
    if (version > kSchemaVersion) {
      (void)Exec("ROLLBACK", {});
      error_ = "the serial number database on " + where_ + " has schema version " + std::to_string(version) +
               ", newer than this program's " + std::to_string(kSchemaVersion) +
               "; it is left alone: update KavraTool on this station";
      return false;
    }
    for (int i = version; i < target; ++i)
      if (!Exec(kMigrations[i], {})) return fail();
    if (target > version &&
        !Exec("INSERT INTO kavra_schema VALUES (1, $1) ON CONFLICT (id) DO UPDATE SET version = EXCLUDED.version",
              {Text(target)}))
      return fail();
    return static_cast<bool>(Exec("COMMIT", {})) || fail();
  }

 private:
  // The holder of the lock that a living connection holds (empty when none
  // or it named none).
  bool LiveHolder(TPermitHolder& h) {
    h = {};
    Result r = Exec(
        "SELECT h.program, h.pid, h.user_name, h.host, extract(epoch FROM h.since)::bigint FROM kavra_sn_holder h"
        " JOIN pg_locks l ON l.pid = h.backend_pid WHERE l.locktype = 'advisory' AND l.classid = $1"
        " AND l.objid = $2 AND l.objsubid = 2 AND l.granted",
        {Text(kLockSpace), Text(kPermitLock)});
    if (!r) return false;
    if (r.Rows() > 0) h = HolderAt(r.r, 0);
    return true;
  }
  // A holder named by a station whose connection has ended.
  bool LeftHolder(TPermitHolder& h) {
    h = {};
    Result r = Exec(
        "SELECT h.program, h.pid, h.user_name, h.host, extract(epoch FROM h.since)::bigint FROM kavra_sn_holder h"
        " WHERE NOT EXISTS (SELECT 1 FROM pg_locks l WHERE l.locktype = 'advisory' AND l.classid = $1"
        " AND l.objid = $2 AND l.objsubid = 2 AND l.granted AND l.pid = h.backend_pid) ORDER BY h.since DESC",
        {Text(kLockSpace), Text(kPermitLock)});
    if (!r) return false;
    if (r.Rows() > 0) h = HolderAt(r.r, 0);
    return true;
  }
  static TPermitHolder HolderAt(const PGresult* r, int row) {
    TPermitHolder h;
    h.program = PQgetvalue(r, row, 0);
    h.pid = static_cast<long>(Number(r, row, 1));
    h.user = PQgetvalue(r, row, 2);
    h.host = PQgetvalue(r, row, 3);
    h.since = Number(r, row, 4);
    return h;
  }
  // Names this station as the holder (under the lock); previous: the holder
  // a station that ended left behind.
  bool RegisterHolder(TPermitHolder* previous) {
    if (!Exec("BEGIN", {})) return false;
    auto fail = [&] {
      (void)Exec("ROLLBACK", {});
      return false;
    };
    if (previous) {
      Result r = Exec(
          "SELECT program, pid, user_name, host, extract(epoch FROM since)::bigint FROM kavra_sn_holder"
          " WHERE backend_pid <> pg_backend_pid() ORDER BY since DESC",
          {});
      if (!r) return fail();
      *previous = r.Rows() > 0 ? HolderAt(r.r, 0) : TPermitHolder{};
    }
    const TPermitHolder self = TPermitHolder::Self(since_);
    if (!Exec("DELETE FROM kavra_sn_holder", {}) ||
        !Exec("INSERT INTO kavra_sn_holder (backend_pid, program, pid, user_name, host, since)"
              " VALUES (pg_backend_pid(), $1, $2, $3, $4, to_timestamp($5))",
              {Text(self.program), Text(self.pid), Text(self.user), Text(self.host), Text(self.since)}))
      return fail();
    return static_cast<bool>(Exec("COMMIT", {})) || fail();
  }

  // Runs `work` in one transaction from the generation this station read,
  // advancing it. False with the reason in error_; nothing of it is committed then.
  template <typename Work>
  bool Write(Work work) {
    error_.clear();
    if (!held_) {
      error_ = "this station does not hold the permit of " + where_;
      return false;
    }
    if (!loaded_) {
      error_ = "the database on " + where_ + " has not been read";
      return false;
    }
    if (!Connect()) return false;
    if (!Exec("BEGIN", {})) return false;
    Result g = Exec("UPDATE kavra_sn_state SET generation = generation + 1 WHERE id = 1 AND generation = $1"
                    " RETURNING generation",
                    {Text(generation_)});
    if (!g || g.Rows() != 1) {
      if (g) error_ = "the database on " + where_ + " has been changed by another station since it was read";
      (void)Exec("ROLLBACK", {});
      return false;
    }
    if (!work()) {
      (void)Exec("ROLLBACK", {});
      return false;
    }
    if (!Exec("COMMIT", {})) {
      error_ += " (the commit was not confirmed; the change may or may not be in the database)";
      return false;
    }
    generation_ = Number(g.r, 0, 0);
    return true;
  }

  // Brings the records to the list: only rows that differ from what was read
  // or last saved are written.
  bool Store(const CSNData& records, CModuleTyp& types, uint32_t recorded) {
    Recount(types, records);
    if (records.Count() == 0) {
      ui::MessageBox("#2001,No Data in List!");
      return false;
    }
    if (recorded != 0 && !records.Holds(recorded)) {
      error_ = "serial number " + std::to_string(recorded) + " is not in the list";
      ui::MessageBox(ui::Format(kMsgSaveFailed, where_.c_str(), error_.c_str()));
      return false;
    }
    const bool ok = Write([&] {
      const TPermitHolder self = TPermitHolder::Self(since_);
      const std::set<uint32_t> now(records.m_SerialNo.begin(), records.m_SerialNo.end());
      for (uint32_t n : base_.m_SerialNo)
        if (!now.count(n) &&
            !Exec("DELETE FROM kavra_sn_record WHERE serial_no = $1 AND state = 'recorded'", {Text(n)}))
          return false;
      for (int i = 0; i < records.Count(); ++i) {
        const TSNRecord r = records.At(i);
        if (i < base_.Count() && base_.At(i) == r) continue;
        if (!Exec("INSERT INTO kavra_sn_record (serial_no, pos, state, module_code, module_type, hw_version,"
                  " fw_version, issue_date, issue_time, tester, user_name, station, station_host, station_pid,"
                  " recorded_at) VALUES ($1, $2, 'recorded', $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, now())"
                  " ON CONFLICT (serial_no) DO UPDATE SET pos = EXCLUDED.pos, state = 'recorded',"
                  " module_code = EXCLUDED.module_code, module_type = EXCLUDED.module_type,"
                  " hw_version = EXCLUDED.hw_version, fw_version = EXCLUDED.fw_version,"
                  " issue_date = EXCLUDED.issue_date, issue_time = EXCLUDED.issue_time, tester = EXCLUDED.tester,"
                  " user_name = EXCLUDED.user_name, recorded_at = coalesce(kavra_sn_record.recorded_at, now())",
                  {Text(r.SerialNo), Text(i), Text(r.ModuleCode), Raw(r.ModuleType), Raw(r.HWVersion),
                   Raw(r.FWVersion), Raw(r.Date), Raw(r.Time), Raw(r.Tester), Raw(r.User),
                   Text(self.program + " of user " + self.user), Text(self.host), Text(self.pid)}))
          return false;
      }
      // Noted numbers that are not in the list have been reported at opening.
      return static_cast<bool>(Exec("UPDATE kavra_sn_record SET state = 'lost' WHERE state = 'noted'", {}));
    });
    if (!ok) {
      ui::MessageBox(ui::Format(kMsgSaveFailed, where_.c_str(), error_.c_str()));
      return false;
    }
    base_ = records;
    return true;
  }

  Result Exec(const char* sql, const std::vector<Param>& params) {
    if (!conn_) {
      if (error_.empty()) error_ = "no connection to " + where_;
      return Result();
    }
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const Param& p : params) {
      values.push_back(p.value.c_str());
      lengths.push_back(static_cast<int>(p.value.size()));
      formats.push_back(p.binary ? 1 : 0);
    }
    PGresult* r = params.empty() ? PQexec(conn_, sql)
                                 : PQexecParams(conn_, sql, static_cast<int>(params.size()), nullptr, values.data(),
                                                lengths.data(), formats.data(), 0);
    const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return Result(r);
    const std::string why = Trim(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
    PQclear(r);
    error_ = "the server " + where_ + " says: " + Scrub(why.empty() ? Trim(PQerrorMessage(conn_)) : why);
    // The next operation connects again (and takes the permit again when held).
    if (PQstatus(conn_) != CONNECTION_OK) Disconnect();
    return Result();
  }

  void Disconnect() {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
  }

  std::string Scrub(std::string text) const {
    if (password_.empty()) return text;
    for (size_t at = text.find(password_); at != std::string::npos; at = text.find(password_, at + 4))
      text.replace(at, password_.size(), "****");
    return text;
  }

  std::string conninfo_, where_, password_, refusal_;
  int timeout_;
  PGconn* conn_ = nullptr;
  bool held_ = false;
  std::time_t since_ = 0;
  TPermitHolder holder_;
  bool loaded_ = false;
  long long generation_ = 0;
  CSNData base_;
};

}  // namespace

std::unique_ptr<ISNDatabase> OpenPgSNDatabase(const std::string& conninfo, int timeoutSeconds,
                                              const std::string& settingsFile) {
  return std::make_unique<PgSNDatabase>(conninfo, timeoutSeconds, settingsFile);
}

std::unique_ptr<ISNDatabase> OpenSNDatabaseAt(const std::string& location, int timeoutSeconds,
                                              const std::string& settingsFile) {
  if (location.rfind("folder:", 0) == 0) return OpenFolderSNDatabase(location.substr(7));
  return OpenPgSNDatabase(location, timeoutSeconds, settingsFile);
}

std::string MaskPassword(const std::string& conninfo) {
  std::string s = conninfo;
  const auto scheme = s.find("://");
  if (scheme != std::string::npos) {
    const size_t start = scheme + 3;
    size_t end = s.find_first_of("/?", start);
    if (end == std::string::npos) end = s.size();
    const size_t at = s.rfind('@', end);
    if (at != std::string::npos && at >= start) {
      const size_t colon = s.find(':', start);
      if (colon != std::string::npos && colon < at) s.replace(colon + 1, at - colon - 1, "****");
    }
    static const std::regex query("([?&]password=)[^&]*");
    return std::regex_replace(s, query, "$1****");
  }
  static const std::regex pair("(password\\s*=\\s*)('([^'\\\\]|\\\\.)*'|[^\\s]*)");
  return std::regex_replace(s, pair, "$1****");
}

bool MigrateSchema(const std::string& conninfo, int version, std::string& error) {
  PgSNDatabase db(conninfo, kDefaultTimeout, {});
  const bool ok = db.MigrateOnly(version);
  error = db.Error();
  return ok;
}

}  // namespace pgsql
