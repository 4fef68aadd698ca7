/*
 * A production test dialog with a strict order of use. OnInitDialog records whether the serial
 * port was open and its line settings. OnMeasure reformats the port for SDI-12 and asks one probe
 * for a measurement, and OnDestroy puts the recorded settings back. The moisture lands in a
 * one-column report whose row colour gives the verdict against kLowest and kHighest.
 */
#include "sdi12/SDI12AddressOneTest.h"

#include <cstdio>

#include "kit/Configuration.h"
#include "kit/Operations.h"
#include "kit/ProgDlg.h"
#include "kit/QRBBus.h"
#include "sdi12/SDI12Command.h"

CSDI12AddressOneTest::CSDI12AddressOneTest(CQRBBus& bus, TConfiguration& config)
    : ui::Dialog(IDD, "SDI12 Test with Address 1"), bus_(bus), config_(config), link_(Sdi12MessageBoxes()) {
  using namespace ui::lay;
  SetLayout(Column({
      Label("1. Set the Power on 12V. "),
      Label("2. Switch the power off."),
      Label("3. Connect the probe with SDI12 bus."),
      Label("4. Switch the power on."),
      Label("5. Insert the probe into the wet glass bean and then click the button to measure."),
      Label("6. The measured moisture must be from 42% to 47%."),
      Label("7. Click the button to close the dialog."),
      Row({Report(IDC_RESULT).Style(ui::style::FullRowSelect).Size(240, 60), DefButton(IDC_MEASURE, "Measure")}),
      ButtonRow({Button(ui::IDCANCEL, "Close")}),
  }));
  OnClick(IDC_MEASURE, [this] { OnMeasure(); });
}

bool CSDI12AddressOneTest::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  // savedOpen_ is true only when the port was open and its state could be read, and OnDestroy
  // restores saved_ only in that case.
  savedOpen_ = bus_.m_SerialPort.IsOpen() && bus_.m_SerialPort.GetCommState(saved_);
  ui::ReportList& list = List(IDC_RESULT);
  while (list.GetColumnCount() > 0) list.DeleteColumn(0);
  list.InsertColumn(0, "No.", 200, ui::Align::Right);
  return true;
}

void CSDI12AddressOneTest::OnDestroy() {
  CSerialPort& port = bus_.m_SerialPort;
  if (!port.IsOpen()) return;
  DCB qrb;  // 9600 baud, 8 data bits, odd parity, two stop bits, DTR and RTS off
  port.SetCommState(savedOpen_ ? saved_ : qrb);
}

char CSDI12AddressOneTest::Address() const {
  // Index 18 of the first table entry's ProbeName is where CSDI12Link::FillSysPara stores the
  // SDI-12 address. A zero or any other non-address character there gives '1'.
  const char a = bus_.m_SysPara[0].ProbeName[18];
  return CSDI12Link::ValidAddress(a) ? a : '1';
}

void CSDI12AddressOneTest::OnMeasure() {
  CSerialPort& port = bus_.m_SerialPort;
  CProgDlg progress;
  progress.Create(this);
  progress.SetStatus("Now Measuring,Please Wait 5s ...");
  progress.SetRange(1, 10);
  progress.SetStep(1);
  progress.SetPos(1);
  // Starts from the port's current state so that only the line format changes: SDI-12 baud, 7 data
  // bits, even parity, one stop bit, DTR and RTS off.
  DCB dcb;
  port.GetCommState(dcb);
  dcb.BaudRate = CSDI12Link::kSdi12Baud;
  dcb.ByteSize = 7;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fDtrControl = 0;
  dcb.fRtsControl = 0;
  port.SetCommState(dcb);
  const char a = Address();
  char answered = 0;
  float m = 0, t = 0, ec = 0;
  bool ok = false;
  // Up to five tries, each after a fresh break, with a 200 pause after a failed try. The first
  // success ends the loop.
  for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
    link_.Break(&port);
    ok = link_.Measurement(&port, a, CSDI12Link::kStartMeasurement, answered, m, t, ec) != 0;
    if (!ok) port.Delay(200);
  }
  progress.DestroyWindow();
  if (!ok) {
    ui::MessageBox("Failed to get measurement!");
    return;
  }
  font_ = ui::Font{"Arial", 14, 300};
  // Both bounds are inclusive: 42.00 and 47.00 are green, 41.99 and 47.01 are red.
  color_ = m >= kLowest && m <= kHighest ? ui::Rgb(0, 255, 0) : ui::Rgb(255, 0, 0);
  ui::ReportList& list = List(IDC_RESULT);
  list.DeleteAllItems();
  char text[32];
  // %8.2f right-aligns in eight characters, so 44.3 shows as "   44.30".
  std::snprintf(text, sizeof text, "%8.2f", static_cast<double>(m));
  list.InsertItem(0, text);
  // The list draws a row colour as its background: the verdict shows at a glance.
  list.SetItemColor(0, color_);
}

namespace sdi12 {

}  // namespace sdi12
