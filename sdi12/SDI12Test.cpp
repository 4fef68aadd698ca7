/*
 * Measures every probe in bus_.m_SysPara over SDI-12 and keeps each result as three parallel rows:
 * text, comma CSV and semicolon CSV. OnSingle runs one SequentialCycle. OnRun repeats
 * SequentialCycle or ConcurrentCycle until a stop, a failure or kMaxCycles, and rewrites the log
 * after every cycle. Each cycle opens its own progress dialog, and Record appends the rows and
 * checks the stop request, which clears running_ to end OnRun's loop. ShowRows re-splits the text
 * rows to fill the list.
 */
#include "sdi12/SDI12Test.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "kit/Configuration.h"
#include "kit/ProgDlg.h"
#include "kit/QRBBus.h"
#include "sdi12/SDI12Command.h"

// SDI-12 is spoken on the bus's line itself through the SDI-12 link, outside
// the QRB protocol: these commands take the bus object's port, not a probe access.

namespace {

// Per probe and cycle, a sequential measurement is tried up to 5 times with 200 ms between failed
// attempts. Cycles of a run are 2000 ms apart.
constexpr int kAttempts = 5;
constexpr uint32_t kRetryMs = 200;
constexpr uint32_t kCyclePauseMs = 2000;

const struct {
  const char* title;
  int width;
} kColumns[] = {{"No.", 30},    {"Time", 65},    {"Date", 70},     {"Address", 55}, {"SN", 55},
                {"Moist", 55}, {"MatTemp", 60}, {"EC-Kavra", 60}, {"Result", 55}};

}  // namespace

CSDI12Test::CSDI12Test(CQRBBus& bus, TConfiguration& config)
    : ui::Dialog(IDD, "SDI-12 Test"), bus_(bus), config_(config), link_(Sdi12MessageBoxes()) {
  using namespace ui::lay;
  SetLayout(Column({
      Report(IDC_LIST).Style(ui::style::FullRowSelect | ui::style::GridLines).Size(560, 300).Stretch(1),
      Row({Button(IDC_SINGLE, "Single Measure"), Button(IDC_MEASURE, "Measure"), Button(IDC_CONCURRENT, "Concurrent Meas"),
           Button(IDC_SAVE, "Save"), Stretch(), Button(ui::IDCANCEL, "Close")}),
      GroupBox(IDC_COMPARE_GROUP, "Measure Comparatively", {Button(IDC_START_COMPARE, "Start Measuring").Disabled()})
          .Hidden(),
  }));
  OnClick(IDC_SINGLE, [this] { OnSingle(); });
  OnClick(IDC_MEASURE, [this] { OnRun(false); });
  OnClick(IDC_CONCURRENT, [this] { OnRun(true); });
  OnClick(IDC_SAVE, [this] { OnSave(); });
}

bool CSDI12Test::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  ui::ReportList& list = List(IDC_LIST);
  while (list.GetColumnCount() > 0) list.DeleteColumn(0);
  int i = 0;
  for (const auto& c : kColumns) list.InsertColumn(i++, c.title, c.width, ui::Align::Right);
  list.SetStyle(list.Style() | ui::style::FullRowSelect | ui::style::GridLines);
  ShowDlgItem(IDC_START_COMPARE, false);
  EnableDlgItem(IDC_START_COMPARE, false);
  return true;
}

// Each list numbers its row by its own size plus one. Because all three grow together here, their
// numbers match.
void CSDI12Test::AppendRows(std::time_t when, char address, uint32_t serialNo, float moist, float temp, float ec) {
  std::tm local{};
  localtime_r(&when, &local);
  char time[16], date[16];
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  std::strftime(date, sizeof date, "%d-%m-%Y", &local);
  const double m = moist, t = temp, e = ec;
  const int s = static_cast<int>(serialNo);
  char buf[160];
  std::snprintf(buf, sizeof buf, "%d  %s  %s  %c  %d  %.2f  %.2f  %.2f\n", static_cast<int>(rows_.size() + 1), time, date,
                address, s, m, t, e);
  rows_.push_back(buf);
  std::snprintf(buf, sizeof buf, "%d, %s, %s, %c, %d, %.2f, %.2f, %.2f\n", static_cast<int>(english_.size() + 1), time,
                date, address, s, m, t, e);
  english_.push_back(buf);
  std::snprintf(buf, sizeof buf, "%d; %s; %s; %c; %d; %.2f; %.2f; %.2f\n", static_cast<int>(german_.size() + 1), time,
                date, address, s, m, t, e);
  std::string german = buf;
  // Every '.' becomes ','. Times use ':' and dates '-', so only the decimals change (23.45 becomes
  // 23,45), and the ';' separators keep them apart from the fields.
  std::replace(german.begin(), german.end(), '.', ',');
  german_.push_back(german);
}

void CSDI12Test::ShowRows(size_t limit) {
  ui::ReportList& list = List(IDC_LIST);
  list.DeleteAllItems();
  const size_t count = std::min(limit, rows_.size());
  for (size_t k = 0; k < count; ++k) {
    // k = 0 is the newest row. With 40 rows and limit 30, rows 40 down to 11 are shown.
    const std::string& text = rows_[rows_.size() - 1 - k];
    char f[8][20] = {};
    // Splits on whitespace. f[0], the stored row number, is dropped because column 0 shows the
    // display rank k + 1 instead.
    std::sscanf(text.c_str(), "%19s  %19s  %19s  %19s  %19s  %19s  %19s  %19s", f[0], f[1], f[2], f[3], f[4], f[5], f[6],
                f[7]);
    const int row = list.InsertItem(static_cast<int>(k), std::to_string(k + 1));
    for (int c = 1; c < 8; ++c) list.SetItemText(row, c, f[c]);
  }
}

void CSDI12Test::OpenProgress(CProgDlg& progress) {
  progress.CreateStopCycle(this, 1, 350);
}

bool CSDI12Test::StopAsked(CProgDlg& progress) {
  if (!progress.StopCycleConfirmed()) return false;
  running_ = false;
  return true;
}

CSDI12Test::Outcome CSDI12Test::Record(CProgDlg& progress, int i, float m, float t, float ec) {
  const TSysPara& probe = bus_.m_SysPara[i];
  AppendRows(ui::CurrentHost().Now(), probe.ProbeName[18], probe.SerialNo, m, t, ec);
  const int count = std::max<int>(1, bus_.m_ProbeCount);
  // Example: 3 probes give (10 + 2) / 3 = 4, so positions 5, 6 and 7. A single probe gives 11,
  // clamped to 10.
  progress.SetPos(std::min(10, (10 + count - 1) / count + i + 1));
  return StopAsked(progress) ? Outcome::Stopped : Outcome::Done;
}

CSDI12Test::Outcome CSDI12Test::SequentialCycle() {
  CProgDlg progress;
  OpenProgress(progress);
  CSerialPort* port = &bus_.m_SerialPort;
  Outcome outcome = Outcome::Done;
  // A stop already confirmed ends the cycle before any probe is measured.
  if (StopAsked(progress)) outcome = Outcome::Stopped;
  for (int i = 0; outcome == Outcome::Done && i < bus_.m_ProbeCount; ++i) {
    const TSysPara& probe = bus_.m_SysPara[i];
    const char a = probe.ProbeName[18];
    char answered = 0;
    float m = 0, t = 0, ec = 0;
    bool ok = false;
    for (int attempt = 0; attempt < kAttempts && !ok; ++attempt) {
      link_.Break(port);
      ok = link_.Measurement(port, a, CSDI12Link::kStartMeasurement, answered, m, t, ec) != 0;
      if (!ok) port->Delay(kRetryMs);
    }
    // A probe that fails all attempts ends the cycle as Failed. Rows already recorded for earlier
    // probes stay in rows_, but the callers neither show nor log this cycle.
    if (!ok) {
      ui::MessageBox("Failed to get mesurement!");
      outcome = Outcome::Failed;
      break;
    }
    outcome = Record(progress, i, m, t, ec);
  }
  progress.DestroyWindow();
  return outcome;
}

CSDI12Test::Outcome CSDI12Test::ConcurrentCycle() {
  CProgDlg progress;
  OpenProgress(progress);
  CSerialPort* port = &bus_.m_SerialPort;
  Outcome outcome = StopAsked(progress) ? Outcome::Stopped : Outcome::Done;
  uint32_t waitMs = CSDI12Link::kMeasurementWaitMs;
  for (int i = 0; outcome == Outcome::Done && i < bus_.m_ProbeCount; ++i) {
    int seconds = 0;
    link_.Break(port);
    if (!link_.StartMeasurement(port, bus_.m_SysPara[i].ProbeName[18], CSDI12Link::kStartConcurrent, seconds)) {
      ui::MessageBox("Failed to start concurrent measurement!");
      outcome = Outcome::Failed;
    }
    // The data are ready once the longest announced time has passed.
    waitMs = std::max(waitMs, static_cast<uint32_t>(seconds) * 1000u);
  }
  // One wait covers every probe, since all measurements were started before it.
  if (outcome == Outcome::Done && bus_.m_ProbeCount > 0) port->Delay(waitMs);
  for (int i = 0; outcome == Outcome::Done && i < bus_.m_ProbeCount; ++i) {
    const TSysPara& probe = bus_.m_SysPara[i];
    const char a = probe.ProbeName[18];
    char answered = 0;
    float m = 0, t = 0, ec = 0;
    link_.Break(port);
    // The data answer is left in m_Response by SendData and read without a CRC, as aC! is the
    // plain variant.
    if (!link_.SendData(port, a) || !link_.ReadValues(a, false, answered, m, t, ec)) {
      ui::MessageBox("Failed to get concurrent measurement!");
      outcome = Outcome::Failed;
      break;
    }
    outcome = Record(progress, i, m, t, ec);
  }
  progress.DestroyWindow();
  return outcome;
}

void CSDI12Test::OnSingle() {
  rows_.clear();
  running_ = true;
  // A stopped cycle is still shown; a failed one is not.
  if (SequentialCycle() != Outcome::Failed) ShowRows(kRowsDuringRun);
  running_ = false;
}

void CSDI12Test::WriteLog() {
  log_.WriteLog(rows_);
  logPath_ = log_.PathName();
}

void CSDI12Test::OnRun(bool concurrent) {
  rows_.clear();
  running_ = true;
  // One log per run, named when it starts.
  log_.NameFile(config_.MeasuringDataFolder, bus_.m_SysPara[0].SerialNo, ui::CurrentHost().Now());
  for (int cycle = 1; running_; ++cycle) {
    // rows_ is cleared only at the start of the run, so each WriteLog writes every row of the run
    // so far.
    const Outcome outcome = concurrent ? ConcurrentCycle() : SequentialCycle();
    if (outcome == Outcome::Failed) {
      running_ = false;
      return;
    }
    ShowRows(kRowsDuringRun);
    WriteLog();
    // A cycle ended by "Stop Cycle" has already been shown and logged at this point.
    if (!running_) break;
    bus_.m_SerialPort.Delay(kCyclePauseMs);
    if (cycle >= kMaxCycles) running_ = false;
  }
  // Skipped after a failure, which returns with the 30-row view from the last good cycle.
  ShowRows(kRowsAfterRun);
}

void CSDI12Test::OnSave() {
  CTxtSDI12TestFile file;
  file.PrepareWrite(config_.MeasuringDataFolder, 1);
  file.NameFile(config_.MeasuringDataFolder, bus_.m_SysPara[0].SerialNo, ui::CurrentHost().Now());
  file.Save(rows_, english_, german_);
}
