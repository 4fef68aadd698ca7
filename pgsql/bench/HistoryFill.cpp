/*
 * Streams generated runs to the server with COPY in text format. Each run becomes one line of 19
 * tab-separated, escaped fields, the last being its TOML text. The lines are gathered into chunks
 * of about a megabyte and sent with PQputCopyData. After PQputCopyEnd it reads the row count the
 * server reports, analyzes the table and asks for its size. Each failure returns through Failed,
 * which keeps the libpq error text and closes the connection.
 */
#include "pgsql/bench/HistoryFill.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>
#include <iterator>

namespace pgsql::bench {

namespace {

// COPY's text format: backslash, tab, newline and carriage return escaped.
void CopyField(std::string& out, const std::string& v) {
  for (char ch : v) {
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += ch;
    }
  }
}

// The connection is finished here, so callers return at once and never touch conn again; trailing
// newlines of the libpq message are trimmed.
bool Failed(PGconn* conn, const std::string& what, std::string& why) {
  why = what + ": " + PQerrorMessage(conn);
  while (!why.empty() && why.back() == '\n') why.pop_back();
  PQfinish(conn);
  return false;
}

}  // namespace

bool FillHistoryRuns(const std::string& conninfo, long count, const std::function<history::THistoryRun(long)>& run,
                     TFillFigures& figures, std::string& why) {
  const auto started = std::chrono::steady_clock::now();
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) return Failed(conn, "connect", why);
  PGresult* r = PQexec(conn,
                       "COPY kavra_history_run (serial_no, started, ended, station, host, operator, label, module_code,"
                       " module_type, fw_version, hw_version, recipe, recipe_sha256, result, failed_step, failed_name,"
                       " reason, image_sha256, detail) FROM STDIN");
  // Any status other than COPY_IN means the statement was refused, for example when the table does
  // not exist.
  const bool copying = PQresultStatus(r) == PGRES_COPY_IN;
  PQclear(r);
  if (!copying) return Failed(conn, "COPY refused", why);
  std::string chunk;
  figures.bytes = 0;
  for (long i = 0; i < count; ++i) {
    const history::THistoryRun h = run(i);
    const std::string fields[] = {std::to_string(h.serialNo), history::UtcText(h.start), history::UtcText(h.end),
                                  h.station, h.host, h.user, h.label, std::to_string(h.moduleCode),
                                  h.moduleType, h.fwVersion, h.hwVersion, h.recipePath, h.recipeSha256,
                                  history::ResultText(h.result), std::to_string(h.failedStep), h.failedName,
                                  h.reason, h.imageSha256, history::RunToToml(h)};
    // The fields must stay in the same order as the column list of the COPY statement.
    for (size_t f = 0; f < std::size(fields); ++f) {
      if (f) chunk += '\t';
      CopyField(chunk, fields[f]);
    }
    chunk += '\n';
    // A chunk is sent once it passes 1 << 20 = 1,048,576 bytes, so it can run over by one line;
    // the last run sends whatever remains. With count 0 nothing is sent.
    if (chunk.size() > (1 << 20) || i + 1 == count) {
      figures.bytes += chunk.size();
      if (PQputCopyData(conn, chunk.data(), static_cast<int>(chunk.size())) != 1) return Failed(conn, "COPY", why);
      chunk.clear();
    }
  }
  if (PQputCopyEnd(conn, nullptr) != 1) return Failed(conn, "COPY", why);
  r = PQgetResult(conn);
  const bool copied = PQresultStatus(r) == PGRES_COMMAND_OK;
  // PQcmdTuples gives the count as text, such as "1000000".
  figures.rows = copied ? std::strtol(PQcmdTuples(r), nullptr, 10) : 0;
  PQclear(r);
  if (!copied) return Failed(conn, "COPY", why);
  // The ANALYZE result is cleared unread, so a failed ANALYZE is not reported.
  PQclear(PQexec(conn, "ANALYZE kavra_history_run"));
  // Measured from before the connect, so it covers connecting, COPY and ANALYZE but not the size
  // query.
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  r = PQexec(conn, "SELECT pg_size_pretty(pg_total_relation_size('kavra_history_run'))");
  figures.tableSize = PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : "?";
  PQclear(r);
  PQfinish(conn);
  // Checked after the connection is closed, so figures are fully filled even when the count is
  // wrong.
  if (figures.rows != count) {
    why = "COPY took " + std::to_string(figures.rows) + " rows, not " + std::to_string(count);
    return false;
  }
  return true;
}

}  // namespace pgsql::bench
