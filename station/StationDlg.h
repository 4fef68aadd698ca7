// The end-of-line station window ("End-of-Line Station" in the probe list's
// Production menu): a recipe, the station's name, the checklist of the
// recipe's steps with their status, value and limit as they run, operator
// prompts and the verdict in large letters, and the count of probes passed,
// failed and cancelled since the window opened.
//
// It runs one probe per Start through the same runner as `kavractl station
// run` (station::RunStation), beside other stations on the same database:
// nothing of it is held between probes (a folder's permit only from the
// number's issue to its record, waited for while another program holds it,
// its holder shown, Escape ends the wait). The probe is logged in
// "station-EN.csv"/"station-DE.csv" beside the recipe and its report page
// written there; a result the database cannot take waits in
// "station-outbox.txt" there. Before the first probe the window tells the
// numbers noted and not recorded and the results it delivers.
//
// The keyboard alone works it: Enter chooses the recipe when none is loaded,
// starts the next probe, and confirms an operator prompt; a barcode scanner
// types the probe's label into the focused label field and its Enter starts
// the probe. Cancel (Escape) during a run is taken at once, also while the
// bus waits ("Cancelling…"): the step stops at its next exchange on the bus
// (or at the prompt), the probe is left in event 0, its number recorded, and
// the log says "aborted at step N". Cancel while no probe runs closes the
// window. Long steps show their progress (scan, TDR chunks, readings).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "station/Recipe.h"
#include "station/Station.h"
#include "ui/Dialog.h"

class CQRBBus;
class ISNDatabase;
struct TConfiguration;

namespace station {

class CStationDlg : public ui::Dialog {
 public:
  enum {
    IDD = 2900,
    IDC_RECIPE = 2901,
    IDC_BROWSE = 2902,
    IDC_STATION = 2903,
    IDC_LABEL = 2904,
    IDC_BANNER = 2905,
    IDC_STEPS = 2906,
    IDC_COUNTER = 2907,
    IDC_START = 2908,
    IDC_FILES = 2909,
  };
  // Columns of the checklist.
  enum { kColNo, kColStep, kColStatus, kColValue, kColLimit };

  // The database comes from the configuration's serial number store.
  CStationDlg(CQRBBus& bus, const TConfiguration& config);
  // With a database of the caller's (tests).
  CStationDlg(CQRBBus& bus, std::unique_ptr<ISNDatabase> database);
  ~CStationDlg() override;

  // What the window is doing.
  enum class State { NoRecipe, Ready, Running, Prompt, Done };
  State GetState() const { return state_; }
  // The large text of the banner (prompt, verdict, step running) and its
  // second line.
  const std::string& BannerText() const { return banner_; }
  const std::string& BannerDetail() const { return detail_; }
  int Passed() const { return passed_; }
  int Failed() const { return failed_; }
  int Cancelled() const { return cancelled_; }
  const TProbeResult* LastProbe() const { return last_.number ? &last_ : nullptr; }
  // Loads a recipe as "Recipe..." does after the file dialog; false with the
  // reason shown.
  bool LoadRecipeFile(const std::string& path);

 protected:
  bool OnInitDialog() override;
  void OnCancel() override;

 private:
  void OnStart();
  void OnBrowse();
  void RunProbe();
  bool AskOperator(const std::string& text);
  void ShowStep(size_t index, const TStepResult* done);
  std::string StepTitle(size_t index) const;
  void ResetChecklist();
  void SetBanner(State state, std::string text, std::string detail = {});
  void ShowCounter();
  void Paint(ui::Canvas& canvas) const;

  CQRBBus& bus_;
  std::unique_ptr<ISNDatabase> db_;
  TRecipe recipe_;
  State state_ = State::NoRecipe;
  std::string banner_, detail_;
  bool cancel_ = false;
  size_t step_ = 0;     // the step running
  std::string medium_;  // the medium of the last prompt
  int answer_ = -1;  // the operator's answer to a prompt: -1 none yet, 1 go on
  int passed_ = 0, failed_ = 0, cancelled_ = 0, number_ = 0;
  std::string startedIn_;  // the folder of the log whose station has started (StartStation)
  TProbeResult last_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace station
