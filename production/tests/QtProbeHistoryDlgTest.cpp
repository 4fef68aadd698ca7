// Dialog 231 through real widgets on the offscreen platform: every control is
// there, the window is tidy, the curve's chart shows in place of its points,
// and "Compare with the Probe" marks the row of a value the probe holds
// otherwise.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include "files/testing/TestFiles.h"
#include "gui/testing/BoxRecordingHost.h"
#include "gui/tests/Shots.h"
#include "kit/testing/SimProbeBus.h"
#include "production/ProbeHistoryDlg.h"

namespace {

using kit::testing::SimProbeBus;
using D = CProbeHistoryDlg;

TEST(QtProbeHistory, ShowsTheRecordAndMarksTheDifferenceFound) {
  SimProbeBus t;
  gui::testing::BoxRecordingHost host;
  files::testing::TempDir dir;
  auto store = history::OpenFolderProbeHistory(dir.Path().string());
  float held[6];
  t.Probe().Group(sim::kProbeCali).GetCoeffs(1, held);
  history::THistoryRun run;
  run.serialNo = 30000;
  run.station = "line 4";
  run.user = "anna";
  run.host = "bench";
  run.start = 1780000000;
  run.end = run.start + 60;
  run.steps = {{"find", "find", "PASS", "30000", "", ""}, {"tdr_scan", "tdr_scan", "PASS", "level 88", "[80, 95]", ""}};
  run.hasCurve = true;
  for (int level = 0; level <= 120; level += 10) run.curve.points.push_back({level, 1000 + level * 20, 0});
  run.curve.reflectLevel = 88;
  run.curve.reflectTime = 2760;
  for (float c : held) run.coefficients.push_back(c);
  ASSERT_TRUE(store->WriteRun(run)) << store->Error();
  held[1] = 0.75f;  // changed behind the program's back
  t.Probe().Group(sim::kProbeCali).SetCoeffs(1, held);

  D dlg(t.bus, 30000, store.get());
  std::string compared;
  int marked = -1;
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    for (int id : d.ControlOrder()) EXPECT_NE(w.Main().WidgetFor(id), nullptr) << id;
    EXPECT_TRUE(w.Main().WidgetFor(D::IDC_CHART)->isVisible());
    qobject_cast<QPushButton*>(w.Main().WidgetFor(D::IDC_COMPARE))->click();
    QApplication::processEvents();
    gui::test::ExpectTidy(w);
    // A text that changes is shown by a label inside a holder of steady size.
    QWidget* shown = w.Main().WidgetFor(D::IDC_COMPARED);
    auto* label = qobject_cast<QLabel*>(shown);
    if (!label && shown) label = shown->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    compared = label->text().toStdString();
    auto* state = qobject_cast<QTableView*>(w.Main().WidgetFor(D::IDC_STATE));
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->model()->rowCount(), 1);
    marked = state->model()->index(0, D::kStateProbe).data(Qt::BackgroundRole).isValid() ? 1 : 0;
    gui::test::SaveShot(w, "dialog231-probe-history");
    // The PDF through the Qt host: a real file of PDF pages.
    EXPECT_TRUE(dlg.WritePdf(dir / "history.pdf"));
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  EXPECT_EQ(compared, "1 of 1 recorded values differ in probe 30000 (marked).");
  EXPECT_EQ(marked, 1) << "the differing row has no colour of its own";
  EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
  const std::string pdf = files::testing::ReadFile(dir / "history.pdf");
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_GT(pdf.size(), 5000u) << "a page with a chart and text is more than a few bytes";
}

}  // namespace
