// The six tests of measuring mode C through real widgets on the offscreen
// platform: each dialog opens on the simulated probe with every control
// rendered and tidy, switches to its chart, and CC runs in "Graph" mode until
// "Stop Cycle" with the value under the pointer shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>

#include "measure/CyclicTest.h"
#include "gui/testing/BoxRecordingHost.h"
#include "sim/Wire.h"
#include "kit/testing/SimProbeBus.h"
#include "gui/tests/Shots.h"

namespace {

using kit::testing::SimProbeBus;

const TCyclicMember* const kAll[] = {&cyclic::kCA, &cyclic::kCK, &cyclic::kCS,
                                     &cyclic::kCF, &cyclic::kCC, &cyclic::kCH};

class QtCyclicTests : public ::testing::Test {
 protected:
  SimProbeBus t;
  gui::testing::BoxRecordingHost host;
  TConfiguration config;
};

TEST_F(QtCyclicTests, EachDialogOpensTidyAndShowsItsChartInTheListsPlace) {
  for (const TCyclicMember* m : kAll) {
    CCyclicTest dlg(*m, t.bus, 30000, config);
    bool shown = false;
    host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
      shown = true;
      for (int id : d.ControlOrder()) EXPECT_NE(w.Main().WidgetFor(id), nullptr) << m->name << " control " << id;
      gui::test::ExpectTidy(w);
      QWidget* list = w.Main().WidgetFor(m->listId);
      QWidget* chart = w.Main().WidgetFor(cyclic::kChartId);
      ASSERT_TRUE(list && chart);
      EXPECT_FALSE(list->isHidden()) << m->name;
      EXPECT_TRUE(chart->isHidden()) << m->name;
      gui::test::SaveShot(w, "dialog" + std::to_string(m->dialogId) + "-" + m->name + "-list");
      auto* graph = qobject_cast<QRadioButton*>(w.Main().WidgetFor(m->graphRadioId));
      ASSERT_NE(graph, nullptr);
      graph->click();
      QApplication::processEvents();
      EXPECT_TRUE(list->isHidden()) << m->name;
      EXPECT_FALSE(chart->isHidden()) << m->name;
      EXPECT_EQ(chart->geometry(), list->geometry()) << m->name;
      EXPECT_TRUE(w.Main().WidgetFor(m->printId)->isEnabled()) << m->name;
      gui::test::SaveShot(w, "dialog" + std::to_string(m->dialogId) + "-" + m->name + "-graph");
      d.EndDialog(ui::IDCANCEL);
    };
    dlg.DoModal();
    EXPECT_TRUE(shown) << m->name;
    EXPECT_TRUE(dlg.Opened()) << m->name;
  }
  host.onModalShown = nullptr;
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(QtCyclicTests, GraphRunStopsAtStopCycleWithTheReadoutShown) {
  t.Probe().SetMedium(sim::Medium::WetGlassBeads());
  CCyclicTest dlg(cyclic::kCC, t.bus, 30000, config);
  int readings = 0;
  bool stopPressed = false, asked = false;
  QImage midRun;
  QPoint chartAt;
  std::string readout;
  auto observer = buslink::SetTrafficObserver([&](const buslink::TrafficEvent& e) {
    if (e.direction != buslink::TrafficDirection::Sent || e.length < 2 || stopPressed) return;
    if (e.data[1] != sim::GroupGetCommand(sim::kStatisPara) || ++readings < 40) return;
    // The technician presses "Stop Cycle" in the progress window.
    for (QWidget* top : QApplication::topLevelWidgets())
      for (auto* b : top->findChildren<QPushButton*>())
        if (b->isVisible() && b->text() == QStringLiteral("Stop Cycle")) {
          stopPressed = true;
          b->click();
        }
  });
  host.answerBox = [&](const ui::MessageBoxRequest& r) {
    host.boxes.push_back(r.text);
    // Closing after a Graph run without a log asks first: close.
    if (r.text.ends_with("Close without saving them?")) return int(ui::IDYES);
    if (r.text != cyclic::kMsgSureToStop) return int(ui::IDOK);
    asked = true;
    // Before answering: the chart mid-run, with the value under the pointer.
    dlg.Chart().OnLButtonDown({200, 120});
    readout = dlg.Chart().PopupText();
    gui::DialogWindow* w = host.WindowOf(&dlg);
    if (w) {
      gui::Binder::FlushAll();
      QApplication::processEvents();
      midRun = w->grab().toImage();
      if (QWidget* c = w->Main().WidgetFor(cyclic::kChartId)) chartAt = c->mapTo(w, QPoint(0, 0));
      gui::test::SaveShot(*w, "dialog201-CC-graph-run-readout");
    }
    dlg.Chart().OnLButtonUp();
    return int(ui::IDYES);
  };
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    qobject_cast<QRadioButton*>(w.Main().WidgetFor(cyclic::kCC.graphRadioId))->click();
    d.SetText(cyclic::kCC.intervalId, "5");
    qobject_cast<QPushButton*>(w.Main().WidgetFor(cyclic::kCC.measureId))->click();
    QApplication::processEvents();
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  buslink::SetTrafficObserver(std::move(observer));
  host.onModalShown = nullptr;
  EXPECT_TRUE(stopPressed);
  EXPECT_TRUE(asked);
  EXPECT_FALSE(dlg.Running());
  EXPECT_GE(dlg.SampleCount(), 40);
  // 40 readings 5 s apart passed 200 s: the window is still [0, 240].
  EXPECT_EQ(dlg.WindowLeft(), 0);
  EXPECT_EQ(readout.rfind("x=", 0), 0u) << readout;
  ASSERT_FALSE(midRun.isNull());
  // The coordinate box lies right of the pointer, light grey on the black chart.
  const QRgb grey = qRgb(240, 240, 240);
  EXPECT_EQ(midRun.pixel(chartAt + QPoint(337, 139)), grey);
  EXPECT_EQ(midRun.pixel(chartAt + QPoint(190, 139)), qRgb(0, 0, 0)) << "left of the pointer: the chart";
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[0], cyclic::kMsgSureToStop);
  EXPECT_TRUE(host.boxes[1].ends_with("Close without saving them?")) << host.boxes[1];
  // No progress window is left.
  for (QWidget* top : QApplication::topLevelWidgets())
    for (auto* b : top->findChildren<QPushButton*>())
      EXPECT_FALSE(b->isVisible() && b->text() == QStringLiteral("Stop Cycle"));
}

}  // namespace
