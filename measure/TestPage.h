// The "BasicBalancing&Test" property sheet and its test page (dialog 159
// "Test"): single and cycled complete measurements, the recomputation of the
// probe's measuring chain from an entered count, t or tp with the probe's own
// calibration, the list of measurement lines and their three result files.
#pragma once

#include <cstdint>
#include <string>

#include "calib/BasicBalancePage.h"
#include "probemath/Calculate.h"
#include "probe/CalibrationRecord.h"
#include "kit/Configuration.h"
#include "ui/Dialog.h"
#include "measure/MeasLine.h"
#include "kit/ProbeModes.h"
#include "kit/ProgDlg.h"
#include "kit/QRBBus.h"
#include "buslink/Records.h"

// Recomputes a measurement record from the calibration record, as the probe
// does, starting at the count (mode 0), at t (mode 1) or at tp (mode 2).
class CTestCalculate {
 public:
  enum Mode { kMeasCount = 0, kT = 1, kTp = 2 };
  // The record is cleared first; places not reached by the mode stay 0.
  // The calibration's count divisor is taken as 1.
  static void Compute(const TCaliRecord& cali, int mode, float input, float asicTemp, float matTemp,
                      TMeasurePara& out);
};

class CTestPage : public ui::PropertyPage {
 public:
  enum {
    IDD = 159,
    IDC_CYCLE_MEASURE = 1060,
    IDC_CLEAR_DATA = 1061,
    IDC_LIST = 1071,
    IDC_SAVE = 1074,
    IDC_SINGLE_MEASURE = 1073,
    IDC_INPUT = 1075,
    IDC_MAT_TEMP = 1076,
    IDC_CALCULATE = 1077,
    IDC_RADIO_MEASCOUNT = 1078,
    IDC_RADIO_T = 1079,
    IDC_RADIO_TP = 1080,
    IDC_ASIC_TEMP = 1081,
    IDC_DENSITY = 1110,
  };
  // Most measurements of one "Cycle Measure".
  static constexpr int kMaxCycles = 50000;
  // The list shows at most this many of the newest lines; all lines stay in
  // the result files.
  static constexpr int kMaxListRows = 1000;

  static constexpr const char* kMsgDensityZero = "#1201,The density can not be zero!";
  static constexpr const char* kMsgCaliFailed = "#1202,Failed to get all calibration coefficients!";
  static constexpr const char* kMsgSureToStop = CProgDlg::kMsgSureToStop;
  static constexpr const char* kMeasuringStatus = CProgDlg::kMeasuringStatus;

  CTestPage(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config);

  // Page values (exchanged with the controls).
  int m_Mode = CTestCalculate::kMeasCount;  // radio buttons 1078..1080
  float m_Input = 5000.0f;                  // 1075
  float m_AsicTemp = 50.0f;                 // 1081
  float m_MatTemp = 25.0f;                  // 1076
  float m_Density = 1.3951f;                // 1110, g/cm3

  const CMeasLines& Lines() const { return m_Lines; }
  bool CalibrationRead() const { return m_CaliRead; }
  const TCaliRecord& CalibrationRecord() const { return m_CaliRecord; }
  bool Cycling() const { return m_Cycling; }

  // The button handlers (also reached by clicking the buttons).
  void OnCycleMeasure();
  void OnSingleMeasure();
  void OnClearData();
  void OnCalculate();
  void OnSave();

  // Lines of the table measured or calculated since the last save.
  std::string UnsavedResults() const override;
  // Closing with unsaved lines offers to save them ("Save").
  bool SavesResults() const override { return true; }
  bool SaveResults() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;
  // Puts back the measuring and averaging mode the probe was found in.
  void OnDestroy() override;

 private:
  int MeasureOnce();
  int AddLine(TMeasurePara& record);
  void RebuildList();
  void SetRow(int row, size_t line);

  CQRBBus& m_Bus;
  uint32_t m_SerialNo;
  const TConfiguration& m_Config;
  bool m_CaliRead = false;
  TCaliRecord m_CaliRecord{};
  bool m_Cycling = false;
  CMeasLines m_Lines;
  // Display lines the list was last built from; kNoLines when it shows
  // something else.
  static constexpr size_t kNoLines = static_cast<size_t>(-1);
  size_t m_ListLines = 0;
  size_t m_SavedLines = 0;  // lines in the result files after the last save
  kit::TProbeModes m_FoundModes;  // the probe's modes when the page opened
  bool m_HaveFoundModes = false;
};

// "BasicBalancing&Test": a property sheet without Apply whose Cancel reads
// "Close", with the basic balancing page first and the test page second.
class CTestSheet : public ui::PropertySheet {
 public:
  static constexpr const char* kCaption = "BasicBalancing&Test";
  CTestSheet(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config);

  CBasicBalancePage m_BalancePage;
  CTestPage m_TestPage;

  // What both pages hold unsaved, a line each; saving saves each page's.
  std::string UnsavedResults() const override;
  bool SavesResults() const override { return true; }
  bool SaveResults() override;

 protected:
  bool OnInitDialog() override;
};
