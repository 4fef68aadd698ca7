#include "production/TDRScanDlg.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "buslink/BusLinkHooks.h"
#include "kit/Operations.h"
#include "kit/ProbeAccess.h"
#include "buslink/QRBWire.h"
#include "kit/ProgDlg.h"
#include "kit/QRBBus.h"
#include "production/TDRScanAnalyse.h"
#include "production/TDRScanRun.h"

namespace {

constexpr char kSep = CTxtFile::kSeparator;
const char* const kScanFilter = "TDRScan Files(*.trp)|*.trp|All(*.*)|*.*||";
const char* const kPathFilter = "TDR Scan Files(*.trp)|*.trp|All(*.*)|*.*||";
const char* const kDefaultName = "TDRScan30000.trp";

// The progress window during a scan. The bar counts the points: it stands at
// the points read before each chunk and moves on through a chunk with the time
// the probe needs to measure it. Cancel (or Escape) ends the scan before its
// next step on the bus.
class TdrScanWatch {
 public:
  TdrScanWatch(CProgDlg& progress, serialcom::IClock& clock, int count, uint16_t measNum)
      : progress_(progress),
        clock_(clock),
        count_(count),
        measNum_(measNum),
        previous_(buslink::SetScanObserver([this](const buslink::ScanProgress& p) { return OnProgress(p); })) {}
  ~TdrScanWatch() { buslink::SetScanObserver(std::move(previous_)); }
  TdrScanWatch(const TdrScanWatch&) = delete;
  TdrScanWatch& operator=(const TdrScanWatch&) = delete;

  bool Cancelled() const { return cancelled_; }

 private:
  bool OnProgress(const buslink::ScanProgress& p) {
    if (p.stage != buslink::ScanStage::TDRChunks) return true;
    const int points = std::max(1, std::min(buslink::kTDRChunkPoints, count_ - p.found));
    const uint64_t now = clock_.NowMs();
    if (p.step != chunk_) {
      chunk_ = p.step;
      chunkStart_ = now;
      progress_.SetStatus("TDR scan: chunk " + std::to_string(p.step + 1) + " of " + std::to_string(p.steps) +
                          ", points " + std::to_string(p.found + 1) + " to " + std::to_string(p.found + points));
    }
    const uint64_t wait = CProtocol::TDRChunkWaitMs(points, measNum_);
    const int within = static_cast<int>(std::min<uint64_t>((now - chunkStart_) * points / wait, points - 1));
    if (p.found + within != progress_.Pos()) progress_.SetPos(p.found + within);
    if (progress_.CheckCancelButton()) cancelled_ = true;
    return !cancelled_;
  }

  CProgDlg& progress_;
  serialcom::IClock& clock_;
  int count_;
  uint16_t measNum_;
  int chunk_ = -1;
  uint64_t chunkStart_ = 0;
  bool cancelled_ = false;
  buslink::ScanObserver previous_;
};

}  // namespace

CTDRScanDlg::CTDRScanDlg(CQRBBus& bus, uint32_t serialNo, TConfiguration& config)
    : ui::Dialog(IDD, "TDR Scan"),
      m_Span(config.TdrScanSpan),
      m_Path(config.TdrScanFolder),
      bus_(bus),
      serialNo_(serialNo),
      config_(config) {
  using namespace ui::lay;
  const auto shown = [](int id) { return Edit(id).Style(ui::style::ReadOnly).Chars(9); };
  const auto number = [](int id) { return Edit(id).Chars(7); };
  SetLayout(Column({
      Row({
          Column({
              // Wide enough for the legend of ten curves beside the plot.
              Report(IDC_LIST).Style(ui::style::FullRowSelect | ui::style::GridLines).Size(640, 420).Stretch(1),
              ChartOver(IDC_CHART, IDC_LIST),
          }),
          Column({
              Group("Reflect Point", {Field("Time(ps)", shown(IDC_REFLECT_TIME)), Field("Voltage", shown(IDC_REFLECT_LEVEL))}),
              Group("Measure Point", {Field("Time(ps)", shown(IDC_MEAS_TIME)), Field("Voltage", shown(IDC_MEAS_LEVEL))}),
              Field("Moisture Value(%)", shown(IDC_MOISTURE)),
              Group("Scan Settings", {Field("Measure Number", number(IDC_MEAS_NUM)), Field("Start Point", number(IDC_START)),
                             Field("Span", number(IDC_SPAN)), Field("End Point", number(IDC_END))}),
              Group("Scan Method", {Radios({Radio(IDC_MEAS_SCAN, "Meas&&Scan"), Radio(IDC_ONLY_SCAN, "OnlyScan")})}),
              Row({Button(IDC_SCAN, "Scan"), Check(IDC_GRAPH, "Graph").Style(ui::style::PushLike),
                   Button(IDC_SAVE, "Save")}),
              Row({Button(IDC_WATCH, "Watch Curve"), Button(IDC_WATCH_MULTI, "Watch Multi Curves")}),
              Field("min.t", number(IDC_MIN_T)),
              Field("max.t", number(IDC_MAX_T)),
              Row({Button(IDC_REDRAW, "Redraw"), Button(IDC_ANALYSE, "Analyse Curve")}),
              Stretch(),
          }),
      }),
      Row({Label("File Path:"), Edit(IDC_PATH).Style(ui::style::ReadOnly).Stretch(1), Button(IDC_CHOOSE_PATH, "File Path"),
           Button(ui::IDCANCEL, "Close")}),
  }));
  OnClick(IDC_SCAN, [this] { OnScan(); });
  OnClick(IDC_GRAPH, [this] { OnGraph(); });
  OnClick(IDC_SAVE, [this] { OnSave(); });
  OnClick(IDC_WATCH, [this] { OnWatchCurve(); });
  OnClick(IDC_WATCH_MULTI, [this] { OnWatchMultiCurves(); });
  OnClick(IDC_REDRAW, [this] { OnRedraw(); });
  OnClick(IDC_ANALYSE, [this] { OnAnalyse(); });
  OnClick(IDC_CHOOSE_PATH, [this] { OnChoosePath(); });
  scanFile_.SetPathName(m_Path + kSep + kDefaultName, kDefaultName);
}

CTDRScanDlg::~CTDRScanDlg() {
  if (analysis_) analysis_->DestroyWindow();
}

CTDRScanAnalyse* CTDRScanDlg::Analysis() const { return analysis_ && analysis_->IsOpen() ? analysis_.get() : nullptr; }

bool CTDRScanDlg::OnInitDialog() {
  ui::ReportList& list = List(IDC_LIST);
  list.InsertColumn(0, "No.", 40, ui::Align::Right);
  list.InsertColumn(1, "TDR", 60, ui::Align::Right);
  list.InsertColumn(2, "TransTime", 100, ui::Align::Right);
  list.InsertColumn(3, "Gradient", 80, ui::Align::Right);
  chart_.CreateOver(*this, IDC_LIST);
  ShowChart(false);
  // The scans run in mode A; the modes the probe had go back when the dialog
  // closes (OnDestroy).
  kit::ProbeAccess probe(bus_, serialNo_);
  haveFoundModes_ = kit::ReadProbeModes(probe, foundModes_);
  NormalMeasure();
  return ui::Dialog::OnInitDialog();
}

void CTDRScanDlg::OnDestroy() {
  if (!haveFoundModes_) return;
  haveFoundModes_ = false;
  kit::ProbeAccess probe(bus_, serialNo_);
  kit::TProbeModes now;
  if (kit::ReadProbeModes(probe, now) && now == foundModes_) return;
  kit::RestoreProbeModes(probe, foundModes_);
}

void CTDRScanDlg::DoDataExchange(ui::DataExchange& dx) {
  dx.Text(IDC_MEAS_NUM, m_MeasNum);
  dx.Text(IDC_START, m_StartPoint);
  dx.Text(IDC_SPAN, m_Span);
  dx.Text(IDC_END, m_EndPoint);
  dx.Radio(IDC_MEAS_SCAN, m_Method);
  dx.Text(IDC_REFLECT_TIME, m_ReflectTime);
  dx.Text(IDC_REFLECT_LEVEL, m_ReflectLevel);
  dx.Text(IDC_MEAS_TIME, m_MeasTime);
  dx.Text(IDC_MEAS_LEVEL, m_MeasLevel);
  dx.Text(IDC_MOISTURE, m_Moisture);
  dx.Text(IDC_MIN_T, m_MinT);
  dx.Text(IDC_MAX_T, m_MaxT);
  dx.Text(IDC_PATH, m_Path);
}

void CTDRScanDlg::OnCancel() {
  // The analysis lives beside this dialog and goes with it.
  if (analysis_) analysis_->DestroyWindow();
  ui::Dialog::OnCancel();
}

bool CTDRScanDlg::NormalMeasure() {
  kit::ProbeAccess probe(bus_, serialNo_);
  return probe.EnterEvent(0) && probe.SetMeasureMode(0);
}

bool CTDRScanDlg::BackToEventZero() {
  // A lost answer is asked once more before the user is told.
  if (kit::ProbeAccess(bus_, serialNo_).ReturnToEventZero()) return true;
  ui::MessageBox("#2305,The probe " + std::to_string(serialNo_) +
                     " could not be returned to event 0 (Normal Measure)!\nSet its event before using it.",
                 ui::Buttons::Ok, ui::Icon::Warning);
  return false;
}

void CTDRScanDlg::MeasureBeforeScan(TTDRScanCurve& into) {
  kit::ProbeAccess probe(bus_, serialNo_);
  // What a failed read would have given stays 0, never the previous curve's;
  // the reflect time of the new measurement is located on the new curve.
  into.MeasTime = 0;
  into.MeasLevel = 0;
  into.ReflectTime = 0;
  into.ReflectLevel = 0;
  into.StepDown = 0;
  into.Moisture = 0.0f;
  switch (production::ReadScanMeasurement(probe, into, kit::Show::Status)) {
    case production::EScanMeasurement::NoMeasurement: ui::MessageBox(kMsgMeasureFailed); break;
    case production::EScanMeasurement::NoStepDown: ui::MessageBox(kMsgStepDownFailed); break;
    case production::EScanMeasurement::Read: break;
  }
  ShowPointsOf(into);
}

void CTDRScanDlg::ShowPointsOf(const TTDRScanCurve& curve) {
  m_MeasTime = curve.MeasTime;
  m_MeasLevel = curve.MeasLevel;
  m_ReflectTime = curve.ReflectTime;
  m_ReflectLevel = curve.ReflectLevel;
  m_Moisture = curve.Moisture;
  UpdateData(false);
}

void CTDRScanDlg::ShowCurveInList() {
  ui::ReportList& list = List(IDC_LIST);
  list.SetRedraw(false);
  list.DeleteAllItems();
  for (int i = 0; i < m_Curve.Count; ++i) {
    const int row = list.InsertItem(i, std::to_string(i + 1));
    list.SetItemText(row, 1, std::to_string(m_Curve.TDRLevel[i]));
    list.SetItemText(row, 2, std::to_string(m_Curve.TransitTime[i]));
    list.SetItemText(row, 3, std::to_string(m_Curve.Gradient[i]));
  }
  list.SetRedraw(true);
}

void CTDRScanDlg::OnScan() {
  if (!UpdateData(true)) return;
  kit::ProbeAccess probe(bus_, serialNo_);
  TTDRScanPara para{m_StartPoint, m_EndPoint, m_Span, m_MeasNum};
  // The progress window stands for the "Please Wait..." window here: a full
  // scan keeps the probe busy for half a minute or (with a high measure
  // number) many minutes, and may be cancelled.
  CProgDlg progress;
  progress.Create(this);
  progress.SetStatus(kStatusWait);
  const int count = std::max(1, CProtocol::TDRPointCount(para));
  progress.SetRange(0, count);
  progress.SetPos(0);
  // The measurement belongs to the new curve: the working curve takes it
  // together with the scanned points, so that a failed scan keeps it whole.
  TTDRScanCurve measured = m_Curve;
  if (m_Method == kMethodMeasScan) {
    if (!NormalMeasure()) {
      progress.DestroyWindow();
      return;
    }
    MeasureBeforeScan(measured);
  }
  if (!probe.EnterEvent(1)) {
    progress.DestroyWindow();
    // The probe may have taken the event before its answer went missing.
    BackToEventZero();
    return;
  }
  TTDRScanOnePoint points[tdr::kMaxPoints] = {};
  bool scanned = false, cancelled = false;
  {
    const TdrScanWatch watch(progress, bus_.m_SerialPort.Clock(), count, m_MeasNum);
    scanned = probe.TDRScan(para, points, kit::Show::SendFailure) != 0;
    cancelled = watch.Cancelled();
  }
  if (scanned) {
    // The reflect point on the new curve, as the chart locates it, so that a
    // save right after the scan never carries the previous curve's.
    production::TakeScanPoints(measured, para, points);
    m_Curve = measured;
    ShowCurveInList();
  } else if (!cancelled) {
    probe.ShowLastStatus();
  }
  ShowPointsOf(m_Curve);
  progress.DestroyWindow();
  if (!BackToEventZero()) return;
  config_.TdrScanSpan = m_Span;
  kit::SaveConfiguration(config_);
}

void CTDRScanDlg::ShowChart(bool chart) {
  chart_.ShowWindow(chart);
  ShowDlgItem(IDC_LIST, !chart);
}

void CTDRScanDlg::OnGraph() {
  static constexpr int kLocked[] = {IDC_SCAN, IDC_SAVE, IDC_WATCH, IDC_MIN_T, IDC_MAX_T, IDC_REDRAW};
  if (IsDlgButtonChecked(IDC_GRAPH)) {
    if (!chart_.DrawTdrCurve(m_Curve)) {
      CheckDlgButton(IDC_GRAPH, 0);
      return;
    }
    ShowChart(true);
    for (int id : kLocked) EnableDlgItem(id, false);
    m_ReflectTime = m_Curve.ReflectTime;
    UpdateData(false);
  } else {
    ShowChart(false);
    for (int id : kLocked) EnableDlgItem(id, true);
  }
}

void CTDRScanDlg::OnSave() {
  if (!scanFile_.WriteScanFile(config_.TdrScanFolder, serialNo_, m_Curve)) {
    ui::MessageBox(kMsgSaveFailed);
    return;
  }
  scanFile_.OpenInEditor();
}

bool CTDRScanDlg::DrawLoaded(int32_t minTime, int32_t maxTime) {
  if (!chart_.DrawTdrCurves(m_Curves, m_CurveCount, minTime, maxTime, m_Ranges.minLevel, m_Ranges.maxLevel))
    return false;
  // Drawing has located each curve's reflect point anew: the fields show the
  // last curve as drawn.
  if (m_CurveCount > 0) ShowPointsOf(m_Curves[m_CurveCount - 1]);
  return true;
}

void CTDRScanDlg::OnWatchCurve() {
  for (TTDRScanCurve& c : m_Curves) c = TTDRScanCurve{};
  m_CurveCount = 0;
  bool cancelled = false;
  for (int round = 0; round < tdr::kMaxCurves && !cancelled; ++round) {
    TTDRScanCurve& slot = m_Curves[m_CurveCount];
    bool read = false;
    for (int attempt = 0; attempt < kReadAttempts && !read; ++attempt) {
      if (attempt > 0) bus_.m_SerialPort.Delay(kRetryMs);
      // Cancel in the file dialog ends the loading; a file that cannot be
      // read is asked for again.
      scanFile_.SetFolder(config_.TdrScanFolder);
      scanFile_.SetDialogKind(CTxtFile::kindOpen);
      if (!scanFile_.ChooseFile()) {
        cancelled = true;
        break;
      }
      const std::string path = scanFile_.PathName();
      read = scanFile_.ReadScanFiles(1, {path}, &slot) != 0;
    }
    if (cancelled) break;
    if (read) {
      ++m_CurveCount;
      ShowPointsOf(slot);
    } else {
      ui::MessageBox(kMsgReadFailed);  // the slot takes the next curve
    }
    // After the tenth round there is no slot left to ask for.
    if (round == tdr::kMaxCurves - 1 || !ui::AskYesNoDefaultNo(kAskNext)) break;
  }
  if (m_CurveCount == 0) return;
  ShowLoadedCurves();
}

void CTDRScanDlg::OnWatchMultiCurves() {
  for (TTDRScanCurve& c : m_Curves) c = TTDRScanCurve{};
  m_CurveCount = 0;
  names_.clear();
  for (int dialog = 0; dialog < tdr::kMaxCurves; ++dialog) {
    ui::FileDialogRequest request;
    request.open = true;
    request.multiSelect = true;
    request.defaultExt = "TDRScan";
    request.filter = kScanFilter;
    request.fileName = config_.TdrScanFolder + kSep + kDefaultName;
    std::vector<std::string> chosen;
    if (!ui::CurrentHost().FileDialogMulti(request, chosen)) break;
    names_.insert(names_.end(), chosen.begin(), chosen.end());
    if (names_.size() > static_cast<size_t>(tdr::kMaxCurves - 1)) break;
    // The tenth dialog is the last one.
    if (dialog == tdr::kMaxCurves - 1 || !ui::AskYesNoDefaultNo(kAskNext)) break;
  }
  const int count = static_cast<int>(std::min<size_t>(names_.size(), tdr::kMaxCurves));
  if (count == 0) return;
  bool read = false;
  for (int attempt = 0; attempt < kReadAttempts && !read; ++attempt) {
    if (attempt > 0) bus_.m_SerialPort.Delay(kRetryMs);
    read = scanFile_.ReadScanFiles(count, names_, m_Curves) != 0;
  }
  if (!read) {
    ui::MessageBox(kMsgReadFailed);
    ui::MessageBox(kMsgFilesFailed);
    for (TTDRScanCurve& c : m_Curves) c = TTDRScanCurve{};
    return;
  }
  m_CurveCount = count;
  ShowPointsOf(m_Curves[count - 1]);
  ShowLoadedCurves();
}

void CTDRScanDlg::ShowLoadedCurves() {
  m_Ranges = tdr::CurveRanges(m_Curves, m_CurveCount);
  if (!DrawLoaded(m_Ranges.minTime, m_Ranges.maxTime)) return;
  m_MinT = m_Ranges.minTime;
  m_MaxT = m_Ranges.maxTime;
  ShowChart(true);
  UpdateData(false);
}

void CTDRScanDlg::OnRedraw() {
  if (!UpdateData(true)) return;
  m_Ranges = tdr::CurveRanges(m_Curves, m_CurveCount);
  if (DrawLoaded(m_MinT, m_MaxT)) ShowChart(true);
}

void CTDRScanDlg::OnAnalyse() {
  if (m_CurveCount == 0) {
    ui::MessageBox(kMsgNoCurves);
    return;
  }
  if (Analysis()) return;  // one analysis window at a time; it reads the curves on each Calculate
  analysis_ = std::make_unique<CTDRScanAnalyse>(bus_, serialNo_, config_);
  analysis_->SetCurves(m_Curves, &m_CurveCount, [this] { OnCurvesAnalysed(); });
  analysis_->Create(this);
  // Beside the curves rather than over them: in the scan dialog's lower right
  // corner, over its settings, so that the curves it redraws stay in view.
  const ui::Rect mine = WindowRect(), its = analysis_->WindowRect();
  if (mine.Width() > its.Width() && its.Width() > 0)
    analysis_->MoveWindow(mine.right - its.Width(), mine.bottom - its.Height());
}

void CTDRScanDlg::OnCurvesAnalysed() {
  m_AnalysisDrawn = true;
  if (m_CurveCount == 0) return;
  m_Ranges = tdr::CurveRanges(m_Curves, m_CurveCount);
  if (DrawLoaded(m_Ranges.minTime, m_Ranges.maxTime)) ShowChart(true);
}

void CTDRScanDlg::OnChoosePath() {
  ui::FileDialogRequest request;
  request.open = true;
  request.defaultExt = "trp";
  request.fileName = m_Path + kSep + kDefaultName;
  request.filter = kPathFilter;
  request.fileMustExist = false;  // a folder without scans can be chosen too
  std::string chosen;
  if (!ui::CurrentHost().FileDialog(request, chosen)) return;
  const auto slash = chosen.find_last_of(kSep);
  m_Path = slash == std::string::npos ? std::string(".") : chosen.substr(0, slash == 0 ? 1 : slash);
  config_.TdrScanFolder = m_Path;
  kit::SaveConfiguration(config_);
  scanFile_.SetPathName(m_Path + kSep + kDefaultName, kDefaultName);
  UpdateData(false);
}

namespace production {

int RunTDRScan(CQRBBus& bus, uint32_t serialNo, TConfiguration& config) {
  CTDRScanDlg dlg(bus, serialNo, config);
  return dlg.DoModal();
}

}  // namespace production
