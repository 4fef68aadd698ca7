/*
 * Stores and reads a probe's test runs and events in PostgreSQL through libpq, behind
 * history::IProbeHistory. Each public operation clears error_ and calls Connect. Connect reuses a
 * live idle connection or opens one polled against the time-out. It then sets the session
 * time-outs and, once per object, brings the schema to kSchemaVersion. Every statement goes
 * through Exec, which waits for the answer until a deadline; a late or broken answer drops the
 * connection, so the next operation connects again. Failures leave a message in error_, with the
 * password masked, for Error() to return.
 */
#include "pgsql/PgProbeHistory.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "pgsql/PgWait.h"

namespace pgsql {

namespace {

// Its own connection: a station writes its history beside the serial
// number database's permit session, and kavractl reads without a permit.
class PgProbeHistory : public history::IProbeHistory {
 public:
  // A string with neither "://" nor "=" is taken as a service name, so "lab" becomes
  // "service=lab". A time-out of 0 or below is raised to 1 s.
  PgProbeHistory(const std::string& conninfo, int timeout, const std::string& settingsFile)
      : conninfo_(conninfo.find("://") != std::string::npos || conninfo.find('=') != std::string::npos
                      ? conninfo
                      : "service=" + conninfo),
        where_(MaskPassword(conninfo_)),
        timeout_(std::max(1, timeout)) {
    char* err = nullptr;
    // The password libpq reads is kept only so that Scrub can mask it in server messages. When
    // libpq cannot parse the string, password_ stays empty.
    if (PQconninfoOption* opts = PQconninfoParse(conninfo_.c_str(), &err)) {
      for (PQconninfoOption* o = opts; o->keyword; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) password_ = o->val;
      PQconninfoFree(opts);
    }
    if (err) PQfreemem(err);
    // With a settings file named, a password found, or a masked form that differs from the string,
    // sets a refusal; every later Connect then fails with that text and never reaches the server.
    if (!settingsFile.empty() && (!password_.empty() || where_ != conninfo_))
      refusal_ = settingsFile + " holds the password of the probe history " + where_ +
                 " in the clear: keep it in libpq's password file (~/.pgpass) or service file instead";
  }
  ~PgProbeHistory() override { Disconnect(); }

  std::string Where() const override { return where_; }
  const std::string& Error() const override { return error_; }

  // Writes the recipe and image bodies and the run row in one transaction, so a failure rolls all
  // of them back and no run row is left naming a body that was never written.
  bool WriteRun(const history::THistoryRun& run) override {
    error_.clear();
    if (!Connect()) return false;
    history::THistoryRun r = run;
    // A missing hash is computed from its content, so a caller may leave it empty.
    if (r.recipeSha256.empty() && !r.recipeText.empty()) r.recipeSha256 = history::Sha256Hex(r.recipeText);
    if (r.imageSha256.empty() && !r.image.empty()) r.imageSha256 = history::Sha256Hex(r.image);
    // Each text is kept once under its SHA-256: a text given with another
    // one's would stand for that other in every run that names it.
    const std::tuple<const char*, const std::string*, const std::string*> kept[] = {
        {"recipe", &r.recipeText, &r.recipeSha256}, {"EEPROM image", &r.image, &r.imageSha256}};
    // A given hash must match its content, because bodies are shared by hash across runs.
    for (const auto& [kind, content, sha] : kept)
      if (!content->empty() && history::Sha256Hex(*content) != *sha) {
        error_ = std::string("the ") + kind + " of the run does not have the SHA-256 " + *sha + " given with it";
        return false;
      }
    if (!Exec("BEGIN", {})) return false;
    const auto fail = [&] {
      (void)Exec("ROLLBACK", {});
      return false;
    };
    // ON CONFLICT DO NOTHING leaves a body already stored under the same hash as it is, so a
    // recipe used by many runs is stored once.
    if (!r.recipeText.empty() &&
        !Exec("INSERT INTO kavra_history_recipe (sha256, body) VALUES ($1, $2) ON CONFLICT DO NOTHING",
              {Text(r.recipeSha256), Text(history::ValidUtf8(r.recipeText))}))
      return fail();
    if (!r.image.empty() &&
        !Exec("INSERT INTO kavra_history_image (sha256, body) VALUES ($1, $2) ON CONFLICT DO NOTHING",
              {Text(r.imageSha256), Raw(r.image)}))
      return fail();
    // Times are sent as epoch seconds in text and turned into timestamptz by to_timestamp. The
    // detail column holds the whole run document, which ProbeHistory reads back instead of the
    // columns.
    if (!Exec("INSERT INTO kavra_history_run (serial_no, started, ended, station, host, operator, label,"
              " module_code, module_type, fw_version, hw_version, recipe, recipe_sha256, result, failed_step,"
              " failed_name, reason, image_sha256, detail) VALUES ($1, to_timestamp($2), to_timestamp($3), $4, $5,"
              " $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19)",
              {Text(std::to_string(r.serialNo)), Text(std::to_string(r.start)), Text(std::to_string(r.end)),
               Utf(r.station), Utf(r.host), Utf(r.user), Utf(r.label), Text(std::to_string(r.moduleCode)),
               Utf(r.moduleType), Utf(r.fwVersion), Utf(r.hwVersion), Utf(r.recipePath), Utf(r.recipeSha256),
               Text(history::ResultText(r.result)), Text(std::to_string(r.failedStep)), Utf(r.failedName),
               Utf(r.reason), Utf(r.imageSha256), Text(history::RunToToml(r))}))
      return fail();
    // If COMMIT fails, ROLLBACK is still sent and the result is false.
    return static_cast<bool>(Exec("COMMIT", {})) || fail();
  }

  // A single statement without BEGIN, so the server commits it on its own.
  bool AppendEvent(const history::THistoryEvent& e) override {
    error_.clear();
    if (!Connect()) return false;
    return static_cast<bool>(
        Exec("INSERT INTO kavra_history_event (serial_no, at, user_name, host, program, operation, ok, reason, detail)"
             " VALUES ($1, to_timestamp($2), $3, $4, $5, $6, $7, $8, $9)",
             {Text(std::to_string(e.serialNo)), Text(std::to_string(e.time)), Utf(e.user), Utf(e.host),
              Utf(e.program), Utf(e.operation), Text(e.ok ? "true" : "false"), Utf(e.reason),
              Text(history::EventToToml(e))}));
  }

  bool ProbeHistory(uint32_t serialNo, history::TProbeHistory& h) override {
    error_.clear();
    // h is emptied first, so a failure never leaves a partial history from an earlier call.
    h = {};
    if (!Connect()) return false;
    // LEFT JOINs keep runs whose bodies are missing: the recipe becomes '' through coalesce, and
    // the image comes back as NULL. Ties in started are ordered by id, which is insertion order.
    Result runs = Exec(
        "SELECT r.detail, coalesce(c.body, ''), i.body FROM kavra_history_run r"
        " LEFT JOIN kavra_history_recipe c ON c.sha256 = r.recipe_sha256"
        " LEFT JOIN kavra_history_image i ON i.sha256 = r.image_sha256"
        " WHERE r.serial_no = $1 ORDER BY r.started, r.id",
        {Text(std::to_string(serialNo))});
    if (!runs) return false;
    for (int i = 0; i < runs.Rows(); ++i) {
      history::THistoryRun run;
      std::string why;
      if (!history::RunFromToml(PQgetvalue(runs.r, i, 0), run, why)) {
        error_ = "a run of probe " + std::to_string(serialNo) + " on " + where_ + " cannot be read: " + why;
        return false;
      }
      run.recipeText = PQgetvalue(runs.r, i, 1);
      // The image column arrives as escaped bytea text and is unescaped to raw bytes.
      if (!PQgetisnull(runs.r, i, 2)) run.image = Bytes(runs.r, i, 2);
      h.runs.push_back(std::move(run));
    }
    Result events = Exec("SELECT detail FROM kavra_history_event WHERE serial_no = $1 ORDER BY at, id",
                         {Text(std::to_string(serialNo))});
    if (!events) return false;
    for (int i = 0; i < events.Rows(); ++i) {
      std::vector<history::THistoryEvent> one;
      std::string why;
      // Each detail must parse to exactly one event. Zero or two events count as unreadable, even
      // when why is empty.
      if (!history::EventsFromToml(PQgetvalue(events.r, i, 0), one, why) || one.size() != 1) {
        error_ = "an event of probe " + std::to_string(serialNo) + " on " + where_ + " cannot be read: " + why;
        return false;
      }
      h.events.push_back(std::move(one[0]));
    }
    return true;
  }

  // Newest runs first. Each filter that is set adds one AND condition with a numbered parameter.
  bool Runs(const history::THistoryFilter& f, std::vector<history::THistoryRunSummary>& out) override {
    error_.clear();
    out.clear();
    if (!Connect()) return false;
    std::string sql =
        "SELECT serial_no, extract(epoch FROM started)::bigint, extract(epoch FROM ended)::bigint, station, host,"
        " operator, label, module_code, module_type, fw_version, hw_version, recipe, recipe_sha256, result,"
        " failed_step, failed_name, reason FROM kavra_history_run WHERE true";
    std::vector<Param> params;
    // The value is pushed before the placeholder is written, so its number equals its position.
    // Station and since set give "AND station = $1 AND started >= to_timestamp( $2)".
    const auto add = [&](const std::string& condition, const std::string& value) {
      params.push_back(Text(value));
      sql += " AND " + condition + " $" + std::to_string(params.size());
    };
    if (!f.station.empty()) add("station =", history::ValidUtf8(f.station));
    // The closing parenthesis of to_timestamp is added after add. A since or until of 0 means no
    // bound.
    if (f.since) add("started >= to_timestamp(", std::to_string(f.since)), sql += ")";
    if (f.until) add("started < to_timestamp(", std::to_string(f.until)), sql += ")";
    if (f.result) add("result =", history::ResultText(*f.result));
    sql += " ORDER BY started DESC, id DESC";
    // A limit of 0 means no limit. The limit is a number written into the text, not a parameter.
    if (f.limit) sql += " LIMIT " + std::to_string(f.limit);
    Result r = Exec(sql.c_str(), params);
    if (!r) return false;
    for (int i = 0; i < r.Rows(); ++i) {
      history::THistoryRunSummary s;
      s.serialNo = static_cast<uint32_t>(Number(r.r, i, 0));
      s.start = Number(r.r, i, 1);
      s.end = Number(r.r, i, 2);
      s.station = PQgetvalue(r.r, i, 3);
      s.host = PQgetvalue(r.r, i, 4);
      s.user = PQgetvalue(r.r, i, 5);
      s.label = PQgetvalue(r.r, i, 6);
      s.moduleCode = static_cast<int>(Number(r.r, i, 7));
      s.moduleType = PQgetvalue(r.r, i, 8);
      s.fwVersion = PQgetvalue(r.r, i, 9);
      s.hwVersion = PQgetvalue(r.r, i, 10);
      s.recipePath = PQgetvalue(r.r, i, 11);
      s.recipeSha256 = PQgetvalue(r.r, i, 12);
      // One unknown result text fails the whole listing, and out keeps the rows read before it.
      if (!history::ParseResult(PQgetvalue(r.r, i, 13), s.result)) {
        error_ = "a run on " + where_ + " has the result \"" + std::string(PQgetvalue(r.r, i, 13)) + "\"";
        return false;
      }
      s.failedStep = static_cast<int>(Number(r.r, i, 14));
      s.failedName = PQgetvalue(r.r, i, 15);
      s.reason = PQgetvalue(r.r, i, 16);
      out.push_back(std::move(s));
    }
    return true;
  }

 private:
  static Param Text(const std::string& s) { return {s, false}; }
  // Utf passes the text through ValidUtf8 first. Raw is sent in binary format, as bytea takes it.
  static Param Utf(const std::string& s) { return {history::ValidUtf8(s), false}; }
  static Param Raw(const std::string& s) { return {s, true}; }
  // Yields 0 for an empty or non-numeric field.
  static long long Number(const PGresult* r, int row, int col) {
    return std::strtoll(PQgetvalue(r, row, col), nullptr, 10);
  }
  static std::string Bytes(const PGresult* r, int row, int col) {
    size_t n = 0;
    // An unescape that fails yields an empty string.
    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, col)), &n);
    if (!raw) return {};
    std::string out(reinterpret_cast<const char*>(raw), n);
    PQfreemem(raw);
    return out;
  }
  // Owns one PGresult, cleared on destruction. It cannot be copied. It is false when the statement
  // failed.
  struct Result {
    PGresult* r = nullptr;
    explicit Result(PGresult* p = nullptr) : r(p) {}
    ~Result() { PQclear(r); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    int Rows() const { return r ? PQntuples(r) : 0; }
    explicit operator bool() const { return r != nullptr; }
  };

  static std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
  }
  // Replaces every occurrence of the password with "****" and resumes the search four characters
  // on, past the mask: for password "pw", "pw pw" becomes "**** ****".
  std::string Scrub(std::string text) const {
    if (password_.empty()) return text;
    for (size_t at = text.find(password_); at != std::string::npos; at = text.find(password_, at + 4))
      text.replace(at, password_.size(), "****");
    return text;
  }

  // Connects when there is no usable connection and makes sure the schema
  // holds the history's tables (migrating as the serial number store does).
  bool Connect() {
    if (!refusal_.empty()) {
      error_ = refusal_;
      return false;
    }
    // Only an idle connection is reused; one left inside a transaction is closed and replaced.
    if (conn_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE) {
      // A session the server ended while it was idle (a restart) shows only
      // when it is used; a server that does not answer is not asked again.
      if (Exec("", {}) && conn_) return true;
      if (timedOut_) return false;
    }
    Disconnect();
    const std::string timeout = std::to_string(timeout_);
    const std::string userTimeout = std::to_string(timeout_ * 1000);
    // dbname carries the whole connection string, and expand_dbname (the final 1) lets its fields
    // override the ones listed before it. With a time-out of 10, connect_timeout is "10" and
    // tcp_user_timeout is "10000" ms.
    const char* keys[] = {"connect_timeout", "application_name", "keepalives_idle", "keepalives_interval",
                          "keepalives_count", "tcp_user_timeout", "dbname", nullptr};
    const char* values[] = {timeout.c_str(), "kavratool", "5", "2", "3", userTimeout.c_str(), conninfo_.c_str(),
                            nullptr};
    // Connecting is polled against the time-out: libpq's own wait does not
    // end while a server that took the connection stays frozen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_);
    conn_ = PQconnectStartParams(keys, values, 1);
    // Starts by waiting for the socket to become writable, as libpq expects after
    // PQconnectStartParams. Later waits follow the direction of the last poll.
    PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
    while (conn_ && PQstatus(conn_) != CONNECTION_BAD && polled != PGRES_POLLING_OK &&
           polled != PGRES_POLLING_FAILED) {
      const int ready = WaitFor(PQsocket(conn_), polled == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline);
      if (ready == 0) {
        error_ = "the server " + where_ + " did not answer within " + timeout + " s while connecting";
        Disconnect();
        return false;
      }
      // A failed wait ends the loop as a failed connection.
      polled = ready < 0 ? PGRES_POLLING_FAILED : PQconnectPoll(conn_);
    }
    // Statements are sent and their answers awaited against the time-out.
    if (conn_ && PQstatus(conn_) == CONNECTION_OK && PQsetnonblocking(conn_, 1) != 0) {
      error_ = "the server " + where_ + " cannot be reached: " + Scrub(Trim(PQerrorMessage(conn_)));
      Disconnect();
      return false;
    }
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      error_ = "the server " + where_ + " cannot be reached: " +
               Scrub(Trim(conn_ ? PQerrorMessage(conn_) : "out of memory"));
      Disconnect();
      return false;
    }
    const std::string ms = std::to_string(timeout_ * 1000);
    // The statement and lock time-outs equal the time-out in ms, and idle-in-transaction is three
    // times that: for 10 s, 10000 and 30000.
    if (!Exec("SELECT set_config('statement_timeout', $1, false), set_config('lock_timeout', $1, false),"
              " set_config('idle_in_transaction_session_timeout', $2, false)",
              {Text(ms), Text(std::to_string(timeout_ * 3000))})) {
      Disconnect();
      return false;
    }
    // migrated_ survives reconnects, so the version is checked once per object.
    if (!migrated_) {
      Result has = Exec("SELECT to_regclass('kavra_schema') IS NOT NULL", {});
      if (!has) return false;
      int version = 0;
      // When kavra_schema does not exist, the version is 0.
      if (std::strcmp(PQgetvalue(has.r, 0, 0), "t") == 0) {
        Result v = Exec("SELECT coalesce(max(version), 0) FROM kavra_schema", {});
        if (!v) return false;
        version = static_cast<int>(Number(v.r, 0, 0));
      }
      if (version > kSchemaVersion) {
        error_ = "the probe history on " + where_ + " has schema version " + std::to_string(version) +
                 ", newer than this program's " + std::to_string(kSchemaVersion) +
                 "; it is left alone: update KavraTool on this station";
        Disconnect();
        return false;
      }
      if (version < kSchemaVersion) {
        std::string why;
        // The migration runs on a connection of its own, opened by MigrateSchema.
        if (!MigrateSchema(conninfo_, kSchemaVersion, why)) {
          error_ = "the probe history on " + where_ + " cannot be set up: " + why;
          return false;
        }
      }
      migrated_ = true;
    }
    return true;
  }

  // Runs a statement and waits for its answer for the time-out at most: one
  // not answered by then is cancelled and its connection dropped (the next
  // operation connects again).
  Result Exec(const char* sql, const std::vector<Param>& params) {
    // Reset on every call, so Connect reads it only for its empty-query check.
    timedOut_ = false;
    if (!conn_) {
      if (error_.empty()) error_ = "no connection to " + where_;
      return Result();
    }
    // Each statement gets the full time-out from now.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_);
    auto broken = [&] {
      error_ = "the server " + where_ + " says: " + Scrub(Trim(PQerrorMessage(conn_)));
      Disconnect();
      return Result();
    };
    auto late = [&] {
      error_ = "the server " + where_ + " did not answer within " + std::to_string(timeout_) + " s while " +
               (*sql ? "running \"" + std::string(sql).substr(0, 40) + "...\"" : std::string("checking the connection"));
      timedOut_ = true;
      // The cancel request may take at most 500 ms before the connection is dropped.
      CancelWithin(conn_, std::chrono::milliseconds(500));
      Disconnect();
      return Result();
    };
    PGresult* kept = nullptr;
    switch (SendAndTake(conn_, sql, params, deadline, kept)) {
      case EAnswer::Late: return late();
      case EAnswer::Broken: return broken();
      case EAnswer::Taken: break;
    }
    // With several results, kept is the first failing one, else the last.
    if (kept && Succeeded(kept)) return Result(kept);
    const std::string why = Trim(kept ? PQresultErrorMessage(kept) : PQerrorMessage(conn_));
    PQclear(kept);
    error_ = "the server " + where_ + " says: " + Scrub(why.empty() ? Trim(PQerrorMessage(conn_)) : why);
    // A statement that failed on a live connection keeps the connection.
    if (PQstatus(conn_) != CONNECTION_OK) Disconnect();
    return Result();
  }

  void Disconnect() {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
  }

  // where_ is the masked form used in every message; password_ serves only Scrub.
  std::string conninfo_, where_, password_, refusal_;
  int timeout_;
  PGconn* conn_ = nullptr;
  // Set only after the schema version has been checked and, if needed, migrated.
  bool migrated_ = false;
  bool timedOut_ = false;  // the last statement was not answered in time
};

}  // namespace

std::unique_ptr<history::IProbeHistory> OpenPgProbeHistory(const std::string& conninfo, int timeoutSeconds,
                                                           const std::string& settingsFile) {
  return std::make_unique<PgProbeHistory>(conninfo, timeoutSeconds, settingsFile);
}

std::unique_ptr<history::IProbeHistory> OpenProbeHistoryAt(const std::string& location, int timeoutSeconds,
                                                           const std::string& settingsFile) {
  // rfind from position 0 tests for the prefix: "folder:/srv/sn" opens the folder store at
  // "/srv/sn".
  if (location.rfind("folder:", 0) == 0) return history::OpenFolderProbeHistory(location.substr(7));
  return OpenPgProbeHistory(location, timeoutSeconds, settingsFile);
}

}  // namespace pgsql
