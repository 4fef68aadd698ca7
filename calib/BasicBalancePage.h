// CBasicBalancePage: the page "Basic Balancing" (dialog 149), first page of the
// "BasicBalancing&Test" sheet. In calibration mode the technician picks
// reference points (a preset or a .trs file), measures t in each medium,
// fits tp = b0 + b1 · t, saves the set as Basic<serial>.bal and writes it to
// the probe; in import mode a .bal file goes to the probe. The block
// "TDR-Conductivity" fits the probe's conductivity output c0 + c1 · TDR from
// two readings. The balancing itself is CBalancingCore's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "calib/BalancingCore.h"
#include "kit/Configuration.h"
#include "ui/Dialog.h"
#include "calib/ManyMeasVal.h"
#include "kit/QRBBus.h"

struct TOperationContext;

class CBasicBalancePage : public ui::PropertyPage {
 public:
  enum {
    IDD = 149,
    IDC_MEASURE_TDR = 1060,
    IDC_REF_LIST = 1103,
    IDC_COEFF_LIST = 1104,
    IDC_FILE_TO_PROBE = 1136,
    IDC_CALC_TO_FILE = 1138,
    IDC_EDIT_FILE = 1139,
    IDC_FILE_TO_INFILE = 1140,
    IDC_DO_MEASUREMENT = 1141,
    IDC_READ_REF = 1142,
    IDC_TDR_SCAN = 1143,
    IDC_CALCULATE = 1144,
    IDC_LOW_TDR = 1211,
    IDC_LOW_CONDUCT = 1212,
    IDC_HIGH_TDR = 1213,
    IDC_HIGH_CONDUCT = 1214,
    IDC_C0 = 1215,
    IDC_C1 = 1216,
    IDC_CONDUCT_CALCULATE = 1217,
    IDC_CONDUCT_WRITE = 1218,
    IDC_CONDUCT_SAVE = 1219,
    IDC_CONDUCT_READ = 1220,
    IDC_ORDER_0 = 1229,
    IDC_ORDER_1 = 1230,
    IDC_MODE_CALIBRATION = 1236,
    IDC_MODE_IMPORT = 1237,
    IDC_CALCULATE_C0 = 1242,
    IDC_ONCE = 1262,
    IDC_MULTIPLE = 1263,
    IDC_IMPORT_TO_PROBE = 1265,
    IDC_PROBE_TO_FILE = 1293,
    IDC_PRESETS = 1346,
    // Step numbers and their ticks (bitmap 154): calibration steps 1..8,
    // import steps 1..3.
    IDC_STEP_CALIBRATION = 1600,  // + step
    IDC_TICK_CALIBRATION = 1610,  // + step
    IDC_STEP_IMPORT = 1620,       // + step
    IDC_TICK_IMPORT = 1630,       // + step
    IDB_TICK = 154,
  };
  enum { kModeCalibration = 0, kModeImport = 1 };
  enum { kOnce = 0, kMultiple = 1 };
  static constexpr int kCalibrationSteps = 8;
  static constexpr int kImportSteps = 3;
  // Values one point's "Multiple" buffer holds; beyond, the oldest gives way.
  static constexpr int kMaxBuffer = 100;

  CBasicBalancePage(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config);
  ~CBasicBalancePage() override;

  // The probe list's operation the page was opened from. "TDR Scan" runs
  // the probe list's command "TDR Scan" with it, and is enabled only when
  // there is one and that command has a dialog.
  void SetOperationContext(TOperationContext* context) { m_Context = context; }

  // Page values (exchanged with the controls).
  int m_Mode = kModeCalibration;  // 1236/1237
  int m_Order = 1;                // 1229/1230
  int m_Measuring = kOnce;        // 1262/1263
  int m_Preset = 3;               // 1346
  float m_LowTdr = 0, m_LowConduct = 0, m_HighTdr = 0, m_HighConduct = 50;  // 1211..1214
  float m_C0 = 0, m_C1 = 0;       // 1215, 1216

  // The conductivities of the two points, kept for the program run.
  static float s_LowConduct;
  static float s_HighConduct;

  CBalancingCore& Core() { return m_Core; }
  int SelectedPoint() const { return m_Selected; }
  const std::vector<double>& Buffer() const { return m_Buffer; }
  CManyMeasVal* ValueList() { return m_ValueList.get(); }
  bool TickShown(bool import, int step);

  // The handlers (also reached through the controls).
  void OnModeChanged();
  void OnPresetChanged();
  void OnReadRef();
  void OnDoMeasurement();
  void OnCalculate();
  void OnCalculatedToFile();
  void OnFileToProbe();
  void OnEditFile();
  void OnFileToInFile();
  void OnProbeToFile();
  void OnRefListClick(int row);
  void OnTdrScan();
  void OnMeasureTdr();
  void OnConductCalculate();
  void OnCalculateC0();
  void OnConductWrite();
  void OnConductSave();
  void OnConductRead();
  // Reads b0..b5 and the conductivity coefficients of the probe.
  void ReadProbeCoefficients();

  // Points measured since the last "<Calculated> --> <In File>"; saving them
  // calculates the set from them and writes it to Basic<serial>.bal.
  std::string UnsavedResults() const override;
  bool SavesResults() const override { return true; }
  bool SaveResults() override;

 protected:
  bool OnInitDialog() override;
  bool OnKillActive() override;
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  void LoadPreset(int index, const char* row2Comment = nullptr);
  void SelectPoint(int point);
  void EnableForMode();
  void Tick(bool import, int step);
  void ClearTicks();
  void RefreshRefList();
  void RefreshCoeffList();
  bool WriteConduct();
  // The probe in the selected point's medium: put there on the simulated bus,
  // asked of the operator on a real one (once per point). False: no measurement.
  bool PointMediumReady();

  CBalancingCore m_Core;
  int m_Selected = 1;             // point 1..count
  int m_BufferPoint = 0;          // point the buffer belongs to
  std::vector<double> m_Buffer;   // "Multiple": the t values of the selected point
  std::unique_ptr<CManyMeasVal> m_ValueList;
  bool m_TdrHigh = false;         // "Measure TDR" fills the high point's field
  TOperationContext* m_Context = nullptr;
  int m_SavedMeasurements = 0;  // the core's measurement count at the last save
  int m_MediumPoint = 0;        // point whose medium the probe was last put into
};
