// Windows shown while the bus waits, on a real X server: each is painted
// within a moment of being shown and stays painted while the wait goes on.
// The offscreen platform cannot show this: it paints nothing a user sees.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "BusLinkMessages.h"
#include "GetSetPara.h"
#include "ProgDlg.h"
#include "SimLine.h"
#include "TestPage.h"
#include "QtHost.h"
#include "Renderer.h"
#include "SerialPort.h"
#include "XServer.h"

namespace {

using gui::xtest::Grabber;

// The serial layer's idle handler pumps the host while a wait runs, as the
// program sets it up.
class IdleHandlerScope {
 public:
  explicit IdleHandlerScope(gui::QtHost& host) {
    serialcom::SetIdleHandler([&host] { host.PumpEvents(); });
  }
  ~IdleHandlerScope() { serialcom::SetIdleHandler(nullptr); }
};

// Every window shown is grabbed 150 ms and 900 ms after it shows, by its id.
constexpr int kFirstGrabMs = 150;
constexpr int kLaterGrabMs = 900;

void ExpectPainted(Grabber& grabber, const std::string& name) {
  ASSERT_TRUE(grabber.Settle(5000)) << "grabs not made";
  int grabbed = 0;
  for (const auto& shot : grabber.Shots()) {
    const std::string label = shot.what + " " + std::to_string(shot.afterMs) + " ms after it showed";
    if (shot.image.isNull()) {
      // Gone already (a short wait); the first grab must find it.
      EXPECT_NE(shot.afterMs, kFirstGrabMs) << label << ": not viewable";
      continue;
    }
    ++grabbed;
    shot.image.save(gui::xtest::ShotPath(name + "-" + shot.what + "-" + std::to_string(shot.afterMs) + "ms"));
    EXPECT_GT(gui::xtest::Colours(shot.image), 1)
        << label << ": one colour " << std::hex << shot.image.pixel(0, 0) << " over " << std::dec
        << shot.image.width() << "x" << shot.image.height() << " pixels";
  }
  EXPECT_GT(grabbed, 0) << "no window was grabbed";
}

// Runs `body` inside a shown modal page with one button.
void WithPage(gui::QtHost& host, const std::function<void(ui::Dialog&)>& body) {
  ui::Dialog page(159, "Test");
  page.SetLayout(ui::lay::Column({ui::lay::Button(1201, "Single Measure"),
                                  ui::lay::ButtonRow({ui::lay::Button(ui::IDCANCEL, "Close")})}));
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow&) {
    body(d);
    d.EndDialog(ui::IDOK);
  };
  page.DoModal();
  host.onModalShown = nullptr;
}

TEST(PaintDuringWait, ProgressWindowOverAPage) {
  gui::QtHost host;
  IdleHandlerScope idle(host);
  Grabber grabber({kFirstGrabMs, kLaterGrabMs});
  host.onWindowShown = [&](QWidget& w) { grabber.Watch(static_cast<uint32_t>(w.winId()), "progress"); };
  WithPage(host, [&](ui::Dialog& page) {
    CProgDlg progress;
    progress.Create(&page);
    progress.SetStatus("Now Measuring,Please Wait 5s ...");
    progress.SetRange(1, 10);
    progress.SetPos(3);
    serialcom::SteadyClock::Instance().SleepMs(1500);
    progress.DestroyWindow();
  });
  ExpectPainted(grabber, "progress-over-page");
}

// Message boxes nobody expects are answered at once and kept, so that a test
// fails with their texts instead of waiting for a click.
struct UnexpectedBoxes {
  explicit UnexpectedBoxes(gui::QtHost& host) {
    host.answerBox = [this](const ui::MessageBoxRequest& r) {
      if (r.text == expected) return -1;  // shown
      texts.push_back(r.text);
      return int(ui::IDOK);
    };
  }
  std::string Said() const {
    std::string all;
    for (const auto& t : texts) all += "\n  box: " + t;
    return all;
  }
  std::string expected;
  std::vector<std::string> texts;
};

// A bus of simulated probes at real line timing, as `kavratool --simulate` has.
struct RealTimeBus {
  RealTimeBus() {
    sim::ProbeSetup setup;
    setup.serialNo = 30000;
    simBus->AddProbe(setup);
    bus.m_SerialPort.Attach(std::make_unique<sim::SimLine>(simBus, sim::Timing::kRealTime), "sim:30000");
  }
  std::shared_ptr<sim::Bus> simBus = std::make_shared<sim::Bus>(1);
  CQRBBus bus;
  app::BusLinkMessageRoute messages;
};

// A click as the user makes it: through the X server at the widget's middle.
void ClickOnScreen(QWidget* w) {
  ASSERT_NE(w, nullptr);
  const QPoint at = w->mapToGlobal(w->rect().center());
  const std::string cmd = "xdotool mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                          " click 1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd << " (tools/install-deps.sh installs xdotool)";
}

// Runs `until` every 50 ms from the event loop until it returns true.
void Poll(QObject* owner, std::function<bool()> until) {
  QTimer::singleShot(50, owner, [owner, until] {
    if (!until()) Poll(owner, until);
  });
}

TEST(PaintDuringWait, ConsoleWaitBoxOfGetParameter) {
  RealTimeBus t;
  gui::QtHost host;
  IdleHandlerScope idle(host);
  Grabber grabber({kFirstGrabMs, kLaterGrabMs});
  host.onWindowShown = [&](QWidget& w) { grabber.Watch(static_cast<uint32_t>(w.winId()), "wait"); };
  CGetSetPara console(t.bus, 30000);
  UnexpectedBoxes boxes(host);
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    QApplication::setActiveWindow(&w);
    auto* group = qobject_cast<QComboBox*>(w.Main().WidgetFor(CGetSetPara::IDC_GROUP));
    ASSERT_NE(group, nullptr);
    group->setCurrentIndex(1);
    emit group->activated(1);
    const int rowsBefore = d.List(CGetSetPara::IDC_VALUE_LIST).GetItemCount();
    ClickOnScreen(w.Main().WidgetFor(CGetSetPara::IDC_GET_PARAMETER));
    Poll(&w, [&d, &boxes, rowsBefore] {
      if (d.List(CGetSetPara::IDC_VALUE_LIST).GetItemCount() == rowsBefore && boxes.texts.empty()) return false;
      d.EndDialog(ui::IDCANCEL);
      return true;
    });
  };
  console.DoModal();
  EXPECT_TRUE(boxes.texts.empty()) << boxes.Said();
  ExpectPainted(grabber, "console-get-parameter");
}

}  // namespace
