// Event and measuring mode of one probe: CEventModeData reads the event byte,
// CEventAndMeasureMode is dialog 170 "Event & Measure Mode".
#pragma once

#include <cstdint>
#include <string>

#include "ui/Dialog.h"

class CQRBBus;

// The probe's event byte (action parameter 3): event number in the low four
// bits, status flags in the high four bits (0x80: the event is entered).
class CEventModeData {
 public:
  CEventModeData(CQRBBus& bus, uint32_t serialNo) : bus_(bus), serialNo_(serialNo) {}
  // Reads the event byte with GetEvent; on failure the halves keep their values.
  int ReadEvent();
  int EventNumber() const { return eventByte_ & 0x0F; }
  uint8_t EventStatus() const { return static_cast<uint8_t>(eventByte_ & 0xF0); }
  static constexpr uint8_t kEntered = 0x80;

 private:
  CQRBBus& bus_;
  uint32_t serialNo_;
  uint8_t eventByte_ = 0;
};

class CEventAndMeasureMode : public ui::Dialog {
 public:
  enum { IDD = 170 };
  enum : int {
    IDC_EVENT = 1095,
    IDC_ENTERED = 1096,
    IDC_SET_EVENT = 1097,
    IDC_MODE = 1465,
    IDC_SLEEP_TIME = 1099,
    IDC_SLEEP_MODE = 1210,
    IDC_WAIT_TIME = 1208,
    IDC_SET_MODE = 1100,
  };

  CEventAndMeasureMode(CQRBBus& bus, uint32_t serialNo);

  int m_EventNo = -1;
  uint8_t m_EventStatus = 0;
  std::string m_Entered;
  int m_MeasureMode = -1;
  uint32_t m_SleepTime = 0;  // mode C, seconds
  int16_t m_WaitTime = 0;    // mode B, seconds; the probe's 16 bits shown signed
  int m_SleepMode = 0;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  void ReadEvent();
  void ReadModeAndSleepMode();
  void ApplyEnabling();
  void OnEventChange();
  void OnModeChange();
  void OnSetEvent();
  void OnSetMeasureMode();

  CQRBBus& bus_;
  uint32_t serialNo_;
  CEventModeData event_;
};
