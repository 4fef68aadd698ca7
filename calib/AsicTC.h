// CAsicTC: dialog 156 "ASIC Temperature Compensation" for the probe selected
// in the probe list.
//
// The probe's firmware runs the compensation itself: started with the run
// flag (action parameter 4 = 1) it heats its ASIC from Start Temp to End
// Temp. The dialog polls the counter (MesCount) and the ASIC temperature once
// a second under the progress window, records a point each time the
// temperature has risen by Span Temp, logs the points to an .atm file, fits a
// polynomial of order 1 to 5 of counter over temperature, shows the points as
// a list or the fit as a chart, and writes the coefficients (a0 = 0) to an
// .atc file and into the probe (device calibration parameter 1).
//
// Waits use the port's clock, so a ten-minute run takes no real time on the
// virtual line of the tests.
//
// Beyond the bare run:
// - the log is created before the run starts and takes each point as it is
//   recorded, so it stays readable up to the last point however the run ends;
// - a run that is quit, times out, fills the table (200 points) or loses the
//   probe (10 failed polls in a row, told once) writes the run flag 0: the
//   probe stops heating and stays in event 3;
// - a coefficient set that was never set (no fit, a refused fit, no file) is
//   neither written nor drawn, and no set of zeros or non-finite values
//   reaches a file or the probe.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "probemath/Calculate.h"
#include "kit/Configuration.h"
#include "ui/Dialog.h"
#include "chart/GraphCtl.h"
#include "kit/ProgDlg.h"
#include "kit/QRBBus.h"
#include "calib/TxtAsicTCCoeffFile.h"
#include "calib/TxtAsicTCMeasFile.h"

class CAsicTC : public ui::Dialog {
 public:
  enum { IDD = 156 };
  enum : int {
    IDC_POINTS = 1288,
    IDC_COEFFS = 1061,
    IDC_DO_ASIC_TC = 1060,
    IDC_ORDER1 = 1289,
    IDC_ORDER2 = 1290,
    IDC_ORDER3 = 1296,
    IDC_ORDER4 = 1297,
    IDC_ORDER5 = 1298,
    IDC_CALCULATE = 1291,
    IDC_GRAPH = 1292,
    IDC_WRITE_FILE = 1064,
    IDC_WRITE_PROBE = 1293,
    IDC_READ_DATA = 1294,
    IDC_EDIT_FILE = 1071,
    IDC_READ_COEFFS = 1063,
    IDC_WRITE_PROBE_FROM_FILE = 1224,
    IDC_START_TEMP = 1065,
    IDC_HEAT_TEMP = 1066,
    IDC_END_TEMP = 1067,
    IDC_SPAN_TEMP = 1068,
    IDC_READ_PARAS = 1070,
    IDC_WRITE_PARAS = 1069,
    IDC_FIT_RESULT = 1299,  // how many points the last fit took
    IDC_CHART = 1990,       // the chart over the point list
  };

  static constexpr int kMaxPoints = 200;
  static constexpr int kMaxFitPoints = 99;
  static constexpr int kMaxWaits = 600;
  static constexpr uint32_t kPollMs = 1000;
  static constexpr int kMaxFailedPolls = 10;
  static constexpr uint8_t kRunEvent = 3;

  static constexpr const char* kStatusText = "Now do ASIC TC, Please Wait...";
  static constexpr const char* kMsgSureToQuit = "Are you sure to quit?";
  static constexpr const char* kMsgNoModules = "#2201,No modules on the bus!";
  static constexpr const char* kMsgReadModule = "#2202,Failed to read module!";
  static constexpr const char* kMsgWriteModule = "#2203,Failed to write module!";
  static constexpr const char* kMsgReadFile = "#2204,Failed to read file!";
  static constexpr const char* kMsgWriteFile = "#2205,Failed to write file!";
  static constexpr const char* kMsgStart = "#2206,Failed to start ASIC TC!";
  static constexpr const char* kMsgNotFinished =
      "#2207,ASIC TC has not been finished!\nASIC TC end temperature in firmware is too high\nor ASIC needs to heat!";
  static constexpr const char* kMsgWriteParas = "#2209,Failed to write parameters!";
  static constexpr const char* kMsgReadParas = "#2210,Failed to read parameters!";
  static constexpr const char* kMsgParasWritten = "Write Parameters succeeded!";
  static constexpr const char* kMsgNoPoints = "#2208,There are no points to calculate!\nDo AsicTC or read data from a file first.";
  static constexpr const char* kMsgNotCalculated = "#2211,No coefficients have been calculated!\nCalculate first.";
  static constexpr const char* kMsgNoFileCoeffs =
      "#2212,There are no coefficients in file!\nWrite or read an .atc file first.";
  static constexpr const char* kMsgBadCoeffs = "#2213,The coefficients are all zero or not finite!\nThey are not written.";
  static constexpr const char* kMsgTableFull =
      "#2214,200 points have been recorded, as many as the list holds!\nASIC TC has been stopped.";
  // printf: serial number, polls, what the last poll got.
  static constexpr const char* kMsgProbeLost = "#2215,Probe %u has not answered %d polls in a row (%s)!\nASIC TC has been stopped.";
  // printf: lines skipped.
  static constexpr const char* kMsgLinesSkipped = "#2216,%d data line(s) of the file could not be read and were skipped!";
  static constexpr const char* kMsgTooManyLines =
      "#2217,The file holds more than 200 points!\nOnly the first 200 have been taken.";

  struct TPoint {
    double temperature = 0;
    double counter = 0;
    std::string date;
  };

  CAsicTC(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config);
  ~CAsicTC() override;

  // Dialog fields (exchanged with the edits and the order buttons).
  int16_t m_StartTemp = 0;
  uint8_t m_HeatTemp = 0, m_EndTemp = 0, m_SpanTemp = 0;
  int m_OrderIndex = 0;  // 0..4 for order 1..5

  // State, for the view and tests.
  const std::vector<TPoint>& Points() const { return m_Points; }
  const std::vector<std::string>& FileLines() const { return m_FileLines; }
  const std::string& LogPath() const { return m_Log.PathName(); }
  int FitCount() const { return m_FitCount; }
  bool HasCalculated() const { return m_HaveCalculated; }
  bool HasInFile() const { return m_HaveInFile; }
  bool HasInProbe() const { return m_HaveInProbe; }
  const TCoeffs& Calculated() const { return m_Calculated; }
  const TCoeffs& InFile() const { return m_InFile; }
  const TCoeffs& InProbe() const { return m_InProbe; }
  CGraphCtl& Chart() { return m_Chart; }
  // The polynomial order of the checked button (1 to 5).
  int Order() const { return m_OrderIndex + 1; }

 protected:
  bool OnInitDialog() override;
  void OnDestroy() override;
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  void OnDoAsicTC();
  void OnCalculate();
  void OnGraph();
  void OnWriteFile();
  void OnWriteProbe(bool fromReadFile);
  void OnEditFile();
  void OnReadCoeffs();
  void OnReadData();
  bool ReadParas();
  void OnWriteParas();
  void OnOrder();

  // One measurement step; false when a read failed (status bytes kept).
  bool MeasureStep();
  // Ends a run that did not finish by itself: the probe stops heating.
  void StopRun();
  void CloseProgress();
  void FillCoeffList();
  void FillPointList();
  void ShowFitResult();
  // Refuses (with a message) a set that is all zero or not finite.
  static bool Writable(const TCoeffs& c);
  std::string Folder() const;

  CQRBBus& m_Bus;
  uint32_t m_SerialNo;
  const TConfiguration& m_Config;
  CGraphCtl m_Chart;
  std::unique_ptr<CProgDlg> m_Progress;
  CTxtAsicTCMeasFile m_Log;
  CTxtAsicTCCoeffFile m_CoeffFile;
  CTxtAsicTCMeasFile m_ReadFile;

  std::vector<TPoint> m_Points;
  std::vector<std::string> m_FileLines;
  bool m_LogFailed = false;
  uint8_t m_RxStat = 0, m_ProbeStat = 0;  // of the last failed poll

  // Fit arrays, places 1..99 (0 unused).
  std::array<double, kMaxFitPoints + 1> m_FitX{}, m_FitY{}, m_FitW{}, m_FitF{};
  int m_FitCount = 0;
  bool m_FitOfThesePoints = false;  // the calculated set is a fit of the points listed

  TCoeffs m_Calculated{}, m_InFile{}, m_InProbe{};
  bool m_HaveCalculated = false, m_HaveInFile = false, m_HaveInProbe = false;
  bool m_ShowCalculated = false, m_ShowInFile = false, m_ShowInProbe = true;
};
