// The bus scan of the real main frame on a real X server, on the simulated
// bus of `kavratool --simulate`: the scan window is painted, and its Cancel,
// clicked through the X server two seconds in, brings the probe list within
// a second.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "shell/BusLinkMessages.h"
#include "shell/MainFrame.h"
#include "shell/ModulelistDialog.h"
#include "kit/ProgDlg.h"
#include "gui/QtHost.h"
#include "gui/Renderer.h"
#include "serialcom/SerialPort.h"
#include "sim/SimLine.h"
#include "gui/tests/x11/ShippedConfig.h"
#include "gui/tests/x11/XServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The scan is started from the event loop below, its window is watched and clicked from a second
// thread, and the probe list that follows is inspected and closed from the modal hook.
TEST(ScanCancel, CancelTwoSecondsIntoAScanShowsTheProbeListWithinASecond) {
  std::string error;
  // The simulated COM1 carries three probes in the demo medium, so the scan has probes to find on
  // the port the shipped configuration opens.
  ASSERT_TRUE(sim::ServeComPort("com1", std::string("30000,30001,45000;medium=") + sim::kDemoMedium, error)) << error;
  gui::QtHost host;
  shell::BusLinkMessageRoute messages;
  // While the bus waits, the idle handler pumps the host's events, so the scan window can paint
  // and take the Cancel click mid-scan.
  serialcom::SetIdleHandler([&host] { host.PumpEvents(); });
  std::vector<std::string> boxes;
  // Every box is answered OK at once and its text kept; the test expects none.
  host.answerBox = [&](const ui::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return int(ui::IDOK);
  };

  const TStartupPaths paths = gui::xtest::ShippedConfigFolder("scan");
  CMainFrame frame(paths);
  gui::FrameWindow window(frame);
  host.SetMainWindow(&window);
  frame.OnCreate();
  window.ShowCentered();

  // Both grabs, at 300 and 1900 ms, come before the click at 2000 ms, so the scan window should
  // still be open for each.
  gui::xtest::Grabber grabber({300, 1900});
  std::thread user;
  std::atomic<int64_t> clickedAt{0};
  host.onWindowShown = [&](QWidget& w) {
    auto* progress = dynamic_cast<gui::DialogWindow*>(&w);
    // Once the click thread has started, user is joinable, so any later progress window is neither
    // watched nor clicked.
    if (!progress || progress->Dlg().ResourceId() != CProgDlg::IDD || user.joinable()) return;
    grabber.Watch(static_cast<uint32_t>(w.winId()), "scan");
    QWidget* cancel = progress->Main().WidgetFor(ui::IDCANCEL);
    ASSERT_NE(cancel, nullptr);
    // The click point is taken relative to the window and sent with --window, so it still lands on
    // Cancel if the window has moved.
    const QPoint at = cancel->mapTo(&w, cancel->rect().center());
    const std::string cmd = "xdotool mousemove --sync --window " + std::to_string(w.winId()) + " " +
                            std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1";
    user = std::thread([cmd, &clickedAt] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2000));
      // The time is stored before xdotool runs, so the measured delay also includes xdotool's own
      // time; 0 means no click was made.
      clickedAt = Clock::now().time_since_epoch().count();
      if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    });
  };
  int64_t listAt = 0;
  int rows = -1;
  // The time and the row count of list 1009 are taken first, then the list is ended so the scan
  // call can return.
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    listAt = Clock::now().time_since_epoch().count();
    rows = d.List(1009).GetItemCount();
    QApplication::processEvents();
    w.grab().save(gui::xtest::ShotPath("scan-cancelled-probe-list"));
    gui::xtest::ImportShot(w, "item6-7-probe-list-after-cancelled-scan");
    d.EndDialog(ui::IDCANCEL);
  };
  const auto started = Clock::now();
  // The zero-delay timer runs the scan inside the event loop; quitting after it returns ends exec.
  QTimer::singleShot(0, &window, [&] { frame.OnScanQrb(); QApplication::quit(); });
  QApplication::exec();
  if (user.joinable()) user.join();
  // The idle handler holds a reference to host, so it is cleared before host goes out of scope.
  serialcom::SetIdleHandler({});
  host.SetMainWindow(nullptr);
  sim::ForgetSimBuses();
  std::filesystem::remove_all(paths.programFolder);

  // Converts a difference of steady-clock ticks to ms; for example, a list shown 400 ms of ticks
  // after the click gives 400, inside the 1000 ms limit.
  const auto ms = [](int64_t ticks) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration(ticks)).count();
  };
  std::string said;
  for (const auto& b : boxes) said += "\n  box: " + b;
  ASSERT_NE(clickedAt.load(), 0) << "no scan window was shown" << said << "\n  list shown: " << (listAt != 0) << " rows " << rows << " port open " << frame.m_bPortOpened << " " << frame.m_PortName;
  ASSERT_NE(listAt, 0) << "no probe list was shown";
  const auto afterClick = ms(listAt - clickedAt.load());
  const auto wholeScan = ms(listAt - started.time_since_epoch().count());
  EXPECT_LT(afterClick, 1000) << "the probe list came " << afterClick << " ms after Cancel, " << wholeScan
                              << " ms after the scan began";
  EXPECT_EQ(rows, 0) << "the scan was cancelled before the serial numbers were asked";
  EXPECT_TRUE(boxes.empty()) << said;
  ASSERT_TRUE(grabber.Settle(5000));
  for (const auto& shot : grabber.Shots()) {
    ASSERT_FALSE(shot.image.isNull()) << shot.afterMs << " ms";
    shot.image.save(gui::xtest::ShotPath("scan-" + std::to_string(shot.afterMs) + "ms"));
    EXPECT_GT(gui::xtest::Colours(shot.image), 1) << "scan window one colour " << shot.afterMs << " ms after it showed";
  }
}

}  // namespace
