// CSelfTestDlg: dialog 171 "Self Test" for the probe selected in the probe
// list. Opening unlocks the probe, puts it into event 4 and reads its power
// voltage; "Test" starts the chosen test; every way out returns the probe to
// event 0. Each test run adds a row to a read-only result list: the test, its
// four bytes, PASS or FAIL with the probe's status text, and the power voltage
// read just after it.
#pragma once

#include <cstdint>
#include <string>

#include "ui/Dialog.h"
#include "production/SelfTest.h"
#include "production/ServiceUnlock.h"

class CQRBBus;

class CSelfTestDlg : public ui::Dialog {
 public:
  enum { IDD = 171 };
  enum : int {
    IDC_WHICH_TEST = 1104,
    IDC_PARA1 = 1105,
    IDC_PARA2 = 1106,
    IDC_PARA3 = 1107,
    IDC_TEST = 1060,
    IDC_POWER_VOLTAGE = 1108,
    IDC_READ = 1109,
    IDC_RESULTS = 1110,
  };
  enum { kResultTest, kResultBytes, kResultVerdict, kResultVoltage };

  CSelfTestDlg(CQRBBus& bus, uint32_t serialNo);

  int m_TestNo = 0;
  uint8_t m_Para1 = 0, m_Para2 = 0, m_Para3 = 0;
  float m_PowerVoltage = 0;

  // The probe answered the switch to event 4 and has not left it.
  bool InSelfTestEvent() const { return inEvent4_; }

 protected:
  bool OnInitDialog() override;
  void OnDestroy() override;
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  bool Open();
  void OnSelectTest();
  void OnTest();
  void OnRead();
  void AddResult(const std::string& verdict, bool voltageRead, float volts);

  CQRBBus& bus_;
  uint32_t serialNo_;
  CServiceUnlock unlock_;
  CSelfTest selfTest_;
  bool inEvent4_ = false;
};

namespace production {
}  // namespace production
