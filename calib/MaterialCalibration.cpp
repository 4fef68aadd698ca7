/*
 * Edits one probe calibration at a time. The table is read once at start into m_Probe. The
 * selected calibration's name and coefficients are copied into the dialog values by LoadFields and
 * moved to and from the controls by DDX. Each Set button writes one part to the probe through
 * m_Data and updates m_Probe only after that write succeeds. Save and Read move coefficients
 * between the fields and files numbered by the calibration's MatID or TempID in m_Folder. Every
 * edit first passes Editable.
 */
#include "calib/MaterialCalibration.h"

#include <cstdio>

#include "calib/TxtMatCoeffFile.h"
#include "calib/TxtTemCoeffFile.h"
#include "kit/ProbeAccess.h"

namespace {
// Zero-pads to five digits, so 42 shows as "00042". The 16-byte buffer holds any uint16_t.
std::string Id(uint16_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%05u", static_cast<unsigned>(id));
  return text;
}
}  // namespace

CMaterialCalibration::CMaterialCalibration(CQRBBus& bus, uint32_t serialNo, const TConfiguration& /*config*/, const std::string& folder)
    : ui::Dialog(IDD, "Material Calibration"), m_Bus(bus), m_SerialNo(serialNo), m_Data(bus, serialNo), m_Folder(folder) {
  using namespace ui::lay;
  // Builds six labelled edits, "m0".."m5" or "t0".."t5", in id order. Edit i matches element i of
  // m_Mat or m_Temp in DoDataExchange.
  const auto coeffs = [](const char letter, const int (&ids)[6]) {
    std::vector<ui::Item> fields;
    for (int i = 0; i < 6; ++i) fields.push_back(Field(std::string(1, letter) + std::to_string(i), Edit(ids[i]).Chars(14)));
    return fields;
  };
  std::vector<ui::Item> mat = coeffs('m', kMatFields);
  mat.push_back(ButtonRow({Button(IDC_SET_MAT, "Set"), Button(IDC_SAVE_MAT, "Save"), Button(IDC_READ_MAT, "Read")}));
  std::vector<ui::Item> tem = coeffs('t', kTempFields);
  tem.push_back(ButtonRow({Button(IDC_SET_TEMP, "Set"), Button(IDC_SAVE_TEMP, "Save"), Button(IDC_READ_TEMP, "Read")}));
  SetLayout(Column({
      Label(kHint),
      Report(IDC_CAL_LIST).Style(ui::style::FullRowSelect | ui::style::GridLines).Lines(16).Stretch(1),
      Row({Field("Calibration Name", Edit(IDC_NAME).Chars(32)), Button(IDC_SET_NAME, "Set")}),
      Row({Group("Material Coefficients", mat), Group("Temperature Coefficients", tem)}),
      Row({Edit(IDC_MOISTURE).Chars(10).Hidden(), Button(IDC_MEASURE, "Measure").Hidden(), Stretch()}),
      Row({Button(IDC_SET_ACTIVE, "Set Active Calib"), Button(IDC_SET_DEFAULT, "Set Default Calib"),
           Field("Default Calibration", Edit(IDC_DEFAULT).Style(ui::style::ReadOnly).Chars(4)), Stretch(),
           Button(ui::IDCANCEL, "Close")}),
  }));
  On(IDC_CAL_LIST, ui::Event::ListClick, [this](const ui::Notification& n) { OnCalListClick(n.row); });
  OnClick(IDC_SET_NAME, [this] { OnSetName(); });
  OnClick(IDC_SET_MAT, [this] { OnSetMat(); });
  OnClick(IDC_SET_TEMP, [this] { OnSetTemp(); });
  OnClick(IDC_SAVE_MAT, [this] { OnSaveMat(); });
  OnClick(IDC_READ_MAT, [this] { OnReadMat(); });
  OnClick(IDC_SAVE_TEMP, [this] { OnSaveTemp(); });
  OnClick(IDC_READ_TEMP, [this] { OnReadTemp(); });
  OnClick(IDC_SET_ACTIVE, [this] { OnSetActive(); });
  OnClick(IDC_SET_DEFAULT, [this] { OnSetDefault(); });
  OnClick(IDC_MEASURE, [this] { OnMeasure(); });
}

// The default field is read-only, so m_Default only flows from code to the control.
void CMaterialCalibration::DoDataExchange(ui::DataExchange& dx) {
  dx.Text(IDC_NAME, m_Name);
  for (size_t i = 0; i < 6; ++i) dx.Text(kMatFields[i], m_Mat[i]);
  for (size_t i = 0; i < 6; ++i) dx.Text(kTempFields[i], m_Temp[i]);
  dx.Text(IDC_DEFAULT, m_Default);
  dx.Text(IDC_MOISTURE, m_Moisture);
}

// The table is read once. On failure the list stays empty and the Set buttons are disabled. Save
// and Read stay enabled but are turned away by Editable, because m_Selected remains kNone.
bool CMaterialCalibration::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  ui::ReportList& list = List(IDC_CAL_LIST);
  const std::pair<const char*, int> columns[] = {{"Cal", 30},     {"Act", 30},     {"CalID-P", 50}, {"CalName in Probe", 200},
                                                 {"MatID-P", 53}, {"TemID-P", 54}, {"DenID-P", 53}};
  for (int i = 0; i < 7; ++i) list.InsertColumn(i, columns[i].first, columns[i].second);
  list.SetStyle(list.Style() | ui::style::FullRowSelect | ui::style::GridLines);
  {
    TCalibrationTable table{};
    // Failed or cancelled: the list stays empty and nothing can be set.
    if (!calib::ReadTableOrSayCancelled(m_Data, table, this)) {
      for (int id : {IDC_SET_NAME, IDC_SET_MAT, IDC_SET_TEMP, IDC_SET_ACTIVE, IDC_SET_DEFAULT})
        EnableDlgItem(id, false);
      return true;
    }
    m_Probe = table;
  }
  // The selection starts at the active calibration when it is in range. If that is calibration 0,
  // the fields show it even though it cannot be edited.
  m_Selected = m_Probe.Active < TCalibrationTable::kCount ? m_Probe.Active : kNone;
  FillList();
  if (m_Selected != kNone) LoadFields(m_Selected);
  m_Default = m_Probe.Default;
  UpdateData(false);
  return true;
}

void CMaterialCalibration::FillList() {
  ui::ReportList& list = List(IDC_CAL_LIST);
  list.SetRedraw(false);
  list.DeleteAllItems();
  for (int k = 0; k < TCalibrationTable::kCount; ++k) {
    const TMatCalibration& p = m_Probe.Cal[static_cast<size_t>(k)];
    list.InsertItem(k, std::to_string(k));
    list.SetItemText(k, 1, k == m_Probe.Active ? "A" : "");
    list.SetItemText(k, 2, Id(p.CalID));
    list.SetItemText(k, 3, p.NameText());
    list.SetItemText(k, 4, Id(p.MatID));
    list.SetItemText(k, 5, Id(p.TempID));
    list.SetItemText(k, 6, Id(p.DenID));
  }
  // Rebuilding the list drops the selection, so the highlight is put back on m_Selected.
  if (m_Selected != kNone)
    list.SetItemState(m_Selected, ui::state::Selected | ui::state::Focused, ui::state::Selected | ui::state::Focused);
  list.SetRedraw(true);
}

// Fills only the dialog values. The caller must call UpdateData(false) to show them.
void CMaterialCalibration::LoadFields(int cal) {
  const TMatCalibration& p = m_Probe.Cal[static_cast<size_t>(cal)];
  m_Name = p.NameText();
  m_Mat = p.MatCoeffs;
  m_Temp = p.TempCoeffs;
}

void CMaterialCalibration::OnCalListClick(int row) {
  if (row < 0 || row >= List(IDC_CAL_LIST).GetItemCount()) return;
  m_Selected = row;
  // Row 0 becomes selected, but its values are not loaded into the fields.
  if (row == 0) return;  // the factory calibration: the fields keep what they hold
  // The fields are validated first. If validation fails, the clicked calibration's values are not
  // loaded.
  if (!UpdateData(true)) return;
  LoadFields(row);
  UpdateData(false);
}

bool CMaterialCalibration::Editable() {
  // This turns away both kNone (255) and calibration 0.
  if (m_Selected < 1 || m_Selected >= TCalibrationTable::kCount) {
    ui::MessageBox(calib::kMsgSelectItem);
    return false;
  }
  return UpdateData(true);
}

void CMaterialCalibration::OnSetName() {
  if (!Editable()) return;
  // The whole record is copied so SetName changes only the name. After a successful write, only
  // the Name goes back into m_Probe.
  TMatCalibration record = m_Probe.Cal[static_cast<size_t>(m_Selected)];
  record.SetName(m_Name);  // the first 32 bytes
  if (!m_Data.WriteName(static_cast<uint8_t>(m_Selected), record)) {
    ui::MessageBox(kMsgNameFailed);
    return;
  }
  m_Probe.Cal[static_cast<size_t>(m_Selected)].Name = record.Name;
  FillList();
  ui::MessageBox(kMsgNameOk);
}

void CMaterialCalibration::OnSetMat() {
  if (!Editable()) return;
  // m_Probe changes only after the probe accepts the write, so the table keeps matching the probe.
  // The list needs no refill because it shows no coefficients.
  if (!m_Data.WriteMatCoeffs(static_cast<uint8_t>(m_Selected), m_Mat)) {
    ui::MessageBox(kMsgMatFailed);
    return;
  }
  m_Probe.Cal[static_cast<size_t>(m_Selected)].MatCoeffs = m_Mat;
  ui::MessageBox(kMsgMatOk);
}

void CMaterialCalibration::OnSetTemp() {
  if (!Editable()) return;
  if (!m_Data.WriteTempCoeffs(static_cast<uint8_t>(m_Selected), m_Temp)) {
    ui::MessageBox(kMsgTempFailed);
    return;
  }
  m_Probe.Cal[static_cast<size_t>(m_Selected)].TempCoeffs = m_Temp;
  ui::MessageBox(kMsgTempOk);
}

// "Save" writes the fields to a file only: the probe set keeps showing what
// the probe holds.
void CMaterialCalibration::OnSaveMat() {
  if (!Editable()) return;
  // The file number is the selected calibration's MatID. A failed write only shows a message.
  if (!CTxtMatCoeffFile().WriteNumberedFileAsk(m_Folder, m_Probe.Cal[static_cast<size_t>(m_Selected)].MatID, m_Mat))
    ui::MessageBox(CMatModuleAndFileData::kMsgWriteFile);
}

void CMaterialCalibration::OnSaveTemp() {
  if (!Editable()) return;
  if (!CTxtTemCoeffFile().WriteNumberedFileAsk(m_Folder, m_Probe.Cal[static_cast<size_t>(m_Selected)].TempID, m_Temp))
    ui::MessageBox(CMatModuleAndFileData::kMsgWriteFile);
}

void CMaterialCalibration::OnReadMat() {
  if (!Editable()) return;
  // Reading into a local array keeps m_Mat unchanged when the file read fails.
  TCoeffsSingle c{};
  if (!CTxtMatCoeffFile().ReadNumberedFileAsk(m_Folder, m_Probe.Cal[static_cast<size_t>(m_Selected)].MatID, c)) {
    ui::MessageBox(CMatModuleAndFileData::kMsgReadFile);
    return;
  }
  m_Mat = c;
  UpdateData(false);
}

void CMaterialCalibration::OnReadTemp() {
  if (!Editable()) return;
  TCoeffsSingle c{};
  // The file number is the TempID. A failure leaves m_Temp as it was.
  if (!CTxtTemCoeffFile().ReadNumberedFileAsk(m_Folder, m_Probe.Cal[static_cast<size_t>(m_Selected)].TempID, c)) {
    ui::MessageBox(CMatModuleAndFileData::kMsgReadFile);
    return;
  }
  m_Temp = c;
  UpdateData(false);
}

void CMaterialCalibration::OnSetActive() {
  if (!calib::SetActiveCalibration(m_Data, m_Selected, m_Probe)) return;
  // The selection follows the new active calibration. The fields are not reloaded.
  m_Selected = m_Probe.Active;
  FillList();
}

void CMaterialCalibration::OnSetDefault() {
  calib::SetDefaultCalibration(m_Data, m_Selected, m_Probe);
  // The field is refreshed from m_Probe.Default whatever the call returned.
  m_Default = m_Probe.Default;
  SetDlgItemText(IDC_DEFAULT, std::to_string(m_Default));
}

void CMaterialCalibration::OnMeasure() {
  // Measuring a calibration other than the active one only warns. The measurement still runs.
  if (m_Selected != m_Probe.Active) ui::MessageBox(kMsgActualItem);
  TMeasurePara record{};
  if (!kit::ProbeAccess(m_Bus, m_SerialNo).GetAllMeasData(&record)) return;
  m_Moisture = record.Moist;
  SetDlgItemText(IDC_MOISTURE, ui::ddx::FormatReal(m_Moisture, true));
}
