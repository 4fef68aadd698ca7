/*
 * Runs the modal probe list that the main frame opens after each scan and reopens, with the same
 * object, after every rescan. OnInitDialog rebuilds the columns and rows from the bus object's
 * probe table (at most 256 rows) and builds the menu from kProbeCommands, enabling only commands
 * whose operation is registered. A list click sets both the dialog's selected row and the bus's
 * selected index. Menu commands pass a firmware gate, run their registered operation with a
 * context built from the selection, then refresh that row or the whole list.
 */
#include "shell/ModulelistDialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "buslink/FirmwareLimits.h"
#include "ui/Format.h"
#include "buslink/QRBWire.h"
#include "kit/Operations.h"
#include "kit/ProbeModes.h"

using ui::Format;

namespace {

// Value-initialised, so its SerialNo and FWVersion are zero; returned wherever no valid row
// exists.
const TSysPara kNoProbe{};

}  // namespace

const TProbeCommand* CModulelistDialog::FindCommand(int id) { return FindProbeCommand(id); }

ui::Menu CModulelistDialog::BuildMenu(bool restricted) {
  // "Exit", then one menu a name of the command table, in the table's order.
  ui::Menu menu = {ui::lay::Cmd("Exit", restricted ? ID_EXIT_RESTRICTED : ID_EXIT)};
  std::vector<std::pair<std::string, std::vector<ui::MenuItem>>> popups;
  for (const TProbeCommand& c : kProbeCommands) {
    if (restricted && !c.restrictedText) continue;
    // A popup is started whenever the menu name changes, so commands must be adjacent in the table
    // to share one popup; a name that recurs later gets a second popup.
    if (popups.empty() || popups.back().first != c.menu) popups.push_back({c.menu, {}});
    popups.back().second.push_back(ui::lay::Cmd(restricted ? c.restrictedText : c.text, c.id));
  }
  for (auto& [name, items] : popups) menu.push_back(ui::lay::Popup(name, std::move(items)));
  return menu;
}

CModulelistDialog::CModulelistDialog(CQRBBus& bus, TConfiguration& config, ui::Dialog* /*parent*/)
    : ui::Dialog(IDD, "Probe List"), m_Bus(bus), m_Config(config) {
  using namespace ui::lay;
  SetLayout(Column({
      Report(IDC_LIST_MODULE).Style(ui::style::FullRowSelect | ui::style::GridLines).Size(640, 260).Stretch(1),
      ButtonRow({Button(ui::IDCANCEL, "Close")}),
  }));
  On(IDC_LIST_MODULE, ui::Event::ListClick, [this](const ui::Notification&) { OnListClick(); });
  // Each handler keeps a reference to its table entry and passes it on when the command arrives.
  for (const auto& c : kProbeCommands) OnCommand(c.id, [this, &c] { OnProbeCommand(c); });
  // "Exit" closes the list as "Close" does.
  OnCommand(ID_EXIT, [this] { EndDialog(ui::IDCANCEL); });
  OnCommand(ID_EXIT_RESTRICTED, [this] { EndDialog(ui::IDCANCEL); });
}

bool CModulelistDialog::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  SetWindowText(m_ScanNote.empty() ? std::string("Probe List") : "Probe List - " + m_ScanNote);
  // OnInitDialog runs on every DoModal of the reused object, so existing columns are removed first
  // to avoid duplicates.
  ui::ReportList& list = List(IDC_LIST_MODULE);
  while (list.GetColumnCount() > 0) list.DeleteColumn(0);
  list.InsertColumn(0, "No.", 40, ui::Align::Right);
  list.InsertColumn(1, "SerialNo", 70, ui::Align::Right);
  list.InsertColumn(2, "ResetBaudrate", 90, ui::Align::Right);
  list.InsertColumn(3, "ProbeName", 130, ui::Align::Right);
  list.InsertColumn(4, "HWVersion", 80, ui::Align::Right);
  list.InsertColumn(5, "FWVersion", 80, ui::Align::Right);
  // What each probe is doing now, so that one left in another event or mode
  // by an operation is seen.
  list.InsertColumn(6, "Event", 50, ui::Align::Right);
  list.InsertColumn(7, "Mode", 80, ui::Align::Left);
  list.SetStyle(list.Style() | ui::style::FullRowSelect | ui::style::GridLines);
  FillList();

  ui::Menu menu = BuildMenu(m_bRestricted);
  SetMenu(std::move(menu));
  // Serial-number assignment has its own registry; every other command is enabled only if
  // FindOperation knows its id.
  for (const auto& c : kProbeCommands) {
    const bool built = c.id == ID_ADD_SERIAL_NUMBER ? kit::FindSerialNumberOperation() != nullptr
                                                    : kit::FindOperation(c.id) != nullptr;
    EnableMenuItem(c.id, built);
  }

  // Set by the previous list's "Next Module", so the reopened list goes straight into
  // serial-number assignment.
  if (m_bNextModule) OnAddSerialNumber();
  return false;  // the focus is on the list
}

void CModulelistDialog::FillList() {
  ui::ReportList& list = List(IDC_LIST_MODULE);
  list.DeleteAllItems();
  const int count = std::min<int>(m_Bus.m_ProbeCount, 256);
  for (int i = 0; i < count; ++i) {
    const TSysPara& p = m_Bus.m_SysPara[i];
    const int row = list.InsertItem(i, Format("%d", i + 1));
    list.SetItemText(row, 1, Format("%d", static_cast<int>(p.SerialNo)));
    // The table stores the reset baud rate divided by 100: a stored 96 shows as 9600.
    list.SetItemText(row, 2, Format("%d", p.ResetBaudrate * 100));
    list.SetItemText(row, 3, std::string(p.ProbeName, strnlen(p.ProbeName, sizeof p.ProbeName)));
    list.SetItemText(row, 4, Format("%.2f", static_cast<double>(p.HWVersion)));
    list.SetItemText(row, 5, Format("%.6f", static_cast<double>(p.FWVersion)));
    ShowProbeState(row);
  }
  // The selection survives refills; if the table shrank below it, it returns to row 0. With an
  // empty table, SelectedRecord gives kNoProbe and the serial number becomes 0.
  if (m_SelectedRow >= count) m_SelectedRow = 0;
  GotoDlgCtrl(IDC_LIST_MODULE);
  if (count > 0) {
    list.SetItemState(m_SelectedRow, ui::state::Selected | ui::state::Focused,
                      ui::state::Selected | ui::state::Focused);
    list.EnsureVisible(m_SelectedRow);
  }
  m_SelectedSerialNo = SelectedRecord().SerialNo;
}

// Traced: (2, 2) gives "C CS", (2, 7) gives "C", (5, 0) gives "5".
std::string ProbeModeText(uint8_t measureMode, uint8_t averageMode) {
  static const char* const kAverage[] = {"CA", "CK", "CS", "CF", "CC", "CH"};
  if (measureMode == 0) return "A";
  if (measureMode == 1) return "B";
  if (measureMode == 2) return averageMode < 6 ? std::string("C ") + kAverage[averageMode] : std::string("C");
  return Format("%d", measureMode);
}

void CModulelistDialog::ShowProbeState(int row) {
  // Bounded by both the probe count and the 256-entry table before m_SysPara is indexed.
  if (row < 0 || row >= m_Bus.m_ProbeCount || row >= 256) return;
  ui::ReportList& list = List(IDC_LIST_MODULE);
  // Read quietly: a probe that does not answer shows "?" and no box.
  kit::ProbeAccess probe(m_Bus, m_Bus.m_SysPara[row].SerialNo);
  uint8_t event = 0;
  kit::TProbeModes modes;
  const bool haveEvent = probe.Read(buslink::kGroupActionPara, 3, 0, 1, &event, kit::Show::Nothing) != 0;
  // The top bit is masked off: a byte 0x85 shows as 5.
  list.SetItemText(row, 6, haveEvent ? Format("%d", event & 0x7F) : std::string("?"));
  list.SetItemText(row, 7, kit::ReadProbeModes(probe, modes) ? ProbeModeText(modes.measureMode, modes.averageMode)
                                                            : std::string("?"));
}

void CModulelistDialog::OnListClick() {
  ui::ReportList& list = List(IDC_LIST_MODULE);
  const int row = list.GetNextItem(-1, ui::state::Selected);
  // A click that leaves no row selected keeps the previous row and re-focuses it.
  if (row >= 0) m_SelectedRow = row;
  list.SetItemState(m_SelectedRow, ui::state::Focused, ui::state::Focused);
  m_SelectedSerialNo = SelectedRecord().SerialNo;
  // BusSelectedRecord and the gate for NotFirmware0180 read this index, not m_SelectedRow.
  m_Bus.m_SelectedIndex = static_cast<uint16_t>(m_SelectedRow);
}

const TSysPara& CModulelistDialog::SelectedRecord() const {
  // With an empty list there is no probe: operations address serial number 0.
  if (m_SelectedRow < 0 || m_SelectedRow >= m_Bus.m_ProbeCount || m_SelectedRow >= 256) return kNoProbe;
  return m_Bus.m_SysPara[m_SelectedRow];
}

const TSysPara& CModulelistDialog::BusSelectedRecord() const {
  // Checked only against the table size, not the probe count, so a slot past the last probe can be
  // returned.
  if (m_Bus.m_SelectedIndex >= 256) return kNoProbe;
  return m_Bus.m_SysPara[m_Bus.m_SelectedIndex];
}

// Traced: a version printed as "0.180123" becomes "0180123", then "180123", then "1801";
// "1.120625" gives "1120".
std::string CModulelistDialog::VersionKey(float fwVersion) {
  std::string text = Format("%f", static_cast<double>(fwVersion));
  std::string key;
  for (char ch : text)
    if (ch != '.') key += ch;
  if (!key.empty() && key[0] == '0') key.erase(0, 1);
  return key.substr(0, 4);
}

bool CModulelistDialog::PassesGate(EFirmwareGate gate, float fwVersion) {
  switch (gate) {
    case EFirmwareGate::None: return true;
    case EFirmwareGate::MeasureModeParameters: return buslink::firmware::MeasureModeParametersAllowed(fwVersion);
    case EFirmwareGate::AverageModeCC: return buslink::firmware::AverageModeCCAllowed(fwVersion);
    case EFirmwareGate::AverageModeCH: return buslink::firmware::AverageModeCHAllowed(fwVersion);
    case EFirmwareGate::NotFirmware0180: {
      const std::string key = VersionKey(fwVersion);
      // Matches the 0.1801xx and 0.1802xx versions named in GateMessage.
      return key != "1801" && key != "1802";
    }
  }
  return false;
}

const char* CModulelistDialog::GateMessage(EFirmwareGate gate) {
  switch (gate) {
    case EFirmwareGate::MeasureModeParameters: return "This function is valid for firmware version >=1.120625.";
    case EFirmwareGate::AverageModeCC:
      return "This function is valid for firmware version >=1.120638,>=1.140604 and >=2.060606.";
    case EFirmwareGate::AverageModeCH: return "This function is valid for firmware version >=2.060619.";
    case EFirmwareGate::NotFirmware0180: return "This function is not valid for firmware version 0.1801xx and 0.1802xx.";
    case EFirmwareGate::None: break;
  }
  return "";
}

void CModulelistDialog::OnProbeCommand(const TProbeCommand& command) {
  if (command.gate != EFirmwareGate::None) {
    // Only the NotFirmware0180 gate reads the bus's selected record; the other gates read the
    // dialog's.
    const TSysPara& record = command.gate == EFirmwareGate::NotFirmware0180 ? BusSelectedRecord() : SelectedRecord();
    if (!PassesGate(command.gate, record.FWVersion)) {
      ui::MessageBox(GateMessage(command.gate));
      return;
    }
  }
  if (command.id == ID_ADD_SERIAL_NUMBER) {
    OnAddSerialNumber();
    return;
  }
  const OperationRunner* runner = kit::FindOperation(command.id);
  if (!runner) return;
  const TSysPara& selected = SelectedRecord();
  TOperationContext context{*this, m_Bus, m_SelectedSerialNo, m_Config, m_SelectedRow, selected, {}};
  if (command.id == ID_MATERIAL_CALIBRATION) {
    const std::string name(selected.ProbeName, strnlen(selected.ProbeName, sizeof selected.ProbeName));
    char title[96];
    // Probe name and serial number separated by four spaces; snprintf cuts the title at 95
    // characters.
    std::snprintf(title, sizeof title, "%s    %d", name.c_str(), static_cast<int>(m_SelectedSerialNo));
    context.title = title;
  }
  (*runner)(context);
  // The probe may carry a new serial number now: show it and address it.
  if (command.id == ID_CHANGE_SERIAL_NUMBER) FillList();
  // Its event and mode as the operation left them.
  else ShowProbeState(m_SelectedRow);
}

void CModulelistDialog::OnAddSerialNumber() {
  // Only a probe whose serial number is 0 qualifies, which also covers an empty list where
  // kNoProbe is selected.
  if (m_SelectedSerialNo != 0) {
    ui::MessageBox("The serial number isn't 0!\nThis function is for new module!");
    return;
  }
  const TSerialNumberOperation* op = kit::FindSerialNumberOperation();
  if (!op) return;
  // The context addresses serial number 0 rather than m_SelectedSerialNo.
  TOperationContext context{*this, m_Bus, 0, m_Config, m_SelectedRow, SelectedRecord(), {}};
  std::unique_ptr<ISerialNumberSession> session = op->open(context);
  if (!session) return;
  std::string why;
  // When the permit is refused, the function returns here, before ReleasePermit is reached.
  if (!session->PermitFree(why)) {
    ui::MessageBox(std::string("The serial file doesn't permit to be read!") + (why.empty() ? "" : "\n" + why));
    return;
  }
  const int result = session->Run();
  if (result == ui::IDOK) {
    // "Next Module": scan again and start the next serial number at once.
    EndDialog(ui::IDOK);
    m_bNextModule = true;
  } else {
    // Any other outcome refills the list so that a newly assigned serial number shows.
    FillList();
    m_bNextModule = false;
  }
  // Only a permit the dialog took is given back.
  if (!session->ReleasePermit()) ui::MessageBox("write permit file failed!");
}
