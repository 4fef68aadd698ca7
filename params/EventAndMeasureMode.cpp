/*
 * Reads and sets a probe's event and its normal-measure mode through kit::ProbeAccess.
 * CEventModeData keeps the raw event byte, which the dialog splits into an event number and a
 * status. OnInitDialog reads the event, mode, sleep mode, sleep time and wait time. ApplyEnabling
 * enables the mode controls only when event 0 is selected, and of those only the ones the chosen
 * mode uses. Both Set handlers read back from the probe afterwards, so the dialog shows what the
 * probe holds.
 */
#include "params/EventAndMeasureMode.h"

#include "kit/ProbeAccess.h"
#include "kit/QRBBus.h"

int CEventModeData::ReadEvent() {
  uint8_t value = 0;
  if (!kit::ProbeAccess(bus_, serialNo_).GetEvent(&value)) return 0;
  eventByte_ = value;
  return 1;
}

CEventAndMeasureMode::CEventAndMeasureMode(CQRBBus& bus, uint32_t serialNo)
    : ui::Dialog(IDD, "Event & Measure Mode"), bus_(bus), serialNo_(serialNo), event_(bus, serialNo) {
  using namespace ui::lay;
  SetLayout(Column({
      Group("Event",
            {
                Field("Event Name", DropList(IDC_EVENT)
                                        .Items({"Normal Measure", "TDR Scan", "Analog Output", "ASIC TC",
                                                "Self Test", "MatTempSensor"})
                                        .Chars(18)),
                Field("Enter", Edit(IDC_ENTERED).Style(ui::style::ReadOnly).Chars(4)),
                Row({Stretch(), Button(IDC_SET_EVENT, "Set Event")}),
            }),
      Group("Mode in Normal Measure",
            {
                Field("Mode", DropList(IDC_MODE).Items({"A  OnRequest", "B  Single", "C  Cyclic"}).Chars(18)),
                Field("Sleep Time(s)", Edit(IDC_SLEEP_TIME).Chars(12)),
                Field("Enter Sleep", DropList(IDC_SLEEP_MODE).Items({"No Enter", "Enter"}).Chars(12)),
                Field("Wait Time(s)", Edit(IDC_WAIT_TIME).Chars(12)),
                Row({Stretch(), Button(IDC_SET_MODE, " Set Measure Mode \nand Sleep/Wait Time").Size(170, 44)}),
            }),
      ButtonRow({Button(ui::IDCANCEL, "Close")}),
  }));
  On(IDC_EVENT, ui::Event::SelChange, [this](const ui::Notification&) { OnEventChange(); });
  On(IDC_MODE, ui::Event::SelChange, [this](const ui::Notification&) { OnModeChange(); });
  OnClick(IDC_SET_EVENT, [this] { OnSetEvent(); });
  OnClick(IDC_SET_MODE, [this] { OnSetMeasureMode(); });
}

void CEventAndMeasureMode::DoDataExchange(ui::DataExchange& dx) {
  dx.ComboIndex(IDC_EVENT, m_EventNo);
  dx.Text(IDC_ENTERED, m_Entered);
  dx.ComboIndex(IDC_MODE, m_MeasureMode);
  dx.Text(IDC_SLEEP_TIME, m_SleepTime);
  dx.ComboIndex(IDC_SLEEP_MODE, m_SleepMode);
  dx.Text(IDC_WAIT_TIME, m_WaitTime);
}

void CEventAndMeasureMode::ReadEvent() {
  if (event_.ReadEvent()) {
    m_EventNo = event_.EventNumber();
    m_EventStatus = event_.EventStatus();
  } else {
    // On failure m_EventNo and m_EventStatus keep their previous values, and m_Entered below is
    // rebuilt from the old status.
    ui::MessageBox("#0507,Failed to get the event!");
  }
  // For example, an event byte of 0x82 gives event 2 and status 0x80, so "Y" is shown.
  m_Entered = m_EventStatus == CEventModeData::kEntered ? "Y" : "N";
}

void CEventAndMeasureMode::ReadModeAndSleepMode() {
  uint8_t mode = 0;
  if (!kit::ProbeAccess(bus_, serialNo_).GetMeasureMode(&mode)) {
    ui::MessageBox("#0501,Failed to get the measuring mode!");
    // A failed mode read skips the sleep-mode read, and both members keep their previous values.
    return;
  }
  m_MeasureMode = mode;
  uint8_t sleep = 0;
  if (!kit::ProbeAccess(bus_, serialNo_).GetSleepMode(&sleep)) {
    ui::MessageBox("#0509,Failed to get the sleep mode!");
    return;
  }
  m_SleepMode = sleep;
}

bool CEventAndMeasureMode::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  ReadEvent();
  ReadModeAndSleepMode();
  uint32_t sleepTime = 0;
  // The wait time is read only when the sleep-time read succeeded.
  if (!kit::ProbeAccess(bus_, serialNo_).GetSleepTimeOfModeC(&sleepTime)) {
    ui::MessageBox("#0503,Failed to get the sleep time of Mode C!");
  } else {
    m_SleepTime = sleepTime;
    uint16_t wait = 0;
    if (!kit::ProbeAccess(bus_, serialNo_).GetWaitTimeOfModeB(&wait))
      ui::MessageBox("#0505,Failed to get the wait time of Mode B!");
    else
      m_WaitTime = static_cast<int16_t>(wait);
  }
  ApplyEnabling();
  return true;
}

void CEventAndMeasureMode::ApplyEnabling() {
  const int modeControls[] = {IDC_MODE, IDC_SLEEP_TIME, IDC_WAIT_TIME, IDC_SET_MODE, IDC_SLEEP_MODE};
  // Any event other than 0, Normal Measure, disables every mode control.
  if (m_EventNo != 0) {
    for (int id : modeControls) EnableDlgItem(id, false);
  } else {
    EnableDlgItem(IDC_MODE, true);
    EnableDlgItem(IDC_SET_MODE, true);
    // While no mode is known (-1), the sleep and wait controls keep their state. Mode C (2) uses
    // the sleep time and sleep mode, and mode B (1) uses the wait time.
    if (m_MeasureMode >= 0 && m_MeasureMode <= 2) {
      EnableDlgItem(IDC_SLEEP_TIME, m_MeasureMode == 2);
      EnableDlgItem(IDC_SLEEP_MODE, m_MeasureMode == 2);
      EnableDlgItem(IDC_WAIT_TIME, m_MeasureMode == 1);
    }
  }
  UpdateData(false);
}

void CEventAndMeasureMode::OnEventChange() {
  // The selection is read directly rather than through UpdateData(true), so the other edits are
  // not validated. m_Entered is cleared because the newly chosen event has not been entered yet.
  m_EventNo = Combo(IDC_EVENT).GetCurSel();
  m_Entered.clear();
  ApplyEnabling();
}

void CEventAndMeasureMode::OnModeChange() {
  m_MeasureMode = Combo(IDC_MODE).GetCurSel();
  ApplyEnabling();
}

void CEventAndMeasureMode::OnSetEvent() {
  if (!UpdateData(true)) return;
  if (kit::ProbeAccess(bus_, serialNo_).EnterEvent(static_cast<uint8_t>(m_EventNo)))
    m_EventStatus = CEventModeData::kEntered;
  else
    ui::MessageBox("#0508,Failed to set the event!");
  // When the read succeeds, it replaces the status set above with the probe's own.
  ReadEvent();
  ApplyEnabling();
}

void CEventAndMeasureMode::OnSetMeasureMode() {
  if (!UpdateData(true)) return;
  const kit::ProbeAccess probe(bus_, serialNo_);
  // Each value is read back after its write: one the probe acknowledges but
  // holds otherwise is told with what differs and fails the step.
  const auto held = [&](const kit::TVerifiedWrite& written, const char* what) {
    probe.ShowDifference(what, written);
    return written.Stored();
  };
  // An immediately called lambda: a return at the first failure skips the later writes and the
  // success message but still reaches the re-read below.
  [&] {
    if (!held(probe.SetMeasureModeVerified(static_cast<uint8_t>(m_MeasureMode)), "the measuring mode")) {
      ui::MessageBox("#0502,Failed to set the measuring mode!");
      return;
    }
    // Mode C writes the sleep time and then the sleep mode; mode B writes the wait time; mode A
    // writes only the mode.
    if (m_MeasureMode == 2) {
      if (!held(probe.SetSleepTimeOfModeCVerified(static_cast<uint32_t>(m_SleepTime)), "the sleep time of Mode C")) {
        ui::MessageBox("#0504,Failed to set the sleep time of Mode C!");
        return;
      }
      if (!held(probe.SetSleepModeVerified(static_cast<uint8_t>(m_SleepMode)), "the sleep mode")) {
        ui::MessageBox("#0510,Failed to set the sleep mode!");
        return;
      }
    }
    if (m_MeasureMode == 1) {
      // Casting back to 16 bits restores the probe's unsigned value, so -25536 is sent as 40000.
      if (!held(probe.SetWaitTimeOfModeBVerified(static_cast<uint16_t>(m_WaitTime)), "the wait time of Mode B")) {
        ui::MessageBox("#0506,Failed to set the wait time of Mode B!");
        return;
      }
    }
    ui::MessageBox("Set the measuring mode successfully!");
  }();
  // Only the mode and sleep mode are read back; the sleep and wait times keep the values that were
  // typed.
  ReadModeAndSleepMode();
  ApplyEnabling();
}
