// CAnalogSimulate: dialog 194 "Simulate Analog Output", opened from dialog 166.
// It puts the probe into event 2 and drives its outputs with an entered
// moisture and temperature, each a share in percent of its range; closing
// returns the probe to event 0.
#pragma once

#include <cstdint>

#include "kit/AnalogData.h"
#include "ui/Dialog.h"

class CQRBBus;

class CAnalogSimulate : public ui::Dialog {
 public:
  enum { IDD = 194 };
  enum : int { IDC_MOISTURE = 1275, IDC_TEMPERATURE = 1276, IDC_SET = 1060 };

  // The moisture and temperature ranges as dialog 166 last showed them.
  CAnalogSimulate(CQRBBus& bus, uint32_t serialNo, int moistMin, int moistMax, int tempMin, int tempMax);

  float m_Moisture = 0;     // % of the moisture range
  float m_Temperature = 0;  // % of the temperature range

  bool InAnalogOutputEvent() const { return inEvent2_; }

 protected:
  bool OnInitDialog() override;
  void OnDestroy() override;
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  void OnSet();

  CQRBBus& bus_;
  uint32_t serialNo_;
  int moistMin_, moistMax_, tempMin_, tempMax_;
  CAnalogData data_;
  bool inEvent2_ = false;
};
