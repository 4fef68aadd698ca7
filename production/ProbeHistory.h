// The history of every probe: its birth record (each run of the end-of-line
// station over it, passed, failed or cancelled, with every step, value and
// limit, the TDR curve, the balancing, the self tests, the readings and what
// was written into it) and the service events done on it later (what a
// program changed in the probe, who, where, when).
//
// Two stores keep it behind IProbeHistory: a folder beside the serial number
// files (OpenFolderProbeHistory) and a PostgreSQL server
// (pgsql/PgProbeHistory.h, OpenProbeHistoryAt picks either by location).
//
// One run is a TOML document (RunToToml / RunFromToml), the same text in both
// stores; the README ("Probe history") describes its fields. A recipe's text
// and an EEPROM image are kept once per distinct content, under their SHA-256.
//
// Times are UTC, seconds since the epoch. Text is UTF-8: a byte that is not
// part of a UTF-8 sequence is stored as U+FFFD.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace history {

enum class ERunResult { Pass, Fail, Cancelled };
// "PASS", "FAIL", "CANCELLED".
const char* ResultText(ERunResult result);
// The result by its text; false for any other text.
bool ParseResult(const std::string& text, ERunResult& result);

// One step of the recipe as the station ran it.
struct THistoryStep {
  std::string kind;    // the recipe's spelling: "tdr_scan"
  std::string name;
  std::string status;  // "PASS", "FAIL" or "CANCELLED"
  std::string value;   // what was measured, as the station showed it
  std::string limit;   // what it was held against
  std::string reason;  // why it failed; empty when it passed
  bool operator==(const THistoryStep&) const = default;
};

// One point of the TDR curve: the comparator level, its transit time (ps)
// and the gradient there (0 where not computed).
struct THistoryCurvePoint {
  int level = 0;
  int32_t time = 0;
  int32_t gradient = 0;
  bool operator==(const THistoryCurvePoint&) const = default;
};

// The TDR curve of the run and its analysis.
struct THistoryCurve {
  std::vector<THistoryCurvePoint> points;
  int32_t measTime = 0;
  int measLevel = 0;
  int32_t reflectTime = 0;
  int reflectLevel = 0;
  int stepDown = 0;
  double moisture = 0;
  bool operator==(const THistoryCurve&) const = default;
};

// One medium of the basic balancing: its reference tp and the t measured in it.
struct THistoryBalancePoint {
  std::string medium;
  double referenceTp = 0;
  double measuredT = 0;
  bool operator==(const THistoryBalancePoint&) const = default;
};

struct THistorySelfTest {
  int number = 0;
  std::string text;     // the test's name
  bool passed = false;
  double voltage = 0;   // the power voltage read after it (V; NaN: not read)
  std::string reason;
  bool operator==(const THistorySelfTest&) const = default;
};

// One reading of a measure step.
struct THistoryReading {
  int step = 0;     // the 1-based step it belongs to
  int number = 0;   // 1-based within the step
  double moisture = 0, temperature = 0, ec = 0;
  bool operator==(const THistoryReading&) const = default;
};

// What a list of runs shows; every store returns it without reading the
// details of a run.
struct THistoryRunSummary {
  uint32_t serialNo = 0;  // 0: the probe received no number
  int moduleCode = 0;
  std::string moduleType, fwVersion, hwVersion;
  std::string station, host, user;  // user: the operator
  std::string label;                // what was scanned from the probe's label
  std::string recipePath;
  std::string recipeSha256;         // of the recipe's text, 64 lower-case hex digits
  int64_t start = 0, end = 0;       // UTC epoch seconds
  ERunResult result = ERunResult::Pass;
  int failedStep = 0;               // 1-based; 0 when none failed
  std::string failedName, reason;
  bool operator==(const THistoryRunSummary&) const = default;
};

struct THistoryRun : THistoryRunSummary {
  std::string recipeText;           // kept once per recipeSha256
  std::vector<THistoryStep> steps;
  bool hasCurve = false;
  THistoryCurve curve;
  std::vector<THistoryBalancePoint> balancing;
  std::vector<double> coefficients;  // written into the probe by the balancing
  std::vector<THistorySelfTest> selfTests;
  std::vector<THistoryReading> readings;
  std::string imageFile;             // the EEPROM image written ("" none)
  std::string imageSha256;           // of its bytes
  std::string image;                 // its bytes, kept once per imageSha256
  bool operator==(const THistoryRun&) const = default;
};

// One parameter an event changed in the probe.
struct THistoryChange {
  std::string parameter, before, after;
  bool operator==(const THistoryChange&) const = default;
};

// A service event on a probe (a dialog that wrote into it, a command of
// kavractl): who did what where, whether it worked, and what it changed.
struct THistoryEvent {
  uint32_t serialNo = 0;
  int64_t time = 0;  // UTC epoch seconds
  std::string user, host, program, operation;
  bool ok = true;
  std::string reason;  // why it failed
  std::vector<THistoryChange> changes;
  bool operator==(const THistoryEvent&) const = default;
};

// A probe's history: its runs and its events, each in time order (oldest first).
struct TProbeHistory {
  std::vector<THistoryRun> runs;
  std::vector<THistoryEvent> events;
};

// Which runs a list shows; an empty or zero field does not filter.
struct THistoryFilter {
  std::string station;
  int64_t since = 0;  // start >= since
  int64_t until = 0;  // start < until
  std::optional<ERunResult> result;
  size_t limit = 0;   // at most this many (the newest)
};

class IProbeHistory {
 public:
  virtual ~IProbeHistory() = default;
  // The store for messages: a folder, or a server without its password.
  virtual std::string Where() const = 0;
  // Why the last operation failed, one line.
  virtual const std::string& Error() const = 0;
  // A warning about the store that is not an error (a folder grown past the
  // size it is meant for); empty when none.
  virtual std::string Warning() const { return {}; }

  // Keeps one run durably; the recipe text and the image are kept once.
  virtual bool WriteRun(const THistoryRun& run) = 0;
  virtual bool AppendEvent(const THistoryEvent& event) = 0;
  // Every run (with recipe text and image) and every event of one probe.
  virtual bool ProbeHistory(uint32_t serialNo, TProbeHistory& history) = 0;
  // The runs that pass the filter, newest first.
  virtual bool Runs(const THistoryFilter& filter, std::vector<THistoryRunSummary>& runs) = 0;

 protected:
  std::string error_;
};

// The folder store in FOLDER/History (FOLDER: the serial number folder).
// It is meant for up to kFolderRunsMeant runs; past that Warning() says so.
inline constexpr size_t kFolderRunsMeant = 100000;
std::unique_ptr<IProbeHistory> OpenFolderProbeHistory(const std::string& folder);
// Takes one run (as Runs lists it) out of the folder store in FOLDER/History:
// its index line first, then its file; true also when it is not there. When
// no run is left, the store's files and folders go. False with the reason.
bool RemoveFolderRun(const std::string& folder, const THistoryRunSummary& run, std::string& error);

// One run as its TOML document (without the recipe text and the image bytes,
// which the stores keep once by their SHA-256), and back. RunFromToml is
// false with the reason in error (a line number where it has one).
std::string RunToToml(const THistoryRun& run);
bool RunFromToml(const std::string& text, THistoryRun& run, std::string& error);
// One event as a TOML table "[[event]]" (appendable), and a text of such
// tables back (a block that cannot be read is skipped and named in error).
std::string EventToToml(const THistoryEvent& event);
bool EventsFromToml(const std::string& text, std::vector<THistoryEvent>& events, std::string& error);

// JSON for kavractl --json: every string escaped, bytes that are not UTF-8
// replaced by U+FFFD; NaN and infinities as null.
std::string JsonString(const std::string& text);
std::string RunToJson(const THistoryRun& run);          // with the recipe text, not the image bytes
std::string SummaryToJson(const THistoryRunSummary& run);
std::string EventToJson(const THistoryEvent& event);

// The text as valid UTF-8 (invalid bytes as U+FFFD).
std::string ValidUtf8(const std::string& text);
// SHA-256 of bytes, 64 lower-case hex digits.
std::string Sha256Hex(const std::string& bytes);
// "2024-05-03T14:02:11Z" and back (also a date "2024-05-03" as its midnight
// UTC); false for anything else.
std::string UtcText(int64_t time);
bool ParseUtc(const std::string& text, int64_t& time);

}  // namespace history
