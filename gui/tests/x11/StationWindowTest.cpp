// The end-of-line station window on a real X server, worked by the keyboard
// alone through the X server (xdotool) on a simulated bench of new probes at
// real line timing: Enter chooses the recipe, a label typed as a barcode
// scanner types it and its Enter start the probe, Enter confirms the prompt,
// the verdict is PASS; the next probe is cancelled with Escape while a step
// runs. The window is captured at the prompt and at each verdict with
// ImageMagick's `import`, for a look at it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/QtHost.h"
#include "gui/Renderer.h"
#include "gui/tests/x11/XServer.h"
#include "kit/QRBBus.h"
#include "production/SNDatabase.h"
#include "serialcom/SerialPort.h"
#include "sim/SimLine.h"
#include "station/StationDlg.h"

namespace {

using station::CStationDlg;
using Clock = std::chrono::steady_clock;

// What the window shows, copied by the program's thread for the user's.
struct Seen {
  std::mutex mutex;
  CStationDlg::State state = CStationDlg::State::NoRecipe;
  std::string banner, detail, counter;
  bool open = false;
  void Take(CStationDlg& dlg) {
    std::lock_guard<std::mutex> lock(mutex);
    state = dlg.GetState();
    banner = dlg.BannerText();
    detail = dlg.BannerDetail();
    counter = dlg.GetDlgItemText(CStationDlg::IDC_COUNTER);
    open = dlg.IsOpen();
  }
  std::string Describe() {
    std::lock_guard<std::mutex> lock(mutex);
    return "state " + std::to_string(int(state)) + ", banner \"" + banner + "\", detail \"" + detail + "\", " + counter;
  }
};

// The operator at the keyboard, on a thread of its own.
class Operator {
 public:
  Operator(Seen& seen, uint32_t window) : seen_(seen), window_(std::to_string(window)) {}

  // Waits (at most timeoutMs) until the window shows what `what` looks for;
  // `what` is asked with the window's copy locked.
  bool WaitFor(const std::function<bool(CStationDlg::State, const std::string&)>& what, int timeoutMs,
               const std::string& name) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
      {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        if (what(seen_.state, seen_.banner)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    failures.push_back("waited " + std::to_string(timeoutMs) + " ms for " + name + "; the window shows " +
                       seen_.Describe());
    return false;
  }
  bool Run(const std::string& xdotool) {
    const std::string cmd = "xdotool " + xdotool;
    if (std::system(cmd.c_str()) == 0) return true;
    failures.push_back(cmd + " failed");
    return false;
  }
  bool Key(const std::string& key) { return Run("key --clearmodifiers " + key); }
  bool Type(const std::string& text) { return Run("type --delay 30 " + text); }
  bool Focus() { return Run("windowfocus --sync " + window_); }
  // The window as the X server shows it, into the shots folder.
  void Shot(const std::string& name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last paint through
    const std::string path = gui::xtest::ShotPath(name).toStdString();
    const std::string cmd = "import -window " + window_ + " " + path;
    if (std::system(cmd.c_str()) != 0) failures.push_back(cmd + " failed");
    else shots.push_back(path);
  }

  std::vector<std::string> failures, shots;

 private:
  Seen& seen_;
  std::string window_;
};

const char* kRecipe =
    "[probe]\nmodule_code = 3\nname = \"PICO64\"\n"
    "[[step]]\nkind = \"find\"\n"
    "[[step]]\nkind = \"serial_number\"\n"
    "[[step]]\nkind = \"record\"\n"
    "[[step]]\nkind = \"self_test\"\ntests = [1, 2]\nvoltage = [5, 40]\n"
    "[[step]]\nkind = \"measure\"\nmedium = \"air\"\nreadings = 3\nmoisture = [-2, 2]\n"
    "[[step]]\nkind = \"event_zero\"\n";

TEST(StationWindow, KeyboardAloneRunsAProbeToPassAndEscapeCancelsTheNextInTheMiddle) {
  sim::RegisterSimPortScheme();
  const std::string folder = "/tmp/kavra-xtests-station-" + std::to_string(getpid()) + "/";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "sn");
  std::ofstream(folder + "line.toml") << kRecipe;

  gui::QtHost host;
  serialcom::SetIdleHandler([&host] { host.PumpEvents(); });
  std::vector<std::string> boxes;
  host.answerBox = [&](const ui::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return int(ui::IDOK);
  };
  host.answerFile = [&](const ui::FileDialogRequest&, std::vector<std::string>& paths) {
    paths = {folder + "line.toml"};
    return true;
  };
  CQRBBus bus;
  const std::string port = "sim:" + std::to_string(60000 + getpid() % 1000) + ";new=2:3:PICO64";
  ASSERT_TRUE(bus.m_SerialPort.OpenSerialPort(port.c_str())) << port;

  Seen seen;
  CStationDlg dlg(bus, OpenFolderSNDatabase(folder + "sn"));
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] { seen.Take(dlg); });
  watch.start(20);

  std::thread user;
  std::unique_ptr<Operator> op;
  std::string cancelledAt;
  host.onModalShown = [&](ui::Dialog&, gui::DialogWindow& w) {
    op = std::make_unique<Operator>(seen, static_cast<uint32_t>(w.winId()));
    user = std::thread([&] {
      using S = CStationDlg::State;
      Operator& o = *op;
      const auto is = [](S want) { return [want](S s, const std::string&) { return s == want; }; };
      if (!o.Focus() || !o.WaitFor(is(S::NoRecipe), 5000, "the window")) return;
      o.Shot("station-no-recipe");
      // Enter: the recipe.
      if (!o.Key("Return") || !o.WaitFor(is(S::Ready), 10000, "the recipe loaded")) return;
      // The scanner types the label and its Enter.
      if (!o.Type("LOT7-0001") || !o.Key("Return")) return;
      if (!o.WaitFor(is(S::Prompt), 60000, "the prompt for air")) return;
      o.Shot("station-prompt");
      if (!o.Key("Return") || !o.WaitFor(is(S::Done), 60000, "the first verdict")) return;
      o.Shot("station-pass");
      // The next probe: Escape once its self test runs.
      if (!o.Type("LOT7-0002") || !o.Key("Return")) return;
      if (!o.WaitFor([](S, const std::string& b) { return b.rfind("Step 4 of 6", 0) == 0; }, 60000,
                     "step 4 of the second probe"))
        return;
      o.Shot("station-running");
      if (!o.Key("Escape") || !o.WaitFor(is(S::Done), 60000, "the verdict after Escape")) return;
      o.Shot("station-cancelled");
      {
        std::lock_guard<std::mutex> lock(seen.mutex);
        cancelledAt = seen.detail;
      }
      o.Key("Escape");  // between probes Escape closes the window
    });
  };
  QTimer::singleShot(0, [&] {
    dlg.DoModal();
    QApplication::quit();
  });
  // The window closes when the operator is done; a stuck one is closed.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] { dlg.EndDialogUnasked(ui::IDCANCEL); });
  guard.start(100000);
  QApplication::exec();
  if (user.joinable()) user.join();
  watch.stop();
  serialcom::SetIdleHandler({});
  host.onModalShown = nullptr;

  ASSERT_TRUE(op) << "the window was never shown";
  std::string said;
  for (const auto& f : op->failures) said += "\n  " + f;
  for (const auto& b : boxes) said += "\n  box: " + b;
  EXPECT_TRUE(op->failures.empty()) << said;
  EXPECT_EQ(dlg.Passed(), 1) << said;
  EXPECT_EQ(dlg.Failed(), 0) << said;
  EXPECT_EQ(dlg.Cancelled(), 1) << said;
  ASSERT_NE(dlg.LastProbe(), nullptr) << said;
  const station::TProbeResult& last = *dlg.LastProbe();
  // Escape lands between step 4 and the next look for it.
  EXPECT_EQ(last.reason.rfind("aborted at step ", 0), 0u) << last.reason << said;
  EXPECT_GE(last.failedStep, 4) << last.reason;
  EXPECT_NE(cancelledAt.find("aborted at step"), std::string::npos) << cancelledAt;
  EXPECT_EQ(last.label, "LOT7-0002");
  auto simBus = sim::SimBusForPort(port);
  ASSERT_TRUE(simBus);
  sim::Probe* probe = simBus->BenchProbe();
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->SerialNo(), last.serialNo);
  EXPECT_EQ(probe->Group(sim::kActionPara).Get<uint8_t>(3) & 0x0F, 0) << "the cancelled probe was left out of event 0";
  std::ifstream log(folder + "station-EN.csv");
  std::vector<std::string> lines;
  for (std::string l; std::getline(log, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u) << said;
  EXPECT_NE(lines[1].find(",PASS,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(",FAIL,"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("aborted at step"), std::string::npos) << lines[2];
  for (const auto& s : op->shots) {
    QImage shot(QString::fromStdString(s));
    EXPECT_FALSE(shot.isNull()) << s;
    EXPECT_GT(gui::xtest::Colours(shot), 2) << s << " shows one colour";
    std::printf("shot %s\n", s.c_str());
  }
  sim::ForgetSimBuses();
  std::filesystem::remove_all(folder);
}

// Escape while the bus scan of "find" runs is taken at once: the banner says
// "Cancelling…" while the scan still runs, and the scan ends at its next
// question on the bus, not after its 20 s. Enter at the prompt leaves the
// yellow banner at once for the readings that follow it, and long steps show
// how far they have come.
TEST(StationWindow, EscapeDuringTheScanIsTakenAtOnceAndEnterLeavesThePromptAtOnce) {
  sim::RegisterSimPortScheme();
  const std::string folder = "/tmp/kavra-xtests-station-esc-" + std::to_string(getpid()) + "/";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "sn");
  std::ofstream(folder + "line.toml") << kRecipe;

  gui::QtHost host;
  serialcom::SetIdleHandler([&host] { host.PumpEvents(); });
  std::vector<std::string> boxes;
  host.answerBox = [&](const ui::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return int(ui::IDOK);
  };
  host.answerFile = [&](const ui::FileDialogRequest&, std::vector<std::string>& paths) {
    paths = {folder + "line.toml"};
    return true;
  };
  CQRBBus bus;
  const std::string port = "sim:" + std::to_string(61000 + getpid() % 1000) + ";new=2:3:PICO64";
  ASSERT_TRUE(bus.m_SerialPort.OpenSerialPort(port.c_str())) << port;

  Seen seen;
  CStationDlg dlg(bus, OpenFolderSNDatabase(folder + "sn"));
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] { seen.Take(dlg); });
  watch.start(20);

  std::thread user;
  std::unique_ptr<Operator> op;
  // What the operator saw, with the times it took.
  std::string scanDetail, readingDetail, afterEnter;
  long cancellingMs = -1, endedMs = -1, promptLeftMs = -1;
  host.onModalShown = [&](ui::Dialog&, gui::DialogWindow& w) {
    op = std::make_unique<Operator>(seen, static_cast<uint32_t>(w.winId()));
    user = std::thread([&] {
      using S = CStationDlg::State;
      Operator& o = *op;
      const auto is = [](S want) { return [want](S s, const std::string&) { return s == want; }; };
      const auto detail = [&] {
        std::lock_guard<std::mutex> lock(seen.mutex);
        return seen.detail;
      };
      const auto since = [](Clock::time_point t) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
      };
      if (!o.Focus() || !o.WaitFor(is(S::NoRecipe), 5000, "the window")) return;
      if (!o.Key("Return") || !o.WaitFor(is(S::Ready), 10000, "the recipe loaded")) return;
      if (!o.Key("Return")) return;
      // The scan shows its progress in percent.
      if (!o.WaitFor([&](S, const std::string& b) { return b.rfind("Step 1 of 6", 0) == 0 && seen.detail.find('%') != std::string::npos; },
                     20000, "the scan's progress"))
        return;
      std::this_thread::sleep_for(std::chrono::seconds(4));
      scanDetail = detail();
      o.Shot("station-scan-progress");
      const auto escape = Clock::now();
      if (!o.Key("Escape")) return;
      if (!o.WaitFor([](S, const std::string& b) { return b == "Cancelling\u2026"; }, 5000, "\"Cancelling\u2026\""))
        return;
      cancellingMs = since(escape);
      if (!o.WaitFor(is(S::Done), 20000, "the verdict after Escape")) return;
      endedMs = since(escape);
      o.Shot("station-cancelled-in-scan");
      // The next probe runs to its prompt; Enter is acknowledged at once.
      if (!o.Key("Return") || !o.WaitFor(is(S::Prompt), 90000, "the prompt for air")) return;
      const auto enter = Clock::now();
      if (!o.Key("Return") || !o.WaitFor([](S s, const std::string&) { return s != S::Prompt; }, 5000, "the prompt left"))
        return;
      promptLeftMs = since(enter);
      {
        std::lock_guard<std::mutex> lock(seen.mutex);
        afterEnter = seen.banner + " / " + seen.detail;
      }
      o.Shot("station-after-enter");
      if (!o.WaitFor([&](S, const std::string&) { return seen.detail.rfind("reading ", 0) == 0; }, 20000,
                     "the readings counted"))
        return;
      readingDetail = detail();
      if (!o.WaitFor(is(S::Done), 60000, "the second verdict")) return;
      o.Key("Escape");
    });
  };
  QTimer::singleShot(0, [&] {
    dlg.DoModal();
    QApplication::quit();
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] { dlg.EndDialogUnasked(ui::IDCANCEL); });
  guard.start(150000);
  QApplication::exec();
  if (user.joinable()) user.join();
  watch.stop();
  serialcom::SetIdleHandler({});
  host.onModalShown = nullptr;

  ASSERT_TRUE(op) << "the window was never shown";
  std::string said = "\n  scan: \"" + scanDetail + "\", Cancelling after " + std::to_string(cancellingMs) +
                     " ms, verdict after " + std::to_string(endedMs) + " ms; prompt left after " +
                     std::to_string(promptLeftMs) + " ms for \"" + afterEnter + "\", then \"" + readingDetail + "\"";
  for (const auto& f : op->failures) said += "\n  " + f;
  for (const auto& b : boxes) said += "\n  box: " + b;
  EXPECT_TRUE(op->failures.empty()) << said;
  // Taken at once (0.2 s on an idle machine; generous on a loaded one), and
  // the scan stops within a question or two, not at its end 15 s later.
  EXPECT_GE(cancellingMs, 0) << said;
  EXPECT_LT(cancellingMs, 1500) << said;
  EXPECT_LT(endedMs, 5000) << said;
  EXPECT_NE(scanDetail.find("scanning the bus: "), std::string::npos) << said;
  EXPECT_LT(promptLeftMs, 1500) << said;
  EXPECT_EQ(afterEnter.rfind("Step 5 of 6: measure / ", 0), 0u) << said;
  EXPECT_EQ(readingDetail.rfind("reading ", 0), 0u) << said;
  EXPECT_EQ(dlg.Passed(), 1) << said;
  EXPECT_EQ(dlg.Cancelled(), 1) << said;
  EXPECT_EQ(dlg.Failed(), 0) << said;
  const station::TProbeResult* last = dlg.LastProbe();
  ASSERT_NE(last, nullptr) << said;
  EXPECT_TRUE(last->passed) << last->reason << said;
  std::ifstream log(folder + "station-EN.csv");
  std::vector<std::string> lines;
  for (std::string l; std::getline(log, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u) << said;
  EXPECT_NE(lines[1].find("aborted at step 1"), std::string::npos) << lines[1];
  for (const auto& s : op->shots) std::printf("shot %s\n", s.c_str());
  sim::ForgetSimBuses();
  std::filesystem::remove_all(folder);
}

}  // namespace
