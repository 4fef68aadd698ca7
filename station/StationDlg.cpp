/*
 * Runs one probe test per Start from a dialog. A recipe file is loaded first; Start then defers
 * RunProbe to the event loop, which builds a Station with callbacks for prompts, step progress,
 * cancel checks and database permit waits, and hands it to RunStation. Those callbacks pump
 * waiting window messages, so Enter and Escape still reach OnStart and OnCancel mid-run: OnStart
 * answers a prompt through answer_, and OnCancel sets cancel_, which the runner polls. state_
 * decides what Start does, how Paint colours the banner and whether Close closes. The shift tally
 * and the last probe persist across runs for the counter and the verdict banner.
 */
#include "station/StationDlg.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "kit/Configuration.h"
#include "production/SNData.h"
#include "production/SNDatabase.h"
#include "production/SerialNum.h"
#include "ui/Format.h"

namespace station {

namespace {

constexpr ui::Color kInk = ui::Rgb(0, 0, 0);
constexpr ui::Color kWhite = ui::Rgb(255, 255, 255);
constexpr ui::Color kPassGreen = ui::Rgb(0, 150, 60);
constexpr ui::Color kFailRed = ui::Rgb(200, 20, 20);
constexpr ui::Color kCancelGrey = ui::Rgb(96, 96, 96);
constexpr ui::Color kPromptYellow = ui::Rgb(255, 214, 0);
constexpr ui::Color kQuietWhite = ui::Rgb(252, 252, 252);
constexpr ui::Color kFrameGrey = ui::Rgb(150, 150, 150);
constexpr ui::Color kRunningBlue = ui::Rgb(210, 226, 250);
constexpr ui::Color kRowRunning = ui::Rgb(255, 240, 170);
constexpr ui::Color kRowPass = ui::Rgb(200, 240, 200);
constexpr ui::Color kRowFail = ui::Rgb(255, 190, 190);

// Keeps the trailing slash so callers can append file names directly: "/r/a.toml" gives "/r/", and
// a bare "a.toml" gives "./".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string HostName() {
  // The buffer starts zeroed and its last byte is never passed to gethostname, so the returned
  // name is always terminated.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// Splits a text into lines no wider than `width` in the canvas's font.
std::vector<std::string> Wrap(ui::Canvas& canvas, const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line, word;
  // Adds the pending word to the current line, or starts a new line with it when the joined text
  // would be wider than width; a single word wider than width still gets a line of its own and is
  // never split.
  const auto flush = [&] {
    if (word.empty()) return;
    const std::string longer = line.empty() ? word : line + " " + word;
    if (!line.empty() && canvas.GetTextExtent(longer).cx > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
    word.clear();
  };
  // Only spaces separate words; a run of spaces yields empty words, which flush skips, so they
  // collapse to one space.
  for (char ch : text) {
    if (ch == ' ') flush();
    else word += ch;
  }
  // The last word and line are flushed after the loop; an empty or all-space text yields no lines
  // at all.
  flush();
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

CStationDlg::CStationDlg(CQRBBus& bus, const TConfiguration& config)
    : CStationDlg(bus, production::OpenSNDatabase(config)) {}

CStationDlg::CStationDlg(CQRBBus& bus, std::unique_ptr<ISNDatabase> database)
    : ui::Dialog(IDD, "End-of-Line Station"), bus_(bus), db_(std::move(database)) {
  using namespace ui::lay;
  SetLayout(Column({
      Group("Station",
            {
                Field("Recipe", Row({Edit(IDC_RECIPE).Style(ui::style::ReadOnly).Chars(48).Stretch(1),
                                     Button(IDC_BROWSE, "Recipe...")})),
                Field("Station", Edit(IDC_STATION).Chars(24)),
                Field("Probe label", Edit(IDC_LABEL).Chars(24)),
            }),
      CanvasArea(IDC_BANNER).Size(760, 150),
      Report(IDC_STEPS).Style(ui::style::FullRowSelect | ui::style::GridLines).Size(760, 260).Lines(10).Stretch(1),
      Static(IDC_COUNTER, "").Style(ui::style::Bold),
      Static(IDC_FILES, ""),
      ButtonRow({DefButton(IDC_START, "Start"), Button(ui::IDCANCEL, "Close")}),
  }));
  OnClick(IDC_START, [this] { OnStart(); });
  OnClick(IDC_BROWSE, [this] { OnBrowse(); });
  // Cancel and Escape reach the window while the bus waits: a step stops at
  // its next exchange on the bus, not at the next step.
  SetActsDuringWaits(ui::IDCANCEL);
}

// Clears the shared flag, so a task queued by OnStart, which holds only a weak pointer to it,
// skips RunProbe once the dialog is gone.
CStationDlg::~CStationDlg() { *alive_ = false; }

bool CStationDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  ui::ReportList& list = List(IDC_STEPS);
  list.InsertColumn(kColNo, "No.", 40, ui::Align::Right);
  list.InsertColumn(kColStep, "Step", 110);
  list.InsertColumn(kColStatus, "Status", 70);
  list.InsertColumn(kColValue, "Value", 250);
  list.InsertColumn(kColLimit, "Limit", 250);
  SetDlgItemText(IDC_STATION, HostName());
  Ctl(IDC_BANNER).SetPainter([this](ui::Canvas& c) { Paint(c); });
  ShowCounter();
  // The window opens in NoRecipe, where Start (Enter) opens the file dialog instead of running a
  // probe.
  SetBanner(State::NoRecipe, "Choose a recipe", "Enter opens the file dialog.");
  GotoDlgCtrl(IDC_LABEL);
  return false;
}

// Parses into a local recipe first, so a refused file leaves recipe_ and the checklist as they
// were; on success the checklist is rebuilt and the state moves to Ready.
bool CStationDlg::LoadRecipeFile(const std::string& path) {
  TRecipe recipe;
  std::string error;
  if (!LoadRecipe(path, recipe, error)) {
    ui::MessageBox("The recipe is refused:\n" + error, ui::Buttons::Ok, ui::Icon::Error);
    return false;
  }
  recipe_ = std::move(recipe);
  SetDlgItemText(IDC_RECIPE, path);
  const std::string folder = FolderOf(path);
  SetDlgItemText(IDC_FILES, "Log " + StationLog(folder + "station").EnglishPath() + ", reports in " + folder);
  ResetChecklist();
  SetBanner(State::Ready, "Put a new probe on the bench", "Scan its label or press Enter to start.");
  GotoDlgCtrl(IDC_LABEL);
  return true;
}

void CStationDlg::OnBrowse() {
  // Browsing is refused during a run or prompt, so the recipe cannot change under a probe in
  // progress.
  if (state_ == State::Running || state_ == State::Prompt) return;
  ui::FileDialogRequest request;
  request.title = "Recipe";
  request.defaultExt = "toml";
  request.filter = "Recipes (*.toml)|*.toml|All Files (*.*)|*.*||";
  const std::string current = GetDlgItemText(IDC_RECIPE);
  if (!current.empty()) request.initialFolder = FolderOf(current);
  std::string path;
  // A file dialog that is dismissed leaves the current recipe loaded.
  if (ui::CurrentHost().FileDialog(request, path)) LoadRecipeFile(path);
}

void CStationDlg::OnStart() {
  // Start means something different in each state: in Prompt it answers the operator, in Running
  // it is ignored, in NoRecipe it browses, and only Ready or Done go on to start a probe.
  switch (state_) {
    case State::Prompt:
      // The banner leaves the prompt at once for the work that follows it.
      answer_ = 1;
      SetBanner(State::Running, StepTitle(step_), "Measuring in " + medium_ + ".   Escape: cancel this probe.");
      return;
    case State::Running: return;
    case State::NoRecipe: OnBrowse(); return;
    case State::Ready:
    case State::Done: break;
  }
  if (GetDlgItemText(IDC_STATION).empty()) {
    ui::MessageBox("The station needs a name.");
    GotoDlgCtrl(IDC_STATION);
    return;
  }
  // The name goes into the records and the station log, a line each.
  if (const std::string what = LineBreakingCharacter(GetDlgItemText(IDC_STATION)); !what.empty()) {
    ui::MessageBox("The station name holds " + what + ", which a record or a line of the station log cannot hold.");
    GotoDlgCtrl(IDC_STATION);
    return;
  }
  // The run goes on from the event loop, so that this button (Enter) and
  // Cancel reach the window while the probe runs.
  state_ = State::Running;
  cancel_ = false;
  // If the window closes or the destructor runs before the event loop reaches the task, the lock
  // or the flag fails and RunProbe is skipped.
  std::weak_ptr<bool> alive = alive_;
  ui::CurrentHost().CallLater(0, [this, alive] {
    if (auto a = alive.lock(); a && *a && IsOpen()) RunProbe();
  });
}

// During a run or prompt, Escape only sets cancel_, which the cancel check, AskOperator's loop and
// the permit wait all poll; a second press changes nothing. Otherwise the window closes.
void CStationDlg::OnCancel() {
  if (state_ == State::Running || state_ == State::Prompt) {
    if (!cancel_) {
      cancel_ = true;
      SetBanner(State::Running, "Cancelling\u2026",
                "The step ends at its next exchange on the bus; the probe goes back to event 0.");
    }
    return;
  }
  ui::Dialog::OnCancel();
}

void CStationDlg::ResetChecklist() {
  ui::ReportList& list = List(IDC_STEPS);
  list.DeleteAllItems();
  // Row i holds step i under its 1-based number; ShowStep later addresses rows by the same step
  // index.
  for (size_t i = 0; i < recipe_.steps.size(); ++i) {
    const int row = list.InsertItem(static_cast<int>(i), std::to_string(i + 1));
    list.SetItemText(row, kColStep, recipe_.steps[i].name);
  }
}

void CStationDlg::RunProbe() {
  ResetChecklist();
  // Recipe, station name and label are locked for the whole run; they are read just below and
  // unlocked again after RunStation returns.
  for (int id : {IDC_BROWSE, IDC_STATION, IDC_LABEL}) EnableDlgItem(id, false);
  SetDlgItemText(ui::IDCANCEL, "Cancel");
  const std::string name = GetDlgItemText(IDC_STATION);
  const std::string folder = FolderOf(recipe_.path);
  Station station(bus_, *db_, recipe_, name);
  station.SetLabel(GetDlgItemText(IDC_LABEL));
  station.SetReportFolder(folder);
  // The third argument is ignored; the medium is kept so that OnStart can name it in the banner
  // when the operator goes on.
  station.SetPrompt([this](const std::string& text, const std::string& medium, uint32_t) {
    medium_ = medium;
    return AskOperator(text);
  });
  station.SetStepObserver([this](size_t index, const TStepResult* done) { ShowStep(index, done); });
  station.SetProgressObserver([this](size_t index, const std::string& text) {
    // No progress is shown after a cancel, so the banner keeps saying Cancelling, nor while a
    // prompt is up.
    if (cancel_ || state_ != State::Running) return;
    SetBanner(State::Running, StepTitle(index), text + ".   Escape: cancel this probe.");
  });
  // Pumps window messages before each check, so an Escape pressed during a bus exchange has
  // already reached OnCancel when the runner asks.
  station.SetCancelCheck([this] {
    ui::CurrentHost().HandleWaitingMessages();
    return cancel_;
  });
  StationLog log(folder + "station");
  // A folder's permit held by the serial number dialog or another station is
  // waited for, with its holder shown; Escape ends the wait.
  db_->SetPermitWait(ISNDatabase::kDefaultPermitWait, [this](const TPermitHolder& h) {
    SetBanner(State::Running, "Waiting for the serial number database",
              "Its permit is held by " +
                  (h.Empty() ? std::string("a program that is not named") : h.Describe() + " " + h.Since(std::time(nullptr))) +
                  ".   Escape: cancel this probe.");
    ui::CurrentHost().HandleWaitingMessages();
    // Returning false ends the wait, which happens once Escape has set cancel_.
    return !cancel_;
  });
  // What the database holds from before (numbers noted and not recorded,
  // results the outbox delivers) is told once, before the first probe.
  std::vector<std::string> told;
  // The station's lines are collected and then shown together in one warning box rather than one
  // box each.
  station.SetTell([&told](const std::string& line) { told.push_back(line); });
  const auto tellAll = [&told] {
    std::string text;
    for (const std::string& line : told) text += (text.empty() ? "" : "\n") + line;
    if (!text.empty()) ui::MessageBox(text, ui::Buttons::Ok, ui::Icon::Warning);
    told.clear();
  };
  // StartStation runs once per recipe folder for this window: on the first probe, and again after
  // a recipe from another folder is loaded.
  if (startedIn_ != folder) {
    startedIn_ = folder;
    StartStation(station, *db_, log);
    tellAll();
  }
  // An empty probes list means no probe was run; sum.error then gives the reason, shown under NOT
  // RUN below.
  const TRunSummary sum = RunStation(station, *db_, 1, log, {}, number_ + 1);
  tellAll();
  if (!sum.probes.empty()) {
    ++number_;
    last_ = sum.probes.front();
    // A probe the operator cancelled did not fail: the tally keeps it apart.
    (last_.passed ? passed_ : last_.cancelled ? cancelled_ : failed_)++;
  }
  for (int id : {IDC_BROWSE, IDC_STATION, IDC_LABEL}) EnableDlgItem(id, true);
  SetDlgItemText(ui::IDCANCEL, "Close");
  SetDlgItemText(IDC_LABEL, "");
  ShowCounter();
  if (sum.probes.empty()) {
    SetBanner(State::Done, "NOT RUN", sum.error);
  } else if (last_.passed) {
    SetBanner(State::Done, "PASS", "Probe " + std::to_string(last_.serialNo) + ": every step passed. Enter: next probe.");
  } else if (last_.cancelled) {
    // With serialNo 0 the text says "The probe" instead of a number.
    const std::string probe = last_.serialNo ? "Probe " + std::to_string(last_.serialNo) : std::string("The probe");
    // A cancelled probe's reason names its step already.
    SetBanner(State::Done, "CANCELLED", probe + ": " + last_.reason + ". Enter: next probe.");
  } else {
    const std::string probe = last_.serialNo ? "Probe " + std::to_string(last_.serialNo) : std::string("The probe");
    // A reason starting with "aborted at step" already names the step, so it is shown alone; any
    // other failure is prefixed with the failed step's number and name.
    SetBanner(State::Done, "FAIL",
              last_.reason.rfind("aborted at step", 0) == 0
                  ? probe + ": " + last_.reason + "."
                  : probe + ", step " + std::to_string(last_.failedStep) + " " + last_.failedName + ": " + last_.reason);
  }
  // When a probe ran, the summary error is not on the banner, so it gets its own box; when none
  // ran, the NOT RUN banner shows it already.
  if (!sum.error.empty() && !sum.probes.empty()) ui::MessageBox(sum.error, ui::Buttons::Ok, ui::Icon::Error);
  GotoDlgCtrl(IDC_LABEL);
}

// Blocks inside the runner's prompt callback, pumping messages until OnStart sets answer_ to 1,
// OnCancel sets cancel_, or the window closes; the result is true only for go on without a cancel.
bool CStationDlg::AskOperator(const std::string& text) {
  SetBanner(State::Prompt, text, "Enter: go on.   Escape: cancel this probe.");
  answer_ = -1;
  // The operator answers through the window (Enter, the button, Escape);
  // between looks the program sleeps rather than spin.
  while (answer_ < 0 && !cancel_ && IsOpen()) {
    ui::CurrentHost().HandleWaitingMessages();
    if (answer_ < 0 && !cancel_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Set directly, without SetBanner; when the operator went on, OnStart has already put up the
  // running banner.
  state_ = State::Running;
  return answer_ == 1 && !cancel_;
}

// Called with null when step index starts and with its result when it ends; a failed step shows
// value and reason joined, e.g. "3.1 V: above limit", or only the reason when the value is empty.
void CStationDlg::ShowStep(size_t index, const TStepResult* done) {
  ui::ReportList& list = List(IDC_STEPS);
  const int row = static_cast<int>(index);
  if (!done) {
    step_ = index;
    list.SetItemText(row, kColStatus, "running");
    list.SetItemColor(row, kRowRunning);
    list.EnsureVisible(row);
    // Once cancelled the banner says so until the verdict.
    if (!cancel_) SetBanner(State::Running, StepTitle(index), "Escape: cancel this probe.");
    // Messages are pumped at each step boundary, so the checklist repaints and keys are taken
    // between steps.
    ui::CurrentHost().HandleWaitingMessages();
    return;
  }
  list.SetItemText(row, kColStatus, done->passed ? "PASS" : "FAIL");
  list.SetItemText(row, kColValue, done->passed ? done->value : (done->value.empty() ? "" : done->value + ": ") + done->reason);
  list.SetItemText(row, kColLimit, done->limit);
  list.SetItemColor(row, done->passed ? kRowPass : kRowFail);
  ui::CurrentHost().HandleWaitingMessages();
}

std::string CStationDlg::StepTitle(size_t index) const {
  // An index past the recipe's steps gives an empty title.
  if (index >= recipe_.steps.size()) return {};
  return "Step " + std::to_string(index + 1) + " of " + std::to_string(recipe_.steps.size()) + ": " +
         recipe_.steps[index].name;
}

// Stores the state and both texts and sets the Start button to match; the banner itself is drawn
// later by Paint, after the Invalidate below.
void CStationDlg::SetBanner(State state, std::string text, std::string detail) {
  state_ = state;
  banner_ = std::move(text);
  detail_ = std::move(detail);
  // While a step runs the button is out of reach (the focus on the
  // checklist first, so that it never falls to Cancel); a prompt gives it
  // back as "Go on", with the focus, for Enter.
  if (state == State::Running) {
    GotoDlgCtrl(IDC_STEPS);
    EnableDlgItem(IDC_START, false);
    SetDlgItemText(IDC_START, "Start");
  } else {
    EnableDlgItem(IDC_START, true);
    SetDlgItemText(IDC_START, state == State::Prompt ? "Go on" : state == State::NoRecipe ? "Recipe..." : "Start");
    if (state == State::Prompt) GotoDlgCtrl(IDC_START);
  }
  Ctl(IDC_BANNER).Invalidate();
}

void CStationDlg::ShowCounter() {
  SetDlgItemText(IDC_COUNTER, "This shift: " + std::to_string(passed_) + " passed, " + std::to_string(failed_) +
                                  " failed, " + std::to_string(cancelled_) + " cancelled");
}

// Colours follow state_: yellow for a prompt, blue while running, and for Done green only when the
// banner reads PASS for a passed probe, so a NOT RUN after a passing probe is never green; grey
// marks a cancelled last probe, red the rest. Verdicts use 64-high letters.
void CStationDlg::Paint(ui::Canvas& canvas) const {
  const ui::Size size = canvas.GetSize();
  ui::Color back = kQuietWhite, ink = kInk;
  int height = 40;
  if (state_ == State::Prompt) {
    back = kPromptYellow;
  } else if (state_ == State::Running) {
    back = kRunningBlue;
  } else if (state_ == State::Done) {
    back = last_.passed && banner_ == "PASS" ? kPassGreen : last_.cancelled ? kCancelGrey : kFailRed;
    ink = kWhite;
    height = 64;
  }
  canvas.FillRect({0, 0, size.cx, size.cy}, back);
  canvas.SetPen(kFrameGrey);
  canvas.SetNullBrush();
  canvas.Rectangle({0, 0, size.cx, size.cy});
  canvas.SetBkColor(back, false);
  canvas.SetTextColor(ink);
  canvas.SetTextAlign(ui::align::Center | ui::align::Top);
  canvas.SetFont(ui::Font{"Arial", height, 700});
  // Both texts are wrapped 12 pixels inside each edge, each measured in the font it is later drawn
  // with.
  std::vector<std::string> big = Wrap(canvas, banner_, size.cx - 24);
  canvas.SetFont(ui::Font{"Arial", 18, 400});
  std::vector<std::string> small = Wrap(canvas, detail_, size.cx - 24);
  const int total = static_cast<int>(big.size()) * (height + 6) + static_cast<int>(small.size()) * 24;
  int y = std::max(6, (size.cy - total) / 2);
  canvas.SetFont(ui::Font{"Arial", height, 700});
  for (const auto& line : big) {
    canvas.TextOut(size.cx / 2, y, line);
    y += height + 6;
  }
  canvas.SetFont(ui::Font{"Arial", 18, 400});
  for (const auto& line : small) {
    canvas.TextOut(size.cx / 2, y, line);
    y += 24;
  }
}

}  // namespace station
