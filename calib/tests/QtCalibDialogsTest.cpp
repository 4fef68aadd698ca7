// The calibration dialogs through real widgets on the offscreen platform:
// every control their logic uses has a widget, the windows are tidy, and a
// screenshot of each is kept (basic balancing 149, mode C 203, the value list
// 184, material calibration 165 and 205, calibration names 181).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include "calib/AsicTC.h"
#include "calib/BasicBalancePage.h"
#include "calib/BasicBalancingModeC.h"
#include "calib/BnrCalNameFile.h"
#include "calib/CalNameDlg.h"
#include "calib/Material.h"
#include "calib/MatTempSensor.h"
#include "calib/MaterialCalibration.h"
#include "calib/TC.h"
#include "gui/testing/BoxRecordingHost.h"
#include "kit/testing/SimProbeBus.h"
#include "files/testing/TestFiles.h"
#include "files/testing/TestFiles.h"
#include "gui/tests/Shots.h"

namespace {

class QtCalibDialogs : public ::testing::Test {
 protected:
  // Checks the window shown for d, runs `more`, keeps a screenshot and closes it.
  void Check(ui::Dialog& d, const std::string& shot, const std::function<void(ui::Dialog&, gui::DialogWindow&)>& more = {}) {
    // All checks run inside this callback, which the host calls with the dialog and its window
    // while DoModal is running; the callback finishes by ending the dialog itself.
    bool shown = false;
    host.onModalShown = [&](ui::Dialog& dlg, gui::DialogWindow& w) {
      shown = true;
      // For a property sheet only page 0 is checked, and its widgets come from that page's binder
      // rather than the window's main binder; a plain dialog is its own content.
      ui::Dialog& content = dlg.IsPropertySheet() ? *static_cast<ui::PropertySheet&>(dlg).GetPage(0) : dlg;
      gui::Binder* b = dlg.IsPropertySheet() ? w.PageBinder(&content) : &w.Main();
      ASSERT_NE(b, nullptr);
      // Every id in the content's control order must map to a widget; the shot name and id in the
      // message show which dialog and control failed.
      for (int id : content.ControlOrder()) EXPECT_NE(b->WidgetFor(id), nullptr) << shot << ": control " << id;
      // Resizing to the size hint before the tidiness check and the screenshot gives each dialog
      // its natural size, whatever size the window opened with.
      w.resize(w.sizeHint());
      gui::test::ExpectTidy(w);
      gui::test::SaveShot(w, shot);
      // The extra checks run after the screenshot, so the clicks they make don't change the saved
      // image of the freshly opened dialog.
      if (more) more(content, w);
      // Taken away as the scripted host does, without a question about
      // results the check left (measured points).
      dlg.EndDialogUnasked(ui::IDCANCEL);
    };
    d.DoModal();
    // Reset so that no later dialog in the same test runs this callback, which captures `shown`
    // and other locals of this call by reference.
    host.onModalShown = nullptr;
    // If shown stays false, the host never showed a window and none of the widget checks above
    // ran.
    EXPECT_TRUE(shown) << shot;
    // MissingControls is asked after the dialog has ended and must be empty for every dialog.
    EXPECT_TRUE(d.MissingControls().empty()) << shot;
  }

  kit::testing::SimProbeBus t;
  gui::testing::BoxRecordingHost host;
  TConfiguration config;
};

TEST_F(QtCalibDialogs, BasicBalancingPageAndItsValueList) {
  // The page is wrapped in a sheet, so Check inspects it as page 0 through the page binder.
  ui::PropertySheet sheet(0, "BasicBalancing&Test");
  CBasicBalancePage page(t.bus, 30000, config);
  sheet.AddPage(&page);
  Check(sheet, "dialog149-basic-balancing", [&](ui::Dialog&, gui::DialogWindow&) {
    // Multiple mode followed by three measurements opens the value list; its window is then found
    // among the visible top-level DialogWindows whose dialog is the page's value list.
    page.Click(CBasicBalancePage::IDC_MULTIPLE);
    for (int i = 0; i < 3; ++i) page.Click(CBasicBalancePage::IDC_DO_MEASUREMENT);
    ASSERT_NE(page.ValueList(), nullptr);
    // Pending Qt events run first so that the value list's window exists and is visible when the
    // top-level widgets are searched.
    QApplication::processEvents();
    QWidget* list = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* dw = dynamic_cast<gui::DialogWindow*>(top);
      if (dw && &dw->Dlg() == page.ValueList() && dw->isVisible()) list = dw;
    }
    ASSERT_NE(list, nullptr);
    gui::test::ExpectTidy(*list);
    gui::test::SaveShot(*list, "dialog184-value-list");
  });
  // The operator is asked for the point's medium once, not at each of its measurements.
  EXPECT_EQ(host.boxes, std::vector<std::string>{"Put the probe into dry glass beads for point 1, then press OK."});
}

TEST_F(QtCalibDialogs, ModeCDialog) {
  CBasicBalancingModeC dlg(t.bus, 30000, config, 2.200612f);
  Check(dlg, "dialog203-mode-c");
}

TEST_F(QtCalibDialogs, MaterialDialogs) {
  CMaterial m(t.bus, 30000, config, "NELO-P3    30000", "/tmp");
  Check(m, "dialog165-material-property");
  CMaterialCalibration m1(t.bus, 30000, config, "/tmp");
  Check(m1, "dialog205-material");
  // Neither material dialog may show a message box while it is opened, checked and cancelled.
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(QtCalibDialogs, CalibrationNamesDialog) {
  files::testing::TempDir dir("kavra-qt-calname");
  config.CalNameFolder = dir.Path().string();
  config.MaterialCoefFolder = dir.Path().string();
  // Two names are saved into the temporary folder before the dialog opens; a return of 1 is
  // required from SaveCalNames.
  ASSERT_EQ(SaveCalNames(config.CalNameFolder, {{3, "Clay", "Ton", "Nian tu", 3, 3, 0},
                                                {7, "Sandy loam", "Sandiger Lehm", "Sha rang tu", 7, 2, 7}}),
            1);
  CCalNameDlg dlg(config);
  Check(dlg, "dialog181-calibration-names", [&](ui::Dialog& d, gui::DialogWindow&) {
    // The register list must show exactly the two saved entries; the other list's count of 16 is
    // checked as it stands.
    EXPECT_EQ(d.List(CCalNameDlg::IDC_REGISTER_LIST).GetItemCount(), 2);
    EXPECT_EQ(d.List(CCalNameDlg::IDC_LOC_LIST).GetItemCount(), 16);
  });
  EXPECT_TRUE(host.boxes.empty());
}

}  // namespace

TEST_F(QtCalibDialogs, AsicTCWithItsPointListAndChart) {
  // One probe with serial 30000, the serial the dialog is opened for.
  t.bus.m_ProbeCount = 1;
  t.bus.m_SysPara[0].SerialNo = 30000;
  files::testing::TempDir dir{"kavra-qt-asictc"};
  config.AsicTcFolder = dir.Path().string();
  CAsicTC d(t.bus, 30000, config);
  // Span temperature 2 is typed and the parameters written before the run; more than 15 points
  // must be collected before the order-2 fit is calculated.
  Check(d, "dialog156-asic-tc", [&](ui::Dialog&, gui::DialogWindow& w) {
    d.SetText(CAsicTC::IDC_SPAN_TEMP, "2");
    ASSERT_TRUE(d.Click(CAsicTC::IDC_WRITE_PARAS));
    ASSERT_TRUE(d.Click(CAsicTC::IDC_DO_ASIC_TC));
    ASSERT_GT(d.Points().size(), 15u);
    ASSERT_TRUE(d.Click(CAsicTC::IDC_ORDER2));
    ASSERT_TRUE(d.Click(CAsicTC::IDC_CALCULATE));
    gui::test::ExpectTidy(w);
    gui::test::SaveShot(w, "dialog156-asic-tc-list");
    // After Graph, the chart widget must be visible and the point list hidden in the same window;
    // processEvents first lets the visibility change take effect.
    ASSERT_TRUE(d.Click(CAsicTC::IDC_GRAPH));
    QApplication::processEvents();
    QWidget* chart = w.Main().WidgetFor(CAsicTC::IDC_CHART);
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isVisible());
    EXPECT_FALSE(w.Main().WidgetFor(CAsicTC::IDC_POINTS)->isVisible());
    gui::test::SaveShot(w, "dialog156-asic-tc-chart");
  });
  // Writing the parameters is the only step that shows a box.
  EXPECT_EQ(host.boxes, std::vector<std::string>{CAsicTC::kMsgParasWritten});
}

TEST_F(QtCalibDialogs, SensorAdjustmentDialogs) {
  CMatTempSensor sensor(t.bus, 30000, config);
  Check(sensor, "dialog173-mat-temp-sensor");
  // CTC is given the bus and its serial port separately, unlike the other dialogs here.
  CTC tc(t.bus, t.bus.m_SerialPort, 30000);
  Check(tc, "dialog202-temp-compensation");
  EXPECT_TRUE(host.boxes.empty());
}
