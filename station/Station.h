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
#include "production/SNData.h"
#include "production/ModuleTyp.h"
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
  bool recorded = false;   // its number stands in the database
  std::vector<TStepResult> steps;
  bool hasCurve = false;
  TTDRScanCurve curve;
  // The figures of the log (NaN: not measured).
  double reflectLevel, reflectTime, voltage, moisture, temperature, ec;
};

class Station {
 public:
  // The database is taken (its permit) for the whole run by the caller.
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

  const TRecipe& Recipe() const { return recipe_; }
  const std::string& Name() const { return name_; }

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
  // A number the probe carries is in the database, with the verdict.
  void Account(Context& c);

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
  CSNData records_;
  CModuleTyp types_;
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
  // The line of one probe in either form.
  static std::string Line(const TProbeResult& r, const std::string& station, const std::string& recipe, bool german);

 private:
  std::string base_;
};

struct TRunSummary {
  int passed = 0, failed = 0;
  std::vector<TProbeResult> probes;
  std::string error;  // the run could not go on (database, log)
};

// Takes the database's permit, runs `count` probes numbered from `first`,
// appends each to the log, writes its report, gives the permit back. `each`
// hears every probe as it ends.
TRunSummary RunStation(Station& station, ISNDatabase& db, int count, StationLog& log,
                       const std::function<void(const TProbeResult&)>& each = {}, int first = 1);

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
};
int RunStationOnPort(const TStationRun& run, ISNDatabase& db, std::ostream& out, std::ostream& err);

}  // namespace station
