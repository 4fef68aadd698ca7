/*
 * Edits the register of calibration IDs and names loaded from CalName.dat, alongside a location
 * table that is read and written through CTxtLocFile. Clicking a register row places that entry in
 * the edit fields and in m_Placed. "Add a Calibration" validates the fields and inserts them in ID
 * order. "<<" copies m_Placed into the chosen location slot. Saving compares the file's stamp with
 * the one taken at load and asks before overwriting a file that changed or could not be read.
 */
#include "calib/CalNameDlg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "kit/Configuration.h"
#include "ui/Host.h"
#include "kit/Operations.h"
#include "calib/TxtLocFile.h"

namespace {

// Pads to five digits, so 42 becomes "00042". Every uint16 ID fits.
std::string Id5(unsigned id) {
  char text[16];
  std::snprintf(text, sizeof text, "%05d", static_cast<int>(id));
  return text;
}

// The buffer holds the format plus the path, so the "%s" bytes leave room to spare.
std::string WithPath(const char* format, const std::string& path) {
  std::vector<char> text(std::string(format).size() + path.size() + 1);
  std::snprintf(text.data(), text.size(), format, path.c_str());
  return text.data();
}

}  // namespace

CCalNameDlg::CCalNameDlg(const TConfiguration& config)
    : ui::Dialog(IDD, "Calibration IDs and Names"),
      m_RegisterFolder(config.CalNameFolder),
      m_CoefFolder(config.MaterialCoefFolder) {
  using namespace ui::lay;
  const unsigned listStyle = ui::style::FullRowSelect | ui::style::GridLines;
  SetLayout(Column({
      Row({
          Group("Location File",
                {
                    Report(IDC_LOC_LIST).Style(listStyle).Lines(16).Stretch(1),
                    Row({Button(IDC_NEW_LOC, "New Loc File"), Button(IDC_OPEN_LOC, "Open Loc File"),
                         Button(IDC_SAVE_LOC, "Save Loc File"), Stretch()}),
                }),
          Column({Stretch(), Button(IDC_TO_LOC, "<<"), Stretch()}),
          Group("Calibration Names",
                {
                    Report(IDC_REGISTER_LIST).Style(listStyle).Lines(10).Stretch(1),
                    Field("CalID", Edit(IDC_CAL_ID).Chars(8)),
                    Field("CalName_English", Edit(IDC_NAME_EN).Chars(32)),
                    Field("CalName_German", Edit(IDC_NAME_DE).Chars(32)),
                    Field("CalName_Chinese", Edit(IDC_NAME_CN).Chars(32)),
                    Field("MatID", Edit(IDC_MAT_ID).Chars(8)),
                    Field("TemID", Edit(IDC_TEM_ID).Chars(8)),
                    Field("DenID", Edit(IDC_DEN_ID).Chars(8)),
                    Row({Button(IDC_ADD, "Add a Calibration"), Button(IDC_DELETE, "Delete a Calibration"),
                         Button(IDC_SAVE_FILE, "Save File"), Stretch()}),
                }),
      }),
      ButtonRow({Button(ui::IDCANCEL, "Close")}),
  }));
  On(IDC_REGISTER_LIST, ui::Event::ListClick, [this](const ui::Notification&) { OnRegisterClick(); });
  On(IDC_LOC_LIST, ui::Event::ListClick, [this](const ui::Notification&) { OnLocationClick(); });
  OnClick(IDC_ADD, [this] { OnAdd(); });
  OnClick(IDC_DELETE, [this] { OnDelete(); });
  OnClick(IDC_SAVE_FILE, [this] { OnSaveFile(); });
  OnClick(IDC_NEW_LOC, [this] { OnNewLoc(); });
  OnClick(IDC_OPEN_LOC, [this] { OnOpenLoc(); });
  OnClick(IDC_SAVE_LOC, [this] { OnSaveLoc(); });
  OnClick(IDC_TO_LOC, [this] { OnToLocation(); });
}

// A file that cannot be stat'ed gives a stamp with exists false. The time is in nanoseconds, so 5
// s and 3 ns becomes 5000000003.
CCalNameDlg::TStamp CCalNameDlg::StampOf(const std::string& path) {
  TStamp s;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

std::string CCalNameDlg::RegisterPath() const {
  return CBnrFile::PathInFolder(m_RegisterFolder, CBnrCalNameFile::kFileName);
}

bool CCalNameDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  ui::ReportList& reg = List(IDC_REGISTER_LIST);
  const std::pair<const char*, int> regColumns[] = {{"No", 30},         {"CalID", 45},      {"CalName_EN", 100},
                                                    {"CalName_DE", 100}, {"CalName_CN", 100}, {"MatID", 45},
                                                    {"TemID", 45},       {"DenID", 45}};
  for (int i = 0; i < static_cast<int>(std::size(regColumns)); ++i)
    reg.InsertColumn(i, regColumns[i].first, regColumns[i].second);
  reg.SetStyle(reg.Style() | ui::style::FullRowSelect | ui::style::GridLines);
  ui::ReportList& loc = List(IDC_LOC_LIST);
  const std::pair<const char*, int> locColumns[] = {{"No", 30},      {"CalID", 45}, {"CalName", 100},
                                                    {"MatID", 45},   {"TemID", 45}, {"DenID", 45}};
  for (int i = 0; i < static_cast<int>(std::size(locColumns)); ++i)
    loc.InsertColumn(i, locColumns[i].first, locColumns[i].second);
  loc.SetStyle(loc.Style() | ui::style::FullRowSelect | ui::style::GridLines);

  // The stamp is taken before reading: a save by another station while the
  // file is read counts as a change.
  m_Loaded = StampOf(RegisterPath());
  m_LoadedWhole = LoadCalNames(m_RegisterFolder, m_Register) != 0;
  m_RegisterChanged = false;
  FillRegisterList();
  FillLocationList();

  TCalNameEntry preset;
  // The preset proposes the ID after the last entry, which is the highest since the register is
  // ascending. An empty register starts at 1.
  if (!m_Register.empty()) {
    preset = m_Register.back();
    preset.CalID = static_cast<uint16_t>(preset.CalID + 1);
    // The new entry's files are not the last entry's.
    preset.MatID = preset.TemID = preset.DenID = 0;
  } else {
    preset.CalID = 1;
    preset.NameEN = "material name";
    preset.NameDE = "Material Name";
    preset.NameCN = "????";
  }
  PlaceEntry(preset);
  // A register whose last ID is 65535 has no next ID: the preset shows 65536,
  // which "Add a Calibration" refuses.
  if (!m_Register.empty()) m_CalID = static_cast<uint32_t>(m_Register.back().CalID) + 1;
  UpdateData(false);
  return true;
}

void CCalNameDlg::DoDataExchange(ui::DataExchange& dx) {
  dx.Text(IDC_CAL_ID, m_CalID);
  dx.Text(IDC_NAME_EN, m_NameEN);
  dx.Text(IDC_NAME_DE, m_NameDE);
  dx.Text(IDC_NAME_CN, m_NameCN);
  dx.Text(IDC_MAT_ID, m_MatID);
  dx.Text(IDC_TEM_ID, m_TemID);
  dx.Text(IDC_DEN_ID, m_DenID);
}

// m_Placed is what "<<" copies. Text typed into the fields reaches it only through "Add a
// Calibration".
void CCalNameDlg::PlaceEntry(const TCalNameEntry& e) {
  m_CalID = e.CalID;
  m_NameEN = e.NameEN;
  m_NameDE = e.NameDE;
  m_NameCN = e.NameCN;
  m_MatID = e.MatID;
  m_TemID = e.TemID;
  m_DenID = e.DenID;
  m_Placed = e;
}

void CCalNameDlg::FillRegisterList() {
  ui::ReportList& list = List(IDC_REGISTER_LIST);
  list.DeleteAllItems();
  for (size_t i = 0; i < m_Register.size(); ++i) {
    const TCalNameEntry& e = m_Register[i];
    const int row = list.InsertItem(static_cast<int>(i), std::to_string(i + 1));
    list.SetItemText(row, 1, Id5(e.CalID));
    list.SetItemText(row, 2, e.NameEN);
    list.SetItemText(row, 3, e.NameDE);
    list.SetItemText(row, 4, e.NameCN);
    list.SetItemText(row, 5, Id5(e.MatID));
    list.SetItemText(row, 6, Id5(e.TemID));
    list.SetItemText(row, 7, Id5(e.DenID));
  }
  // A selection of -1, or one past the end, leaves no row marked.
  if (m_Selected >= 0 && m_Selected < list.GetItemCount())
    list.SetItemState(m_Selected, ui::state::Selected | ui::state::Focused, ui::state::Selected | ui::state::Focused);
}

void CCalNameDlg::FillLocationList() {
  ui::ReportList& list = List(IDC_LOC_LIST);
  list.DeleteAllItems();
  for (int k = 0; k < TCalibrationTable::kCount; ++k) {
    const TMatCalibration& c = m_Loc.Cal[static_cast<size_t>(k)];
    const int row = list.InsertItem(k, std::to_string(k));
    list.SetItemText(row, 1, Id5(c.CalID));
    list.SetItemText(row, 2, c.NameText());
    list.SetItemText(row, 3, Id5(c.MatID));
    list.SetItemText(row, 4, Id5(c.TempID));
    list.SetItemText(row, 5, Id5(c.DenID));
  }
  list.SetItemState(m_LocRow, ui::state::Selected | ui::state::Focused, ui::state::Selected | ui::state::Focused);
}

void CCalNameDlg::OnRegisterClick() {
  ui::ReportList& list = List(IDC_REGISTER_LIST);
  // This gives the first selected row, or -1 when no row is selected.
  const int row = list.GetNextItem(-1, ui::state::Selected);
  if (row < 0 || row >= static_cast<int>(m_Register.size())) return;
  m_Selected = row;
  PlaceEntry(m_Register[static_cast<size_t>(row)]);
  UpdateData(false);
}

void CCalNameDlg::OnLocationClick() {
  const int row = List(IDC_LOC_LIST).GetNextItem(-1, ui::state::Selected);
  if (row >= 0 && row < TCalibrationTable::kCount) m_LocRow = row;
}

void CCalNameDlg::OnAdd() {
  if (!UpdateData(true)) return;
  // The range is checked before the narrowing casts below, so 70000 is refused rather than stored
  // as 4464.
  if (m_CalID > 65535 || m_MatID > 65535 || m_TemID > 65535 || m_DenID > 65535) {
    ui::MessageBox(kMsgBadIds);
    return;
  }
  if (m_NameEN.size() > kMaxNameChars || m_NameDE.size() > kMaxNameChars || m_NameCN.size() > kMaxNameChars) {
    ui::MessageBox(kMsgLongName);
    return;
  }
  TCalNameEntry e{static_cast<uint16_t>(m_CalID), m_NameEN, m_NameDE, m_NameCN,
                  static_cast<uint16_t>(m_MatID), static_cast<uint16_t>(m_TemID), static_cast<uint16_t>(m_DenID)};
  // The validated fields become the placed entry even if the duplicate check below then refuses
  // them.
  m_Placed = e;
  // The new entry goes before the first entry whose ID is not smaller, which keeps the register
  // ascending. For example, with 1, 3, 7, adding 5 lands between 3 and 7.
  auto at = std::find_if(m_Register.begin(), m_Register.end(),
                         [&](const TCalNameEntry& x) { return x.CalID >= e.CalID; });
  if (at != m_Register.end() && at->CalID == e.CalID) {
    ui::MessageBox(kMsgDuplicate);
    return;
  }
  // The positions behind the new entry move: the selection no longer names
  // the entry that was clicked.
  m_Selected = -1;
  m_Register.insert(at, e);
  m_RegisterChanged = true;
  FillRegisterList();
}

void CCalNameDlg::OnDelete() {
  if (m_Selected < 0 || m_Selected >= static_cast<int>(m_Register.size())) {
    ui::MessageBox(kMsgChooseItem);
    return;
  }
  m_Register.erase(m_Register.begin() + m_Selected);
  m_RegisterChanged = true;
  // The position now names another entry (or none): a second delete needs a new click.
  m_Selected = -1;
  FillRegisterList();
}

void CCalNameDlg::OnSaveFile() {
  const std::string path = RegisterPath();
  const TStamp now = StampOf(path);
  // A missing file is written without asking. Otherwise the question comes only when the load was
  // incomplete or the stamp differs, and it defaults to No.
  if (now.exists) {
    const char* question = nullptr;
    if (!m_LoadedWhole)
      question = kMsgUnreadOnDisk;
    else if (!(now == m_Loaded))
      question = kMsgChangedOnDisk;
    if (question && !ui::AskYesNoDefaultNo(WithPath(question, path))) return;
  }
  // On failure, the stamp and the flags stay as they were, so the next save checks again.
  if (!SaveCalNames(m_RegisterFolder, m_Register)) return;
  m_Loaded = StampOf(path);
  m_LoadedWhole = true;
  m_RegisterChanged = false;
}

std::string CCalNameDlg::UnsavedResults() const {
  return m_RegisterChanged ? std::string(kMsgListNotSaved) : std::string();
}

void CCalNameDlg::OnNewLoc() {
  // A fresh table is created with only slot 0 named.
  m_Loc = TCalibrationTable{};
  m_Loc.Cal[0].SetName("No Calibration");
  FillLocationList();
}

void CCalNameDlg::OnOpenLoc() {
  CTxtLocFile file;
  // The folder used by the file is remembered for the next open or save.
  if (!file.ReadLocFile(m_CoefFolder, m_Loc)) return;
  m_CoefFolder = file.Folder();
  FillLocationList();
}

void CCalNameDlg::OnSaveLoc() {
  CTxtLocFile file;
  if (!file.WriteLocFile(m_CoefFolder, m_Loc)) return;
  m_CoefFolder = file.Folder();
}

void CCalNameDlg::OnToLocation() {
  // Slot 0 is refused, so the entry named by "New Loc File" cannot be overwritten from the
  // register.
  if (m_LocRow == 0) {
    ui::MessageBox(kMsgSlotZero);
    return;
  }
  TMatCalibration& c = m_Loc.Cal[static_cast<size_t>(m_LocRow)];
  c.CalID = m_Placed.CalID;
  c.SetName(m_Placed.NameEN);
  c.MatID = m_Placed.MatID;
  c.TempID = m_Placed.TemID;
  c.DenID = m_Placed.DenID;
  FillLocationList();
}

namespace calib {

}  // namespace calib
