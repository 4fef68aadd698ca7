// Basic balancing on the in-process simulated probe, driven through the page
// (dialog 149), the mode C dialog (dialog 203) and the value list (dialog 184)
// as a technician would, and the fit rules of the balancing core.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "calib/BalancingCore.h"
#include "calib/BasicBalancePage.h"
#include "calib/BasicBalancingModeC.h"
#include "buslink/QRBWire.h"
#include "sim/Bus.h"
#include "probemath/MatTemp.h"
#include "shell/ModulelistDialog.h"
#include "kit/Operations.h"
#include "calib/ProbeMedia.h"
#include "kit/testing/SimProbeBus.h"
#include "files/testing/TestFiles.h"

namespace {

using Texts = std::vector<std::string>;
using Page = CBasicBalancePage;
using ModeC = CBasicBalancingModeC;
// Serial number used by the page, the mode C dialog and every direct protocol call in these tests;
// the coefficient files the tests expect, such as Basic30000.bal, carry it in their names.
constexpr uint32_t kSerial = 30000;
// Basic coefficients far from the probe's own electronics.
constexpr float kUnbalanced[6] = {-500.0f, 0.35f, 0, 0, 0, 0};

// Each test gets a new simulated bus with one probe, two temporary folders (one for reference
// files, one for coefficient files) and a configuration that points at them.
class BalancingTest : public ::testing::Test {
 protected:
  // Sends every folder the code uses to the temporary ones, including the text-file layer's
  // current folder, and gives the probe the unbalanced basic set. The page's conductivity range is
  // static, so it is reset to 0..50 for each test. Without that reset, a value entered in one test
  // (ConductivityIsBalancedFromTwoReadings leaves 20) would show up when the page next opens.
  void SetUp() override {
    config.ReferenceFolder = refs.Path().string();
    config.BalancingCoefFolder = coeffs.Path().string();
    CTxtFile::SetCurrentFolder(coeffs.Path().string());
    // Group kProbeCali slot 1 holds the basic coefficients; ProbeBasic reads the same slot. Slot 2
    // of the same group holds the std coefficients used by mode C.
    Probe().Group(sim::kProbeCali).SetCoeffs(1, kUnbalanced);
    Page::s_LowConduct = 0.0f;
    Page::s_HighConduct = 50.0f;
  }

  // Shortcuts to the simulated probe and to the protocol and port of the bus the page itself uses.
  // Direct reads in the tests therefore travel the same path as the page's own requests.
  sim::Probe& Probe() { return sim.Probe(); }
  void Medium(const sim::Medium& m) { Probe().SetMedium(m); }
  CNeloProtocol& P() { return sim.bus.m_Protocol; }
  CSerialPort* Port() { return &sim.bus.m_SerialPort; }

  // The page in a sheet of its own, with the script run while it is open.
  void RunPage(const std::function<void(Page&)>& script) {
    ui::PropertySheet sheet(0, "BasicBalancing&Test");
    Page page(sim.bus, kSerial, config);
    sheet.AddPage(&page);
    // ExpectModal must be registered before DoModal. The script then runs while the sheet (modal
    // id 0) is open, with the page already created and initialised, and DoModal returns once the
    // script is done.
    sim.host.ExpectModal(0, [&](ui::Dialog&) { script(page); });
    sheet.DoModal();
  }
  // Same pattern for the mode C dialog, matched by its IDD. fw goes to the dialog's constructor;
  // in the mode C tests it decides whether the reference values are temperature-corrected.
  void RunModeC(float fw, const std::function<void(ModeC&)>& script) {
    ModeC dlg(sim.bus, kSerial, config, fw);
    sim.host.ExpectModal(ModeC::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }

  // Reads one measurement from the probe without going through the page. A failed read is recorded
  // as a test failure, but the zero-filled data is still returned.
  TMeasureData MeasureNow() {
    TMeasureData d{};
    EXPECT_TRUE(P().GetMeasureData(Port(), kSerial, &d));
    return d;
  }
  // The newest mode C cycle's tp, after the probe has had time for one.
  float ModeCTp() {
    // Advances the port clock by 2500 ms so the probe completes a mode C cycle in the current
    // medium before the parameter is read.
    Port()->Delay(2500);
    float tp = 0;
    uint8_t rx = 0, st = 0;
    EXPECT_TRUE(P().GetMeasurePara(Port(), kSerial, 6, 0, rx, st, 4, &tp));
    return tp;
  }
  // The basic set as the probe stores it, in float precision, for exact comparison with what the
  // page wrote.
  std::array<float, 6> ProbeBasic() {
    std::array<float, 6> c{};
    Probe().Group(sim::kProbeCali).GetCoeffs(1, c.data());
    return c;
  }
  // Builds a fault rule for one command number and adds it to the simulated bus; the tests pass
  // count 1 so that only a single exchange is affected.
  void Fault(sim::FaultKind kind, int command, int count = -1, int skip = 0) {
    sim::FaultRule r;
    r.kind = kind;
    r.command = command;
    r.count = count;
    r.skip = skip;
    sim.simBus->AddFault(r);
  }
  // Gathers every column of one row so that a whole row can be checked with a single EXPECT_EQ.
  static std::vector<std::string> Row(ui::ReportList& list, int row) {
    std::vector<std::string> cells;
    for (int c = 0; c < list.GetColumnCount(); ++c) cells.push_back(list.GetItemText(row, c));
    return cells;
  }

  // Holds the bus, the host that records message-box texts, answers and file dialogs, and the
  // record of sent requests (sim.sent) that the tests clear and inspect.
  kit::testing::SimProbeBus sim;
  files::testing::TempDir refs{"kavra-trs"};
  files::testing::TempDir coeffs{"kavra-bal"};
  TConfiguration config;
};

// On opening, the preset combo is at index 3 (dry and wet glass beads) and the first row is
// selected. The coefficient list shows b0 and b1 from kUnbalanced, the c0/c1 fields show the
// probe's conductivity set, no step tick is shown and no message appears.
TEST_F(BalancingTest, PageOpensWithTheDryAndWetPresetAndTheProbesCoefficients) {
  const float conduct[6] = {20.5f, -0.25f, 0, 0, 0, 0};
  // Conductivity coefficients live in kProbeConfig slot 14; the page's c0 and c1 fields show the
  // first two of them.
  Probe().Group(sim::kProbeConfig).SetCoeffs(14, conduct);
  RunPage([&](Page& page) {
    auto& refs = page.List(Page::IDC_REF_LIST);
    ASSERT_EQ(refs.GetColumnCount(), 7);
    EXPECT_EQ(refs.Columns()[5].title, "MeasValues(t)/ps");
    ASSERT_EQ(refs.GetItemCount(), 2);
    // Column 5 (measured values) stays empty until a point is measured; column 6 holds the medium
    // name.
    EXPECT_EQ(Row(refs, 0), (Texts{"", "1", "145.0", "2.9", "1.0", "", "dry glass bean"}));
    EXPECT_EQ(Row(refs, 1), (Texts{"", "2", "625.0", "43.8", "1.0", "", "wet glass bean"}));
    EXPECT_EQ(refs.GetNextItem(-1, ui::state::Selected), 0);
    auto& co = page.List(Page::IDC_COEFF_LIST);
    EXPECT_EQ(Row(co, 0), (Texts{"", "b0", "", "", "-500.0"}));
    EXPECT_EQ(Row(co, 1), (Texts{"", "b1", "", "", "0.35"}));
    EXPECT_EQ(page.GetDlgItemText(Page::IDC_C0), "20.5");
    EXPECT_EQ(page.GetDlgItemText(Page::IDC_C1), "-0.25");
    EXPECT_EQ(page.GetDlgItemText(Page::IDC_LOW_CONDUCT), "0");
    EXPECT_EQ(page.GetDlgItemText(Page::IDC_HIGH_CONDUCT), "50");
    EXPECT_EQ(page.Combo(Page::IDC_PRESETS).GetCurSel(), 3);
    EXPECT_EQ(page.IsDlgButtonChecked(Page::IDC_ORDER_1), 1);
    EXPECT_EQ(page.IsDlgButtonChecked(Page::IDC_ONCE), 1);
    EXPECT_EQ(page.IsDlgButtonChecked(Page::IDC_MODE_CALIBRATION), 1);
    EXPECT_FALSE(page.Ctl(Page::IDC_TDR_SCAN).Enabled());
    EXPECT_TRUE(page.Ctl(Page::IDC_DO_MEASUREMENT).Enabled());
    EXPECT_FALSE(page.Ctl(Page::IDC_FILE_TO_INFILE).Enabled());
    // Step labels for import mode are hidden while calibration mode is active.
    EXPECT_FALSE(page.Ctl(Page::IDC_STEP_IMPORT + 1).Visible());
    // TickShown(false, s) checks calibration-mode step s; TickShown(true, s) checks import-mode
    // steps, as the import test shows.
    for (int s = 1; s <= Page::kCalibrationSteps; ++s) EXPECT_FALSE(page.TickShown(false, s)) << s;
  });
  EXPECT_TRUE(sim.host.Texts().empty());
}

// "TDR Scan" runs the probe list's command "TDR Scan" for the page's probe
// (the page cannot reach that dialog itself), only in calibration mode, and
// ticks step 5 afterwards.
TEST_F(BalancingTest, TdrScanButtonRunsTheProbeListsTdrScanCommand) {
  // The probe list dialog and an operation context wrapped around it give the page a way to run
  // the list's commands for its probe.
  CModulelistDialog list(sim.bus, config);
  TSysPara selected{};
  TOperationContext context{list, sim.bus, kSerial, config, 0, selected, ""};
  std::vector<uint32_t> scanned;
  // The handler records which serial number it ran for and checks that the page passes its own
  // configuration object. It returns IDCANCEL, yet step 5 is still ticked afterwards.
  kit::RegisterOperation(CModulelistDialog::ID_TDR_SCAN, [&](TOperationContext& c) {
    scanned.push_back(c.serialNo);
    EXPECT_EQ(&c.config, &config);
    return ui::IDCANCEL;
  });
  ui::PropertySheet sheet(0, "BasicBalancing&Test");
  Page page(sim.bus, kSerial, config);
  // Without this context the button stays disabled, as the final RunPage shows.
  page.SetOperationContext(&context);
  sheet.AddPage(&page);
  sim.host.ExpectModal(0, [&](ui::Dialog&) {
    ASSERT_TRUE(page.Ctl(Page::IDC_TDR_SCAN).Enabled());
    ASSERT_TRUE(page.Click(Page::IDC_TDR_SCAN));
    EXPECT_EQ(scanned, std::vector<uint32_t>{kSerial});
    EXPECT_TRUE(page.TickShown(false, 5));
    // Switching to import mode disables TDR Scan; switching back to calibration mode enables it
    // again.
    page.Click(Page::IDC_MODE_IMPORT);
    EXPECT_FALSE(page.Ctl(Page::IDC_TDR_SCAN).Enabled());
    page.Click(Page::IDC_MODE_CALIBRATION);
    EXPECT_TRUE(page.Ctl(Page::IDC_TDR_SCAN).Enabled());
  });
  sheet.DoModal();
  // Registering an empty function removes the handler again before the page is opened without a
  // context.
  kit::RegisterOperation(CModulelistDialog::ID_TDR_SCAN, {});
  // Without a dialog for the command the button stays disabled.
  RunPage([&](Page& p) { EXPECT_FALSE(p.Ctl(Page::IDC_TDR_SCAN).Enabled()); });
}

// Preset 1 (air and water) asks for tp 60 in air and tp 1000 in water. The test measures point 1
// in air and point 2 in water, calculates (step 6), saves to file and writes the file to the probe
// (step 8). Afterwards the probe itself must read 60 and 1000 to within 1.
TEST_F(BalancingTest, UnbalancedProbeBalancedInAirAndWaterOnThePageMeasuresSixtyAndThousand) {
  const float before = MeasureNow().tp;
  EXPECT_GT(std::fabs(before - 60.0f), 20.0f) << "the probe starts unbalanced";
  RunPage([&](Page& page) {
    ASSERT_TRUE(page.Select(Page::IDC_PRESETS, 1));  // "air and water"
    EXPECT_EQ(page.List(Page::IDC_REF_LIST).GetItemText(1, 6), "water");
    Medium(sim::Medium::Air());
    ASSERT_TRUE(page.Click(Page::IDC_DO_MEASUREMENT));
    // Step 4 is ticked only once every point of the preset has a measurement.
    EXPECT_FALSE(page.TickShown(false, 4));  // one of two points
    ASSERT_TRUE(page.ClickRow(Page::IDC_REF_LIST, 1));
    Medium(sim::Medium::Water());
    ASSERT_TRUE(page.Click(Page::IDC_DO_MEASUREMENT));
    EXPECT_TRUE(page.TickShown(false, 4));
    EXPECT_NE(page.List(Page::IDC_REF_LIST).GetItemText(0, 5), "");
    ASSERT_TRUE(page.Click(Page::IDC_CALCULATE));
    EXPECT_TRUE(page.TickShown(false, 6));
    ASSERT_TRUE(page.Click(Page::IDC_CALC_TO_FILE));
    ASSERT_TRUE(page.Click(Page::IDC_FILE_TO_PROBE));
    EXPECT_TRUE(page.TickShown(false, 8));
    const auto& core = page.Core();
    // The probe holds the in-file set, which is what the file holds.
    const auto basic = ProbeBasic();
    // The probe's floats widen exactly to doubles, so equality holds only if m_InProbe was filled
    // by reading the probe back after the write.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(static_cast<double>(basic[i]), core.m_InProbe[i]) << i;
    EXPECT_EQ(core.m_InFile, core.m_InProbe);
    auto& co = page.List(Page::IDC_COEFF_LIST);
    // After the write, the b1 row shows the same text in columns 3 and 4, and column 2 is filled.
    EXPECT_EQ(co.GetItemText(1, 3), co.GetItemText(1, 4));
    EXPECT_NE(co.GetItemText(1, 2), "");
  });
  // No medium setter is installed, so there is one prompt per point, followed by the success
  // message.
  EXPECT_EQ(sim.host.Texts(),
            (Texts{"Put the probe into air for point 1, then press OK.",
                   "Put the probe into water for point 2, then press OK.", CBalancingCore::kMsgWritten}));
  // The file is named Basic<serial>.bal and uses CRLF lines of the form "name= value" in %e
  // notation. The first-order fit leaves b2 at zero.
  const std::string bal = files::testing::ReadFile(coeffs.Path() / "Basic30000.bal");
  EXPECT_NE(bal.find("\r\nb2= 0.000000e+00\r\n"), std::string::npos) << bal;
  Medium(sim::Medium::Air());
  // Measured directly from the probe, not through the page.
  EXPECT_NEAR(MeasureNow().tp, 60.0f, 1.0f);
  Medium(sim::Medium::Water());
  EXPECT_NEAR(MeasureNow().tp, 1000.0f, 1.0f);
}

// "Do Measurement" takes each point in its own medium: on a real bus the
// operator is asked to put the probe into it (Cancel measures nothing), once
// per point; where the program stands the probes in a medium itself (the
// simulated bus's setter) it does so without a question.
TEST_F(BalancingTest, DoMeasurementTakesEachPointInItsMedium) {
  // A real bus: the operator changes the medium.
  RunPage([&](Page& page) {
    // Preset 2 is air for point 1 and dry glass beads for point 2.
    ASSERT_TRUE(page.Select(Page::IDC_PRESETS, 2));  // "air and dry"
    Medium(sim::Medium::Air());
    // Clears both records so the check after Cancel can prove that no request went to the probe.
    sim.host.Clear();
    sim.sent.clear();
    // AnswerNext sets only the next box's reply; later prompts are answered OK.
    sim.host.AnswerNext(ui::IDCANCEL);
    ASSERT_TRUE(page.Click(Page::IDC_DO_MEASUREMENT));
    EXPECT_EQ(page.Core().MeasurementCount(), 0);
    EXPECT_TRUE(sim.sent.empty()) << "measured after Cancel";
    ASSERT_TRUE(page.Click(Page::IDC_DO_MEASUREMENT));  // OK
    // A second measurement of the same point adds a sample without asking again. The count of 3
    // below is two samples on point 1 plus one on point 2.
    ASSERT_TRUE(page.Click(Page::IDC_DO_MEASUREMENT));  // the same point: not asked again
    ASSERT_TRUE(page.ClickRow(Page::IDC_REF_LIST, 1));
    Medium(sim::Medium::DryGlassBeads());
    ASSERT_TRUE(page.Click(Page::IDC_DO_MEASUREMENT));
    EXPECT_EQ(page.Core().MeasurementCount(), 3);
    const std::string air = "Put the probe into air for point 1, then press OK.";
    EXPECT_EQ(sim.host.Texts(), (Texts{air, air, "Put the probe into dry glass beads for point 2, then press OK."}));
    ASSERT_FALSE(sim.host.boxes.empty());
    // The prompt offers OK and Cancel; Cancel aborts the measurement.
    EXPECT_EQ(sim.host.boxes[0].buttons, ui::Buttons::OkCancel);
  });

  // The program stands the probes in each point's medium itself.
  std::vector<std::string> setTo;
  // The setter records each requested medium name. An empty return means the medium was set; any
  // other string is the reason shown in the #0619 message.
  calib::SetMediumSetter([&](const std::string& medium) -> std::string {
    setTo.push_back(medium);
    if (medium == "dry") Medium(sim::Medium::DryGlassBeads());
    else if (medium == "wet") Medium(sim::Medium::WetGlassBeads());
    else return "no such medium here";
    return {};
  });
  // Removes the setter when the scope ends, even when an ASSERT returns early, so later tests get
  // the operator prompts again.
  struct ClearSetter {
    ~ClearSetter() { calib::SetMediumSetter({}); }
  } clearSetter;
  // Starting in air means point 1 can only read dry beads if the setter actually changed the
  // medium.
  Medium(sim::Medium::Air());
  RunPage([&](Page& page) {
    sim.host.Clear();
    // The page opens with "dry and wet": dry glass beads, then wet.
    ASSERT_TRUE(page.Click(Page::IDC_DO_MEASUREMENT));
    ASSERT_TRUE(page.ClickRow(Page::IDC_REF_LIST, 1));
    ASSERT_TRUE(page.Click(Page::IDC_DO_MEASUREMENT));
    EXPECT_TRUE(sim.host.Texts().empty()) << sim.host.Texts()[0];
    ASSERT_TRUE(page.Click(Page::IDC_CALCULATE));
    // The simulated electronics, tp = b0 + b1 t with b1 = 0.4: found only
    // when the two points were measured in different media.
    EXPECT_NEAR(page.Core().m_Calculated[1], 0.4, 0.015);
    // A medium the setter cannot give is said, with its reason, and nothing is measured.
    ASSERT_TRUE(page.Select(Page::IDC_PRESETS, 1));  // "air and water"
    sim.host.Clear();
    ASSERT_TRUE(page.Click(Page::IDC_DO_MEASUREMENT));
    EXPECT_EQ(sim.host.Texts(),
              Texts{"#0619,The simulated probes could not be put into air for point 1: no such medium here"});
    EXPECT_FALSE(page.Core().Measured(1));
  });
  // The setter was called for dry and wet from the default preset, then for air; that last call
  // failed and stopped the measurement.
  EXPECT_EQ(setTo, (std::vector<std::string>{"dry", "wet", "air"}));
}

// Drives CBalancingCore::Calculate directly. Each case loads points, sets measured t values, then
// checks the return code, the messages shown, the m_HaveCalculated flag and the fitted b0, b1 and
// b2.
TEST_F(BalancingTest, FitRulesOfTheCore) {
  using P = CBalancingCore::TPoint;
  // order 0 fits only b0 and keeps the probe's b1; the selected point is the one it uses. order 1
  // fits a line through every weighted, measured point.
  struct Case {
    const char* what;
    std::vector<P> points;
    std::vector<std::pair<int, double>> measured;  // point, t
    int order, selected;
    double probeB1;
    int result;
    double b0, b1;
    Texts messages;
  };
  // The first field is the point's target tp (60 for air, 1000 for water) and the third is its
  // weight.
  const P air{60, 0, 1, "air", 60}, water{1000, 100, 1, "water", 1000};
  // Slope through (t, tp) = (50, 60) and (900, 1000): -940 / -850 ≈ 1.1059, so b0 = 60 - 1.1059 ×
  // 50 ≈ 4.71. The first case is order 0 with probe b1 = 1.2 and t = 100, which gives b0 = 60 -
  // 1.2 × 100 = -60.
  const double b1 = (60.0 - 1000.0) / (50.0 - 900.0);
  const Case cases[] = {
      {"one point keeps the probe's b1", {air}, {{1, 100}}, 0, 1, 1.2, 1, -60, 1.2, {CBalancingCore::kMsgOnePoint}},
      {"line through air and water", {air, water}, {{1, 50}, {2, 900}}, 1, 1, 1, 1, 60 - b1 * 50, b1, {}},
      {"weight 0 takes a point out",
       {air, water, {3000, 0, 0, "glass", 3000}},
       {{1, 50}, {2, 900}, {3, 10}},
       1, 1, 1, 1, 60 - b1 * 50, b1, {}},
      {"weights beyond 0..1 are clamped",
       {air, water, {3000, 0, -0.2, "glass", 3000}, {0, 0, 1.5, "x", 0}},
       {{1, 50}, {2, 900}, {3, 10}, {4, 80}},
       1, 1, 1, 1, 0, 0, {}},
      {"nothing measured", {air, water}, {}, 1, 1, 1, 0, 0, 0, {CBalancingCore::kMsgMeasureFirst}},
      {"one point measured twice", {air, water}, {{1, 50}, {1, 52}}, 1, 1, 1, 0, 0, 0, {CBalancingCore::kMsgTwoPoints}},
      {"selected point unmeasured", {air, water}, {{1, 50}}, 0, 2, 1, 0, 0, 0, {CBalancingCore::kMsgSelectMeasured}},
      {"equal t of two points", {air, water}, {{1, 50}, {2, 50}}, 1, 1, 1, 0, 0, 0, {CCalculate::kMsgSingularFit}},
      {"probe's b1 is 0", {air}, {{1, 100}}, 0, 1, 0, 0, 0, 0,
       {CBalancingCore::kMsgOnePoint, CBalancingCore::kMsgB1Zero}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.host.Clear();
    // A new core for each case, so no measurement or result carries over. m_InProbe is set
    // directly to supply the probe's b1 without a bus read.
    CBalancingCore fresh(sim.bus, kSerial, config);
    fresh.m_InProbe = {0, c.probeB1, 0, 0, 0, 0};
    fresh.m_HaveInProbe = true;
    fresh.LoadPoints(c.points);
    for (auto [point, t] : c.measured) fresh.SetMeasured(point, t);
    EXPECT_EQ(fresh.Calculate(c.order, c.selected), c.result);
    EXPECT_EQ(sim.host.Texts(), c.messages);
    // m_HaveCalculated must be set exactly when Calculate returns 1.
    EXPECT_EQ(fresh.m_HaveCalculated, c.result == 1);
    if (c.result != 1) continue;
    // For this case only the clamping is checked: a weight of -0.2 becomes 0 and 1.5 becomes 1.
    if (std::string(c.what) == "weights beyond 0..1 are clamped") {
      EXPECT_EQ(fresh.Weight(3), 0.0);
      EXPECT_EQ(fresh.Weight(4), 1.0);
      continue;
    }
    EXPECT_NEAR(fresh.m_Calculated[0], c.b0, 1e-9);
    EXPECT_NEAR(fresh.m_Calculated[1], c.b1, 1e-12);
    // b2 stays exactly zero for both order 0 and order 1.
    EXPECT_EQ(fresh.m_Calculated[2], 0.0);
  }
}

TEST_F(BalancingTest, ReferenceFileMeasurementsOfEarlierReferencesDoNotCount) {
  // Each line holds the point number, two values and the weight. The name after ";" keeps its
  // leading space, as " dry" in row 2 shows.
  files::testing::WriteFile(refs.Path() / "BasicReference.trs",
                            "; points\r\n1 60 0 1 ; air\r\n2 1000 100 1 ; water\r\n3 145 10 0.5 ; dry\r\n");
  RunPage([&](Page& page) {
    // Both preset points measured, then other references read.
    Medium(sim::Medium::WetGlassBeads());
    // Both preset points get a measurement before the new references are read.
    page.Click(Page::IDC_DO_MEASUREMENT);
    page.ClickRow(Page::IDC_REF_LIST, 1);
    page.Click(Page::IDC_DO_MEASUREMENT);
    sim.host.ChooseFile(refs / "BasicReference.trs");
    ASSERT_TRUE(page.Click(Page::IDC_READ_REF));
    // The file dialog opens in the reference folder with a *.trs filter.
    EXPECT_EQ(sim.host.fileDialogs.back().fileName, refs.Path().string() + "/*.trs");
    auto& list = page.List(Page::IDC_REF_LIST);
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(Row(list, 2)[6], " dry");
    // Measurements taken against the earlier references stay visible, but Calculate no longer
    // counts them and reports kMsgTwoPoints.
    EXPECT_NE(list.GetItemText(0, 5), "");  // the old values stay on show...
    EXPECT_TRUE(page.TickShown(false, 3));
    sim.host.Clear();
    page.Click(Page::IDC_CALCULATE);  // ...but are not fitted
    EXPECT_EQ(sim.host.Texts(), Texts{CBalancingCore::kMsgTwoPoints});
    // A cancelled file choice gives #4102 followed by kMsgRefFile in an "Error" box, and the list
    // keeps its three rows.
    sim.host.CancelFile();
    sim.host.Clear();
    page.Click(Page::IDC_READ_REF);
    EXPECT_EQ(sim.host.Texts(), (Texts{"#4102,Failed to get file name!", CBalancingCore::kMsgRefFile}));
    EXPECT_EQ(sim.host.boxes.back().caption, "Error");
    EXPECT_EQ(list.GetItemCount(), 3);
  });
}

TEST_F(BalancingTest, MultipleMeasurementsAverageAndFillTheValueList) {
  RunPage([&](Page& page) {
    // Switching to multiple measurements does not create the value list yet; the first measurement
    // does.
    ASSERT_TRUE(page.Click(Page::IDC_MULTIPLE));
    EXPECT_EQ(page.ValueList(), nullptr);
    for (int i = 0; i < 3; ++i) page.Click(Page::IDC_DO_MEASUREMENT);
    CManyMeasVal* win = page.ValueList();
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->Title(), "Measuring Value List");
    EXPECT_TRUE(win->IsWindowVisible());
    auto& list = win->List(CManyMeasVal::IDC_LIST);
    ASSERT_EQ(list.GetColumnCount(), 3);
    EXPECT_EQ(list.Columns()[1].title, "No");
    EXPECT_EQ(list.Columns()[2].title, "Measuring Value");
    const auto& buffer = page.Buffer();
    ASSERT_EQ(buffer.size(), 3u);
    // Three value rows plus an Average row make 4.
    ASSERT_EQ(list.GetItemCount(), 4);
    const double mean = (buffer[0] + buffer[1] + buffer[2]) / 3;
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(list.GetItemText(r, 1), std::to_string(r + 1));
      EXPECT_EQ(list.GetItemText(r, 2), CBalancingCore::Format(buffer[static_cast<size_t>(r)]));
    }
    EXPECT_EQ(list.GetItemText(3, 1), "Average");
    EXPECT_EQ(list.GetItemText(3, 2), CBalancingCore::Format(mean));
    // The point's measured t is the mean of the buffer, while MeasurementCount counts every
    // sample.
    EXPECT_EQ(page.Core().MeasuredT(1), mean);
    EXPECT_EQ(page.Core().MeasurementCount(), 3);

    // "Close" only hides it; the next measurement shows it with all values.
    win->PressEscape();
    EXPECT_FALSE(win->IsWindowVisible());
    page.Click(Page::IDC_DO_MEASUREMENT);
    EXPECT_EQ(page.ValueList(), win);
    EXPECT_TRUE(win->IsWindowVisible());
    // Four samples plus Average make 5.
    EXPECT_EQ(list.GetItemCount(), 5);

    // Another row restarts the buffer; the list keeps its rows until then.
    page.ClickRow(Page::IDC_REF_LIST, 1);
    EXPECT_EQ(list.GetItemCount(), 5);
    page.Click(Page::IDC_DO_MEASUREMENT);
    // The first measurement on another row restarts the buffer, leaving one value plus Average,
    // i.e. 2 rows.
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(page.Core().MeasuredT(2), page.Buffer()[0]);
  });
}

TEST_F(BalancingTest, FailedMeasurementChangesNothing) {
  RunPage([&](Page& page) {
    page.Click(Page::IDC_MULTIPLE);
    page.Click(Page::IDC_DO_MEASUREMENT);
    const auto rows = Row(page.List(Page::IDC_REF_LIST), 0);
    // The probe never finishes, so the measurement fails. Everything the previous success set up
    // is unchanged: the count, the buffer, the list (1 value plus Average), the row text and the
    // step tick.
    Probe().SetNeverFinishesMeasurement(true);
    sim.host.Clear();
    page.Click(Page::IDC_DO_MEASUREMENT);
    ASSERT_FALSE(sim.host.Texts().empty());
    EXPECT_EQ(sim.host.Texts().back(), CBalancingCore::kMsgMeasureFailed);
    EXPECT_EQ(page.Core().MeasurementCount(), 1);
    EXPECT_EQ(page.Buffer().size(), 1u);
    EXPECT_EQ(page.ValueList()->List(CManyMeasVal::IDC_LIST).GetItemCount(), 2);
    EXPECT_EQ(Row(page.List(Page::IDC_REF_LIST), 0), rows);
    EXPECT_FALSE(page.TickShown(false, 4));
  });
}

TEST_F(BalancingTest, ImportModeWritesAChosenFileAndRefusesWithoutOne) {
  // A coefficient file with a nonzero b2, to show that import writes all six coefficients.
  files::testing::WriteFile(coeffs.Path() / "Basic777.bal",
                            "; x\r\nb0= -6.000000e+02\r\nb1= 4.000000e-01\r\nb2= 1.000000e-05\r\nb3= 0\r\nb4= 0\r\nb5= 0\r\n");
  RunPage([&](Page& page) {
    // Import mode disables measuring and the order choice, enables Import to probe and swaps the
    // visible step labels.
    ASSERT_TRUE(page.Click(Page::IDC_MODE_IMPORT));
    EXPECT_FALSE(page.Ctl(Page::IDC_DO_MEASUREMENT).Enabled());
    EXPECT_FALSE(page.Ctl(Page::IDC_ORDER_0).Enabled());
    EXPECT_TRUE(page.Ctl(Page::IDC_IMPORT_TO_PROBE).Enabled());
    EXPECT_FALSE(page.Ctl(Page::IDC_STEP_CALIBRATION + 1).Visible());
    EXPECT_TRUE(page.Ctl(Page::IDC_STEP_IMPORT + 1).Visible());
    // Cancelling the file choice leaves no in-file set, so the import is refused and the probe
    // keeps b0 = -500.
    sim.host.CancelFile();
    page.Click(Page::IDC_FILE_TO_INFILE);
    sim.host.Clear();
    page.Click(Page::IDC_IMPORT_TO_PROBE);
    EXPECT_EQ(sim.host.Texts(), Texts{CBalancingCore::kMsgNoFileSet});
    EXPECT_EQ(ProbeBasic()[0], kUnbalanced[0]);

    sim.host.ChooseFile(coeffs / "Basic777.bal");
    ASSERT_TRUE(page.Click(Page::IDC_FILE_TO_INFILE));
    EXPECT_TRUE(page.TickShown(true, 2));
    sim.host.Clear();
    page.Click(Page::IDC_IMPORT_TO_PROBE);
    EXPECT_EQ(sim.host.Texts(), Texts{CBalancingCore::kMsgWritten});
    EXPECT_TRUE(page.TickShown(true, 3));
    // The values are exactly representable in float, so the probe holds exactly the file's
    // numbers.
    EXPECT_EQ(ProbeBasic(), (std::array<float, 6>{-600.0f, 0.4f, 1e-5f, 0, 0, 0}));
    // Back to calibration mode: every tick goes.
    page.Click(Page::IDC_MODE_CALIBRATION);
    EXPECT_FALSE(page.TickShown(true, 3));
  });
}

TEST_F(BalancingTest, ProbeWriteThatDoesNotReadBackIsAFailure) {
  RunPage([&](Page& page) {
    // Supplies an in-file set directly, so the write runs without choosing a file.
    page.Core().m_InFile = {1, 2, 0, 0, 0, 0};
    page.Core().m_HaveInFile = true;
    // The set goes out, its read-back is lost.
    Fault(sim::FaultKind::kNoReply, /*GetProbeCali*/ 18, 1);
    sim.host.Clear();
    page.Click(Page::IDC_FILE_TO_PROBE);
    ASSERT_FALSE(sim.host.Texts().empty());
    EXPECT_EQ(sim.host.Texts().back(), CBalancingCore::kMsgSetBasic);
    EXPECT_FALSE(page.TickShown(false, 8));
  });
}

// A probe that acknowledges a write and stores other bytes: the basic and the
// conductivity coefficients are read back, so the write is reported as failed
// and never as written, whichever bytes changed.
TEST_F(BalancingTest, CoefficientsTheProbeStoresOtherwiseAreAFailedWrite) {
  struct Case {
    const char* fault;
    bool basic;  // the basic coefficients (else the conductivity ones)
  };
  // Each fault string is parsed by ParseFault. The "true" cases check the basic write via File to
  // probe; the others check the conductivity write that Calculate c0 performs.
  const Case cases[] = {
      {"store:cmd=19,alter=bit,count=1", true},   {"store:cmd=19,alter=last,count=1", true},
      {"store:cmd=19,alter=block,count=1", true}, {"store:cmd=17,alter=bit,count=1", false},
      {"store:cmd=17,alter=last,count=1", false}, {"store:cmd=17,alter=block,count=1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    sim.simBus->ClearFaults();
    sim::FaultRule rule;
    std::string error;
    ASSERT_TRUE(sim::ParseFault(c.fault, rule, error)) << error;
    RunPage([&](Page& page) {
      // c1 = 0.01 and high TDR = 50 lead Calculate c0 to the set {1, 0.01}; the conductivity check
      // below compares against that set.
      page.Core().m_InFile = {-600, 0.4, 1e-5, 0, 0, 0};
      page.Core().m_HaveInFile = true;
      page.SetText(Page::IDC_C1, "0.01");
      page.SetText(Page::IDC_HIGH_TDR, "50");
      sim.simBus->AddFault(rule);
      sim.host.Clear();
      page.Click(c.basic ? Page::IDC_FILE_TO_PROBE : Page::IDC_CALCULATE_C0);
      const Texts texts = sim.host.Texts();
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts.back(), c.basic ? CBalancingCore::kMsgSetBasic : CBalancingCore::kMsgSetConduct);
      // A read-back that differs from the sent set must never also report success.
      EXPECT_EQ(std::count(texts.begin(), texts.end(), CBalancingCore::kMsgWritten), 0);
    });
    // The fault did act: the probe holds other coefficients than were sent.
    float held[6] = {};
    // Compares the probe's held set with exactly what was sent.
    if (c.basic) {
      Probe().Group(sim::kProbeCali).GetCoeffs(1, held);
      EXPECT_FALSE(held[0] == -600.0f && held[1] == 0.4f && held[2] == 1e-5f && held[3] == 0 && held[4] == 0 &&
                   held[5] == 0);
    } else {
      Probe().Group(sim::kProbeConfig).GetCoeffs(14, held);
      EXPECT_FALSE(held[0] == 1.0f && held[1] == 0.01f && held[2] == 0 && held[3] == 0 && held[4] == 0 && held[5] == 0);
    }
  }
}

TEST_F(BalancingTest, ProbeSetToFileNeedsTheProbesSet) {
  // With the config read's reply dropped at opening, the page has no probe set: Probe to file is
  // refused before any file dialog opens. After ReadProbeCoefficients it opens a save dialog named
  // after the serial, and the file holds b0 = -500.
  Fault(sim::FaultKind::kNoReply, /*GetProbeConfig*/ 16, 1);
  RunPage([&](Page& page) {
    ASSERT_FALSE(sim.host.Texts().empty());
    EXPECT_EQ(sim.host.Texts().back(), CBalancingCore::kMsgGetConduct);
    sim.host.Clear();
    page.Click(Page::IDC_PROBE_TO_FILE);
    EXPECT_EQ(sim.host.Texts(), Texts{CBalancingCore::kMsgNoProbeSet});
    EXPECT_TRUE(sim.host.fileDialogs.empty());
    page.ReadProbeCoefficients();
    sim.host.ChooseFile(coeffs / "Basic30000.bal");
    page.Click(Page::IDC_PROBE_TO_FILE);
    ASSERT_EQ(sim.host.fileDialogs.size(), 1u);
    EXPECT_FALSE(sim.host.fileDialogs[0].open);
    EXPECT_NE(sim.host.fileDialogs[0].fileName.find("Basic30000.bal"), std::string::npos);
  });
  EXPECT_NE(files::testing::ReadFile(coeffs.Path() / "Basic30000.bal").find("b0= -5.000000e+02"), std::string::npos);
}

TEST_F(BalancingTest, ConductivityIsBalancedFromTwoReadings) {
  // Two water media that differ only in conductivity, 0.5 and 20.
  sim::Medium low = sim::Medium::Water();
  low.ec = 0.5f;
  sim::Medium high = sim::Medium::Water();
  high.ec = 20.0f;
  RunPage([&](Page& page) {
    Medium(low);
    // Measure TDR writes its reading into whichever TDR field has the focus.
    page.Focus(Page::IDC_LOW_TDR);
    ASSERT_TRUE(page.Click(Page::IDC_MEASURE_TDR));
    Medium(high);
    page.Focus(Page::IDC_HIGH_TDR);
    page.Click(Page::IDC_MEASURE_TDR);
    EXPECT_NE(page.GetDlgItemText(Page::IDC_LOW_TDR), page.GetDlgItemText(Page::IDC_HIGH_TDR));
    page.SetText(Page::IDC_LOW_CONDUCT, "0.5");
    page.SetText(Page::IDC_HIGH_CONDUCT, "20");
    page.Click(Page::IDC_CONDUCT_CALCULATE);
    sim.host.Clear();
    page.Click(Page::IDC_CONDUCT_WRITE);
    EXPECT_EQ(sim.host.Texts(), Texts{CBalancingCore::kMsgWritten});
  });
  Medium(high);
  TMeasurePara r{};
  ASSERT_TRUE(P().GetAllMeasData(Port(), kSerial, &r));
  // After the write, the probe's own conductivity readings match the values entered, within 0.6.
  EXPECT_NEAR(r.EC, 20.0f, 0.6f);
  Medium(low);
  ASSERT_TRUE(P().GetAllMeasData(Port(), kSerial, &r));
  EXPECT_NEAR(r.EC, 0.5f, 0.6f);
  // The conductivities entered stay for the next opening.
  RunPage([&](Page& page) { EXPECT_EQ(page.GetDlgItemText(Page::IDC_HIGH_CONDUCT), "20"); });
}

TEST_F(BalancingTest, ConductivityCoefficientsByHandAndFile) {
  RunPage([&](Page& page) {
    // "Calculate c0": 1.5 - 0.01 * 50 = 1.0, then written.
    page.SetText(Page::IDC_C1, "0.01");
    page.SetText(Page::IDC_HIGH_TDR, "50");
    sim.host.Clear();
    page.Click(Page::IDC_CALCULATE_C0);
    // The result is shown as "1", with no trailing decimals.
    EXPECT_EQ(page.GetDlgItemText(Page::IDC_C0), "1");
    EXPECT_EQ(sim.host.Texts(), Texts{CBalancingCore::kMsgWritten});
    float c[6] = {};
    Probe().Group(sim::kProbeConfig).GetCoeffs(14, c);
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[1], 0.01f);

    // Equal TDR values: "#4303", coefficients kept.
    page.SetText(Page::IDC_LOW_TDR, "50");
    sim.host.Clear();
    page.Click(Page::IDC_CONDUCT_CALCULATE);
    EXPECT_EQ(sim.host.Texts(), Texts{CCalculate::kMsgSameMeasValues});
    EXPECT_EQ(page.GetDlgItemText(Page::IDC_C0), "1");

    // Save, change, read back; a cancelled read keeps the fields.
    sim.host.ChooseFile(coeffs / "probe.cdt");
    page.Click(Page::IDC_CONDUCT_SAVE);
    page.SetText(Page::IDC_C0, "7");
    sim.host.CancelFile();
    page.Click(Page::IDC_CONDUCT_READ);
    EXPECT_EQ(page.GetDlgItemText(Page::IDC_C0), "7");
    sim.host.ChooseFile(coeffs / "probe.cdt");
    page.Click(Page::IDC_CONDUCT_READ);
    EXPECT_EQ(page.GetDlgItemText(Page::IDC_C0), "1");
    EXPECT_EQ(page.GetDlgItemText(Page::IDC_C1), "0.01");
  });
  EXPECT_NE(files::testing::ReadFile(coeffs.Path() / "probe.cdt").find("s1= 1.000000e-02"), std::string::npos);
}

// ---- Mode C ----

// The mode C dialog's measured points ask before it closes, as the page's
// do: Cancel stays, Yes calculates the set and writes Basic<serial>.bal
// (the probe is not written), and after "Coeffs --> Probe" nothing is asked.
TEST_F(BalancingTest, ModeCClosingWithMeasuredPointsAsksFirst) {
  // Path of the file that answering Yes produces; it is removed after the first run.
  const auto bal = coeffs.Path() / "Basic30000.bal";
  // Built with Dialog::SaveQuestion, so the expected text matches whatever wording the dialog adds
  // around it.
  const std::string question = ui::Dialog::SaveQuestion("2 measured points are not saved in a coefficient file.");
  // Each medium change is followed by 2500 ms, so the next mode C cycle reads the new medium.
  const auto measureBoth = [&](ModeC& dlg) {
    Medium(sim::Medium::Air());
    Port()->Delay(2500);
    ASSERT_TRUE(dlg.Click(ModeC::IDC_DO_MEASUREMENT));
    ASSERT_TRUE(dlg.ClickRow(ModeC::IDC_REF_LIST, 1));
    Medium(sim::Medium::Water());
    Port()->Delay(2500);
    ASSERT_TRUE(dlg.Click(ModeC::IDC_DO_MEASUREMENT));
  };
  RunModeC(2.200612f, [&](ModeC& dlg) {
    measureBoth(dlg);
    sim.host.Clear();
    // Cancel keeps the dialog open. Yes closes it and writes the file, without any SetProbeCali
    // request.
    sim.host.AnswerNext(ui::IDCANCEL);
    dlg.PressEscape();
    EXPECT_FALSE(dlg.Ended());
    sim.sent.clear();
    sim.host.AnswerNext(ui::IDYES);
    dlg.PressEscape();
    EXPECT_TRUE(dlg.Ended());
    EXPECT_TRUE(sim.Requests({buslink::kCmdSetProbeCali}).empty()) << "Yes wrote the probe";
  });
  // One question for each Escape press.
  EXPECT_EQ(sim.host.Texts(), (Texts{question, question}));
  EXPECT_TRUE(std::filesystem::exists(bal));
  std::filesystem::remove(bal);

  RunModeC(2.200612f, [&](ModeC& dlg) {
    measureBoth(dlg);
    ASSERT_TRUE(dlg.Click(ModeC::IDC_CALCULATE));
    ASSERT_TRUE(dlg.Click(ModeC::IDC_TO_PROBE));
    sim.host.Clear();
    dlg.PressEscape();
    EXPECT_TRUE(dlg.Ended());
    EXPECT_TRUE(sim.host.Texts().empty()) << sim.host.Texts()[0];
  });
}

TEST_F(BalancingTest, ModeCBalancesAnUnbalancedProbeWithAndWithoutTheTemperatureTerm) {
  // The test expects temperature correction only above 2.200614: the first value is not corrected,
  // the other two are.
  for (float fw : {2.200612f, 2.200614f, 2.300001f}) {
    SCOPED_TRACE(fw);
    // The probe reports the same value the dialog is given.
    Probe().Group(sim::kSysPara).Set<float>(3, fw);
    Probe().Group(sim::kProbeCali).SetCoeffs(1, kUnbalanced);
    Medium(sim::Medium::Air());
    MeasureNow();  // the material temperature the correction starts from
    RunModeC(fw, [&](ModeC& dlg) {
      ASSERT_TRUE(dlg.Opened());
      uint8_t mode = 0;
      // Opening the dialog switches the probe into mode C.
      ASSERT_TRUE(P().GetMeasureMode(Port(), kSerial, &mode));
      EXPECT_EQ(mode, ModeC::kModeC);
      auto& list = dlg.List(ModeC::IDC_REF_LIST);
      // The row shows the uncorrected reference, 1000.0.
      EXPECT_EQ(Row(list, 1), (Texts{"", "2", "1000.0", "100.0", "", "water"}));
      const bool corrected = fw > 2.200614f;
      // The tp used for the fit differs from the reference exactly when correction applies.
      EXPECT_EQ(dlg.Core().FitTp(2) != 1000.0, corrected);
      Medium(sim::Medium::Air());
      Port()->Delay(2500);
      dlg.Click(ModeC::IDC_DO_MEASUREMENT);
      dlg.ClickRow(ModeC::IDC_REF_LIST, 1);
      Medium(sim::Medium::Water());
      Port()->Delay(2500);
      dlg.Click(ModeC::IDC_DO_MEASUREMENT);
      dlg.Click(ModeC::IDC_CALCULATE);
      sim.host.Clear();
      dlg.Click(ModeC::IDC_TO_PROBE);
      EXPECT_EQ(sim.host.Texts(), Texts{CBalancingCore::kMsgWritten});
      // Measured again in mode C, with the probe's own temperature term.
      Medium(sim::Medium::Air());
      // Read in mode C after the write, with the probe's own temperature term.
      EXPECT_NEAR(ModeCTp(), 60.0f, 1.0f);
      Medium(sim::Medium::Water());
      EXPECT_NEAR(ModeCTp(), 1000.0f, 1.0f);
    });
  }
}

TEST_F(BalancingTest, ModeCCorrectsTheReferencesWithTheStdCoefficients) {
  // Std coefficients in kProbeCali slot 2: s0 = -6, s1 = 0.1, s2 = 0.002.
  const float stdc[6] = {-6.0f, 0.1f, 0.002f, 0, 0, 0};
  Probe().Group(sim::kProbeCali).SetCoeffs(2, stdc);
  sim::Medium cold = sim::Medium::Air();
  cold.temperature = -1.6f;  // sent as 6552.0
  Medium(cold);
  MeasureNow();
  RunModeC(2.3f, [&](ModeC& dlg) {
    uint8_t rx = 0, st = 0;
    float raw = 0;
    ASSERT_TRUE(P().GetMeasurePara(Port(), kSerial, 13, 0, rx, st, 4, &raw));
    EXPECT_GT(raw, 6000.0f);
    const double temp = calib::DecodeMatTemp(raw);
    EXPECT_NEAR(temp, -1.6, 0.5);  // the probe's sensor is a little off
    // With temp at exactly -1.6, d = 4.4, so 60 corrects to (60 - 0.44) / 1.0088 ≈ 59.04 and 1000
    // to ≈ 990.84.
    const double d = temp - (-6.0);
    for (double v : {60.0, 145.0, 1000.0})
      EXPECT_NEAR(dlg.Corrected(v), (v - 0.1 * d) / (0.002 * d + 1), 0.01) << v;
    EXPECT_NEAR(dlg.Core().FitTp(1), dlg.Corrected(60), 1e-9);
    // RefTp keeps the uncorrected 60; only FitTp enters the fit.
    EXPECT_EQ(dlg.Core().RefTp(1), 60.0);
  });
}

TEST_F(BalancingTest, ModeCRestoresTheModesItChangedOnEveryWayOut) {
  struct Case {
    const char* what;
    int faultCommand;  // -1 none
    std::function<void(ModeC&)> leave;
    bool opened;
  };
  // Close, Escape, and a failed opening must each restore the probe's mode and averaging.
  const Case cases[] = {
      {"Close", -1, [](ModeC& d) { d.Click(ui::IDCANCEL); }, true},
      {"Escape", -1, [](ModeC& d) { d.PressEscape(); }, true},
      {"failed opening", /*SetApplPara*/ 41, [](ModeC& d) { d.Click(ui::IDCANCEL); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.simBus->ClearFaults();
    // Sets mode 1 and averaging 3 first, so the check afterwards can tell whether the values were
    // restored.
    ASSERT_TRUE(P().SetMeasureMode(Port(), kSerial, 1));
    ASSERT_TRUE(P().SetAverageMode(Port(), kSerial, 3));
    if (c.faultCommand >= 0) Fault(sim::FaultKind::kNoReply, c.faultCommand, 1);
    sim.host.Clear();
    RunModeC(2.200612f, [&](ModeC& dlg) {
      EXPECT_EQ(dlg.Opened(), c.opened);
      if (!c.opened) {
        // A failed opening leaves the list without columns and every button except Close disabled.
        EXPECT_EQ(dlg.List(ModeC::IDC_REF_LIST).GetColumnCount(), 0);
        EXPECT_FALSE(dlg.Ctl(ModeC::IDC_DO_MEASUREMENT).Enabled());
        EXPECT_FALSE(dlg.Ctl(ModeC::IDC_CALCULATE).Enabled());
        EXPECT_FALSE(dlg.Ctl(ModeC::IDC_TO_PROBE).Enabled());
        EXPECT_TRUE(dlg.Ctl(ui::IDCANCEL).Enabled());
      }
      c.leave(dlg);
    });
    // Faults are cleared before the read-back, so no leftover rule can affect it.
    sim.simBus->ClearFaults();
    uint8_t mode = 0, average = 0;
    ASSERT_TRUE(P().GetMeasureMode(Port(), kSerial, &mode));
    ASSERT_TRUE(P().GetAverageMode(Port(), kSerial, &average));
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(average, 3);
  }
}

TEST_F(BalancingTest, ModeCRefusesToFitUntilTheReferencesAreKnown) {
  // The std coefficients are lost at opening, read again at "Calculate Coeffs".
  Probe().Group(sim::kSysPara).Set<float>(3, 2.3f);
  // Only the std read at opening loses its reply; the dialog still opens, without its references.
  Fault(sim::FaultKind::kNoReply, /*GetProbeCali*/ 18, 1);
  RunModeC(2.3f, [&](ModeC& dlg) {
    ASSERT_TRUE(dlg.Opened());
    EXPECT_FALSE(dlg.ReferencesRead());
    ASSERT_FALSE(sim.host.Texts().empty());
    EXPECT_NE(std::find(sim.host.Texts().begin(), sim.host.Texts().end(), CBalancingCore::kMsgGetStd),
              sim.host.Texts().end());
    Port()->Delay(2500);
    dlg.Click(ModeC::IDC_DO_MEASUREMENT);
    dlg.ClickRow(ModeC::IDC_REF_LIST, 1);
    Medium(sim::Medium::Water());
    Port()->Delay(2500);
    dlg.Click(ModeC::IDC_DO_MEASUREMENT);
    sim.host.Clear();
    // Calculate reads the std coefficients again. This time the read fails, so nothing is fitted;
    // the next Calculate reads them and fits with corrected tp values.
    Fault(sim::FaultKind::kNoReply, 18, 1);
    dlg.Click(ModeC::IDC_CALCULATE);
    EXPECT_FALSE(dlg.Core().m_HaveCalculated);
    EXPECT_EQ(sim.host.Texts().back(), CBalancingCore::kMsgGetStd);
    sim.host.Clear();
    dlg.Click(ModeC::IDC_CALCULATE);
    EXPECT_TRUE(dlg.ReferencesRead());
    EXPECT_TRUE(dlg.Core().m_HaveCalculated);
    EXPECT_NE(dlg.Core().FitTp(2), 1000.0);
  });
}

}  // namespace
