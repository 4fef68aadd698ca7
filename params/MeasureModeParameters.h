// CMeasureModeParameters: dialog 204 "Measure Mode & Parameters", the cyclic measuring
// parameters of one probe. Opening reads the measuring modes, the average mode
// of mode C and its averaging, filter, Kalman and keep-time parameters, as far
// as the probe's firmware offers them (FirmwareLimits.h, judged from the
// FWVersion of the probe's record in the probe list); the controls show only
// what applies to the chosen modes; "Set" writes everything back in one fixed
// order.
//
// Safeguards of the Set order: the average mode is checked against the
// firmware before anything is written; a field the opening could not read is
// not written until the technician enters it (the hidden Kalman values go
// back only as read); a failed step is followed by a note of what was and was
// not written and by a fresh read of everything.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ui/Dialog.h"

class CQRBBus;

class CMeasureModeParameters : public ui::Dialog {
 public:
  enum { IDD = 204 };
  enum : int {
    IDC_DEFAULT_MODE = 1240,
    IDC_SET_DEFAULT = 1060,
    IDC_MODE = 1098,
    IDC_MODE_HIDDEN_EDIT = 1234,
    IDC_AVERAGE_MODE = 1232,
    IDC_AVERAGE_TIME = 1233,
    IDC_FILTER_UPPER = 1228,
    IDC_FILTER_LOWER = 1235,
    IDC_UPPER_KEEP_TIME = 1245,
    IDC_LOWER_KEEP_TIME = 1247,
    IDC_MOIST_THRESHOLD = 1287,
    IDC_KALMAN2 = 1281,
    IDC_KALMAN3 = 1282,
    IDC_KALMAN4 = 1284,
    IDC_NO_MATERIAL_DELAY = 1288,
    IDC_BOOST_NO = 1507,
    IDC_BOOST_YES = 1508,
    IDC_BOOST = 1290,
    IDC_OFFSET = 1506,
    IDC_OFFSET_FACTOR_NO = 1517,
    IDC_OFFSET_FACTOR_YES = 1518,
    IDC_WEIGHT = 1289,
    IDC_INVALID_COUNT = 1519,
    IDC_QUICK_PRECISION = 1541,
    IDC_PRECISE = 1544,
    IDC_MEAS_TIMES = 1545,
    IDC_SET_MEAS_TIMES = 1546,
    IDC_STD_DEV_COUNT = 1547,
    IDC_SET = 1100,
    IDC_FIRMWARE_NOTE = 1550,  // the probe's firmware and what it offers
  };
  enum { kAverageModeError = 6 };

  // fwVersion: the FWVersion of the probe's record in the probe list.
  CMeasureModeParameters(CQRBBus& bus, uint32_t serialNo, float fwVersion);

  int m_DefaultMeasureMode = 0;
  int m_MeasureMode = -1;
  int m_AverageMode = 0;
  uint32_t m_AverageTime = 0;
  float m_FilterUpper = 0, m_FilterLower = 0;
  int32_t m_UpperKeepTime = 0, m_LowerKeepTime = 0;
  float m_MoistThreshold = 0;
  float m_Kalman2 = 0, m_Kalman3 = 0, m_Kalman4 = 0;
  int32_t m_NoMaterialDelay = 0;
  int m_KalmanWithBoost = 0;
  float m_Boost = 0, m_Offset = 0;
  int m_OffsetFactor = 0;
  int32_t m_Weight = 0;
  uint8_t m_InvalidMeasCount = 0;
  int m_Algorithm = 0;  // 0 "Quick Precision", 1 "Precise"
  uint8_t m_MeasTimes = 0;
  uint8_t m_MoistStdDevCnt = 0;
  uint8_t m_AnalogChannels = 0;

  int FirmwareLevel() const { return level_; }
  bool DeviationCountAvailable() const { return deviation_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  struct Step;
  void ReadAll();
  void ApplyEnabling();
  void OnSetDefault();
  void OnSet();
  void OnAlgorithm(int index);
  void OnSetMeasTimes();
  // The controls whose value the probe has not given and the technician has
  // not entered since; their writes are left out.
  void Unread(std::initializer_list<int> ids);
  void Entered(int id) { unread_.erase(id); }
  std::vector<Step> SetSteps();

  CQRBBus& bus_;
  uint32_t serialNo_;
  float fwVersion_;
  int level_ = 0;
  bool deviation_ = false;
  bool keep16_ = false;
  std::string hiddenEdit_;
  std::set<int> unread_;
  bool opened_ = false;  // the opening reads are done
};
