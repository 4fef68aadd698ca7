// The end-of-line station without a window: runs a recipe over the probes
// that come onto the bench one after another, checks each step against its
// limits, accounts for every serial number in the database and writes the
// station log.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "probemath/TDRScanCurve.h"
#include "production/ProbeHistory.h"
#include "production/SNData.h"
#include "production/ModuleTyp.h"
#include "production/SNDatabase.h"
#include "station/Recipe.h"

class CQRBBus;
class ISNDatabase;

namespace station {

struct TStepResult {
  std::string name;
  bool passed = false;
  std::string value;   // what was measured ("level 88, time 2412 ps")
  std::string limit;   // the limit it was held against
  std::string reason;  // why it failed; empty when it passed
};

struct TProbeResult {
  int number = 0;          // 1 for the first probe of a run
  std::time_t when = 0;
  uint32_t serialNo = 0;   // the number it carries at the end (0: none issued)
  std::string label;       // what the operator scanned from the probe's label ("" none)
  bool passed = false;
  bool cancelled = false;  // the operator cancelled it (it did not pass)
  int failedStep = 0;      // 1-based; 0 when every step passed
  std::string failedName, reason;
  bool recorded = false;   // its number stands in the database, with its verdict
  bool pending = false;    // its result waits in the station's outbox for the database
  std::vector<TStepResult> steps;
  bool hasCurve = false;
  TTDRScanCurve curve;
  // The figures of the log (NaN: not measured).
  double reflectLevel, reflectTime, voltage, moisture, temperature, ec;
  // What the probe's history keeps besides (station/StationHistory.h).
  std::time_t ended = 0;
  int moduleCode = 0;
  std::string moduleType, hwVersion, fwVersion;  // as found on the bus
  std::vector<std::string> stepKinds;            // the recipe's kind of each step run
  std::vector<history::THistoryReading> readings;
  std::vector<history::THistorySelfTest> selfTests;
  std::vector<history::THistoryBalancePoint> balancing;
  std::vector<double> coefficients;              // written by the balancing
  std::string imageFile;                         // the EEPROM image written ("" none)
};

class Station {
 public:
  // The station holds nothing of the database between probes: its number is
  // issued to it (ISNDatabase::Issue) and recorded under its name, host and
  // process.
  Station(CQRBBus& bus, ISNDatabase& db, TRecipe recipe, std::string stationName);

  // Runs every step for the next probe on the bench; stops at the first
  // failing step, returns the probe to event 0, and records a number it
  // received whatever happened afterwards.
  TProbeResult RunProbe(int number);

  // The label scanned for the next probe; it goes onto its report page.
  void SetLabel(std::string label) { label_ = std::move(label); }

  // Asks the operator to put the probe into a medium ("Put probe 1003 into
  // water, then press Enter"); false when the operator cancels. Without one
  // the station goes on at once.
  using Prompt = std::function<bool(const std::string& text, const std::string& medium, uint32_t serialNo)>;
  void SetPrompt(Prompt prompt) { prompt_ = std::move(prompt); }

  // Hears each step as it begins (done null) and as it ends (its result),
  // with its 0-based index: a window shows the checklist live.
  using StepObserver = std::function<void(size_t index, const TStepResult* done)>;
  void SetStepObserver(StepObserver observer) { observer_ = std::move(observer); }
  // Asked before each step and between the bus exchanges of a long step (each
  // step of the bus scan, each TDR chunk, each reading, self test or
  // parameter written) whether the operator has cancelled; a cancelled probe
  // fails with "aborted at step N" and is left in event 0.
  void SetCancelCheck(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
  // Hears how far a long step has come ("scanning the bus: 40 %", "TDR chunk
  // 2 of 8", "reading 3 of 10"), with the step's 0-based index.
  using ProgressObserver = std::function<void(size_t index, const std::string& text)>;
  void SetProgressObserver(ProgressObserver observer) { progress_ = std::move(observer); }

  // A PDF report page per probe into this folder (none when empty).
  void SetReportFolder(std::string folder) { reportFolder_ = std::move(folder); }
  const std::string& ReportFolder() const { return reportFolder_; }

  // The outbox that keeps a probe's result the database could not take
  // (StationOutbox); RunStation sets the one beside its log.
  void SetOutbox(std::string path) { outbox_ = std::move(path); }
  const std::string& Outbox() const { return outbox_; }

  // Hears what the station has to say between probes: numbers noted and not
  // recorded, results delivered from the outbox.
  using Tell = std::function<void(const std::string& line)>;
  void SetTell(Tell tell) { tell_ = std::move(tell); }
  void Say(const std::string& line) const {
    if (tell_) tell_(line);
  }
  // The probe history each probe's run is written to (none when null); runs
  // it cannot take are kept in the folder store beside the station log.
  void SetHistory(history::IProbeHistory* store) { history_ = store; }
  history::IProbeHistory* History() const { return history_; }

  const TRecipe& Recipe() const { return recipe_; }
  const std::string& Name() const { return name_; }
  const TSNIssuer& Issuer() const { return by_; }

 private:
  struct Context;
  bool Find(const TStep& s, Context& c, TStepResult& r);
  bool Serial(Context& c, TStepResult& r);
  bool Record(Context& c, TStepResult& r);
  bool Eeprom(const TStep& s, Context& c, TStepResult& r);
  bool Parameters(const TStep& s, Context& c, TStepResult& r);
  bool Balance(const TStep& s, Context& c, TStepResult& r);
  // Asks the operator for a medium; false (aborted) when cancelled.
  bool AskMedium(const std::string& medium, Context& c, TStepResult& r);
  bool Tdr(const TStep& s, Context& c, TStepResult& r);
  bool SelfTests(const TStep& s, Context& c, TStepResult& r);
  bool Measure(const TStep& s, Context& c, TStepResult& r);
  bool EventZero(const TStep& s, Context& c, TStepResult& r);
  bool RunStep(const TStep& s, Context& c, TStepResult& r);
  // Tells the progress of the step running and asks whether the operator has
  // cancelled; true goes on. A step that stops for it says so in r.
  bool GoesOn(Context& c, const std::string& progress);
  bool Aborted(Context& c, TStepResult& r);
  // A number the probe carries is in the database, with the verdict, or its
  // result in the outbox.
  void Account(Context& c);
  TSNRecord MakeRecord(const Context& c) const;

  CQRBBus& bus_;
  ISNDatabase& db_;
  TRecipe recipe_;
  std::string name_;
  Prompt prompt_;
  StepObserver observer_;
  std::function<bool()> cancelled_;
  ProgressObserver progress_;
  std::string reportFolder_;
  std::string label_;
  history::IProbeHistory* history_ = nullptr;
  std::string outbox_;
  Tell tell_;
  TSNIssuer by_;
};

// The station's outbox, "BASE-outbox.txt" beside its log: the results of
// probes whose numbers the database could not take when the probe ended (the
// server unreachable, the folder's permit not free in time), each appended and
// on disk (fsync) before the probe's verdict is shown, and delivered to the
// database at the station's next probe or next start; a delivered line leaves
// the file. One line per result, ending in LF, of 13 fields separated by TAB,
// each escaped by EscapeTabField (no TAB, CR or LF inside a field):
//   serial number, PASS or FAIL, the station, host and process that were
//   issued the number, then the record: module code, module type, HW, FW,
//   date, time, tester, user (the verdict as the database keeps it).
class StationOutbox {
 public:
  struct TEntry {
    TSNRecord record;
    TSNIssuer by;
    bool passed = false;
  };
  explicit StationOutbox(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

  static std::string Line(const TEntry& e);
  static bool Parse(const std::string& line, TEntry& e);

  // Appends a result, on disk when it returns true; false with the file and
  // the reason in error.
  bool Append(const TEntry& e, std::string& error) const;
  // Hands each result to the database (RecordIssued under the issuer it
  // names) until the database cannot be reached; `tell` hears "result of
  // serial number N delivered to WHERE" once for each delivered one, and once
  // for each one the database refuses or that is no outbox line (those stay in
  // the file). Returns how many are still pending; error: why the last failed.
  // reachable false: nothing is handed to the database (just found out of
  // reach); the results are counted.
  int Deliver(ISNDatabase& db, const std::function<void(const std::string&)>& tell, std::string& error,
              bool reachable = true);

 private:
  std::string path_;
  std::vector<std::string> told_;  // lines whose refusal has been told
};

// The station log: one line per probe, with a header, in its English
// (comma, decimal point) and German (semicolon, decimal comma) forms,
// "BASE-EN.csv" and "BASE-DE.csv". The header is written when a file is new.
class StationLog {
 public:
  static constexpr const char* kEnglishHeader =
      "No,TimeDate,Station,Recipe,SerialNo,Label,Result,FailedStep,Step,Reason,ReflectLevel,ReflectTime,Voltage,Moist,"
      "Temp,EC";
  static constexpr const char* kGermanHeader =
      "No;TimeDate;Station;Recipe;SerialNo;Label;Result;FailedStep;Step;Reason;ReflectLevel;ReflectTime;Voltage;Moist;"
      "Temp;EC";

  explicit StationLog(std::string base) : base_(std::move(base)) {}
  // False with the file and the reason in error.
  bool Append(const TProbeResult& r, const std::string& station, const std::string& recipe, std::string& error);
  std::string EnglishPath() const { return base_ + "-EN.csv"; }
  std::string GermanPath() const { return base_ + "-DE.csv"; }
  std::string OutboxPath() const { return base_ + "-outbox.txt"; }
  // The line of one probe in either form.
  static std::string Line(const TProbeResult& r, const std::string& station, const std::string& recipe, bool german);

 private:
  std::string base_;
};

// What a probe's record says in its user column from the record step on
// until the probe's verdict replaces it: "unfinished at step N NAME", N and
// NAME of the record step. A record that keeps it belongs to a probe whose
// station stopped (killed, the machine down) before the probe's end.
std::string UnfinishedVerdict(int step, const std::string& name);

struct TRunSummary {
  int passed = 0, failed = 0;
  std::vector<TProbeResult> probes;
  std::string error;  // the run could not go on (database, log)
  std::vector<std::string> warnings;  // the run went on (a history kept in its fall-back)
};

// What a station says when it starts on a database: the numbers noted for a
// probe and not recorded ("serial number N was noted for a probe but not
// recorded"), and the results it delivers from its outbox (the one beside
// the log unless the station has one). Said through the station's Tell.
void StartStation(Station& station, ISNDatabase& db, StationLog& log);

// Runs `count` probes numbered from `first`, appends each to the log, writes
// its report; before each probe the outbox is delivered, and the run stops
// when `stop` says so (the operator's input has ended). `each` hears every
// probe as it ends. Nothing of the database is held between probes.
TRunSummary RunStation(Station& station, ISNDatabase& db, int count, StationLog& log,
                       const std::function<void(const TProbeResult&)>& each = {}, int first = 1,
                       const std::function<bool()>& stop = {});

// The whole run on a port by name (a device, comN or sim:...): reads the
// recipe, opens the port, runs, and writes one line per probe to out
// ("probe 3 serial 1002 PASS", "... FAIL step 6 self_test: reason") and a
// summary. Returns 0 when every probe passed, 1 when one failed, 2 for a
// refused recipe or a bad count, 3 when the port does not open.
struct TStationRun {
  std::string recipe, port, log, station = "station";
  std::string reports;  // folder of the PDF reports; none when empty
  int count = 1;
  Station::Prompt prompt;
  std::function<bool()> inputEnded;  // true once the operator's input has ended: no further probe
  int permitWait = -1;               // seconds a folder's permit is waited for (-1: the default)
  history::IProbeHistory* history = nullptr;  // each probe's run is written there
};
int RunStationOnPort(const TStationRun& run, ISNDatabase& db, std::ostream& out, std::ostream& err);

}  // namespace station
