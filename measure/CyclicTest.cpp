/*
 * Runs a cyclic measurement test on one probe in one of six modes, each described by a
 * TCyclicMember row giving its dialog ids, timing, retry count, flags and result-file factory.
 * OnInitDialog records the probe's modes, switches it into this test's mode and reads the chart
 * ranges, and OnDestroy puts the recorded modes back. OnMeasure loops over TakeReading, which
 * appends each reading to m_Lines and the time, first and second series through AddLine. After
 * each reading the loop refreshes the list, moves the chart window and logs to m_File. Save writes
 * the lines in three spellings, Read loads a chart from a file, and Print prints the current
 * series.
 */
#include "measure/CyclicTest.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "chart/GraphPrint.h"
#include "kit/ProbeAccess.h"

namespace cyclic {

namespace {

// Factory stored as makeFile in each member row, so each mode builds its own result file type for
// the log, Save and Read.
template <class File>
std::unique_ptr<CTxtCyclicResultFile> Make() {
  return std::make_unique<File>();
}

}  // namespace

// name, dialog, caption, mode, delay, attempts, lift, log in graph, successive, list advances window,
// max graph time; list; max time, interval; List, Graph; Measure, Save, Read, Print; file.
const TCyclicMember kCA{"CA", 189, "Test in Mode CA, Cyclic Average", 0, 180, 100, false, false, false, false, 240,
                        1260, 1287, 1288, 1441, 1444, 1259, 1060, 1474, 1449, Make<CTxtTestCAFile>};
const TCyclicMember kCK{"CK", 197, "Test in Mode CK,Cyclic Kalman", 1, 175, 5, true, false, false, true, 240,
                        1286, 1287, 1288, 1459, 1463, 1060, 1285, 1478, 1466, Make<CTxtTestCKFile>};
// CS alone is successive, so its graph times stay in milliseconds (AddLine), hence a max graph
// time of 240000 against 240 seconds elsewhere; it also waits no time before a read.
const TCyclicMember kCS{"CS", 207, "Test in Mode CS, Cyclic Successive", 2, 0, 5, true, false, true, true, 240000,
                        1257, 1287, 1288, 1467, 1469, 1060, 1258, 1480, 1471, Make<CTxtTestCSFile>};
const TCyclicMember kCF{"CF", 199, "Test in Mode CF, Cyclic Floating", 3, 175, 5, true, false, false, true, 240,
                        1295, 1287, 1288, 1452, 1445, 1060, 1296, 1476, 1455, Make<CTxtTestCFFile>};
const TCyclicMember kCC{"CC", 201, "Test in Mode CC, Cyclic Cumulate", 4, 180, 5, true, false, false, true, 240,
                        1484, 1287, 1288, 1504, 1505, 1060, 1502, 1500, 1424, Make<CTxtTestCCFile>};
// CH is the only mode with log in graph set; in the other modes a graph run is not logged and
// leaves its readings marked unsaved until Save.
const TCyclicMember kCH{"CH", 206, "Test in Mode CH, Cyclic Average Hold", 5, 180, 5, true, true, false, true, 240,
                        1516, 1515, 1287, 1513, 1514, 1512, 1511, 1510, 1509, Make<CTxtTestCHFile>};

// Builds one text line for a reading, fields in list-column order: 5 fields for successive lines,
// 17 otherwise, with deltaCount printed as an integer.
std::string Format(const TCyclicLine& line, bool successive, CyclicSpelling spelling, int no) {
  std::tm tm{};
  localtime_r(&line.when, &tm);
  char time[16] = "", date[16] = "";
  std::strftime(time, sizeof time, "%H:%M:%S", &tm);
  std::strftime(date, sizeof date, "%d-%m-%Y", &tm);
  // Display separates with spaces, which RefillList splits on; English uses commas; German uses
  // semicolons because its decimal points become commas below.
  const char sep = spelling == CyclicSpelling::Display ? ' ' : spelling == CyclicSpelling::English ? ',' : ';';
  // The formats with their separator in place of "%c".
  char fmt[160];
  if (successive) {
    // "%%" yields a literal '%', so with sep ',' this produces "%d,%s,%s,%.2f,%.1f\n".
    std::snprintf(fmt, sizeof fmt, "%%d%c%%s%c%%s%c%%.2f%c%%.1f\n", sep, sep, sep, sep);
  } else {
    std::snprintf(fmt, sizeof fmt,
                  "%%d%c%%s%c%%s%c%%.2f%c%%.2f%c%%.2f%c%%.2f%c%%d%c%%.2f%c%%.2f%c%%.2f%c%%.2f%c%%.2f%c%%.1f%c%%.1f%c"
                  "%%.1f%c%%.2f\n",
                  sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep, sep);
  }
  char buf[512];
  const auto d = [&](int i) { return static_cast<double>(line.v[i]); };
  if (successive) {
    std::snprintf(buf, sizeof buf, fmt, no, time, date, d(0), d(1));
  } else {
    std::snprintf(buf, sizeof buf, fmt, no, time, date, d(0), d(1), d(2), d(3), static_cast<int>(line.deltaCount), d(4),
                  d(5), d(6), d(7), d(8), d(9), d(10), d(11), d(12));
  }
  std::string s = buf;
  // Time uses ':' and date '-', so only decimal points change, e.g. "12.34" becomes "12,34".
  if (spelling == CyclicSpelling::German) std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

}  // namespace cyclic

using namespace cyclic;

// The log file object lives as long as the dialog; the chart window starts as [0, default max
// graph time].
CCyclicTest::CCyclicTest(const TCyclicMember& member, CQRBBus& bus, uint32_t serialNo, const TConfiguration& config)
    : ui::Dialog(member.dialogId, member.caption),
      m_Member(member),
      m_Bus(bus),
      m_SerialNo(serialNo),
      m_Config(config),
      m_File(member.makeFile()) {
  m_MaxGraphTime = member.defaultMaxGraphTime;
  m_WindowRight = m_MaxGraphTime;
  using namespace ui::lay;
  const unsigned listStyle = ui::style::FullRowSelect | ui::style::GridLines;
  SetLayout(Column({
      Row({
          Group("Measure", {RadiosInRow({Radio(member.listRadioId, "List"), Radio(member.graphRadioId, "Graph")})}),
          Column({
              Field(member.successive ? "Max Graph Time(ms)" : "Max Graph Time(s)", Edit(member.maxTimeId).Chars(10)),
              Field("Interval(s)", Edit(member.intervalId).Chars(10)),
          }),
          Stretch(),
      }),
      // CS has five columns only, but its chart takes the list's place: as
      // wide as the others, its millisecond labels do not run together.
      Report(member.listId).Style(listStyle).Size(880, 360),
      ChartOver(kChartId, member.listId),
      ButtonRow({Button(member.measureId, "Measure"), Button(member.saveId, "Save"), Button(member.readId, "Read"),
                 Button(member.printId, "Print"), Button(ui::IDCANCEL, "Close")}),
  }));
  OnClick(member.measureId, [this] { OnMeasure(); });
  OnClick(member.saveId, [this] { OnSave(); });
  OnClick(member.readId, [this] { OnRead(); });
  OnClick(member.printId, [this] { OnPrint(); });
  OnClick(member.listRadioId, [this] { ApplyDisplayMode(); });
  OnClick(member.graphRadioId, [this] { ApplyDisplayMode(); });
  On(member.maxTimeId, ui::Event::Change, [this](const ui::Notification&) { OnMaxGraphTimeChanged(); });
}

// Closes the progress window if a run left one open.
CCyclicTest::~CCyclicTest() { CloseProgress(); }

// m_HaveFoundModes is set only when ReadProbeModes succeeded; clearing it makes a second call do
// nothing.
void CCyclicTest::OnDestroy() {
  // The probe goes back to the measuring and averaging mode it was found in,
  // whether or not a run took place.
  if (!m_HaveFoundModes) return;
  kit::ProbeAccess probe(m_Bus, m_SerialNo);
  kit::RestoreProbeModes(probe, m_FoundModes);
  m_HaveFoundModes = false;
}

void CCyclicTest::DoDataExchange(ui::DataExchange& dx) {
  // m_DisplayMode is the radio index: 0 for List, 1 for Graph.
  dx.Radio(m_Member.listRadioId, m_DisplayMode);
  dx.Text(m_Member.maxTimeId, m_MaxGraphTime);
  // A window of no width would divide by zero.
  dx.MinMax(m_Member.maxTimeId, m_MaxGraphTime, 1, INT32_MAX);
  dx.Text(m_Member.intervalId, m_Interval);
  // The pause is waited in milliseconds of 32 bits.
  dx.MinMax(m_Member.intervalId, m_Interval, 0, 4294967);
}

bool CCyclicTest::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  m_Chart.CreateOver(*this, m_Member.listId);
  // The modes the probe had, put back when the dialog closes (OnDestroy).
  kit::ProbeAccess probe(m_Bus, m_SerialNo);
  // The modes are read before any mode is set, so the ones restored are the probe's own.
  m_HaveFoundModes = kit::ReadProbeModes(probe, m_FoundModes);
  // second keeps 127 when the successive mode skips reading config item 15; it then bounds the
  // second axis.
  uint8_t rx = 0, st = 0, max = 0, min = 0, second = 127;
  // The chain stops at the first failing call, leaving the remaining calls unsent and m_Opened
  // false.
  m_Opened = probe.EnterEvent(0) && probe.SetMeasureMode(2) &&
             probe.SetAverageMode(static_cast<uint8_t>(m_Member.averageMode)) &&
             probe.GetDeviceConfig(5, 0, rx, st, 1, &max) &&
             probe.GetDeviceConfig(6, 0, rx, st, 1, &min) &&
             (m_Member.successive || probe.GetDeviceConfig(15, 0, rx, st, 1, &second));
  // Without mode C and the ranges the probe's statistics would not be this
  // test's: Measure stays off (BusLink has told why).
  EnableDlgItem(m_Member.measureId, m_Opened);
  // The dialog still opens on failure, but without columns and with Measure disabled.
  if (!m_Opened) return true;
  m_MoistMax = max;
  m_MoistMin = min;
  m_SecondMin = 0;
  m_SecondMax = second;
  ui::ReportList& list = List(m_Member.listId);
  if (m_Member.successive) {
    // Successive columns match Format's five fields; the others match its seventeen.
    for (const char* title : {"No.", "Time", "Date", "Moist", "TDR"}) list.InsertColumn(list.GetColumnCount(), title, 60);
  } else {
    const std::pair<const char*, int> columns[] = {
        {"No.", 30},    {"Time", 60},   {"Date", 70},   {"MoistAve", 60}, {"MatTemp", 60}, {"EC-Kavra", 55},
        {"TDRAve", 55}, {"DeltaCnt", 55}, {"tpAve", 50}, {"Moist1", 45},   {"Moist2", 45},  {"Moist3", 45},
        {"Moist4", 45}, {"TDR1", 40},   {"TDR2", 40},   {"TDR3", 40},     {"TDR4", 40}};
    for (const auto& [title, width] : columns) list.InsertColumn(list.GetColumnCount(), title, width);
  }
  ApplyDisplayMode();
  return true;
}

std::string CCyclicTest::Folder() const {
  std::string folder = m_Config.MeasuringDataFolder;
  // An empty folder becomes the bare separator.
  if (folder.empty() || folder.back() != CTxtFile::kSeparator) folder += CTxtFile::kSeparator;
  return folder;
}

void CCyclicTest::ApplyDisplayMode() {
  // If a field fails validation (for example a max graph time of 0), nothing is shown or hidden.
  if (!UpdateData(true)) return;
  const bool graph = m_DisplayMode == 1;
  // Only mode 0 draws the newest sample here; the others leave it out, as DrawWindow(false) does
  // during a run.
  if (graph) DrawWindow(m_Member.averageMode == 0);
  ShowDlgItem(m_Member.listId, !graph);
  m_Chart.ShowWindow(graph);
  EnableDlgItem(m_Member.printId, graph);
  EnableDlgItem(m_Member.readId, graph);
}

// Reads the field itself rather than through UpdateData, so each keystroke that forms a valid
// width moves the window.
void CCyclicTest::OnMaxGraphTimeChanged() {
  // Typing takes effect as soon as the field holds a valid width; the
  // window is set again from the newest sample.
  long long w = 0;
  char extra = 0;
  // "%lld%c" returns 1 only when no character follows the number: "120x" gives 2 and is ignored,
  // and so is "0".
  if (std::sscanf(GetDlgItemText(m_Member.maxTimeId).c_str(), "%lld%c", &w, &extra) != 1 || w < 1 || w > INT32_MAX)
    return;
  m_MaxGraphTime = static_cast<int32_t>(w);
  const int64_t t = m_Time.empty() ? 0 : m_Time.back();
  // Example: newest time 500 with width 240 gives k = 2 and the window [480, 720]; a newest time
  // of 240 is not past the width, so the window stays [0, 240].
  const int64_t k = t > w ? t / w : 0;
  m_WindowLeft = k * w;
  m_WindowRight = (k + 1) * w;
  m_WindowStart = 0;
  while (m_WindowStart < SampleCount() && m_Time[m_WindowStart] < m_WindowLeft) ++m_WindowStart;
  // While a run is going, only mode 0 draws the newest sample, as in ApplyDisplayMode.
  if (m_DisplayMode == 1) DrawWindow(!m_Running || m_Member.averageMode == 0);
}

void CCyclicTest::DrawWindow(bool withNewest) {
  // Without the newest sample and with no samples, n would be -1, hence the clamp.
  int n = SampleCount() - m_WindowStart - (withNewest ? 0 : 1);
  if (n < 0) n = 0;  // no sample yet: draw none
  const size_t s = static_cast<size_t>(m_WindowStart);
  // With n = 0 the start index may equal the series size, so no element address is taken.
  m_Chart.DrawTimeChart(n, n ? &m_Time[s] : nullptr, n ? &m_First[s] : nullptr, n ? &m_Second[s] : nullptr,
                        m_WindowLeft, m_WindowRight, m_MoistMin, m_MoistMax, m_SecondMin, m_SecondMax, SecondKind(),
                        TimeUnit());
}

void CCyclicTest::EnableForRun(bool running) {
  // The max graph time field and the chart are left out, so they stay usable during a run.
  for (int id : {m_Member.listRadioId, m_Member.graphRadioId, m_Member.intervalId, m_Member.measureId,
                 m_Member.saveId, static_cast<int>(ui::IDCANCEL)})
    EnableDlgItem(id, !running);
  const bool graph = m_DisplayMode == 1;
  EnableDlgItem(m_Member.printId, !running && graph);
  EnableDlgItem(m_Member.readId, !running && graph);
}

void CCyclicTest::CloseProgress() {
  // Safe to call repeatedly; a later TakeReading creates a new window.
  if (m_Progress) {
    m_Progress->DestroyWindow();
    m_Progress.reset();
  }
}

void CCyclicTest::AddLine(const TCyclicLine& line) {
  const uint64_t now = m_Bus.m_SerialPort.Clock().NowMs();
  // OnMeasure clears m_HaveTimeBase, so each run's times count from its first reading.
  if (!m_HaveTimeBase) {
    m_HaveTimeBase = true;
    m_TimeBase = now;
  }
  m_Lines.push_back(line);
  const int64_t elapsed = static_cast<int64_t>(now - m_TimeBase);
  // Example: 7350 ms after the base, a successive sample stores 7350 and any other mode stores 7
  // seconds.
  m_Time.push_back(m_Member.successive ? elapsed : elapsed / 1000);
  m_First.push_back(line.v[0]);
  // The second curve is TDR for successive samples and v[2] (EC) for statistics lines.
  m_Second.push_back(m_Member.successive ? line.v[1] : line.v[2]);
}

// Returns 1 after a reading or a stop and 0 when the probe gives no reply; m_ReadingValid tells
// the two 1 cases apart.
int CCyclicTest::TakeReading() {
  if (!m_Progress) {
    m_Progress = std::make_unique<CProgDlg>();
    // Created on the first reading of a run and kept until a stop or the end of OnMeasure.
    m_Progress->CreateStopCycle(this, 3, m_Member.moveProgressUp ? kProgressLift : 0);
    // The progress window disables its owner. The dialog stays live instead,
    // its controls but the chart and the max graph time off (EnableForRun):
    // a point of the running chart can be read, and a new max graph time
    // takes effect at once.
    if (!IsWindowEnabled()) EnableWindow(true);
  }
  // Lets the Stop button and the max graph time field be handled between readings.
  ui::CurrentHost().PumpEvents();
  if (m_Member.preReadDelayMs) m_Bus.m_SerialPort.Delay(m_Member.preReadDelayMs);
  if (m_Progress->StopCycleConfirmed()) {
    m_Running = false;
    m_ReadingValid = false;
    CloseProgress();
    // Returning 1 with m_ReadingValid false makes OnMeasure leave its loop without reporting a
    // failure.
    return 1;
  }
  const kit::ProbeAccess probe(m_Bus, m_SerialNo);
  const std::time_t now = ui::CurrentHost().Now();
  if (m_Member.successive) {
    // A reading is its five samples or nothing: a set cut short by a lost
    // reply is neither shown nor logged (the reading is tried again), so the
    // list, the chart and the log always hold the same whole sets.
    TCyclicLine set[kSuccessiveSamples] = {};
    for (TCyclicLine& line : set) {
      uint8_t buf[kSampleLength] = {};
      if (!probe.GetMeasurePara_NoErrShow(250, 0, m_RxStat, m_ProbeStat, kSampleLength, buf))
        return 0;
      line.when = now;
      // Raw bytes 4..7 and 8..11 are copied as they are, in host byte order.
      std::memcpy(&line.v[0], buf + 4, 4);
      std::memcpy(&line.v[1], buf + 8, 4);
    }
    for (const TCyclicLine& line : set) AddLine(line);
  } else {
    uint8_t b[kStatisLength] = {};
    if (!probe.GetStatisPara_NoErrShow(255, 0, m_RxStat, m_ProbeStat, kStatisLength, b))
      return 0;
    TCyclicLine line{};
    line.when = now;
    auto real = [&](int offset) {
      float f;
      std::memcpy(&f, b + offset, 4);
      return f;
    };
    line.v[0] = real(0);    // MoistAve
    line.v[1] = real(12);   // MatTemp
    line.v[2] = real(8);    // EC
    line.v[3] = real(4);    // TDRAve
    // Little-endian: bytes 0x34, 0x12 give 0x1234 = 4660.
    line.deltaCount = static_cast<uint16_t>(b[20] | (b[21] << 8));
    line.v[4] = real(22);   // tpAve
    for (int i = 0; i < 4; ++i) line.v[5 + i] = real(26 + 4 * i);  // Moist1..4
    for (int i = 0; i < 4; ++i) line.v[9 + i] = real(42 + 4 * i);  // TDR1..4
    AddLine(line);
  }
  // A later failed read does not reset this, so OnMeasure can tell a failure after a good reading
  // from one before any.
  m_ReadingValid = true;
  return 1;
}

void CCyclicTest::RefillList() {
  ui::ReportList& list = List(m_Member.listId);
  list.SetRedraw(false);
  list.DeleteAllItems();
  // Only the current run is listed, newest first, at most kListRows rows.
  const size_t runLines = m_Lines.size() - m_RunStart;
  const size_t shown = std::min<size_t>(runLines, kListRows);
  for (size_t r = 0; r < shown; ++r) {
    const size_t i = m_Lines.size() - 1 - r;
    const std::string text =
        Format(m_Lines[i], m_Member.successive, CyclicSpelling::Display, static_cast<int>(i - m_RunStart + 1));
    std::vector<std::string> words;
    size_t p = 0;
    while (p < text.size()) {
      while (p < text.size() && (text[p] == ' ' || text[p] == '\n')) ++p;
      size_t q = p;
      while (q < text.size() && text[q] != ' ' && text[q] != '\n') ++q;
      // Words are cut to 19 characters; since Display separates with spaces and time and date hold
      // none, word k lands in column k.
      if (q > p) words.push_back(text.substr(p, std::min<size_t>(q - p, 19)));
      p = q;
    }
    // Column 0 holds the row position, not the run number in word 0, which the loop below skips.
    const int row = list.InsertItem(static_cast<int>(r), std::to_string(r + 1));
    for (size_t w = 1; w < words.size() && static_cast<int>(w) < list.GetColumnCount(); ++w)
      list.SetItemText(row, static_cast<int>(w), words[w]);
  }
  list.SetRedraw(true);
}

// Returns true only when the newest sample is the first to pass a multiple of the width, which
// tells OnMeasure to recreate the chart.
bool CCyclicTest::AdvanceWindow() {
  const int n = SampleCount();
  if (n == 0) return false;
  const int64_t w = m_MaxGraphTime;
  const int64_t t = m_Time[n - 1];
  const int step = m_Member.successive ? kSuccessiveSamples : 1;
  if (t > w) {
    const int64_t k = t / w;
    m_WindowLeft = k * w;
    m_WindowRight = (k + 1) * w;
    // For successive sets the step of five compares against the last sample of the previous set.
    const int64_t previous = n - 1 - step >= 0 ? m_Time[n - 1 - step] : 0;
    // Example: width 240, previous time 239, newest 241: k = 1, window [240, 480], drawing starts
    // at the newest sample, returns true.
    if (previous <= k * w && t > k * w) {
      m_WindowStart = n - 1;
      return true;
    }
    return false;
  }
  m_WindowLeft = 0;
  m_WindowRight = w;
  return false;
}

void CCyclicTest::Log(bool newFile) {
  // After one failure the run's remaining readings are not logged.
  if (m_LogFailed) return;
  const size_t runLines = m_Lines.size() - m_RunStart;
  // An existing log only takes the newest lines: hand over no more.
  const size_t count = m_Member.successive ? kSuccessiveSamples : 1;
  size_t first = m_RunStart;
  // A new file, or a log whose file is missing or unnamed, gets every line of the run so far.
  if (!newFile && !m_File->PathName().empty() && std::filesystem::exists(m_File->PathName()) && runLines > count)
    first = m_Lines.size() - count;
  std::vector<std::string> lines;
  for (size_t i = first; i < m_Lines.size(); ++i)
    lines.push_back(Format(m_Lines[i], m_Member.successive, CyclicSpelling::Display, static_cast<int>(i - m_RunStart + 1)));
  // A log that cannot be written is told once a run; the run goes on.
  if (!m_File->LogLines(Folder(), m_SerialNo, lines, newFile ? 1 : 0, kSuccessiveSamples)) m_LogFailed = true;
}

// m_Lines keeps earlier runs; m_RunStart marks where this run's lines begin, while the chart
// series start empty.
void CCyclicTest::OnMeasure() {
  if (!m_Opened || !UpdateData(true)) return;
  m_RunStart = m_Lines.size();
  m_Time.clear();
  m_First.clear();
  m_Second.clear();
  m_WindowStart = 0;
  m_WindowLeft = 0;
  m_WindowRight = m_MaxGraphTime;
  m_HaveTimeBase = false;
  m_Running = true;
  m_ReadingValid = false;
  m_LogFailed = false;
  EnableForRun(true);
  bool failed = false;
  CSerialPort& port = m_Bus.m_SerialPort;
  for (int i = 0; i < kMaxIterations; ++i) {
    if (!m_Running) break;
    const size_t before = m_Lines.size();
    if (m_DisplayMode == 0) {
      int ok = TakeReading();
      // In list mode a reading is tried up to attempts times, kRetryWaitMs apart.
      for (int tries = 1; !ok && tries < m_Member.attempts; ++tries) {
        port.Delay(kRetryWaitMs);
        ok = TakeReading();
      }
      if (!m_ReadingValid) {
        // failed is set only when no reading of the run succeeded; a stop returns ok = 1 and
        // reports nothing.
        failed = !ok;
        break;
      }
      if (!ok) {
        // Every attempt failed after a valid reading: the run goes on, but
        // nothing new is counted or logged.
        port.Delay(static_cast<uint32_t>(m_Interval) * 1000u);
        continue;
      }
      port.Delay(static_cast<uint32_t>(m_Interval) * 1000u);
      RefillList();
      ShowDlgItem(m_Member.listId, true);
      m_Chart.ShowWindow(false);
      if (m_Member.listAdvancesWindow) AdvanceWindow();
      if (m_Running && m_Lines.size() > before) Log(i == 0);
    } else {
      // Graph mode has no retries: one missed reply ends the run and is reported.
      const int ok = TakeReading();
      if (!ok || !m_ReadingValid) {
        failed = !ok;
        break;
      }
      port.Delay(static_cast<uint32_t>(m_Interval) * 1000u);
      RefillList();
      ShowDlgItem(m_Member.listId, false);
      m_Chart.ShowWindow(true);
      // Crossing into a new window recreates the chart before the window is drawn without its
      // newest sample.
      if (AdvanceWindow()) m_Chart.Recreate();
      DrawWindow(false);
      if (m_Member.logInGraph && m_Running && m_Lines.size() > before) Log(i == 0);
    }
  }
  m_Running = false;
  // The run counts as unsaved if logging failed, or if it was a graph run in a mode that does not
  // log graphs.
  m_RunUnsaved = m_Lines.size() > m_RunStart && (m_LogFailed || (m_DisplayMode == 1 && !m_Member.logInGraph));
  CloseProgress();
  EnableForRun(false);
  // A run ended by failed readings says why, once.
  if (failed) kit::ProbeAccess(m_Bus, m_SerialNo).ShowStatus(m_RxStat, m_ProbeStat);
}

// Current run only, numbered from 1 as in the list and log.
std::vector<std::string> CCyclicTest::DisplayLines() const {
  std::vector<std::string> out;
  for (size_t i = m_RunStart; i < m_Lines.size(); ++i)
    out.push_back(Format(m_Lines[i], m_Member.successive, CyclicSpelling::Display, static_cast<int>(i - m_RunStart + 1)));
  return out;
}

// Every line since the dialog opened, numbered across runs.
std::vector<std::string> CCyclicTest::EnglishLines() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < m_Lines.size(); ++i)
    out.push_back(Format(m_Lines[i], m_Member.successive, CyclicSpelling::English, static_cast<int>(i + 1)));
  return out;
}

std::vector<std::string> CCyclicTest::GermanLines() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < m_Lines.size(); ++i)
    out.push_back(Format(m_Lines[i], m_Member.successive, CyclicSpelling::German, static_cast<int>(i + 1)));
  return out;
}

const std::string& CCyclicTest::LogPath() const { return m_File->PathName(); }

void CCyclicTest::OnSave() {
  // A fresh file object, apart from the m_File log; the three writes stop at the first failure,
  // and only all three clear m_RunUnsaved.
  auto file = m_Member.makeFile();
  if (!file->SaveLines(Folder(), m_SerialNo, DisplayLines())) return;
  if (!file->SaveEnglish(EnglishLines())) return;
  if (file->SaveGerman(GermanLines())) m_RunUnsaved = false;
}

std::string CCyclicTest::UnsavedResults() const {
  // An empty string means nothing is pending.
  if (!m_RunUnsaved) return {};
  return "The " + std::to_string(m_Lines.size() - m_RunStart) + " readings of the last run are in no log and not saved.";
}

void CCyclicTest::OnRead() {
  std::vector<int32_t> time;
  std::vector<float> first, second;
  int count = 0;
  auto file = m_Member.makeFile();
  // Only the chart series are replaced; m_Lines, the list and Save keep the measured readings.
  if (!file->ReadChart(Folder(), time, first, second, count)) return;
  m_Time.assign(time.begin(), time.end());
  m_First = std::move(first);
  m_Second = std::move(second);
  // A read file is drawn whole, from time 0 to its last line's time.
  m_WindowStart = 0;
  m_WindowLeft = 0;
  // The right edge is count times kReadStepMs for the successive mode and count seconds otherwise.
  m_WindowRight = static_cast<int64_t>(count) * (m_Member.successive ? kReadStepMs : 1);
  DrawWindow(true);
}

void CCyclicTest::OnPrint() {
  // The time axis is printed from 0.
  m_Chart.m_axisTimeMin = 0;
  CGraphPrint print;
  print.m_count = SampleCount();
  // The printer takes raw pointers into the series, which stay unchanged during the call because
  // Print is disabled while a run is going.
  print.m_time = m_Time.data();
  print.m_curve1 = m_First.data();
  print.m_curve2 = m_Second.data();
  print.m_firstMin = static_cast<uint8_t>(m_MoistMin);
  print.m_firstMax = static_cast<uint8_t>(m_MoistMax);
  print.m_secondMin = static_cast<uint8_t>(m_SecondMin);
  print.m_secondMax = static_cast<uint8_t>(m_SecondMax);
  print.PrintChart(m_Chart, SecondKind(), TimeUnit());
}
