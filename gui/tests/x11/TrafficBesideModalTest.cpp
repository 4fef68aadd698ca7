// The "Bus Traffic" window of the real main frame on a real X server stays
// usable while a modal dialog is open (the probe list is one during every
// operation): Pause, scrolling with the wheel and Clear, done through the X
// server with xdotool as a user would, reach it. A picture of the window is
// taken by its id (ImageMagick's import) into the shot folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "gui/QtHost.h"
#include "gui/Renderer.h"
#include "gui/tests/x11/ShippedConfig.h"
#include "gui/tests/x11/XServer.h"
#include "shell/BusTrafficDlg.h"
#include "shell/MainFrame.h"

namespace {

// Hands an event to whatever traffic observer is installed now.
void Observe(const buslink::TrafficEvent& e) {
  auto current = buslink::SetTrafficObserver(nullptr);
  buslink::SetTrafficObserver(current);
  if (current) current(e);
}

QWidget* WindowTitled(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == title) return w;
  return nullptr;
}

// xdotool's command for a click (or wheel step) at `at` within window `window`.
std::string Click(QWidget* window, QPoint at, int button, int repeat = 1) {
  return "xdotool mousemove --sync --window " + std::to_string(window->winId()) + " " + std::to_string(at.x()) +
         " " + std::to_string(at.y()) + " click --repeat " + std::to_string(repeat) + " --delay 60 " +
         std::to_string(button);
}

TEST(TrafficBesideModal, PauseWheelAndClearReachTheTrafficWindowWhileAModalDialogIsOpen) {
  gui::QtHost host;
  const TStartupPaths paths = gui::xtest::ShippedConfigFolder("traffic");
  CMainFrame frame(paths);
  gui::FrameWindow window(frame);
  host.SetMainWindow(&window);
  frame.OnCreate();
  window.ShowCentered();

  ASSERT_TRUE(frame.Command(CMainFrame::ID_BUS_TRAFFIC));
  CBusTrafficDlg* traffic = frame.TrafficWindow();
  ASSERT_NE(traffic, nullptr);
  // More frames than the list shows at once.
  const uint8_t request[7] = {0xFD, 0x02, 0x00, 0x30, 0x75, 0x00, 0x2C};
  for (int i = 0; i < 200; ++i)
    Observe(buslink::TrafficEvent{buslink::TrafficDirection::Sent, static_cast<uint64_t>(5000 + 10 * i), request, 7,
                                  7, 0, 0});
  QElapsedTimer shown;
  shown.start();
  while (traffic->FramesWaiting() > 0 && shown.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_EQ(traffic->FramesWaiting(), 0u);
  QWidget* tw = WindowTitled(QStringLiteral("Bus Traffic"));
  ASSERT_NE(tw, nullptr);
  tw->move(0, 0);  // beside the modal dialog, which goes below it
  auto* dw = dynamic_cast<gui::DialogWindow*>(tw);
  ASSERT_NE(dw, nullptr);
  QWidget* pause = dw->Main().WidgetFor(CBusTrafficDlg::IDC_TRAFFIC_PAUSE);
  QWidget* clear = dw->Main().WidgetFor(CBusTrafficDlg::IDC_TRAFFIC_CLEAR);
  auto* list = dynamic_cast<QTableView*>(dw->Main().WidgetFor(CBusTrafficDlg::IDC_TRAFFIC_LIST));
  ASSERT_TRUE(pause && clear && list);
  const int bottom = list->verticalScrollBar()->maximum();
  ASSERT_GT(bottom, 0) << "the list does not scroll";

  ui::Dialog modal(905, "Probe List");
  modal.SetLayout(ui::lay::Column({ui::lay::Static(1001, "A modal dialog beside the traffic window"),
                                   ui::lay::ButtonRow({ui::lay::Button(ui::IDCANCEL, "Close")})}));
  std::thread user;
  std::atomic<bool> userDone{false};
  std::atomic<int> failedCommands{0};
  bool pausedSeen = false;
  int lowestScroll = bottom;
  std::string shot;
  QTimer watch;
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& mw) {
    mw.move(200, tw->frameGeometry().bottom() + 40);
    QApplication::processEvents();
    const auto center = [&](QWidget* w) { return w->mapTo(tw, w->rect().center()); };
    const std::string steps[] = {Click(tw, center(pause), 1), Click(tw, center(list), 4, 5), Click(tw, center(clear), 1)};
    user = std::thread([&userDone, &failedCommands, steps] {
      for (const std::string& cmd : steps) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        if (std::system(cmd.c_str()) != 0) ++failedCommands;
      }
      userDone = true;
    });
    // What the window shows while the modal dialog waits for the user;
    // generous time on a loaded machine.
    QObject::connect(&watch, &QTimer::timeout, [&, elapsed = std::make_shared<QElapsedTimer>()] {
      if (!elapsed->isValid()) elapsed->start();
      pausedSeen = pausedSeen || traffic->Paused();
      lowestScroll = std::min(lowestScroll, list->verticalScrollBar()->value());
      const bool done = userDone && traffic->Frames().empty();
      if (!done && elapsed->elapsed() < 30000) return;
      watch.stop();
      QApplication::processEvents();
      shot = gui::xtest::ShotPath("traffic-beside-modal").toStdString();
      const std::string cmd = "import -window " + std::to_string(tw->winId()) + " " + shot;
      if (std::system(cmd.c_str()) != 0) shot.clear();
      d.EndDialog(ui::IDCANCEL);
    });
    watch.start(50);
  };
  modal.DoModal();
  host.onModalShown = nullptr;
  if (user.joinable()) user.join();
  const size_t framesLeft = traffic->Frames().size();
  const std::string count = traffic->GetDlgItemText(CBusTrafficDlg::IDC_TRAFFIC_COUNT);
  host.SetMainWindow(nullptr);
  std::filesystem::remove_all(paths.programFolder);

  EXPECT_EQ(failedCommands.load(), 0) << "xdotool failed";
  EXPECT_TRUE(pausedSeen) << "Pause did not reach the window; it says \"" << count << "\"";
  EXPECT_LT(lowestScroll, bottom) << "the wheel did not scroll the list up from row " << bottom;
  EXPECT_EQ(framesLeft, 0u) << "Clear did not reach the window; it says \"" << count << "\"";
  EXPECT_EQ(count, "0 frames, paused");
  ASSERT_FALSE(shot.empty()) << "import could not take the window";
  const QImage picture(QString::fromStdString(shot));
  ASSERT_FALSE(picture.isNull()) << shot;
  EXPECT_GT(gui::xtest::Colours(picture), 1) << "the window is one colour in " << shot;
}

}  // namespace
