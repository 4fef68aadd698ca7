/*
 * Shows bus traffic as a live table. While listening, the dialog puts itself in front of the
 * previous traffic observer and feeds each event to the decoder, and the decoder hands finished
 * frames to Take. Take keeps at most kMaxFrames frames, with times counted from the first frame,
 * and counts the frames dropped from the front that the list still shows. ScheduleRows throttles
 * updates so a burst becomes one ShowNewRows batch, and the alive_ token makes a batch scheduled
 * before destruction do nothing. Pause, Clear and Save act on the kept frames, and Save writes
 * them as CSV through an atomic save.
 */
#include "shell/BusTrafficDlg.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>
#include <vector>

#include "files/AtomicSave.h"
#include "ui/Host.h"

namespace {

using buslink::FrameSeverity;
using buslink::FrameTexts;
using buslink::TrafficDecoder;

// The titles, widths and alignments are indexed by the same column, in the order Fields returns.
const char* const kTitles[] = {"Time (ms)", "Dir", "Bytes", "Command", "Address", "Item",
                               "Length", "Header CRC", "Data CRC", "Status"};
constexpr int kWidths[] = {64, 32, 230, 110, 96, 110, 44, 70, 62, 270};
constexpr ui::Align kAligns[] = {ui::Align::Right, ui::Align::Left, ui::Align::Left, ui::Align::Left,
                                 ui::Align::Left,  ui::Align::Left, ui::Align::Right, ui::Align::Left,
                                 ui::Align::Left,  ui::Align::Left};
constexpr int kColumns = static_cast<int>(std::size(kTitles));

// The pointers point into t and are valid only while t lives.
std::vector<const std::string*> Fields(const FrameTexts& t) {
  return {&t.time, &t.direction, &t.bytes, &t.command, &t.address,
          &t.item, &t.length,    &t.headerCrc, &t.dataCrc, &t.status};
}

// A CSV field: quoted when it holds a separator, a quote or a line end.
std::string CsvField(const std::string& text) {
  // A field without a comma, quote or line end stays as it is; otherwise it is wrapped in quotes
  // with each inner quote doubled, so ab"c becomes "ab""c".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Loops over partial writes and retries after EINTR; a write that returns 0 or another error gives
// false.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The decoder calls Take once for each frame it completes.
CBusTrafficDlg::CBusTrafficDlg()
    : ui::Dialog(IDD, "Bus Traffic"), decoder_([this](buslink::TrafficFrame&& f) { Take(std::move(f)); }) {
  using namespace ui::lay;
  SetLayout(Column({
      Report(IDC_TRAFFIC_LIST).Style(ui::style::FullRowSelect | ui::style::GridLines).Size(1180, 380).Stretch(1),
      Row({Static(IDC_TRAFFIC_COUNT, "").Stretch(1), Button(IDC_TRAFFIC_PAUSE, "Pause"),
           Button(IDC_TRAFFIC_CLEAR, "Clear"), Button(IDC_TRAFFIC_SAVE, "Save as CSV..."),
           Button(ui::IDCANCEL, "Close")}),
  }));
  // Usable beside the probe list and every other modal dialog.
  SetStandsAlone(true);
  OnClick(IDC_TRAFFIC_PAUSE, [this] { OnPause(); });
  OnClick(IDC_TRAFFIC_CLEAR, [this] { OnClear(); });
  OnClick(IDC_TRAFFIC_SAVE, [this] { OnSave(); });
}

// alive_ is reset first so a batch still scheduled on the host does nothing. Listening stops
// before the decoder is destroyed, which puts the previous observer back.
CBusTrafficDlg::~CBusTrafficDlg() {
  alive_.reset();
  Listen(false);
  if (IsOpen()) DestroyWindow();
}

// A second Open only shows the existing window, and Listen ignores a repeated request.
bool CBusTrafficDlg::Open(ui::Dialog* owner) {
  if (!IsOpen()) {
    if (!Create(owner)) return false;
  } else {
    ShowWindow(true);
  }
  Listen(true);
  return true;
}

void CBusTrafficDlg::Listen(bool on) {
  // The guard keeps the dialog from being chained twice; otherwise previous_ would hold the
  // dialog's own observer, which would then call itself.
  if (on == listening_) return;
  listening_ = on;
  if (on) {
    decoder_.Reset();
    // Each event is also passed to the observer that was replaced, so other listeners keep
    // receiving traffic.
    previous_ = buslink::SetTrafficObserver([this](const buslink::TrafficEvent& e) {
      decoder_.Feed(e);
      if (previous_) previous_(e);
    });
  } else {
    buslink::SetTrafficObserver(std::move(previous_));
    previous_ = nullptr;
    // The reset drops any half-decoded frame, so the next listen starts from a clean state.
    decoder_.Reset();
  }
}

// Columns are inserted only once. The rows are rebuilt from frames_, so the list matches the kept
// frames exactly and no pending drops remain.
bool CBusTrafficDlg::OnInitDialog() {
  ui::ReportList& list = List(IDC_TRAFFIC_LIST);
  list.SetRedraw(false);
  if (list.GetColumnCount() == 0)
    for (int i = 0; i < kColumns; ++i) list.InsertColumn(i, kTitles[i], kWidths[i], kAligns[i]);
  list.DeleteAllItems();
  for (const auto& f : frames_) AddRow(f);
  droppedUnshown_ = 0;
  list.SetRedraw(true);
  ShowCount();
  return ui::Dialog::OnInitDialog();
}

// Closing hides the dialog and stops recording but keeps the frames.
void CBusTrafficDlg::OnCancel() {
  Listen(false);
  ShowWindow(false);
}

void CBusTrafficDlg::OnDestroy() { Listen(false); }

// Frames that arrive while paused are discarded.
void CBusTrafficDlg::Take(buslink::TrafficFrame&& frame) {
  if (paused_) return;
  if (frame.late) ++lateReplies_;
  if (!haveOrigin_) {
    haveOrigin_ = true;
    originMs_ = frame.timeMs;
  }
  // Times are counted from the first frame: with origin 5000, a frame at 5120 shows 120, and one
  // at 4990 shows 0 instead of wrapping.
  frame.timeMs -= std::min(frame.timeMs, originMs_);
  frames_.push_back(std::move(frame));
  // droppedUnshown_ counts rows that the next ShowNewRows must delete from the top of the list.
  if (frames_.size() > kMaxFrames) {
    frames_.pop_front();
    ++droppedUnshown_;
  }
  ScheduleRows();
}

size_t CBusTrafficDlg::FramesWaiting() const {
  const ui::Control* c = Find(IDC_TRAFFIC_LIST);
  const size_t listed = c ? static_cast<size_t>(c->List().GetItemCount()) : 0;
  // With 10 rows listed, 2 dropped and 12 kept, 8 rows are still valid, so 4 frames are waiting.
  const size_t stillListed = listed - std::min(listed, droppedUnshown_);
  return frames_.size() - std::min(frames_.size(), stillListed);
}

void CBusTrafficDlg::ScheduleRows() {
  ui::Host& host = ui::CurrentHost();
  const uint64_t now = host.TickCount();
  // A gap of at least kQuietMs starts a new run, and a run longer than kBusyAfterMs switches to
  // the longer busy interval.
  if (!inRun_ || now - lastFrameMs_ >= kQuietMs) runStartMs_ = now;
  inRun_ = true;
  lastFrameMs_ = now;
  const uint64_t interval = now - runStartMs_ >= kBusyAfterMs ? kBusyIntervalMs : kUpdateIntervalMs;
  // When no batch is pending and the interval has passed, rows are shown at once; otherwise at
  // most one delayed batch is scheduled.
  if (!batchDue_ && now - lastRowsMs_ >= interval) {
    ShowNewRows();
    return;
  }
  if (batchDue_) return;
  batchDue_ = true;
  const uint64_t waited = now - lastRowsMs_;
  // The delay is what remains of the interval: interval 100 with 30 already waited gives 70, and 0
  // once the interval has passed.
  host.CallLater(static_cast<uint32_t>(interval - std::min(waited, interval)),
                 [this, alive = std::weak_ptr<bool>(alive_)] {
                   if (alive.lock()) ShowNewRows();
                 });
}

// Brings the list up to date with the frames kept, in one change of the list.
void CBusTrafficDlg::ShowNewRows() {
  batchDue_ = false;
  lastRowsMs_ = ui::CurrentHost().TickCount();
  ui::ReportList& list = List(IDC_TRAFFIC_LIST);
  const size_t listed = static_cast<size_t>(list.GetItemCount());
  const size_t drop = std::min(listed, droppedUnshown_);
  droppedUnshown_ = 0;
  // Nothing changes when no rows are to be dropped and every kept frame is already listed.
  if (drop == 0 && listed == frames_.size()) return;
  list.SetRedraw(false);
  for (size_t i = 0; i < drop; ++i) list.DeleteItem(0);
  // New rows start after the rows that remain: with 10 listed and 2 dropped, frames are added from
  // index 8.
  for (size_t i = listed - drop; i < frames_.size(); ++i) AddRow(frames_[i]);
  list.EnsureVisible(list.GetItemCount() - 1);
  list.SetRedraw(true);
  ShowCount();
}

void CBusTrafficDlg::AddRow(const buslink::TrafficFrame& frame) {
  ui::ReportList& list = List(IDC_TRAFFIC_LIST);
  const FrameTexts texts = TrafficDecoder::Describe(frame);
  const auto fields = Fields(texts);
  const int row = list.InsertItem(list.GetItemCount(), *fields[0]);
  for (int i = 1; i < kColumns; ++i) list.SetItemText(row, i, *fields[static_cast<size_t>(i)]);
  // Error and warning frames are colored, and Ok frames keep the default color.
  switch (TrafficDecoder::Severity(frame)) {
    case FrameSeverity::Error: list.SetItemColor(row, kErrorColor); break;
    case FrameSeverity::Warning: list.SetItemColor(row, kWarningColor); break;
    case FrameSeverity::Ok: break;
  }
}

void CBusTrafficDlg::ShowCount() {
  // Gives "1 frame" and "N frames", and notes the cap once it is reached.
  std::string text = std::to_string(frames_.size()) + (frames_.size() == 1 ? " frame" : " frames");
  if (frames_.size() >= kMaxFrames) text += " (the newest " + std::to_string(kMaxFrames) + ")";
  if (lateReplies_ > 0)
    text += ", " + std::to_string(lateReplies_) + (lateReplies_ == 1 ? " late reply" : " late replies") +
            " to an earlier request dropped";
  if (paused_) text += ", paused";
  SetDlgItemText(IDC_TRAFFIC_COUNT, text);
}

void CBusTrafficDlg::OnPause() {
  paused_ = !paused_;
  // A reply under way when the recording stops or starts again is not shown half.
  decoder_.Reset();
  SetDlgItemText(IDC_TRAFFIC_PAUSE, paused_ ? "Resume" : "Pause");
  ShowCount();
}

void CBusTrafficDlg::OnClear() {
  // With haveOrigin_ cleared, the next frame starts the times at 0 again.
  frames_.clear();
  lateReplies_ = 0;
  haveOrigin_ = false;
  droppedUnshown_ = 0;
  List(IDC_TRAFFIC_LIST).DeleteAllItems();
  ShowCount();
}

std::string CBusTrafficDlg::Csv() const {
  std::string out;
  // Writes a header row with the titles, then one CRLF-terminated line for each kept frame, in
  // column order.
  for (int i = 0; i < kColumns; ++i) out += (i ? "," : "") + CsvField(kTitles[i]);
  out += "\r\n";
  for (const auto& f : frames_) {
    const FrameTexts texts = TrafficDecoder::Describe(f);
    const auto fields = Fields(texts);
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + CsvField(*fields[i]);
    out += "\r\n";
  }
  return out;
}

void CBusTrafficDlg::OnSave() {
  ui::FileDialogRequest request;
  request.open = false;
  request.defaultExt = "csv";
  request.fileName = "BusTraffic.csv";
  request.filter = "CSV Files (*.csv)|*.csv|All Files (*.*)|*.*||";
  std::string path;
  if (!ui::CurrentHost().FileDialog(request, path)) return;
  files::AtomicSave save;
  // Any failure to begin, write or commit shows the same error message.
  if (!save.Begin(path) || !WriteAll(save.Fd(), Csv()) || !save.Commit()) {
    std::string text = kMsgTrafficNotSaved;
    // kMsgTrafficNotSaved must contain %s, which is replaced by the chosen path.
    text.replace(text.find("%s"), 2, path);
    ui::MessageBox(text, ui::Buttons::Ok, ui::Icon::Error);
  }
}
