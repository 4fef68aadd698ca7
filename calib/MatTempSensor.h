// CMatTempSensor: dialog 173 "Material Temperature Sensor", the two-point
// calibration of a probe's digital material temperature sensor.
//
// The probe is in event 5 while the dialog is open and back in event 0 when
// it ends, also when the opening failed. "Get MeasTemp" takes the measured
// temperature into the point whose MeasTemp edit had the focus last; the
// technician types each point's reference temperature; "Calculate" gives the
// line reference = Coeff1 · measured + Coeff0 through both points; "Set"
// writes Coeff0, Coeff1, 0, 0, 0, 0 as probe configuration parameter 13. The
// probe's values ("Now") are saved to and new values read from .mts files,
// whose dialogs start in the configured sensor folder.
//
// Beyond the bare dialog: a cancelled or failed file read keeps the new
// values; "Save To File" refuses until the probe's values were read; "Set"
// refuses a slope of 0 and values that are not finite; a measured
// temperature below zero (sent above 6000) is decoded.
#pragma once

#include <cstdint>

#include "kit/Configuration.h"
#include "ui/Dialog.h"
#include "kit/QRBBus.h"
#include "calib/TxtMTSCoeffFile.h"

class CMatTempSensor : public ui::Dialog {
 public:
  enum { IDD = 173 };
  enum : int {
    IDC_NOW_COEFF1 = 1116,
    IDC_NOW_COEFF0 = 1117,
    IDC_NEW_COEFF1 = 1118,
    IDC_NEW_COEFF0 = 1119,
    IDC_MEAS_TEMP1 = 1120,
    IDC_REF_TEMP1 = 1121,
    IDC_MEAS_TEMP2 = 1122,
    IDC_REF_TEMP2 = 1123,
    IDC_GET_MEAS_TEMP = 1124,
    IDC_CALCULATE = 1125,
    IDC_SET = 1060,
    IDC_SAVE = 1126,
    IDC_READ = 1127,
  };
  static constexpr uint8_t kSensorEvent = 5;

  static constexpr const char* kMsgNothingToSave =
      "#2220,The probe's sensor coefficients have not been read!\nThere is nothing to save.";
  static constexpr const char* kMsgBadNewCoeffs =
      "#2221,New Coeff1 must be a number other than 0 and New Coeff0 a number!\nNothing has been written.";

  CMatTempSensor(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config);

  float m_MeasTemp1 = 0, m_RefTemp1 = 0, m_MeasTemp2 = 0, m_RefTemp2 = 0;
  float m_NowCoeff1 = 0, m_NowCoeff0 = 0, m_NewCoeff1 = 0, m_NewCoeff0 = 0;

  int SelectedPoint() const { return m_Point; }
  bool NowRead() const { return m_NowRead; }

 protected:
  bool OnInitDialog() override;
  void OnDestroy() override;
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  void OnGetMeasTemp();
  void OnCalculate();
  void OnSet();
  void OnSave();
  void OnRead();

  CQRBBus& m_Bus;
  uint32_t m_SerialNo;
  const TConfiguration& m_Config;
  CTxtMTSCoeffFile m_File;
  int m_Point = 1;
  bool m_NowRead = false;
};
