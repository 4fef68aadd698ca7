/*
 * Turns a probe result into a history record and stores it, with a folder beside the station log
 * as fallback. KeepHistory converts the result through HistoryRun and writes it to the station's
 * history store; when that write fails or the store is given as unreachable, the run goes to the
 * folder store and a warning says where it went. DeliverHistory later moves those folder runs,
 * oldest first, into the store, skipping the write when the store already holds the same run and
 * removing each from the folder only once it is held.
 */
#include "station/StationHistory.h"

#include <fstream>
#include <iterator>
#include <algorithm>
#include <sstream>

#include "files/SNPermit.h"

namespace station {

namespace {

// False only when the file cannot be opened, or when the read leaves the stream failed without
// reaching end of file.
bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return static_cast<bool>(in) || in.eof();
}

// The folder of the station log, where runs the store cannot take are kept.
std::string LogFolder(const std::string& logPath) {
  // Unlike the dialog's FolderOf, this drops the trailing slash: "/r/station" gives "/r", and a
  // bare name gives ".".
  const size_t slash = logPath.rfind('/');
  return slash == std::string::npos ? "." : logPath.substr(0, slash);
}

// Whether two summaries are one run (as two stores give it back).
bool SameRun(const history::THistoryRunSummary& a, const history::THistoryRunSummary& b) {
  // Only the summary fields are compared, so a run listed by the store can match its copy listed
  // by the folder.
  return a.serialNo == b.serialNo && a.start == b.start && a.end == b.end && a.station == b.station &&
         a.host == b.host && a.result == b.result && a.failedStep == b.failedStep;
}

}  // namespace

history::THistoryCurve HistoryCurve(const TTDRScanCurve& curve) {
  history::THistoryCurve c;
  // At most tdr::kMaxPoints points are copied, however large Count is; a Count of zero or less
  // copies none.
  for (int i = 0; i < std::min<int>(curve.Count, tdr::kMaxPoints); ++i)
    c.points.push_back({curve.TDRLevel[i], curve.TransitTime[i], curve.Gradient[i]});
  c.measTime = curve.MeasTime;
  c.measLevel = curve.MeasLevel;
  c.reflectTime = curve.ReflectTime;
  c.reflectLevel = curve.ReflectLevel;
  c.stepDown = curve.StepDown;
  c.moisture = curve.Moisture;
  return c;
}

history::THistoryRun HistoryRun(const TProbeResult& r, const TRecipe& recipe, const std::string& station) {
  history::THistoryRun h;
  h.serialNo = r.serialNo;
  h.moduleCode = r.moduleCode;
  h.moduleType = r.moduleType;
  h.fwVersion = r.fwVersion;
  h.hwVersion = r.hwVersion;
  h.station = station;
  // The host and user recorded with the run come from TPermitHolder::Self, not from the result.
  const TPermitHolder self = TPermitHolder::Self(0);
  h.host = self.host;
  h.user = self.user;
  h.label = r.label;
  h.recipePath = recipe.path;
  // The recipe text and its SHA-256 are set only if the recipe file can still be read.
  if (ReadFile(recipe.path, h.recipeText)) h.recipeSha256 = history::Sha256Hex(h.recipeText);
  h.start = r.when;
  // The end falls back to the start time when the result carries no end time.
  h.end = r.ended ? r.ended : r.when;
  h.result = r.passed ? history::ERunResult::Pass
                      : r.cancelled ? history::ERunResult::Cancelled : history::ERunResult::Fail;
  h.failedStep = r.failedStep;
  h.failedName = r.failedName;
  h.reason = r.reason;
  for (size_t i = 0; i < r.steps.size(); ++i) {
    const TStepResult& s = r.steps[i];
    const bool last = i + 1 == r.steps.size();
    // Only the last step of a cancelled probe is marked CANCELLED; a step's kind falls back to its
    // name when stepKinds is shorter than steps.
    h.steps.push_back({i < r.stepKinds.size() ? r.stepKinds[i] : s.name, s.name,
                       s.passed ? "PASS" : (last && r.cancelled ? "CANCELLED" : "FAIL"), s.value, s.limit, s.reason});
  }
  h.hasCurve = r.hasCurve;
  if (r.hasCurve) h.curve = HistoryCurve(r.curve);
  h.balancing = r.balancing;
  h.coefficients = r.coefficients;
  h.selfTests = r.selfTests;
  h.readings = r.readings;
  h.imageFile = r.imageFile;
  if (!r.imageFile.empty() && ReadFile(r.imageFile, h.image)) h.imageSha256 = history::Sha256Hex(h.image);
  return h;
}

bool KeepHistory(const Station& station, const TProbeResult& result, const std::string& logPath,
                 std::vector<std::string>& warnings, const std::string& unreachable) {
  history::IProbeHistory* store = station.History();
  if (!store) return false;
  const history::THistoryRun run = HistoryRun(result, station.Recipe(), station.Name());
  // A non-empty unreachable skips the store entirely, and the run goes straight to the fallback
  // with that text as its reason.
  if (unreachable.empty() && store->WriteRun(run)) {
    if (!store->Warning().empty()) warnings.push_back(store->Warning());
    return true;
  }
  // The run is not lost: the folder beside the station log keeps it until
  // it is brought to the store (DeliverHistory).
  const std::string why = unreachable.empty() ? store->Error() : unreachable;
  auto fallback = history::OpenFolderProbeHistory(LogFolder(logPath));
  if (fallback->WriteRun(run))
    warnings.push_back("the history of probe " + std::to_string(result.serialNo) + " could not be written to " +
                       store->Where() + " (" + why + "); it is kept in " + fallback->Where());
  else
    warnings.push_back("the history of probe " + std::to_string(result.serialNo) + " could not be written to " +
                       store->Where() + " (" + why + ") nor to " + fallback->Where() + " (" + fallback->Error() + ")");
  // True only when the store itself took the run, even if the fallback kept it.
  return false;
}

}  // namespace station

namespace station {

// Returns how many folder runs still wait: 0 when there is no store or the store is that folder,
// -1 when the folder cannot be listed. error keeps the last problem met.
int DeliverHistory(const Station& station, const std::string& logPath,
                   const std::function<void(const std::string&)>& tell, std::string& error) {
  error.clear();
  history::IProbeHistory* store = station.History();
  if (!store) return 0;
  const std::string folder = LogFolder(logPath);
  auto fallback = history::OpenFolderProbeHistory(folder);
  if (fallback->Where() == store->Where()) return 0;  // the store is that folder
  std::vector<history::THistoryRunSummary> kept;
  if (!fallback->Runs({}, kept)) {
    error = fallback->Error();
    return -1;
  }
  std::reverse(kept.begin(), kept.end());  // oldest first
  int pending = static_cast<int>(kept.size());
  uint32_t loaded = 0;
  history::TProbeHistory probe;
  for (const history::THistoryRunSummary& s : kept) {
    // A probe's full history is loaded once for each run of consecutive equal serial numbers; a
    // failed load is skipped, the history is cleared, and the next summary reloads it.
    if (probe.runs.empty() || loaded != s.serialNo) {
      loaded = s.serialNo;
      if (!fallback->ProbeHistory(s.serialNo, probe)) {
        error = fallback->Error();
        probe = {};
        continue;
      }
    }
    // The full run is found by matching its summary part exactly.
    const auto run = std::find_if(probe.runs.begin(), probe.runs.end(), [&](const history::THistoryRun& r) {
      return static_cast<const history::THistoryRunSummary&>(r) == s;
    });
    if (run == probe.runs.end()) {
      error = "the run of probe " + std::to_string(s.serialNo) + " of " + history::UtcText(s.start) +
              " is listed in " + fallback->Where() + " without its file";
      continue;
    }
    // Delivered before, when a kill came before its removal from the folder?
    std::vector<history::THistoryRunSummary> there;
    // Asks the store only for this station's runs starting between start and start + 1, then
    // matches them with SameRun.
    history::THistoryFilter same;
    same.station = s.station;
    same.since = s.start;
    same.until = s.start + 1;
    if (!store->Runs(same, there)) {
      error = store->Error();
      break;  // the store cannot be reached: the rest waits too
    }
    const bool held = std::any_of(there.begin(), there.end(), [&](const auto& t) { return SameRun(t, s); });
    if (!held && !store->WriteRun(*run)) {
      error = store->Error();
      break;
    }
    // Removal comes after the write, so a kill between the two leaves a duplicate that the held
    // check catches, never a lost run.
    std::string why;
    if (!history::RemoveFolderRun(folder, s, why)) {
      error = why;
      break;  // left there: its next delivery finds it in the store
    }
    --pending;
    if (tell)
      tell("the history of probe " + std::to_string(s.serialNo) + ", run of " + history::UtcText(s.start) +
           ", delivered from " + fallback->Where() + " to " + store->Where());
  }
  // pending counts every run not removed: those skipped for errors and those left when a break
  // ended the loop.
  return pending;
}

}  // namespace station
