/*
 * Shows the simulate dialog and, while it is open, keeps the probe in event 2 so that Set can
 * drive both analog outputs. OnInitDialog enters the event and enables Set only on success. OnSet
 * turns each entered percentage into a value within the range given to the constructor and writes
 * both values. OnDestroy returns the probe to event 0.
 */
#include "params/AnalogSimulate.h"

#include "params/AnalogOutputEvent.h"

CAnalogSimulate::CAnalogSimulate(CQRBBus& bus, uint32_t serialNo, int moistMin, int moistMax, int tempMin,
                                 int tempMax)
    : ui::Dialog(IDD, "Simulate Analog Output"),
      bus_(bus),
      serialNo_(serialNo),
      moistMin_(moistMin),
      moistMax_(moistMax),
      tempMin_(tempMin),
      tempMax_(tempMax),
      data_(bus, serialNo) {
  using namespace ui::lay;
  SetLayout(Column({
      Row({
          Column({
              Label("0--100.0"),
              Field("Moisture", Edit(IDC_MOISTURE).Chars(8)),
              Field("Temperature", Edit(IDC_TEMPERATURE).Chars(8)),
          }),
          Label("  4-20mA:\n     0--4mA\n   25--8mA\n   50--12mA\n   75--16mA\n 100--20mA"),
      }),
      ButtonRow({Button(IDC_SET, "Set"), Button(ui::IDCANCEL, "Close")}),
  }));
  OnClick(IDC_SET, [this] { OnSet(); });
}

void CAnalogSimulate::DoDataExchange(ui::DataExchange& dx) {
  // Shares of the ranges in percent.
  dx.Text(IDC_MOISTURE, m_Moisture);
  // A percentage outside 0..100 fails UpdateData(true), so OnSet writes nothing.
  dx.MinMax(IDC_MOISTURE, m_Moisture, 0.0f, 100.0f);
  dx.Text(IDC_TEMPERATURE, m_Temperature);
  dx.MinMax(IDC_TEMPERATURE, m_Temperature, 0.0f, 100.0f);
}

bool CAnalogSimulate::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  inEvent2_ = params::EnterAnalogOutputEvent(bus_, serialNo_);
  // The outputs are driven only in an entered event 2.
  EnableDlgItem(IDC_SET, inEvent2_);
  return true;
}

void CAnalogSimulate::OnDestroy() {
  // inEvent2_ is cleared only when the return succeeded; a failed return warns only if event 2 had
  // been entered.
  if (params::LeaveAnalogOutputEvent(bus_, serialNo_, inEvent2_)) inEvent2_ = false;
}

void CAnalogSimulate::OnSet() {
  if (!inEvent2_ || !UpdateData(true)) return;
  // The ranges are the constructor's copies, so edits made in the dialog that opened this one
  // after it opened are not seen.
  params::WriteTestOutput(data_, CAnalogData::ShareOfRange(moistMin_, moistMax_, m_Moisture),
                          CAnalogData::ShareOfRange(tempMin_, tempMax_, m_Temperature));
}
