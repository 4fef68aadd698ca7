// CAnalogOutputAdjust: dialog 208 "Analog Output" (menu "Operation"). It puts the
// probe into event 2, in which the probe drives its analog outputs from test
// values, and sets the output mode, the moisture and temperature ranges and
// the fine adjustment of each output; the share buttons drive both outputs at
// a share of their ranges. Every way out returns the probe to event 0.
#pragma once

#include <cstdint>

#include "kit/AnalogData.h"
#include "ui/Dialog.h"

class CQRBBus;

class CAnalogOutputAdjust : public ui::Dialog {
 public:
  enum { IDD = 208 };
  enum : int {
    IDC_MODE_0_20 = 1479,
    IDC_MODE_4_20 = 1481,
    IDC_MODE_20_0 = 1257,
    IDC_MODE_20_4 = 1258,
    IDC_SHARE_100 = 1421,
    IDC_SHARE_75 = 1426,
    IDC_SHARE_50 = 1430,
    IDC_SHARE_25 = 1433,
    IDC_SHARE_1 = 1436,
    IDC_MOIST_MAX = 1482,
    IDC_SET_MOIST_MAX = 1485,
    IDC_MOIST_MIN = 1483,
    IDC_SET_MOIST_MIN = 1061,
    IDC_MOIST_ADJUST = 1439,
    IDC_MOIST_DOWN = 1442,
    IDC_MOIST_UP = 1446,
    IDC_TEMP_MAX = 1501,
    IDC_SET_TEMP_MAX = 1062,
    IDC_TEMP_MIN = 1503,
    IDC_SET_TEMP_MIN = 1063,
    IDC_TEMP_ADJUST = 1456,
    IDC_TEMP_DOWN = 1460,
    IDC_TEMP_UP = 1464,
  };

  CAnalogOutputAdjust(CQRBBus& bus, uint32_t serialNo);

  int m_OutputMode = 0;
  int m_OutputShare = -1;
  uint8_t m_MoistMax = 0, m_MoistMin = 0;
  uint8_t m_MoistAdjust = 0, m_TempAdjust = 0;
  int16_t m_TempMax = 0, m_TempMin = 0;

  // The probe answered the switch to event 2 and has not left it.
  bool InAnalogOutputEvent() const { return inEvent2_; }

 protected:
  bool OnInitDialog() override;
  void OnDestroy() override;
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  bool Open();
  void ApplyEnabling();
  void OnOutputMode();
  void OnShare(int index);
  void OnSetRange(uint8_t para);
  void OnStep(uint8_t para, int step);

  CQRBBus& bus_;
  uint32_t serialNo_;
  CAnalogData data_;
  bool inEvent2_ = false;
};
