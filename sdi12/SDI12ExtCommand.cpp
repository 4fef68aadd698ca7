/*
 * A dialog for the probe's extended SDI-12 commands, reading or setting its protocol and its
 * calibration number. It shares ReadProbeAddress and the message-box handler with the standard
 * command dialog. Like that dialog, it sends a break before each command on the bus's serial port
 * through its own CSDI12Link. The drop-list choices reach the handlers through DoDataExchange,
 * which runs when ReadProbeAddress calls UpdateData.
 */
#include "sdi12/SDI12ExtCommand.h"

#include <cstdio>

#include "kit/QRBBus.h"
#include "sdi12/SDI12Command.h"

// SDI-12 is spoken on the bus's line itself through the SDI-12 link, outside
// the QRB protocol: these commands take the bus object's port, not a probe access.

CSDI12ExtCommand::CSDI12ExtCommand(CQRBBus& bus, TConfiguration& /*config*/, char address)
    : ui::Dialog(IDD, "SDI-12 Extended Command"), bus_(bus), link_(Sdi12MessageBoxes()) {
  // A zero address leaves the field empty until the user types one.
  if (address != 0) m_ProbeAddress = std::string(1, address);
  std::vector<std::string> numbers;
  // Offers "1" to "15", the same range OnSetCalibration accepts.
  for (int i = 1; i <= 15; ++i) numbers.push_back(std::to_string(i));
  using namespace ui::lay;
  auto result = [](int id) { return Edit(id).Style(ui::style::ReadOnly).Chars(8); };
  SetLayout(Column({
      Field("Probe Address:", Edit(IDC_PROBE_ADDRESS).Chars(4)),
      Group("Protocol", {
          Row({Button(IDC_GET_PROTOCOL, "Get Protocol").Width(130), result(IDC_PROTOCOL_RESULT), Stretch()}),
          Row({Button(IDC_SET_PROTOCOL, "Set Protocol").Width(130), DropList(IDC_PROTOCOL).Items({"QRB", "SDI-12"}).Chars(8),
               Stretch()}),
      }),
      Group("Calibration", {
          Row({Button(IDC_GET_CALIBRATION, "Get Calibration").Width(130), result(IDC_CALIBRATION_RESULT), Stretch()}),
          Row({Button(IDC_SET_CALIBRATION, "Set Calibration").Width(130), DropList(IDC_CALIBRATION).Items(numbers).Chars(8),
               Stretch()}),
      }),
      ButtonRow({Button(ui::IDCANCEL, "Close")}),
  }));
  OnClick(IDC_GET_PROTOCOL, [this] { OnGetProtocol(); });
  OnClick(IDC_SET_PROTOCOL, [this] { OnSetProtocol(); });
  OnClick(IDC_GET_CALIBRATION, [this] { OnGetCalibration(); });
  OnClick(IDC_SET_CALIBRATION, [this] { OnSetCalibration(); });
}

void CSDI12ExtCommand::DoDataExchange(ui::DataExchange& dx) {
  dx.Text(IDC_PROBE_ADDRESS, m_ProbeAddress);
  dx.ComboString(IDC_PROTOCOL, m_Protocol);
  dx.ComboString(IDC_CALIBRATION, m_Calibration);
}

bool CSDI12ExtCommand::ReadAddress(char& address) {
  return ReadProbeAddress(*this, m_ProbeAddress, IDC_PROBE_ADDRESS, address);
}

void CSDI12ExtCommand::OnGetProtocol() {
  char a = 0;
  if (!ReadAddress(a)) return;
  CSerialPort* port = &bus_.m_SerialPort;
  link_.Break(port);
  char p = 0;
  if (!link_.GetProtocol(port, a, p)) {
    ui::MessageBox("Failed to get protocol!");
    return;
  }
  // '0' is shown as QRB, and any other character, not only '1', is shown as SDI-12.
  SetDlgItemText(IDC_PROTOCOL_RESULT, p == '0' ? "QRB" : "SDI-12");
}

void CSDI12ExtCommand::OnSetProtocol() {
  char a = 0;
  if (!ReadAddress(a)) return;
  // Any selection other than "QRB" sends '1'.
  const char p = m_Protocol == "QRB" ? '0' : '1';
  CSerialPort* port = &bus_.m_SerialPort;
  link_.Break(port);
  if (!link_.SetProtocol(port, a, p)) {
    ui::MessageBox("Failed to set protocol!");
    return;
  }
  // Only the change to QRB gets a note, because the probe needs a power cycle before it answers on
  // QRB. A successful switch to SDI-12 shows nothing.
  if (p == '0') ui::MessageBox(kMsgChangedToQrb);
}

void CSDI12ExtCommand::OnGetCalibration() {
  char a = 0;
  if (!ReadAddress(a)) return;
  CSerialPort* port = &bus_.m_SerialPort;
  link_.Break(port);
  int n = 0;
  if (!link_.GetCalibration(port, a, n)) {
    ui::MessageBox("Failed to get calibration!");
    return;
  }
  SetDlgItemText(IDC_CALIBRATION_RESULT, std::to_string(n));
}

void CSDI12ExtCommand::OnSetCalibration() {
  char a = 0;
  if (!ReadAddress(a)) return;
  int n = 0;
  // "7" gives 7, while text without a leading number or a value outside 1 to 15 is refused before
  // anything is sent.
  if (std::sscanf(m_Calibration.c_str(), "%d", &n) != 1 || n < 1 || n > 15) {
    ui::MessageBox("The calibration should be from 1 to 15!");
    return;
  }
  CSerialPort* port = &bus_.m_SerialPort;
  link_.Break(port);
  // The link sends the number as two digits, 7 as "07", and succeeds only when the probe echoes
  // both digits back.
  if (link_.SetCalibration(port, a, n)) ui::MessageBox("Succeeded to set calibration!");
  else ui::MessageBox("Failed to set calibration!");
}
