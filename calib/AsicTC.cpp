/*
 * Implements the ASIC temperature-compensation dialog. The constructor lays out the controls and
 * binds each button to a handler. OnInitDialog unlocks the probe, puts it into the run event, and
 * reads the coefficients and run parameters the probe holds. OnDoAsicTC creates the log, sets the
 * run flag, then polls once per kPollMs through MeasureStep until the probe clears the flag, the
 * user quits, the table fills, polls keep failing or the waits run out. OnCalculate fits counter
 * over temperature into 1-based arrays that OnGraph draws. The coefficient sets (calculated, in
 * file, in probe) each carry a Have flag that guards writing, and FillCoeffList and FillPointList
 * rebuild both lists from this shared state.
 */
#include "calib/AsicTC.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "buslink/QRBWire.h"
#include "kit/ProbeAccess.h"

namespace {

// The run flag starts the probe's run when written as 1 and stops it when written as 0. While the
// run goes on, it reads back as 1.
constexpr uint8_t kRunFlag = 4;      // action parameter
constexpr uint8_t kCounter = 1;      // measure parameter MesCount
constexpr uint8_t kAsicTemp = 4;     // measure parameter ASICTemp
constexpr uint8_t kCoeffPara = 1;    // device calibration parameter of a0..a5
// The four run parameters are consecutive: parameter kFirstRunPara + i for i = 0..3.
constexpr uint8_t kFirstRunPara = 2;  // Start, Heat, End and Span Temp: 2..5

constexpr ui::Color kOutsideFitColor = ui::Rgb(224, 224, 224);

// Entry i is the button for order i + 1, matching m_OrderIndex. The same array feeds both the
// layout and the click bindings.
const int kOrderIds[] = {CAsicTC::IDC_ORDER1, CAsicTC::IDC_ORDER2, CAsicTC::IDC_ORDER3, CAsicTC::IDC_ORDER4,
                         CAsicTC::IDC_ORDER5};

// What a failed transfer got: the probe's status text, else the receive status text.
std::string StatusText(kit::ProbeAccess& probe, uint8_t rxStat, uint8_t addrBLStat) {
  // A failed transfer with both status bytes zero got nothing back, so it is reported as "no
  // answer" rather than passed on as two zeros.
  if (addrBLStat == 0 && rxStat == 0) return "no answer";
  return probe.StatusText(rxStat, addrBLStat);
}

// A read during the run; the transfer's status bytes are kept in rxStat and
// addrBLStat for the report of a probe that stops answering.
int ReadDuringRun(kit::ProbeAccess& probe, int group, uint8_t para, uint16_t length, void* value, kit::Show show,
                  uint8_t& rxStat, uint8_t& addrBLStat) {
  // The status bytes are copied right after the read, before any later transfer can replace them.
  const int ok = probe.Read(group, para, 0, length, value, show);
  rxStat = probe.RxStat();
  addrBLStat = probe.AddrBLStat();
  return ok;
}

}  // namespace

CAsicTC::CAsicTC(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config)
    : ui::Dialog(IDD, "ASIC Temperature Compensation"), m_Bus(bus), m_SerialNo(serialNo), m_Config(config) {
  using namespace ui::lay;
  const unsigned listStyle = ui::style::FullRowSelect | ui::style::GridLines;
  std::vector<ui::Item> orders;
  // The radio buttons are labelled "1" to "5".
  for (int i = 0; i < 5; ++i) orders.push_back(Radio(kOrderIds[i], std::to_string(i + 1)));
  SetLayout(Column({
      Row({
          Column({
              Report(IDC_POINTS).Style(listStyle).Size(540, 300),
              ChartOver(IDC_CHART, IDC_POINTS),
              Report(IDC_COEFFS).Style(listStyle).Size(540, 150),
              Static(IDC_FIT_RESULT, "").Width(540),
          }),
          Column({
              Group("Do Asic TC", {
                  Button(IDC_DO_ASIC_TC, "Do AsicTC"),
                  Label("Polynomial Order"),
                  RadiosInRow(orders),
                  Button(IDC_CALCULATE, "Calculate"),
                  Check(IDC_GRAPH, "Graph").Style(ui::style::PushLike),
                  Button(IDC_WRITE_FILE, "Write Coeffs to File"),
                  Button(IDC_WRITE_PROBE, "Write Coeffs to Probe"),
                  Button(IDC_READ_DATA, "Read Data from File"),
              }),
              Group("Read TC File", {
                  Button(IDC_EDIT_FILE, "Edit File"),
                  Button(IDC_READ_COEFFS, "Read Coeffs from File"),
                  Button(IDC_WRITE_PROBE_FROM_FILE, "Write Coeffs to Probe"),
              }),
              Group("ASIC TC Parameters", {
                  Field("Start Temp", Edit(IDC_START_TEMP).Chars(6)),
                  Field("Heat Temp", Edit(IDC_HEAT_TEMP).Chars(6)),
                  Field("End Temp", Edit(IDC_END_TEMP).Chars(6)),
                  Field("Span Temp", Edit(IDC_SPAN_TEMP).Chars(6)),
                  Button(IDC_READ_PARAS, "Read Paras from Probe"),
                  Button(IDC_WRITE_PARAS, "Write Paras to Probe"),
              }),
              Stretch(),
          }),
      }),
      ButtonRow({Button(ui::IDCANCEL, "Close")}),
  }));
  OnClick(IDC_DO_ASIC_TC, [this] { OnDoAsicTC(); });
  // Every order button runs OnOrder, which pulls the checked button into m_OrderIndex. The two
  // probe-write buttons share OnWriteProbe; the flag tells whether the click came from the file
  // group.
  for (int id : kOrderIds) OnClick(id, [this] { OnOrder(); });
  OnClick(IDC_CALCULATE, [this] { OnCalculate(); });
  OnClick(IDC_GRAPH, [this] { OnGraph(); });
  OnClick(IDC_WRITE_FILE, [this] { OnWriteFile(); });
  OnClick(IDC_WRITE_PROBE, [this] { OnWriteProbe(false); });
  OnClick(IDC_READ_DATA, [this] { OnReadData(); });
  OnClick(IDC_EDIT_FILE, [this] { OnEditFile(); });
  OnClick(IDC_READ_COEFFS, [this] { OnReadCoeffs(); });
  OnClick(IDC_WRITE_PROBE_FROM_FILE, [this] { OnWriteProbe(true); });
  OnClick(IDC_READ_PARAS, [this] { ReadParas(); });
  OnClick(IDC_WRITE_PARAS, [this] { OnWriteParas(); });
}

// Closes a progress window left open by a run.
CAsicTC::~CAsicTC() { CloseProgress(); }

void CAsicTC::DoDataExchange(ui::DataExchange& dx) {
  dx.Text(IDC_START_TEMP, m_StartTemp);
  // The probe keeps Start Temp in one signed byte.
  dx.MinMax(IDC_START_TEMP, m_StartTemp, -128, 127);
  dx.Text(IDC_HEAT_TEMP, m_HeatTemp);
  dx.Text(IDC_END_TEMP, m_EndTemp);
  dx.Text(IDC_SPAN_TEMP, m_SpanTemp);
  dx.Radio(IDC_ORDER1, m_OrderIndex);
}

std::string CAsicTC::Folder() const { return m_Config.AsicTcFolder; }

bool CAsicTC::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  // The chart is placed over the point list and hidden. OnGraph shows one of the two at a time.
  m_Chart.CreateOver(*this, IDC_POINTS);
  m_Chart.ShowWindow(false);
  kit::ProbeAccess probe(m_Bus, m_SerialNo);
  // The run flag and the run parameters are protected writes.
  probe.Unlock();
  // With no probes on the bus only the message is shown and no event is entered, but the reads
  // below are still tried.
  if (m_Bus.m_ProbeCount == 0) ui::MessageBox(kMsgNoModules);
  else probe.EnterEvent(kRunEvent);

  ui::ReportList& coeffs = List(IDC_COEFFS);
  const std::pair<const char*, int> coeffColumns[] = {
      {"No.", 0}, {"Coefficients", 80}, {"Calculated", 150}, {"in File", 150}, {"in Probe", 150}};
  for (const auto& [title, width] : coeffColumns)
    coeffs.InsertColumn(coeffs.GetColumnCount(), title, width, ui::Align::Right);
  ui::ReportList& points = List(IDC_POINTS);
  const std::pair<const char*, int> pointColumns[] = {
      {"Dummy", 0}, {"No", 60}, {"Date", 170}, {"AsicTemp", 140}, {"TDRCount", 140}};
  for (const auto& [title, width] : pointColumns)
    points.InsertColumn(points.GetColumnCount(), title, width, ui::Align::Right);

  TCoeffsSingle inProbe{};
  // Reads 24 bytes holding the six coefficients a0..a5 from the probe and converts them to
  // doubles.
  if (probe.Read(buslink::kGroupDeviceCali, kCoeffPara, 0, 24, inProbe.data(), kit::Show::Status)) {
    m_InProbe = CCalculate().CoeffsToDouble(inProbe);
    m_HaveInProbe = true;
  } else {
    ui::MessageBox(kMsgReadModule);
  }
  // ReadParas shows its own message on failure, and its result is not needed here.
  ReadParas();
  m_ShowCalculated = false;
  m_ShowInFile = false;
  m_ShowInProbe = true;
  FillCoeffList();
  ShowDlgItem(IDC_POINTS, true);
  m_Chart.ShowWindow(false);
  return true;
}

void CAsicTC::OnDestroy() {
  CloseProgress();
  // Every probe of the bus back to normal measuring; the dialog's own probe
  // too should it be missing from the table.
  bool ownDone = false;
  // Stops after 256 entries whatever m_ProbeCount says.
  for (uint16_t i = 0; i < m_Bus.m_ProbeCount && i < 256; ++i) {
    const uint32_t sn = m_Bus.m_SysPara[i].SerialNo;
    kit::ProbeAccess(m_Bus, sn).ReturnToEventZero();
    if (sn == m_SerialNo) ownDone = true;
  }
  // Covers the dialog's own probe when the bus table lacks it.
  if (!ownDone) kit::ProbeAccess(m_Bus, m_SerialNo).ReturnToEventZero();
}

void CAsicTC::CloseProgress() {
  if (m_Progress) {
    m_Progress->DestroyWindow();
    m_Progress.reset();
  }
}

// Reads the counter, then the temperature, both without messages so that a lost probe does not
// stack up boxes; OnDoAsicTC counts the failures instead. If either read fails, the function
// returns false and the status bytes of that read remain in m_RxStat and m_ProbeStat.
bool CAsicTC::MeasureStep() {
  kit::ProbeAccess probe(m_Bus, m_SerialNo);
  int32_t counter = 0;
  float temperature = 0;
  const int group = buslink::kGroupMeasurePara;
  if (!ReadDuringRun(probe, group, kCounter, 4, &counter, kit::Show::Nothing, m_RxStat, m_ProbeStat) ||
      !ReadDuringRun(probe, group, kAsicTemp, 4, &temperature, kit::Show::Nothing, m_RxStat, m_ProbeStat))
    return false;
  const std::string date = CTxtAsicTCMeasFile::DateText(ui::CurrentHost().Now());
  const double t = static_cast<double>(temperature);
  // A point is recorded first, or once the temperature has risen by at least Span Temp since the
  // last recorded point. With a span of 2 and a last point at 30.0, a reading of 31.5 is skipped
  // and 32.0 is recorded. A falling temperature never records.
  const bool record = m_Points.empty() || t - m_Points.back().temperature >= static_cast<double>(m_SpanTemp);
  if (!record) return true;
  TPoint p;
  p.temperature = t;
  // The counter passes through float, so a count above 2^24 loses its low bits: 16777217 becomes
  // 16777216.
  p.counter = static_cast<double>(static_cast<float>(counter));
  p.date = date;
  m_Points.push_back(p);
  const std::string line =
      CTxtAsicTCMeasFile::FormatLine(static_cast<int>(m_Points.size()), date, t, counter);
  m_FileLines.push_back(line);
  // A log that cannot be written is told once a run (the file class has
  // shown why); the run goes on.
  if (!m_LogFailed && !m_Log.AppendMeasLine(line)) m_LogFailed = true;
  FillPointList();
  return true;
}

void CAsicTC::StopRun() {
  const uint8_t zero = 0;
  // Shows a message if the stop cannot be written. It is used on quit, on a full table and on
  // timeout.
  kit::ProbeAccess(m_Bus, m_SerialNo).Write(buslink::kGroupActionPara, kRunFlag, 0, 1, &zero, kit::Show::Status);
}

void CAsicTC::OnDoAsicTC() {
  kit::ProbeAccess probe(m_Bus, m_SerialNo);
  // The log exists before the probe heats: a run that cannot be logged is
  // not started.
  m_LogFailed = false;
  // Creates this serial number's log with no lines yet. A false return leaves the probe untouched.
  if (!m_Log.WriteMeasFile(Folder(), m_SerialNo, {})) return;
  const uint8_t one = 1;
  if (!probe.Write(buslink::kGroupActionPara, kRunFlag, 0, 1, &one, kit::Show::Status)) {
    ui::MessageBox(kMsgStart);
    std::error_code ec;
    std::filesystem::remove(m_Log.PathName(), ec);  // the empty log of a run that never began
    return;
  }
  // The old points are cleared only once the run has really started, so a failed start keeps them.
  m_Points.clear();
  m_FileLines.clear();
  // The calculated set no longer belongs to the listed points, so no row is greyed.
  m_FitOfThesePoints = false;
  FillPointList();

  m_Progress = std::make_unique<CProgDlg>();
  m_Progress->Create(this);
  m_Progress->SetStatus(kStatusText);
  // One step per poll: 600 polls of 1000 ms give about ten minutes.
  m_Progress->SetRange(1, kMaxWaits);
  m_Progress->SetStep(1);
  m_Progress->SetPos(1);
  // The window is drawn before the first wait.
  ui::CurrentHost().PumpEvents();
  m_Bus.m_SerialPort.Delay(kPollMs);

  int failedPolls = 0;
  // Each pass checks for a cancel, takes a measurement step, checks the table, reads the run flag,
  // counts failures, then waits.
  for (int k = 0; k < kMaxWaits; ++k) {
    if (m_Progress->CheckCancelButton()) {
      // Answering No lets the run go on.
      if (ui::AskYesNoDefaultNo(kMsgSureToQuit)) {
        CloseProgress();
        StopRun();
        return;
      }
    }
    bool ok = MeasureStep();
    // At 200 points the run is stopped even if the probe is still heating.
    if (static_cast<int>(m_Points.size()) >= kMaxPoints) {
      CloseProgress();
      StopRun();
      ui::MessageBox(kMsgTableFull);
      return;
    }
    uint8_t flag = 1;
    // A failed read of the flag counts the poll as failed even when the measurement worked.
    if (ReadDuringRun(probe, buslink::kGroupActionPara, kRunFlag, 1, &flag, kit::Show::SendFailure, m_RxStat,
                      m_ProbeStat)) {
      // The probe cleared the flag itself, so the run has finished: nothing is written to the
      // probe, no message appears and the points stay.
      if (flag != 1) {
        CloseProgress();
        return;
      }
    } else {
      ok = false;
    }
    // Only consecutive failures count. Nine failures followed by one good poll reset the count to
    // 0.
    failedPolls = ok ? 0 : failedPolls + 1;
    if (failedPolls >= kMaxFailedPolls) {
      CloseProgress();
      // Told to stop quietly: a probe that has not answered ten polls would
      // add a box of its own.
      const uint8_t zero = 0;
      probe.Write(buslink::kGroupActionPara, kRunFlag, 0, 1, &zero, kit::Show::Nothing);
      char text[512];
      // snprintf cuts the text at 511 characters.
      std::snprintf(text, sizeof text, kMsgProbeLost, m_SerialNo, kMaxFailedPolls,
                    StatusText(probe, m_RxStat, m_ProbeStat).c_str());
      ui::MessageBox(text);
      return;
    }
    m_Bus.m_SerialPort.Delay(kPollMs);
    m_Progress->StepIt();
  }
  // All 600 polls ran without the probe clearing the flag.
  CloseProgress();
  StopRun();
  ui::MessageBox(kMsgNotFinished);
}

void CAsicTC::OnCalculate() {
  // Everything is cleared first, so an empty or refused fit leaves no stale set to write or draw.
  m_FitX.fill(0);
  m_FitY.fill(0);
  m_FitW.fill(0);
  m_FitF.fill(0);
  m_Calculated = {};
  m_HaveCalculated = false;
  m_FitCount = 0;
  // At most 99 points are fitted: with 150 points, the 99 oldest are taken.
  const int n = std::min(static_cast<int>(m_Points.size()), kMaxFitPoints);
  m_ShowCalculated = true;
  m_ShowInFile = false;
  m_ShowInProbe = true;
  if (n == 0) {
    ui::MessageBox(kMsgNoPoints);
  } else {
    // The fit arrays are 1-based and place 0 stays unused. Each point has weight 1.
    for (int i = 1; i <= n; ++i) {
      m_FitX[i] = m_Points[i - 1].temperature;
      m_FitY[i] = m_Points[i - 1].counter;
      m_FitW[i] = 1.0;
    }
    TCoeffs c{};
    if (CCalculate().FitPolynomial(static_cast<uint8_t>(Order()), static_cast<uint8_t>(n), m_FitY.data(),
                                   m_FitX.data(), m_FitW.data(), c.data())) {
      m_Calculated = c;
      m_HaveCalculated = true;
      m_FitCount = n;
      // Points are greyed only after a successful fit.
      m_FitOfThesePoints = true;
    }
  }
  ShowFitResult();
  FillCoeffList();
  FillPointList();
  // A chart on display shows the new fit (or gives way to the list).
  if (IsDlgButtonChecked(IDC_GRAPH)) OnGraph();
}

// With order 3 and 150 points the result text is "Order 3 fit over 99 of 150 points (the first
// 99)". With no calculated set it is empty.
void CAsicTC::ShowFitResult() {
  std::string text;
  if (m_HaveCalculated) {
    text = "Order " + std::to_string(Order()) + " fit over " + std::to_string(m_FitCount) + " of " +
           std::to_string(m_Points.size()) + " points";
    if (static_cast<int>(m_Points.size()) > m_FitCount) text += " (the first " + std::to_string(m_FitCount) + ")";
  }
  SetDlgItemText(IDC_FIT_RESULT, text);
}

void CAsicTC::OnGraph() {
  if (IsDlgButtonChecked(IDC_GRAPH)) {
    // Checking Graph without a calculated set unchecks it again and keeps the list on show.
    if (!m_HaveCalculated) {
      CheckDlgButton(IDC_GRAPH, 0);
      ShowDlgItem(IDC_POINTS, true);
      m_Chart.ShowWindow(false);
      ui::MessageBox(kMsgNotCalculated);
      return;
    }
    // Evaluates the fitted polynomial at the fit temperatures into m_FitF; the chart then draws
    // measured against fitted counts.
    CCalculate().EvalPolyPoints(m_FitCount, m_FitX.data(), m_Calculated, m_FitF.data());
    m_Chart.DrawCompensation(m_FitCount, m_FitY.data(), m_FitX.data(), m_FitF.data(), m_Calculated);
    ShowDlgItem(IDC_POINTS, false);
    m_Chart.ShowWindow(true);
    UpdateData(false);
  } else {
    ShowDlgItem(IDC_POINTS, true);
    m_Chart.ShowWindow(false);
  }
}

// Refuses a set if any value is non-finite as a double or after narrowing to float (1e39 is a
// finite double but overflows a float), or if every value is zero. One message is shown either
// way.
bool CAsicTC::Writable(const TCoeffs& c) {
  bool nonzero = false;
  for (double v : c) {
    if (!std::isfinite(v) || !std::isfinite(static_cast<float>(v))) {
      ui::MessageBox(kMsgBadCoeffs);
      return false;
    }
    if (v != 0.0) nonzero = true;
  }
  if (!nonzero) ui::MessageBox(kMsgBadCoeffs);
  return nonzero;
}

void CAsicTC::OnWriteFile() {
  if (!m_HaveCalculated) {
    ui::MessageBox(kMsgNotCalculated);
    return;
  }
  TCoeffs c = m_Calculated;
  // Only the copy gets a0 = 0; m_Calculated keeps the fitted a0. Because the zero check comes
  // after this step, a fit whose only nonzero term is a0 is refused.
  c[0] = 0.0;
  if (!Writable(c)) return;
  if (m_CoeffFile.WriteNumberedFileAsk(Folder(), m_SerialNo, c)) {
    // On success the in-file set is exactly what was written.
    m_InFile = c;
    m_HaveInFile = true;
  } else {
    ui::MessageBox(kMsgWriteFile);
  }
  m_ShowCalculated = m_ShowInFile = m_ShowInProbe = true;
  FillCoeffList();
}

// Both buttons write m_InFile; fromReadFile only decides whether the Calculated column stays on
// show.
void CAsicTC::OnWriteProbe(bool fromReadFile) {
  if (!m_HaveInFile) {
    ui::MessageBox(kMsgNoFileCoeffs);
    return;
  }
  if (!Writable(m_InFile)) return;
  TCoeffsSingle c = CCalculate().CoeffsToSingle(m_InFile);
  if (!kit::ProbeAccess(m_Bus, m_SerialNo)
           .WriteVerifiedShown("the ASIC TC coefficients", buslink::kGroupDeviceCali, kCoeffPara, 0, 24, c.data())) {
    ui::MessageBox(kMsgWriteModule);
    return;
  }
  // The in-probe set is taken from m_InFile's doubles and is not read back from the probe.
  m_InProbe = m_InFile;
  m_HaveInProbe = true;
  m_ShowCalculated = !fromReadFile;
  m_ShowInFile = m_ShowInProbe = true;
  FillCoeffList();
}

void CAsicTC::OnEditFile() { m_CoeffFile.ViewCoeffFile(Folder()); }

void CAsicTC::OnReadCoeffs() {
  TCoeffs c{};
  if (m_CoeffFile.ReadNumberedFileAsk(Folder(), m_SerialNo, c)) {
    m_InFile = c;
    m_HaveInFile = true;
  } else {
    ui::MessageBox(kMsgReadFile);
  }
  // A set read from a file hides the Calculated column, even when the read failed.
  m_ShowCalculated = false;
  m_ShowInFile = m_ShowInProbe = true;
  FillCoeffList();
}

void CAsicTC::OnReadData() {
  std::vector<std::string> lines;
  // A cancelled or failed read keeps the points there are.
  if (!m_ReadFile.ReadMeasFile(Folder(), lines)) return;
  std::vector<TPoint> points;
  int skipped = 0;
  bool tooMany = false;
  // Unreadable lines are counted and skipped. Good lines beyond 200 are dropped with a single
  // message. For example, 205 good and 3 bad lines give 200 points, a message about 3 skipped
  // lines, then the too-many message.
  for (const std::string& line : lines) {
    CTxtAsicTCMeasFile::TMeasLine m;
    if (!CTxtAsicTCMeasFile::ParseLine(line, m)) {
      ++skipped;
      continue;
    }
    if (static_cast<int>(points.size()) >= kMaxPoints) {
      tooMany = true;
      continue;
    }
    TPoint p;
    p.date = m.date;
    p.temperature = static_cast<double>(m.temperature);
    p.counter = static_cast<double>(m.counter);
    points.push_back(p);
  }
  // The points are replaced as a whole. m_FileLines takes the raw lines, skipped ones included.
  // m_Calculated stays, but it no longer greys any row.
  m_Points = std::move(points);
  m_FitOfThesePoints = false;
  m_FileLines = std::move(lines);
  FillPointList();
  if (skipped) {
    char text[256];
    std::snprintf(text, sizeof text, kMsgLinesSkipped, skipped);
    ui::MessageBox(text);
  }
  if (tooMany) ui::MessageBox(kMsgTooManyLines);
}

// The four parameters are read one byte each. The fields are set only after all four reads
// succeed, so the first failure leaves them as they were.
bool CAsicTC::ReadParas() {
  uint8_t values[4] = {};
  kit::ProbeAccess probe(m_Bus, m_SerialNo);
  for (int i = 0; i < 4; ++i) {
    if (!probe.Read(buslink::kGroupDeviceCali, static_cast<uint8_t>(kFirstRunPara + i), 0, 1, &values[i],
                    kit::Show::Status)) {
      ui::MessageBox(kMsgReadParas);
      return false;
    }
  }
  // Start Temp is signed: byte 0xF6 becomes −10.
  m_StartTemp = static_cast<int8_t>(values[0]);
  m_HeatTemp = values[1];
  m_EndTemp = values[2];
  m_SpanTemp = values[3];
  UpdateData(false);
  return true;
}

void CAsicTC::OnWriteParas() {
  // A refused entry, such as a Start Temp out of range, means nothing is written.
  if (!UpdateData(true)) return;
  // Masking gives the two's-complement byte: −10 becomes 0xF6.
  const uint8_t values[4] = {static_cast<uint8_t>(m_StartTemp & 0xFF), m_HeatTemp, m_EndTemp, m_SpanTemp};
  static const char* const kNames[4] = {"Start Temp", "Heat Temp", "End Temp", "Span Temp"};
  kit::ProbeAccess probe(m_Bus, m_SerialNo);
  // The parameters are written in order. The first failure stops the loop, and the ones already
  // written stay written.
  for (int i = 0; i < 4; ++i) {
    if (!probe.WriteVerifiedShown(std::string("the run parameter ") + kNames[i], buslink::kGroupDeviceCali,
                                  static_cast<uint8_t>(kFirstRunPara + i), 0, 1, &values[i])) {
      ui::MessageBox(kMsgWriteParas);
      return;
    }
  }
  ui::MessageBox(kMsgParasWritten);
}

void CAsicTC::OnOrder() { UpdateData(true); }

void CAsicTC::FillCoeffList() {
  ui::ReportList& list = List(IDC_COEFFS);
  list.SetRedraw(false);
  list.DeleteAllItems();
  CCalculate calc;
  // A cell is empty unless its column is on show and its set exists.
  const auto text = [&](bool on, bool set, double v) { return on && set ? calc.FormatNumber(v, 12, 5, 0) : std::string(); };
  for (int i = 0; i < 6; ++i) {
    const int row = list.InsertItem(i, std::to_string(i));
    list.SetItemText(row, 1, "a" + std::to_string(i));
    list.SetItemText(row, 2, text(m_ShowCalculated, m_HaveCalculated, m_Calculated[i]));
    list.SetItemText(row, 3, text(m_ShowInFile, m_HaveInFile, m_InFile[i]));
    list.SetItemText(row, 4, text(m_ShowInProbe, m_HaveInProbe, m_InProbe[i]));
  }
  list.SetRedraw(true);
  UpdateData(false);
}

void CAsicTC::FillPointList() {
  ui::ReportList& list = List(IDC_POINTS);
  list.SetRedraw(false);
  list.DeleteAllItems();
  CCalculate calc;
  const int count = static_cast<int>(m_Points.size());
  for (int r = 0; r < count; ++r) {
    // The newest point goes first: row 0 shows the last point, numbered count.
    const TPoint& p = m_Points[static_cast<size_t>(count - 1 - r)];
    const int row = list.InsertItem(r, "");
    list.SetItemText(row, 1, std::to_string(count - r));
    list.SetItemText(row, 2, p.date);
    list.SetItemText(row, 3, calc.FormatNumber(p.temperature, 12, 5, 0));
    list.SetItemText(row, 4, calc.FormatNumber(p.counter, 12, 5, 0));
    // Points that the fit on display did not take are greyed.
    if (m_FitOfThesePoints && count - r > m_FitCount) list.SetItemColor(row, kOutsideFitColor);
  }
  list.SetRedraw(true);
  UpdateData(false);
}
