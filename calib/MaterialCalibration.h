// CMaterialCalibration: the dialog "Material Calibration" (dialog 205). One calibration
// of the probe at a time: its name and its material and temperature
// coefficients written to the probe, kept in or taken from single .cal and
// .tdc files, and the active and default calibration. Calibration 0, the
// factory default, is not changed here.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "calib/CalibrationTable.h"
#include "kit/Configuration.h"
#include "ui/Dialog.h"
#include "calib/MatModuleData.h"
#include "kit/QRBBus.h"

class CMaterialCalibration : public ui::Dialog {
 public:
  enum {
    IDD = 205,
    IDC_SET_NAME = 1061,
    IDC_SAVE_MAT = 1066,
    IDC_MOISTURE = 1242,
    IDC_MEASURE = 1243,
    IDC_SET_MAT = 1241,
    IDC_NAME = 1249,
    IDC_SET_TEMP = 1401,
    IDC_SAVE_TEMP = 1420,
    IDC_READ_TEMP = 1425,
    IDC_READ_MAT = 1429,
    IDC_CAL_LIST = 1468,
    IDC_SET_ACTIVE = 1473,
    IDC_DEFAULT = 1475,
    IDC_SET_DEFAULT = 1477,
  };
  static constexpr int kMatFields[6] = {1240, 1288, 1228, 1289, 1290, 1404};
  static constexpr int kTempFields[6] = {1406, 1409, 1411, 1413, 1415, 1417};
  static constexpr int kNone = 255;

  static constexpr const char* kHint = "Please select one calibration from Cal1 to Cal15 to operate";
  static constexpr const char* kMsgNameOk = "Succeeded to write the calibration name!";
  static constexpr const char* kMsgNameFailed = "Failed to write the calibration name!";
  static constexpr const char* kMsgMatOk = "Succeeded to write the material coefficients!";
  static constexpr const char* kMsgMatFailed = "Failed to write the material coefficients!";
  static constexpr const char* kMsgTempOk = "Succeeded to write the temperature coefficients";
  static constexpr const char* kMsgTempFailed = "Failed to write the temperature coefficients";
  static constexpr const char* kMsgActualItem = "The moisture is from the actual item!";

  CMaterialCalibration(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config, const std::string& folder);

  // Dialog values.
  std::string m_Name;
  std::array<float, 6> m_Mat{}, m_Temp{};
  int m_Default = 0;
  float m_Moisture = 0;

  const TCalibrationTable& ProbeSet() const { return m_Probe; }
  int Selected() const { return m_Selected; }

  void OnCalListClick(int row);
  void OnSetName();
  void OnSetMat();
  void OnSetTemp();
  void OnSaveMat();
  void OnReadMat();
  void OnSaveTemp();
  void OnReadTemp();
  void OnSetActive();
  void OnSetDefault();
  void OnMeasure();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  // Calibrations 1..15 only ("#0703" otherwise), with the fields taken over.
  bool Editable();
  void FillList();
  void LoadFields(int cal);

  CQRBBus& m_Bus;
  uint32_t m_SerialNo;
  CMatModuleData m_Data;
  std::string m_Folder;
  TCalibrationTable m_Probe{};
  int m_Selected = kNone;
};
