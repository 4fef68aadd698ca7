// CBasicBalancingModeC: the dialog "Basic Balancing in Mode C" (dialog 203). For
// its duration the probe measures on its own in measure mode 2 (mode C) with
// average mode 2; the technician measures t in air and water (or dry glass
// beads), fits tp = b0 + b1 · t and sends the set to the probe. Probes with a
// firmware above 2.200614 add a temperature term to their mode C tp; the
// reference values are then corrected with the probe's standard coefficients
// s0..s2 and its material temperature m: (v - s1·(m - s0)) / (s2·(m - s0) + 1).
//
// The modes the dialog changed are restored on every way out (Close, Escape,
// a failed opening), and only those.
#pragma once

#include <cstdint>

#include "calib/BalancingCore.h"
#include "kit/Configuration.h"
#include "ui/Dialog.h"
#include "kit/QRBBus.h"

class CBasicBalancingModeC : public ui::Dialog {
 public:
  enum {
    IDD = 203,
    IDC_PRESETS = 1298,
    IDC_DO_MEASUREMENT = 1448,
    IDC_CALCULATE = 1451,
    IDC_TO_PROBE = 1454,
    IDC_REF_LIST = 1458,
    IDC_COEFF_LIST = 1462,
  };
  // Firmware versions above this one add the temperature term in mode C.
  static constexpr float kCorrectedFirmware = 2.200614f;
  static constexpr uint8_t kModeC = 2;
  static constexpr uint8_t kAverageMode = 2;

  static constexpr const char* kMsgRestoreMeasureMode = "#0616,Failed to restore the measure mode %u of the probe!";
  static constexpr const char* kMsgRestoreAverageMode = "#0617,Failed to restore the average mode %u of the probe!";
  static constexpr const char* kMsgBadReference =
      "#0618,The corrected reference values are not numbers!\nCheck the probe's std coefficients.";

  CBasicBalancingModeC(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config, float fwVersion);
  ~CBasicBalancingModeC() override;

  int m_Preset = 0;  // 1298

  CBalancingCore& Core() { return m_Core; }
  bool Opened() const { return m_Opened; }
  // Whether the reference values the fit uses are known (always below the
  // corrected firmware).
  bool ReferencesRead() const { return m_CorrectionRead; }
  // The reference value the fit uses for a nominal one.
  double Corrected(double nominal) const;
  int SelectedPoint() const { return m_Selected; }

  void OnPresetChanged();
  void OnDoMeasurement();
  void OnCalculate();
  void OnCoeffsToProbe();
  void OnRefListClick(int row);

  // Points measured since the coefficients were last saved ("Coeffs -->
  // Probe"); saving them calculates the set and writes Basic<serial>.bal.
  std::string UnsavedResults() const override { return m_Core.UnsavedPoints(m_SavedMeasurements); }
  bool SavesResults() const override { return true; }
  bool SaveResults() override;

 protected:
  bool OnInitDialog() override;
  void OnDestroy() override;

 private:
  bool Open();
  bool ReadCorrection();
  bool EnsureReferences();
  void LoadPreset(int index);
  void SelectPoint(int point);
  void RefreshRefList();
  void ReadProbeBasic();
  void RestoreModes();

  CBalancingCore m_Core;
  float m_FwVersion;
  bool m_Opened = false;
  int m_Selected = 1;
  // The correction: s0, s1, s2 of the standard coefficients and m.
  bool m_CorrectionRead = false;
  double m_S0 = 0, m_S1 = 0, m_S2 = 0, m_M = 0;
  // What the opening changed, to be put back.
  uint8_t m_SavedMeasureMode = 0, m_SavedAverageMode = 0;
  bool m_MeasureModeChanged = false, m_AverageModeChanged = false;
  int m_SavedMeasurements = 0;  // the core's measurement count at the last save
};
