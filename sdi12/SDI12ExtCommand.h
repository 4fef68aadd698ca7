// CSDI12ExtCommand: dialog 210 "SDI-12 Extended Command". The probe's own
// SDI-12 commands: which protocol it speaks (and switching it back to QRB) and
// which calibration it uses. Opened from the SDI-12 probe list with the
// selected probe's address; every button acts on the address shown.
#pragma once

#include <string>

#include "ui/Dialog.h"
#include "sdi12/SDI12Link.h"

class CQRBBus;
struct TConfiguration;

class CSDI12ExtCommand : public ui::Dialog {
 public:
  enum { IDD = 210 };
  enum : int {
    IDC_GET_PROTOCOL = 1349,
    IDC_SET_PROTOCOL = 1350,
    IDC_GET_CALIBRATION = 1351,
    IDC_SET_CALIBRATION = 1352,
    IDC_PROTOCOL_RESULT = 1358,
    IDC_CALIBRATION_RESULT = 1359,
    IDC_PROTOCOL = 1361,
    IDC_CALIBRATION = 1362,
    IDC_PROBE_ADDRESS = 1287,
  };

  CSDI12ExtCommand(CQRBBus& bus, TConfiguration& config, char address);

  std::string m_ProbeAddress;
  std::string m_Protocol = "QRB";   // combo 1361
  std::string m_Calibration = "1";  // combo 1362

  static constexpr const char* kMsgChangedToQrb =
      "The protocol has been changed to QRB.\nPlease switch the probe off and then\nswitch it on in order to use QRB!";

 protected:
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  bool ReadAddress(char& address);
  void OnGetProtocol();
  void OnSetProtocol();
  void OnGetCalibration();
  void OnSetCalibration();

  CQRBBus& bus_;
  CSDI12Link link_;
};
