// Windows shown while the bus waits, on a real X server: each is painted
// soon after it is shown and stays painted while the wait goes on, and the
// input that started a wait acts once. The offscreen platform cannot show
// this: it paints nothing a user sees. Windows are grabbed from the X server
// by their id (what the screen shows of them); how long each stood unpainted
// is printed, not judged.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "buslink/BusLinkHooks.h"
#include "shell/BusLinkMessages.h"
#include "params/GetSetPara.h"
#include "kit/ProgDlg.h"
#include "sim/SimLine.h"
#include "measure/TestPage.h"
#include "gui/QtHost.h"
#include "gui/Renderer.h"
#include "serialcom/SerialPort.h"
#include "gui/tests/x11/XServer.h"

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

// Every window shown is grabbed 300 ms and 900 ms after it shows, by its id
// (margins for a loaded machine: the program paints within a few ms).
constexpr int kFirstGrabMs = 300;
constexpr int kLaterGrabMs = 900;
// No test waits longer than this for what it expects.
constexpr int kPatienceMs = 30000;

void ExpectPainted(Grabber& grabber, const std::string& name) {
  ASSERT_TRUE(grabber.Settle(5000)) << "grabs not made";
  int grabbed = 0;
  for (const auto& shot : grabber.Shots()) {
    const std::string label = shot.what + " " + std::to_string(shot.afterMs) + " ms after it showed";
    if (shot.image.isNull()) continue;  // gone already: a short wait
    ++grabbed;
    const QString path =
        gui::xtest::ShotPath(name + "-" + shot.what + "-" + std::to_string(shot.afterMs) + "ms");
    shot.image.save(path);
    EXPECT_GT(gui::xtest::Colours(shot.image), 1)
        << label << ": one colour #" << std::hex << (shot.image.pixel(0, 0) & 0xFFFFFFu) << std::dec << " over "
        << shot.image.width() << "x" << shot.image.height() << " pixels, see " << path.toStdString();
  }
  int seen = 0;
  for (const auto& first : grabber.FirstPaints()) {
    if (!first.seen) {
      std::printf("[ report ] %s: %s gone before it could be grabbed\n", name.c_str(), first.what.c_str());
      continue;
    }
    ++seen;
    EXPECT_GE(first.afterMs, 0) << first.what << " was seen only in one colour";
    if (first.afterMs >= 0)
      std::printf("[ report ] %s: %s first seen painted %d ms after it showed\n", name.c_str(),
                  first.what.c_str(), first.afterMs);
  }
  EXPECT_GT(seen + grabbed, 0) << "no window was grabbed";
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
// fails with their texts instead of waiting for a click. Ending the test
// sheet with a reading that is in no file asks first; that is answered Yes.
struct UnexpectedBoxes {
  explicit UnexpectedBoxes(gui::QtHost& host) {
    host.answerBox = [this](const ui::MessageBoxRequest& r) {
      if (r.text == expected) return -1;  // shown
      if (r.text.ends_with("Close without saving them?")) return int(ui::IDYES);
      if (r.text.ends_with("Save them before closing?")) return int(ui::IDNO);  // closed without them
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
  shell::BusLinkMessageRoute messages;
};

// Brings the test sheet's "Test" page to the front, as its tab's click does.
void ShowTestPage(gui::DialogWindow& w) {
  auto* tabs = w.findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  tabs->setCurrentIndex(1);
  QApplication::processEvents();
}

// A click as the user makes it: through the X server at the widget's middle.
void ClickOnScreen(QWidget* w) {
  ASSERT_NE(w, nullptr);
  const QPoint at = w->mapToGlobal(w->rect().center());
  const std::string cmd = "xdotool mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                          " click 1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd << " (tools/install-deps.sh installs xdotool)";
}

// The same, from a thread of its own after a pause: the user acts whether or
// not the program is handling its events.
std::thread ActLater(int ms, std::string xdotoolArguments) {
  return std::thread([ms, xdotoolArguments] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    const std::string cmd = "xdotool " + xdotoolArguments;
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
  });
}

// A click in a widget, given by its window's id and its place in that
// window, so that it lands right wherever the window has moved meanwhile.
std::string ClickAt(QWidget* w) {
  const QPoint at = w->mapTo(w->window(), w->rect().center());
  return "mousemove --sync --window " + std::to_string(w->window()->winId()) + " " + std::to_string(at.x()) + " " +
         std::to_string(at.y()) + " click 1";
}

// Looks every 50 ms, from the event loop, whether `done` holds; then (or
// after kPatienceMs, a failure naming `awaited`) the dialog ends.
void EndWhen(QObject* owner, ui::Dialog& dialog, std::function<bool()> done, std::string awaited,
             std::shared_ptr<QElapsedTimer> since = nullptr) {
  if (!since) {
    since = std::make_shared<QElapsedTimer>();
    since->start();
  }
  QTimer::singleShot(50, owner, [owner, &dialog, done, awaited, since] {
    if (done()) {
      dialog.EndDialog(ui::IDCANCEL);
    } else if (since->elapsed() > kPatienceMs) {
      ADD_FAILURE() << "waited " << kPatienceMs << " ms for " << awaited;
      dialog.EndDialog(ui::IDCANCEL);
    } else {
      EndWhen(owner, dialog, done, awaited, since);
    }
  });
}

TEST(PaintDuringWait, SingleMeasureProgressWindow) {
  RealTimeBus t;
  // In the program's demo medium, as `kavratool --simulate` starts.
  t.simBus->Probes()[0]->SetMedium(sim::Medium::WetGlassBeads());
  gui::QtHost host;
  IdleHandlerScope idle(host);
  Grabber grabber({kFirstGrabMs, kLaterGrabMs});
  int shown = 0;
  host.onWindowShown = [&](QWidget& w) {
    ++shown;
    grabber.Watch(static_cast<uint32_t>(w.winId()), "progress");
  };
  UnexpectedBoxes boxes(host);
  CTestSheet sheet(t.bus, 30000, TConfiguration::AtConstruction("/tmp/"));
  host.onModalShown = [&](ui::Dialog&, gui::DialogWindow& w) {
    QApplication::setActiveWindow(&w);
    ShowTestPage(w);
    ClickOnScreen(w.PageBinder(&sheet.m_TestPage)->WidgetFor(CTestPage::IDC_SINGLE_MEASURE));
    EndWhen(&w, sheet, [&, window = &w] {
      const bool done = sheet.m_TestPage.List(CTestPage::IDC_LIST).GetItemCount() > 0 || !boxes.texts.empty();
      if (done) gui::xtest::ImportShot(*window, "item8-test-page-reading-in-wet-beads");
      return done;
    }, "the reading's row");
  };
  sheet.DoModal();
  EXPECT_TRUE(boxes.texts.empty()) << boxes.Said();
  EXPECT_EQ(shown, 1);
  ExpectPainted(grabber, "single-measure");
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
    EndWhen(&w, d, [&d, &boxes, rowsBefore] {
      return d.List(CGetSetPara::IDC_VALUE_LIST).GetItemCount() != rowsBefore || !boxes.texts.empty();
    }, "the values");
  };
  console.DoModal();
  EXPECT_TRUE(boxes.texts.empty()) << boxes.Said();
  ExpectPainted(grabber, "console-get-parameter");
}

// The console's group chosen as a technician does it with the keyboard: a
// click opens the group list, Down and Return choose the next group, whose
// table is read once the choice has rested; the
// wait box is painted meanwhile, and the key acts once: afterwards the
// console is still open, shows the table and has read no values. Where the
// box stood, the screen shows the console again, as Qt draws it.
TEST(PaintDuringWait, ConsoleGroupChosenWithTheKeyboard) {
  RealTimeBus t;
  gui::QtHost host;
  IdleHandlerScope idle(host);
  Grabber grabber({kFirstGrabMs, kLaterGrabMs});
  int waitBoxes = 0;
  QRect boxOnScreen;
  host.onWindowShown = [&](QWidget& w) {
    ++waitBoxes;
    boxOnScreen = QRect(w.mapToGlobal(QPoint(0, 0)), w.size());
    grabber.Watch(static_cast<uint32_t>(w.winId()), "wait");
  };
  QImage left, drawn;  // where the box stood: the screen, and Qt's own drawing
  CGetSetPara console(t.bus, 30000);
  UnexpectedBoxes boxes(host);
  std::vector<std::thread> user;
  bool endedByTest = false;
  int tableRows = 0;
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    QApplication::setActiveWindow(&w);
    auto* group = qobject_cast<QComboBox*>(w.Main().WidgetFor(CGetSetPara::IDC_GROUP));
    ASSERT_NE(group, nullptr);
    ClickOnScreen(group);
    user.push_back(ActLater(500, "key Down Return"));
    // Once the table is there, a second more for anything the key still does.
    auto tableAt = std::make_shared<QElapsedTimer>();
    EndWhen(&w, d, [&, tableAt] {
      if (!boxes.texts.empty()) return endedByTest = true;
      tableRows = d.List(CGetSetPara::IDC_TABLE_LIST).GetItemCount();
      if (tableRows == 0) return false;
      if (!tableAt->isValid()) tableAt->start();
      if (tableAt->elapsed() <= 1000) return false;
      const QRect place(w.mapFromGlobal(boxOnScreen.topLeft()), boxOnScreen.size());
      xcb_connection_t* c = xcb_connect(nullptr, nullptr);
      left = gui::xtest::GrabWindow(c, static_cast<uint32_t>(w.winId())).copy(place);
      xcb_disconnect(c);
      drawn = w.grab(place).toImage().convertToFormat(QImage::Format_RGB32);
      return endedByTest = true;
    }, "the group's table");
  };
  const int result = console.DoModal();
  for (auto& u : user) u.join();
  EXPECT_TRUE(boxes.texts.empty()) << boxes.Said();
  EXPECT_TRUE(endedByTest) << "the console closed by itself (result " << result << ") after the group was chosen, "
                           << tableRows << " table rows shown";
  EXPECT_GT(tableRows, 0);
  EXPECT_EQ(console.List(CGetSetPara::IDC_VALUE_LIST).GetItemCount(), 0) << "the Return key also read the values";
  EXPECT_EQ(waitBoxes, 1) << "wait boxes shown";
  ExpectPainted(grabber, "console-group-by-keyboard");
  if (!left.isNull() && !drawn.isNull()) {
    int differ = 0;
    for (int y = 0; y < std::min(left.height(), drawn.height()); ++y)
      for (int x = 0; x < std::min(left.width(), drawn.width()); ++x)
        differ += (left.pixel(x, y) & 0xFFFFFFu) != (drawn.pixel(x, y) & 0xFFFFFFu);
    const QString path = gui::xtest::ShotPath("console-group-by-keyboard-where-the-box-was");
    left.save(path);
    EXPECT_EQ(differ, 0) << differ << " of " << left.width() * left.height()
                         << " pixels where the wait box stood differ from the console's drawing, see "
                         << path.toStdString();
  }
}

// "Stop Cycle" clicked during a reading of a cycle: the question comes at
// once, painted, while the reading goes on on the bus behind it; the
// reading's result then appears and Yes stops the cycle after that reading.
// Times are taken on one clock: the click (while xdotool ran), the box shown,
// and the reading's end (the last reply on the bus before the result).
TEST(PaintDuringWait, StopQuestionInsideACycle) {
  RealTimeBus t;
  gui::QtHost host;
  IdleHandlerScope idle(host);
  Grabber grabber({kFirstGrabMs, kLaterGrabMs});
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const auto msNow = [start] {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  };
  // Every reply's end on the bus (the exchanges run on this thread).
  std::vector<long long> replies;
  const buslink::TrafficObserver previousObserver =
      buslink::SetTrafficObserver([&](const buslink::TrafficEvent& e) {
        if (e.direction == buslink::TrafficDirection::Verdict) replies.push_back(msNow());
      });
  std::vector<std::thread> user;
  std::atomic<long long> clickFrom{-1}, clickedAt{-1};
  long long shownAt = -1, rowAt = -1, readingEnd = -1;
  size_t repliesAtQuestion = 0;
  std::string statusAtQuestion;
  int progressWindows = 0;
  int questions = 0;
  CProgDlg* progress = nullptr;
  QRect boxOnScreen, progressOnScreen;
  host.onWindowShown = [&](QWidget& w) {
    auto* box = qobject_cast<QMessageBox*>(&w);
    if (!box) {
      // The first reading's window: its Stop Cycle is clicked 300 ms on.
      if (++progressWindows != 1) return;
      auto* window = dynamic_cast<gui::DialogWindow*>(&w);
      ASSERT_NE(window, nullptr);
      progress = dynamic_cast<CProgDlg*>(&window->Dlg());
      grabber.Watch(static_cast<uint32_t>(w.winId()), "progress");
      const std::string click = "xdotool " + ClickAt(window->Main().WidgetFor(ui::IDCANCEL));
      user.push_back(std::thread([&clickFrom, &clickedAt, &msNow, click] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        clickFrom = msNow();
        if (std::system(click.c_str()) != 0) ADD_FAILURE() << click;
        clickedAt = msNow();
      }));
      return;
    }
    ++questions;
    shownAt = msNow();
    repliesAtQuestion = replies.size();
    if (progress && progress->IsOpen()) statusAtQuestion = progress->GetDlgItemText(CProgDlg::IDC_PROGDLG_STATUS);
    EXPECT_EQ(box->text().toStdString(), "Are you sure to stop?");
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    grabber.Watch(static_cast<uint32_t>(box->winId()), "question");
    // Where it stands once shown: beside the progress window, whose
    // "Now Measuring" stays in sight.
    QTimer::singleShot(kFirstGrabMs, box, [&, box] {
      boxOnScreen = box->frameGeometry();
      if (gui::DialogWindow* window = host.WindowOf(progress)) progressOnScreen = window->frameGeometry();
    });
    // The technician reads it, then answers Yes with its key.
    user.push_back(ActLater(kLaterGrabMs + 300, "key y"));
  };
  UnexpectedBoxes boxes(host);
  boxes.expected = "Are you sure to stop?";
  CTestSheet sheet(t.bus, 30000, TConfiguration::AtConstruction("/tmp/"));
  host.onModalShown = [&](ui::Dialog&, gui::DialogWindow& w) {
    QApplication::setActiveWindow(&w);
    ShowTestPage(w);
    ClickOnScreen(w.PageBinder(&sheet.m_TestPage)->WidgetFor(CTestPage::IDC_CYCLE_MEASURE));
    EndWhen(&w, sheet, [&] {
      if (rowAt < 0 && sheet.m_TestPage.List(CTestPage::IDC_LIST).GetItemCount() > 0) {
        rowAt = msNow();
        if (!replies.empty()) readingEnd = replies.back();
      }
      return (questions > 0 && !sheet.m_TestPage.Cycling()) || !boxes.texts.empty();
    }, "the question and the cycle's end");
  };
  sheet.DoModal();
  for (auto& u : user) u.join();
  buslink::SetTrafficObserver(previousObserver);
  const std::string saw = "click made between " + std::to_string(clickFrom.load()) + " and " +
                          std::to_string(clickedAt.load()) + " ms, question shown at " +
                          std::to_string(shownAt) + " ms, the reading's last reply at " + std::to_string(readingEnd) +
                          " ms, its row at " + std::to_string(rowAt) + " ms (" + std::to_string(replies.size()) +
                          " replies in all, " + std::to_string(repliesAtQuestion) + " before the question)";
  std::printf("[ report ] stop-question: %s\n", saw.c_str());
  EXPECT_TRUE(boxes.texts.empty()) << boxes.Said();
  EXPECT_EQ(questions, 1) << saw;
  // The click landed in the first reading, and the question came before that
  // reading's last reply: the bus went on while it was shown.
  EXPECT_GE(clickedAt.load(), 0) << saw;
  EXPECT_LT(clickedAt.load(), readingEnd) << "the click came after the reading; " << saw;
  EXPECT_GE(shownAt, 0) << saw;
  EXPECT_LT(shownAt, readingEnd) << "the question waited for the reading; " << saw;
  EXPECT_GT(replies.size(), repliesAtQuestion) << "no reply came after the question was shown; " << saw;
  EXPECT_EQ(statusAtQuestion, "Now Measuring,Please Wait 5s ...") << saw;
  EXPECT_TRUE(boxOnScreen.isValid() && progressOnScreen.isValid());
  EXPECT_FALSE(boxOnScreen.intersects(progressOnScreen))
      << "the question at (" << boxOnScreen.x() << ", " << boxOnScreen.y() << ") " << boxOnScreen.width() << "x"
      << boxOnScreen.height() << " covers the progress window at (" << progressOnScreen.x() << ", "
      << progressOnScreen.y() << ") " << progressOnScreen.width() << "x" << progressOnScreen.height();
  // The reading completed (its row is shown) and Yes stopped the cycle after it.
  EXPECT_EQ(sheet.m_TestPage.List(CTestPage::IDC_LIST).GetItemCount(), 1) << saw;
  EXPECT_EQ(sheet.m_TestPage.Lines().DisplayCount(), 1u) << saw;
  EXPECT_EQ(progressWindows, 1) << "a second reading started; " << saw;
  ExpectPainted(grabber, "stop-question");
}

}  // namespace
