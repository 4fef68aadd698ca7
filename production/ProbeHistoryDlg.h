// CProbeHistoryDlg: dialog 231 "Probe History" for the probe selected in the
// probe list. It shows the probe's birth records (each station run: its
// summary, its steps and its TDR curve drawn by the chart), its service
// events, and the values the history says the probe holds; "Compare with
// the Probe" reads those values from the probe and marks each that differs
// (production/ProbeState.h, as kavractl's "history SN --compare").
// "Save as PDF..." writes all of it, the curve on top, as the station's
// report page does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "production/ProbeHistory.h"
#include "production/ProbeState.h"
#include "ui/Dialog.h"
#include "chart/GraphCtl.h"

class CQRBBus;
struct TConfiguration;

class CProbeHistoryDlg : public ui::Dialog {
 public:
  enum { IDD = 231 };
  enum : int {
    IDC_SUMMARY = 1501,
    IDC_RUN = 1502,
    IDC_STEPS = 1503,
    IDC_POINTS = 1504,
    IDC_CHART = 1505,
    IDC_EVENTS = 1506,
    IDC_STATE = 1507,
    IDC_COMPARE = 1508,
    IDC_COMPARED = 1509,
    IDC_PRINT = 1510,
  };
  enum { kStepNumber, kStepName, kStepStatus, kStepValue, kStepLimit, kStepReason };
  enum { kEventTime, kEventOperation, kEventBy, kEventResult, kEventChanges };
  enum { kStateParameter, kStateRecorded, kStateWritten, kStateProbe };
  // The row colour of a value the probe holds otherwise.
  static constexpr ui::Color kDiffers = ui::Rgb(255, 205, 205);

  // store may be null (no history is kept): the window says so.
  CProbeHistoryDlg(CQRBBus& bus, uint32_t serialNo, history::IProbeHistory* store);

  const history::TProbeHistory& History() const { return history_; }
  // The differences the last comparison found.
  const std::vector<history::TDifference>& Differences() const { return differences_; }
  CGraphCtl& Chart() { return chart_; }

  // Reads the recorded values from the probe and marks those that differ;
  // false when the probe could not be read at all.
  bool Compare();
  // The history as PDF pages into path; false when the host cannot write it.
  bool WritePdf(const std::string& path);

 protected:
  bool OnInitDialog() override;

 private:
  void ShowRun(int index);
  void OnSave();
  std::string SummaryText(const history::THistoryRun* run) const;

  CQRBBus& bus_;
  uint32_t serialNo_;
  history::IProbeHistory* store_;
  history::TProbeHistory history_;
  std::string problem_;  // why there is no history to show
  std::vector<history::TRecordedValue> state_;
  std::vector<history::TDifference> differences_;
  std::string compared_;  // the comparison's line
  int run_ = -1;
  CGraphCtl chart_;
};

namespace production {

// The probe history the window reads: the store the program's settings name
// (the program installs the opener), else the folder store in the
// configuration's serial number folder.
using ProbeHistoryOpener = std::function<std::unique_ptr<history::IProbeHistory>(const TConfiguration&)>;
void SetProbeHistoryOpener(ProbeHistoryOpener opener);
std::unique_ptr<history::IProbeHistory> OpenProbeHistory(const TConfiguration& config);

void RegisterProbeHistoryOperation();

}  // namespace production
