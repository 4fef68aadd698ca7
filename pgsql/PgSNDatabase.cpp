#include "pgsql/PgSNDatabase.h"

#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <vector>

#include "pgsql/PgProbeHistory.h"
#include "pgsql/PgWait.h"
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

// The tables and columns this program uses, as the migrations leave them.
struct TTableColumns {
  const char* table;
  std::vector<const char*> columns;
};
const TTableColumns kSchema[] = {
    {"kavra_schema", {"id", "version"}},
    {"kavra_sn_state", {"id", "generation"}},
    {"kavra_sn_record",
     {"serial_no", "pos", "state", "module_code", "module_type", "hw_version", "fw_version", "issue_date",
      "issue_time", "tester", "user_name", "station", "station_host", "station_pid", "noted_at", "recorded_at"}},
    {"kavra_sn_module_type", {"pos", "code", "name"}},
    {"kavra_sn_holder", {"backend_pid", "program", "pid", "user_name", "host", "since"}},
};

// What is shown of a connection string that libpq cannot read: libpq's own
// message about it quotes the string, password and all, so neither is shown.
constexpr const char* kNotShown = "(not shown: it could not be read)";

// How long a cancel request may take: it is a connection of its own, which a
// frozen server accepts and never answers.
constexpr std::chrono::milliseconds kCancelLimit{500};

using Clock = std::chrono::steady_clock;

void Quiet(void*, const char*) {}

// A text of libpq or the server on one line: its lines trimmed and joined by "; ".
std::string OneLine(const std::string& text) {
  std::string out, line;
  auto flush = [&] {
    const size_t b = line.find_first_not_of(" \t");
    const size_t e = line.find_last_not_of(" \t");
    if (b != std::string::npos) out += (out.empty() ? "" : "; ") + line.substr(b, e - b + 1);
    line.clear();
  };
  for (char c : text) {
    if (c == '\n' || c == '\r') flush();
    else line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  }
  flush();
  return out;
}

// The start of a statement, to say what was being done when it failed.
std::string Brief(const char* sql) {
  std::string s = OneLine(sql);
  if (s.size() > 60) s = s.substr(0, 57) + "...";
  return s;
}

// The fields of a connection string as libpq reads them; null when it
// cannot. libpq's message then quotes the string and is dropped.
PQconninfoOption* Parse(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (error) PQfreemem(error);
  return options;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Whether a database name is itself a connection string (libpq does not read
// one there; it may hold a password all the same).
bool LooksLikeConninfo(const std::string& value) {
  return value.find('=') != std::string::npos || value.find("://") != std::string::npos;
}

// Whether a connection string holds a password: the field libpq reads, or in a
// string it cannot read anything that may be one (a key spelt "password" or
// "passwd" in any case, with or without "=", or the password of a URI).
bool HoldsPassword(const std::string& text) {
  if (PQconninfoOption* options = Parse(text)) {
    bool held = false;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
      if (!o->val) continue;
      if (std::strcmp(o->keyword, "password") == 0 && *o->val) held = true;
      if (std::strcmp(o->keyword, "dbname") == 0 && LooksLikeConninfo(o->val) && HoldsPassword(o->val)) held = true;
    }
    PQconninfoFree(options);
    return held;
  }
  const std::string lower = Lower(text);
  if (lower.find("password") != std::string::npos || lower.find("passwd") != std::string::npos) return true;
  const size_t scheme = text.find("://");
  if (scheme == std::string::npos) return false;
  const size_t start = scheme + 3;
  const size_t end = std::min(text.find_first_of("/?", start), text.size());
  const size_t at = text.rfind('@', end);
  return at != std::string::npos && at >= start && text.find(':', start) < at;
}

// A field's value as a connection string holds it: quoted when it must be.
std::string Quoted(const std::string& value) {
  std::string v;
  for (char c : value) v += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  if (!v.empty() && v.find_first_of(" '\\") == std::string::npos) return v;
  std::string q = "'";
  for (char c : v) {
    if (c == '\'' || c == '\\') q += '\\';
    q += c;
  }
  return q + "'";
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
    // A string libpq cannot read never reaches it: its messages about one
    // quote the string, password and all.
    if (PQconninfoOption* options = Parse(conninfo_)) PQconninfoFree(options);
    else
      refusal_ = "the connection string of the serial number database" +
                 (settingsFile.empty() ? std::string() : " in " + settingsFile) +
                 " is not one libpq can read " + where_;
    if (!settingsFile.empty() && (HoldsPassword(conninfo) || HoldsPassword(conninfo_)))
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
    Result lost = Exec("SELECT serial_no FROM kavra_sn_record WHERE state = 'lost' ORDER BY serial_no", {});
    Result top = Exec("SELECT coalesce(max(serial_no), 0) FROM kavra_sn_record", {});
    Result types = Exec("SELECT code, name FROM kavra_sn_module_type ORDER BY pos", {});
    if (!gen || gen.Rows() != 1 || !rec || !noted || !lost || !top || !types) return fail();
    if (!Exec("COMMIT", {})) return fail();
    for (int i = 0; i < rec.Rows(); ++i) {
      c.records.Append({static_cast<uint32_t>(Number(rec.r, i, 0)), static_cast<uint8_t>(Number(rec.r, i, 1)),
                        Bytes(rec.r, i, 2), Bytes(rec.r, i, 3), Bytes(rec.r, i, 4), Bytes(rec.r, i, 5),
                        Bytes(rec.r, i, 6), Bytes(rec.r, i, 7), Bytes(rec.r, i, 8)});
    }
    for (int i = 0; i < noted.Rows(); ++i) c.noted.push_back(static_cast<uint32_t>(Number(noted.r, i, 0)));
    for (int i = 0; i < lost.Rows(); ++i) c.lost.push_back(static_cast<uint32_t>(Number(lost.r, i, 0)));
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

  EWrite Issue(uint32_t fromList, const TSNIssuer& by, uint32_t& serialNo) override {
    serialNo = 0;
    long long issued = 0;
    const EWrite w = Short([&] {
      // The row lock on the generation (taken first) keeps issuing stations
      // in turn: each sees the numbers the one before committed.
      Result r = Exec(
          "INSERT INTO kavra_sn_record (serial_no, state, station, station_host, station_pid, noted_at)"
          " SELECT greatest($1::bigint, coalesce(max(serial_no) + 1, 0)), 'noted', $2, $3, $4, now()"
          " FROM kavra_sn_record RETURNING serial_no",
          {Text(fromList), Text(by.station), Text(by.host), Text(by.pid)});
      if (!r || r.Rows() != 1) return EWrite::Failed;
      issued = Number(r.r, 0, 0);
      return EWrite::Done;
    });
    if (w == EWrite::Done) serialNo = static_cast<uint32_t>(issued);
    return w;
  }

  EWrite RecordIssued(const TSNRecord& rec, const TSNIssuer& by) override {
    return Short([&] {
      Result r = Exec(
          "UPDATE kavra_sn_record SET pos = CASE WHEN state = 'recorded' THEN pos ELSE"
          " (SELECT coalesce(max(pos) + 1, 0) FROM kavra_sn_record WHERE state = 'recorded') END,"
          " state = 'recorded', module_code = $5, module_type = $6, hw_version = $7, fw_version = $8,"
          " issue_date = $9, issue_time = $10, tester = $11, user_name = $12,"
          " recorded_at = coalesce(recorded_at, now())"
          " WHERE serial_no = $1 AND state IN ('noted', 'recorded') AND station = $2 AND station_host = $3"
          " AND station_pid = $4 RETURNING serial_no",
          {Text(rec.SerialNo), Text(by.station), Text(by.host), Text(by.pid), Text(rec.ModuleCode),
           Raw(rec.ModuleType), Raw(rec.HWVersion), Raw(rec.FWVersion), Raw(rec.Date), Raw(rec.Time), Raw(rec.Tester),
           Raw(rec.User)});
      if (!r) return EWrite::Failed;
      return r.Rows() == 1 ? EWrite::Done : Refusal(rec.SerialNo, by);
    });
  }

  // Every probe's end writes its verdict: one statement in a transaction of
  // its own (one round trip), the verdict and the generation's step together
  // or neither, the generation's row locked only for that statement.
  EWrite SetVerdict(uint32_t serialNo, const std::string& verdict, const TSNIssuer& by) override {
    error_.clear();
    if (!Connect()) return EWrite::Failed;
    Result r = Exec(
        "WITH s AS (SELECT 1 FROM kavra_sn_state WHERE id = 1),"
        " v AS (UPDATE kavra_sn_record SET user_name = $5 WHERE serial_no = $1 AND state = 'recorded'"
        " AND station = $2 AND station_host = $3 AND station_pid = $4 AND EXISTS (SELECT 1 FROM s)"
        " RETURNING serial_no),"
        " g AS (UPDATE kavra_sn_state SET generation = generation + 1 WHERE id = 1 AND EXISTS (SELECT 1 FROM v)"
        " RETURNING generation)"
        " SELECT (SELECT count(*) FROM s), (SELECT count(*) FROM v), (SELECT generation FROM g)",
        {Text(serialNo), Text(by.station), Text(by.host), Text(by.pid), Raw(verdict)});
    if (!r) return EWrite::Failed;
    if (Number(r.r, 0, 0) != 1) {
      error_ = "the database on " + where_ + " has no generation row";
      return EWrite::Failed;
    }
    if (Number(r.r, 0, 1) != 1) return Refusal(serialNo, by);
    // This store's own write does not make what it read stale.
    const long long now = Number(r.r, 0, 2);
    if (loaded_ && now == generation_ + 1) generation_ = now;
    return EWrite::Done;
  }

 private:
  // A station's write, in one short transaction: it advances the generation
  // without comparing it (a whole-list save read before it is refused then)
  // and waits for no permit. Nothing of it is committed unless it is Done.
  template <typename Work>
  EWrite Short(Work work) {
    error_.clear();
    if (!Connect()) return EWrite::Failed;
    if (!Exec("BEGIN", {})) return EWrite::Failed;
    auto rollback = [&](EWrite w) {
      const std::string why = error_;
      (void)Exec("ROLLBACK", {});
      error_ = why;
      return w;
    };
    Result g = Exec("UPDATE kavra_sn_state SET generation = generation + 1 WHERE id = 1 RETURNING generation", {});
    if (!g || g.Rows() != 1) {
      if (g) error_ = "the database on " + where_ + " has no generation row";
      return rollback(EWrite::Failed);
    }
    const EWrite w = work();
    if (w != EWrite::Done) return rollback(w);
    if (!Exec("COMMIT", {})) {
      error_ += " (the commit was not confirmed; the change may or may not be in the database)";
      return EWrite::Failed;
    }
    // This store's own write does not make what it read stale.
    const long long now = Number(g.r, 0, 0);
    if (loaded_ && now == generation_ + 1) generation_ = now;
    return EWrite::Done;
  }

  // Why a station's write found no row of its own: who noted or recorded the
  // number instead, or that it is not there.
  EWrite Refusal(uint32_t serialNo, const TSNIssuer& by) {
    Result r = Exec(
        "SELECT state, coalesce(station, ''), coalesce(station_host, ''), coalesce(station_pid, 0)"
        " FROM kavra_sn_record WHERE serial_no = $1",
        {Text(serialNo)});
    if (!r) return EWrite::Failed;
    const std::string sn = "serial number " + std::to_string(serialNo);
    if (r.Rows() == 0) {
      error_ = sn + " is not noted in " + where_;
      return EWrite::Refused;
    }
    const std::string state = PQgetvalue(r.r, 0, 0);
    const TSNIssuer other{PQgetvalue(r.r, 0, 1), PQgetvalue(r.r, 0, 2), static_cast<long>(Number(r.r, 0, 3))};
    if (state == "lost")
      error_ = sn + " was settled as lost in " + where_;
    else if (other == by)
      error_ = sn + " is noted in " + where_ + ", not recorded";
    else
      error_ = sn + " was " + state + " by " + other.Describe() + ", not by this station (" + by.Describe() + ")";
    return EWrite::Refused;
  }

  // Connects when there is no usable connection; after a broken one, takes
  // the permit again when it was held. False with the reason in error_.
  bool Connect(int schemaVersion = kSchemaVersion) {
    if (!refusal_.empty()) {
      error_ = refusal_;
      return false;
    }
    // Connecting, setting up the session and the schema check share one
    // deadline: every wait of it ends within the time-out.
    struct Scope {
      std::optional<Clock::time_point>& d;
      ~Scope() { d.reset(); }
    } scope{deadline_};
    deadline_ = Clock::now() + std::chrono::seconds(timeout_);
    if (conn_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE) {
      // A session the server ended while it was idle (a restart) shows only
      // when it is used: one empty round trip before the operation, which is
      // then begun on a new connection. A server that does not answer it is
      // not asked again.
      const std::string before = error_;
      if (Exec("", {})) return true;
      if (timedOut_) return false;
      error_ = before;
    }
    Disconnect();
    const std::string timeout = std::to_string(timeout_);
    const std::string userTimeout = std::to_string(timeout_ * 1000);
    // Ours first: what the connection string says wins.
    const char* keys[] = {"connect_timeout", "application_name", "keepalives_idle", "keepalives_interval",
                          "keepalives_count", "tcp_user_timeout", "dbname", nullptr};
    const char* values[] = {timeout.c_str(), "kavratool", "5", "2", "3", userTimeout.c_str(), conninfo_.c_str(),
                            nullptr};
    conn_ = PQconnectStartParams(keys, values, 1);
    PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
    while (conn_ && PQstatus(conn_) != CONNECTION_BAD && polled != PGRES_POLLING_OK &&
           polled != PGRES_POLLING_FAILED) {
      const int ready = WaitFor(PQsocket(conn_), polled == PGRES_POLLING_READING ? POLLIN : POLLOUT, *deadline_);
      if (ready == 0) {
        error_ = "the server " + where_ + " did not answer within " + timeout + " s while connecting";
        Disconnect();
        return false;
      }
      polled = ready < 0 ? PGRES_POLLING_FAILED : PQconnectPoll(conn_);
    }
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      const std::string why = conn_ ? OneLine(PQerrorMessage(conn_)) : std::string();
      error_ = "the server " + where_ + " cannot be reached: " + (why.empty() ? "no answer" : why);
      Disconnect();
      return false;
    }
    PQsetNoticeProcessor(conn_, Quiet, nullptr);
    // Statements are sent and their answers awaited against a deadline.
    if (PQsetnonblocking(conn_, 1) != 0) {
      error_ = "the server " + where_ + " cannot be reached: " + OneLine(PQerrorMessage(conn_));
      Disconnect();
      return false;
    }
    const std::string ms = std::to_string(timeout_ * 1000);
    if (!Exec("SELECT set_config('statement_timeout', $1, false), set_config('lock_timeout', $1, false),"
              " set_config('idle_in_transaction_session_timeout', $2, false)",
              {Text(ms), Text(std::to_string(timeout_ * 3000))}) ||
        !Migrate(schemaVersion) || (schemaVersion == kSchemaVersion && !CheckSchema())) {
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
    const long long version = v.Rows() == 1 ? Number(v.r, 0, 0) : 0;
    if (version > kSchemaVersion) {
      (void)Exec("ROLLBACK", {});
      error_ = "the serial number database on " + where_ + " has schema version " + std::to_string(version) +
               ", newer than this program's " + std::to_string(kSchemaVersion) +
               "; it is left alone: update KavraTool on this station";
      return false;
    }
    if (version < 0) {
      (void)Exec("ROLLBACK", {});
      error_ = "the serial number database on " + where_ + " has schema version " + std::to_string(version) +
               ", which this program does not know (it knows 0 to " + std::to_string(kSchemaVersion) +
               "); it is left alone";
      return false;
    }
    for (long long i = version; i < target; ++i)
      if (!Exec(kMigrations[i], {})) return fail();
    if (target > version &&
        !Exec("INSERT INTO kavra_schema VALUES (1, $1) ON CONFLICT (id) DO UPDATE SET version = EXCLUDED.version",
              {Text(target)}))
      return fail();
    return static_cast<bool>(Exec("COMMIT", {})) || fail();
  }

  // Whether every table and column this program uses is there, and the
  // generation counter's row: a damaged schema is named, not written to.
  bool CheckSchema() {
    Result have = Exec(
        "SELECT table_name || '.' || column_name FROM information_schema.columns"
        " WHERE table_schema = current_schema() AND table_name LIKE 'kavra\\_%'",
        {});
    if (!have) return false;
    std::set<std::string> present;
    for (int i = 0; i < have.Rows(); ++i) present.insert(PQgetvalue(have.r, i, 0));
    std::string missing;
    for (const TTableColumns& t : kSchema) {
      const std::string table = t.table;
      if (present.lower_bound(table + ".") == present.end() ||
          present.lower_bound(table + ".")->rfind(table + ".", 0) != 0) {
        missing += (missing.empty() ? "" : ", ") + ("the table " + table);
        continue;
      }
      for (const char* c : t.columns)
        if (!present.count(table + "." + c))
          missing += (missing.empty() ? "" : ", ") + ("the column " + std::string(c) + " of " + table);
    }
    if (missing.empty()) {
      Result rows = Exec("SELECT count(*) FROM kavra_sn_state WHERE id = 1", {});
      if (!rows) return false;
      if (Number(rows.r, 0, 0) != 1) missing = "the row of kavra_sn_state";
    }
    if (missing.empty()) return true;
    error_ = "the serial number database on " + where_ + " is damaged: " + missing +
             (missing.find(", ") == std::string::npos ? " is" : " are") +
             " missing; it is left alone";
    return false;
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
      // Noted numbers that are not in the list have been reported at opening:
      // the dialog's save settles them; recording its own number leaves the
      // numbers of the stations noted.
      return recorded != 0 ||
             static_cast<bool>(Exec("UPDATE kavra_sn_record SET state = 'lost' WHERE state = 'noted'", {}));
    });
    if (!ok) {
      ui::MessageBox(ui::Format(kMsgSaveFailed, where_.c_str(), error_.c_str()));
      return false;
    }
    base_ = records;
    return true;
  }

  // Runs a statement (several without parameters) and waits for its answer
  // until the deadline (connecting's, else the time-out from now). The result,
  // the first error of several statements; or null with the reason in error_:
  // the first error of a transaction, not the "current transaction is
  // aborted" of the statements after it.
  Result Exec(const char* sql, const std::vector<Param>& params) {
    timedOut_ = false;
    if (!conn_) {
      if (error_.empty()) error_ = "no connection to " + where_;
      return Result();
    }
    const Clock::time_point deadline = deadline_ ? *deadline_ : Clock::now() + std::chrono::seconds(timeout_);
    PGresult* kept = nullptr;
    switch (SendAndTake(conn_, sql, params, deadline, kept)) {
      case EAnswer::Late: return TimedOut(sql);
      case EAnswer::Broken: return Broken();
      case EAnswer::Taken: break;
    }
    if (kept && Succeeded(kept)) return Result(kept);
    const char* primary = kept ? PQresultErrorField(kept, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const char* state = kept ? PQresultErrorField(kept, PG_DIAG_SQLSTATE) : nullptr;
    std::string why = OneLine(primary ? primary : kept ? PQresultErrorMessage(kept) : "");
    if (why.empty()) why = OneLine(PQerrorMessage(conn_));
    const bool followUp = state && std::strcmp(state, "25P02") == 0;
    PQclear(kept);
    if (!followUp || error_.empty()) error_ = "the server " + where_ + " says: " + why;
    // The next operation connects again (and takes the permit again when held).
    if (PQstatus(conn_) != CONNECTION_OK) Disconnect();
    return Result();
  }

  // The connection failed under a statement: the next operation connects again.
  Result Broken() {
    const std::string why = OneLine(PQerrorMessage(conn_));
    error_ = "the server " + where_ + " says: " + (why.empty() ? "the connection broke" : why);
    Disconnect();
    return Result();
  }

  // No answer in time: the statement is cancelled (when the server still
  // takes a cancel request) and the connection dropped, so that the next
  // operation connects again.
  Result TimedOut(const char* sql) {
    error_ = "the server " + where_ + " did not answer within " + std::to_string(timeout_) + " s while " +
             (*sql ? "running \"" + Brief(sql) + "\"" : std::string("checking the connection"));
    timedOut_ = true;
    CancelWithin(conn_, kCancelLimit);
    Disconnect();
    return Result();
  }

  void Disconnect() {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
  }

  std::string conninfo_, where_, refusal_;
  int timeout_;
  PGconn* conn_ = nullptr;
  // The deadline of connecting, shared by its statements.
  std::optional<Clock::time_point> deadline_;
  // The last statement found no answer in time.
  bool timedOut_ = false;
  bool held_ = false;
  std::time_t since_ = 0;
  TPermitHolder holder_;
  bool loaded_ = false;
  long long generation_ = 0;
  CSNData base_;
};

}  // namespace

// Waits until fd is ready for `events` or the deadline has passed: 1 ready,
// 0 time-out, -1 error.
int WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  if (fd < 0) return -1;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return 0;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (n > 0) return 1;
    if (n < 0 && errno != EINTR) return -1;
  }
}

EAnswer SendAndTake(PGconn* conn, const char* sql, const std::vector<Param>& params,
                    std::chrono::steady_clock::time_point deadline, PGresult*& result) {
  result = nullptr;
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const Param& p : params) {
    values.push_back(p.value.c_str());
    lengths.push_back(static_cast<int>(p.value.size()));
    formats.push_back(p.binary ? 1 : 0);
  }
  const int sent = params.empty() ? PQsendQuery(conn, sql)
                                  : PQsendQueryParams(conn, sql, static_cast<int>(params.size()), nullptr,
                                                      values.data(), lengths.data(), formats.data(), 0);
  if (!sent) return EAnswer::Broken;
  int flushed = 0;
  while ((flushed = PQflush(conn)) == 1) {
    const int ready = WaitFor(PQsocket(conn), POLLIN | POLLOUT, deadline);
    if (ready == 0) return EAnswer::Late;
    if (ready < 0 || !PQconsumeInput(conn)) return EAnswer::Broken;
  }
  if (flushed < 0) return EAnswer::Broken;
  PGresult* kept = nullptr;
  for (;;) {
    while (PQisBusy(conn)) {
      const int ready = WaitFor(PQsocket(conn), POLLIN, deadline);
      if (ready <= 0 || !PQconsumeInput(conn)) {
        PQclear(kept);
        return ready == 0 ? EAnswer::Late : EAnswer::Broken;
      }
    }
    PGresult* r = PQgetResult(conn);
    if (!r) break;
    if (!kept || Succeeded(kept)) {
      PQclear(kept);
      kept = r;
    } else {
      PQclear(r);
    }
  }
  result = kept;
  return EAnswer::Taken;
}

bool Succeeded(const PGresult* r) {
  const ExecStatusType st = PQresultStatus(r);
  return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY;
}

// Asks the server to cancel the statement running on conn, waiting at most
// `limit`. PQcancel blocks until the server has read the request, which a
// stopped server never does, so a child process makes it (PQcancel is safe
// after fork: it only connects, writes and reads) and is killed when late.
void CancelWithin(PGconn* conn, std::chrono::milliseconds limit) {
  PGcancel* cancel = PQgetCancel(conn);
  if (!cancel) return;
  const pid_t child = ::fork();
  if (child == 0) {
    char error[256];
    ::_exit(PQcancel(cancel, error, sizeof error) ? 0 : 1);
  }
  if (child > 0) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
      const pid_t w = ::waitpid(child, &status, WNOHANG);
      if (w == child || (w < 0 && errno != EINTR)) break;
      if (std::chrono::steady_clock::now() >= end) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      ::usleep(10 * 1000);
    }
  }
  PQfreeCancel(cancel);
}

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
  // Built from the fields libpq reads, never from the text: what libpq does not
  // read is not shown, and the password's field is shown as "****".
  PQconninfoOption* options = Parse(ConninfoOf(conninfo));
  if (!options) return kNotShown;
  static const char* const kFirst[] = {"service", "host", "hostaddr", "port", "user", "password", "dbname"};
  std::vector<std::pair<std::string, std::string>> fields;
  for (const char* key : kFirst)
    for (PQconninfoOption* o = options; o->keyword; ++o)
      if (o->val && std::strcmp(o->keyword, key) == 0) fields.emplace_back(o->keyword, o->val);
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (o->val && std::find(std::begin(kFirst), std::end(kFirst), std::string(o->keyword)) == std::end(kFirst))
      fields.emplace_back(o->keyword, o->val);
  PQconninfoFree(options);
  std::string shown;
  for (const auto& [key, value] : fields) {
    const bool hidden = key == "password" || (key == "dbname" && LooksLikeConninfo(value));
    shown += (shown.empty() ? "" : " ") + key + "=" + (hidden ? std::string("****") : Quoted(value));
  }
  return shown;
}

bool MigrateSchema(const std::string& conninfo, int version, std::string& error) {
  PgSNDatabase db(conninfo, kDefaultTimeout, {});
  const bool ok = db.MigrateOnly(version);
  error = db.Error();
  return ok;
}

}  // namespace pgsql
