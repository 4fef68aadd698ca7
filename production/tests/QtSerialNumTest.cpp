// Dialog 160 "Serial Number" through real widgets on the offscreen platform:
// every control has a widget, the window is tidy in both modes, the column
// header sorts, the service password is typed into the masked edit of
// dialog 162, and dialog 161 opens from service mode. A screenshot of each
// window is kept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "production/BnrModuleTypFile.h"
#include "production/BnrSNFile.h"
#include "production/SNPassword.h"
#include "production/SerialNum.h"
#include "gui/testing/BoxRecordingHost.h"
#include "kit/testing/SimProbeBus.h"
#include "files/testing/TestFiles.h"
#include "gui/tests/Shots.h"

namespace {

using S = CSerialNum;

// Reads one column from the dialog's own list rather than from the Qt model, so the sort can be
// checked on both sides.
std::vector<std::string> Column(ui::ReportList& list, int column) {
  std::vector<std::string> out;
  for (int r = 0; r < list.GetItemCount(); ++r) out.push_back(list.GetItemText(r, column));
  return out;
}

TEST(QtSerialNum, BothModesTheHeaderSortThePasswordAndTheModuleTypes) {
  kit::testing::SimProbeBus t({30000, 0});
  t.bus.m_ProbeCount = 2;
  t.bus.m_SysPara[1] = {0, 1.1f, 2.200612f, 96, "PICO64"};
  // Byte 16 of the probe name is set to 3, the code the module type table below pairs with PICO64.
  t.bus.m_SysPara[1].ProbeName[16] = 3;
  gui::testing::BoxRecordingHost host;
  files::testing::TempDir dir{"kavra-qt-sn"};
  TConfiguration config;
  config.SerialNumberFolder = dir.Path().string();
  CSNData data;
  // The records are appended out of order, so a sort by the SerialNum header has rows to move.
  for (uint32_t n : {1002u, 1000u, 1001u})
    data.Append({n, 3, "PICO64", "1.10", "2.200612", "01.12.2026", "08:00:00", "anna", "Lab Nord"});
  ASSERT_EQ(SaveSNDatabase(config.SerialNumberFolder, data), 1);
  CModuleTyp types;
  types.Append(3, "PICO64");
  types.Append(9, "MIVO-9");
  ASSERT_EQ(SaveModuleTypes(config.SerialNumberFolder, types), 1);

  S dlg(t.bus, 0, config, 1);
  dlg.m_PasswordFile = dir / "ServicePassword";
  std::vector<int> shown;
  // One callback serves all three dialogs that open in turn; it tells them apart by resource id
  // and records their order in shown.
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    shown.push_back(d.ResourceId());
    for (int id : d.ControlOrder()) EXPECT_NE(w.Main().WidgetFor(id), nullptr) << d.ResourceId() << ": " << id;
    gui::test::ExpectTidy(w);
    if (d.ResourceId() == CSNPassword::IDD) {
      auto* edit = qobject_cast<QLineEdit*>(w.Main().WidgetFor(CSNPassword::IDC_PASSWORD));
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
      edit->setFocus();
      QTest::keyClicks(edit, "kestrel");
      gui::test::SaveShot(w, "dialog162-sn-password");
      // OK ends the password dialog; the return keeps the main dialog's checks from running
      // against this window.
      qobject_cast<QPushButton*>(w.Main().WidgetFor(ui::IDOK))->click();
      return;
    }
    if (d.ResourceId() == CModuleTypDlg::IDD) {
      gui::test::SaveShot(w, "dialog161-module-types");
      d.EndDialog(ui::IDCANCEL);
      return;
    }
    ASSERT_EQ(d.ResourceId(), S::IDD);
    w.resize(w.sizeHint());
    auto* view = qobject_cast<QTableView*>(w.Main().WidgetFor(S::IDC_LIST));
    ASSERT_NE(view, nullptr);
    // In normal mode the number and module-code columns are hidden, Delete is invisible and the
    // hardware field is disabled; service mode reverses these further down.
    EXPECT_TRUE(view->isColumnHidden(S::colNo));
    EXPECT_TRUE(view->isColumnHidden(S::colModulCode));
    EXPECT_FALSE(w.Main().WidgetFor(S::IDC_DELETE)->isVisible());
    EXPECT_FALSE(w.Main().WidgetFor(S::IDC_HW)->isEnabled());
    EXPECT_EQ(qobject_cast<QLineEdit*>(w.Main().WidgetFor(S::IDC_SERIAL_NO))->text().toStdString(), "1003");
    EXPECT_EQ(qobject_cast<QLineEdit*>(w.Main().WidgetFor(S::IDC_MODULE_TYPE))->text().toStdString(), "PICO64");
    gui::test::SaveShot(w, "dialog160-serial-number");

    // The "SerialNum" header sorts the rows.
    ASSERT_TRUE(view->horizontalHeader()->sectionsClickable());
    // The click lands 10 pixels inside the SerialNum section, away from its edges, where a press
    // would start a resize instead of a sort.
    const int x = view->horizontalHeader()->sectionViewportPosition(S::colSerialNo) + 10;
    QTest::mouseClick(view->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    // The sort may finish only after further events, so events are processed until the first row
    // reads 1000 or 100 rounds pass; the checks then fail instead of hanging.
    for (int turn = 0; turn < 100 && d.List(S::IDC_LIST).GetItemText(0, S::colSerialNo) != "1000"; ++turn)
      QApplication::processEvents();
    EXPECT_EQ(Column(d.List(S::IDC_LIST), S::colSerialNo), (std::vector<std::string>{"1000", "1001", "1002"}));
    // The Qt model must agree with the dialog's list, so the view shows the sorted order as well.
    EXPECT_EQ(view->model()->index(0, S::colSerialNo).data().toString().toStdString(), "1000");

    // The owner-drawn corner asks for the password (162 above).
    QTest::mouseClick(w.Main().WidgetFor(S::IDC_SERVICE), Qt::LeftButton);
    for (int turn = 0; turn < 100 && !dlg.ServiceMode(); ++turn) QApplication::processEvents();
    ASSERT_TRUE(dlg.ServiceMode());
    QApplication::processEvents();
    EXPECT_TRUE(w.Main().WidgetFor(S::IDC_DELETE)->isVisible());
    EXPECT_TRUE(w.Main().WidgetFor(S::IDC_MODULE_CODE)->isVisible());
    EXPECT_TRUE(w.Main().WidgetFor(S::IDC_HW)->isEnabled());
    w.resize(w.sizeHint());
    gui::test::ExpectTidy(w);
    gui::test::SaveShot(w, "dialog160-serial-number-service");
    qobject_cast<QPushButton*>(w.Main().WidgetFor(S::IDC_MODULE_TYPE_DLG))->click();
    // Waits until the module type dialog has been shown as the third window before the main dialog
    // is closed.
    for (int turn = 0; turn < 100 && shown.size() < 3; ++turn) QApplication::processEvents();
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  // Cleared so that no later modal reaches this callback and its captured locals.
  host.onModalShown = nullptr;
  EXPECT_EQ(shown, (std::vector<int>{S::IDD, CSNPassword::IDD, CModuleTypDlg::IDD}));
  EXPECT_TRUE(dlg.MissingControls().empty());
  EXPECT_TRUE(host.boxes.empty()) << host.boxes[0];
}

}  // namespace
