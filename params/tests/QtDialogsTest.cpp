// The console (141), the event and mode dialog (170), the cyclic measure
// parameters (204) and the analog output dialogs (208, 166, 194) through real
// widgets on the offscreen platform: every control the dialog's logic uses has
// a widget, the window is tidy, and the main flow works by clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QAbstractButton>
#include <QTest>
#include <QTableView>

#include "params/AnalogOutput.h"
#include "params/AnalogOutputAdjust.h"
#include "params/AnalogSimulate.h"
#include "params/MeasureModeParameters.h"
#include "params/EventAndMeasureMode.h"
#include "params/GetSetPara.h"
#include "gui/testing/BoxRecordingHost.h"
#include "kit/testing/SimProbeBus.h"
#include "gui/tests/Shots.h"

namespace {

using kit::testing::SimProbeBus;

// Checks that each control id in the dialog's order has a widget, that the dialog reports no
// missing control, and that the window passes the shared tidiness check.
void ExpectEveryControlRendered(ui::Dialog& d, gui::DialogWindow& w) {
  for (int id : d.ControlOrder()) EXPECT_NE(w.Main().WidgetFor(id), nullptr) << "control " << id;
  EXPECT_TRUE(d.MissingControls().empty());
  gui::test::ExpectTidy(w);
}

class QtDialogs : public ::testing::Test {
 protected:
  // The simulated bus (its scripted host is replaced by the Qt host below,
  // which then also gets BusLink's message boxes).
  SimProbeBus t;
  // Each test puts its clicks in onModalShown, which runs while DoModal shows a window. boxes
  // collects the texts of message boxes shown meanwhile.
  gui::testing::BoxRecordingHost host;
};

TEST_F(QtDialogs, ConsoleReadsAGroupByClicks) {
  CGetSetPara dlg(t.bus, 30000);
  int valueRows = -1;
  std::string sleepTime;
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    ExpectEveryControlRendered(d, w);
    auto* group = qobject_cast<QComboBox*>(w.Main().WidgetFor(CGetSetPara::IDC_GROUP));
    ASSERT_NE(group, nullptr);
    // The group box lists 11 groups. Index 1 is the group whose table the final checks compare
    // with kDeviceConfig.
    EXPECT_EQ(group->count(), 11);
    group->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so the test emits it to run the dialog's pick
    // handler as a user pick would.
    emit group->activated(1);
    auto* item = qobject_cast<QLineEdit*>(w.Main().WidgetFor(CGetSetPara::IDC_ITEM));
    ASSERT_NE(item, nullptr);
    // The table is read once the selection has rested (300 ms).
    QElapsedTimer waited;
    waited.start();
    while (item->text() != QStringLiteral("255") && waited.elapsed() < 5000) QTest::qWait(20);
    EXPECT_EQ(item->text().toStdString(), "255") << "no table after " << waited.elapsed() << " ms";
    EXPECT_GE(waited.elapsed(), 250) << "read before the selection rested";
    qobject_cast<QPushButton*>(w.Main().WidgetFor(CGetSetPara::IDC_GET_PARAMETER))->click();
    // Lets the list update before its model is read.
    QApplication::processEvents();
    auto* values = qobject_cast<QTableView*>(w.Main().WidgetFor(CGetSetPara::IDC_VALUE_LIST));
    ASSERT_NE(values, nullptr);
    valueRows = values->model()->rowCount();
    // Column 0 holds names and column 1 values. The SleepTimeModeC value is kept to compare with
    // the probe's 32-bit item 3.
    for (int r = 0; r < valueRows; ++r)
      if (values->model()->index(r, 0).data().toString() == QStringLiteral("SleepTimeModeC"))
        sleepTime = values->model()->index(r, 1).data().toString().toStdString();
    w.resize(w.sizeHint());
    gui::test::SaveShot(w, "dialog141-console");
    // Ending with Cancel returns from DoModal, after which the checks below run.
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  // One row per definition in the group.
  EXPECT_EQ(valueRows, static_cast<int>(t.Probe().Group(sim::kDeviceConfig).Defs().size()));
  EXPECT_EQ(sleepTime, std::to_string(t.Probe().Group(sim::kDeviceConfig).Get<uint32_t>(3)));
  EXPECT_TRUE(host.boxes.empty());
}

// The row a click lands on, by its "Name" text; -1 if none shows it.
int ShownRow(QTableView* v, const QString& name) {
  for (int r = 0; r < v->model()->rowCount(); ++r)
    if (v->model()->index(r, 0).data().toString() == name) return r;
  return -1;
}

int SelectedRow(QTableView* v) {
  const auto rows = v->selectionModel()->selectedRows();
  return rows.size() == 1 ? rows[0].row() : -1;
}

// The technician's flow by mouse and keys: read a group, click a value row,
// type the new value, Input, Set Parameter, read back. A left click on a row
// picks it for Input as a right click does (the right click also copies the
// row's value into "Set Data").
TEST_F(QtDialogs, ConsoleEditsTheClickedValueRow) {
  CGetSetPara dlg(t.bus, 30000);
  auto& config = t.Probe().Group(sim::kDeviceConfig);
  // Distinct values are set before the dialog reads them, so the right click's copy can be checked
  // against 9.
  config.Set<uint8_t>(2, 5);  // MeasTimes
  config.Set<uint8_t>(5, 9);  // MoistRangeMax
  std::string readBack, rightCopied;
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    // Activating the window lets the simulated mouse and key events reach its widgets.
    QApplication::setActiveWindow(&w);
    auto widget = [&](int id) { return w.Main().WidgetFor(id); };
    auto click = [&](int id) {
      QTest::mouseClick(qobject_cast<QPushButton*>(widget(id)), Qt::LeftButton);
      QApplication::processEvents();
    };
    auto* values = qobject_cast<QTableView*>(widget(CGetSetPara::IDC_VALUE_LIST));
    auto* setData = qobject_cast<QLineEdit*>(widget(CGetSetPara::IDC_SET_DATA));
    ASSERT_TRUE(values && setData);
    auto clickRow = [&](const char* name, Qt::MouseButton button) {
      const int row = ShownRow(values, QString::fromLatin1(name));
      EXPECT_GE(row, 0) << name;
      // Clicks the centre of the row's value cell on the viewport, the widget that receives the
      // view's mouse events.
      QTest::mouseClick(values->viewport(), button, {}, values->visualRect(values->model()->index(row, 1)).center());
      QApplication::processEvents();
      return row;
    };
    auto type = [&](const char* text) {
      QTest::mouseClick(setData, Qt::LeftButton);
      // Ctrl+A selects the old text, so the typed keys replace it.
      QTest::keyClick(setData, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(setData, QString::fromLatin1(text));
      QApplication::processEvents();
    };
    auto* group = qobject_cast<QComboBox*>(widget(CGetSetPara::IDC_GROUP));
    group->setCurrentIndex(1);
    emit group->activated(1);
    QApplication::processEvents();
    click(CGetSetPara::IDC_GET_PARAMETER);

    const int row = clickRow("MeasTimes", Qt::LeftButton);
    EXPECT_EQ(SelectedRow(values), row);
    // The dialog's own list must agree with Qt's selection: its selected and its focused row are
    // both the clicked row.
    EXPECT_EQ(d.List(CGetSetPara::IDC_VALUE_LIST).GetNextItem(-1, ui::state::Selected), row);
    EXPECT_EQ(d.List(CGetSetPara::IDC_VALUE_LIST).GetFocusedRow(), row);
    EXPECT_EQ(setData->text(), "") << "a left click leaves Set Data as typed";
    type("20");
    click(CGetSetPara::IDC_INPUT);
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
    // Input writes the typed text into the picked row of the list.
    EXPECT_EQ(values->model()->index(row, 1).data().toString(), "20");
    EXPECT_EQ(SelectedRow(values), row) << "the edited row stays selected";

    // A right click picks its row and copies its value; a later left click
    // on another row moves the pick there.
    clickRow("MoistRangeMax", Qt::RightButton);
    // The right click copied MoistRangeMax's value into Set Data.
    rightCopied = setData->text().toStdString();
    const int other = clickRow("MeasureMode", Qt::LeftButton);
    EXPECT_EQ(SelectedRow(values), other);
    type("1");
    click(CGetSetPara::IDC_INPUT);
    EXPECT_EQ(values->model()->index(other, 1).data().toString(), "1");
    // MoistRangeMax still shows 9, so Input went to the later left-clicked row, not the
    // right-clicked one.
    EXPECT_EQ(values->model()->index(ShownRow(values, "MoistRangeMax"), 1).data().toString(), "9");

    // The arrow keys move the pick with the selection.
    values->setFocus();
    // Two Down presses from MeasureMode reach SleepTimeModeC, and the pick for Input follows the
    // selection.
    QTest::keyClick(values, Qt::Key_Down);
    QTest::keyClick(values, Qt::Key_Down);
    QApplication::processEvents();
    const int keyed = ShownRow(values, "SleepTimeModeC");
    EXPECT_EQ(SelectedRow(values), keyed);
    type("7");
    click(CGetSetPara::IDC_INPUT);
    EXPECT_EQ(values->model()->index(keyed, 1).data().toString(), "7");

    // Set Parameter writes the edited values to the probe, and Get Parameter reads them back for
    // readBack.
    click(CGetSetPara::IDC_SET_PARAMETER);
    click(CGetSetPara::IDC_GET_PARAMETER);
    readBack = values->model()->index(ShownRow(values, "MeasTimes"), 1).data().toString().toStdString();
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
  EXPECT_EQ(rightCopied, "9");
  // Probe items 2, 1 and 3 carry the three edits: MeasTimes 20, MeasureMode 1 and SleepTimeModeC
  // 7.
  EXPECT_EQ(config.Get<uint8_t>(2), 20);
  EXPECT_EQ(config.Get<uint8_t>(1), 1);
  EXPECT_EQ(config.Get<uint32_t>(3), 7u);
  EXPECT_EQ(readBack, "20");
}

TEST_F(QtDialogs, EventAndModeDialogRendersWithItsEnabling) {
  CEventAndMeasureMode dlg(t.bus, 30000);
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    ExpectEveryControlRendered(d, w);
    auto* mode = qobject_cast<QComboBox*>(w.Main().WidgetFor(CEventAndMeasureMode::IDC_MODE));
    ASSERT_NE(mode, nullptr);
    // With mode index 2, sleep time must be enabled and wait time disabled.
    mode->setCurrentIndex(2);
    emit mode->activated(2);
    QApplication::processEvents();
    EXPECT_TRUE(w.Main().WidgetFor(CEventAndMeasureMode::IDC_SLEEP_TIME)->isEnabled());
    EXPECT_FALSE(w.Main().WidgetFor(CEventAndMeasureMode::IDC_WAIT_TIME)->isEnabled());
    gui::test::SaveShot(w, "dialog170-event-mode");
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  EXPECT_TRUE(host.boxes.empty());
}

// Clicks, choices and typing on a dialog's widgets by control number.
struct Widgets {
  gui::DialogWindow& w;
  QWidget* operator()(int id) const { return w.Main().WidgetFor(id); }
  void Choose(int id, int index) const {
    auto* combo = qobject_cast<QComboBox*>((*this)(id));
    ASSERT_NE(combo, nullptr) << id;
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    QApplication::processEvents();
  }
  void Click(int id) const {
    auto* button = qobject_cast<QAbstractButton*>((*this)(id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
    QApplication::processEvents();
  }
  void Type(int id, const char* text) const {
    auto* edit = qobject_cast<QLineEdit*>((*this)(id));
    ASSERT_NE(edit, nullptr) << id;
    edit->setText(QString::fromLatin1(text));
    emit edit->textEdited(edit->text());
    QApplication::processEvents();
  }
  bool Enabled(int id) const { return (*this)(id)->isEnabled(); }
};

// Mode C with average mode CK and Kalman with boost: boost and offset open up,
// and Set writes them.
TEST_F(QtDialogs, MeasureModeParametersSetsModeCWithKalmanAndBoost) {
  using D = CMeasureModeParameters;
  CMeasureModeParameters dlg(t.bus, 30000, t.Probe().Group(sim::kSysPara).Get<float>(3));
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    ExpectEveryControlRendered(d, w);
    const Widgets ui{w};
    // These controls have widgets but must stay hidden.
    for (int id : {D::IDC_KALMAN2, D::IDC_KALMAN3, D::IDC_KALMAN4, D::IDC_MODE_HIDDEN_EDIT})
      EXPECT_FALSE(ui(id)->isVisible()) << id;
    ui.Choose(D::IDC_MODE, 2);
    ui.Choose(D::IDC_AVERAGE_MODE, 1);
    EXPECT_TRUE(ui.Enabled(D::IDC_BOOST_YES));
    // Boost No disables the boost field, and Boost Yes enables it again.
    ui.Click(D::IDC_BOOST_NO);
    EXPECT_FALSE(ui.Enabled(D::IDC_BOOST));
    ui.Click(D::IDC_BOOST_YES);
    EXPECT_TRUE(ui.Enabled(D::IDC_BOOST));
    EXPECT_TRUE(ui.Enabled(D::IDC_OFFSET));
    ui.Type(D::IDC_BOOST, "2.5");
    gui::test::SaveShot(w, "dialog204-measure-mode-parameters");
    // Set writes the probe's mode, the appl items 1 and 2, and boost 2.5 as item 13. Its only
    // message box is the success text.
    ui.Click(D::IDC_SET);
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  EXPECT_EQ(t.Probe().Group(sim::kDeviceConfig).Get<uint8_t>(1), 2);
  EXPECT_EQ(t.Probe().Group(sim::kApplPara).Get<uint8_t>(1), 1);
  EXPECT_EQ(t.Probe().Group(sim::kApplPara).Get<uint8_t>(2), 1);
  EXPECT_EQ(t.Probe().Group(sim::kApplPara).Get<float>(13), 2.5f);
  EXPECT_EQ(host.boxes, std::vector<std::string>{"Set successfully!"});
}

// "75%" drives 16 mA on the probe's 0 to 50 % range in 4 to 20 mA; closing
// returns it to event 0.
TEST_F(QtDialogs, AnalogOutputDrivesThreeQuartersAndClosesInEvent0) {
  using D = CAnalogOutputAdjust;
  CAnalogOutputAdjust dlg(t.bus, 30000);
  float meter = -1;
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    ExpectEveryControlRendered(d, w);
    const Widgets ui{w};
    // While the dialog is shown, the low four bits of the probe's event byte are 2. After closing
    // they are 0.
    EXPECT_EQ(t.Probe().EventByte() & 0x0F, 2);
    EXPECT_TRUE(qobject_cast<QRadioButton*>(ui(D::IDC_MODE_4_20))->isChecked());
    // 75 % of the 0 to 50 % range is 37.5, stored as measure item 10. In 4 to 20 mA that drives 4
    // + 0.75 × 16 = 16 mA.
    ui.Click(D::IDC_SHARE_75);
    meter = t.Probe().AnalogOutput(1);
    gui::test::SaveShot(w, "dialog208-analog-output");
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  EXPECT_EQ(t.Probe().Group(sim::kMeasurePara).Get<float>(10), 37.5f);
  EXPECT_NEAR(meter, 16.0f, 0.0025f);
  EXPECT_EQ(t.Probe().EventByte() & 0x0F, 0);
  EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
}

// Dialog 166 and its "Simulate" dialog 194, one over the other.
TEST_F(QtDialogs, AnalogOutputSettingsAndSimulate) {
  CAnalogOutput dlg(t.bus, 30000, t.Probe().Group(sim::kSysPara).Get<float>(3));
  bool simulated = false;
  float meter = -1;
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    ExpectEveryControlRendered(d, w);
    const Widgets ui{w};
    // The host callback runs for both windows. The Simulate dialog is recognized by its resource
    // id and returns before the outer dialog's steps.
    if (d.ResourceId() == CAnalogSimulate::IDD) {
      EXPECT_EQ(t.Probe().EventByte() & 0x0F, 2);
      ui.Type(CAnalogSimulate::IDC_MOISTURE, "75");
      ui.Type(CAnalogSimulate::IDC_TEMPERATURE, "50");
      ui.Click(CAnalogSimulate::IDC_SET);
      // The final checks expect 16 mA here and 37.5 in measure item 10, as in the 75 % test.
      meter = t.Probe().AnalogOutput(1);
      gui::test::SaveShot(w, "dialog194-simulate-analog-output");
      simulated = true;
      d.EndDialog(ui::IDCANCEL);
      return;
    }
    EXPECT_TRUE(ui.Enabled(CAnalogOutput::IDC_SET_DEV_MAX));  // firmware 2.200612
    // This choice stores 50 in device config item 15.
    ui.Click(CAnalogOutput::IDC_EC_50);
    gui::test::SaveShot(w, "dialog166-analog-output");
    // Simulate opens dialog 194 modally over this one, running the callback again. By the time it
    // returns, the event bits are back at 0.
    ui.Click(CAnalogOutput::IDC_SIMULATE);
    EXPECT_EQ(t.Probe().EventByte() & 0x0F, 0);
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  EXPECT_TRUE(simulated);
  EXPECT_EQ(t.Probe().Group(sim::kDeviceConfig).Get<uint8_t>(15), 50);
  EXPECT_EQ(t.Probe().Group(sim::kMeasurePara).Get<float>(10), 37.5f);
  EXPECT_NEAR(meter, 16.0f, 0.0025f);
  EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
}

}  // namespace
