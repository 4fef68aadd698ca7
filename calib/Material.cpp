/*
 * Shows the probe's calibration table beside a file set made of a .loc file and its coefficient
 * files, and copies whole tables between them. The probe table is read into m_Probe by
 * calib::ReadTableOrSayCancelled. The file set is read into m_File by a CTxtLocFile followed by
 * CMatModuleAndFileData::ReadCoeffFiles. Refresh rebuilds the calibration list from both tables
 * and then calls FillCoeffList for the selected row. Three flags gate the copies: m_ProbeRead must
 * be set before the probe table is written to files, and m_HaveFile with m_FileComplete must be
 * set before the file set is written to the probe.
 */
#include "calib/Material.h"

#include <cstdarg>
#include <cstdio>

#include "kit/ProgDlg.h"

namespace {

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed 2048-byte buffer. vsnprintf cuts longer text and still ends it with a null,
// so the result holds at most 2047 characters.
std::string Printf(const char* format, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Zero-pads to five digits, so 42 becomes "00042". Any uint16_t, up to 65535, fits.
std::string Id(uint16_t id) { return Printf("%05u", static_cast<unsigned>(id)); }

// "0-3", "5", "none".
std::string Range(int first, int last) {
  // An empty range happens when failure comes at the first calibration: Range(0, -1) gives "none".
  if (first > last) return "none";
  if (first == last) return std::to_string(first);
  return std::to_string(first) + "-" + std::to_string(last);
}

// The folder of a chosen file.
std::string FolderOf(const CTxtFile& file) { return file.Folder().empty() ? std::string() : file.Folder(); }

}  // namespace

// The constructor only lays out the controls and binds the handlers. The config is not used, and
// nothing is read from the probe until OnInitDialog.
CMaterial::CMaterial(CQRBBus& bus, uint32_t serialNo, const TConfiguration& /*config*/, const std::string& title,
                     const std::string& folder)
    : ui::Dialog(IDD, "Material Property Calibration"),
      m_Data(bus, serialNo),
      m_Title(title),
      m_Folder(folder) {
  using namespace ui::lay;
  SetLayout(Column({
      Row({Field("Probe Info", Static(IDC_PROBE_INFO, "").Style(ui::style::Sunken).Width(220)),
           Field("File Path", Static(IDC_FILE_PATH, "").Style(ui::style::Sunken).Width(360)), Stretch()}),
      Report(IDC_CAL_LIST).Style(ui::style::FullRowSelect | ui::style::GridLines).Lines(16).Stretch(1),
      Report(IDC_COEFF_LIST).Style(ui::style::FullRowSelect | ui::style::GridLines).Lines(6),
      Row({
          Button(IDC_EDIT_FILE, "Edit File"),
          Button(IDC_FILE_TO_INFILE, "File---><In File>"),
          Button(IDC_PROBE_TO_FILE, "Probe--->File"),
          Button(IDC_INFILE_TO_PROBE, "<In File>--->Probe"),
          Button(IDC_SET_ACTIVE, "Set Active Calib"),
          Button(IDC_SET_DEFAULT, "Set Default Calib"),
          Field("Default Calibration Item", Static(IDC_DEFAULT, "").Style(ui::style::Sunken).Width(40)),
          Stretch(),
          Button(ui::IDCANCEL, "Close"),
      }),
  }));
  // The clicked row goes to OnCalListClick, which ignores rows outside the list.
  On(IDC_CAL_LIST, ui::Event::ListClick, [this](const ui::Notification& n) { OnCalListClick(n.row); });
  OnClick(IDC_EDIT_FILE, [this] { OnEditFile(); });
  OnClick(IDC_FILE_TO_INFILE, [this] { OnFileToInFile(); });
  OnClick(IDC_PROBE_TO_FILE, [this] { OnProbeToFile(); });
  OnClick(IDC_INFILE_TO_PROBE, [this] { OnInFileToProbe(); });
  OnClick(IDC_SET_ACTIVE, [this] { OnSetActive(); });
  OnClick(IDC_SET_DEFAULT, [this] { OnSetDefault(); });
}

bool CMaterial::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  ui::ReportList& cal = List(IDC_CAL_LIST);
  const std::pair<const char*, int> columns[] = {
      {"No", 30},      {"Act", 30},     {"=?", 30},      {"CalID-P", 50}, {"CalID-F", 50},
      {"CalName in Probe", 120},        {"CalName in File", 120},         {"MatID-P", 53},
      {"MatID-F", 50}, {"TemID-P", 54}, {"TemID-F", 54}, {"DenID-P", 53}, {"DenID-F", 53}};
  // Column indexes match the SetItemText calls in Refresh: 0 is the number, 1 the active mark, 2
  // the comparison, and then probe/file pairs.
  for (int i = 0; i < static_cast<int>(std::size(columns)); ++i) cal.InsertColumn(i, columns[i].first, columns[i].second);
  cal.SetStyle(cal.Style() | ui::style::FullRowSelect | ui::style::GridLines);
  ui::ReportList& co = List(IDC_COEFF_LIST);
  const char* coeffColumns[] = {"Coefficients", "Mat in Probe", "Mat in File", "Tem in Probe",
                                "Tem in File",  "Den in Probe", "Den in File"};
  // One label column comes first, then six value columns in the order of the sets array in
  // FillCoeffList.
  for (int i = 0; i < 7; ++i) co.InsertColumn(i, coeffColumns[i], 100);
  co.SetStyle(co.Style() | ui::style::FullRowSelect | ui::style::GridLines);
  SetDlgItemText(IDC_PROBE_INFO, m_Title);
  SetDlgItemText(IDC_FILE_PATH, m_Folder);
  // Only a complete read fills the lists. On failure they stay empty and the buttons that write to
  // the probe stay disabled.
  if (ReadProbeSet()) Refresh();
  return true;
}

bool CMaterial::ReadProbeSet() {
  TCalibrationTable table{};
  // A nonzero result counts as read. m_Probe takes the table whether or not the read succeeded.
  m_ProbeRead = calib::ReadTableOrSayCancelled(m_Data, table, this) != 0;
  m_Probe = table;
  // Nothing goes to the probe before its table is read whole ("Probe--->File"
  // offers to read it again).
  for (int id : {IDC_INFILE_TO_PROBE, IDC_SET_ACTIVE, IDC_SET_DEFAULT}) EnableDlgItem(id, m_ProbeRead);
  return m_ProbeRead;
}

void CMaterial::Refresh() {
  ui::ReportList& list = List(IDC_CAL_LIST);
  list.SetRedraw(false);
  list.DeleteAllItems();
  // Row k pairs probe calibration k with file calibration k. The file columns stay blank until a
  // file set has been read.
  for (int k = 0; k < TCalibrationTable::kCount; ++k) {
    const TMatCalibration& p = m_Probe.Cal[static_cast<size_t>(k)];
    const TMatCalibration& f = m_File.Cal[static_cast<size_t>(k)];
    const auto fileText = [this](const std::string& text) { return m_HaveFile ? text : std::string(); };
    list.InsertItem(k, std::to_string(k));
    list.SetItemText(k, 1, k == m_Probe.Active ? "A" : "");
    // The "=?" column is filled only when there is a file set to compare against.
    list.SetItemText(k, 2, m_HaveFile ? CMatModuleAndFileData::Compare(p, f) : std::string());
    list.SetItemText(k, 3, Id(p.CalID));
    list.SetItemText(k, 4, fileText(Id(f.CalID)));
    list.SetItemText(k, 5, p.NameText());
    list.SetItemText(k, 6, fileText(f.NameText()));
    list.SetItemText(k, 7, Id(p.MatID));
    list.SetItemText(k, 8, fileText(Id(f.MatID)));
    list.SetItemText(k, 9, Id(p.TempID));
    list.SetItemText(k, 10, fileText(Id(f.TempID)));
    list.SetItemText(k, 11, Id(p.DenID));
    list.SetItemText(k, 12, fileText(Id(f.DenID)));
  }
  // Every refresh moves the selection back to the active calibration, so an earlier click
  // selection is lost. An out-of-range Active gives kNone and an empty coefficient list.
  m_Selected = m_Probe.Active < TCalibrationTable::kCount ? m_Probe.Active : kNone;
  if (m_Selected != kNone)
    list.SetItemState(m_Selected, ui::state::Selected | ui::state::Focused, ui::state::Selected | ui::state::Focused);
  list.SetRedraw(true);
  SetDlgItemText(IDC_DEFAULT, std::to_string(m_Probe.Default));
  FillCoeffList();
}

// Builds six rows, one per coefficient index, with probe/file columns for material, temperature
// and density. Row 2, for example, is labelled "m2,t2,d2".
void CMaterial::FillCoeffList() {
  ui::ReportList& list = List(IDC_COEFF_LIST);
  list.SetRedraw(false);
  list.DeleteAllItems();
  if (m_Selected != kNone) {
    const TMatCalibration& p = m_Probe.Cal[static_cast<size_t>(m_Selected)];
    const TMatCalibration& f = m_File.Cal[static_cast<size_t>(m_Selected)];
    const TCoeffsSingle* sets[6] = {&p.MatCoeffs, &f.MatCoeffs, &p.TempCoeffs, &f.TempCoeffs, &p.DenCoeffs, &f.DenCoeffs};
    for (int i = 0; i < 6; ++i) {
      list.InsertItem(i, Printf("m%d,t%d,d%d", i, i, i));
      for (int s = 0; s < 6; ++s) {
        // Odd indexes (1, 3, 5) are file sets. They stay blank until a file set exists.
        const bool file = s % 2 == 1;
        // Values use %e, so 0.5 shows as "5.000000e-01".
        list.SetItemText(i, s + 1,
                         file && !m_HaveFile ? std::string() : Printf("%e", static_cast<double>((*sets[s])[static_cast<size_t>(i)])));
      }
    }
  }
  list.SetRedraw(true);
}

void CMaterial::OnCalListClick(int row) {
  // A row outside the list leaves the selection unchanged.
  if (row < 0 || row >= List(IDC_CAL_LIST).GetItemCount()) return;
  m_Selected = row;
  FillCoeffList();
}

// Opens the file viewer in m_Folder for *.loc files. The folder is updated only when the viewer
// reports success. The file set is not read again here.
void CMaterial::OnEditFile() {
  CTxtFile file;
  file.SetFilter(kEditFilter);
  file.PrepareView(m_Folder, "*.loc");
  if (!file.ViewFile()) return;
  m_Folder = FolderOf(file);
  SetDlgItemText(IDC_FILE_PATH, m_Folder);
}

// again chooses ReadLocFileAgain, which is used after writing. If the .loc read fails, nothing
// changes. Otherwise m_File is replaced and m_HaveFile is set even when some coefficient files
// fail. m_FileComplete records that outcome and is the return value.
bool CMaterial::ReadFileSet(CTxtLocFile& loc, bool again) {
  // A fresh set: the sets without a file (ID 0) hold zeros, never the values
  // of a file read earlier.
  TCalibrationTable table{};
  if (!(again ? loc.ReadLocFileAgain(m_Folder, table) : loc.ReadLocFile(m_Folder, table))) return false;
  m_Folder = FolderOf(loc);
  SetDlgItemText(IDC_FILE_PATH, m_Folder);
  int failures = 0;
  // A nonzero result means every coefficient file could be read.
  m_FileComplete = CMatModuleAndFileData::ReadCoeffFiles(m_Folder, table, failures) != 0;
  m_File = table;
  m_HaveFile = true;
  Refresh();
  return m_FileComplete;
}

void CMaterial::OnFileToInFile() {
  CTxtLocFile loc;
  // The result is ignored. An incomplete set still shows, and OnInFileToProbe refuses it through
  // m_FileComplete.
  ReadFileSet(loc, false);
}

// The steps run in order: write the .loc file, list the coefficient files that differ and ask,
// write the coefficient files, then read the set back. The .loc file is written before the
// question, so answering no leaves only the coefficient files unwritten.
void CMaterial::OnProbeToFile() {
  // When the probe was not read completely, the click offers a fresh read instead of writing.
  // Nothing is written on this click either way.
  if (!m_ProbeRead) {
    // A table read that failed part way holds zeros: written out, they would
    // replace good coefficient files.
    if (ui::MessageBox(kMsgProbeNotRead, ui::Buttons::YesNo, ui::Icon::Question) == ui::IDYES && ReadProbeSet())
      Refresh();
    return;
  }
  CTxtLocFile loc;
  if (!loc.WriteLocFile(m_Folder, m_Probe)) return;
  m_Folder = FolderOf(loc);
  SetDlgItemText(IDC_FILE_PATH, m_Folder);
  const auto differing = CMatModuleAndFileData::DifferingFiles(m_Folder, m_Probe);
  if (!differing.empty()) {
    std::string names;
    // Names are joined with ", ", so two files give "a, b".
    for (const auto& n : differing) names += (names.empty() ? "" : ", ") + n;
    if (ui::MessageBox(Printf(kMsgReplaceFiles, names.c_str()), ui::Buttons::YesNo, ui::Icon::Question) != ui::IDYES)
      return;
  }
  int failures = 0;
  if (!CMatModuleAndFileData::WriteCoeffFiles(m_Folder, m_Probe, failures)) return;
  // Reading back through the same loc object makes the file columns show what is now on disk. The
  // success message appears only when that set is complete.
  if (!ReadFileSet(loc, true)) return;
  ui::MessageBox(kMsgFileWritten);
}

// For failed = 5 this gives "Calibrations 0-4 are written, calibration 5 partly, calibrations
// 6-…", running to kCount - 1. For failed = 0 the first range is "none".
std::string CMaterial::WriteOutcome(int failed) {
  std::string text = "Calibrations " + Range(0, failed - 1) + " are written, calibration " + std::to_string(failed) +
                     " partly, calibrations " + Range(failed + 1, TCalibrationTable::kCount - 1) + " not.";
  return text;
}

// The write runs only from a complete file set. The progress dialog lives in an inner block so it
// is gone before any message box. failed stays -1 only when every calibration was written.
void CMaterial::OnInFileToProbe() {
  if (!m_HaveFile || !m_FileComplete) {
    ui::MessageBox(kMsgFileSetIncomplete);
    return;
  }
  int failed = -1;
  {
    CProgDlg progress;
    progress.Create(this);
    progress.SetRange(0, TCalibrationTable::kCount);
    progress.SetStep(1);
    m_Data.WriteCalibrationTable(m_File, failed, [&progress](int k) {
      progress.SetStatus(Printf(kWritingStatus, k));
      progress.SetPos(k);
      // The write runs synchronously, so events are pumped after each calibration to let the
      // progress window repaint.
      ui::CurrentHost().PumpEvents();
    });
    progress.DestroyWindow();
  }
  // After a partial write the probe is read again, so the list shows what it really holds.
  if (failed >= 0) {
    ui::MessageBox(Printf(kMsgPartlyWritten, failed, WriteOutcome(failed).c_str()));
    ReadProbeSet();
    Refresh();
    return;
  }
  // The probe's own active and default numbers stay; the file set has none.
  const uint8_t active = m_Probe.Active, def = m_Probe.Default;
  // On full success the file table is copied instead of read back from the probe. Active and
  // Default are restored from their saved values.
  m_Probe = m_File;
  m_Probe.Active = active;
  m_Probe.Default = def;
  Refresh();
  ui::MessageBox(kMsgModuleWritten);
}

void CMaterial::OnSetActive() {
  // m_Selected may be kNone here. Refresh runs only when the call reports success, and it moves
  // the selection to the new active calibration.
  if (calib::SetActiveCalibration(m_Data, m_Selected, m_Probe)) Refresh();
}

void CMaterial::OnSetDefault() {
  // The default field is redrawn from m_Probe.Default whatever the call returned.
  calib::SetDefaultCalibration(m_Data, m_Selected, m_Probe);
  SetDlgItemText(IDC_DEFAULT, std::to_string(m_Probe.Default));
}
