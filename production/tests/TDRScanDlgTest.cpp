// Dialog 157 "TDR Scan" and dialog 188 "TDR Scan Analyse" on the simulated
// bus: scans in every medium with the analysis against the simulator's true
// measuring point, the event the probe is left in (also with faults), saving
// and loading curves, the chart, and every refusal of the analysis.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/ModulelistDialog.h"
#include "kit/Operations.h"
#include "kit/ProgDlg.h"
#include "production/Operations.h"
#include "production/TDRScanAnalyse.h"
#include "production/TDRScanDlg.h"
#include "production/TxtTDRScanFile.h"
#include "kit/testing/ProgressWatch.h"
#include "kit/testing/SimProbeBus.h"
#include "files/testing/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using kit::testing::SimProbeBus;
using Dlg = CTDRScanDlg;
using Ana = CTDRScanAnalyse;
using Texts = std::vector<std::string>;

class TDRScanTest : public ::testing::Test {
 protected:
  // Both folders point at the temporary directory, so the save dialog proposes a name inside it
  // and saved or loaded curve files never touch the working directory.
  TDRScanTest() {
    config.TdrScanFolder = dir.Path().string();
    CTxtFile::SetCurrentFolder(dir.Path().string());
  }

  // Builds the dialog for serial sn, which defaults to the simulated probe 30000, and has the host
  // run the script while that modal dialog is open. Checks made after Run therefore see the probe
  // only after the dialog has closed and put its state back.
  void Run(const std::function<void(Dlg&)>& script, uint32_t sn = 30000) {
    Dlg dlg(t.bus, sn, config);
    t.host.ExpectModal(Dlg::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }
  // Only the low four bits of the event byte are compared; event 0 is the state the probe must be
  // back in after a scan or a fault.
  uint8_t Event(size_t i = 0) { return t.Probe(i).EventByte() & 0x0F; }
  // The end points of the scan chunks sent (the second data byte of each command 30).
  std::vector<int> ChunkEnds() const {
    // Frames of eight bytes or fewer are skipped, so f[8] is always in range; f[1] is the command
    // byte. A full scan of levels 0 to 127 in chunks of 50 gives {49, 99, 127}.
    std::vector<int> ends;
    for (const auto& f : t.sent)
      if (f.size() > 8 && f[1] == 30) ends.push_back(f[8]);
    return ends;
  }
  // A full curve in a file of its own, read back as a loaded curve would be.
  std::string SaveCurve(const std::string& name, const TTDRScanCurve& curve) {
    std::vector<std::string> comments, data;
    // ScanTexts splits the file into comment lines and data lines; they are joined comments first,
    // in that order, so the text matches what a save writes.
    CTxtTDRScanFile::ScanTexts(30000, curve, comments, data);
    std::string text;
    for (const auto& l : comments) text += l;
    for (const auto& l : data) text += l;
    files::testing::WriteFile(dir / name, text);
    // The full path is returned so it can be handed straight to the host's file chooser or to
    // ReadScanFiles.
    return dir / name;
  }

  // The simulated bus with its probes, the host that scripts dialogs and message boxes, and the
  // record of sent frames; later test steps clear its messages and frames between phases.
  SimProbeBus t;
  files::testing::TempDir dir{"kavra-tdr"};
  TConfiguration config;
};

// The name also becomes the suffix of each instantiated test, through the lambda at the end of
// INSTANTIATE_TEST_SUITE_P.
struct MediumCase {
  const char* name;
  sim::Medium medium;
};

class TDRScanInMedium : public TDRScanTest, public ::testing::WithParamInterface<MediumCase> {};

// Scan with a measurement, save, load the file, analyse with the probe's own
// parameters: the analysis finds the measuring point the curve is built
// around, and the probe ends in event 0.
TEST_P(TDRScanInMedium, MeasScanSaveLoadAndAnalyseFindTheProbesMeasuringPoint) {
  // The medium is set before the true measuring level and time are read, because both depend on
  // it.
  t.Probe().SetMedium(GetParam().medium);
  const double trueLevel = t.Probe().TrueMeasuringLevel();
  const double trueTime = t.Probe().TrueMeasuringTime();
  const std::string file = dir / "TDRScan30000.trp";
  Run([&](Dlg& d) {
    EXPECT_EQ(Event(), 0);
    ASSERT_TRUE(d.Click(Dlg::IDC_SCAN));
    // The default range 0 to 127 is sent as three chunks of 50, 50 and 28 points.
    EXPECT_EQ(ChunkEnds(), (std::vector<int>{49, 99, 127}));
    ASSERT_EQ(d.m_Curve.Count, 128);
    ASSERT_EQ(d.List(Dlg::IDC_LIST).GetItemCount(), 128);
    // The first ten points carry no gradient and the last one a positive one; list column 0
    // numbers the points from 1 and column 3 shows the gradient.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(d.m_Curve.Gradient[i], 0) << i;
    EXPECT_GT(d.m_Curve.Gradient[127], 0);
    EXPECT_EQ(d.List(Dlg::IDC_LIST).GetItemText(127, 0), "128");
    EXPECT_EQ(d.List(Dlg::IDC_LIST).GetItemText(127, 3), std::to_string(d.m_Curve.Gradient[127]));
    EXPECT_NEAR(d.m_Curve.MeasLevel, trueLevel, 1.5);
    EXPECT_EQ(d.m_Curve.StepDown, 25);
    // The reflect level is the measured level raised by the step down of 25.
    EXPECT_EQ(d.m_Curve.ReflectLevel, d.m_Curve.MeasLevel + 25);
    EXPECT_EQ(Event(), 0);

    // The chosen file serves the save dialog; the second ChooseFile serves the file dialog opened
    // by Watch.
    t.host.ChooseFile(file);
    ASSERT_TRUE(d.Click(Dlg::IDC_SAVE));
    EXPECT_EQ(t.host.editedFiles, Texts{file});
    t.host.ChooseFile(file);
    ASSERT_TRUE(d.Click(Dlg::IDC_WATCH));  // one curve, then No
    ASSERT_EQ(d.m_CurveCount, 1);
    EXPECT_TRUE(d.Ctl(Dlg::IDC_CHART).Visible());
    EXPECT_FALSE(d.Ctl(Dlg::IDC_LIST).Visible());

    ASSERT_TRUE(d.Click(Dlg::IDC_ANALYSE));
    ASSERT_NE(d.Analysis(), nullptr);
    Ana& a = *d.Analysis();
    // The analysis opens with the probe's own parameters; the same four values appear as defaults
    // when they cannot be read.
    EXPECT_EQ(a.GetDlgItemText(Ana::IDC_GRADIENT), "31");
    EXPECT_EQ(a.GetDlgItemText(Ana::IDC_START), "30");
    EXPECT_EQ(a.GetDlgItemText(Ana::IDC_GRAD_DIST), "10");
    EXPECT_EQ(a.GetDlgItemText(Ana::IDC_STEP_DOWN), "25");
    ASSERT_TRUE(a.Click(Ana::IDC_CALCULATE));
    ASSERT_EQ(a.Rows().size(), 1u) << (t.host.Texts().empty() ? "" : t.host.Texts().back());
    // Row columns are point number, gradient, start point, step down, index, t and delta t, as the
    // rows listed in the two-curve test show.
    const double index = std::stod(a.Rows()[0][4]);
    const double tt = std::stod(a.Rows()[0][5]);
    EXPECT_NEAR(index, trueLevel, 1.5);
    EXPECT_NEAR(tt, trueTime, 35.0);
    // The deviations, for the XML report (--gtest_output=xml).
    RecordProperty("index_minus_true_level", std::to_string(index - trueLevel));
    RecordProperty("t_minus_true_time_ps", std::to_string(tt - trueTime));
    // A single curve is compared against itself, so its delta t is 0.00.
    EXPECT_EQ(a.Rows()[0][6], "0.00");
    // The analysis writes the found index back into the loaded curve, truncated to a whole level.
    EXPECT_EQ(d.m_Curves[0].MeasLevel, static_cast<int>(index));
    EXPECT_TRUE(d.m_AnalysisDrawn);
  });
  EXPECT_EQ(Event(), 0);
  // The only message box allowed in the whole run is the question whether to load another curve.
  for (const std::string& text : t.host.Texts()) EXPECT_EQ(text, Dlg::kAskNext);
}

// Air, water and dry and wet glass beads each run the full scan, save, load and analyse sequence.
INSTANTIATE_TEST_SUITE_P(Media, TDRScanInMedium,
                         ::testing::Values(MediumCase{"air", sim::Medium::Air()}, MediumCase{"water", sim::Medium::Water()},
                                           MediumCase{"dry", sim::Medium::DryGlassBeads()},
                                           MediumCase{"wet", sim::Medium::WetGlassBeads()}),
                         [](const ::testing::TestParamInfo<MediumCase>& i) { return std::string(i.param.name); });

TEST_F(TDRScanTest, PartialScanHasFourPointsAndNoGradients) {
  Run([&](Dlg& d) {
    // With OnlyScan the range and span fields are used and no measurement is taken. From 10 to 20
    // in steps of 3 the points are 10, 13, 16 and 19.
    d.Click(Dlg::IDC_ONLY_SCAN);
    d.SetText(Dlg::IDC_START, "10");
    d.SetText(Dlg::IDC_END, "20");
    d.SetText(Dlg::IDC_SPAN, "3");
    // Earlier frames are dropped so that Requests sees only this scan's.
    t.sent.clear();
    ASSERT_TRUE(d.Click(Dlg::IDC_SCAN));
    EXPECT_TRUE(t.Requests({22}).empty()) << "OnlyScan measures nothing";
    ASSERT_EQ(d.m_Curve.Count, 4);
    EXPECT_EQ(d.List(Dlg::IDC_LIST).GetItemText(3, 1), "19");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.List(Dlg::IDC_LIST).GetItemText(i, 3), "0");
  });
  // The span typed in the dialog is stored in the configuration and is still there after the
  // dialog closes.
  EXPECT_EQ(config.TdrScanSpan, 3) << "the span is kept in the configuration";
  EXPECT_EQ(Event(), 0);
}

// The progress window counts the points chunk by chunk, moving on within a
// chunk while the probe measures; Cancel in it ends the scan before the next
// chunk is asked for: the old curve stays, nothing is reported as a bus
// failure, and the probe is back in event 0.
TEST_F(TDRScanTest, ProgressCountsThePointsAndCancelEndsTheScan) {
  Run([&](Dlg& d) {
    d.Click(Dlg::IDC_ONLY_SCAN);
    std::vector<int> positions;
    Texts statuses;
    int cancelInChunk = 0;
    // The watcher records each distinct bar position and status text. Its result asks for Cancel
    // once the status names the chunk in cancelInChunk; the trailing space stops chunk 1 from
    // matching chunk 10 or higher.
    kit::testing::WatchProgress(t.host, [&](CProgDlg& p) {
      if (positions.empty() || positions.back() != p.Pos()) positions.push_back(p.Pos());
      const std::string status = p.GetDlgItemText(CProgDlg::IDC_PROGDLG_STATUS);
      if (statuses.empty() || statuses.back() != status) statuses.push_back(status);
      return cancelInChunk > 0 && status.find("chunk " + std::to_string(cancelInChunk) + " ") != std::string::npos;
    });
    ASSERT_TRUE(d.Click(Dlg::IDC_SCAN));
    ASSERT_EQ(d.m_Curve.Count, 128);
    // The first status comes before any chunk; each chunk's status then gives its 1-based point
    // range.
    EXPECT_EQ(statuses, (Texts{"Please Wait...", "TDR scan: chunk 1 of 3, points 1 to 50",
                               "TDR scan: chunk 2 of 3, points 51 to 100", "TDR scan: chunk 3 of 3, points 101 to 128"}));
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    // The bar passes through 0, 50 and 100, the starts of the three chunks.
    for (int at : {0, 50, 100}) EXPECT_NE(std::find(positions.begin(), positions.end(), at), positions.end()) << at;
    EXPECT_GT(std::count_if(positions.begin(), positions.end(), [](int p) { return p > 0 && p < 50; }), 2)
        << "the bar moves while the probe measures the first chunk";
    EXPECT_GT(positions.back(), 120);
    // After the scan the progress window is closed and the scan dialog is enabled again.
    EXPECT_EQ(t.host.FindOpen(CProgDlg::IDD), nullptr);
    EXPECT_TRUE(d.IsWindowEnabled());

    const TTDRScanCurve before = d.m_Curve;
    // Water would change the transit times, so a chunk read after Cancel would show in the curve.
    t.Probe().SetMedium(sim::Medium::Water());  // another curve, were it read
    t.host.Clear();
    t.sent.clear();
    cancelInChunk = 2;
    d.Click(Dlg::IDC_SCAN);
    // Cancel during the second chunk's status stops the scan before its command is sent; only the
    // first chunk, ending at 49, went out.
    EXPECT_EQ(ChunkEnds(), std::vector<int>{49}) << "the second chunk is never asked for";
    EXPECT_TRUE(std::equal(before.TransitTime, before.TransitTime + 128, d.m_Curve.TransitTime));
    EXPECT_EQ(d.List(Dlg::IDC_LIST).GetItemText(0, 2), std::to_string(before.TransitTime[0]));
    // A Cancel is not a bus failure, so no message box appears.
    EXPECT_TRUE(t.host.Texts().empty()) << t.host.Texts().front();
    EXPECT_EQ(Event(), 0);
    EXPECT_EQ(t.host.FindOpen(CProgDlg::IDD), nullptr);
    EXPECT_TRUE(d.IsWindowEnabled());
  });
}

// The scans run in mode A; closing the dialog, with or without a scan, puts
// back the modes the probe was found in.
TEST_F(TDRScanTest, ClosingPutsBackTheModesTheProbeWasFoundIn) {
  // Both a dialog left without a scan and one that scanned must restore the modes.
  for (const bool scan : {false, true}) {
    SCOPED_TRACE(scan ? "after a scan" : "without a scan");
    // Non-zero modes are set first, so that restoring them is told apart from the dialog's mode A,
    // which is 0.
    t.Probe().Group(sim::kDeviceConfig).Set<uint8_t>(1, 2);
    t.Probe().Group(sim::kApplPara).Set<uint8_t>(1, 3);
    Run([&](Dlg& d) {
      EXPECT_EQ(t.Probe().Group(sim::kDeviceConfig).Get<uint8_t>(1), 0) << "mode A while the dialog is open";
      if (scan) {
        d.Click(Dlg::IDC_ONLY_SCAN);
        d.SetText(Dlg::IDC_START, "10");
        d.SetText(Dlg::IDC_END, "20");
        ASSERT_TRUE(d.Click(Dlg::IDC_SCAN));
      }
      d.PressEscape();
    });
    EXPECT_EQ(t.Probe().Group(sim::kDeviceConfig).Get<uint8_t>(1), 2);
    EXPECT_EQ(t.Probe().Group(sim::kApplPara).Get<uint8_t>(1), 3);
    EXPECT_EQ(Event(), 0);
  }
}

TEST_F(TDRScanTest, ProbeEndsInEventZeroWithFaults) {
  struct Case {
    const char* what;
    sim::FaultRule fault;
    bool curveKept;      // the old curve stays whole
    Texts lastMessages;  // what the dialog says last
  };
  // Builds a FaultRule from kind, command, skip and count. With skip 1 and count 1 on command 30,
  // the second scan chunk is damaged once.
  auto rule = [](sim::FaultKind kind, int command, int skip, int count) {
    sim::FaultRule r;
    r.kind = kind;
    r.command = command;
    r.skip = skip;
    r.count = count;
    return r;
  };
  // Each case gives the last message box text it expects; an empty list skips that check.
  const Case cases[] = {
      {"scan reply lost", rule(sim::FaultKind::kNoReply, 30, 0, 1), true, {"Kavr Error: #0201,No answer"}},
      {"second chunk damaged", rule(sim::FaultKind::kDataCrc, 30, 1, 1), true, {}},
      {"event 1 never entered", rule(sim::FaultKind::kNeverEnterEvent, -1, 0, -1), true,
       {"#2305,The probe 30000 could not be returned to event 0 (Normal Measure)!\nSet its event before using it."}},
      // The answer to event 0 after the scan is lost once: asked again, no alarm.
      {"answer to event 0 lost once", rule(sim::FaultKind::kNoReply, 21, 1, 1), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture's bus and host are shared across the loop, so faults and messages of the
    // previous case are cleared first.
    t.simBus->ClearFaults();
    t.host.Clear();
    Run([&](Dlg& d) {
      d.Click(Dlg::IDC_ONLY_SCAN);
      ASSERT_TRUE(d.Click(Dlg::IDC_SCAN));  // a good scan first
      ASSERT_EQ(d.m_Curve.Count, 128);
      const TTDRScanCurve before = d.m_Curve;
      // The fault is added only after a good scan, so there is a whole curve to compare against.
      t.simBus->AddFault(c.fault);
      t.host.Clear();
      d.Click(Dlg::IDC_SCAN);
      if (c.curveKept) {
        EXPECT_EQ(d.m_Curve.Count, 128);
        EXPECT_TRUE(std::equal(before.TransitTime, before.TransitTime + 128, d.m_Curve.TransitTime));
      }
    });
    const Texts texts = t.host.Texts();
    if (!c.lastMessages.empty()) {
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts.back(), c.lastMessages.back());
    }
    // A probe that never entered event 1 is not checked for event 0. For every other fault, no
    // message may start with #2305; rfind with position 0 is a prefix test.
    if (c.fault.kind != sim::FaultKind::kNeverEnterEvent) {
      EXPECT_EQ(Event(), 0);
      for (const std::string& text : texts) EXPECT_EQ(text.rfind("#2305", 0), std::string::npos) << text;
    }
    EXPECT_NE(t.Probe().EventByte() & 0x0F, 1) << "the probe was asked back out of event 1";
  }
}

TEST_F(TDRScanTest, FailedMeasurementAndStepDownLeaveZero) {
  Run([&](Dlg& d) {
    ASSERT_TRUE(d.Click(Dlg::IDC_SCAN));
    ASSERT_GT(d.m_Curve.MeasTime, 0);
    // The step down cannot be read: the measurement's values, step down 0.
    sim::FaultRule silent;
    // Command 16 is silenced once, the read of the step down, as the comment above says.
    silent.command = 16;
    silent.count = 1;
    t.simBus->AddFault(silent);
    t.host.Clear();
    d.Click(Dlg::IDC_SCAN);
    EXPECT_EQ(t.host.Texts().back(), Dlg::kMsgStepDownFailed);
    EXPECT_GT(d.m_Curve.MeasTime, 0);
    EXPECT_EQ(d.m_Curve.StepDown, 0);
    EXPECT_EQ(d.m_Curve.ReflectLevel, 0);
    EXPECT_EQ(d.m_Curve.Count, 128) << "the scan still runs";
    // The measurement fails: nothing of the previous one stays.
    silent.command = 22;
    t.simBus->AddFault(silent);
    t.host.Clear();
    d.Click(Dlg::IDC_SCAN);
    EXPECT_EQ(t.host.Texts().back(), Dlg::kMsgMeasureFailed);
    EXPECT_EQ(d.m_Curve.MeasTime, 0);
    EXPECT_EQ(d.m_Curve.MeasLevel, 0);
    EXPECT_FLOAT_EQ(d.m_Curve.Moisture, 0.0f);
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_MEAS_TIME), "0");
  });
  EXPECT_EQ(Event(), 0);
}

// A scan locates its reflect point at once, as the chart would, so that the
// fields and a save never carry the previous curve's; the measurement taken
// for a scan that then fails is dropped with it: the working curve stays whole.
TEST_F(TDRScanTest, ScanLocatesTheReflectPointAndAFailedScanKeepsTheWholeCurve) {
  const std::string file = dir / "TDRScan30000.trp";
  Run([&](Dlg& d) {
    ASSERT_TRUE(d.Click(Dlg::IDC_SCAN));  // in air
    TTDRScanCurve walked = d.m_Curve;
    // ReflectTime is set to -1 on the copy, so the time compared comes from the walk and not from
    // the scan's own value.
    walked.ReflectTime = -1;
    const tdr::TCurveWalk walk = tdr::WalkCurve(walked);
    ASSERT_FALSE(walk.reflects.empty()) << "the reflect level lies on the curve beyond the measuring point";
    // The dialog keeps the last reflect point found along the curve.
    EXPECT_EQ(d.m_Curve.ReflectTime, walk.reflects.back().reflectTime);
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_REFLECT_TIME), std::to_string(d.m_Curve.ReflectTime));
    const TTDRScanCurve air = d.m_Curve;

    // In water the measuring point moves; the scan's reply is lost.
    t.Probe().SetMedium(sim::Medium::Water());
    // The reply to command 30 is lost once, after the measurement in water has been taken. That
    // measurement must be dropped with the scan, and every field must keep the air curve's values.
    sim::FaultRule lost;
    lost.command = 30;
    lost.count = 1;
    t.simBus->AddFault(lost);
    t.host.Clear();
    d.Click(Dlg::IDC_SCAN);
    ASSERT_FALSE(t.host.Texts().empty());
    EXPECT_EQ(d.m_Curve.MeasTime, air.MeasTime);
    EXPECT_EQ(d.m_Curve.MeasLevel, air.MeasLevel);
    EXPECT_EQ(d.m_Curve.ReflectTime, air.ReflectTime);
    EXPECT_FLOAT_EQ(d.m_Curve.Moisture, air.Moisture);
    EXPECT_TRUE(std::equal(air.TransitTime, air.TransitTime + 128, d.m_Curve.TransitTime));
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_MEAS_TIME), std::to_string(air.MeasTime));
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_REFLECT_TIME), std::to_string(air.ReflectTime));

    // The next scan in water: its own measuring and reflect point, also in the file.
    ASSERT_TRUE(d.Click(Dlg::IDC_SCAN));
    EXPECT_NE(d.m_Curve.MeasTime, air.MeasTime);
    EXPECT_NE(d.m_Curve.ReflectTime, air.ReflectTime);
    walked = d.m_Curve;
    walked.ReflectTime = -1;
    tdr::WalkCurve(walked);
    EXPECT_EQ(d.m_Curve.ReflectTime, walked.ReflectTime);
    t.host.ChooseFile(file);
    ASSERT_TRUE(d.Click(Dlg::IDC_SAVE));
    TTDRScanCurve back;
    CTxtTDRScanFile reader;
    // Reading the saved file back shows the reflect and measuring times were written with the
    // curve.
    ASSERT_TRUE(reader.ReadScanFiles(1, {file}, &back));
    EXPECT_EQ(back.ReflectTime, d.m_Curve.ReflectTime);
    EXPECT_EQ(back.MeasTime, d.m_Curve.MeasTime);
  });
  EXPECT_EQ(Event(), 0);
}

TEST_F(TDRScanTest, SaveOpensTheEditorOnlyAfterAWrite) {
  Run([&](Dlg& d) {
    // Cancelling the file dialog must not open the editor. It produces exactly three messages, and
    // the single save dialog proposes TDRScan30000.trp in the scan folder.
    t.host.CancelFile();
    d.Click(Dlg::IDC_SAVE);
    EXPECT_TRUE(t.host.editedFiles.empty());
    EXPECT_EQ(t.host.Texts(), (Texts{"#4102,Failed to get file name!", "#2501,Failed to write file!",
                                     "#2301,Failed to write file!"}));
    ASSERT_EQ(t.host.fileDialogs.size(), 1u);
    EXPECT_EQ(t.host.fileDialogs[0].fileName, dir.Path().string() + "/TDRScan30000.trp");
    EXPECT_FALSE(t.host.fileDialogs[0].open);
  });
}

TEST_F(TDRScanTest, GraphRefusesACurveWithoutSpanAndShowsTheScan) {
  Run([&](Dlg& d) {
    d.Click(Dlg::IDC_ONLY_SCAN);
    // Start and end both 40 give a curve of one point, which has no span to draw.
    d.SetText(Dlg::IDC_START, "40");
    d.SetText(Dlg::IDC_END, "40");
    ASSERT_TRUE(d.Click(Dlg::IDC_SCAN));
    ASSERT_EQ(d.m_Curve.Count, 1);
    t.host.Clear();
    ASSERT_TRUE(d.Click(Dlg::IDC_GRAPH));
    EXPECT_EQ(t.host.Texts(), Texts{"#2401,Failed to scan TDR curve,\nCheck parameter and scan again!"});
    // The refused Graph button is unchecked again, and the list and Scan stay usable.
    EXPECT_EQ(d.IsDlgButtonChecked(Dlg::IDC_GRAPH), 0);
    EXPECT_TRUE(d.Ctl(Dlg::IDC_LIST).Visible());
    EXPECT_TRUE(d.Ctl(Dlg::IDC_SCAN).Enabled());

    d.SetText(Dlg::IDC_START, "0");
    d.SetText(Dlg::IDC_END, "127");
    ASSERT_TRUE(d.Click(Dlg::IDC_SCAN));
    ASSERT_TRUE(d.Click(Dlg::IDC_GRAPH));
    EXPECT_EQ(d.IsDlgButtonChecked(Dlg::IDC_GRAPH), 1);
    EXPECT_TRUE(d.Ctl(Dlg::IDC_CHART).Visible());
    EXPECT_FALSE(d.Ctl(Dlg::IDC_LIST).Visible());
    // While the chart is shown, the controls for scanning, saving, loading and redrawing are
    // disabled; a second Graph click turns them back.
    for (int id : {Dlg::IDC_SCAN, Dlg::IDC_SAVE, Dlg::IDC_WATCH, Dlg::IDC_MIN_T, Dlg::IDC_MAX_T, Dlg::IDC_REDRAW})
      EXPECT_FALSE(d.Ctl(id).Enabled()) << id;
    ASSERT_TRUE(d.Click(Dlg::IDC_GRAPH));
    EXPECT_TRUE(d.Ctl(Dlg::IDC_LIST).Visible());
    EXPECT_TRUE(d.Ctl(Dlg::IDC_SCAN).Enabled());
  });
}

// The transit time at level i is offset + i². The reflect level 60 lies at offset + 3600: 3600 for
// offset 0 and 3640 for offset 40.
TTDRScanCurve Synthetic(int32_t offset) {
  TTDRScanCurve c;
  c.Count = 128;
  for (int i = 0; i < 128; ++i) {
    c.TDRLevel[i] = static_cast<uint8_t>(i);
    c.TransitTime[i] = offset + i * i;  // gradient over 10 levels at m: 2m - 10
  }
  c.MeasTime = offset + 1000;
  c.ReflectLevel = 60;
  return c;
}

TEST_F(TDRScanTest, WatchCurveStopsOnCancelOrNoAndRetriesABadFile) {
  const std::string a = SaveCurve("a.trp", Synthetic(0));
  const std::string b = SaveCurve("b.trp", Synthetic(500));
  // A one-line file that the curve reader refuses.
  files::testing::WriteFile(dir / "bad.trp", "1 2 3\n");
  Run([&](Dlg& d) {
    // No after the first curve: one curve.
    t.host.ChooseFile(a);
    ASSERT_TRUE(d.Click(Dlg::IDC_WATCH));
    EXPECT_EQ(d.m_CurveCount, 1);
    // For offset 0 the transit times run from 0 to 127² = 16129, which become the minimum and
    // maximum time fields.
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_MIN_T), "0");
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_MAX_T), std::to_string(127 * 127));
    // The file holds reflect time 0; drawn, the curve's reflect point lies on
    // level 60 at 60 * 60 ps, and the field says so.
    EXPECT_EQ(d.m_Curves[0].ReflectTime, 3600);
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_REFLECT_TIME), "3600");
    // Always Yes: a, a bad file six times, then b and Cancel: two curves;
    // the bad slot is reused for b.
    t.host.Clear();
    // Answering Yes to every ask-next question keeps the loading going until the file dialog is
    // cancelled.
    t.host.AnswerWhen(Dlg::kAskNext, ui::IDYES);
    t.host.ChooseFile(a);
    for (int i = 0; i < 6; ++i) t.host.ChooseFile(dir / "bad.trp");
    t.host.ChooseFile(b);
    t.host.CancelFile();
    ASSERT_TRUE(d.Click(Dlg::IDC_WATCH));
    EXPECT_EQ(d.m_CurveCount, 2);
    EXPECT_EQ(d.m_Curves[1].FileNameText(), "b.trp");
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_MAX_T), std::to_string(500 + 127 * 127));
    // Nine file dialogs: a, six bad files, b and the cancelled one. Each bad file gives #2502, but
    // only one kMsgReadFailed appears. The question is asked after a, after the failed slot and
    // after b.
    EXPECT_EQ(t.host.fileDialogs.size(), 9u) << "Cancel ends the loading";
    const Texts texts = t.host.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "#2502,Failed to read file!"), 6);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), Dlg::kMsgReadFailed), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), Dlg::kAskNext), 3) << "asked after the failed slot too";
  });
}

TEST_F(TDRScanTest, WatchMultiCurvesLoadsTheFirstTen) {
  std::vector<std::string> twelve;
  // The files are named c10 to c21, so the tenth loaded curve is c19.trp.
  for (int i = 0; i < 12; ++i) twelve.push_back(SaveCurve("c" + std::to_string(i + 10) + ".trp", Synthetic(i * 10)));
  Run([&](Dlg& d) {
    // All twelve names come from one multi-select dialog. Only the first ten are loaded, and no
    // ask-next question follows.
    t.host.ChooseFiles(twelve);
    ASSERT_TRUE(d.Click(Dlg::IDC_WATCH_MULTI));
    EXPECT_EQ(d.m_CurveCount, 10);
    EXPECT_EQ(d.m_Curves[9].FileNameText(), "c19.trp");
    ASSERT_EQ(t.host.fileDialogs.size(), 1u);
    EXPECT_TRUE(t.host.fileDialogs[0].multiSelect);
    EXPECT_EQ(t.host.fileDialogs[0].filter, "TDRScan Files(*.trp)|*.trp|All(*.*)|*.*||");
    EXPECT_TRUE(t.host.Texts().empty()) << "more than nine names end the asking";
    // Two dialogs of one file each, a bad one among them.
    files::testing::WriteFile(dir / "bad.trp", "x\n");
    t.host.Clear();
    // Yes after the first dialog opens a second. A bad file in it leaves no curves at all and ends
    // with kMsgFilesFailed.
    t.host.ChooseFiles({twelve[0]});
    t.host.AnswerNext(ui::IDYES);
    t.host.ChooseFiles({dir / "bad.trp"});
    t.host.AnswerNext(ui::IDNO);
    d.Click(Dlg::IDC_WATCH_MULTI);
    EXPECT_EQ(d.m_CurveCount, 0);
    EXPECT_EQ(t.host.Texts().back(), Dlg::kMsgFilesFailed);
  });
}

// The probe list's command "TDR Scan" opens dialog 157 for the selected probe.
TEST(TDRScanFromProbeList, TheCommandScansTheSelectedProbe) {
  SimProbeBus two({30000, 30001});
  files::testing::TempDir dir{"kavra-tdr"};
  TConfiguration config;
  config.TdrScanFolder = dir.Path().string();
  // The bus reports two probes with serials 30000 and 30001, so the list shows two rows.
  two.bus.m_ProbeCount = 2;
  for (int i = 0; i < 2; ++i) two.bus.m_SysPara[i].SerialNo = 30000u + static_cast<uint32_t>(i);
  // Operations are cleared before the TDR scan operation is registered, so the list's command
  // finds only it. They are cleared again after the run, so the registration does not reach other
  // tests.
  kit::ClearOperations();
  production::RegisterTDRScanOperation();
  CModulelistDialog list(two.bus, config);
  two.host.ExpectModal(CModulelistDialog::IDD, [&](ui::Dialog& d) {
    // Row 1 selects the second probe, serial 30001.
    ASSERT_TRUE(d.ClickRow(CModulelistDialog::IDC_LIST_MODULE, 1));
    ASSERT_TRUE(d.Command(CModulelistDialog::ID_TDR_SCAN));
    d.PressEscape();
  });
  two.host.ExpectModal(Dlg::IDD, [&](ui::Dialog& d) {
    two.sent.clear();
    d.Click(Dlg::IDC_ONLY_SCAN);
    ASSERT_TRUE(d.Click(Dlg::IDC_SCAN));
    EXPECT_EQ(static_cast<Dlg&>(d).m_Curve.Count, 128);
    d.PressEscape();
  });
  list.DoModal();
  kit::ClearOperations();
  ASSERT_EQ(two.host.modals.size(), 2u);
  int scans = 0;
  for (const auto& f : two.sent) {
    if (f.size() <= 8 || f[1] != 30) continue;
    ++scans;
    // Bytes 3 to 5 of each scan frame hold the serial, lowest byte first; all three chunks must
    // address 30001.
    EXPECT_EQ(f[3] | f[4] << 8 | f[5] << 16, 30001);
  }
  EXPECT_EQ(scans, 3);
}

class TDRAnalyseTest : public TDRScanTest {
 protected:
  // Loads the curves from files through Watch Multi Curves and opens the analysis.
  void Open(Dlg& d, const std::vector<TTDRScanCurve>& curves) {
    // Each curve goes into its own file s<i>.trp and all are chosen in one multi-select dialog. No
    // stops further loading, and the messages are cleared so each test sees only its own.
    std::vector<std::string> names;
    for (size_t i = 0; i < curves.size(); ++i) names.push_back(SaveCurve("s" + std::to_string(i) + ".trp", curves[i]));
    t.host.ChooseFiles(names);
    t.host.AnswerNext(ui::IDNO);
    ASSERT_TRUE(d.Click(Dlg::IDC_WATCH_MULTI));
    ASSERT_EQ(d.m_CurveCount, static_cast<int>(curves.size()));
    ASSERT_TRUE(d.Click(Dlg::IDC_ANALYSE));
    ASSERT_NE(d.Analysis(), nullptr);
    t.host.Clear();
  }
};

TEST_F(TDRAnalyseTest, CalculateListsEveryCurveAgainstTheFirst) {
  Run([&](Dlg& d) {
    Open(d, {Synthetic(0), Synthetic(40)});
    Ana& a = *d.Analysis();
    // A gradient of 2m - 10 = 111 gives m = 60.5, between levels 60 and 61.
    a.SetText(Ana::IDC_GRADIENT, "111");
    ASSERT_TRUE(a.Click(Ana::IDC_CALCULATE));
    ASSERT_EQ(a.Rows().size(), 2u);
    // lo 60, hi 61, ratio 0.5; step down 25: index 35.5, t = 1225 + 71 * 0.5.
    EXPECT_EQ(a.Rows()[0], (CTxtTDRAnalyse::Row{"1", "111.0", "30", "25", "35.5", "1260.50", "0.00"}));
    EXPECT_EQ(a.Rows()[1], (CTxtTDRAnalyse::Row{"2", "111.0", "30", "25", "35.5", "1300.50", "40.00"}));
    EXPECT_EQ(d.m_Curves[1].ReflectLevel, 60);
    // Redrawn after the analysis: the chart's walk puts the reflect point on
    // its whole level 60 (the analysis had 3700 between 60 and 61).
    EXPECT_EQ(d.m_Curves[1].ReflectTime, 3640);
    EXPECT_TRUE(d.m_AnalysisDrawn);
    EXPECT_TRUE(d.Ctl(Dlg::IDC_CHART).Visible());
    // MeasTime is the analysed t of 1300.50 truncated, and the measuring level field shows 35 from
    // 35.5.
    EXPECT_EQ(d.m_Curves[1].MeasTime, 1300);
    // The scan dialog's fields show the last curve as analysed and drawn.
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_MEAS_TIME), "1300");
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_MEAS_LEVEL), "35");
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_REFLECT_LEVEL), "60");
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_REFLECT_TIME), "3640");
    // A second Calculate appends rows numbered from 1 again.
    ASSERT_TRUE(a.Click(Ana::IDC_CALCULATE));
    ASSERT_EQ(a.Rows().size(), 4u);
    EXPECT_EQ(a.Rows()[2][0], "1");
    EXPECT_EQ(a.List(Ana::IDC_LIST).GetItemCount(), 4);
    // Only one window; it reads the curves loaded now.
    ASSERT_TRUE(d.Click(Dlg::IDC_ANALYSE));
    EXPECT_EQ(d.Analysis(), &a);
    // The window now reads the single new curve with offset 7: 1260.50 + 7 = 1267.50, numbered 1
    // with delta t 0.00.
    t.host.ChooseFiles({SaveCurve("new.trp", Synthetic(7))});
    t.host.AnswerNext(ui::IDNO);
    ASSERT_TRUE(d.Click(Dlg::IDC_WATCH_MULTI));
    ASSERT_TRUE(a.Click(Ana::IDC_CALCULATE));
    ASSERT_EQ(a.Rows().size(), 5u);
    EXPECT_EQ(a.Rows()[4][5], "1267.50");
    // Save to File.
    t.host.Clear();
    t.host.ChooseFile(dir / "TDRAna30000.ana");
    ASSERT_TRUE(a.Click(Ana::IDC_SAVE));
    EXPECT_EQ(t.host.fileDialogs.back().fileName, dir.Path().string() + "/TDRAna30000.ana");
    // Saved rows are separated by three spaces and end in CRLF.
    EXPECT_NE(files::testing::ReadFile(dir / "TDRAna30000.ana").find("1   111.0   30   25   35.5   1267.50   0.00\r\n"),
              std::string::npos);
    EXPECT_TRUE(t.host.Texts().empty()) << t.host.Texts()[0];
  });
}

TEST_F(TDRAnalyseTest, RefusalsLeaveTheCurvesUnchanged) {
  TTDRScanCurve gap = Synthetic(0);
  // Level 64 is replaced by 66, so the curve no longer covers every level from 0 to 127 in order.
  gap.TDRLevel[64] = 66;
  struct Case {
    const char* what;
    std::vector<TTDRScanCurve> curves;
    const char* gradient;
    const char* start;
    const char* dist;
    const char* stepDown;
    Texts messages;
    size_t rows;  // rows listed before the refusal
  } cases[] = {
      {"start point 0", {Synthetic(0)}, "111", "0", "10", "25", {Ana::kMsgBadParameters}, 0},
      {"gradient 0", {Synthetic(0)}, "0", "30", "10", "25", {Ana::kMsgBadParameters}, 0},
      {"GradHLDist 0", {Synthetic(0)}, "111", "30", "0", "25",
       {"Please input correct parameters!\nGradHLDist must be at least 1 and at most the start point!"}, 0},
      {"GradHLDist above the start point", {Synthetic(0)}, "111", "5", "6", "25",
       {"Please input correct parameters!\nGradHLDist must be at least 1 and at most the start point!"}, 0},
      {"start point at the end", {Synthetic(0)}, "111", "200", "10", "25",
       {"Please input correct parameters!\nThe start point must lie below the end point 127!"}, 0},
      {"target above every gradient", {Synthetic(0)}, "300", "30", "10", "25",
       {"Failed to find the reflect point!", Ana::kMsgNoReflectPoint}, 0},
      {"second curve not a full scan", {Synthetic(0), gap}, "111", "30", "10", "25",
       {"Curve 2 (s1.trp): The curve is not a full scan of the levels 0 to 127!", Ana::kMsgNoReflectPoint}, 1},
      {"step down below level 0", {Synthetic(0)}, "111", "30", "10", "61",
       {"Curve 1 (s0.trp): The step down passes level 0!", Ana::kMsgNoReflectPoint}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run([&](Dlg& d) {
      Open(d, c.curves);
      Ana& a = *d.Analysis();
      // The last curve's measuring time is kept, to show that a refused analysis writes nothing
      // back.
      const int32_t before = d.m_Curves[c.curves.size() - 1].MeasTime;
      a.SetText(Ana::IDC_GRADIENT, c.gradient);
      a.SetText(Ana::IDC_START, c.start);
      a.SetText(Ana::IDC_GRAD_DIST, c.dist);
      a.SetText(Ana::IDC_STEP_DOWN, c.stepDown);
      a.Click(Ana::IDC_CALCULATE);
      EXPECT_EQ(t.host.Texts(), c.messages);
      EXPECT_EQ(a.Rows().size(), c.rows);
      EXPECT_EQ(d.m_Curves[c.curves.size() - 1].MeasTime, before);
    });
  }
}

TEST_F(TDRAnalyseTest, WriteToProbeTruncatesChecksAndReadsBack) {
  Run([&](Dlg& d) {
    Open(d, {Synthetic(0)});
    Ana& a = *d.Analysis();
    // A gradient of 40.7 is written as 40, and the four values land in probe-config entries 1, 2,
    // 3 and 5.
    a.SetText(Ana::IDC_GRADIENT, "40.7");
    a.SetText(Ana::IDC_START, "33");
    a.SetText(Ana::IDC_GRAD_DIST, "12");
    a.SetText(Ana::IDC_STEP_DOWN, "20");
    ASSERT_TRUE(a.Click(Ana::IDC_WRITE));
    EXPECT_EQ(t.host.Texts(), Texts{Ana::kMsgWritten});
    const sim::ParaGroup& pc = t.Probe().Group(sim::kProbeConfig);
    EXPECT_EQ(pc.Get<uint16_t>(1), 40);
    EXPECT_EQ(pc.Get<uint8_t>(2), 33);
    EXPECT_EQ(pc.Get<uint8_t>(3), 12);
    EXPECT_EQ(pc.Get<uint8_t>(5), 20);

    // Outside 16 bits: refused before anything is sent.
    t.host.Clear();
    t.sent.clear();
    // 70000 does not fit in 16 bits; it is refused before any frame is sent.
    a.SetText(Ana::IDC_GRADIENT, "70000");
    a.Click(Ana::IDC_WRITE);
    EXPECT_TRUE(t.sent.empty());
    EXPECT_EQ(t.host.Texts(), Texts{"The gradient must lie between 0 and 65535! Nothing was written to the probe."});

    // The third write is lost: the dialog says which were written.
    sim::FaultRule lost;
    // Skip 2 lets the first two writes through and loses the third. The dialog then lists Gradient
    // and StartPoint as written and GradHLDist and StepDown as not written.
    lost.command = 17;
    lost.skip = 2;
    lost.count = 1;
    t.simBus->AddFault(lost);
    t.host.Clear();
    a.SetText(Ana::IDC_GRADIENT, "50");
    a.Click(Ana::IDC_WRITE);
    const Texts texts = t.host.Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], Ana::kMsgNotWritten);
    EXPECT_EQ(texts.back(), "Written and read back: Gradient, StartPoint.\nNot written: GradHLDist, StepDown.");

    // A failed unlock.
    lost.command = 21;
    lost.skip = 0;
    t.simBus->AddFault(lost);
    t.host.Clear();
    a.Click(Ana::IDC_WRITE);
    EXPECT_EQ(t.host.Texts().back(), Ana::kMsgNoContact);
  });
}

TEST_F(TDRAnalyseTest, ParametersThatCannotBeReadAreReplacedByDefaults) {
  // The probe's gradient is 44, yet the field shows 31: one failed read makes all four fields fall
  // back to defaults.
  t.Probe().Group(sim::kProbeConfig).Set<uint16_t>(1, 44);
  sim::FaultRule lost;
  lost.command = 16;
  // Skip 1 loses the second read of command 16, which is the start point.
  lost.skip = 1;  // the start point
  lost.count = 1;
  Run([&](Dlg& d) {
    std::vector<std::string> names{SaveCurve("s.trp", Synthetic(0))};
    t.host.ChooseFiles(names);
    t.host.AnswerNext(ui::IDNO);
    ASSERT_TRUE(d.Click(Dlg::IDC_WATCH_MULTI));
    t.simBus->AddFault(lost);
    t.host.Clear();
    ASSERT_TRUE(d.Click(Dlg::IDC_ANALYSE));
    Ana& a = *d.Analysis();
    EXPECT_EQ(t.host.Texts().back(), Ana::kMsgNotFromProbe);
    EXPECT_EQ(a.GetDlgItemText(Ana::IDC_GRADIENT), "31");
    EXPECT_EQ(a.GetDlgItemText(Ana::IDC_START), "30");
    EXPECT_EQ(a.GetDlgItemText(Ana::IDC_STEP_DOWN), "25");
    EXPECT_EQ(a.GetDlgItemText(Ana::IDC_GRAD_DIST), "10");
    // The end field is hidden, and the result list has seven columns ending in Delta t.
    EXPECT_FALSE(a.Ctl(Ana::IDC_END).Visible());
    ASSERT_EQ(a.List(Ana::IDC_LIST).GetColumnCount(), 7);
    EXPECT_EQ(a.List(Ana::IDC_LIST).Columns()[6].title, "Delta t");
  });
}

TEST_F(TDRAnalyseTest, AnalysisWithoutCurvesIsRefusedAndTheWindowClosesWithTheScanDialog) {
  const Ana* seen = nullptr;
  Run([&](Dlg& d) {
    // With no curves loaded the analysis is refused, and no window is created.
    d.Click(Dlg::IDC_ANALYSE);
    EXPECT_EQ(t.host.Texts(), Texts{Dlg::kMsgNoCurves});
    EXPECT_EQ(d.Analysis(), nullptr);
    Open(d, {Synthetic(0)});
    seen = d.Analysis();
    EXPECT_TRUE(seen->IsOpen());
    d.PressEscape();
  });
  // Closing the scan dialog also closes the open analysis window.
  EXPECT_EQ(t.host.FindOpen(Ana::IDD), nullptr);
}

}  // namespace
