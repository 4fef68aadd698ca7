// Where wait and value windows open on a real X server, and how they take
// the keyboard: the calibration table's progress window opens over the window
// the user is looking at and inside the screen even when that window hangs
// over the screen's edge; it has the keyboard, so Escape cancels the read; a
// window of values opens beside its owner, inside the screen. Each window is
// also captured by its id with ImageMagick's import for a look at it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calib/ManyMeasVal.h"
#include "calib/MaterialCalibration.h"
#include "calib/MatModuleData.h"
#include "gui/QtHost.h"
#include "gui/Renderer.h"
#include "kit/Configuration.h"
#include "kit/ProgDlg.h"
#include "kit/QRBBus.h"
#include "sim/Bus.h"
#include "sim/SimLine.h"
#include "gui/tests/x11/XServer.h"

namespace {

using gui::xtest::ImportShot;

// The host that lets a test act at a given handling of waiting messages (a
// progress window's step), while the window is up.
class StepHost : public gui::QtHost {
 public:
  void HandleWaitingMessages() override {
    gui::QtHost::HandleWaitingMessages();
    ++waits;
    if (atWait && waits == atWait) action();
  }
  int waits = 0;
  int atWait = 0;
  std::function<void()> action;
};

// Probes on the in-process simulator on its virtual clock: the table reads at
// once, so that the test's own steps set the pace.
struct VirtualBus {
  VirtualBus() {
    sim::ProbeSetup setup;
    setup.serialNo = 30000;
    simBus->AddProbe(setup);
    bus.m_SerialPort.Attach(std::make_unique<sim::SimLine>(simBus, sim::Timing::kVirtual), "sim:30000");
  }
  std::shared_ptr<sim::Bus> simBus = std::make_shared<sim::Bus>(1);
  CQRBBus bus;
};

QRect Screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// A page standing for the probe list, at `at` (its frame's corner), runs body.
void WithPageAt(gui::QtHost& host, QPoint at, const std::function<void(ui::Dialog&, QWidget&)>& body) {
  ui::Dialog page(134, "Probe List");
  page.SetLayout(ui::lay::Column({ui::lay::Report(1009).Size(520, 300), ui::lay::ButtonRow({ui::lay::Button(ui::IDCANCEL, "Close")})}));
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    w.move(at);
    QApplication::processEvents();
    body(d, w);
    d.EndDialog(ui::IDOK);
  };
  page.DoModal();
  host.onModalShown = nullptr;
}

// Opens dialog 205 from the page; at the 7th calibration the progress window
// is measured and captured, and Escape is pressed on the X server.
struct TableRead {
  QRect progress;           // frame of the progress window at calibration 7
  bool progressActive = false;
  std::string status;
  int listed = -1;          // rows of the dialog's list once it is shown
  std::vector<std::string> boxes;  // message boxes, answered with their default
};

TableRead ReadTableFrom(StepHost& host, VirtualBus& v, QPoint pageAt, QRect& pageFrame, const std::string& shot,
                        bool pressEscape) {
  TableRead out;
  TConfiguration config;
  WithPageAt(host, pageAt, [&](ui::Dialog&, QWidget& page) {
    pageFrame = page.frameGeometry();
    CMaterialCalibration dlg(v.bus, 30000, config, "/tmp");
    host.waits = 0;
    host.atWait = 2 * 7;  // each calibration: the bar's move and the look for Cancel
    host.action = [&] {
      QWidget* w = host.TopWindow();
      if (!w) return;
      out.progress = w->frameGeometry();
      out.progressActive = w->isActiveWindow();
      if (auto* dw = dynamic_cast<gui::DialogWindow*>(w))
        out.status = dw->Dlg().GetDlgItemText(CProgDlg::IDC_PROGDLG_STATUS);
      ImportShot(*w, shot);
      if (pressEscape && std::system("xdotool key Escape") != 0) ADD_FAILURE() << "xdotool key Escape";
    };
    host.answerBox = [&](const ui::MessageBoxRequest& box) {
      out.boxes.push_back(box.text);
      return box.defaultAnswer ? box.defaultAnswer : ui::IDOK;
    };
    host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow&) {
      out.listed = dlg.List(CMaterialCalibration::IDC_CAL_LIST).GetItemCount();
      d.EndDialog(ui::IDCANCEL);
    };
    dlg.DoModal();
    host.atWait = 0;
    host.answerBox = nullptr;
  });
  return out;
}

TEST(WaitPlacement, TableReadProgressIsCentredOverTheWindowShownAndInsideTheScreen) {
  StepHost host;
  VirtualBus v;
  // A page in the middle: the progress window stands centred over it (the
  // dialog that reads is not on the screen yet).
  QRect page;
  TableRead middle = ReadTableFrom(host, v, QPoint(300, 250), page, "item3-table-read-progress", false);
  ASSERT_TRUE(middle.progress.isValid()) << "no progress window at the 7th calibration";
  EXPECT_EQ(middle.status, "Reading calibration 7 of 16");
  EXPECT_LE((middle.progress.center() - page.center()).manhattanLength(), 4)
      << "progress at " << middle.progress.x() << "," << middle.progress.y() << " over a page at " << page.x()
      << "," << page.y();
  EXPECT_EQ(middle.listed, 16);
  EXPECT_TRUE(middle.boxes.empty()) << middle.boxes[0];
  // A page hanging over the screen's top-left corner: the window stays on the screen.
  TableRead corner = ReadTableFrom(host, v, QPoint(-420, -260), page, "item3-table-read-progress-corner", false);
  ASSERT_TRUE(corner.progress.isValid());
  EXPECT_TRUE(Screen().contains(corner.progress))
      << "progress at " << corner.progress.x() << "," << corner.progress.y() << " size " << corner.progress.width()
      << "x" << corner.progress.height();
}

TEST(WaitPlacement, ProgressWindowHasTheKeyboardSoEscapeCancelsTheRead) {
  StepHost host;
  VirtualBus v;
  QRect page;
  TableRead read = ReadTableFrom(host, v, QPoint(300, 250), page, "item9-progress-escape", true);
  EXPECT_TRUE(read.progressActive) << "the progress window does not have the keyboard";
  EXPECT_EQ(read.listed, 0) << "Escape did not stop the table read";
  EXPECT_EQ(read.boxes, std::vector<std::string>{calib::kMsgReadCancelled}) << "the cancel is said, once";
}

TEST(WaitPlacement, ValueListOpensBesideItsOwnerInsideTheScreen) {
  gui::QtHost host;
  const QRect screen = Screen();
  // Owners in the middle, at the right edge (room on the left only) and in
  // the top-left corner.
  const QPoint places[] = {QPoint(200, 200), QPoint(screen.right() - 560, 150), QPoint(0, 0)};
  int shot = 0;
  for (const QPoint& at : places) {
    WithPageAt(host, at, [&](ui::Dialog& d, QWidget& page) {
      CManyMeasVal values;
      ASSERT_TRUE(values.Create(&d));
      const double v[3] = {43.1, 43.8, 44.2};
      values.ShowValues(3, v, 43.7);
      QWidget* w = host.WindowOf(&values);
      ASSERT_NE(w, nullptr);
      QApplication::processEvents();
      const QRect frame = w->frameGeometry(), owner = page.frameGeometry();
      SCOPED_TRACE("owner at " + std::to_string(owner.x()) + "," + std::to_string(owner.y()) + " list at " +
                   std::to_string(frame.x()) + "," + std::to_string(frame.y()));
      EXPECT_TRUE(screen.contains(frame));
      EXPECT_FALSE(frame.intersects(owner));
      if (shot++ == 0) ImportShot(*w, "item9-value-list-beside");
      values.DestroyWindow();
    });
  }
}

}  // namespace
