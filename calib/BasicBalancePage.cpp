/*
 * Runs the basic balancing page. It lays out calibration steps, import steps, the reference and
 * coefficient lists and a TDR-conductivity group, and routes every button to a handler that mostly
 * hands the work to CBalancingCore and then refreshes the lists. A tick beside a step shows that
 * the step succeeded; the mode radios decide which group of steps is enabled and clear all ticks.
 * A measurement passes through the medium prompt for the selected point, then GetMeasureData, then
 * (in "Multiple") a running average, before SetMeasured stores it. Conductivity c0 and c1 come
 * from two TDR/conductivity points and go to probe config parameter 14.
 */
#include "calib/BasicBalancePage.h"

#include <numeric>
#include <string>

#include "kit/ProbeCommands.h"
#include "kit/Operations.h"
#include "calib/ProbeWrite.h"
#include "kit/Tips.h"
#include "calib/TxtConductCoeffFile.h"
#include "kit/ProbeAccess.h"
#include "calib/ProbeMedia.h"
#include "buslink/QRBWire.h"

namespace {

// One reference point of a preset, in the order TPoint takes it; the comment later names the
// medium that PointMediumReady asks for.
struct TPresetRow {
  double tp, moisture, weight;
  const char* comment;
};
// Only the first rows entries of row are loaded, so the second row of a one-row preset is never
// used; order becomes m_Order when the preset loads.
struct TPreset {
  const char* item;
  int rows;
  TPresetRow row[2];
  int order;
};
// The entry order is the drop-list order, since the selected index is used directly as the index
// into this table.
constexpr TPreset kPresets[] = {
    {"air only", 1, {{60, 0, 1, "air"}, {0, 0, 0, ""}}, 0},
    {"air and water", 2, {{60, 0, 1, "air"}, {1000, 100, 1, "water"}}, 1},
    {"air and dry", 2, {{60, 0, 1, "air"}, {145, 10, 1, "dry glass bead"}}, 1},
    {"dry and wet", 2, {{145, 2.9, 1, "dry glass bean"}, {625, 43.8, 1, "wet glass bead"}}, 1},
};
// Preset 3 is "dry and wet"; the start comment replaces its row 2 comment only in OnInitDialog,
// because OnPresetChanged passes no comment and so keeps the table's text.
constexpr int kStartPreset = 3;
constexpr const char* kStartComment = "wet glass bean";  // row 2 of the start preset, as the page opens

// The buttons of each mode.
constexpr int kCalibrationControls[] = {
    CBasicBalancePage::IDC_ORDER_0,        CBasicBalancePage::IDC_ORDER_1,     CBasicBalancePage::IDC_ONCE,
    CBasicBalancePage::IDC_MULTIPLE,       CBasicBalancePage::IDC_READ_REF,    CBasicBalancePage::IDC_DO_MEASUREMENT,
    CBasicBalancePage::IDC_CALCULATE,      CBasicBalancePage::IDC_CALC_TO_FILE, CBasicBalancePage::IDC_FILE_TO_PROBE,
    CBasicBalancePage::IDC_CALCULATE_C0,
};
// EnableForMode enables these only in import mode; the "Probe to File" and conductivity buttons
// appear in neither list and stay enabled in both modes.
constexpr int kImportControls[] = {CBasicBalancePage::IDC_EDIT_FILE, CBasicBalancePage::IDC_FILE_TO_INFILE,
                                   CBasicBalancePage::IDC_IMPORT_TO_PROBE};

// A step is its number label at base + step and a hidden tick picture at tick + step, so Tick,
// TickShown and ClearTicks reach step n by adding n to the base id.
ui::Item Step(int base, int tick, int step) {
  using namespace ui::lay;
  return Row({Static(base + step, std::to_string(step)), Picture(tick + step, CBasicBalancePage::IDB_TICK).Hidden()});
}

}  // namespace

// Shared by every page instance: the constructor copies them in and a successful saving exchange
// writes them back, so a new page opens with the last conductivities entered.
float CBasicBalancePage::s_LowConduct = 0.0f;
float CBasicBalancePage::s_HighConduct = 50.0f;

CBasicBalancePage::CBasicBalancePage(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config)
    : ui::PropertyPage(IDD, "Basic Balancing"), m_Core(bus, serialNo, config) {
  using namespace ui::lay;
  // A numbered step row: label and tick, then the control, then a stretch that pushes it to the
  // left.
  const auto cal = [](int step, ui::Item what) {
    return Row({Step(IDC_STEP_CALIBRATION, IDC_TICK_CALIBRATION, step), what, Stretch()});
  };
  const auto imp = [](int step, ui::Item what) {
    return Row({Step(IDC_STEP_IMPORT, IDC_TICK_IMPORT, step), what, Stretch()});
  };
  // Built in table order so that the drop-list index equals the kPresets index.
  std::vector<std::string> presets;
  for (const auto& p : kPresets) presets.emplace_back(p.item);
  SetLayout(Row({
      Column({
          RadiosInRow({Radio(IDC_MODE_CALIBRATION, "Calibratiion"), Radio(IDC_MODE_IMPORT, "Import")}),
          Group("Calibration",
                {
                    cal(1, Row({Label("Polynomial Order"),
                                RadiosInRow({Radio(IDC_ORDER_0, "0"), Radio(IDC_ORDER_1, "1")})})),
                    cal(2, RadiosInRow({Radio(IDC_ONCE, "Once"), Radio(IDC_MULTIPLE, "Multiple")})),
                    cal(3, Row({DropList(IDC_PRESETS).Items(presets).Chars(14), Button(IDC_READ_REF, "Read Ref")})),
                    cal(4, Button(IDC_DO_MEASUREMENT, "Do Measurement")),
                    cal(5, Button(IDC_TDR_SCAN, "TDR Scan")),
                    cal(6, Button(IDC_CALCULATE, "Calculate Coeffs")),
                    cal(7, Button(IDC_CALC_TO_FILE, "<Calculated> --> <In File>")),
                    cal(8, Button(IDC_FILE_TO_PROBE, "<In File> --> Probe")),
                    Row({Button(IDC_CALCULATE_C0, "Calculate c0"), Stretch()}),
                }),
          Group("Import",
                {
                    imp(1, Button(IDC_EDIT_FILE, "Edit File")),
                    imp(2, Button(IDC_FILE_TO_INFILE, "File --> <In File>")),
                    imp(3, Button(IDC_IMPORT_TO_PROBE, "<In File> --> Probe")),
                }),
          Button(IDC_PROBE_TO_FILE, "Save Coeffs in Probe to File"),
          Stretch(),
      }),
      Column({
          Label(CBalancingCore::kFormula),
          Report(IDC_REF_LIST).Style(ui::style::FullRowSelect | ui::style::GridLines).Lines(5).Stretch(1),
          Report(IDC_COEFF_LIST).Style(ui::style::FullRowSelect | ui::style::GridLines).Lines(2),
          Group("TDR-Conductivity Calibration Coefficients",
                {
                    Row({
                        Group("Low Conductivity Point",
                              {Field("TDR value", Edit(IDC_LOW_TDR).Chars(10)),
                               Field("TDR-Conduct(mS/cm)", Edit(IDC_LOW_CONDUCT).Chars(10))}),
                        Group("High Conductivity Point",
                              {Field("TDR value", Edit(IDC_HIGH_TDR).Chars(10)),
                               Field("TDR-Conduct(mS/cm)", Edit(IDC_HIGH_CONDUCT).Chars(10))}),
                        Column({Field("Conductivity Coefficient0", Edit(IDC_C0).Chars(12)),
                                Field("Conductivity Coefficient1", Edit(IDC_C1).Chars(12))}),
                    }),
                    ButtonRow({Button(IDC_MEASURE_TDR, "Measure TDR"), Button(IDC_CONDUCT_CALCULATE, "Calculate Coeffs"),
                               Button(IDC_CONDUCT_WRITE, "Write to Probe"), Button(IDC_CONDUCT_SAVE, "Save to File"),
                               Button(IDC_CONDUCT_READ, "Read from File")}),
                }),
      }).Stretch(1),
  }));

  OnClick(IDC_MODE_CALIBRATION, [this] { OnModeChanged(); });
  OnClick(IDC_MODE_IMPORT, [this] { OnModeChanged(); });
  // Choosing an order or a measuring style ticks step 1 or 2, but only after the exchange
  // succeeds.
  for (int id : {IDC_ORDER_0, IDC_ORDER_1}) OnClick(id, [this] { if (UpdateData(true)) Tick(false, 1); });
  for (int id : {IDC_ONCE, IDC_MULTIPLE}) OnClick(id, [this] { if (UpdateData(true)) Tick(false, 2); });
  On(IDC_PRESETS, ui::Event::SelChange, [this](const ui::Notification&) { OnPresetChanged(); });
  OnClick(IDC_READ_REF, [this] { OnReadRef(); });
  OnClick(IDC_DO_MEASUREMENT, [this] { OnDoMeasurement(); });
  OnClick(IDC_CALCULATE, [this] { OnCalculate(); });
  OnClick(IDC_CALC_TO_FILE, [this] { OnCalculatedToFile(); });
  OnClick(IDC_FILE_TO_PROBE, [this] { OnFileToProbe(); });
  OnClick(IDC_IMPORT_TO_PROBE, [this] { OnFileToProbe(); });
  OnClick(IDC_EDIT_FILE, [this] { OnEditFile(); });
  OnClick(IDC_FILE_TO_INFILE, [this] { OnFileToInFile(); });
  OnClick(IDC_PROBE_TO_FILE, [this] { OnProbeToFile(); });
  On(IDC_REF_LIST, ui::Event::ListClick, [this](const ui::Notification& n) { OnRefListClick(n.row); });
  OnClick(IDC_TDR_SCAN, [this] { OnTdrScan(); });
  OnClick(IDC_MEASURE_TDR, [this] { OnMeasureTdr(); });
  OnClick(IDC_CONDUCT_CALCULATE, [this] { OnConductCalculate(); });
  OnClick(IDC_CALCULATE_C0, [this] { OnCalculateC0(); });
  OnClick(IDC_CONDUCT_WRITE, [this] { OnConductWrite(); });
  OnClick(IDC_CONDUCT_SAVE, [this] { OnConductSave(); });
  OnClick(IDC_CONDUCT_READ, [this] { OnConductRead(); });
  // The last TDR edit to take focus decides which one OnMeasureTdr fills.
  On(IDC_LOW_TDR, ui::Event::SetFocus, [this](const ui::Notification&) { m_TdrHigh = false; });
  On(IDC_HIGH_TDR, ui::Event::SetFocus, [this](const ui::Notification&) { m_TdrHigh = true; });

  m_LowConduct = s_LowConduct;
  m_HighConduct = s_HighConduct;
}

CBasicBalancePage::~CBasicBalancePage() = default;

// The radio members hold the index within each radio group, compared later with kModeCalibration,
// kOnce and kMultiple.
void CBasicBalancePage::DoDataExchange(ui::DataExchange& dx) {
  dx.Radio(IDC_MODE_CALIBRATION, m_Mode);
  dx.Radio(IDC_ORDER_0, m_Order);
  dx.Radio(IDC_ONCE, m_Measuring);
  dx.ComboIndex(IDC_PRESETS, m_Preset);
  dx.Text(IDC_LOW_TDR, m_LowTdr);
  dx.Text(IDC_LOW_CONDUCT, m_LowConduct);
  dx.Text(IDC_HIGH_TDR, m_HighTdr);
  dx.Text(IDC_HIGH_CONDUCT, m_HighConduct);
  dx.Text(IDC_C0, m_C0);
  dx.Text(IDC_C1, m_C1);
  // Only a successful saving pass updates the statics, so values that fail validation are not
  // carried to the next page.
  if (dx.Saving() && !dx.Failed()) {
    s_LowConduct = m_LowConduct;
    s_HighConduct = m_HighConduct;
  }
}

// Columns 4 to 6 match FillRefList called with both moisture and weight, which puts measured t in
// column 5 and the comment in column 6; column 0 has zero width.
bool CBasicBalancePage::OnInitDialog() {
  ui::ReportList& refs = List(IDC_REF_LIST);
  refs.InsertColumn(0, "", 0);
  refs.InsertColumn(1, "No", 50);
  refs.InsertColumn(2, "RefValues(tp)/ps", 100);
  refs.InsertColumn(3, "MoistValues(%)", 110);
  refs.InsertColumn(4, "Weight(0-1)", 80);
  refs.InsertColumn(5, "MeasValues(t)/ps", 110);
  refs.InsertColumn(6, "Comments", 120);
  refs.SetStyle(refs.Style() | ui::style::FullRowSelect | ui::style::GridLines);
  ui::ReportList& coeffs = List(IDC_COEFF_LIST);
  coeffs.InsertColumn(0, "", 0);
  coeffs.InsertColumn(1, "Coefficients", 80);
  coeffs.InsertColumn(2, "<Calculated>", 160);
  coeffs.InsertColumn(3, "<in File>", 160);
  coeffs.InsertColumn(4, "<in Probe>", 160);
  coeffs.SetStyle(coeffs.Style() | ui::style::FullRowSelect | ui::style::GridLines);

  // m_Order is set here but LoadPreset then replaces it with the preset's order, which is 1 for
  // the start preset.
  m_Mode = kModeCalibration;
  m_Order = 1;
  m_Measuring = kOnce;
  // The preset must be loaded before the base exchange so that the controls show its order and
  // index.
  LoadPreset(kStartPreset, kStartComment);
  ui::PropertyPage::OnInitDialog();  // shows the values
  RefreshRefList();
  RefreshCoeffList();
  // Reading the probe last fills the in-probe column and c0/c1 after the controls already show the
  // page's values.
  ReadProbeCoefficients();
  EnableForMode();
  SelectPoint(1);
  return true;
}

// The page can be left only when every field passes the exchange.
bool CBasicBalancePage::OnKillActive() { return UpdateData(true); }

bool CBasicBalancePage::TickShown(bool import, int step) {
  return Ctl((import ? IDC_TICK_IMPORT : IDC_TICK_CALIBRATION) + step).Visible();
}

void CBasicBalancePage::Tick(bool import, int step) { ShowDlgItem((import ? IDC_TICK_IMPORT : IDC_TICK_CALIBRATION) + step, true); }

// EnableForMode calls this, so changing mode or preset discards the progress of both step groups.
void CBasicBalancePage::ClearTicks() {
  for (int s = 1; s <= kCalibrationSteps; ++s) ShowDlgItem(IDC_TICK_CALIBRATION + s, false);
  for (int s = 1; s <= kImportSteps; ++s) ShowDlgItem(IDC_TICK_IMPORT + s, false);
}

void CBasicBalancePage::EnableForMode() {
  const bool calibration = m_Mode == kModeCalibration;
  for (int id : kCalibrationControls) EnableDlgItem(id, calibration);
  for (int id : kImportControls) EnableDlgItem(id, !calibration);
  // The same two conditions are checked again in OnTdrScan before the scan runs.
  EnableDlgItem(IDC_TDR_SCAN,
                calibration && m_Context && kit::FindOperation(cmd::ID_TDR_SCAN) != nullptr);
  for (int s = 1; s <= kCalibrationSteps; ++s) ShowDlgItem(IDC_STEP_CALIBRATION + s, calibration);
  for (int s = 1; s <= kImportSteps; ++s) ShowDlgItem(IDC_STEP_IMPORT + s, !calibration);
  ClearTicks();
}

void CBasicBalancePage::OnModeChanged() {
  if (!UpdateData(true)) return;
  EnableForMode();
}

// An index out of range changes nothing. The fit tp equals the shown tp on this page. The buffer
// and the medium point are reset, so the next measurement starts a fresh average and asks for the
// medium again; m_Selected is left for the caller's SelectPoint.
void CBasicBalancePage::LoadPreset(int index, const char* row2Comment) {
  if (index < 0 || index >= static_cast<int>(std::size(kPresets))) return;
  const TPreset& p = kPresets[index];
  std::vector<CBalancingCore::TPoint> points;
  for (int i = 0; i < p.rows; ++i)
    points.push_back({p.row[i].tp, p.row[i].moisture, p.row[i].weight, p.row[i].comment, p.row[i].tp});
  if (row2Comment && points.size() > 1) points[1].comment = row2Comment;
  m_Core.LoadPoints(points);
  m_Preset = index;
  m_Order = p.order;
  m_Buffer.clear();
  m_BufferPoint = 0;
  m_MediumPoint = 0;
}

void CBasicBalancePage::OnPresetChanged() {
  if (!UpdateData(true)) return;
  LoadPreset(m_Preset);
  // Pushes the new preset's order to the radios, which the exchange above had read from the
  // controls.
  UpdateData(false);
  EnableForMode();  // the order radios follow the mode again
  RefreshRefList();
  SelectPoint(1);
  Tick(false, 3);
}

// ReadReferenceFile reports its own failure; unlike a preset, a reference file leaves the
// polynomial order as it is.
void CBasicBalancePage::OnReadRef() {
  if (!m_Core.ReadReferenceFile()) return;
  m_Buffer.clear();
  m_BufferPoint = 0;
  m_MediumPoint = 0;
  RefreshRefList();
  SelectPoint(1);
  Tick(false, 3);
}

// Rows outside 1..count are ignored. The running average is kept only while the same point stays
// selected; m_MediumPoint is not touched here, so returning to a point that was measured last does
// not ask for its medium again.
void CBasicBalancePage::SelectPoint(int point) {
  if (point < 1 || point > m_Core.Count()) return;
  if (point != m_Selected) {
    m_Buffer.clear();
    m_BufferPoint = 0;
  }
  m_Selected = point;
  ui::ReportList& list = List(IDC_REF_LIST);
  const unsigned both = ui::state::Selected | ui::state::Focused;
  // Every row is set: the point's row becomes selected and focused, all other rows lose both
  // states.
  for (int row = 0; row < list.GetItemCount(); ++row) list.SetItemState(row, row == point - 1 ? both : 0, both);
}

void CBasicBalancePage::OnRefListClick(int row) {
  if (row < 0 || row >= m_Core.Count()) return;
  SelectPoint(row + 1);
}

// FillRefList deletes all rows and with them the selection, so the selected point's state is
// applied again.
void CBasicBalancePage::RefreshRefList() {
  m_Core.FillRefList(List(IDC_REF_LIST), true, true);
  const int selected = m_Selected;
  ui::ReportList& list = List(IDC_REF_LIST);
  const unsigned both = ui::state::Selected | ui::state::Focused;
  if (selected >= 1 && selected <= list.GetItemCount()) list.SetItemState(selected - 1, both, both);
}

void CBasicBalancePage::RefreshCoeffList() { m_Core.FillCoeffList(List(IDC_COEFF_LIST)); }

// The probe values replace the page's only when both reads succeed; otherwise the in-probe set,
// its flag and c0/c1 keep their previous values. The core shows the basic-read message itself.
void CBasicBalancePage::ReadProbeCoefficients() {
  TCoeffs basic{};
  if (!m_Core.ReadProbeBasic(basic)) return;
  float conduct[6] = {};
  if (!kit::ProbeAccess(m_Core.Bus(), m_Core.SerialNo())
           .Read(buslink::kGroupProbeConfig, 14, 0, sizeof conduct, conduct, kit::Show::Status)) {
    ui::MessageBox(CBalancingCore::kMsgGetConduct);
    return;
  }
  m_Core.m_InProbe = basic;
  m_Core.m_HaveInProbe = true;
  m_C0 = conduct[0];
  m_C1 = conduct[1];
  // Only these two edits are rewritten, so whatever is typed in the other fields is not
  // overwritten by an exchange.
  SetDlgItemText(IDC_C0, ui::ddx::FormatReal(m_C0, true));
  SetDlgItemText(IDC_C1, ui::ddx::FormatReal(m_C1, true));
  RefreshCoeffList();
}

// Order of checks: fields, port, medium prompt, measurement; a cancelled prompt or a failed
// measurement leaves the points and the count unchanged.
void CBasicBalancePage::OnDoMeasurement() {
  if (!UpdateData(true)) return;
  if (!m_Core.PortUsable()) return;
  if (!PointMediumReady()) return;
  TMeasureData data{};
  {
    CTipsScope wait(this);
    if (!kit::ProbeAccess(m_Core.Bus(), m_Core.SerialNo()).GetMeasureData(&data)) {
      // Nothing was measured: the point, its buffer and the count stay.
      ui::MessageBox(CBalancingCore::kMsgMeasureFailed);
      return;
    }
  }
  double t = data.t;
  // In "Multiple" the stored t is the mean of the last kMaxBuffer readings of this point, dropping
  // the oldest when full; readings 100, 102 and 104 ps store 102 ps.
  if (m_Measuring == kMultiple) {
    if (m_BufferPoint != m_Selected) {
      m_Buffer.clear();
      m_BufferPoint = m_Selected;
    }
    if (static_cast<int>(m_Buffer.size()) == kMaxBuffer) m_Buffer.erase(m_Buffer.begin());
    m_Buffer.push_back(t);
    t = std::accumulate(m_Buffer.begin(), m_Buffer.end(), 0.0) / static_cast<double>(m_Buffer.size());
    // The value window is created on the first multiple measurement and kept for the life of the
    // page.
    if (!m_ValueList) {
      m_ValueList = std::make_unique<CManyMeasVal>();
      m_ValueList->Create(this);
    }
    m_ValueList->ShowWindow(true);
    m_ValueList->ShowValues(static_cast<int>(m_Buffer.size()), m_Buffer.data(), t);
  }
  m_Core.SetMeasured(m_Selected, t);
  RefreshRefList();
  // Step 4 needs one measurement for order 0 and two for order 1; the count includes repeats of
  // the same point.
  if (m_Order == 0 || m_Core.MeasurementCount() >= 2) Tick(false, 4);
}

// With a medium setter and a medium named in the comment, the setter puts the simulated probes
// into the medium and a non-empty reply blocks the measurement; otherwise the user is prompted and
// Cancel blocks it. Success records the point so repeated measurements skip this.
bool CBasicBalancePage::PointMediumReady() {
  // Once per point: "Multiple" measures the same medium again and again.
  if (m_MediumPoint == m_Selected) return true;
  const std::string medium = calib::MediumOfComment(m_Core.Comment(m_Selected));
  const std::string point = "point " + std::to_string(m_Selected);
  const calib::MediumSetter& setter = calib::CurrentMediumSetter();
  if (setter && !medium.empty()) {
    if (const std::string why = setter(medium); !why.empty()) {
      ui::MessageBox("#0619,The simulated probes could not be put into " + calib::MediumText(medium) + " for " + point +
                     ": " + why);
      return false;
    }
  } else {
    const std::string text =
        medium.empty() ? "Put the probe into the medium of " + point + ", then press OK."
                       : "Put the probe into " + calib::MediumText(medium) + " for " + point + ", then press OK.";
    if (ui::MessageBox(text, ui::Buttons::OkCancel, ui::Icon::Question) != ui::IDOK) return false;
  }
  m_MediumPoint = m_Selected;
  return true;
}

// Calculate shows its own messages; step 6 is ticked only when a calculated set is present
// afterwards.
void CBasicBalancePage::OnCalculate() {
  if (!UpdateData(true)) return;
  const int ok = m_Core.Calculate(m_Order, m_Selected);
  RefreshRefList();  // weights clamped to 0..1
  RefreshCoeffList();
  if (ok) Tick(false, 6);
}

// The measurement count at this save lets UnsavedResults report only measurements taken after it.
void CBasicBalancePage::OnCalculatedToFile() {
  if (!m_Core.SaveCalculated()) return;
  m_SavedMeasurements = m_Core.MeasurementCount();
  RefreshCoeffList();
  Tick(false, 7);
}

std::string CBasicBalancePage::UnsavedResults() const { return m_Core.UnsavedPoints(m_SavedMeasurements); }

// Used when the face closes: it recalculates with the current order and selected point, saves, and
// returns true only when no measured point remains unsaved.
bool CBasicBalancePage::SaveResults() {
  if (!UpdateData(true)) return false;
  OnCalculate();
  if (!m_Core.m_HaveCalculated) return false;
  OnCalculatedToFile();
  return UnsavedResults().empty();
}

// Calibration step 8 and import step 3 both land here; the probe is read back so the in-probe
// column shows what it holds.
void CBasicBalancePage::OnFileToProbe() {
  if (!m_Core.WriteFileSetToProbe()) return;
  ReadProbeCoefficients();
  Tick(m_Mode == kModeImport, m_Mode == kModeImport ? 3 : 8);
}

void CBasicBalancePage::OnEditFile() {
  if (m_Core.ViewFile()) Tick(true, 1);
}

void CBasicBalancePage::OnFileToInFile() {
  if (!m_Core.ReadFileSet()) return;
  RefreshCoeffList();
  Tick(true, 2);
}

// No tick: this button belongs to neither step group.
void CBasicBalancePage::OnProbeToFile() { m_Core.SaveProbeSetToFile(); }

void CBasicBalancePage::OnTdrScan() {
  const OperationRunner* run = kit::FindOperation(cmd::ID_TDR_SCAN);
  if (!m_Context || !run) return;
  (*run)(*m_Context);
  Tick(false, 5);
}

// Stores the measured TDR level in the low or high edit according to the last focus; it does not
// touch the reference points or the measurement count.
void CBasicBalancePage::OnMeasureTdr() {
  if (!UpdateData(true)) return;
  if (!m_Core.PortUsable()) return;
  TMeasureData data{};
  {
    CTipsScope wait(this);
    if (!kit::ProbeAccess(m_Core.Bus(), m_Core.SerialNo()).GetMeasureData(&data)) {
      ui::MessageBox(CBalancingCore::kMsgMeasureFailed);
      return;
    }
  }
  (m_TdrHigh ? m_HighTdr : m_LowTdr) = data.TDRLevel;
  UpdateData(false);
}

// The low and high points give slope c1 and intercept c0; when LineThroughPoints fails, c0 and c1
// keep their values.
void CBasicBalancePage::OnConductCalculate() {
  if (!UpdateData(true)) return;
  float slope = 0, intercept = 0;
  if (!CCalculate().LineThroughPoints(m_LowTdr, m_LowConduct, m_HighTdr, m_HighConduct, slope, intercept)) return;
  m_C1 = slope;
  m_C0 = intercept;
  UpdateData(false);
}

// Keeps c1 and chooses c0 so that c0 + c1 · high TDR = 1.5, then writes to the probe at once; c1 =
// 0.01 and high TDR = 100 give c0 = 0.5.
void CBasicBalancePage::OnCalculateC0() {
  if (!UpdateData(true)) return;
  m_C0 = static_cast<float>(1.5 - static_cast<double>(m_C1) * static_cast<double>(m_HighTdr));
  UpdateData(false);
  WriteConduct();
}

// Six floats, c0, c1 and four zeros, in the layout that ReadProbeCoefficients reads from parameter
// 14; the in-probe column is not refreshed here.
bool CBasicBalancePage::WriteConduct() {
  const float c[6] = {m_C0, m_C1, 0, 0, 0, 0};
  if (!calib::WriteAndVerify(m_Core.Bus(), m_Core.SerialNo(), calib::ProbeGroup::ProbeConfig, 14, sizeof c, c)) {
    ui::MessageBox(CBalancingCore::kMsgSetConduct);
    return false;
  }
  ui::MessageBox(CBalancingCore::kMsgWritten);
  return true;
}

void CBasicBalancePage::OnConductWrite() {
  if (!UpdateData(true)) return;
  WriteConduct();
}

// The file holds c0, c1 and four zeros; the result of the write is not checked.
void CBasicBalancePage::OnConductSave() {
  if (!UpdateData(true)) return;
  CTxtConductCoeffFile file;
  file.WriteCoeffFile(m_Core.Config().BalancingCoefFolder, {m_C0, m_C1, 0, 0, 0, 0});
}

void CBasicBalancePage::OnConductRead() {
  if (!UpdateData(true)) return;
  CTxtConductCoeffFile file;
  TCoeffs c{};
  // Nothing read: c0 and c1 keep their values.
  if (!file.ReadCoeffFile(m_Core.Config().BalancingCoefFolder, c)) return;
  // Only the first two values of the file are used.
  m_C0 = static_cast<float>(c[0]);
  m_C1 = static_cast<float>(c[1]);
  UpdateData(false);
}
