// What the line page reads from the store, and the figures it shows.
//
// The page reads the probe history (production/ProbeHistory.h): the runs of
// stations in a time range, and one probe's birth records (its runs, with
// steps and TDR curve) and service events.
#pragma once

#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "production/ProbeHistory.h"

namespace line {

using TRun = history::THistoryRunSummary;

// The page's reads of the store: a few connections (IProbeHistory objects,
// each serving one thread at a time), and a request takes whichever is free.
class CLineSource {
 public:
  explicit CLineSource(std::vector<std::unique_ptr<history::IProbeHistory>> stores);
  // false with the reason (no password in it) in `error`.
  bool Runs(const history::THistoryFilter& filter, std::vector<TRun>& runs, std::string& error);
  bool Probe(uint32_t serialNo, history::TProbeHistory& probe, std::string& error);

 private:
  history::IProbeHistory& Take();
  void Give(history::IProbeHistory& store);

  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<history::IProbeHistory>> stores_;
  std::vector<history::IProbeHistory*> free_;
};

// The figures of one station over one period.
struct TPeriodFigures {
  int passed = 0, failed = 0, cancelled = 0;
  int probes = 0, firstPassed = 0;  // probes with their first run in the period, and of them passed at once
  double perHour = 0;
  std::optional<double> Yield() const {
    return probes ? std::optional<double>(100.0 * firstPassed / probes) : std::nullopt;
  }
};

struct TStationFigures {
  std::string name;
  TPeriodFigures today, hour;
  int64_t last = 0;  // its last run (0: none)
  bool silent = false;
};

struct TStepCount {
  std::string step;
  int count = 0;
};

// Everything the line page shows.
struct TLineFigures {
  int64_t now = 0, dayStart = 0;
  std::vector<TStationFigures> stations;  // by name
  std::vector<TStepCount> failuresByStep;  // today's, most first
  std::vector<TRun> recent;                // the newest runs, newest first
};

inline constexpr int64_t kSilentAfter = 600;  // a station without a run for 10 minutes
inline constexpr size_t kRecentRuns = 50;

// The failed step as the pages show it: its name, else its number.
std::string StepName(const TRun& run);

// The start of the local day that holds `t`.
int64_t DayStart(int64_t t);
// "YYYY-MM-DD" of the local day that holds `t`, and back; false for a text
// that is no date.
std::string DayText(int64_t t);
bool ParseDay(const std::string& text, int64_t& dayStart);
// "YYYY-MM-DD HH:MM:SS", local time.
std::string TimeText(int64_t t);

// The figures of today's runs (any order) and the newest runs at `now`.
TLineFigures ComputeFigures(const std::vector<TRun>& today, std::vector<TRun> recent, int64_t now);

}  // namespace line
