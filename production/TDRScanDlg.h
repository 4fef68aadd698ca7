// CTDRScanDlg: dialog 157 "TDR Scan" for the probe selected in the probe list
// (and for the "TDR Scan" button of basic balancing): takes a scan of the
// probe's reflection curve, optionally after a measurement that marks its
// measuring point, lists and draws it, saves it as "TDRScan<serial>.trp",
// loads up to ten saved curves for comparison and opens their analysis
// (CTDRScanAnalyse, modeless, one window at most).
//
// A scan runs in event 1. Every path that asks the probe for event 1 asks it
// back to event 0 afterwards, also when the scan or the event change itself
// failed, and says so when the probe could not be returned. A failed scan
// keeps the old curve whole; a failed measurement or step-down read leaves 0
// in the values it would have given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/ProbeModes.h"
#include "kit/Configuration.h"
#include "ui/Dialog.h"
#include "chart/GraphCtl.h"
#include "probemath/TDRScanCurve.h"
#include "production/TxtTDRScanFile.h"

class CQRBBus;
class CTDRScanAnalyse;

class CTDRScanDlg : public ui::Dialog {
 public:
  enum { IDD = 157 };
  enum : int {
    IDC_LIST = 1070,
    IDC_CHART = 1071,  // the chart laid over the list
    IDC_MEAS_NUM = 1600,
    IDC_START = 1601,
    IDC_SPAN = 1602,
    IDC_END = 1603,
    IDC_SAVE = 1604,
    IDC_WATCH = 1605,
    IDC_GRAPH = 1607,
    IDC_REFLECT_TIME = 1608,
    IDC_REFLECT_LEVEL = 1609,
    IDC_MEAS_TIME = 1610,
    IDC_MEAS_LEVEL = 1611,
    IDC_MOISTURE = 1612,
    IDC_MEAS_SCAN = 1128,
    IDC_ONLY_SCAN = 1129,
    IDC_SCAN = 1595,
    IDC_MIN_T = 1299,
    IDC_MAX_T = 1400,
    IDC_REDRAW = 1402,
    IDC_ANALYSE = 1249,
    IDC_PATH = 1336,
    IDC_CHOOSE_PATH = 1337,
    IDC_WATCH_MULTI = 1341,
  };
  enum : int { kMethodMeasScan = 0, kMethodOnlyScan = 1 };

  CTDRScanDlg(CQRBBus& bus, uint32_t serialNo, TConfiguration& config);
  ~CTDRScanDlg() override;

  // Scan settings.
  uint16_t m_MeasNum = 1024;
  uint8_t m_StartPoint = 0;
  uint8_t m_Span = 1;
  uint8_t m_EndPoint = 127;
  int m_Method = kMethodMeasScan;
  // Displayed points of the working or last loaded curve.
  int32_t m_ReflectTime = 0;
  uint8_t m_ReflectLevel = 0;
  int32_t m_MeasTime = 0;
  uint8_t m_MeasLevel = 0;
  float m_Moisture = 0.0f;
  // Time range of the chart.
  int32_t m_MinT = 0;
  int32_t m_MaxT = 0;
  std::string m_Path;

  // The working curve (last scan) and the loaded curves.
  TTDRScanCurve m_Curve;
  TTDRScanCurve m_Curves[tdr::kMaxCurves];
  int m_CurveCount = 0;
  tdr::TCurveRanges m_Ranges;
  bool m_AnalysisDrawn = false;

  CGraphCtl& Chart() { return chart_; }
  // The analysis window, while one is open.
  CTDRScanAnalyse* Analysis() const;
  // Called by the analysis after each Calculate: the curves are drawn again
  // with their new measuring and reflect points.
  void OnCurvesAnalysed();

  static constexpr const char* kMsgMeasureFailed = "#2302,Failed to get measurement data!";
  static constexpr const char* kMsgStepDownFailed = "#2303,Failed to get StepDown!";
  static constexpr const char* kMsgSaveFailed = "#2301,Failed to write file!";
  static constexpr const char* kMsgReadFailed = "#2304,Failed to read file!";
  static constexpr const char* kMsgFilesFailed = "Failed to read the files!";
  static constexpr const char* kMsgNoCurves = "Please select the curves at first!";
  static constexpr const char* kAskNext = "Do you want to get next curve?";
  static constexpr const char* kStatusWait = "Please Wait...";
  static constexpr int kReadAttempts = 6;
  static constexpr uint32_t kRetryMs = 200;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;
  void OnCancel() override;
  // Puts back the measuring and averaging mode the probe was found in.
  void OnDestroy() override;

 private:
  void OnScan();
  void OnGraph();
  void OnSave();
  void OnWatchCurve();
  void OnWatchMultiCurves();
  void OnRedraw();
  void OnAnalyse();
  void OnChoosePath();

  // Event 0 and measuring mode 0.
  bool NormalMeasure();
  // Asks the probe back to event 0; says so when it does not go.
  bool BackToEventZero();
  // The measurement before a scan into the measuring point of `into`.
  void MeasureBeforeScan(TTDRScanCurve& into);
  void ShowCurveInList();
  void ShowPointsOf(const TTDRScanCurve& curve);
  // Ranges of the loaded curves, all of them drawn over the given time range.
  bool DrawLoaded(int32_t minTime, int32_t maxTime);
  // Draws the loaded curves over their whole time range, which becomes the
  // dialog's time window, and shows the chart.
  void ShowLoadedCurves();
  void ShowChart(bool chart);

  CQRBBus& bus_;
  uint32_t serialNo_;
  TConfiguration& config_;
  kit::TProbeModes foundModes_;  // the probe's modes when the dialog opened
  bool haveFoundModes_ = false;
  CGraphCtl chart_;
  CTxtTDRScanFile scanFile_;
  std::vector<std::string> names_;  // chosen for "Watch Multi Curves"
  std::unique_ptr<CTDRScanAnalyse> analysis_;
};

namespace production {
// Runs dialog 157 for a probe (the "TDR Scan" button of basic balancing).
int RunTDRScan(CQRBBus& bus, uint32_t serialNo, TConfiguration& config);
}  // namespace production
