// Helpers of the tests on a real X server: what a window shows, grabbed by
// its own id from a connection and a thread of their own, so a grab is made
// on time whether or not the program is handling its events.
#pragma once

#include <xcb/xcb.h>

#include <QDir>
#include <QApplication>
#include <QImage>
#include <QWidget>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace gui::xtest {

// The window's pixels as the X server holds them; a null image when the
// window is gone or not viewable.
inline QImage GrabWindow(xcb_connection_t* c, uint32_t window) {
  xcb_get_geometry_reply_t* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  if (!geo) return {};
  const uint16_t w = geo->width, h = geo->height;
  const uint8_t depth = geo->depth;
  free(geo);
  xcb_get_image_reply_t* img =
      xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, w, h, ~0u), nullptr);
  if (!img) return {};
  QImage out;
  const int length = xcb_get_image_data_length(img);
  if ((depth == 24 || depth == 32) && length >= w * h * 4) {
    out = QImage(xcb_get_image_data(img), w, h, w * 4, QImage::Format_RGB32).copy();
  }
  free(img);
  return out;
}

// How many colours an image holds, counted up to `enough`.
inline int Colours(const QImage& image, int enough = 8) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      seen.insert(line[x] | 0xFF000000u);
      if (static_cast<int>(seen.size()) >= enough) return enough;
    }
  }
  return static_cast<int>(seen.size());
}

// Where the tests leave their screenshots, for a look at them.
inline QString ShotPath(const std::string& name) {
  const QString dir = QStringLiteral(KAVRA_SHOT_DIR "/x11");
  QDir().mkpath(dir);
  return dir + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png");
}

// A window's picture as the X server shows it, taken by its id with
// ImageMagick's import into the shot folder; false (and a note) when import
// failed. The window is painted first.
inline bool ImportShot(QWidget& w, const std::string& name) {
  QApplication::processEvents();
  const std::string cmd =
      "import -window " + std::to_string(w.winId()) + " " + ShotPath(name).toStdString() + " 2>/dev/null";
  if (std::system(cmd.c_str()) == 0) return true;
  std::fprintf(stderr, "%s failed (tools/install-deps.sh installs imagemagick)\n", cmd.c_str());
  return false;
}

// Grabs windows at fixed times after the test names them: each window named
// with Watch is grabbed `delaysMs` after that moment, on a thread of its own,
// and looked at every 10 ms until then to find when it first showed more than
// one colour (how long it stood unpainted: reported, not judged).
class Grabber {
 public:
  struct Shot {
    std::string what;
    int afterMs = 0;
    QImage image;  // null: the window was gone or not viewable
  };
  struct FirstPaint {
    std::string what;
    bool seen = false;  // grabbed at least once while it was viewable
    int afterMs = -1;   // -1: never seen painted
  };

  explicit Grabber(std::vector<int> delaysMs) : delays_(std::move(delaysMs)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Grabber() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Grabber(const Grabber&) = delete;
  Grabber& operator=(const Grabber&) = delete;

  // Grabs `window` at each delay from now; `what` names it in the shots.
  void Watch(uint32_t window, const std::string& what) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    Watched w{window, what, now, {}, false, {}, false};
    for (int d : delays_) w.due.push_back(d);
    watched_.push_back(std::move(w));
    wake_.notify_all();
  }
  // Waits until every grab asked for is made (at most timeoutMs).
  bool Settle(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return done_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return Idle(); });
  }
  std::vector<Shot> Shots() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shots_;
  }
  std::vector<FirstPaint> FirstPaints() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<FirstPaint> out;
    for (const auto& w : watched_) out.push_back({w.what, w.seen, w.painted ? int(w.paintedAfter.count()) : -1});
    return out;
  }

 private:
  struct Watched {
    uint32_t window;
    std::string what;
    std::chrono::steady_clock::time_point since;
    std::deque<int> due;  // ms after `since`, in order
    bool painted;
    std::chrono::milliseconds paintedAfter;
    bool seen = false;
  };

  bool Idle() const {
    for (const auto& w : watched_) {
      if (!w.due.empty()) return false;
    }
    return true;
  }

  void Run() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (Idle()) {
        done_.notify_all();
        wake_.wait(lock);
        continue;
      }
      // By index: a Watch meanwhile adds to the deque, which keeps the
      // places of the elements but not its iterators.
      for (size_t i = 0; i < watched_.size(); ++i) {
        Watched& w = watched_[i];
        if (w.due.empty()) continue;
        const auto now = std::chrono::steady_clock::now();
        const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(now - w.since);
        const bool dueNow = after.count() >= w.due.front();
        if (w.painted && !dueNow) continue;
        const uint32_t window = w.window;
        lock.unlock();
        QImage image = xcb_connection_has_error(c) ? QImage() : GrabWindow(c, window);
        lock.lock();
        if (!image.isNull()) w.seen = true;
        if (!w.painted && !image.isNull() && Colours(image) > 1) {
          w.painted = true;
          w.paintedAfter = after;
        }
        if (dueNow) {
          shots_.push_back({w.what, w.due.front(), std::move(image)});
          w.due.pop_front();
        }
      }
      wake_.wait_for(lock, std::chrono::milliseconds(10));
    }
    lock.unlock();
    xcb_disconnect(c);
  }

  std::vector<int> delays_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Watched> watched_;
  std::vector<Shot> shots_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace gui::xtest
