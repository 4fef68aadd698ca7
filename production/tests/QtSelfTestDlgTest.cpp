// Dialog 171 through real widgets on the offscreen platform: every control is
// there, the window is tidy, and a test chosen from the list is run by a click
// and listed with its verdict and the voltage.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "production/SelfTestDlg.h"
#include "gui/testing/BoxRecordingHost.h"
#include "kit/testing/SimProbeBus.h"
#include "gui/tests/Shots.h"

namespace {

using kit::testing::SimProbeBus;
using D = CSelfTestDlg;

TEST(QtSelfTest, ChoosesATestRunsItAndListsTheResult) {
  SimProbeBus t;
  gui::testing::BoxRecordingHost host;
  D dlg(t.bus, 30000);
  std::vector<std::string> row;
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    for (int id : d.ControlOrder()) EXPECT_NE(w.Main().WidgetFor(id), nullptr) << id;
    gui::test::ExpectTidy(w);
    // While the dialog is open the low four bits of the event parameter read 4; the check after
    // DoModal expects them back at 0 once the dialog has closed.
    EXPECT_EQ(t.Probe().Group(sim::kActionPara).Get<uint8_t>(sim::kEventParameter) & 0x0F, 4);
    auto* which = qobject_cast<QComboBox*>(w.Main().WidgetFor(D::IDC_WHICH_TEST));
    ASSERT_NE(which, nullptr);
    // Qt sends activated only when the user chooses, not for setCurrentIndex, so the test emits it
    // to make the dialog fill in the parameters of the chosen test.
    which->setCurrentIndex(1);
    emit which->activated(1);
    QApplication::processEvents();
    // The three edits hold 1, 63 and 0 for this test; 63 shows up as 3F among the bytes listed in
    // the result row.
    for (auto [id, text] : {std::pair{D::IDC_PARA1, "1"}, std::pair{D::IDC_PARA2, "63"}, std::pair{D::IDC_PARA3, "0"}})
      EXPECT_EQ(qobject_cast<QLineEdit*>(w.Main().WidgetFor(id))->text().toStdString(), text) << id;
    qobject_cast<QPushButton*>(w.Main().WidgetFor(D::IDC_TEST))->click();
    QApplication::processEvents();
    auto* list = qobject_cast<QTableView*>(w.Main().WidgetFor(D::IDC_RESULTS));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), 1);
    // Each column of the single result row is copied out as text so the checks after DoModal can
    // run outside the callback.
    for (int c = 0; c < list->model()->columnCount(); ++c)
      row.push_back(list->model()->index(0, c).data().toString().toStdString());
    gui::test::SaveShot(w, "dialog171-self-test");
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  ASSERT_EQ(row.size(), 4u);
  EXPECT_EQ(row[0], "ASIC Switch");
  EXPECT_EQ(row[1], "01 01 3F 00");
  EXPECT_EQ(row[2], "PASS");
  // Only the first three characters are compared, so any voltage from 12.0 up to below 13 passes.
  EXPECT_EQ(row[3].substr(0, 3), "12.");
  EXPECT_EQ(t.Probe().Group(sim::kActionPara).Get<uint8_t>(sim::kEventParameter) & 0x0F, 0);
  EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
}

}  // namespace
