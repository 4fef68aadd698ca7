/*
 * Dialog that runs the reflect-point search over TDR scan curves, lists each curve's result, saves
 * that list to a file, and writes the search parameters into the probe. Parameters are read from
 * the probe's configuration group when the dialog opens, with fixed defaults if any read fails.
 * Curves and their count are borrowed through SetCurves and read at Calculate time. Writing
 * unlocks the probe, writes all four values, and only then reads each back through
 * kit::VerifyWrite, which also feeds the service history.
 */
#include "production/TDRScanAnalyse.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <vector>

#include "buslink/QRBWire.h"
#include "kit/ProbeAccess.h"
#include "kit/QRBBus.h"
#include "probe/ProbeSession.h"
#include "production/ServiceUnlock.h"
#include "files/TextNumbers.h"

CTDRScanAnalyse::CTDRScanAnalyse(CQRBBus& bus, uint32_t serialNo, TConfiguration& config)
    : ui::Dialog(IDD, "TDR Scan Analyse"), bus_(bus), serialNo_(serialNo), config_(config) {
  // Read alongside the owner's results, so it opens beside the owner.
  SetPlacement(Placement::BesideOwner);
  using namespace ui::lay;
  const auto number = [](int id) { return Edit(id).Chars(8); };
  SetLayout(Column({
      Report(IDC_LIST).Style(ui::style::FullRowSelect | ui::style::GridLines).Size(460, 260),
      Row({
          Column({Field("Gradient", number(IDC_GRADIENT)), Field("Start Point", number(IDC_START)),
                  Field("GradHLDist", number(IDC_GRAD_DIST)), Field("Step Down", number(IDC_STEP_DOWN)),
                  Field("End Point", number(IDC_END).Hidden())}),
          Stretch(),
          Column({Button(IDC_CALCULATE, "Calculate"), Button(IDC_SAVE, "Save to File"),
                  Button(IDC_WRITE, "Write to Probe"), Button(ui::IDCANCEL, "Close")}),
      }),
  }));
  OnClick(IDC_CALCULATE, [this] { OnCalculate(); });
  OnClick(IDC_SAVE, [this] { OnSaveToFile(); });
  OnClick(IDC_WRITE, [this] { OnWriteToProbe(); });
}

// Keeps the pointers without owning them; count is dereferenced at each Calculate, so the caller
// may change it later.
void CTDRScanAnalyse::SetCurves(TTDRScanCurve* curves, const int* count, std::function<void()> analysed) {
  curves_ = curves;
  count_ = count;
  analysed_ = std::move(analysed);
}

bool CTDRScanAnalyse::ReadParameters(float& gradient, uint8_t& start, uint8_t& dist, uint8_t& stepDown) {
  kit::ProbeAccess probe(bus_, serialNo_);
  auto read = [&](uint8_t para, uint16_t length, void* data) {
    // Reads from parameter group kGroupProbeConfig, item 0, and shows status on failure; reading
    // stops at the first failure and reports false.
    return probe.Read(buslink::kGroupProbeConfig, para, 0, length, data, kit::Show::Status) != 0;
  };
  uint8_t g[2] = {};
  if (!read(kParaGradient, 2, g) || !read(kParaStart, 1, &start) || !read(kParaGradDist, 1, &dist) ||
      !read(kParaStepDown, 1, &stepDown))
    return false;
  // Two bytes, low byte first: {0x2C, 0x01} gives 300.
  gradient = static_cast<float>(g[0] | g[1] << 8);
  return true;
}

bool CTDRScanAnalyse::OnInitDialog() {
  float gradient = 0.0f;
  uint8_t start = 0, dist = 0, stepDown = 0;
  if (ReadParameters(gradient, start, dist, stepDown)) {
    m_Gradient = gradient;
    m_StartPoint = start;
    m_GradHLDist = dist;
    m_StepDown = stepDown;
  } else {
    ui::MessageBox(kMsgNotFromProbe);
    m_Gradient = 31.0f;
    m_StartPoint = 30;
    m_StepDown = 25;
    m_GradHLDist = 10;
  }
  // The end point is always the top level; its edit field is hidden.
  m_EndPoint = tdr::kTopLevel;
  ui::ReportList& list = List(IDC_LIST);
  list.InsertColumn(0, "No.", 45, ui::Align::Right);
  const char* titles[] = {"Gradient", "Start Point", "Step Down", "TDR", "t", "Delta t"};
  // Seven columns, "No." plus six results, matching the seven strings of each row that AddRow
  // expects.
  for (int i = 0; i < 6; ++i) list.InsertColumn(i + 1, titles[i], 65, ui::Align::Right);
  return ui::Dialog::OnInitDialog();
}

void CTDRScanAnalyse::DoDataExchange(ui::DataExchange& dx) {
  dx.Text(IDC_GRADIENT, m_Gradient);
  dx.Text(IDC_START, m_StartPoint);
  dx.Text(IDC_GRAD_DIST, m_GradHLDist);
  dx.Text(IDC_STEP_DOWN, m_StepDown);
  dx.Text(IDC_END, m_EndPoint);
}

void CTDRScanAnalyse::AddRow(const CTxtTDRAnalyse::Row& row) {
  // rows_ keeps every listed row for Save to File; each Calculate appends to it and to the list.
  rows_.push_back(row);
  ui::ReportList& list = List(IDC_LIST);
  const int at = list.InsertItem(list.GetItemCount(), row[0]);
  for (int c = 1; c < 7; ++c) list.SetItemText(at, c, row[static_cast<size_t>(c)]);
}

void CTDRScanAnalyse::OnCalculate() {
  if (!UpdateData(true)) return;
  // Zero start point, step down or gradient is refused before any search runs.
  if (m_StartPoint == 0 || m_StepDown == 0 || m_Gradient == 0.0f) {
    ui::MessageBox(kMsgBadParameters);
    return;
  }
  m_EndPoint = tdr::kTopLevel;
  tdr::TSearchPara para;
  para.gradient = m_Gradient;
  para.startPoint = m_StartPoint;
  para.endPoint = m_EndPoint;
  para.gradDist = m_GradHLDist;
  para.stepDown = m_StepDown;
  // Parameters that no curve could take are refused before any curve changes.
  const tdr::TSearchResult check = tdr::FindReflectPoint(TTDRScanCurve{}, para);
  if (check.error == tdr::SearchError::BadDistance || check.error == tdr::SearchError::BadRange) {
    ui::MessageBox(std::string(kMsgBadParameters) + "\n" + tdr::SearchErrorText(check.error));
    return;
  }
  const int count = count_ ? *count_ : 0;
  float t0 = 0.0f;
  for (int k = 0; k < count; ++k) {
    TTDRScanCurve& curve = curves_[k];
    const tdr::TAnalysis a = tdr::AnalyseCurve(curve, para);
    if (a.search.error != tdr::SearchError::None) {
      const tdr::SearchError e = a.search.error;
      if (e == tdr::SearchError::NotFound || e == tdr::SearchError::ZeroDivisor)
        ui::MessageBox(tdr::SearchErrorText(e));
      else
        ui::MessageBox("Curve " + std::to_string(k + 1) + " (" + curve.FileNameText() + "): " +
                       tdr::SearchErrorText(e));
      // The first curve that fails ends the loop; rows already added for earlier curves stay.
      ui::MessageBox(kMsgNoReflectPoint);
      break;
    }
    // Delta t is measured from curve 1: t values 12.50 and 13.75 give 0.00 and 1.25.
    if (k == 0) t0 = a.t;
    AddRow({std::to_string(k + 1), files::FormatFixed(m_Gradient, 1), std::to_string(m_StartPoint),
            std::to_string(m_StepDown), files::FormatFixed(a.measureIndex, 1), files::FormatFixed(a.t, 2),
            files::FormatFixed(a.t - t0, 2)});
  }
  // The callback runs even after a failed curve.
  if (analysed_) analysed_();
}

void CTDRScanAnalyse::OnSaveToFile() {
  CTxtTDRAnalyse file;
  // A save the user cancelled shows no message.
  if (!file.WriteResultFile(config_.TdrScanFolder, serialNo_, rows_) && !file.Cancelled()) ui::MessageBox(kMsgSaveFailed);
}

void CTDRScanAnalyse::OnWriteToProbe() {
  if (!UpdateData(true)) return;
  // The negated form also refuses NaN; the value must fit the two-byte parameter.
  if (!(m_Gradient >= 0.0f && m_Gradient < 65536.0f)) {
    ui::MessageBox("The gradient must lie between 0 and 65535! Nothing was written to the probe.");
    return;
  }
  CServiceUnlock unlock;
  if (!unlock.Unlock(bus_, serialNo_)) {
    ui::MessageBox(kMsgNoContact);
    return;
  }
  // The fraction is cut off: 31.7 is written as 31.
  const uint16_t gradient = static_cast<uint16_t>(m_Gradient);
  const uint8_t g[2] = {static_cast<uint8_t>(gradient & 0xFF), static_cast<uint8_t>(gradient >> 8)};
  struct Value {
    const char* name;
    uint8_t para;
    uint16_t length;
    const uint8_t* data;
  } values[4] = {{"Gradient", kParaGradient, 2, g},
                 {"StartPoint", kParaStart, 1, &m_StartPoint},
                 {"GradHLDist", kParaGradDist, 1, &m_GradHLDist},
                 {"StepDown", kParaStepDown, 1, &m_StepDown}};
  kit::ProbeAccess probe(bus_, serialNo_);
  // Where the writes are heard (a service history), each value before them.
  std::vector<uint8_t> before[4];
  // Previous values are read only when a service history listens; a failed read clears the value,
  // so readBefore reports none.
  if (probe::WritesHeard(serialNo_))
    for (int i = 0; i < 4; ++i) {
      before[i].resize(values[i].length);
      if (!probe.Read(buslink::kGroupProbeConfig, values[i].para, 0, values[i].length, before[i].data(),
                      kit::Show::Nothing))
        before[i].clear();
    }
  int sent = 0;
  for (const Value& v : values) {
    // Stops at the first failed write; sent counts the values written in order, so value i was
    // sent exactly when i < sent.
    if (!probe.Write(buslink::kGroupProbeConfig, v.para, 0, v.length, v.data, kit::Show::Status)) break;
    ++sent;
  }
  // What the probe holds now: all four are written first, then each is read
  // back and compared.
  std::string written, notWritten;
  for (int i = 0; i < 4; ++i) {
    const Value& v = values[i];
    probe::TWriteSubject subject;
    subject.serialNo = serialNo_;
    subject.group = buslink::kGroupProbeConfig;
    subject.para = v.para;
    subject.what = std::string("the ") + v.name + " of the reflect point search";
    subject.readBefore = [&](std::vector<uint8_t>& value) {
      value = before[i];
      return !value.empty();
    };
    const bool same = kit::VerifyWrite([&] { return i < sent; },
                                       [&](std::vector<uint8_t>& back) {
                                         return probe.Read(buslink::kGroupProbeConfig, v.para, 0, v.length,
                                                           back.data(), kit::Show::Status) != 0;
                                       },
                                       v.data, v.length, &subject)
                          .Stored();
    // Each value's name goes to the written list if its read-back matched the sent bytes, and to
    // the not-written list otherwise.
    std::string& list = same ? written : notWritten;
    list += (list.empty() ? "" : ", ") + std::string(v.name);
  }
  if (notWritten.empty()) {
    ui::MessageBox(kMsgWritten);
    return;
  }
  ui::MessageBox(kMsgNotWritten);
  ui::MessageBox("Written and read back: " + (written.empty() ? std::string("none") : written) +
                 ".\nNot written: " + notWritten + ".");
}
