// A probe history in memory for the tests of the line page: runs and events
// as given, read as the stores read them (newest first, filters applied), and
// a switch that makes every read fail as a store out of reach does.
#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "production/ProbeHistory.h"

namespace line::testing {

class CMemoryHistory : public history::IProbeHistory {
 public:
  std::atomic<bool> down{false};

  std::string Where() const override { return "memory"; }
  const std::string& Error() const override { return error_; }
  bool WriteRun(const history::THistoryRun& run) override {
    std::lock_guard lock(mutex_);
    runs_.push_back(run);
    return true;
  }
  bool AppendEvent(const history::THistoryEvent& event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    return true;
  }
  bool ProbeHistory(uint32_t serialNo, history::TProbeHistory& history) override {
    if (Down()) return false;
    std::lock_guard lock(mutex_);
    history = {};
    for (const auto& r : runs_)
      if (r.serialNo == serialNo) history.runs.push_back(r);
    for (const auto& e : events_)
      if (e.serialNo == serialNo) history.events.push_back(e);
    return true;
  }
  bool Runs(const history::THistoryFilter& f, std::vector<history::THistoryRunSummary>& out) override {
    if (Down()) return false;
    std::lock_guard lock(mutex_);
    out.clear();
    for (const auto& r : runs_) {
      if (!f.station.empty() && r.station != f.station) continue;
      if (f.since && r.start < f.since) continue;
      if (f.until && r.start >= f.until) continue;
      if (f.result && r.result != *f.result) continue;
      out.push_back(r);
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.start > b.start; });
    if (f.limit && out.size() > f.limit) out.resize(f.limit);
    return true;
  }

 private:
  bool Down() {
    if (!down) return false;
    error_ = "connection to server at db.plant failed: Connection refused";
    return true;
  }
  std::mutex mutex_;
  std::vector<history::THistoryRun> runs_;
  std::vector<history::THistoryEvent> events_;
};

}  // namespace line::testing
