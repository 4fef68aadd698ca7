/*
 * Scans SDI-12 addresses on the bus's serial port and lists the probes that answer. OnInitDialog
 * notes whether the port was open and its line settings, so that RestoreLine can put them back
 * when the dialog is destroyed. OnScan reopens the port for SDI-12 and clears the bus's probe
 * table. It then acknowledges each address from Candidates, asks each responder for its
 * identification to fill bus_.m_SysPara, and has FillList draw the table. OnListClick keeps
 * m_SelectedRow and bus_.m_SelectedIndex in step, and SelectedAddress hands that row's address
 * (name character 18) to the command dialogs opened from the menu.
 */
#include "sdi12/SDI12ProbeList.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/Configuration.h"
#include "ui/Format.h"
#include "kit/Operations.h"
#include "kit/ProgDlg.h"
#include "kit/QRBBus.h"
#include "sdi12/SDI12Command.h"
#include "sdi12/SDI12ExtCommand.h"
#include "sdi12/SDI12Test.h"

using ui::Format;

namespace {

// Time between two candidate addresses and after the address scan.
constexpr uint32_t kPauseMs = 200;

}  // namespace

CSDI12ProbeList::CSDI12ProbeList(TConfiguration& config, CQRBBus& bus)
    : ui::Dialog(IDD, "Probe List with SDI-12"), config_(config), bus_(bus), link_(Sdi12MessageBoxes()) {
  using namespace ui::lay;
  SetLayout(Column({
      Report(IDC_LIST).Style(ui::style::FullRowSelect | ui::style::GridLines).Size(500, 220).Stretch(1),
      Row({Group("Probe Address:", {Row({Check(IDC_RANGE_DIGITS, "0-9"), Check(IDC_RANGE_CAPITALS, "A-Z"),
                                         Check(IDC_RANGE_SMALL, "a-z"),
                                         DropList(IDC_ADDRESS).Items({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"})
                                             .Chars(3)})}),
           Stretch(), DefButton(IDC_SCAN, "Scan Probe")}),
      ButtonRow({Button(ui::IDCANCEL, "Close")}),
  }));
  OnClick(IDC_SCAN, [this] { OnScan(); });
  On(IDC_LIST, ui::Event::ListClick, [this](const ui::Notification&) { OnListClick(); });
  OnCommand(ID_EXIT, [this] { EndDialog(ui::IDCANCEL); });
  // The address is taken when the menu item is chosen, so the dialog gets whichever row is
  // selected at that moment.
  OnCommand(ID_SDI12_COMMAND, [this] {
    CSDI12Command dlg(bus_, config_, SelectedAddress());
    dlg.DoModal();
  });
  OnCommand(ID_TEST, [this] {
    CSDI12Test dlg(bus_, config_);
    dlg.DoModal();
  });
  OnCommand(ID_EXTENDED_COMMAND, [this] {
    CSDI12ExtCommand dlg(bus_, config_, SelectedAddress());
    dlg.DoModal();
  });
}

bool CSDI12ProbeList::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  // savedOpen_ is true only when the port was open and its state could be read. Otherwise
  // RestoreLine falls back to the qrb value it declares.
  savedOpen_ = bus_.m_SerialPort.IsOpen() && bus_.m_SerialPort.GetCommState(saved_);
  ui::ReportList& list = List(IDC_LIST);
  while (list.GetColumnCount() > 0) list.DeleteColumn(0);
  const struct {
    const char* title;
    int width;
  } columns[] = {{"No.", 40}, {"Address", 70}, {"SerialNo", 70}, {"ProbeName", 130}, {"HWVersion", 80}, {"FWVersion", 80}};
  int i = 0;
  for (const auto& c : columns) list.InsertColumn(i++, c.title, c.width, ui::Align::Right);
  list.SetStyle(list.Style() | ui::style::FullRowSelect | ui::style::GridLines);
  using namespace ui::lay;
  SetMenu({
      ui::lay::Cmd("Exit", ID_EXIT),
      Popup("Command", {ui::lay::Cmd("SDI-12 Command", ID_SDI12_COMMAND), ui::lay::Cmd("Extended Command", ID_EXTENDED_COMMAND)}),
      Popup("Test", {ui::lay::Cmd("Test", ID_TEST)}),
  });
  return true;
}

void CSDI12ProbeList::DoDataExchange(ui::DataExchange& dx) {
  dx.Check(IDC_RANGE_DIGITS, m_Digits);
  dx.Check(IDC_RANGE_CAPITALS, m_Capitals);
  dx.Check(IDC_RANGE_SMALL, m_Small);
  dx.ComboString(IDC_ADDRESS, m_Address);
}

void CSDI12ProbeList::RestoreLine() {
  CSerialPort& port = bus_.m_SerialPort;
  if (!port.IsOpen()) return;
  DCB qrb;  // 9600 baud, 8 data bits, odd parity, two stop bits, DTR and RTS off
  // Settings restore only when the port is open at close, for example after a scan has opened it.
  port.SetCommState(savedOpen_ ? saved_ : qrb);
  // Discards bytes queued under the SDI-12 line format so they are not read under the restored
  // one.
  port.PurgeComm(PURGE_RXCLEAR | PURGE_TXCLEAR);
}

void CSDI12ProbeList::OnDestroy() { RestoreLine(); }

// Example: digits on, the others off, extra 'B' gives '0' to '9' and then 'B' (11 addresses). With
// extra '5' the digit range already covers it, so there are 10. With extra 0 only the ranges are
// used, which is how the scan counts the ranged part.
std::vector<char> CSDI12ProbeList::Candidates(bool digits, bool capitals, bool small, char extra) {
  std::vector<char> out;
  if (digits)
    for (char c = '0'; c <= '9'; ++c) out.push_back(c);
  if (capitals)
    for (char c = 'A'; c <= 'Z'; ++c) out.push_back(c);
  if (small)
    for (char c = 'a'; c <= 'z'; ++c) out.push_back(c);
  const bool covered = (extra >= '0' && extra <= '9' && digits) || (extra >= 'A' && extra <= 'Z' && capitals) ||
                       (extra >= 'a' && extra <= 'z' && small);
  if (!covered && CSDI12Link::ValidAddress(extra)) out.push_back(extra);
  return out;
}

void CSDI12ProbeList::FillEntry(const std::string& r, TSysPara& entry) { CSDI12Link::FillSysPara(r, entry); }

void CSDI12ProbeList::OnScan() {
  CSerialPort& port = bus_.m_SerialPort;
  const std::string name = TConfiguration::PortNameForIndex(config_.PortIndex);
  if (name.empty()) {
    ui::MessageBox(kMsgNoPortSelected);
    return;
  }
  // The port is closed first so it can be reopened with the SDI-12 line format.
  port.CloseSerialPort(name.c_str());
  if (!port.OpenSerialPort_SDI12(name.c_str())) {
    char text[128];
    std::snprintf(text, sizeof text, kMsgOpenFailed, name.c_str());
    ui::MessageBox(text);
    return;
  }
  bus_.m_Baudrate = 12;
  List(IDC_LIST).DeleteAllItems();
  // The whole table is zeroed so entries from an earlier, larger scan do not survive past the new
  // count.
  std::memset(bus_.m_SysPara, 0, sizeof bus_.m_SysPara);
  bus_.m_ProbeCount = 0;
  // Reads the switches and the combo box into the members. On failure the scan ends with the table
  // already empty and the port left in SDI-12 format.
  if (!UpdateData(true)) return;

  std::vector<char> found;
  {
    CProgDlg progress;
    progress.Create(this);
    progress.SetStatus("Now Scanning, Please Wait...");
    const char extra = m_Address.empty() ? 0 : m_Address[0];
    const std::vector<char> candidates = Candidates(m_Digits != 0, m_Capitals != 0, m_Small != 0, extra);
    // The addresses of the switched-on ranges come first, each followed by a pause.
    const size_t ranged = Candidates(m_Digits != 0, m_Capitals != 0, m_Small != 0, 0).size();
    // An appended extra address comes last (i >= ranged), so it gets no pause after it.
    for (size_t i = 0; i < candidates.size(); ++i) {
      // Each exchange begins with a break, so one is sent before every command.
      link_.Break(&port);
      if (link_.Acknowledge(&port, candidates[i])) found.push_back(candidates[i]);
      if (i < ranged) port.Delay(kPauseMs);
    }
    progress.StepIt();
    port.Delay(kPauseMs);
    // Found holds at most 62 addresses (10 + 26 + 26), so the 256 bound, shared with
    // SelectedAddress, is not reached by a scan.
    for (size_t i = 0; i < found.size() && i < 256; ++i) {
      link_.Break(&port);
      if (link_.Identification(&port, found[i])) {
        FillEntry(link_.ResponseText(), bus_.m_SysPara[i]);
      } else {
        // The probe answered its address: it keeps it in the list.
        std::memset(&bus_.m_SysPara[i], 0, sizeof(TSysPara));
        // Only the address survives. FillList then shows blank serial and version cells because
        // SerialNo and ProbeName[0] are zero.
        bus_.m_SysPara[i].ProbeName[18] = found[i];
      }
    }
    progress.DestroyWindow();
  }
  // The count is set only after the table is filled, and a scan with no answers leaves it at 0 and
  // the list empty.
  bus_.m_ProbeCount = static_cast<uint16_t>(std::min<size_t>(found.size(), 256));
  if (bus_.m_ProbeCount != 0) {
    FillList();
    m_FirstAddress = bus_.m_SysPara[0].ProbeName[18];
  }
}

void CSDI12ProbeList::FillList() {
  ui::ReportList& list = List(IDC_LIST);
  list.DeleteAllItems();
  for (int i = 0; i < bus_.m_ProbeCount; ++i) {
    const TSysPara& e = bus_.m_SysPara[i];
    // An entry zeroed apart from its address counts as unidentified.
    const bool identified = e.SerialNo != 0 || e.ProbeName[0] != 0;
    char name[23] = {};
    // Only the 18 name characters are copied into the zeroed 23-byte buffer, so the text is
    // terminated and the address at character 18 stays out of the name column.
    std::memcpy(name, e.ProbeName, 18);
    list.InsertItem(i, Format("%d", i + 1));
    list.SetItemText(i, 1, Format("%c", e.ProbeName[18]));
    list.SetItemText(i, 2, identified ? Format("%d", static_cast<int>(e.SerialNo)) : std::string());
    list.SetItemText(i, 3, name);
    list.SetItemText(i, 4, identified ? Format("%.2f", static_cast<double>(e.HWVersion)) : std::string());
    list.SetItemText(i, 5, identified ? Format("%.6f", static_cast<double>(e.FWVersion)) : std::string());
  }
  // A selection past the new count falls back to row 0. For example, row 3 selected and then a
  // rescan finding 2 probes selects row 0.
  if (m_SelectedRow >= bus_.m_ProbeCount) m_SelectedRow = 0;
  GotoDlgCtrl(IDC_LIST);
  list.SetItemState(m_SelectedRow, ui::state::Selected | ui::state::Focused, ui::state::Selected | ui::state::Focused);
}

void CSDI12ProbeList::OnListClick() {
  ui::ReportList& list = List(IDC_LIST);
  // A click that leaves nothing selected returns -1, so the previous row is kept and selected
  // again.
  const int row = list.GetNextItem(-1, ui::state::Selected);
  if (row >= 0) m_SelectedRow = row;
  list.SetItemState(m_SelectedRow, ui::state::Selected | ui::state::Focused, ui::state::Selected | ui::state::Focused);
  bus_.m_SelectedIndex = static_cast<uint16_t>(m_SelectedRow);
}

char CSDI12ProbeList::SelectedAddress() const {
  // The bound is 256, not m_ProbeCount. With no probes found it reads a zeroed entry, giving
  // address 0.
  if (m_SelectedRow < 0 || m_SelectedRow >= 256) return 0;
  return bus_.m_SysPara[m_SelectedRow].ProbeName[18];
}

namespace sdi12 {

}  // namespace sdi12
