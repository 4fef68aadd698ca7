// CBusTrafficDlg: the modeless "Bus Traffic" window of the main frame's Bus
// menu. It lists every frame sent and read on the bus while it is open: the
// port clock's time in milliseconds, the direction, the bytes in hex and their
// decoding (buslink::TrafficDecoder); rows with errors and warnings are
// coloured. It keeps the newest kMaxFrames frames, can pause (frames are not
// recorded while paused), clear, and save the frames kept as a CSV file.
//
// Frames come to the list in batches, one every kUpdateIntervalMs at most:
// a frame after a quiet spell shows at once, the frames that follow it within
// the interval together at its end. Once frames have kept coming for
// kBusyAfterMs (a bus operation: a scan, a table), the batches come every
// kBusyIntervalMs, so the window costs the operation little; the newest row
// is still followed. Every frame is kept for Save as it comes.
//
// Its times count from the first frame it lists (0 ms), again after Clear,
// not from the port clock's start.
//
// It listens to BusLink's traffic observer only while it is shown: closing it
// (Close, Escape, the close box) hides it and hands the observer back, so a
// closed window costs the bus nothing. An observer installed before it keeps
// hearing every event while the window listens.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "buslink/BusLinkHooks.h"
#include "ui/Dialog.h"
#include "buslink/TrafficDecoder.h"

class CBusTrafficDlg : public ui::Dialog {
 public:
  enum {
    IDD = 950,
    IDC_TRAFFIC_LIST = 1001,
    IDC_TRAFFIC_PAUSE = 1002,
    IDC_TRAFFIC_CLEAR = 1003,
    IDC_TRAFFIC_SAVE = 1004,
    IDC_TRAFFIC_COUNT = 1005,
  };
  static constexpr size_t kMaxFrames = 10000;
  static constexpr uint64_t kUpdateIntervalMs = 100;  // 10 screen updates a second at most
  // Frames no further apart than kQuietMs are one run of traffic; a run
  // longer than kBusyAfterMs is listed every kBusyIntervalMs.
  static constexpr uint64_t kQuietMs = 1000;
  static constexpr uint64_t kBusyAfterMs = 1000;
  static constexpr uint64_t kBusyIntervalMs = 1000;  // 1 screen update a second
  // Row colours: errors and warnings.
  static constexpr ui::Color kErrorColor = ui::Rgb(255, 196, 196);
  static constexpr ui::Color kWarningColor = ui::Rgb(255, 236, 170);

  CBusTrafficDlg();
  ~CBusTrafficDlg() override;

  // Opens the window over owner, or shows it again, and starts listening.
  bool Open(ui::Dialog* owner);
  bool Listening() const { return listening_; }
  bool Paused() const { return paused_; }
  const std::deque<buslink::TrafficFrame>& Frames() const { return frames_; }
  // Frames kept but not yet in the list (the next batch).
  size_t FramesWaiting() const;

  // The frames kept as CSV: a title line, then one line per frame (CR LF).
  std::string Csv() const;

 protected:
  bool OnInitDialog() override;
  void OnOK() override {}  // Enter does nothing
  void OnCancel() override;
  void OnDestroy() override;

 private:
  void Listen(bool on);
  void Take(buslink::TrafficFrame&& frame);
  void ScheduleRows();
  void ShowNewRows();
  void AddRow(const buslink::TrafficFrame& frame);
  void OnPause();
  void OnClear();
  void OnSave();
  void ShowCount();

  buslink::TrafficDecoder decoder_;
  buslink::TrafficObserver previous_;
  bool listening_ = false;
  bool paused_ = false;
  std::deque<buslink::TrafficFrame> frames_;
  size_t lateReplies_ = 0;      // late replies to earlier requests among the frames recorded since Clear
  bool haveOrigin_ = false;
  uint64_t originMs_ = 0;       // the port clock at the first frame listed
  size_t droppedUnshown_ = 0;   // frames dropped at the top since the list was last brought up to date
  uint64_t lastRowsMs_ = 0;     // host ticks of the last batch
  bool inRun_ = false;          // a frame came: lastFrameMs_ and runStartMs_ hold
  uint64_t lastFrameMs_ = 0;    // host ticks of the last frame taken
  uint64_t runStartMs_ = 0;     // host ticks of the first frame of the current run of traffic
  bool batchDue_ = false;       // a batch is asked for later
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for the later call
};

inline constexpr const char* kMsgTrafficNotSaved = "The bus traffic could not be saved to %s.";
