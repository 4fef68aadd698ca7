// Dialogs 157 and 188 through real widgets on the offscreen platform: every
// control is there and tidy; a scan is listed and drawn; ten loaded curves
// are drawn; the analysis opens beside the scan dialog and calculates.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include "production/TDRScanAnalyse.h"
#include "production/TDRScanDlg.h"
#include "production/TxtTDRScanFile.h"
#include "gui/testing/BoxRecordingHost.h"
#include "kit/testing/SimProbeBus.h"
#include "files/testing/TestFiles.h"
#include "gui/tests/Shots.h"

namespace {

using kit::testing::SimProbeBus;
using Dlg = CTDRScanDlg;

void Press(gui::DialogWindow& w, int id) {
  auto* b = qobject_cast<QAbstractButton*>(w.Main().WidgetFor(id));
  ASSERT_NE(b, nullptr) << id;
  b->click();
  QApplication::processEvents();
}

TEST(QtTDRScanDlg, ScansDrawsLoadsTenCurvesAndAnalysesThem) {
  SimProbeBus t;
  t.Probe().SetMedium(sim::Medium::WetGlassBeads());
  files::testing::TempDir dir("kavra-qt-tdr");
  TConfiguration config;
  config.TdrScanFolder = dir.Path().string();
  // Ten scans of the probe in ten media, saved as files.
  std::vector<std::string> names;
  for (int k = 0; k < 10; ++k) {
    t.Probe().SetMedium(sim::Medium::Material(static_cast<float>(4 * k)));
    TTDRScanCurve c;
    const std::vector<uint8_t> bytes = t.Probe().TdrScan(0, 127, 1, 64);
    tdr::TakeScan(c, 128, reinterpret_cast<const TTDRScanOnePoint*>(bytes.data()), 0, 1);
    c.MeasLevel = static_cast<uint8_t>(t.Probe().TrueMeasuringLevel());
    c.MeasTime = static_cast<int32_t>(t.Probe().TrueMeasuringTime());
    c.ReflectLevel = static_cast<uint8_t>(c.MeasLevel + 25);
    std::vector<std::string> comments, data;
    CTxtTDRScanFile::ScanTexts(30000, c, comments, data);
    std::string text;
    for (const auto& l : comments) text += l;
    for (const auto& l : data) text += l;
    names.push_back(dir / ("TDRScan-" + std::to_string(4 * k) + "pct.trp"));
    files::testing::WriteFile(names.back(), text);
  }
  t.Probe().SetMedium(sim::Medium::WetGlassBeads());

  gui::testing::BoxRecordingHost host;
  host.answerFile = [&](const ui::FileDialogRequest&, std::vector<std::string>& paths) {
    paths = names;
    return true;
  };
  Dlg dlg(t.bus, 30000, config);
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    for (int id : d.ControlOrder()) EXPECT_NE(w.Main().WidgetFor(id), nullptr) << id;
    gui::test::ExpectTidy(w);
    Press(w, Dlg::IDC_SCAN);
    EXPECT_EQ(dlg.m_Curve.Count, 128);
    gui::test::SaveShot(w, "dialog157-tdr-scan-list");
    // The window grows while the chart is hidden: the curve is drawn at the
    // chart's size on display, not at the size it had when the dialog opened.
    w.resize(w.width() + 160, w.height() + 90);
    QApplication::processEvents();
    Press(w, Dlg::IDC_GRAPH);
    QWidget* chart = w.Main().WidgetFor(Dlg::IDC_CHART);
    EXPECT_TRUE(chart->isVisible());
    EXPECT_FALSE(w.Main().WidgetFor(Dlg::IDC_LIST)->isVisible());
    EXPECT_EQ(dlg.Chart().Picture().GetSize().cx, chart->width());
    EXPECT_EQ(dlg.Chart().Picture().GetSize().cy, chart->height());
    gui::test::SaveShot(w, "dialog157-tdr-scan-one-curve");
    Press(w, Dlg::IDC_GRAPH);
    Press(w, Dlg::IDC_WATCH_MULTI);
    EXPECT_EQ(dlg.m_CurveCount, 10);
    gui::test::SaveShot(w, "dialog157-tdr-scan-ten-curves");
    Press(w, Dlg::IDC_ANALYSE);
    ASSERT_NE(dlg.Analysis(), nullptr);
    gui::DialogWindow* aw = host.WindowOf(dlg.Analysis());
    ASSERT_NE(aw, nullptr);
    QApplication::processEvents();
    // It opens in the scan dialog's lower right corner, leaving the curves' left part in view.
    const QRect scan = w.frameGeometry(), analyse = aw->frameGeometry();
    EXPECT_NEAR(analyse.right(), scan.right(), 2);
    EXPECT_NEAR(analyse.bottom(), scan.bottom(), 2);
    EXPECT_GT(analyse.left(), scan.left() + scan.width() / 4);
    for (int id : dlg.Analysis()->ControlOrder()) {
      if (id != CTDRScanAnalyse::IDC_END) {
        EXPECT_NE(aw->Main().WidgetFor(id), nullptr) << id;
      }
    }
    gui::test::ExpectTidy(*aw);
    Press(*aw, CTDRScanAnalyse::IDC_CALCULATE);
    EXPECT_EQ(dlg.Analysis()->Rows().size(), 10u);
    gui::test::SaveShot(*aw, "dialog188-tdr-scan-analyse");
    gui::test::SaveShot(w, "dialog157-tdr-scan-analysed");
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  EXPECT_EQ(t.Probe().EventByte() & 0x0F, 0);
}

}  // namespace
