// kavra-line's requests a second and latency (median, 95th percentile) on a
// PostgreSQL server of its own filled with N probes (default 1,000,000;
// --probes N), one run each, spread over the last 365 days up to now (so
// today holds about N/365 runs, as a line with that output would), loaded by
// COPY. Each run's document holds its steps and a 64-point TDR curve.
//
// Measured over HTTP with keep-alive clients on 4 threads, each path for
// --seconds S (default 10): /api/line and / as served (the line's figures
// computed at most once a second), /api/line computed afresh on every request,
// and /probe/SN of random probes. Reports only.
#include <httplib.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "line/LineServer.h"
#include "pgsql/PgProbeHistory.h"
#include "pgsql/bench/HistoryFill.h"
#include "pgsql/testing/PgServer.h"

namespace {

using Clock = std::chrono::steady_clock;
// Stations are named line-1 to line-8 (hosts bench-1 to bench-8), one drawn per run as rng() %
// kStations.
constexpr int kStations = 8;
// Filled runs take serial numbers kFirstSn + i for i in [0, probes), so the last filled probe is
// kFirstSn + probes - 1, which the check below and probePath both rely on.
constexpr uint32_t kFirstSn = 100000;

// Builds one run of the given probe starting at `start`, lasting 90 s; station and outcome come
// from the shared rng, so a fixed seed and call order give the same data set.
history::THistoryRun Generated(uint32_t sn, int64_t start, std::mt19937& rng) {
  history::THistoryRun r;
  r.serialNo = sn;
  r.moduleCode = 3;
  r.moduleType = "PICO64";
  r.fwVersion = "2.300000";
  r.hwVersion = "1.10";
  const int station = static_cast<int>(rng() % kStations);
  r.station = "line-" + std::to_string(station + 1);
  r.host = "bench-" + std::to_string(station + 1);
  r.user = "operator";
  r.label = "L" + std::to_string(sn);
  r.recipePath = "/srv/recipes/pico64.toml";
  r.recipeSha256 = history::Sha256Hex("recipe");
  r.start = start;
  r.end = start + 90;
  // About one run in 20 fails; the rest pass all nine steps.
  const bool fail = rng() % 20 == 0;
  r.result = fail ? history::ERunResult::Fail : history::ERunResult::Pass;
  const char* kinds[] = {"find", "serial_number", "record", "parameters", "basic_balancing", "tdr_scan", "self_test",
                         "measure", "event_zero"};
  // Every step starts as a PASS with the same text; a failing run rewrites the last kept step
  // below.
  for (const char* k : kinds) r.steps.push_back({k, k, "PASS", "level 88, time 2412 ps", "level [80, 95]", ""});
  if (fail) {
    // Step numbers are 1-based: 6 is tdr_scan and 7 is self_test (kinds[6]), so a self test
    // failure keeps steps 1 to 7 and drops measure and event_zero.
    const int step = rng() % 2 ? 6 : 7;
    r.failedStep = step;
    r.failedName = kinds[step - 1];
    r.reason = step == 7 ? "self test 2 (ASIC Pulse) FAIL: probe status 60" : "reflection level 61 below 80";
    r.steps.resize(static_cast<size_t>(step));
    r.steps.back().status = "FAIL";
    r.steps.back().reason = r.reason;
  }
  r.hasCurve = true;
  for (int i = 0; i < 64; ++i)
    r.curve.points.push_back({i < 20 ? 40 : std::min(230, 40 + (i - 20) * 12), 1000 + 40 * i, 0});
  r.curve.reflectLevel = 88;
  r.curve.reflectTime = 2412;
  return r;
}

// Throughput over the whole measurement and latency figures in milliseconds, from successful
// requests only.
struct Figures {
  double rps = 0, median = 0, p95 = 0;
  long requests = 0, failures = 0;
};

// Requests of paths from `next` on `threads` keep-alive clients for `seconds`.
Figures Measure(int port, int threads, double seconds, const std::function<std::string(std::mt19937&)>& next) {
  // One vector of times per thread, so threads record without locking; they are merged only after
  // all joins.
  std::vector<std::vector<double>> times(static_cast<size_t>(threads));
  std::atomic<long> failures{0};
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  const auto start = Clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      client.set_read_timeout(60);
      // Each thread seeds its own generator with t + 1, so path sequences differ between threads
      // but repeat from run to run.
      std::mt19937 rng(static_cast<unsigned>(t + 1));
      while (Clock::now() < end) {
        const std::string path = next(rng);
        const auto t0 = Clock::now();
        const auto res = client.Get(path.c_str());
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        // A missing response, a status other than 200 or a body under 50 bytes counts as a failure
        // and its time is left out of the figures.
        if (!res || res->status != 200 || res->body.size() < 50) {
          failures++;
          continue;
        }
        times[static_cast<size_t>(t)].push_back(ms);
      }
    });
  for (auto& th : pool) th.join();
  // Wall time includes the last requests running past `end`, so rps is successful requests over
  // the time actually spent.
  const double spent = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (const auto& v : times) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  Figures f;
  f.requests = static_cast<long>(all.size());
  f.failures = failures;
  f.rps = static_cast<double>(all.size()) / spent;
  if (!all.empty()) {
    // For an even count this takes the upper middle value, e.g. index 2 of 4.
    f.median = all[all.size() / 2];
    // Index size * 95 / 100, held below size: 100 times give index 95, 10 times give index 9.
    f.p95 = all[std::min(all.size() - 1, all.size() * 95 / 100)];
  }
  return f;
}

// With targetMs above 0 the line is judged: met only if the median is under targetMs and at least
// 200 requests/s were served; 0 prints no verdict.
void Print(const char* what, const Figures& f, double targetMs) {
  std::printf("%-38s %8.0f requests/s  median %7.2f ms  95%% %7.2f ms  (%ld requests, %ld failed)%s\n", what, f.rps,
              f.median, f.p95, f.requests, f.failures,
              targetMs > 0 ? (f.median < targetMs && f.rps >= 200 ? "  target met" : "  TARGET MISSED") : "");
}

}  // namespace

int main(int argc, char** argv) {
  long probes = 1000000;
  double seconds = 10;
  // An unknown argument, or a flag without its value, prints the usage and exits with 2.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--probes") == 0 && i + 1 < argc) {
      // A value that is not a number parses as 0 and is then rejected by the check below.
      probes = std::strtol(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::strtod(argv[++i], nullptr);
    } else {
      std::fprintf(stderr, "usage: kavra_line_bench [--probes N] [--seconds S]\n");
      return 2;
    }
  }
  if (probes < 1000 || seconds <= 0) {
    std::fprintf(stderr, "kavra_line_bench: --probes takes at least 1000, --seconds more than 0\n");
    return 2;
  }
  pgsql::testing::PgServer& server = pgsql::testing::PgServer::Shared();
  if (!server.Running()) {
    std::fprintf(stderr, "kavra_line_bench: the server did not start: %s\n", server.Error().c_str());
    return 1;
  }
  // A new database on the shared server, migrated to the current schema before any run is filled.
  const std::string conninfo = server.NewDatabase();
  std::string error;
  if (!pgsql::MigrateSchema(conninfo, pgsql::kSchemaVersion, error)) {
    std::fprintf(stderr, "kavra_line_bench: %s\n", error.c_str());
    return 1;
  }
  std::mt19937 rng(42);
  const int64_t now = static_cast<int64_t>(time(nullptr));
  const int64_t first = now - 365 * 86400LL;
  pgsql::bench::TFillFigures filled;
  const bool ok = pgsql::bench::FillHistoryRuns(
      conninfo, probes,
      [&rng, first, probes](long i) {
        // Starts are spaced evenly over 365 days: with 1,000,000 probes each follows the last by
        // 31.536 s, about 2,740 runs in the last 24 h, the last about 31.5 s before now.
        const int64_t start = first + static_cast<int64_t>(static_cast<double>(i) * (365 * 86400.0 / probes));
        return Generated(kFirstSn + static_cast<uint32_t>(i), start, rng);
      },
      filled, error);
  if (!ok) {
    std::fprintf(stderr, "kavra_line_bench: %s\n", error.c_str());
    return 1;
  }
  PGconn* conn = PQconnectdb(conninfo.c_str());
  // The count is only reported; if the query fails, "?" is printed.
  PGresult* count =
      PQexec(conn, "SELECT count(*) FILTER (WHERE started >= now() - interval '1 day') FROM kavra_history_run");
  std::printf("filled %ld runs of %ld probes by COPY (%.0f MB of text) in %.1f s; table with indices %s; "
              "%s runs in the last 24 h\n",
              filled.rows, probes, static_cast<double>(filled.bytes) / 1e6, filled.seconds, filled.tableSize.c_str(),
              PQresultStatus(count) == PGRES_TUPLES_OK ? PQgetvalue(count, 0, 0) : "?");
  PQclear(count);
  PQfinish(conn);

  // The service as kavra-line runs it, and one that computes the line's
  // figures on every request.
  line::TServerOptions quiet;
  quiet.log = [](const std::string& l) { std::fprintf(stderr, "kavra-line: %s\n", l.c_str()); };
  std::vector<std::unique_ptr<history::IProbeHistory>> stores;
  // Four stores of the same database are handed to the served service; the uncached one gets a
  // single store.
  for (int i = 0; i < 4; ++i) stores.push_back(pgsql::OpenPgProbeHistory(conninfo, 60));
  line::CLineService served(std::move(stores), quiet);
  line::TServerOptions fresh = quiet;
  // cacheMs 0 makes this service compute the line's figures on every request, as the comparison
  // line reports.
  fresh.cacheMs = 0;
  line::CLineService uncached(pgsql::OpenPgProbeHistory(conninfo, 60), fresh);
  // Port 0 on both; the ports in use are read back through Port() for the clients.
  if (!served.Bind("127.0.0.1", 0, error) || !uncached.Bind("127.0.0.1", 0, error)) {
    std::fprintf(stderr, "kavra_line_bench: %s\n", error.c_str());
    return 1;
  }
  // From here on, every exit must Stop both services before joining these threads, or the joins
  // would not return.
  std::thread a([&] { served.Serve(); }), b([&] { uncached.Serve(); });
  // The workload ran: the line shows today's stations and a probe its run.
  {
    httplib::Client c("127.0.0.1", served.Port());
    c.set_read_timeout(60);
    auto line = c.Get("/api/line");
    // The last serial filled has the newest run, so it falls within today.
    auto probe = c.Get(("/probe/" + std::to_string(kFirstSn + static_cast<uint32_t>(probes) - 1)).c_str());
    // The line's JSON must name a station and the probe page must hold the TDR SVG, or the
    // measurements would time pages without the filled runs.
    if (!line || line->status != 200 || line->body.find("\"name\":\"line-") == std::string::npos || !probe ||
        probe->status != 200 || probe->body.find("<svg class=\"tdr\"") == std::string::npos) {
      std::fprintf(stderr, "kavra_line_bench: the pages do not show the runs filled\n");
      served.Stop();
      uncached.Stop();
      a.join();
      b.join();
      return 1;
    }
  }
  const int threads = 4;
  // Random serials over all filled probes, so most requests ask for runs outside today.
  const auto probePath = [&](std::mt19937& g) {
    return "/probe/" + std::to_string(kFirstSn + static_cast<uint32_t>(g() % static_cast<uint32_t>(probes)));
  };
  Print("/api/line (figures at most 1 s old)",
        Measure(served.Port(), threads, seconds, [](std::mt19937&) { return std::string("/api/line"); }), 50);
  Print("/ (line page, figures at most 1 s old)",
        Measure(served.Port(), threads, seconds, [](std::mt19937&) { return std::string("/"); }), 50);
  Print("/api/line computed on every request",
        Measure(uncached.Port(), threads, seconds, [](std::mt19937&) { return std::string("/api/line"); }), 0);
  Print("/probe/SN (random probes)", Measure(served.Port(), threads, seconds, probePath), 50);
  // The JSON form of the same random probes, reached by prefixing "/api" to the probe path.
  Print("/api/probe/SN (random probes)", Measure(served.Port(), threads, seconds, [&](std::mt19937& g) {
          return "/api" + probePath(g);
        }), 0);
  served.Stop();
  uncached.Stop();
  a.join();
  b.join();
  return 0;
}
