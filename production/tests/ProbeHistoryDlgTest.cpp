// Dialog 231 "Probe History" on the simulated bus: a probe's birth record and
// service events from a folder store, the curve drawn, the comparison with
// the probe (equal, then a coefficient and a parameter changed behind the
// program's back), and the PDF.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "files/testing/TestFiles.h"
#include "kit/testing/SimProbeBus.h"
#include "production/ProbeHistoryDlg.h"
#include "production/ProbeState.h"

namespace {

using app::testing::SimProbeBus;
using D = CProbeHistoryDlg;

std::vector<uint8_t> Bytes(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return {b, b + n};
}

class ProbeHistoryDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = history::OpenFolderProbeHistory(dir.Path().string());
    // The birth record: the coefficients the probe holds now, a curve of
    // three points, a step that failed.
    float held[6];
    t.Probe().Group(sim::kProbeCali).GetCoeffs(1, held);
    history::THistoryRun run;
    run.serialNo = 30000;
    run.station = "line 4";
    run.user = "anna";
    run.host = "bench";
    run.moduleType = "PICO64";
    run.start = 1780000000;
    run.end = run.start + 60;
    run.result = history::ERunResult::Fail;
    run.failedStep = 2;
    run.failedName = "self_test";
    run.reason = "self test 1 FAIL";
    run.steps = {{"find", "find", "PASS", "30000", "", ""}, {"self_test", "self_test", "FAIL", "FAIL", "PASS", "self test 1 FAIL"}};
    run.hasCurve = true;
    run.curve.points = {{60, 1200, 0}, {80, 1900, 31}, {100, 2600, 0}};
    run.curve.reflectLevel = 90;
    run.curve.reflectTime = 2300;
    for (float c : held) run.coefficients.push_back(c);
    ASSERT_TRUE(store->WriteRun(run)) << store->Error();
    // A service event later set ApplPara 3 to what the probe holds now.
    const uint16_t appl = t.Probe().Group(sim::kApplPara).Get<uint16_t>(3);
    const uint16_t before = static_cast<uint16_t>(appl + 1);
    history::THistoryEvent e;
    e.serialNo = 30000;
    e.time = run.end + 100;
    e.user = "ben";
    e.host = "service";
    e.program = "kavractl";
    e.operation = "set";
    e.changes = {{"ApplPara 3 0", history::HexBytes(Bytes(&before, 2)), history::HexBytes(Bytes(&appl, 2))}};
    ASSERT_TRUE(store->AppendEvent(e)) << store->Error();
  }
  void Run(history::IProbeHistory* s, const std::function<void(D&)>& script) {
    D dlg(t.bus, 30000, s);
    t.host.ExpectModal(D::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }

  SimProbeBus t;
  files::testing::TempDir dir;
  std::unique_ptr<history::IProbeHistory> store;
};

TEST_F(ProbeHistoryDlgTest, ShowsTheBirthRecordAndEventsAndMarksWhatTheProbeHoldsOtherwise) {
  Run(store.get(), [&](D& d) {
    EXPECT_NE(d.GetDlgItemText(D::IDC_SUMMARY).find("FAIL on station line 4"), std::string::npos)
        << d.GetDlgItemText(D::IDC_SUMMARY);
    auto& steps = d.List(D::IDC_STEPS);
    ASSERT_EQ(steps.GetItemCount(), 2);
    EXPECT_EQ(steps.GetItemText(1, D::kStepReason), "self test 1 FAIL");
    EXPECT_EQ(steps.GetItemColor(1), D::kDiffers);
    // The curve drawn by the chart in the place of its points.
    EXPECT_EQ(d.List(D::IDC_POINTS).GetItemCount(), 3);
    EXPECT_TRUE(d.Ctl(D::IDC_CHART).Visible());
    EXPECT_FALSE(d.Ctl(D::IDC_POINTS).Visible());
    auto& events = d.List(D::IDC_EVENTS);
    ASSERT_EQ(events.GetItemCount(), 1);
    EXPECT_EQ(events.GetItemText(0, D::kEventBy), "ben on service (kavractl)");
    auto& state = d.List(D::IDC_STATE);
    ASSERT_EQ(state.GetItemCount(), 2);
    EXPECT_EQ(state.GetItemText(0, D::kStateParameter), "ProbeCalibration 1 0");
    EXPECT_EQ(state.GetItemText(1, D::kStateParameter), "ApplPara 3 0");

    ASSERT_TRUE(d.Click(D::IDC_COMPARE));
    EXPECT_TRUE(d.Differences().empty());
    EXPECT_EQ(d.GetDlgItemText(D::IDC_COMPARED), "Probe 30000 holds all 2 recorded values.");
    EXPECT_EQ(state.GetItemText(0, D::kStateProbe), "the same");
    EXPECT_EQ(state.GetItemColor(0), ui::kDefaultRowColor);

    // b0 changed behind the program's back: that row alone is marked.
    float c[6];
    t.Probe().Group(sim::kProbeCali).GetCoeffs(1, c);
    c[0] = -123.5f;
    t.Probe().Group(sim::kProbeCali).SetCoeffs(1, c);
    ASSERT_TRUE(d.Click(D::IDC_COMPARE));
    ASSERT_EQ(d.Differences().size(), 1u);
    EXPECT_EQ(d.Differences()[0].parameter, "ProbeCalibration 1 0");
    EXPECT_EQ(state.GetItemText(0, D::kStateProbe).rfind("-123.5 ", 0), 0u) << state.GetItemText(0, D::kStateProbe);
    EXPECT_EQ(state.GetItemColor(0), D::kDiffers);
    EXPECT_EQ(state.GetItemColor(1), ui::kDefaultRowColor);
    EXPECT_EQ(d.GetDlgItemText(D::IDC_COMPARED), "1 of 2 recorded values differ in probe 30000 (marked).");

    // The PDF: the chart's picture first, then the lines with the marked value.
    t.host.ChooseFile((dir / "h.pdf"));
    ASSERT_TRUE(d.Click(D::IDC_PRINT));
    ASSERT_EQ(t.host.exports.size(), 1u);
    const auto& pdf = t.host.exports[0];
    EXPECT_TRUE(pdf.pdf);
    EXPECT_EQ(pdf.path, dir / "h.pdf");
    ASSERT_GE(pdf.pages.size(), 1u);
    std::string all;
    for (const auto& p : pdf.pages)
      for (const auto& s : p.Strings()) all += s + "\n";
    EXPECT_NE(all.find("Probe History: probe 30000"), std::string::npos) << all;
    EXPECT_NE(all.find("2. self_test  FAIL"), std::string::npos) << all;
    EXPECT_NE(all.find("set by ben on service (kavractl): done"), std::string::npos) << all;
    EXPECT_NE(all.find("ProbeCalibration 1 0: "), std::string::npos) << all;
    EXPECT_NE(all.find("   probe: -123.5 "), std::string::npos) << all;
    EXPECT_NE(all.find("Trans time(psecond)"), std::string::npos) << "the chart's axis is not on the page:\n" << all;
  });
  EXPECT_TRUE(t.host.Texts().empty()) << t.host.Texts().front();
}

TEST_F(ProbeHistoryDlgTest, AProbeThatDoesNotAnswerAndAProbeWithoutHistorySayWhy) {
  sim::FaultRule silent;
  silent.kind = sim::FaultKind::kNoReply;
  t.simBus->AddFault(silent);
  Run(store.get(), [&](D& d) {
    ASSERT_TRUE(d.Click(D::IDC_COMPARE));
    ASSERT_EQ(d.Differences().size(), 2u);
    EXPECT_EQ(d.List(D::IDC_STATE).GetItemText(0, D::kStateProbe).rfind("not read: ", 0), 0u);
  });
  t.simBus->ClearFaults();
  auto empty = history::OpenFolderProbeHistory(dir / "none");
  Run(empty.get(), [&](D& d) {
    EXPECT_EQ(d.GetDlgItemText(D::IDC_SUMMARY).rfind("Probe 30000 has no history in ", 0), 0u)
        << d.GetDlgItemText(D::IDC_SUMMARY);
    EXPECT_FALSE(d.Ctl(D::IDC_COMPARE).Enabled());
    EXPECT_FALSE(d.Ctl(D::IDC_CHART).Visible());
  });
  Run(nullptr, [&](D& d) {
    EXPECT_EQ(d.GetDlgItemText(D::IDC_SUMMARY).rfind("No probe history is kept", 0), 0u);
  });
}

}  // namespace
