// The probe history on a server filled with N generated probes (default
// 1,000,000; --probes N for fewer), one run each of ~60 readings and ~300
// curve points, loaded by COPY; then the time of a probe's history and of a
// station's runs of a day through the store's interface (median of 20),
// beside their targets. Reports only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pgsql/PgProbeHistory.h"
#include "pgsql/bench/HistoryFill.h"
#include "pgsql/testing/PgServer.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each run is given a station by rng() % kStations; with the default 1,000,000 probes spread over
// one year that is about 1,000,000 / 365 / 8 ≈ 342 runs per station per day.
constexpr int kStations = 8;
constexpr int64_t kFirst = 1767225600;  // 2026-01-01T00:00:00Z
// Starts are spaced evenly over this span at kYear / probes seconds, integer division first:
// 31,536,000 / 1,000,000 gives a run every 31 s, and 100 probes give one every 315,360 s.
constexpr int64_t kYear = 365 * 86400LL;

std::string Station(int i) { return "line-" + std::to_string(i + 1); }

// Builds the one run of probe sn. The shared rng is drawn in a fixed order from seed 42, so every
// fill holds the same data. About one run in 20 fails (rng() % 20 == 0), which changes its steps,
// its second self test and its reason.
history::THistoryRun Generated(uint32_t sn, int64_t start, int station, std::mt19937& rng) {
  history::THistoryRun r;
  r.serialNo = sn;
  r.moduleCode = 3;
  r.moduleType = "PICO64";
  r.fwVersion = "2.300000";
  r.hwVersion = "1.10";
  r.station = Station(station);
  r.host = "bench-" + std::to_string(station + 1);
  r.user = "operator";
  r.recipePath = "/srv/recipes/pico64.toml";
  r.recipeSha256 = history::Sha256Hex("recipe");
  r.start = start;
  r.end = start + 90;
  const bool fail = rng() % 20 == 0;
  r.result = fail ? history::ERunResult::Fail : history::ERunResult::Pass;
  const char* kinds[] = {"find", "serial_number", "record", "parameters", "basic_balancing", "tdr_scan", "self_test",
                         "measure", "event_zero"};
  for (const char* k : kinds) r.steps.push_back({k, k, "PASS", "level 88, time 2412 ps", "level [80, 95]", ""});
  if (fail) {
    r.failedStep = 7;
    r.failedName = "self_test";
    r.reason = "self test 2 (ASIC Pulse) FAIL: probe status 60";
    // Keeps find through self_test; index 6 is self_test, the seventh step, matching failedStep 7.
    r.steps.resize(7);
    r.steps[6].status = "FAIL";
    r.steps[6].reason = r.reason;
  }
  r.hasCurve = true;
  // 300 points, x cycling through 0..127 and y rising 9 per point plus 0..6 of noise; the check
  // after each read expects exactly 300.
  for (int i = 0; i < 300; ++i) r.curve.points.push_back({i % 128, 1000 + 9 * i + static_cast<int>(rng() % 7), 0});
  r.curve.reflectLevel = 88;
  r.curve.reflectTime = 2412;
  // Readings numbered 1 to 60; the check after each read expects exactly 60.
  for (int i = 1; i <= 60; ++i)
    r.readings.push_back({8, i, (rng() % 1000) / 100.0, 20 + (rng() % 500) / 100.0, (rng() % 100) / 100.0});
  r.selfTests = {{1, "ASIC Switch", true, 12.1, ""}, {2, "ASIC Pulse", !fail, 12.0, fail ? r.reason : ""}};
  r.coefficients = {-600.25, 0.4, 0, 0, 0, 0};
  return r;
}

// Sorts a copy; with 20 timings it returns v[10], the upper of the two middle values, not their
// mean.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  long probes = 1000000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--probes") == 0 && i + 1 < argc) {
      probes = std::strtol(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: kavra_history_bench [--probes N]\n");
      return 2;
    }
  }
  // A count that strtol cannot read gives 0 and also ends here with status 2.
  if (probes < 100) {
    std::fprintf(stderr, "kavra_history_bench: --probes takes at least 100\n");
    return 2;
  }
  pgsql::testing::PgServer& server = pgsql::testing::PgServer::Shared();
  if (!server.Running()) {
    std::fprintf(stderr, "kavra_history_bench: the server did not start: %s\n", server.Error().c_str());
    return 1;
  }
  // A fresh database, migrated to the current schema before the fill so the run table exists.
  const std::string conninfo = server.NewDatabase();
  std::string error;
  if (!pgsql::MigrateSchema(conninfo, pgsql::kSchemaVersion, error)) {
    std::fprintf(stderr, "kavra_history_bench: %s\n", error.c_str());
    return 1;
  }
  std::mt19937 rng(42);
  pgsql::bench::TFillFigures filled;
  const bool ok = pgsql::bench::FillHistoryRuns(
      conninfo, probes,
      [&rng, probes](long i) {
        const int station = static_cast<int>(rng() % kStations);
        const int64_t start = kFirst + static_cast<int64_t>(i * (kYear / probes));
        // Serial numbers run from 100000 to 100000 + probes - 1, the range that the reads below
        // draw from.
        return Generated(static_cast<uint32_t>(100000 + i), start, station, rng);
      },
      filled, error);
  if (!ok) {
    std::fprintf(stderr, "kavra_history_bench: %s\n", error.c_str());
    return 1;
  }
  std::printf("filled %ld runs of %ld probes by COPY (%.0f MB of text) in %.1f s; table with indices %s\n",
              filled.rows, probes, static_cast<double>(filled.bytes) / 1e6, filled.seconds, filled.tableSize.c_str());

  // Opened only after the fill, so every read finds the table already analyzed.
  auto store = pgsql::OpenPgProbeHistory(conninfo, 60);
  std::vector<double> probeMs, dayMs;
  size_t stepsSeen = 0, runsSeen = 0;
  for (int i = 0; i < 20; ++i) {
    // Each generated probe has exactly one run, so any other count of runs, readings or curve
    // points counts as a failure and ends the program with 1.
    const uint32_t sn = 100000 + static_cast<uint32_t>(rng() % probes);
    history::TProbeHistory h;
    // Only the store call falls inside the timed span; the checks and the bookkeeping after it do
    // not.
    auto t0 = Clock::now();
    if (!store->ProbeHistory(sn, h) || h.runs.size() != 1 || h.runs[0].readings.size() != 60 ||
        h.runs[0].curve.points.size() != 300) {
      std::fprintf(stderr, "kavra_history_bench: the history of probe %u: %s (%zu runs)\n", sn,
                   store->Error().c_str(), h.runs.size());
      return 1;
    }
    probeMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    stepsSeen += h.runs[0].steps.size();
    // rng() % 364 keeps the whole day, up to day + 86400, inside the filled year.
    const int64_t day = kFirst + static_cast<int64_t>(rng() % 364) * 86400;
    std::vector<history::THistoryRunSummary> runs;
    t0 = Clock::now();
    if (!store->Runs({Station(static_cast<int>(rng() % kStations)), day, day + 86400, std::nullopt, 0}, runs)) {
      std::fprintf(stderr, "kavra_history_bench: a station's day: %s\n", store->Error().c_str());
      return 1;
    }
    dayMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    runsSeen += runs.size();
  }
  std::printf("a probe's history:        median %7.2f ms of 20 (target <= 50 ms), %zu steps read\n", Median(probeMs),
              stepsSeen);
  std::printf("a station's runs of a day: median %7.2f ms of 20 (target <= 200 ms), %.1f runs a day on average\n",
              Median(dayMs), runsSeen / 20.0);
  return 0;
}
