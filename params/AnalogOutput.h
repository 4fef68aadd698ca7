// CAnalogOutput: dialog 166 "Analog Output" (menu "MivoConfig"): output
// current, output channels, the moisture, temperature, conductivity and
// moisture deviation ranges; "Simulate" opens dialog 194 to drive the outputs.
// It leaves the probe's event alone. The moisture deviation range exists from
// firmware 2.200609 on; below, its controls are disabled.
#pragma once

#include <cstdint>

#include "kit/AnalogData.h"
#include "ui/Dialog.h"

class CQRBBus;

class CAnalogOutput : public ui::Dialog {
 public:
  enum { IDD = 166 };
  enum : int {
    IDC_MODE_0_20 = 1447,
    IDC_MODE_4_20 = 1450,
    IDC_MODE_20_0 = 1257,
    IDC_MODE_20_4 = 1258,
    IDC_CHANNELS_TEMP = 1237,
    IDC_CHANNELS_CONDUCT = 1238,
    IDC_CHANNELS_TEMP_CONDUCT = 1239,
    IDC_CHANNELS_DEVIATION = 1542,
    IDC_MOIST_MAX = 1090,
    IDC_SET_MOIST_MAX = 1060,
    IDC_MOIST_MIN = 1092,
    IDC_SET_MOIST_MIN = 1061,
    IDC_TEMP_MAX = 1091,
    IDC_SET_TEMP_MAX = 1062,
    IDC_TEMP_MIN = 1093,
    IDC_SET_TEMP_MIN = 1063,
    IDC_EC_20 = 1250,
    IDC_EC_50 = 1251,
    IDC_DEV_MAX = 1287,
    IDC_SET_DEV_MAX = 1548,
    IDC_DEV_MIN = 1288,
    IDC_SET_DEV_MIN = 1549,
    IDC_SIMULATE = 1277,
  };

  // fwVersion: the FWVersion of the probe's record in the probe list.
  CAnalogOutput(CQRBBus& bus, uint32_t serialNo, float fwVersion);

  int m_OutputMode = 0;
  int m_Channels = 0;
  int m_ECRange = 0;  // 0 "0--20", 1 "0--50"
  uint8_t m_MoistMax = 0, m_MoistMin = 0;
  int16_t m_TempMax = 0, m_TempMin = 0;
  uint8_t m_DevMax = 0, m_DevMin = 0;

  bool DeviationAvailable() const { return deviation_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  bool ReadRanges();
  bool SetConfigHeld(const char* what, uint8_t para, uint8_t value);
  void OnOutputMode();
  void OnChannels();
  void OnECRange(int index);
  void OnSetRange(uint8_t para);
  void OnSetDeviation(uint8_t para);
  void OnSimulate();

  CQRBBus& bus_;
  uint32_t serialNo_;
  bool deviation_;
  CAnalogData data_;
};
