/*
 * Shows one probe's history in a modal dialog and can save it as a PDF. OnInitDialog reads every
 * run and event from the store once into history_, fills the event and recorded-value lists, and
 * shows the newest run; choosing another run in the drop list calls ShowRun, which refills the
 * step and point lists and the chart. Compare reads each recorded value back from the probe over
 * the bus and marks the rows that differ. WritePdf prints whatever those lists currently show,
 * including the probe column of the last comparison. OpenProbeHistory picks the store: a
 * registered opener first, else the folder store.
 */
#include "production/ProbeHistoryDlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "kit/Configuration.h"
#include "kit/Operations.h"
#include "kit/ProbeAccess.h"
#include "kit/ProbeCommands.h"
#include "kit/QRBBus.h"
#include "probemath/TDRScanCurve.h"
#include "ui/Host.h"

namespace {

// Formats v with a printf pattern that takes one double; NaN, meaning not read, becomes "-".
std::string Fixed(const char* pattern, double v) {
  if (std::isnan(v)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, pattern, v);
  return text;
}

// Converts a stored curve into the fixed-size scan curve the chart draws. Points past
// tdr::kMaxPoints are dropped, and each 8-bit field is clamped to 0..255 so it cannot wrap: a
// level of 300 becomes 255 and -5 becomes 0.
TTDRScanCurve ScanCurve(const history::THistoryCurve& c) {
  TTDRScanCurve s;
  const size_t n = std::min<size_t>(c.points.size(), tdr::kMaxPoints);
  s.Count = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) {
    s.TDRLevel[i] = static_cast<uint8_t>(std::clamp(c.points[i].level, 0, 255));
    s.TransitTime[i] = c.points[i].time;
    s.Gradient[i] = c.points[i].gradient;
  }
  s.MeasTime = c.measTime;
  s.MeasLevel = static_cast<uint8_t>(std::clamp(c.measLevel, 0, 255));
  s.ReflectTime = c.reflectTime;
  s.ReflectLevel = static_cast<uint8_t>(std::clamp(c.reflectLevel, 0, 255));
  s.StepDown = static_cast<uint8_t>(std::clamp(c.stepDown, 0, 255));
  s.Moisture = static_cast<float>(c.moisture);
  return s;
}

// The drop list text of a run: start time, result and station.
std::string RunChoice(const history::THistoryRun& r) {
  return history::UtcText(r.start) + "  " + history::ResultText(r.result) + "  station " + r.station;
}

// Joins the changes as "parameter: before -> after", separated by "; ".
std::string ChangesText(const history::THistoryEvent& e) {
  std::string text;
  for (const auto& c : e.changes) {
    history::TParameterKey key;
    std::vector<uint8_t> before, after;
    // Known parameters show their values as a person reads them.
    const bool known = history::ParseParameterName(c.parameter, key) && history::ParseHexBytes(c.before, before) &&
                       history::ParseHexBytes(c.after, after);
    // If the name or either hex value cannot be parsed, the stored before and after texts are
    // shown as they are.
    text += (text.empty() ? "" : "; ") + c.parameter + ": " +
            (known ? history::ValueText(key, before) : c.before) + " -> " +
            (known ? history::ValueText(key, after) : c.after);
  }
  return text;
}

// The opener set by SetProbeHistoryOpener; it lives for the whole program and is empty until one
// is set.
production::ProbeHistoryOpener& Opener() {
  static production::ProbeHistoryOpener opener;
  return opener;
}

}  // namespace

// store may be null, and the dialog does not own it; OnInitDialog reports a null store as a
// problem instead of reading it.
CProbeHistoryDlg::CProbeHistoryDlg(CQRBBus& bus, uint32_t serialNo, history::IProbeHistory* store)
    : ui::Dialog(IDD, "Probe History"), bus_(bus), serialNo_(serialNo), store_(store) {
  using namespace ui::lay;
  const unsigned list = ui::style::FullRowSelect | ui::style::GridLines;
  SetLayout(Column({
      Static(IDC_SUMMARY, "").Width(940).Lines(3),
      Field("Birth Record", DropList(IDC_RUN).Chars(50)),
      Row({
          Report(IDC_STEPS).Style(list).Size(600, 260).Stretch(1),
          Column({
              Report(IDC_POINTS).Style(list).Size(320, 260),
              ChartOver(IDC_CHART, IDC_POINTS),
          }),
      }),
      Label("Service Events"),
      Report(IDC_EVENTS).Style(list).Size(960, 110),
      Label("Values the History Records in the Probe"),
      Report(IDC_STATE).Style(list).Size(960, 90),
      Row({Button(IDC_COMPARE, "Compare with the Probe"), Static(IDC_COMPARED, "").Stretch(1),
           Button(IDC_PRINT, "Save as PDF..."), Button(ui::IDCANCEL, "Close")}),
  }));
  // Choosing another birth record redraws the steps, points, chart and summary for it.
  On(IDC_RUN, ui::Event::SelChange, [this](const ui::Notification&) { ShowRun(Ctl(IDC_RUN).GetCurSel()); });
  OnClick(IDC_COMPARE, [this] { Compare(); });
  OnClick(IDC_PRINT, [this] { OnSave(); });
}

bool CProbeHistoryDlg::OnInitDialog() {
  auto& steps = List(IDC_STEPS);
  steps.InsertColumn(kStepNumber, "No.", 30, ui::Align::Right);
  steps.InsertColumn(kStepName, "Step", 90);
  steps.InsertColumn(kStepStatus, "Result", 50);
  steps.InsertColumn(kStepValue, "Value", 190);
  steps.InsertColumn(kStepLimit, "Limit", 130);
  steps.InsertColumn(kStepReason, "Reason", 120);
  auto& points = List(IDC_POINTS);
  points.InsertColumn(0, "No.", 40, ui::Align::Right);
  points.InsertColumn(1, "TDR", 50, ui::Align::Right);
  points.InsertColumn(2, "TransTime", 80, ui::Align::Right);
  points.InsertColumn(3, "Gradient", 70, ui::Align::Right);
  auto& events = List(IDC_EVENTS);
  events.InsertColumn(kEventTime, "Time (UTC)", 150);
  events.InsertColumn(kEventOperation, "Operation", 130);
  events.InsertColumn(kEventBy, "By", 150);
  events.InsertColumn(kEventResult, "Result", 260);
  events.InsertColumn(kEventChanges, "Changes", 340);
  auto& state = List(IDC_STATE);
  state.InsertColumn(kStateParameter, "Parameter", 150);
  state.InsertColumn(kStateRecorded, "Recorded", 250);
  state.InsertColumn(kStateWritten, "Written", 210);
  state.InsertColumn(kStateProbe, "Probe", 300);
  // The chart is placed over the point list; ShowRun shows one or the other.
  chart_.CreateOver(*this, IDC_POINTS);

  // Only the first problem that applies is kept. SummaryText then shows it in place of the
  // summary.
  if (!store_) {
    problem_ = "No probe history is kept: the program's settings name no serial number database.";
  } else if (!store_->ProbeHistory(serialNo_, history_)) {
    problem_ = "The history of probe " + std::to_string(serialNo_) + " cannot be read from " + store_->Where() +
               ": " + store_->Error();
  } else if (history_.runs.empty() && history_.events.empty()) {
    problem_ = "Probe " + std::to_string(serialNo_) + " has no history in " + store_->Where() + ".";
  }
  auto& runs = Ctl(IDC_RUN);
  // Runs are oldest first, so the last entry in the list is the newest.
  for (const auto& r : history_.runs) runs.AddString(RunChoice(r));
  // The choice is only enabled when there is more than one run to choose from.
  EnableDlgItem(IDC_RUN, history_.runs.size() > 1);
  // Starts on the newest run. With no runs the index is -1, and ShowRun shows no run.
  ShowRun(static_cast<int>(history_.runs.size()) - 1);

  for (const auto& e : history_.events) {
    const int row = events.InsertItem(events.GetItemCount(), history::UtcText(e.time));
    events.SetItemText(row, kEventOperation, e.operation);
    events.SetItemText(row, kEventBy, e.user + " on " + e.host + " (" + e.program + ")");
    events.SetItemText(row, kEventResult, e.ok ? "done" : "FAILED: " + e.reason);
    events.SetItemText(row, kEventChanges, ChangesText(e));
    // Failed events are marked in the same colour as differing values.
    if (!e.ok) events.SetItemColor(row, kDiffers);
  }
  // The recorded state is kept in state_. Its rows line up one to one with the state list, which
  // Compare and WritePdf rely on.
  state_ = history::RecordedState(history_);
  for (const auto& v : state_) {
    const int row = state.InsertItem(state.GetItemCount(), history::ParameterName(v.key));
    state.SetItemText(row, kStateRecorded, history::ValueText(v.key, v.bytes));
    state.SetItemText(row, kStateWritten, history::UtcText(v.time) + " " + v.source);
  }
  // Serial number 0 means the probe never received a number, so there is no probe to address.
  EnableDlgItem(IDC_COMPARE, !state_.empty() && serialNo_ != 0);
  SetDlgItemText(IDC_COMPARED, state_.empty() ? "The history records no value written into the probe." : "");
  return ui::Dialog::OnInitDialog();
}

// Builds the summary text for run r; r may be null.
std::string CProbeHistoryDlg::SummaryText(const history::THistoryRun* r) const {
  if (!problem_.empty()) return problem_;
  // Example: 1 run and 2 events give "Probe N: 1 birth record, 2 service events in ..."; the
  // plural s is dropped only for a count of exactly one.
  std::string text = "Probe " + std::to_string(serialNo_) + ": " + std::to_string(history_.runs.size()) +
                     " birth record" + (history_.runs.size() == 1 ? "" : "s") + ", " +
                     std::to_string(history_.events.size()) + " service event" +
                     (history_.events.size() == 1 ? "" : "s") + " in " + (store_ ? store_->Where() : "") + ".";
  if (!r) return text;
  text += "\n" + std::string(history::ResultText(r->result)) + " on station " + r->station + ", " +
          history::UtcText(r->start) + " to " + history::UtcText(r->end) + ", operator " + r->user + " on " + r->host;
  // A failedStep of 0 means no step failed, so nothing is added.
  if (r->failedStep) text += "; step " + std::to_string(r->failedStep) + " " + r->failedName + ": " + r->reason;
  // What the run found of the probe; what it did not find is left out.
  std::string found;
  // Adds a "what value" pair only when the value is not empty, with ", " between pairs.
  const auto add = [&found](const std::string& what, const std::string& value) {
    if (!value.empty()) found += (found.empty() ? "" : ", ") + what + value;
  };
  add("module ", r->moduleType.empty() ? "" : "\"" + r->moduleType + "\"");
  add("code ", r->moduleCode ? std::to_string(r->moduleCode) : "");
  add("HW ", r->hwVersion);
  add("FW ", r->fwVersion);
  add("recipe ", r->recipePath);
  if (!r->coefficients.empty()) {
    std::string coefficients;
    // Each coefficient is written with 6 significant digits; NaN is written as "-".
    for (double c : r->coefficients) coefficients += (coefficients.empty() ? "" : " ") + Fixed("%.6g", c);
    add("coefficients written: ", coefficients);
  }
  if (!found.empty()) text += "\n" + found;
  return text;
}

void CProbeHistoryDlg::ShowRun(int index) {
  // Any index outside the runs, such as the -1 from the drop list when nothing is selected, shows
  // no run.
  run_ = index >= 0 && index < static_cast<int>(history_.runs.size()) ? index : -1;
  if (run_ >= 0) Ctl(IDC_RUN).SetCurSel(run_);
  const history::THistoryRun* r = run_ >= 0 ? &history_.runs[static_cast<size_t>(run_)] : nullptr;
  SetDlgItemText(IDC_SUMMARY, SummaryText(r));
  auto& steps = List(IDC_STEPS);
  steps.DeleteAllItems();
  auto& points = List(IDC_POINTS);
  points.DeleteAllItems();
  // With no run, the chart is hidden and the empty point list is shown in its place.
  if (!r) {
    chart_.ShowWindow(false);
    ShowDlgItem(IDC_POINTS, true);
    return;
  }
  for (size_t i = 0; i < r->steps.size(); ++i) {
    const auto& s = r->steps[i];
    const int row = steps.InsertItem(steps.GetItemCount(), std::to_string(i + 1));
    steps.SetItemText(row, kStepName, s.name);
    steps.SetItemText(row, kStepStatus, s.status);
    steps.SetItemText(row, kStepValue, s.value);
    steps.SetItemText(row, kStepLimit, s.limit);
    steps.SetItemText(row, kStepReason, s.reason);
    // Any status other than "PASS", including "CANCELLED", is marked.
    if (s.status != "PASS") steps.SetItemColor(row, kDiffers);
  }
  for (size_t i = 0; i < r->curve.points.size(); ++i) {
    const auto& p = r->curve.points[i];
    const int row = points.InsertItem(points.GetItemCount(), std::to_string(i + 1));
    points.SetItemText(row, 1, std::to_string(p.level));
    points.SetItemText(row, 2, std::to_string(p.time));
    points.SetItemText(row, 3, std::to_string(p.gradient));
  }
  // The chart shows the curve in the place of its points; without a curve
  // the empty point list says there is none.
  TTDRScanCurve curve = ScanCurve(r->curve);
  // The chart is shown only if the run has a curve, the curve has at least two points, and
  // DrawTdrCurve returns nonzero; otherwise the point list is shown.
  const bool drawn = r->hasCurve && curve.Count > 1 && chart_.DrawTdrCurve(curve) != 0;
  chart_.ShowWindow(drawn);
  ShowDlgItem(IDC_POINTS, !drawn);
}

// Returns true if at least one value was read, or if nothing is recorded. Each comparison reads
// every value again and overwrites the Probe column of every row.
bool CProbeHistoryDlg::Compare() {
  kit::ProbeAccess probe(bus_, serialNo_);
  std::map<size_t, std::vector<uint8_t>> held;  // by row of the state list
  size_t row = 0, read = 0;
  // Called back by CompareWithProbe for each value to read. It fills bytes with length zeros
  // first, so a failed read leaves zeros.
  const auto reader = [&](const history::TParameterKey& key, uint16_t length, std::vector<uint8_t>& bytes,
                          std::string& error) {
    bytes.assign(length, 0);
    // The row is the count of calls so far. The bytes therefore land on the right state row only
    // if CompareWithProbe reads state_ in order, one call per row.
    const size_t at = row++;
    if (!probe.Read(key.group, key.para, key.item, length, bytes.data(), kit::Show::Nothing)) {
      const std::string status = probe.StatusText(probe.RxStat(), probe.AddrBLStat());
      // When the probe gives no status text, the error says "no answer".
      error = status.empty() ? "no answer" : status;
      return false;
    }
    held[at] = bytes;
    ++read;
    return true;
  };
  differences_ = history::CompareWithProbe(state_, reader);
  auto& list = List(IDC_STATE);
  for (size_t i = 0; i < state_.size(); ++i) {
    const auto got = held.find(i);
    const bool same = got != held.end() && got->second == state_[i].bytes;
    // A row with no bytes read says "not read", equal bytes say "the same", and other bytes show
    // the probe's value as text.
    std::string text = got == held.end() ? "not read" : same ? "the same" : history::ValueText(state_[i].key, got->second);
    for (const auto& d : differences_)
      if (d.key == state_[i].key && !d.reason.empty()) text = "not read: " + d.reason;
    list.SetItemText(static_cast<int>(i), kStateProbe, text);
    // Any row not read equal is marked, including rows that were not read at all.
    list.SetItemColor(static_cast<int>(i), same ? ui::kDefaultRowColor : kDiffers);
  }
  compared_ = differences_.empty()
                  ? "Probe " + std::to_string(serialNo_) + " holds all " + std::to_string(state_.size()) +
                        " recorded values."
                  : std::to_string(differences_.size()) + " of " + std::to_string(state_.size()) +
                        " recorded values differ in probe " + std::to_string(serialNo_) + " (marked).";
  SetDlgItemText(IDC_COMPARED, compared_);
  // Returns false when values are recorded but none could be read.
  return read > 0 || state_.empty();
}

void CProbeHistoryDlg::OnSave() {
  ui::FileDialogRequest req;
  req.open = false;
  req.defaultExt = "pdf";
  req.fileName = "ProbeHistory" + std::to_string(serialNo_) + ".pdf";
  req.filter = "PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*||";
  std::string path;
  // Nothing happens if the file dialog is cancelled.
  if (!ui::CurrentHost().FileDialog(req, path)) return;
  if (!WritePdf(path)) ui::MessageBox("Failed to save the probe history as " + path + "!", ui::Buttons::Ok, ui::Icon::Error);
}

// Prints the dialog's current content to a PDF at path, on pages 800 by 1130 units. Returns false
// if the host cannot write the file.
bool CProbeHistoryDlg::WritePdf(const std::string& path) {
  struct Line {
    std::string text;
    int height, weight;
  };
  std::vector<Line> lines;
  const history::THistoryRun* r = run_ >= 0 ? &history_.runs[static_cast<size_t>(run_)] : nullptr;
  lines.push_back({"Probe History: probe " + std::to_string(serialNo_), 24, 700});
  std::string summary = SummaryText(r);
  // Splits the summary at newlines, one line per part. For "ab\ncd" (size 5), the first pass takes
  // "ab" and moves at to 3, and the second takes "cd" and moves at to 6, which ends the loop.
  for (size_t at = 0; at <= summary.size();) {
    const size_t nl = std::min(summary.find('\n', at), summary.size());
    lines.push_back({summary.substr(at, nl - at), 13, 400});
    at = nl + 1;
  }
  if (r) {
    lines.push_back({"Steps", 15, 700});
    for (size_t i = 0; i < r->steps.size(); ++i) {
      const auto& s = r->steps[i];
      lines.push_back({std::to_string(i + 1) + ". " + s.name + "  " + s.status + "   value: " + s.value +
                           "   limit: " + s.limit + (s.reason.empty() ? "" : "   " + s.reason),
                       12, s.status == "PASS" ? 400 : 700});
    }
  }
  lines.push_back({"Service events", 15, 700});
  if (history_.events.empty()) lines.push_back({"none", 12, 400});
  for (const auto& e : history_.events)
    lines.push_back({history::UtcText(e.time) + "  " + e.operation + " by " + e.user + " on " + e.host + " (" +
                         e.program + "): " + (e.ok ? "done" : "FAILED: " + e.reason) + "  " + ChangesText(e),
                     12, e.ok ? 400 : 700});
  lines.push_back({"Values the history records in the probe", 15, 700});
  if (state_.empty()) lines.push_back({"none", 12, 400});
  // The probe text and bold marking come from the state list, so they reflect the last Compare.
  auto& list = List(IDC_STATE);
  for (size_t i = 0; i < state_.size(); ++i) {
    const std::string probe = list.GetItemText(static_cast<int>(i), kStateProbe);
    lines.push_back({history::ParameterName(state_[i].key) + ": " + history::ValueText(state_[i].key, state_[i].bytes) +
                         (probe.empty() ? "" : "   probe: " + probe),
                     12, list.GetItemColor(static_cast<int>(i)) == kDiffers ? 700 : 400});
  }
  if (!compared_.empty()) lines.push_back({compared_, 12, 700});

  // The curve's recorded picture on top of the first page, the lines below
  // it and on as many pages as they need.
  const ui::Size chartSize{800, 420};
  CGraphCtl chart;
  chart.OnSize(chartSize);
  TTDRScanCurve curve = r ? ScanCurve(r->curve) : TTDRScanCurve{};
  // The same rule as ShowRun decides whether the curve is drawn.
  const bool drawn = r && r->hasCurve && curve.Count > 1 && chart.DrawTdrCurve(curve) != 0;
  const ui::Size page{800, 1130};
  std::vector<size_t> firstLine{0};
  // Pagination works in page units: each line takes its height plus 8. With a chart, page 0 starts
  // at 450; other pages start at 40. A line starts a new page once it would pass 1090; for
  // example, at y = 1075, a 12-unit line needs 1095 and moves to the next page.
  int y = drawn ? chartSize.cy + 30 : 40;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (y + lines[i].height + 8 > page.cy - 40) {
      firstLine.push_back(i);
      y = 40;
    }
    y += lines[i].height + 8;
  }
  // firstLine holds the first line of each page plus a final end index, so there are
  // firstLine.size() - 1 pages.
  firstLine.push_back(lines.size());
  ui::PrintJob job;
  job.title = "KavraTool";
  job.pageCount = static_cast<int>(firstLine.size()) - 1;
  job.paint = [&](ui::Canvas& canvas, int n) {
    const ui::Size real = canvas.GetSize();
    // Scales the 800-unit page to the canvas width; with a width of 0, the scale is 1.
    const double s = real.cx > 0 ? double(real.cx) / page.cx : 1.0;
    canvas.SetScale(s, s);
    canvas.FillRect({0, 0, page.cx, page.cy}, ui::Rgb(255, 255, 255));
    int at = 40;
    if (n == 0 && drawn) {
      chart.Picture().Replay(canvas);
      // The scale is set again after the picture, so the lines below it are drawn at the page
      // scale.
      canvas.SetScale(s, s);
      at = chartSize.cy + 30;
    }
    canvas.SetTextColor(ui::Rgb(0, 0, 0));
    canvas.SetBkColor(ui::Rgb(255, 255, 255), false);
    for (size_t i = firstLine[static_cast<size_t>(n)]; i < firstLine[static_cast<size_t>(n) + 1]; ++i) {
      canvas.SetFont(ui::Font{"Arial", lines[i].height, lines[i].weight});
      canvas.TextOut(40, at, lines[i].text);
      at += lines[i].height + 8;
    }
  };
  return ui::CurrentHost().WritePdf(path, page, job);
}

namespace production {

void SetProbeHistoryOpener(ProbeHistoryOpener opener) { Opener() = std::move(opener); }

// Uses the registered opener if one is set and it returns a store. Otherwise, including when it
// returns null, the folder store in the serial number folder is used.
std::unique_ptr<history::IProbeHistory> OpenProbeHistory(const TConfiguration& config) {
  if (Opener())
    if (auto store = Opener()(config)) return store;
  return history::OpenFolderProbeHistory(config.SerialNumberFolder);
}

void RegisterProbeHistoryOperation() {
  kit::RegisterOperation(cmd::ID_PROBE_HISTORY, [](TOperationContext& ctx) {
    // The store is kept alive until the modal dialog returns, because the dialog only holds a
    // pointer to it.
    const auto store = OpenProbeHistory(ctx.config);
    CProbeHistoryDlg dlg(ctx.bus, ctx.serialNo, store.get());
    return dlg.DoModal();
  });
}

}  // namespace production
