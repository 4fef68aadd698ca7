/*
 * A dialog of standard SDI-12 commands sent to one probe address, plus helpers shared with the
 * extended-command dialog: the message-box handler and ReadProbeAddress. Every handler that needs
 * an address follows the same order. It reads and checks the address from the fields, sends a
 * break on the bus's serial port through the dialog's own CSDI12Link, and runs one link command.
 * It then writes the answer into the read-only field beside its button, or shows a failure box.
 * The address query is the only handler that uses no typed address.
 */
#include "sdi12/SDI12Command.h"

#include <cstdio>

#include "kit/QRBBus.h"

// SDI-12 is spoken on the bus's line itself through the SDI-12 link, outside
// the QRB protocol: these commands take the bus object's port, not a probe access.

namespace {

// Two decimals each: 44.3, 21.05 and 0.4 give "M=44.30,T=21.05,EC=0.40".
std::string Values(float m, float t, float ec) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "M=%.2f,T=%.2f,EC=%.2f", static_cast<double>(m), static_cast<double>(t),
                static_cast<double>(ec));
  return buf;
}

}  // namespace

CSDI12Link::MessageHandler Sdi12MessageBoxes() {
  // The link supplies text and caption, and the box shows them with only an OK button and no icon.
  return [](const std::string& text, const std::string& caption) {
    ui::MessageBox(text, ui::Buttons::Ok, ui::Icon::None, caption);
  };
}

CSDI12Command::CSDI12Command(CQRBBus& bus, TConfiguration& /*config*/, char address)
    : ui::Dialog(IDD, "SDI-12 Command"), bus_(bus), link_(Sdi12MessageBoxes()) {
  // A zero address leaves the field empty, so a button that needs an address reports "False
  // address!" until one is typed.
  if (address != 0) m_ProbeAddress = std::string(1, address);
  using namespace ui::lay;
  // A read-only edit of the given width in characters, kept to the left by a stretch.
  auto result = [](int id, int chars) { return Row({Edit(id).Style(ui::style::ReadOnly).Chars(chars), Stretch()}); };
  // The buttons in one column (one width), each result beside its button.
  SetLayout(Column({
      Field("Probe Address:", Edit(IDC_PROBE_ADDRESS).Chars(4)),
      Row({Column({Button(IDC_GET_ACK, "Get Ack"), Button(IDC_SEND_ID, "Send Identification"),
                   Button(IDC_CHANGE_ADDRESS, "Change Address"), Button(IDC_ADDRESS_QUERY, "Address Query"),
                   Button(IDC_GET_VERIFICATION, "Get Verification"), Button(IDC_GET_MEASUREMENT, "Get Measurement"),
                   Button(IDC_GET_MEASUREMENT_CRC, "Get Measurement with CRC"),
                   Button(IDC_GET_CONCURRENT, "Get Concurrent Measurement"),
                   Button(IDC_GET_CONCURRENT_CRC, "Get Concurrent Measurement with CRC")}),
           Column({result(IDC_ACK_RESULT, 4), result(IDC_ID_RESULT, 34),
                   Row({Label("Enter the new address"), Edit(IDC_NEW_ADDRESS).Chars(4), Stretch()}),
                   result(IDC_QUERY_RESULT, 4), result(IDC_VERIFICATION_RESULT, 34), result(IDC_MEASUREMENT_RESULT, 34),
                   result(IDC_MEASUREMENT_CRC_RESULT, 34), result(IDC_CONCURRENT_RESULT, 34),
                   result(IDC_CONCURRENT_CRC_RESULT, 34)})}),
      ButtonRow({Button(ui::IDCANCEL, "Close")}),
  }));
  OnClick(IDC_GET_ACK, [this] { OnGetAck(); });
  OnClick(IDC_SEND_ID, [this] { OnSendIdentification(); });
  OnClick(IDC_CHANGE_ADDRESS, [this] { OnChangeAddress(); });
  OnClick(IDC_ADDRESS_QUERY, [this] { OnAddressQuery(); });
  OnClick(IDC_GET_VERIFICATION, [this] { OnGetVerification(); });
  // The four measurement buttons share OnMeasurement and differ only in start command, result
  // field and failure text.
  OnClick(IDC_GET_MEASUREMENT,
          [this] { OnMeasurement(CSDI12Link::kStartMeasurement, IDC_MEASUREMENT_RESULT, "Failed to get mesurement!"); });
  OnClick(IDC_GET_MEASUREMENT_CRC, [this] {
    OnMeasurement(CSDI12Link::kStartMeasurementCrc, IDC_MEASUREMENT_CRC_RESULT, "Failed to get mesurement!");
  });
  OnClick(IDC_GET_CONCURRENT,
          [this] { OnMeasurement(CSDI12Link::kStartConcurrent, IDC_CONCURRENT_RESULT, "Failed to get measurement!"); });
  OnClick(IDC_GET_CONCURRENT_CRC, [this] {
    OnMeasurement(CSDI12Link::kStartConcurrentCrc, IDC_CONCURRENT_CRC_RESULT, "Failed to get measurement!");
  });
}

void CSDI12Command::DoDataExchange(ui::DataExchange& dx) {
  dx.Text(IDC_PROBE_ADDRESS, m_ProbeAddress);
  dx.Text(IDC_NEW_ADDRESS, m_NewAddress);
}

bool ReadProbeAddress(ui::Dialog& dialog, const std::string& text, int addressId, char& address) {
  // UpdateData(true) copies the edits into the dialog's strings. Because text refers to one of
  // those strings, it already holds the fresh value when checked below.
  if (!dialog.UpdateData(true)) return false;
  if (text.empty() || !CSDI12Link::ValidAddress(text[0])) {
    ui::MessageBox(kMsgFalseAddress);
    dialog.GotoDlgCtrl(addressId);
    return false;
  }
  // Only the first character counts: typing "12" addresses probe '1'.
  address = text[0];
  return true;
}

bool CSDI12Command::ReadAddress(char& address) { return ReadProbeAddress(*this, m_ProbeAddress, IDC_PROBE_ADDRESS, address); }

void CSDI12Command::OnGetAck() {
  char a = 0;
  if (!ReadAddress(a)) return;
  CSerialPort* port = &bus_.m_SerialPort;
  link_.Break(port);
  // The link accepts only an answer of the address followed by CR LF, so the field just echoes the
  // address that answered.
  if (link_.Acknowledge(port, a)) SetDlgItemText(IDC_ACK_RESULT, std::string(1, a));
  else ui::MessageBox("Failed to get Ack!");
}

void CSDI12Command::OnSendIdentification() {
  char a = 0;
  if (!ReadAddress(a)) return;
  CSerialPort* port = &bus_.m_SerialPort;
  link_.Break(port);
  if (!link_.Identification(port, a)) {
    ui::MessageBox("Failed to get ID!");
    return;
  }
  // The answer without its CR LF, right-aligned in 32 characters.
  std::string id = link_.ResponseText();
  while (!id.empty() && (id.back() == '\r' || id.back() == '\n')) id.pop_back();
  char buf[64];
  // A 30-character identification gets two leading spaces from the %32s padding.
  std::snprintf(buf, sizeof buf, "%32s", id.c_str());
  SetDlgItemText(IDC_ID_RESULT, buf);
}

void CSDI12Command::OnChangeAddress() {
  char a = 0;
  if (!ReadAddress(a)) return;
  // A new address lies, as text, between "0" and "9", "A" and "Z" or "a" and "z".
  const std::string& n = m_NewAddress;
  // The comparisons run on the whole string: "B" passes as lying between "A" and "Z", and an empty
  // text fails because it sorts before "0".
  const bool valid = (n >= "0" && n <= "9") || (n >= "A" && n <= "Z") || (n >= "a" && n <= "z");
  if (!valid || n.empty() || !CSDI12Link::ValidAddress(n[0])) {
    ui::MessageBox(kMsgFalseAddress);
    GotoDlgCtrl(IDC_NEW_ADDRESS);
    return;
  }
  CSerialPort* port = &bus_.m_SerialPort;
  link_.Break(port);
  // Only n[0] is sent, and the link succeeds only when the probe answers with that new address.
  if (!link_.ChangeAddress(port, a, n[0])) {
    ui::MessageBox("Failed to change address!");
    return;
  }
  // The address field follows the probe to its new address, so later buttons reach it.
  m_ProbeAddress = std::string(1, n[0]);
  SetDlgItemText(IDC_PROBE_ADDRESS, m_ProbeAddress);
}

void CSDI12Command::OnAddressQuery() {
  CSerialPort* port = &bus_.m_SerialPort;
  link_.Break(port);
  char a = 0;
  // The address check is skipped here. The answer's first character is shown whatever it is,
  // provided CR LF follows it.
  if (link_.AddressQuery(port, a)) SetDlgItemText(IDC_QUERY_RESULT, std::string(1, a));
  else ui::MessageBox("Failed to query!");
}

void CSDI12Command::OnGetVerification() {
  char a = 0;
  if (!ReadAddress(a)) return;
  CSerialPort* port = &bus_.m_SerialPort;
  link_.Break(port);
  int sys = 0, app = 0;
  if (!link_.Verification(port, a, sys, app)) {
    ui::MessageBox("Failed to get verification!");
    return;
  }
  char buf[64];
  // For example "SysErr=0,AppErr=12".
  std::snprintf(buf, sizeof buf, "SysErr=%d,AppErr=%d", sys, app);
  SetDlgItemText(IDC_VERIFICATION_RESULT, buf);
}

void CSDI12Command::OnMeasurement(int code, int resultId, const char* failure) {
  char a = 0;
  if (!ReadAddress(a)) return;
  CSerialPort* port = &bus_.m_SerialPort;
  link_.Break(port);
  char answered = 0;
  float m = 0, t = 0, ec = 0;
  // Measurement returns only after the probe's announced time, at least kMeasurementWaitMs, and
  // the data request that follows it.
  if (!link_.Measurement(port, a, code, answered, m, t, ec)) {
    ui::MessageBox(failure);
    return;
  }
  SetDlgItemText(resultId, Values(m, t, ec));
}
