/*
 * Runs the history command against a history store opened from the --sn-db location. Given one
 * serial number, it reads that probe's runs and service events and prints them merged by time, as
 * text or as one JSON object. Given none, it turns the filter options into a THistoryFilter and
 * prints the matching run summaries, one line each or as a JSON array. The helpers above
 * HistoryCommand only format text, and Number prints NaN as "-". Bad arguments return kUsage
 * through Usage before any store is opened; a failed read reports the store's location and error
 * with kFailed, and a store warning goes to err without changing the status.
 */
#include "cli/HistoryCommand.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cli/Kavractl.h"
#include "pgsql/PgProbeHistory.h"
#include "production/ProbeHistory.h"

namespace kavractl {

namespace {

int Usage(std::ostream& err, const std::string& why) {
  err << "kavractl: " << why << " (see kavractl --help)\n";
  return kUsage;
}

// NaN stands for a value with nothing to show and becomes "-" rather than "nan". pattern must take
// exactly one double.
std::string Number(double v, const char* pattern) {
  if (std::isnan(v)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, pattern, v);
  return text;
}

// A failedStep of zero means no step failed, so the step clause is left out; RunText does the
// same.
void SummaryLine(const history::THistoryRunSummary& r, std::ostream& out) {
  out << history::UtcText(r.start) << "  " << r.serialNo << "  " << history::ResultText(r.result) << "  station "
      << r.station;
  if (r.failedStep) out << "  step " << r.failedStep << " " << r.failedName << ": " << r.reason;
  out << "\n";
}

void RunText(const history::THistoryRun& r, std::ostream& out) {
  out << history::UtcText(r.start) << "  run on station " << r.station << " (host " << r.host << ", operator "
      << r.user << "): " << history::ResultText(r.result);
  if (r.failedStep) out << " at step " << r.failedStep << " " << r.failedName << ": " << r.reason;
  out << "\n";
  out << "  probe \"" << r.moduleType << "\" code " << r.moduleCode << " HW " << r.hwVersion << " FW " << r.fwVersion
      << (r.label.empty() ? "" : ", label " + r.label) << "\n";
  out << "  recipe " << r.recipePath << " (sha256 " << (r.recipeSha256.empty() ? "-" : r.recipeSha256) << ")\n";
  // Steps are numbered by their position, from 1, not by any number stored in the step.
  for (size_t i = 0; i < r.steps.size(); ++i) {
    const history::THistoryStep& s = r.steps[i];
    out << "  " << i + 1 << " " << s.name << " " << s.status << ": " << s.value << " (limit " << s.limit << ")";
    if (!s.reason.empty()) out << ": " << s.reason;
    out << "\n";
  }
  if (r.hasCurve)
    out << "  TDR curve: " << r.curve.points.size() << " points, reflect level " << r.curve.reflectLevel << ", time "
        << r.curve.reflectTime << " ps, measuring point level " << r.curve.measLevel << ", time " << r.curve.measTime
        << " ps\n";
  for (const auto& b : r.balancing)
    out << "  balancing: " << b.medium << " tp " << Number(b.referenceTp, "%g") << ", t " << Number(b.measuredT, "%.1f")
        << "\n";
  if (!r.coefficients.empty()) {
    out << "  coefficients written:";
    for (double c : r.coefficients) out << " " << Number(c, "%.6g");
    out << "\n";
  }
  for (const auto& s : r.selfTests)
    out << "  self test " << s.number << " (" << s.text << ") " << (s.passed ? "PASS" : "FAIL") << ", "
        << Number(s.voltage, "%.2f") << " V" << (s.reason.empty() ? "" : ": " + s.reason) << "\n";
  for (const auto& g : r.readings)
    out << "  reading " << g.number << " of step " << g.step << ": moisture " << Number(g.moisture, "%.2f")
        << ", temperature " << Number(g.temperature, "%.2f") << ", EC " << Number(g.ec, "%.3f") << "\n";
  if (!r.imageFile.empty()) out << "  EEPROM image " << r.imageFile << " (sha256 " << r.imageSha256 << ")\n";
}

void EventText(const history::THistoryEvent& e, std::ostream& out) {
  out << history::UtcText(e.time) << "  " << e.operation << " by " << e.user << " on " << e.host << " (" << e.program
      << "): " << (e.ok ? "done" : "FAILED: " + e.reason) << "\n";
  for (const auto& c : e.changes) out << "  " << c.parameter << ": " << c.before << " -> " << c.after << "\n";
}

}  // namespace

int HistoryCommand(const std::vector<std::string>& a, const std::string& where, const THistoryOptions& o,
                   std::ostream& out, std::ostream& err) {
  if (where.empty()) return Usage(err, "history needs --sn-db URI (folder:PATH or a PostgreSQL connection)");
  if (a.size() > 1) return Usage(err, "history takes [SN]");
  if (a.size() == 1) {
    char* end = nullptr;
    const unsigned long long sn = std::strtoull(a[0].c_str(), &end, 10);
    // strtoull would accept a sign, so '-' is refused by hand. end must reach the terminator, so
    // "12x" fails, and the bound keeps the cast to uint32_t below lossless.
    if (a[0].empty() || *end != '\0' || a[0][0] == '-' || sn > 4294967295ULL)
      return Usage(err, "history: bad serial number '" + a[0] + "'");
    // The filter options only shape the run list, so with a serial number they are refused rather
    // than ignored.
    if (!o.station.empty() || !o.since.empty() || !o.until.empty() || !o.result.empty() || !o.limit.empty())
      return Usage(err, "history SN takes no --station, --since, --until, --result or --limit");
    auto store = pgsql::OpenProbeHistoryAt(where);
    history::TProbeHistory h;
    if (!store->ProbeHistory(static_cast<uint32_t>(sn), h)) {
      err << "kavractl: the history of probe " << sn << " cannot be read from " << store->Where() << ": "
          << store->Error() << "\n";
      return kFailed;
    }
    if (!store->Warning().empty()) err << "kavractl: " << store->Warning() << "\n";
    // Elements are joined by a comma before all but the first, so two runs give "runs":[A,B] with
    // no trailing comma.
    if (o.json) {
      out << "{\"serial_no\":" << sn << ",\"runs\":[";
      for (size_t i = 0; i < h.runs.size(); ++i) out << (i ? "," : "") << history::RunToJson(h.runs[i]);
      out << "],\"events\":[";
      for (size_t i = 0; i < h.events.size(); ++i) out << (i ? "," : "") << history::EventToJson(h.events[i]);
      out << "]}\n";
      return kSuccess;
    }
    if (h.runs.empty() && h.events.empty()) {
      out << "probe " << sn << ": no history in " << store->Where() << "\n";
      return kSuccess;
    }
    out << "probe " << sn << ": " << h.runs.size() << " runs, " << h.events.size() << " events\n";
    // Runs and events merged in time order; a run before an event of its second.
    size_t r = 0, e = 0;
    // The merge gives time order only if the store returns each list sorted. With runs at 10 and
    // 20 and an event at 10, the output is run 10, event 10, run 20.
    while (r < h.runs.size() || e < h.events.size()) {
      if (e == h.events.size() || (r < h.runs.size() && h.runs[r].start <= h.events[e].time))
        RunText(h.runs[r++], out);
      else
        EventText(h.events[e++], out);
    }
    return kSuccess;
  }
  history::THistoryFilter f;
  f.station = o.station;
  // A date is parsed only when given; otherwise f keeps its default bound.
  if (!o.since.empty() && !history::ParseUtc(o.since, f.since))
    return Usage(err, "--since: bad date '" + o.since + "' (2026-05-28 or 2026-05-28T14:00:00Z, UTC)");
  if (!o.until.empty() && !history::ParseUtc(o.until, f.until))
    return Usage(err, "--until: bad date '" + o.until + "' (2026-05-28 or 2026-05-28T14:00:00Z, UTC)");
  if (!o.result.empty()) {
    // result is filled locally, so f.result is set only after ParseResult succeeds.
    history::ERunResult result{};
    if (!history::ParseResult(o.result, result))
      return Usage(err, "--result: '" + o.result + "' is not PASS, FAIL or CANCELLED");
    f.result = result;
  }
  if (!o.limit.empty()) {
    char* end = nullptr;
    const long n = std::strtol(o.limit.c_str(), &end, 10);
    // The end test refuses "10x" and n < 1 refuses "0" and "-3". An overflowing value, which
    // strtol turns into LONG_MAX, exceeds the upper bound.
    if (*end != '\0' || n < 1 || n > 100000000) return Usage(err, "--limit: bad count '" + o.limit + "'");
    f.limit = static_cast<size_t>(n);
  }
  auto store = pgsql::OpenProbeHistoryAt(where);
  std::vector<history::THistoryRunSummary> runs;
  if (!store->Runs(f, runs)) {
    err << "kavractl: the runs cannot be read from " << store->Where() << ": " << store->Error() << "\n";
    return kFailed;
  }
  if (!store->Warning().empty()) err << "kavractl: " << store->Warning() << "\n";
  if (o.json) {
    out << "[";
    for (size_t i = 0; i < runs.size(); ++i) out << (i ? "," : "") << history::SummaryToJson(runs[i]);
    out << "]\n";
    return kSuccess;
  }
  // An empty list prints nothing and still succeeds.
  for (const auto& r : runs) SummaryLine(r, out);
  return kSuccess;
}

}  // namespace kavractl
