// CTC: dialog 202 "Temp Compensation" (the probe list's "Electronic
// Temperature Compensation"): shows a1, the linear coefficient of the
// probe's ASIC compensation polynomial (device calibration parameter 1), and
// replaces the whole polynomial by 0, New TempComp, 0, 0, 0, 0.
//
// Writing throws away a compensation of higher order that an ASIC TC run
// wrote (a0 or a2..a5 not 0), or one that could not be read: the dialog asks
// before it does so, No being the default.
#pragma once

#include <cstdint>

#include "probemath/Calculate.h"
#include "ui/Dialog.h"
#include "kit/QRBBus.h"

class CTC : public ui::Dialog {
 public:
  enum { IDD = 202 };
  enum : int { IDC_NOW_TEMP_COMP = 1287, IDC_NEW_TEMP_COMP = 1288, IDC_SET_TEMP_COMP = 1060 };

  static constexpr const char* kMsgSucceeded = "Succeeded to set TC!";
  static constexpr const char* kMsgFailed = "Failed to set TC!";
  static constexpr const char* kMsgReplaceHigherOrder =
      "#2230,The probe holds an ASIC compensation with more than the linear coefficient!\n"
      "Set TempComp replaces it by 0, New TempComp, 0, 0, 0, 0.\nDo you want to go on?";
  static constexpr const char* kMsgReplaceUnread =
      "#2231,The probe's ASIC compensation could not be read!\n"
      "Set TempComp replaces it by 0, New TempComp, 0, 0, 0, 0.\nDo you want to go on?";

  CTC(CQRBBus& bus, CSerialPort& port, uint32_t serialNo);

  float m_NowTempComp = 0;
  float m_NewTempComp = 0;

  bool SetRead() const { return m_Read; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  void OnSetTempComp();

  CQRBBus& m_Bus;
  CSerialPort& m_Port;
  uint32_t m_SerialNo;
  TCoeffsSingle m_ProbeSet{};  // the probe's set as last read or written
  bool m_Read = false;
};
