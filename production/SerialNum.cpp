/*
 * Serial number dialog over a shared database that also writes the chosen number into the probe.
 * OnInitDialog takes the database permit, then loads. Only when both succeed is m_Writable set,
 * and m_Writable gates adding, changing, deleting and saving. Each list row owns a
 * CSerialNumListInfo in m_Infos, found through the row's item data, so sorting the list never
 * separates a row from its record. Store rebuilds m_Data from the rows in the order they are shown
 * before saving. A password switches on service mode, which shows or enables the extra controls.
 * The production namespace wraps the dialog as a session and lets callers replace how the database
 * is opened.
 */
#include "production/SerialNum.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ui/Format.h"
#include "ui/Host.h"
#include "production/ModuleTyp.h"
#include "kit/Operations.h"
#include "kit/ProgramPaths.h"
#include "kit/QRBBus.h"
#include "files/ServicePassword.h"
#include "production/SNData.h"
#include "production/SNFiles.h"
#include "production/SNModuleWrite.h"
#include "production/SNPassword.h"
#include "files/TextNumbers.h"
#include "files/TxtFile.h"
#include "production/TxtSNFile.h"

using ui::Format;

namespace {

// Formats the host's current time in the local zone. The formats used here give 10 and 8
// characters, well within the 32-byte buffer.
std::string LocalTime(const char* format) {
  const std::time_t now = ui::CurrentHost().Now();
  std::tm tm {};
  localtime_r(&now, &tm);
  char text[32] = {};
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

std::string NumberList(const std::vector<uint32_t>& numbers) {
  std::string text;
  // Joins numbers with ", ": {5, 9} gives "5, 5"→ actually "5, 9", and an empty vector gives "".
  for (uint32_t n : numbers) text += (text.empty() ? "" : ", ") + std::to_string(n);
  return text;
}

constexpr const char* kMsgReadOnly =
    "#1511,Nothing can be written to the serial number database: %s";
constexpr const char* kMsgNoted =
    "#1512,Serial number %s was written into a probe but is missing in the database.\n"
    "It is not proposed again; add its record in service mode if the probe carries it.";
constexpr const char* kMsgNoteFailed =
    "#1513,The serial number could not be noted before writing it into the probe:\n%s";
constexpr const char* kMsgTwoNew =
    "#1514,%d probes in the list carry serial number 0: a number written to 0 would reach all of them. "
    "Connect one new probe at a time.";
constexpr const char* kMsgSaveFailedAfterAdd =
    "#1515,Serial number %u has been written into the probe, but the database could not be saved.\n"
    "The record stays in the list, unsaved.";
constexpr const char* kMsgUnsaved = "#1516,The list holds records that are not saved in the database.\nClose all the same?";
constexpr const char* kMsgPasswordFile = "#1517,The service password cannot be checked: %s";
constexpr const char* kMsgTakenOver =
    "#1518,The serial number database was left held by %s %s, which has ended; it is taken over.";

}  // namespace

CSerialNum::CSerialNum(CQRBBus& bus, uint32_t lastWritten, const TConfiguration& config, int selectedRow)
    : CSerialNum(bus, lastWritten, config, selectedRow, production::OpenSNDatabase(config)) {}

// Takes the database from outside, so any ISNDatabase can back the dialog; the delegating
// constructor above obtains it from OpenSNDatabase.
CSerialNum::CSerialNum(CQRBBus& bus, uint32_t lastWritten, const TConfiguration& config, int selectedRow,
                       std::unique_ptr<ISNDatabase> database)
    : ui::Dialog(IDD, "Serial Number"),
      m_PasswordFile(kit::UserConfigFolder().empty() ? std::string()
                                                      : kit::UserConfigFolder() + files::kServicePasswordFileName),
      m_Bus(bus),
      m_Folder(config.SerialNumberFolder),
      m_ProbeRow(selectedRow),
      m_LastWritten(lastWritten),
      m_Db(std::move(database)),
      m_ModuleTypDlg(config.SerialNumberFolder) {
  // The module type dialog gets a plain pointer to the same database; m_Db keeps ownership.
  m_ModuleTypDlg.SetDatabase(m_Db.get());
  using namespace ui::lay;
  SetLayout(Column({
      Report(IDC_LIST).Style(ui::style::FullRowSelect | ui::style::GridLines).Lines(12).Stretch(1),
      Row({
          Column({
              Field("Serial Number", Edit(IDC_SERIAL_NO).Chars(10)),
              Field("Module Type",
                    Row({Edit(IDC_MODULE_TYPE).Chars(16), Button(IDC_MODULE_TYPE_DLG, "Module Type"),
                         Edit(IDC_MODULE_CODE).Chars(4)})),
              Field("HW Version", Edit(IDC_HW).Chars(10)),
              Field("FW Version", Edit(IDC_FW).Chars(10)),
          }),
          Column({
              Field("Date", Edit(IDC_DATE).Chars(10)),
              Field("Time", Edit(IDC_TIME).Chars(10)),
              Field("Tester", Edit(IDC_TESTER).Chars(16)),
              Field("User", Edit(IDC_USER).Chars(24)),
          }),
          Column({
              Check(IDC_RESERVE, "Reserve Serial Number").Style(ui::style::PushLike),
              Button(IDC_ADD, "Add a Serial Number"),
              Button(IDC_CHANGE, "Change a Serial Number"),
              Button(IDC_WATCH_TXT, "Watch txt File"),
              Button(IDC_DELETE, "Delete a Record"),
              Button(IDC_SAVE, "Save to File"),
          }),
      }),
      Row({Stretch(), DefButton(ui::IDOK, "Next Module"), Button(ui::IDCANCEL, "Close"),
           Button(IDC_SERVICE, "").Style(ui::style::OwnerDraw).Size(12, 12)}),
  }));
  On(IDC_LIST, ui::Event::ListClick, [this](const ui::Notification&) { OnListClick(); });
  On(IDC_LIST, ui::Event::ListHeaderClick, [this](const ui::Notification& n) { OnHeaderClick(n.column); });
  OnClick(IDC_ADD, [this] { OnAdd(); });
  OnClick(IDC_CHANGE, [this] { OnChange(); });
  OnClick(IDC_DELETE, [this] { OnDelete(); });
  // Each step of a failed save has said what failed; the list stays unsaved.
  OnClick(IDC_SAVE, [this] { SaveAll(); });
  OnClick(IDC_WATCH_TXT, [this] { OnWatchTxt(); });
  OnClick(IDC_MODULE_TYPE_DLG, [this] { OnModuleType(); });
  OnClick(IDC_SERVICE, [this] { OnService(); });
  OnClick(IDC_RESERVE, [this] { OnReserve(); });
  // Enter in the tester or user field takes the field: "Next Module" (the
  // default button) would close the list and start a new scan.
  SetEnterInEdit(EnterInEdit::AcceptField);
}

// Release is called on every destruction, whether or not TakePermit succeeded.
CSerialNum::~CSerialNum() { ReleasePermit(); }

bool CSerialNum::ReleasePermit() { return m_Db->Release(); }

bool CSerialNum::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  ui::ReportList& list = List(IDC_LIST);
  // Entry i becomes column i. "No" and "ModulCode" have width 0.
  const std::pair<const char*, int> columns[] = {{"No", 0},     {"SerialNum", 80}, {"ModulTyp", 120}, {"ModulCode", 0},
                                                 {"HW", 50},    {"FW", 60},        {"Date", 80},      {"Time", 70},
                                                 {"Tester", 100}, {"User", 180}};
  for (int i = 0; i < static_cast<int>(std::size(columns)); ++i)
    list.InsertColumn(i, columns[i].first, columns[i].second, ui::Align::Right);
  list.SetStyle(list.Style() | ui::style::FullRowSelect | ui::style::GridLines);

  // The database is read only under the permit, so that no other station
  // saves it between the reading and this dialog's own saves.
  m_Writable = TakePermit() && LoadFiles();
  m_ModuleTypDlg.AllowSave(m_Writable);
  FillList();
  Prefill();
  m_bService = false;
  ShowServiceControls();
  for (int id : {IDC_ADD, IDC_CHANGE, IDC_DELETE, IDC_SAVE}) EnableDlgItem(id, m_Writable);
  // Selects the last row, the one added most recently in database order.
  const int last = list.GetItemCount() - 1;
  if (last >= 0) {
    list.SetItemState(last, ui::state::Selected | ui::state::Focused, ui::state::Selected | ui::state::Focused);
    list.EnsureVisible(last);
  }
  UpdateData(false);
  return true;
}

// Every result other than Taken and TakenOver shows why and returns false, which leaves the dialog
// read-only.
bool CSerialNum::TakePermit() {
  using ETake = ISNDatabase::ETake;
  const ETake taken = m_Db->Take();
  const std::time_t now = ui::CurrentHost().Now();
  switch (taken) {
    case ETake::Taken: return true;
    case ETake::TakenOver: {
      const TPermitHolder& h = m_Db->Holder();
      // A takeover still succeeds, but the previous holder and how long it held the database are
      // reported.
      ui::MessageBox(Format(kMsgTakenOver, h.Describe().c_str(), h.Since(now).c_str()));
      return true;
    }
    case ETake::RefusedByte:
      // No program is named as the holder: a station that knows only the
      // byte, or one that ended without a record. Nothing here can tell which.
      ui::MessageBox(std::string(kMsgNoPermit) + "\nNo running program is named as its holder. If no station has the "
                     "database open, free the permit with: kavractl permit free " + m_Folder);
      return false;
    case ETake::RefusedHolder: {
      const TPermitHolder& h = m_Db->Holder();
      ui::MessageBox(std::string(kMsgNoPermit) + "\nIt is held by " + h.Describe() + " " + h.Since(now) + ".");
      return false;
    }
    case ETake::WriteFailed:
      ui::MessageBox(kMsgPermitWrite1);
      ui::MessageBox(kMsgPermitWrite2);
      return false;
    case ETake::LockFailed:
      ui::MessageBox(std::string(kMsgPermitWrite1) + "\n" + m_Db->Error());
      ui::MessageBox(kMsgPermitWrite2);
      return false;
  }
  // Reached only by a value outside the listed cases.
  return false;
}

bool CSerialNum::LoadFiles() {
  // A part that is missing starts empty; one that is there but cannot be
  // read must not be replaced by a database that lacks its records.
  m_Loaded = m_Db->Load();
  // The records and types are copied even when a part reported an error, so a read-only dialog
  // still shows what could be read.
  m_Data = m_Loaded.records;
  m_ModuleTypDlg.m_ModuleTyp = m_Loaded.types;
  bool ok = true;
  if (!m_Loaded.recordsError.empty()) {
    ui::MessageBox(Format(kMsgReadOnly, m_Loaded.recordsError.c_str()));
    ok = false;
  }
  if (!m_Loaded.typesError.empty()) {
    ui::MessageBox(Format(kMsgReadOnly, m_Loaded.typesError.c_str()));
    ok = false;
  }
  // Numbers handed to probes by a run that did not save them.
  if (!m_Loaded.notesError.empty()) {
    ui::MessageBox(Format(kMsgReadOnly, m_Loaded.notesError.c_str()));
    // A notes error returns at once, before m_Noted is rebuilt.
    return false;
  }
  m_Noted.clear();
  for (uint32_t n : m_Loaded.noted)
    if (!m_Data.Holds(n) && std::find(m_Noted.begin(), m_Noted.end(), n) == m_Noted.end()) m_Noted.push_back(n);
  if (!m_Noted.empty()) ui::MessageBox(Format(kMsgNoted, NumberList(m_Noted).c_str()));
  return ok;
}

void CSerialNum::FillList() {
  ui::ReportList& list = List(IDC_LIST);
  list.DeleteAllItems();
  // m_Infos is emptied together with the rows, so the indices stored as item data start again at
  // 0.
  m_Infos.clear();
  for (int i = 0; i < m_Data.Count(); ++i) {
    const TSNRecord r = m_Data.At(i);
    // Row numbers start at 1.
    CSerialNumListInfo info{i + 1, r.SerialNo, r.ModuleType, r.ModuleCode, r.HWVersion, r.FWVersion,
                            r.Date, r.Time, r.Tester, r.User};
    InsertRow(i, info);
  }
}

int CSerialNum::InsertRow(int place, const CSerialNumListInfo& info) {
  ui::ReportList& list = List(IDC_LIST);
  const int row = list.InsertItem(place, std::to_string(info.m_RowNo));
  list.SetItemText(row, colSerialNo, std::to_string(info.m_SerialNo));
  list.SetItemText(row, colModulTyp, info.m_ModuleType);
  list.SetItemText(row, colModulCode, std::to_string(info.m_ModuleCode));
  list.SetItemText(row, colHW, info.m_HWVersion);
  list.SetItemText(row, colFW, info.m_FWVersion);
  list.SetItemText(row, colDate, info.m_Date);
  list.SetItemText(row, colTime, info.m_Time);
  list.SetItemText(row, colTester, info.m_Tester);
  list.SetItemText(row, colUser, info.m_User);
  // m_Infos only grows between FillList calls, so a deleted row leaves its entry unused while
  // every other row's index stays valid.
  m_Infos.push_back(std::make_unique<CSerialNumListInfo>(info));
  list.SetItemData(row, static_cast<int64_t>(m_Infos.size() - 1));
  return row;
}

void CSerialNum::Prefill() {
  ui::ReportList& list = List(IDC_LIST);
  const int rows = list.GetItemCount();
  // The number after the last row; after the highest one when the rows do
  // not stand in order, so that the proposal is never a number in the list.
  m_SerialNo = rows > 0 ? RowInfo(rows - 1).m_SerialNo + 1 : kFirstSerialNo;
  // Rows holding 5, 9, 7 give 8 from the last row, then 10 from the highest. An empty list starts
  // at kFirstSerialNo.
  for (int i = 0; i < rows; ++i) m_SerialNo = std::max(m_SerialNo, RowInfo(i).m_SerialNo + 1);
  // A number a probe may carry already is not proposed again.
  m_SerialNo = ISNDatabase::Propose(m_SerialNo, m_Loaded);
  static const TSysPara kNone{};
  // The selected row counts only inside the probe count, capped at the 256 entries read here.
  // Otherwise every probe field comes from an empty TSysPara.
  const bool listed = m_ProbeRow >= 0 && m_ProbeRow < std::min<int>(m_Bus.m_ProbeCount, 256);
  const TSysPara& probe = listed ? m_Bus.m_SysPara[m_ProbeRow] : kNone;
  // strnlen stops at the array size, so a name without a terminator is still read safely.
  m_ModuleType.assign(probe.ProbeName, strnlen(probe.ProbeName, sizeof probe.ProbeName));
  m_ModuleCode = static_cast<uint8_t>(probe.ProbeName[16]);
  // HW is shown with two decimals and FW with six: 1.5 gives "1.50" and "1.500000".
  m_HWVersion = Format("%.2f", static_cast<double>(probe.HWVersion));
  m_FWVersion = Format("%f", static_cast<double>(probe.FWVersion));
  m_Date = LocalTime("%d.%m.%Y");
  m_Time = LocalTime("%H:%M:%S");
  // Tester and user carry over from the last record in database order.
  if (m_Data.Count() > 0) {
    const TSNRecord last = m_Data.At(m_Data.Count() - 1);
    m_Tester = last.Tester;
    m_User = last.User;
  } else {
    m_Tester.clear();
    m_User.clear();
  }
}

void CSerialNum::ShowServiceControls() {
  for (int id : {IDC_MODULE_CODE, IDC_MODULE_TYPE_DLG, IDC_DELETE, IDC_SAVE}) ShowDlgItem(id, m_bService);
  for (int id : {IDC_MODULE_TYPE, IDC_HW, IDC_FW, IDC_DATE, IDC_TIME}) EnableDlgItem(id, m_bService);
  // The serial number can be edited in service mode, or when Reserve is checked.
  EnableDlgItem(IDC_SERIAL_NO, m_bService || IsDlgButtonChecked(IDC_RESERVE));
}

void CSerialNum::DoDataExchange(ui::DataExchange& dx) {
  dx.Text(IDC_SERIAL_NO, m_SerialNo);
  // 0 is the number of a new probe and 16777215 addresses all probes.
  dx.MinMax(IDC_SERIAL_NO, m_SerialNo, 1, kMaxProbeSerialNo);
  dx.Text(IDC_MODULE_TYPE, m_ModuleType);
  dx.Text(IDC_MODULE_CODE, m_ModuleCode);
  dx.Text(IDC_HW, m_HWVersion);
  dx.Text(IDC_FW, m_FWVersion);
  dx.Text(IDC_DATE, m_Date);
  dx.Text(IDC_TIME, m_Time);
  dx.Text(IDC_TESTER, m_Tester);
  dx.Text(IDC_USER, m_User);
  // The line-break checks run only when the controls are read into the members.
  if (!dx.Saving()) return;
  // A record of SerialNum.txt is one line of fields.
  const struct {
    int id;
    const char* name;
    const std::string& text;
  } typed[] = {{IDC_MODULE_TYPE, "The module type", m_ModuleType},
               {IDC_TESTER, "The tester", m_Tester},
               {IDC_USER, "The user", m_User}};
  // A nonempty description fails the exchange for that field, so the caller's UpdateData(true)
  // returns false and the action stops.
  for (const auto& field : typed)
    if (const std::string what = LineBreakingCharacter(field.text); !what.empty())
      dx.Fail(field.id, std::string(field.name) + " holds " + what + ", which a record of SerialNum.txt cannot hold.");
}

void CSerialNum::OnListClick() {
  ui::ReportList& list = List(IDC_LIST);
  const int row = list.GetNextItem(-1, ui::state::Selected);
  if (row < 0) return;  // a click beside the rows keeps the selection
  m_Selected = row;
  list.SetItemState(row, ui::state::Selected | ui::state::Focused, ui::state::Selected | ui::state::Focused);
  // The row's record replaces whatever was typed in the fields.
  const CSerialNumListInfo& info = RowInfo(row);
  m_SerialNo = info.m_SerialNo;
  m_ModuleType = info.m_ModuleType;
  m_ModuleCode = info.m_ModuleCode;
  m_HWVersion = info.m_HWVersion;
  m_FWVersion = info.m_FWVersion;
  m_Date = info.m_Date;
  m_Time = info.m_Time;
  m_Tester = info.m_Tester;
  m_User = info.m_User;
  UpdateData(false);
}

void CSerialNum::OnHeaderClick(int column) {
  ui::ReportList& list = List(IDC_LIST);
  // Only "SerialNum" orders the rows; every other column finds all rows
  // equal, and the stable sort leaves them as they stand.
  list.SortItems([this, column](int64_t a, int64_t b) {
    if (column != colSerialNo) return 0;
    const uint32_t x = m_Infos[static_cast<size_t>(a)]->m_SerialNo, y = m_Infos[static_cast<size_t>(b)]->m_SerialNo;
    return x < y ? -1 : x > y ? 1 : 0;
  });
  // The selected record is the highlighted row, wherever it went.
  if (m_Selected >= 0) m_Selected = list.GetNextItem(-1, ui::state::Selected);
}

// place ends just after the last row, in list order, whose number is smaller. With rows 3, 8, 5 a
// new 6 gets place 3; with rows 3, 8 it gets place 1. A duplicate shows a message and returns
// false.
bool CSerialNum::FindPlace(uint32_t serialNo, int& place) {
  const ui::ReportList& list = List(IDC_LIST);
  place = 0;
  for (int i = 0; i < list.GetItemCount(); ++i) {
    const uint32_t n = RowInfo(i).m_SerialNo;
    if (n == serialNo) {
      ui::MessageBox(kMsgDuplicate);
      return false;
    }
    if (n < serialNo) place = i + 1;
  }
  return true;
}

CSerialNumListInfo CSerialNum::CurrentInfo(int rowNo) const {
  return {rowNo, m_SerialNo, m_ModuleType, m_ModuleCode, m_HWVersion, m_FWVersion, m_Date, m_Time, m_Tester, m_User};
}

const CSerialNumListInfo& CSerialNum::RowInfo(int row) const {
  // Every row is inserted with its record (InsertRow); the cells only show it.
  const ui::ReportList& list = const_cast<CSerialNum*>(this)->List(IDC_LIST);
  // The item data holds the index into m_Infos that InsertRow stored.
  return *m_Infos[static_cast<size_t>(list.GetItemData(row))];
}

void CSerialNum::InsertCurrent(int place) {
  ui::ReportList& list = List(IDC_LIST);
  // The new row is numbered place + 1, but its record is appended at the end of m_Data. Store
  // later takes the order from the rows.
  const int row = InsertRow(place, CurrentInfo(place + 1));
  m_Data.Append({m_SerialNo, m_ModuleCode, m_ModuleType, m_HWVersion, m_FWVersion, m_Date, m_Time, m_Tester, m_User});
  list.EnsureVisible(row);
  list.SetItemState(row, ui::state::Selected | ui::state::Focused, ui::state::Selected | ui::state::Focused);
  m_Selected = row;
  // The insertion is marked unsaved, even when it is saved right afterwards.
  m_bUnsaved = true;
}

void CSerialNum::ClearSelection() {
  ui::ReportList& list = List(IDC_LIST);
  for (int i = 0; i < list.GetItemCount(); ++i) list.SetItemState(i, 0, ui::state::Selected);
  m_Selected = -1;
}

void CSerialNum::OnAdd() {
  if (!m_Writable || !UpdateData(true)) return;
  // While Reserve is checked, Add only explains itself and writes nothing.
  if (IsDlgButtonChecked(IDC_RESERVE)) {
    ui::MessageBox(kMsgReserve);
    return;
  }
  // A number written to 0 reaches every probe that carries 0.
  const int probes = std::min<int>(m_Bus.m_ProbeCount, 256);
  int fresh = 0;
  for (int i = 0; i < probes; ++i) fresh += m_Bus.m_SysPara[i].SerialNo == 0;
  // Writing is refused only when the probe is addressed at 0 and two or more probes carry 0; two
  // new probes give "2 probes in the list carry serial number 0".
  if (m_LastWritten == 0 && fresh > 1) {
    ui::MessageBox(Format(kMsgTwoNew, fresh));
    return;
  }
  int place = 0;
  if (!FindPlace(m_SerialNo, place)) return;
  // Noted durably before the probe can carry it.
  if (!m_Db->Note(m_SerialNo)) {
    ui::MessageBox(Format(kMsgNoteFailed, m_Db->Error().c_str()));
    return;
  }
  // The row goes in before the probe is written. If the write fails, the row stays in the list,
  // unsaved.
  InsertCurrent(place);
  // The writer addresses the probe at the last number it took.
  CSNModuleWrite writer(m_Bus, m_LastWritten);
  const bool written = writer.WriteSerialNo(m_SerialNo) != 0;
  // The probe answers to the number it took, whether or not the read-back
  // and the save go well.
  m_LastWritten = writer.SerialNo();
  // The cached probe table is updated only when the probe now answers at the new number.
  if (m_LastWritten == m_SerialNo && m_ProbeRow >= 0 && m_ProbeRow < 256) m_Bus.m_SysPara[m_ProbeRow].SerialNo = m_SerialNo;
  if (!written) return;
  // Store with a number other than 0 records that number through Record rather than a plain Save.
  if (!Store(m_SerialNo)) {
    ui::MessageBox(Format(kMsgSaveFailedAfterAdd, static_cast<unsigned>(m_SerialNo)));
    return;
  }
  UpdateData(false);
}

void CSerialNum::OnChange() {
  if (!m_Writable || !UpdateData(true)) return;
  ui::ReportList& list = List(IDC_LIST);
  if (m_Selected < 0 || m_Selected >= list.GetItemCount()) {
    ui::MessageBox(kMsgChooseItem);
    return;
  }
  const int old = m_Selected;
  // The removed record is copied before the row is deleted, so it can be put back.
  const CSerialNumListInfo removed = RowInfo(old);
  list.DeleteItem(old);
  m_Data.RemoveAt(old);
  int place = 0;
  if (!FindPlace(m_SerialNo, place)) {
    // The record goes back where it stood; nothing is lost.
    InsertRow(old, removed);
    // The restored record goes at the end of m_Data; the row returns to its old place.
    m_Data.Append({removed.m_SerialNo, removed.m_ModuleCode, removed.m_ModuleType, removed.m_HWVersion,
                   removed.m_FWVersion, removed.m_Date, removed.m_Time, removed.m_Tester, removed.m_User});
    ClearSelection();
    return;
  }
  InsertCurrent(place);
  ClearSelection();
  // A change is saved immediately, unlike Add without a probe write, or Delete.
  SaveAll();
  UpdateData(false);
}

void CSerialNum::OnDelete() {
  // Deleting is possible only in service mode. It marks the list unsaved but does not save.
  if (!m_Writable || !m_bService) return;
  ui::ReportList& list = List(IDC_LIST);
  if (m_Selected < 0 || m_Selected >= list.GetItemCount()) {
    ui::MessageBox(kMsgChooseItem);
    return;
  }
  list.DeleteItem(m_Selected);
  m_Data.RemoveAt(m_Selected);
  ClearSelection();
  m_bUnsaved = true;
}

// 0 never passes the serial number range check, so here it selects Save instead of Record.
bool CSerialNum::SaveAll() { return Store(0); }

bool CSerialNum::Store(uint32_t recorded) {
  if (!m_Writable) return false;
  const ui::ReportList& list = List(IDC_LIST);
  m_Data.Clear();
  // m_Data is rebuilt from the rows as they are shown, so sorting by number decides the order of
  // the saved file.
  for (int i = 0; i < list.GetItemCount(); ++i) {
    const CSerialNumListInfo& r = RowInfo(i);
    m_Data.Append({r.m_SerialNo, r.m_ModuleCode, r.m_ModuleType, r.m_HWVersion, r.m_FWVersion, r.m_Date, r.m_Time,
                   r.m_Tester, r.m_User});
  }
  CModuleTyp& types = m_ModuleTypDlg.m_ModuleTyp;
  const bool saved = recorded != 0 ? m_Db->Record(recorded, m_Data, types) : m_Db->Save(m_Data, types);
  if (!saved) return false;
  m_bUnsaved = false;
  // After a successful save, the noted numbers no longer need to be reported.
  m_Noted.clear();
  return true;
}

void CSerialNum::OnWatchTxt() {
  CTxtFile file;
  file.SetFilter(kWatchFilter);
  file.PrepareView(m_Folder, "*.txt");
  file.ViewFile();
}

void CSerialNum::OnModuleType() {
  if (!m_bService) return;
  if (!UpdateData(true)) return;
  // Nothing changes unless the dialog ends with OK and a type is selected.
  if (m_ModuleTypDlg.DoModal() != ui::IDOK || !m_ModuleTypDlg.HasSelection()) return;
  m_ModuleType = m_ModuleTypDlg.SelectedName();
  m_ModuleCode = m_ModuleTypDlg.SelectedCode();
  UpdateData(false);
}

void CSerialNum::OnService() {
  if (m_bService) return;
  CSNPassword dlg;
  if (dlg.DoModal() != ui::IDOK) return;
  std::string error;
  const files::EPasswordCheck check = files::CheckServicePassword(dlg.m_Password, m_PasswordFile, error);
  // The typed text is wiped right after the check, before any message appears.
  dlg.Forget();
  // A password file that cannot be read is reported separately from a wrong password; neither one
  // turns service mode on.
  if (check == files::EPasswordCheck::Unreadable) {
    ui::MessageBox(Format(kMsgPasswordFile, error.c_str()), ui::Buttons::Ok, ui::Icon::Error, "ERROR");
    return;
  }
  if (check != files::EPasswordCheck::Match) {
    ui::MessageBox(kMsgWrongPassword, ui::Buttons::Ok, ui::Icon::Error, "ERROR");
    return;
  }
  m_bService = true;
  ShowServiceControls();
}

void CSerialNum::OnReserve() { ShowServiceControls(); }

// Asks only when there are unsaved changes, with No as the default answer.
bool CSerialNum::CanClose() { return !m_bUnsaved || ui::AskYesNoDefaultNo(kMsgUnsaved); }

void CSerialNum::OnOK() {
  // "Next Module"
  if (!UpdateData(true)) return;
  if (!CanClose()) return;
  EndDialog(ui::IDOK);
}

void CSerialNum::OnCancel() {
  if (!CanClose()) return;
  EndDialog(ui::IDCANCEL);
}

namespace production {

namespace {

// Wraps the dialog for callers. The constructor builds the dialog, which opens the database.
// PermitFree only inspects the permit and does not take it.
class SerialNumberSession : public ISerialNumberSession {
 public:
  explicit SerialNumberSession(TOperationContext& c)
      : dlg_(c.bus, c.serialNo, c.config, c.selectedRow) {}
  bool PermitFree(std::string& why) override {
    TSNPermitState s;
    if (!dlg_.Database().Inspect(s)) {
      why = dlg_.Database().Error();
      return false;
    }
    if (s.free) return true;
    // When the holder is empty, why is left as it was and the result is still false.
    if (!s.holder.Empty())
      why = "It is held by " + s.holder.Describe() + " " + s.holder.Since(ui::CurrentHost().Now()) + ".";
    return false;
  }
  int Run() override { return dlg_.DoModal(); }
  bool ReleasePermit() override { return dlg_.ReleasePermit(); }

 private:
  CSerialNum dlg_;
};

// A function-local static that stays empty until SetSNDatabaseOpener gives it a value.
SNDatabaseOpener& Opener() {
  static SNDatabaseOpener opener;
  return opener;
}

}  // namespace

void SetSNDatabaseOpener(SNDatabaseOpener opener) { Opener() = std::move(opener); }

std::unique_ptr<ISNDatabase> OpenSNDatabase(const TConfiguration& config) {
  // The custom opener is used only when one is set and it returns a database; otherwise the folder
  // database is opened.
  if (Opener())
    if (auto db = Opener()(config)) return db;
  return OpenFolderSNDatabase(config.SerialNumberFolder);
}

std::unique_ptr<ISerialNumberSession> OpenSerialNumberSession(TOperationContext& context) {
  return std::make_unique<SerialNumberSession>(context);
}

}  // namespace production
