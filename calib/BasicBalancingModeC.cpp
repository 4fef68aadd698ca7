/*
 * Runs the "Basic Balancing in Mode C" dialog around a CBalancingCore, which holds the points, the
 * fit and the files. On opening, the dialog puts the probe into mode C and sets its average mode,
 * saving the old values first. It then reads the correction s0..s2 and m so that each reference tp
 * can be corrected before the fit. The buttons measure t for the selected point, calculate the
 * coefficients, and save them before sending them to the probe. RestoreModes undoes the mode
 * changes on every exit, whether the dialog is closed or the opening failed.
 */
#include "calib/BasicBalancingModeC.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "probemath/MatTemp.h"
#include "kit/ProbeAccess.h"
#include "buslink/QRBWire.h"

namespace {

struct TModeCPreset {
  const char* item;
  int rows;
  double tp[2], moisture[2];
  const char* comment[2];
};
// Each row of a preset holds a nominal tp, a moisture and a comment. The "air only" preset has a
// single row, so its second slots stay unused.
constexpr TModeCPreset kPresets[] = {
    {"air and water", 2, {60, 1000}, {0, 100}, {"air", "water"}},
    {"air and dry glass bead", 2, {60, 145}, {0, 10}, {"air", "dry glass bead"}},
    {"air only", 1, {60, 0}, {0, 0}, {"air", ""}},
};
constexpr int kAirOnly = 2;

// Formats one unsigned number into a message, such as the mode that could not be restored. Longer
// output is cut at 159 characters.
std::string WithNumber(const char* format, unsigned value) {
  char text[160];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

CBasicBalancingModeC::CBasicBalancingModeC(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config, float fwVersion)
    : ui::Dialog(IDD, "Basic Balancing in Mode C"), m_Core(bus, serialNo, config), m_FwVersion(fwVersion) {
  using namespace ui::lay;
  std::vector<std::string> presets;
  for (const auto& p : kPresets) presets.emplace_back(p.item);
  SetLayout(Column({
      Row({Label(CBalancingCore::kFormula), Stretch(), Field("References", DropList(IDC_PRESETS).Items(presets).Chars(18))}),
      Report(IDC_REF_LIST).Style(ui::style::FullRowSelect | ui::style::GridLines).Lines(4).Stretch(1),
      Report(IDC_COEFF_LIST).Style(ui::style::FullRowSelect | ui::style::GridLines).Lines(2),
      ButtonRow({Button(IDC_DO_MEASUREMENT, "Do Measurement"), Button(IDC_CALCULATE, "Calculate Coeffs"),
                 Button(IDC_TO_PROBE, "Coeffs --> Probe"), Button(ui::IDCANCEL, "Close")}),
  }));
  On(IDC_PRESETS, ui::Event::SelChange, [this](const ui::Notification&) { OnPresetChanged(); });
  OnClick(IDC_DO_MEASUREMENT, [this] { OnDoMeasurement(); });
  OnClick(IDC_CALCULATE, [this] { OnCalculate(); });
  OnClick(IDC_TO_PROBE, [this] { OnCoeffsToProbe(); });
  On(IDC_REF_LIST, ui::Event::ListClick, [this](const ui::Notification& n) { OnRefListClick(n.row); });
}

CBasicBalancingModeC::~CBasicBalancingModeC() = default;

// Each Set is preceded by a Get, so a changed flag only exists with a known saved value to
// restore. If EnterEvent or the first Get fails, nothing is marked as changed and nothing is put
// back.
bool CBasicBalancingModeC::Open() {
  const kit::ProbeAccess probe(m_Core.Bus(), m_Core.SerialNo());
  if (!probe.EnterEvent(0)) return false;
  if (!probe.GetMeasureMode(&m_SavedMeasureMode)) return false;
  // A set whose reply was lost may still have taken effect: from the attempt
  // on the saved mode is put back.
  m_MeasureModeChanged = true;
  if (!probe.SetMeasureMode(kModeC)) return false;
  if (!probe.GetAverageMode(&m_SavedAverageMode)) return false;
  m_AverageModeChanged = true;
  return probe.SetAverageMode(kAverageMode) != 0;
}

bool CBasicBalancingModeC::ReadCorrection() {
  // At or below the limit, no correction applies and the bus is not used. A NaN firmware version
  // also lands here.
  if (!(m_FwVersion > kCorrectedFirmware)) {
    m_CorrectionRead = true;
    return true;
  }
  kit::ProbeAccess probe(m_Core.Bus(), m_Core.SerialNo());
  float s[6] = {};
  if (!probe.GetStdCoeffs(s)) {
    ui::MessageBox(CBalancingCore::kMsgGetStd);
    return false;
  }
  float m = 0;
  if (!probe.Read(buslink::kGroupMeasurePara, 13, 0, sizeof m, &m, kit::Show::Status)) {
    ui::MessageBox(CBalancingCore::kMsgMeasureFailed);
    return false;
  }
  m_S0 = s[0];
  m_S1 = s[1];
  m_S2 = s[2];
  m_M = calib::DecodeMatTemp(m);
  // Every preset is checked, not just the loaded one, so switching presets later cannot bring in a
  // non-finite reference. For example, s2·(m - s0) = -1 divides by zero.
  for (const auto& preset : kPresets)
    for (int i = 0; i < preset.rows; ++i)
      if (!std::isfinite(Corrected(preset.tp[i]))) {
        ui::MessageBox(kMsgBadReference);
        return false;
      }
  m_CorrectionRead = true;
  return true;
}

// Example: nominal 1000, m 30, s0 20, s1 2, s2 0.01. Then d = 10, and the result is (1000 - 20) /
// (0.1 + 1) ≈ 890.9. With all coefficients still 0, the nominal value comes back unchanged.
double CBasicBalancingModeC::Corrected(double nominal) const {
  if (!(m_FwVersion > kCorrectedFirmware)) return nominal;
  const double d = m_M - m_S0;
  return (nominal - m_S1 * d) / (m_S2 * d + 1.0);
}

bool CBasicBalancingModeC::EnsureReferences() {
  if (m_CorrectionRead) return true;
  // The corrected references could not be read at opening: try again, and
  // refuse to fit anything until they are known.
  if (!ReadCorrection()) return false;
  // Points loaded before the correction was known got fit values computed with zero coefficients,
  // which equal the nominal values. They are now overwritten with the corrected values. The loop
  // is bounded by both the preset and the core's count.
  const TModeCPreset& p = kPresets[m_Preset];
  for (int i = 0; i < p.rows && i < m_Core.Count(); ++i) m_Core.SetFitTp(i + 1, Corrected(p.tp[i]));
  return true;
}

bool CBasicBalancingModeC::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  // The dialog stays open even when the opening fails, so that Close still works.
  if (!Open()) {
    // Only Close works; what the opening changed goes back at once.
    for (int id : {static_cast<int>(IDC_PRESETS), static_cast<int>(IDC_DO_MEASUREMENT), static_cast<int>(IDC_CALCULATE),
                   static_cast<int>(IDC_TO_PROBE)})
      EnableDlgItem(id, false);
    RestoreModes();
    return true;
  }
  m_Opened = true;
  // A failed read is not fatal here. EnsureReferences retries it before any fit or save.
  ReadCorrection();

  ui::ReportList& refs = List(IDC_REF_LIST);
  refs.InsertColumn(0, "", 0);
  refs.InsertColumn(1, "No", 35);
  refs.InsertColumn(2, "RefValues(tp)/ps", 100);
  refs.InsertColumn(3, "MoistValues(%)", 100);
  refs.InsertColumn(4, "MeasValues(t)/ps", 150);
  refs.InsertColumn(5, "Comments", 160);
  refs.SetStyle(refs.Style() | ui::style::FullRowSelect | ui::style::GridLines);
  ui::ReportList& coeffs = List(IDC_COEFF_LIST);
  coeffs.InsertColumn(0, "", 0);
  coeffs.InsertColumn(1, "Coefficients", 80);
  coeffs.InsertColumn(2, "<Calculated>", 155);
  coeffs.InsertColumn(3, "<in File>", 155);
  coeffs.InsertColumn(4, "<in Probe>", 155);
  coeffs.SetStyle(coeffs.Style() | ui::style::FullRowSelect | ui::style::GridLines);

  LoadPreset(0);
  Combo(IDC_PRESETS).SetCurSel(0);
  RefreshRefList();
  SelectPoint(1);
  ReadProbeBasic();
  return true;
}

// RestoreModes clears each flag before trying to restore it. A second call, such as one after a
// failed opening, therefore does nothing.
void CBasicBalancingModeC::OnDestroy() { RestoreModes(); }

void CBasicBalancingModeC::RestoreModes() {
  const kit::ProbeAccess probe(m_Core.Bus(), m_Core.SerialNo());
  if (m_MeasureModeChanged) {
    m_MeasureModeChanged = false;
    if (!probe.SetMeasureMode(m_SavedMeasureMode))
      ui::MessageBox(WithNumber(kMsgRestoreMeasureMode, m_SavedMeasureMode));
  }
  if (m_AverageModeChanged) {
    m_AverageModeChanged = false;
    if (!probe.SetAverageMode(m_SavedAverageMode))
      ui::MessageBox(WithNumber(kMsgRestoreAverageMode, m_SavedAverageMode));
  }
}

void CBasicBalancingModeC::LoadPreset(int index) {
  // An out-of-range index is ignored and the current points stay. This includes -1 from a drop
  // list with no selection.
  if (index < 0 || index >= static_cast<int>(std::size(kPresets))) return;
  const TModeCPreset& p = kPresets[index];
  std::vector<CBalancingCore::TPoint> points;
  for (int i = 0; i < p.rows; ++i) points.push_back({p.tp[i], p.moisture[i], 1.0, p.comment[i], Corrected(p.tp[i])});
  m_Core.LoadPoints(points);
  m_Preset = index;
}

void CBasicBalancingModeC::OnPresetChanged() {
  LoadPreset(Combo(IDC_PRESETS).GetCurSel());
  RefreshRefList();
  SelectPoint(1);
}

void CBasicBalancingModeC::SelectPoint(int point) {
  // Only the selected row carries both the selected and the focused state. All other rows are
  // cleared of them.
  if (point < 1 || point > m_Core.Count()) return;
  m_Selected = point;
  ui::ReportList& list = List(IDC_REF_LIST);
  const unsigned both = ui::state::Selected | ui::state::Focused;
  for (int row = 0; row < list.GetItemCount(); ++row) list.SetItemState(row, row == point - 1 ? both : 0, both);
}

void CBasicBalancingModeC::OnRefListClick(int row) {
  if (row >= 0 && row < m_Core.Count()) SelectPoint(row + 1);
}

void CBasicBalancingModeC::RefreshRefList() {
  m_Core.FillRefList(List(IDC_REF_LIST), m_Preset == 0, false);
  const unsigned both = ui::state::Selected | ui::state::Focused;
  ui::ReportList& list = List(IDC_REF_LIST);
  // Refilling the list drops the row states, so the selection is applied again.
  if (m_Selected >= 1 && m_Selected <= list.GetItemCount()) list.SetItemState(m_Selected - 1, both, both);
}

void CBasicBalancingModeC::ReadProbeBasic() {
  TCoeffs c{};
  // If the read fails, the "<in Probe>" column keeps its earlier values.
  if (!m_Core.ReadProbeBasic(c)) return;
  m_Core.m_InProbe = c;
  m_Core.m_HaveInProbe = true;
  m_Core.FillCoeffList(List(IDC_COEFF_LIST));
}

void CBasicBalancingModeC::OnDoMeasurement() {
  if (!m_Core.PortUsable()) return;
  float t = 0;
  // The t value read from the probe is stored for the point currently selected.
  if (!kit::ProbeAccess(m_Core.Bus(), m_Core.SerialNo())
           .Read(buslink::kGroupMeasurePara, 5, 0, sizeof t, &t, kit::Show::Status)) {
    ui::MessageBox(CBalancingCore::kMsgMeasureFailed);
    return;
  }
  m_Core.SetMeasured(m_Selected, t);
  RefreshRefList();
}

void CBasicBalancingModeC::OnCalculate() {
  if (!EnsureReferences()) return;
  // The "air only" preset has one point, so it is fitted with order 0. The other presets use order
  // 1.
  m_Core.Calculate(m_Preset == kAirOnly ? 0 : 1, m_Selected);
  m_Core.FillCoeffList(List(IDC_COEFF_LIST));
}

void CBasicBalancingModeC::OnCoeffsToProbe() {
  if (!EnsureReferences()) return;
  if (!m_Core.SaveCalculated()) return;
  // The saved count is recorded before the set is written to the probe. The points count as saved
  // even if that write fails.
  m_SavedMeasurements = m_Core.MeasurementCount();
  m_Core.FillCoeffList(List(IDC_COEFF_LIST));
  if (!m_Core.WriteFileSetToProbe()) return;
  ReadProbeBasic();
}

bool CBasicBalancingModeC::SaveResults() {
  if (!EnsureReferences()) return false;
  OnCalculate();
  // OnCalculate gives no result when it cannot fit. Without a calculated set, nothing is saved.
  if (!m_Core.m_HaveCalculated || !m_Core.SaveCalculated()) return false;
  m_SavedMeasurements = m_Core.MeasurementCount();
  m_Core.FillCoeffList(List(IDC_COEFF_LIST));
  return true;
}
