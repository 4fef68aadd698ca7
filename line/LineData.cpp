/*
 * Turns recorded test runs into figures for the production line. Helpers convert between seconds
 * and local calendar text. CLineSource lends out its history stores one caller at a time through a
 * free list guarded by a mutex and a condition variable, and Runs and Probe each take a store,
 * query it and give it back, so callers beyond the number of stores wait. ComputeFigures groups
 * runs by station and counts today's and the last hour's results, new probes and first passes,
 * runs per hour, silent stations and failures per step.
 */
#include "line/LineData.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

namespace line {

// Sets the local time to midnight and lets mktime work out daylight saving (tm_isdst -1), so the
// result is the local start of t's day.
int64_t DayStart(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  localtime_r(&tt, &tm);
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

std::string DayText(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  localtime_r(&tt, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

// Accepts only four-digit, two-digit, two-digit text with dashes, builds the day at noon and
// formats it back. mktime moves a day the calendar lacks, such as the 31st of a 30-day month, into
// the next month, so its text no longer matches and it is refused.
bool ParseDay(const std::string& text, int64_t& dayStart) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  const int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(5, 2)), day = std::stoi(text.substr(8, 2));
  if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;  // noon: never in a gap of a clock change
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1) || DayText(t) != text) return false;  // 2024-02-30 and the like
  dayStart = DayStart(t);
  return true;
}

std::string TimeText(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  localtime_r(&tt, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// A recorded step name comes first. Otherwise a non-zero step gives "step N", and zero gives an
// empty name under which all such failures are grouped.
std::string StepName(const TRun& run) {
  if (!run.failedName.empty()) return run.failedName;
  return run.failedStep ? "step " + std::to_string(run.failedStep) : std::string();
}

// Every store starts out free. The source owns the stores and lends out raw references to them.
CLineSource::CLineSource(std::vector<std::unique_ptr<history::IProbeHistory>> stores) : stores_(std::move(stores)) {
  for (auto& s : stores_) free_.push_back(s.get());
}

history::IProbeHistory& CLineSource::Take() {
  std::unique_lock lock(mutex_);
  // Waits until a store is free, and the predicate guards against spurious wakeups.
  freed_.wait(lock, [&] { return !free_.empty(); });
  history::IProbeHistory* s = free_.back();
  free_.pop_back();
  return *s;
}

void CLineSource::Give(history::IProbeHistory& store) {
  {
    std::lock_guard lock(mutex_);
    free_.push_back(&store);
  }
  // Notifies after releasing the lock, so the waiter that wakes can take the lock at once.
  freed_.notify_one();
}

bool CLineSource::Runs(const history::THistoryFilter& filter, std::vector<TRun>& runs, std::string& error) {
  history::IProbeHistory& store = Take();
  runs.clear();
  const bool ok = store.Runs(filter, runs);
  if (!ok) error = store.Error();
  Give(store);
  return ok;
}

bool CLineSource::Probe(uint32_t serialNo, history::TProbeHistory& probe, std::string& error) {
  history::IProbeHistory& store = Take();
  probe = {};
  const bool ok = store.ProbeHistory(serialNo, probe);
  if (!ok) error = store.Error();
  Give(store);
  return ok;
}

namespace {

// Runs of one station in one period, oldest first.
TPeriodFigures Period(std::vector<const TRun*> runs, int64_t periodStart, int64_t now) {
  TPeriodFigures f;
  // Sorting by start makes first the earliest run inside the window, and stable_sort keeps equal
  // starts in input order.
  std::stable_sort(runs.begin(), runs.end(), [](const TRun* a, const TRun* b) { return a->start < b->start; });
  std::set<uint32_t> seen;
  int64_t first = 0;
  for (const TRun* r : runs) {
    // Runs before the period or after now are skipped.
    if (r->start < periodStart || r->start > now) continue;
    if (!first) first = r->start;
    const bool passed = r->result == history::ERunResult::Pass;
    if (passed)
      ++f.passed;
    else if (r->result == history::ERunResult::Fail)
      ++f.failed;
    else
      ++f.cancelled;
    // A probe that got no number (0) cannot be told from another: each such
    // run counts as a probe of its own.
    if (r->serialNo == 0 || seen.insert(r->serialNo).second) {
      ++f.probes;
      if (passed) ++f.firstPassed;
    }
  }
  // Runs an hour from the station's first run of the period to now, counted
  // as at least one hour (a station that just began shows its count).
  const int runs_ = f.passed + f.failed + f.cancelled;
  // For example, 6 runs whose first began 30 minutes ago give 6 an hour, and 6 runs over two hours
  // give 3.
  if (runs_) f.perHour = runs_ / std::max(1.0, static_cast<double>(now - first) / 3600.0);
  return f;
}

}  // namespace

TLineFigures ComputeFigures(const std::vector<TRun>& today, std::vector<TRun> recent, int64_t now) {
  TLineFigures f;
  f.now = now;
  f.dayStart = DayStart(now);
  std::map<std::string, std::vector<const TRun*>> byStation;
  std::map<std::string, int> steps;
  for (const TRun& r : today) {
    // Only runs from the local start of today up to now count, and today's failures are tallied by
    // step name.
    if (r.start < f.dayStart || r.start > now) continue;
    byStation[r.station].push_back(&r);
    if (r.result == history::ERunResult::Fail) steps[StepName(r)]++;
  }
  // A station that ran before today still shows, with its last run.
  for (const TRun& r : recent) byStation.try_emplace(r.station);
  for (auto& [name, runs] : byStation) {
    TStationFigures s;
    s.name = name;
    s.today = Period(runs, f.dayStart, now);
    s.hour = Period(runs, now - 3600, now);
    // The last-hour window is one hour long, so its rate is simply its run count.
    s.hour.perHour = s.hour.passed + s.hour.failed + s.hour.cancelled;
    for (const TRun* r : runs) s.last = std::max(s.last, r->start);
    for (const TRun& r : recent)
      if (r.station == name) s.last = std::max(s.last, r.start);
    // A station with no run at all (last 0) or none within kSilentAfter seconds is silent.
    s.silent = !s.last || now - s.last >= kSilentAfter;
    f.stations.push_back(std::move(s));
  }
  for (auto& [step, count] : steps) f.failuresByStep.push_back({step, count});
  // Most frequent step first, and stable_sort keeps equal counts in the map's name order.
  std::stable_sort(f.failuresByStep.begin(), f.failuresByStep.end(),
                   [](const TStepCount& a, const TStepCount& b) { return a.count > b.count; });
  // Newest first, then cut to kRecentRuns.
  std::stable_sort(recent.begin(), recent.end(), [](const TRun& a, const TRun& b) { return a.start > b.start; });
  if (recent.size() > kRecentRuns) recent.resize(kRecentRuns);
  f.recent = std::move(recent);
  return f;
}

}  // namespace line
