// The simulated bus of "--simulate" agrees with its probes and the reference
// values: wet glass beads read the reference pair's 43.8 % (inside the
// probes' 0 to 50 % output range and the production check window of 42 to
// 47 %), the "Simulator" menu stands the probes in another medium, and a
// basic balancing on the page in dry and wet glass beads fits the probe's own
// electronics.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "buslink/Records.h"
#include "calib/BasicBalancePage.h"
#include "kit/Configuration.h"
#include "calib/ProbeMedia.h"
#include "kit/QRBBus.h"
#include "program/ProgramSetup.h"
#include "shell/BusLinkMessages.h"
#include "sim/SimLine.h"
#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"

namespace {

constexpr uint32_t kSerial = 30000;

class DemoMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(gui::ServeSimulatedBus(error, ";virtual")) << error;
    gui::AddSimulatorMenu(frame);
    ASSERT_TRUE(bus.m_SerialPort.OpenSerialPort(gui::kSimulatedPort));
    config.ReferenceFolder = temp.Path().string();
    config.BalancingCoefFolder = temp.Path().string();
  }
  void TearDown() override {
    calib::SetMediumSetter({});  // it refers to this test's frame
    bus.m_SerialPort.CloseSerialPort();
  }

  TMeasurePara Measure() {
    TMeasurePara m{};
    EXPECT_TRUE(bus.m_Protocol.GetAllMeasData(&bus.m_SerialPort, kSerial, &m));
    return m;
  }

  ui::testing::ScriptedHost host;
  shell::BusLinkMessageRoute busLinkMessages;
  ui::Frame frame{"Kavra Tool"};
  CQRBBus bus;
  TConfiguration config;
  files::testing::TempDir temp{"kavra-demo"};
};

TEST_F(DemoMedia, EveryMediumReadsItsReferenceMoisture) {
  const struct {
    int command;  // 0: as the bus starts
    const char* what;
    float tp, moisture, tolerance;
  } cases[] = {
      {0, "wet glass beads (start)", 625.0f, 43.8f, 0.5f},
      {gui::ID_SIM_DRY, "dry glass beads", 145.0f, 2.9f, 0.7f},
      {gui::ID_SIM_AIR, "air", 60.0f, 0.0f, 0.5f},
      {gui::ID_SIM_WATER, "water", 1000.0f, 100.0f, 0.5f},
      {gui::ID_SIM_WET, "wet glass beads", 625.0f, 43.8f, 0.5f},
  };
  float lastT = 0.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.command) {
      ASSERT_TRUE(frame.Command(c.command));
    }
    for (int id : {gui::ID_SIM_AIR, gui::ID_SIM_WATER, gui::ID_SIM_DRY, gui::ID_SIM_WET})
      EXPECT_EQ(frame.FindMenuItem(id)->checked, id == (c.command ? c.command : gui::ID_SIM_WET)) << id;
    const TMeasurePara m = Measure();
    EXPECT_NEAR(m.tp, c.tp, 3.0f);
    EXPECT_NEAR(m.Moist, c.moisture, c.tolerance);
    EXPECT_GT(std::fabs(m.t - lastT), 100.0f) << "the medium did not change t";
    lastT = m.t;
  }
  ASSERT_TRUE(frame.Command(gui::ID_SIM_WET));
  const float wet = Measure().Moist;
  EXPECT_GE(wet, 42.0f) << "outside the production check window";
  EXPECT_LE(wet, 47.0f) << "outside the production check window";
  EXPECT_LT(wet, 50.0f) << "outside the probes' output range";
  EXPECT_TRUE(host.boxes.empty()) << host.Texts().front();
}

TEST_F(DemoMedia, BalancingInDryAndWetGlassBeadsFitsTheProbe) {
  ui::PropertySheet sheet(0, "BasicBalancing&Test");
  CBasicBalancePage page(bus, kSerial, config);
  sheet.AddPage(&page);
  std::string tDry, tWet;
  host.ExpectModal(0, [&](ui::Dialog&) {
    ui::ReportList& refs = page.List(CBasicBalancePage::IDC_REF_LIST);
    ASSERT_EQ(refs.GetItemText(1, 6), "wet glass bean") << "the page starts with the preset dry and wet";
    ASSERT_TRUE(frame.Command(gui::ID_SIM_DRY));
    ASSERT_TRUE(page.ClickRow(CBasicBalancePage::IDC_REF_LIST, 0));
    ASSERT_TRUE(page.Click(CBasicBalancePage::IDC_DO_MEASUREMENT));
    ASSERT_TRUE(frame.Command(gui::ID_SIM_WET));
    ASSERT_TRUE(page.ClickRow(CBasicBalancePage::IDC_REF_LIST, 1));
    ASSERT_TRUE(page.Click(CBasicBalancePage::IDC_DO_MEASUREMENT));
    tDry = refs.GetItemText(0, 5);
    tWet = refs.GetItemText(1, 5);
    ASSERT_TRUE(page.Click(CBasicBalancePage::IDC_CALCULATE));
  });
  sheet.DoModal();
  EXPECT_NE(tDry, tWet);
  const CBalancingCore& core = page.Core();
  ASSERT_TRUE(core.m_HaveCalculated) << "no fit";
  // The simulated probes' electronics: tp = b0 + b1 t with b0 = -600 +- 20 and
  // b1 = 0.4 +- 0.01.
  EXPECT_NEAR(core.m_Calculated[1], 0.4, 0.015) << "t dry " << tDry << ", t wet " << tWet;
  EXPECT_NEAR(core.m_Calculated[0], -600.0, 30.0);
}

// The balancing in dry and wet glass beads without a step outside the page:
// "Do Measurement" stands the simulated probes in each point's medium, as the
// Simulator menu would, and the menu shows it.
TEST_F(DemoMedia, BalancingPagePutsTheProbesIntoEachPointsMedium) {
  ASSERT_TRUE(frame.Command(gui::ID_SIM_AIR));
  ui::PropertySheet sheet(0, "BasicBalancing&Test");
  CBasicBalancePage page(bus, kSerial, config);
  sheet.AddPage(&page);
  std::vector<int> ticked;  // the menu's ticked medium after each measurement
  const auto tickedNow = [&] {
    for (int id : {gui::ID_SIM_AIR, gui::ID_SIM_WATER, gui::ID_SIM_DRY, gui::ID_SIM_WET})
      if (frame.FindMenuItem(id)->checked) return id;
    return 0;
  };
  host.ExpectModal(0, [&](ui::Dialog&) {
    ASSERT_TRUE(page.ClickRow(CBasicBalancePage::IDC_REF_LIST, 0));  // "dry glass bean"
    ASSERT_TRUE(page.Click(CBasicBalancePage::IDC_DO_MEASUREMENT));
    ticked.push_back(tickedNow());
    ASSERT_TRUE(page.ClickRow(CBasicBalancePage::IDC_REF_LIST, 1));  // "wet glass bean"
    ASSERT_TRUE(page.Click(CBasicBalancePage::IDC_DO_MEASUREMENT));
    ticked.push_back(tickedNow());
    ASSERT_TRUE(page.Click(CBasicBalancePage::IDC_CALCULATE));
  });
  sheet.DoModal();
  EXPECT_EQ(ticked, (std::vector<int>{gui::ID_SIM_DRY, gui::ID_SIM_WET}));
  EXPECT_TRUE(host.boxes.empty()) << host.Texts().front();
  const CBalancingCore& core = page.Core();
  ASSERT_TRUE(core.m_HaveCalculated) << "no fit";
  EXPECT_NEAR(core.m_Calculated[1], 0.4, 0.015);
  EXPECT_NEAR(core.m_Calculated[0], -600.0, 30.0);
}

}  // namespace
