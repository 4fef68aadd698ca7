// "Basic Balancing && Test" in the probe list opens the test sheet for the
// selected probe: ten cycled measurements, "Stop Cycle", and the three files.
#include <gtest/gtest.h>


#include <filesystem>

#include "measure/Operations.h"
#include "shell/ModulelistDialog.h"
#include "kit/Operations.h"
#include "sim/SimLine.h"
#include "measure/TestPage.h"
#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"

namespace fs = std::filesystem;

namespace {

TEST(ProbeListTest, BasicBalancingAndTestRunsTheTestSheetOnTheSelectedProbe) {
  sim::RegisterSimPortScheme();
  sim::ForgetSimBuses();
  kit::ClearOperations();
  measure::RegisterOperations();
  const files::testing::TempDir temp("kavra-measure-pl");
  const fs::path dir = temp.Path();

  ui::testing::ScriptedHost host;
  CQRBBus bus;
  ASSERT_TRUE(bus.m_SerialPort.OpenSerialPort("sim:30000,30001;virtual"));
  bus.m_ProbeCount = 2;
  bus.m_SysPara[0] = TSysPara{30000, 1.1f, 2.200612f, 96, "NELO-P3"};
  bus.m_SysPara[1] = TSysPara{30001, 1.1f, 2.200612f, 96, "NELO-P3"};
  TConfiguration config;
  config.MeasuringDataFolder = dir.string();

  size_t lines = 0;
  host.ExpectModal(CModulelistDialog::IDD, [&](ui::Dialog& list) {
    ASSERT_NE(list.FindMenuItem(CModulelistDialog::ID_BASIC_BALANCING), nullptr);
    EXPECT_TRUE(list.FindMenuItem(CModulelistDialog::ID_BASIC_BALANCING)->enabled);
    ASSERT_TRUE(list.ClickRow(CModulelistDialog::IDC_LIST_MODULE, 1));
    ASSERT_TRUE(list.Command(CModulelistDialog::ID_BASIC_BALANCING));
    list.PressEscape();
  });
  host.ExpectModal(0, [&](ui::Dialog& sheetDialog) {
    auto& sheet = static_cast<CTestSheet&>(sheetDialog);
    EXPECT_EQ(sheet.Title(), "BasicBalancing&Test");
    // The sheet opens on basic balancing, which read the selected probe's coefficients.
    EXPECT_EQ(sheet.GetActivePage(), &sheet.m_BalancePage);
    EXPECT_TRUE(sheet.m_BalancePage.Core().m_HaveInProbe);
    EXPECT_EQ(sheet.m_BalancePage.Core().SerialNo(), 30001u);
    ASSERT_TRUE(sheet.SetActivePage(1));
    CTestPage& page = sheet.m_TestPage;
    host.CancelAtWait(2 * 10 + 2);  // "Stop Cycle" at the check before the 11th measurement
    host.AnswerNext(ui::IDYES);
    ASSERT_TRUE(page.Click(CTestPage::IDC_CYCLE_MEASURE));
    lines = page.Lines().DisplayCount();
    EXPECT_EQ(page.List(CTestPage::IDC_LIST).GetItemCount(), 10);
    host.ChooseFile((dir / "TestMeas30001.mes").string());
    ASSERT_TRUE(page.Click(CTestPage::IDC_SAVE));
    ASSERT_TRUE(sheet.Click(ui::IDCANCEL));  // "Close"
  });
  CModulelistDialog list(bus, config);
  list.DoModal();

  EXPECT_EQ(lines, 10u);
  // The save dialog proposed the selected probe's name.
  ASSERT_EQ(host.fileDialogs.size(), 1u);
  EXPECT_EQ(host.fileDialogs[0].fileName, (dir / "TestMeas30001.mes").string());
  for (const char* name : {"TestMeas30001.mes", "TestMeas30001-EN.csv", "TestMeas30001-DE.csv"}) {
    EXPECT_TRUE(fs::exists(dir / name)) << name;
  }
  EXPECT_EQ(host.Texts(), std::vector<std::string>{"Are you sure to stop?"});
  bus.m_SerialPort.CloseSerialPort();
  sim::ForgetSimBuses();
  kit::ClearOperations();
}

}  // namespace
