// Input made while the bus waits, through real widgets: it is held while the
// serial idle handler pumps, and when the loop next looks for messages it
// goes to the window under the pointer then. A cycle opens a new progress
// window for every reading at the same place, so a "Stop Cycle" click made
// during a reading must reach the next window's button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "kit/ProgDlg.h"
#include "gui/QtHost.h"
#include "gui/Renderer.h"
#include "serialcom/SerialPort.h"

namespace {

constexpr int kSingle = 1201;

// The serial layer's idle handler pumps the host while a wait runs, as the
// program sets it up.
class IdleHandlerScope {
 public:
  explicit IdleHandlerScope(gui::QtHost& host) {
    serialcom::SetIdleHandler([&host] { host.PumpEvents(); });
  }
  ~IdleHandlerScope() { serialcom::SetIdleHandler(nullptr); }
};

// One reading's bus wait: a blocking wait with the idle handler running.
void BusWait() { serialcom::SteadyClock::Instance().SleepMs(80); }

struct CycleResult {
  int readings = 0;
  int asked = 0;
};

// The test page's cycle: per reading a progress window over the page with
// "Stop Cycle", the check before the reading, the reading, the window closed.
// The window is a plain progress window whose button only reads "Stop
// Cycle": its press waits among the held input for the check, as every
// Cancel does (a CreateStopCycle window acts at once, see below).
// `duringReading` runs inside the idle handler's pumping of reading `n`.
CycleResult RunCycle(gui::QtHost& host, ui::Dialog& page, int maxReadings, int answer,
                     const std::function<void(int, CProgDlg&)>& duringReading) {
  CycleResult r;
  host.answerBox = [&](const ui::MessageBoxRequest& box) {
    EXPECT_EQ(box.text, "Are you sure to stop?");
    ++r.asked;
    return answer;
  };
  for (int n = 0; n < maxReadings; ++n) {
    CProgDlg progress;
    progress.Create(&page);
    progress.ShowDlgItem(ui::IDCANCEL, true);
    progress.SetDlgItemText(ui::IDCANCEL, "Stop Cycle");
    progress.GotoDlgCtrl(ui::IDCANCEL);
    progress.SetRange(1, 10);
    progress.SetStep(1);
    progress.SetPos(3);
    host.PumpEvents();
    if (progress.CheckCancelButton()) {
      ui::MessageBoxRequest ask;
      ask.text = "Are you sure to stop?";
      ask.buttons = ui::Buttons::YesNo;
      ask.defaultAnswer = ui::IDNO;
      if (ui::CurrentHost().MessageBox(ask) == ui::IDYES) {
        progress.DestroyWindow();
        break;
      }
    }
    QTimer::singleShot(0, [&, n] { duringReading(n, progress); });
    BusWait();
    progress.DestroyWindow();
    ++r.readings;
  }
  host.answerBox = nullptr;
  return r;
}

QWidget* StopButton(gui::QtHost& host, CProgDlg& progress) {
  gui::DialogWindow* w = host.WindowOf(&progress);
  return w ? w->Main().WidgetFor(ui::IDCANCEL) : nullptr;
}

// Runs `body` inside the shown page (a modal dialog with one button).
void WithPage(gui::QtHost& host, int& singleClicks, const std::function<void(ui::Dialog&)>& body) {
  ui::Dialog page(159, "Test");
  page.SetLayout(ui::lay::Column({ui::lay::Button(kSingle, "Single Measure"),
                                  ui::lay::ButtonRow({ui::lay::Button(ui::IDCANCEL, "Close")})}));
  page.OnClick(kSingle, [&] { ++singleClicks; });
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow&) {
    body(d);
    d.EndDialog(ui::IDOK);
  };
  page.DoModal();
  host.onModalShown = nullptr;
}

TEST(BusWaitInput, StopCycleClickedDuringAReadingIsAskedAboutAtTheNextCheck) {
  struct Case {
    int answer;
    int releaseIn;  // the reading in which the button is let go (pressed in reading 1)
    int readings;   // readings made in a cycle of at most 5
    const char* what;
  };
  const Case cases[] = {
      {ui::IDYES, 1, 2, "Yes stops before the third reading"},
      {ui::IDNO, 1, 5, "No lets the cycle go on"},
      {ui::IDYES, 2, 3, "held down over a check, the click counts where it is let go"},
  };
  for (const auto& c : cases) {
    gui::QtHost host;
    IdleHandlerScope idle(host);
    int singleClicks = 0;
    CycleResult r;
    WithPage(host, singleClicks, [&](ui::Dialog& page) {
      r = RunCycle(host, page, 5, c.answer, [&](int n, CProgDlg& progress) {
        QWidget* stop = StopButton(host, progress);
        ASSERT_NE(stop, nullptr);
        if (n == 1) QTest::mousePress(stop, Qt::LeftButton);
        if (n != c.releaseIn) return;
        // Press and release come in different pumps of the wait.
        QPointer<QWidget> target(stop);
        QTimer::singleShot(0, [target] {
          if (target) QTest::mouseRelease(target, Qt::LeftButton);
        });
      });
    });
    EXPECT_EQ(r.asked, 1) << c.what;
    EXPECT_EQ(r.readings, c.readings) << c.what;
    EXPECT_EQ(singleClicks, 0);
  }
}

TEST(BusWaitInput, EscapePressedDuringAReadingStopsLikeTheButton) {
  gui::QtHost host;
  IdleHandlerScope idle(host);
  int singleClicks = 0;
  CycleResult r;
  WithPage(host, singleClicks, [&](ui::Dialog& page) {
    r = RunCycle(host, page, 5, ui::IDYES, [&](int n, CProgDlg& progress) {
      if (n != 1) return;
      QWidget* stop = StopButton(host, progress);
      ASSERT_NE(stop, nullptr);
      QTest::keyClick(stop, Qt::Key_Escape);
    });
  });
  EXPECT_EQ(r.asked, 1);
  EXPECT_EQ(r.readings, 2);
}

// A measuring loop's "Stop Cycle" acts at once, inside the bus wait, however
// it is pressed: its question is asked there and then, not at the next check.
TEST(BusWaitInput, StopCyclePressedDuringAWaitAsksAtOnce) {
  struct Way {
    const char* what;
    std::function<void(QWidget*)> press;
  };
  const Way ways[] = {
      {"click", [](QWidget* stop) { QTest::mouseClick(stop, Qt::LeftButton); }},
      {"Escape", [](QWidget* stop) { QTest::keyClick(stop, Qt::Key_Escape); }},
      {"Space", [](QWidget* stop) { QTest::keyClick(stop, Qt::Key_Space); }},
      {"Return", [](QWidget* stop) { QTest::keyClick(stop, Qt::Key_Return); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    gui::QtHost host;
    IdleHandlerScope idle(host);
    int singleClicks = 0;
    WithPage(host, singleClicks, [&](ui::Dialog& page) {
      CProgDlg progress;
      ASSERT_TRUE(progress.CreateStopCycle(&page, 3, 0));
      bool inWait = false;
      int asked = 0, askedInWait = 0;
      host.answerBox = [&](const ui::MessageBoxRequest& box) {
        EXPECT_EQ(box.text, "Are you sure to stop?");
        ++asked;
        askedInWait += inWait;
        return int(ui::IDYES);
      };
      QTimer::singleShot(0, [&] {
        QWidget* stop = StopButton(host, progress);
        ASSERT_NE(stop, nullptr);
        ASSERT_TRUE(stop->hasFocus()) << "Stop Cycle has the keyboard";
        way.press(stop);
      });
      inWait = true;
      BusWait();
      inWait = false;
      EXPECT_EQ(askedInWait, 1);
      EXPECT_TRUE(progress.StopCycleAsked());
      EXPECT_TRUE(progress.StopCycleConfirmed());
      EXPECT_EQ(asked, 1) << "asked once for one press";
      EXPECT_FALSE(progress.StopCycleConfirmed()) << "the answer counts for one check";
      progress.DestroyWindow();
      host.answerBox = nullptr;
    });
    EXPECT_EQ(singleClicks, 0);
  }
}

// The question shown during a wait takes its answer there, and does not hold
// up the wait; a check waits for an answer not given yet.
TEST(BusWaitInput, StopQuestionIsAnsweredDuringTheWaitOrWaitedForAtTheCheck) {
  struct Case {
    const char* what;
    bool answerInWait;
    QMessageBox::StandardButton button;
    bool stops;
  };
  const Case cases[] = {
      {"Yes clicked during the wait", true, QMessageBox::Yes, true},
      {"No clicked during the wait", true, QMessageBox::No, false},
      {"Yes clicked while the check waits", false, QMessageBox::Yes, true},
      {"No clicked while the check waits", false, QMessageBox::No, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gui::QtHost host;
    IdleHandlerScope idle(host);
    int singleClicks = 0;
    WithPage(host, singleClicks, [&](ui::Dialog& page) {
      CProgDlg progress;
      ASSERT_TRUE(progress.CreateStopCycle(&page, 3, 0));
      QPointer<QMessageBox> box;
      host.onWindowShown = [&](QWidget& w) {
        if (auto* b = qobject_cast<QMessageBox*>(&w)) box = b;
      };
      bool inWait = false;
      bool clickedInWait = false;
      const auto answer = [&] {
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text().toStdString(), "Are you sure to stop?");
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        QTest::mouseClick(box->button(c.button), Qt::LeftButton);
        clickedInWait = inWait;
      };
      QTimer::singleShot(0, [&] {
        QTest::mouseClick(StopButton(host, progress), Qt::LeftButton);
        if (c.answerInWait) QTimer::singleShot(10, answer);
      });
      inWait = true;
      BusWait();
      inWait = false;
      ASSERT_TRUE(box) << "no question shown";
      if (c.answerInWait) {
        EXPECT_TRUE(clickedInWait);
        EXPECT_FALSE(box->isVisible()) << "answered in the wait";
      } else {
        // The wait ended with the question still open: it did not hold it up.
        EXPECT_TRUE(box->isVisible());
        QTimer::singleShot(20, answer);
      }
      EXPECT_EQ(progress.StopCycleConfirmed(), c.stops);
      EXPECT_FALSE(progress.StopCycleAsked());
      progress.DestroyWindow();
      host.onWindowShown = nullptr;
    });
  }
}

// A question still open when its window goes (the loop ended meanwhile) goes
// with it.
TEST(BusWaitInput, StopQuestionLeftOpenGoesWithItsWindow) {
  gui::QtHost host;
  IdleHandlerScope idle(host);
  int singleClicks = 0;
  QPointer<QMessageBox> box;
  host.onWindowShown = [&](QWidget& w) {
    if (auto* b = qobject_cast<QMessageBox*>(&w)) box = b;
  };
  WithPage(host, singleClicks, [&](ui::Dialog& page) {
    CProgDlg progress;
    ASSERT_TRUE(progress.CreateStopCycle(&page, 3, 0));
    QTimer::singleShot(0, [&] { QTest::mouseClick(StopButton(host, progress), Qt::LeftButton); });
    BusWait();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    progress.DestroyWindow();
    EXPECT_TRUE(!box || !box->isVisible());
  });
  host.onWindowShown = nullptr;
}

TEST(BusWaitInput, AClickLeftForTheEventLoopReachesOnlyTheWindowItWasMadeIn) {
  // The scan: its loop never looks for Cancel; a click on it during the wait
  // must not land in the window that opens at the same place afterwards.
  gui::QtHost host;
  IdleHandlerScope idle(host);
  int singleClicks = 0;
  WithPage(host, singleClicks, [&](ui::Dialog& page) {
    {
      CProgDlg scan;
      scan.Create(&page);
      QTimer::singleShot(0, [&] {
        QWidget* cancel = StopButton(host, scan);
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
      });
      BusWait();
      scan.DestroyWindow();
    }
    CProgDlg next;
    next.Create(&page);
    QTest::qWait(20);  // the event loop runs
    EXPECT_EQ(next.CheckCancelButton(), 0);
    next.DestroyWindow();
  });
  EXPECT_EQ(singleClicks, 0);
}

TEST(BusWaitInput, AClickDuringAWaitRunsOnlyWhenTheProgramLooksForMessages) {
  gui::QtHost host;
  IdleHandlerScope idle(host);
  int singleClicks = 0;
  WithPage(host, singleClicks, [&](ui::Dialog& page) {
    gui::DialogWindow* w = host.WindowOf(&page);
    ASSERT_NE(w, nullptr);
    QWidget* single = w->Main().WidgetFor(kSingle);
    ASSERT_NE(single, nullptr);
    int clicksSeenInWait = -1;
    QTimer::singleShot(0, [&] {
      QTest::mouseClick(single, Qt::LeftButton);
      clicksSeenInWait = singleClicks;
    });
    BusWait();
    EXPECT_EQ(clicksSeenInWait, 0) << "the page's handler does not run inside the bus wait";
    EXPECT_EQ(singleClicks, 0);
    host.HandleWaitingMessages();
    EXPECT_EQ(singleClicks, 1) << "the held click reaches the button afterwards";
  });
}

}  // namespace
