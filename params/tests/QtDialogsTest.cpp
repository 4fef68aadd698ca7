// The console (141) and the event and mode dialog (170) through real widgets
// on the offscreen platform: every control the dialog's logic uses has a
// widget, the window is tidy, and the main flow works by clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <cstdlib>

#include "EventMode1.h"
#include "GetSetPara.h"
#include "QtHost.h"
#include "SimProbeBus.h"
#include "tests/Shots.h"

namespace {

void ExpectEveryControlRendered(ui::Dialog& d, gui::DialogWindow& w) {
  for (int id : d.ControlOrder()) EXPECT_NE(w.Main().WidgetFor(id), nullptr) << "control " << id;
  EXPECT_TRUE(d.MissingControls().empty());
  gui::test::ExpectTidy(w);
}

class QtDialogs : public ::testing::Test {
 protected:
  QtDialogs() {
    host.answerBox = [this](const ui::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return int(ui::IDOK);
    };
    old_ = buslink::SetMessageHandler([](const std::string& text, const std::string& caption) {
      ui::MessageBox(text, ui::Buttons::Ok, ui::Icon::None, caption);
    });
  }
  ~QtDialogs() override { buslink::SetMessageHandler(std::move(old_)); }

  // The simulated bus (its scripted host is replaced by the Qt host below).
  SimProbeBus t;
  gui::QtHost host;
  std::vector<std::string> boxes;

 private:
  buslink::MessageHandler old_;
};

TEST_F(QtDialogs, ConsoleReadsAGroupByClicks) {
  CGetSetPara dlg(t.bus, 30000);
  int valueRows = -1;
  std::string sleepTime;
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    ExpectEveryControlRendered(d, w);
    auto* group = qobject_cast<QComboBox*>(w.Main().WidgetFor(CGetSetPara::IDC_GROUP));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->count(), 11);
    group->setCurrentIndex(1);
    emit group->activated(1);
    QApplication::processEvents();
    auto* item = qobject_cast<QLineEdit*>(w.Main().WidgetFor(CGetSetPara::IDC_ITEM));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text().toStdString(), "255");
    qobject_cast<QPushButton*>(w.Main().WidgetFor(CGetSetPara::IDC_GET_PARAMETER))->click();
    QApplication::processEvents();
    auto* values = qobject_cast<QTableView*>(w.Main().WidgetFor(CGetSetPara::IDC_VALUE_LIST));
    ASSERT_NE(values, nullptr);
    valueRows = values->model()->rowCount();
    for (int r = 0; r < valueRows; ++r)
      if (values->model()->index(r, 0).data().toString() == QStringLiteral("SleepTimeModeC"))
        sleepTime = values->model()->index(r, 1).data().toString().toStdString();
    w.resize(w.sizeHint());
    gui::test::SaveShot(w, "dialog141-console");
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  EXPECT_EQ(valueRows, static_cast<int>(t.Probe().Group(sim::kDeviceConfig).Defs().size()));
  EXPECT_EQ(sleepTime, std::to_string(t.Probe().Group(sim::kDeviceConfig).Get<uint32_t>(3)));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(QtDialogs, EventAndModeDialogRendersWithItsEnabling) {
  CEventMode1 dlg(t.bus, 30000);
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    ExpectEveryControlRendered(d, w);
    auto* mode = qobject_cast<QComboBox*>(w.Main().WidgetFor(CEventMode1::IDC_MODE));
    ASSERT_NE(mode, nullptr);
    mode->setCurrentIndex(2);
    emit mode->activated(2);
    QApplication::processEvents();
    EXPECT_TRUE(w.Main().WidgetFor(CEventMode1::IDC_SLEEP_TIME)->isEnabled());
    EXPECT_FALSE(w.Main().WidgetFor(CEventMode1::IDC_WAIT_TIME)->isEnabled());
    gui::test::SaveShot(w, "dialog170-event-mode");
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  EXPECT_TRUE(boxes.empty());
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
