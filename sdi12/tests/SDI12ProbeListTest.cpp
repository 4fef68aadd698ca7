// Dialog 211 "Probe List with SDI-12": the address scan, the probe table, the
// menu, the line format it leaves behind, and its registration.
#include <gtest/gtest.h>

#include <functional>

#include "shell/MainFrame.h"
#include "shell/ModulelistDialog.h"
#include "kit/Operations.h"
#include "sdi12/Operations.h"
#include "sdi12/SDI12Command.h"
#include "sdi12/SDI12ProbeList.h"
#include "sdi12/tests/Sdi12Bench.h"

namespace {

using sdi12::testing::Sdi12Bench;

// Probe Address ranges and the combo box: the addresses a scan tries.
TEST(SDI12ProbeListCandidates, RangesAndTheComboBoxAddress) {
  // Each case gives the three range check boxes, the combo box address and the addresses expected
  // in scan order. The combo box address is appended only when no checked range already holds it:
  // '0' and '9' add nothing, '3' follows Z, and '#' is never tried.
  struct Case {
    bool digits, capitals, small;
    char extra;
    std::string tried;
  } cases[] = {
      {true, false, false, '0', "0123456789"},
      {false, false, false, '3', "3"},
      {false, true, false, '3', "ABCDEFGHIJKLMNOPQRSTUVWXYZ3"},
      {true, true, true, '9', "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
      {false, false, true, '#', "abcdefghijklmnopqrstuvwxyz"},
  };
  for (const auto& c : cases) {
    // Candidates returns a character sequence. It is compared as a string, so a failing case
    // prints the whole order at once.
    const auto got = CSDI12ProbeList::Candidates(c.digits, c.capitals, c.small, c.extra);
    EXPECT_EQ(std::string(got.begin(), got.end()), c.tried);
  }
}

TEST(SDI12ProbeListEntry, IdentificationFillsTheEntryAtItsPositions) {
  // address, "14", vendor (8), model (6), sensor version (3), serial, blank, hardware
  TSysPara e;
  // The layout follows the comment above: address '5', then "14", vendor, model "NELO-P", a
  // three-character sensor version, serial "31005", a blank and hardware "1.10".
  CSDI12ProbeList::FillEntry("514KAVRA   NELO-P61231005 1.10\r\n", e);
  EXPECT_STREQ(e.ProbeName, "NELO-P");
  // The terminator after "NELO-P" leaves the address at index 18 of ProbeName. The test dialogs
  // read the address from that index.
  EXPECT_EQ(e.ProbeName[18], '5');
  EXPECT_EQ(e.SerialNo, 31005u);
  EXPECT_FLOAT_EQ(e.HWVersion, 1.10f);
  EXPECT_FLOAT_EQ(e.FWVersion, 1.100712f);  // "1.10", "07", positions 18 and 19
  EXPECT_EQ(e.ResetBaudrate, 0);
}

// Run builds the dialog on the bench's configuration and bus. The host calls the script once that
// dialog goes modal, so every check inside a script runs while the dialog is open.
class SDI12ProbeListTest : public ::testing::Test {
 protected:
  void Run(const std::function<void(CSDI12ProbeList&)>& script) {
    CSDI12ProbeList list(t.config, t.bus);
    t.host.ExpectModal(CSDI12ProbeList::IDD, [&](ui::Dialog&) { script(list); });
    list.DoModal();
  }
  // Probes 31001 and 31005 speak SDI-12 at addresses 1 and 5. "30000" is a QRB probe: the SDI-12
  // scan must not list it, but the QRB scan in the last test finds it.
  Sdi12Bench t{{"31001@1", "31005@5", "30000"}};
};

TEST_F(SDI12ProbeListTest, ScanListsTheProbesInTheOrderOfTheScan) {
  Run([&](CSDI12ProbeList& d) {
    EXPECT_EQ(d.Title(), "Probe List with SDI-12");
    // The bench's virtual clock is read here, so the time bound below counts simulated bus time,
    // not wall time.
    const uint64_t start = t.Now();
    ASSERT_TRUE(d.Click(CSDI12ProbeList::IDC_SCAN));
    const ui::ReportList& list = d.List(CSDI12ProbeList::IDC_LIST);
    // Only the two SDI-12 probes are listed, in address order, and column 0 numbers the rows from
    // 1.
    ASSERT_EQ(list.GetItemCount(), 2);
    const char* rows[2][6] = {{"1", "1", "31001", "NELO-P", "1.10", "1.100712"},
                              {"2", "5", "31005", "NELO-P", "1.10", "1.100712"}};
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 6; ++c) EXPECT_EQ(list.GetItemText(r, c), rows[r][c]) << r << "," << c;
    ASSERT_EQ(list.GetColumnCount(), 6);
    EXPECT_EQ(list.Columns()[1].title, "Address");
    EXPECT_EQ(list.Columns()[3].width, 130);
    // The scan leaves its results on the bus (probe count, baud rate) and on the dialog (first
    // address). It raises no messages.
    EXPECT_EQ(t.bus.m_ProbeCount, 2);
    EXPECT_EQ(t.bus.m_Baudrate, 12);
    EXPECT_EQ(d.m_FirstAddress, '1');
    EXPECT_EQ(t.host.Texts(), std::vector<std::string>{});
    // Ten addresses at about 0.45 s each, two identifications.
    EXPECT_LT(t.Now() - start, 10u * 500u + 2u * 900u);
    // "SDI-12 Command" after clicking row 2 addresses the second probe.
    d.List(CSDI12ProbeList::IDC_LIST).SetItemState(1, ui::state::Selected, ui::state::Selected);
    d.List(CSDI12ProbeList::IDC_LIST).SetItemState(0, 0, ui::state::Selected);
    ASSERT_TRUE(d.ClickRow(CSDI12ProbeList::IDC_LIST, 1));
    EXPECT_EQ(t.bus.m_SelectedIndex, 1);
    // The expectation for the nested command dialog must be set before the command that opens it.
    t.host.ExpectModal(CSDI12Command::IDD, [](ui::Dialog& cmd) {
      EXPECT_EQ(cmd.GetDlgItemText(CSDI12Command::IDC_PROBE_ADDRESS), "5");
    });
    ASSERT_TRUE(d.Command(CSDI12ProbeList::ID_SDI12_COMMAND));
  });
  // The last modal on record is the probe list itself, so the command dialog had already closed
  // inside it.
  EXPECT_EQ(t.host.modals.back().resourceId, CSDI12ProbeList::IDD);
}

TEST_F(SDI12ProbeListTest, ComboBoxAddressAloneAndAFailedIdentificationKeepsItsAddress) {
  sim::FaultRule r;
  std::string error;
  // With this rule the probe at 5 is found but gives no identification, which leaves an entry with
  // its address and an empty serial number.
  ASSERT_TRUE(sim::ParseFault("noreply:sn=31005,skip=1,count=1", r, error));  // the acknowledge passes
  t.simBus->AddFault(r);
  Run([&](CSDI12ProbeList& d) {
    // With the digit range off and no other range checked, the combo box address 5 is the only one
    // tried.
    d.Click(CSDI12ProbeList::IDC_RANGE_DIGITS);  // off
    ASSERT_TRUE(d.SelectText(CSDI12ProbeList::IDC_ADDRESS, "5"));
    ASSERT_TRUE(d.Click(CSDI12ProbeList::IDC_SCAN));
    const ui::ReportList& list = d.List(CSDI12ProbeList::IDC_LIST);
    ASSERT_EQ(list.GetItemCount(), 1);
    EXPECT_EQ(list.GetItemText(0, 1), "5");
    EXPECT_EQ(list.GetItemText(0, 2), "");
    // The failed entry still carries its address at index 18, so later dialogs can still reach
    // that probe.
    EXPECT_EQ(t.bus.m_SysPara[0].ProbeName[18], '5');
  });
}

TEST_F(SDI12ProbeListTest, BadPortsAreReportedAndNothingIsScanned) {
  struct Case {
    int portIndex;
    std::string message;
  } cases[] = {
      {-1, kMsgNoPortSelected},
      {15, kMsgNoPortSelected},
      {3, "The port com4 can not be opened for SDI-12!"},
  };
  for (const auto& c : cases) {
    t.host.Clear();
    t.config.PortIndex = c.portIndex;
    // The preset count of 7 must survive, which shows that a bad port stops the scan before the
    // probe table is touched.
    t.bus.m_ProbeCount = 7;
    Run([&](CSDI12ProbeList& d) { d.Click(CSDI12ProbeList::IDC_SCAN); });
    EXPECT_EQ(t.host.Texts(), std::vector<std::string>{c.message}) << c.portIndex;
    EXPECT_EQ(t.bus.m_ProbeCount, 7) << c.portIndex;
  }
}

TEST_F(SDI12ProbeListTest, ClosingHandsThePortBackToTheQrbBus) {
  // Opened on a QRB port at 19200 baud: that comes back.
  ASSERT_TRUE(t.bus.m_SerialPort.OpenSerialPort("com3"));
  ASSERT_TRUE(t.bus.m_SerialPort.SetBaudRate(19200));
  Run([&](CSDI12ProbeList& d) { d.Click(CSDI12ProbeList::IDC_SCAN); });
  DCB dcb;
  ASSERT_TRUE(t.bus.m_SerialPort.GetCommState(dcb));
  EXPECT_EQ(dcb.BaudRate, 19200u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, ODDPARITY);
  EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
  // Not open before, and the scan fails half-way: QRB's 9600 8O2, DTR and RTS off.
  t.bus.m_SerialPort.CloseSerialPort();
  t.config.PortIndex = 3;
  Run([&](CSDI12ProbeList& d) {
    ASSERT_TRUE(t.bus.m_SerialPort.OpenSerialPort_SDI12("com3"));
    d.Click(CSDI12ProbeList::IDC_SCAN);
    t.config.PortIndex = 2;
    ASSERT_TRUE(d.Click(CSDI12ProbeList::IDC_SCAN));
  });
  // The dialog leaves com3 in QRB's 9600 8O2 defaults, not the SDI-12 settings it used.
  ASSERT_TRUE(t.bus.m_SerialPort.GetCommState(dcb));
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, ODDPARITY);
  EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
  EXPECT_EQ(dcb.fDtrControl, 0);
  EXPECT_EQ(dcb.fRtsControl, 0);
}

TEST_F(SDI12ProbeListTest, RegisteredItIsOfferedByTheMainFrameAndAQrbScanFollows) {
  // Clearing first means only the probe list's registration is present; clearing again at the end
  // hides it from other tests.
  kit::ClearOperations();
  sdi12::RegisterSdi12ProbeList();
  TStartupPaths paths;
  paths.programFolder = t.folder.string() + "/";
  CMainFrame frame(paths);
  frame.OnCreate();
  ASSERT_NE(frame.FindMenuItem(CMainFrame::ID_BUS_SCAN_SDI12), nullptr);
  EXPECT_TRUE(frame.FindMenuItem(CMainFrame::ID_BUS_SCAN_SDI12)->enabled);
  frame.m_Config = t.config;
  frame.m_Config.BaudIndex = 3;  // 9600
  t.host.ExpectModal(CSDI12ProbeList::IDD, [](ui::Dialog& d) { ASSERT_TRUE(d.Click(CSDI12ProbeList::IDC_SCAN)); });
  ASSERT_TRUE(frame.Command(CMainFrame::ID_BUS_SCAN_SDI12));
  // The scan fills the frame's own bus, not the bench's.
  EXPECT_EQ(frame.m_Bus.m_ProbeCount, 2);
  // The QRB scan on the same port finds the QRB probe.
  int found = -1;
  t.host.ExpectModal(CModulelistDialog::IDD, [&](ui::Dialog& d) {
    found = d.List(CModulelistDialog::IDC_LIST_MODULE).GetItemCount();
    if (found > 0) {
      EXPECT_EQ(d.List(CModulelistDialog::IDC_LIST_MODULE).GetItemText(0, 1), "30000");
    }
    d.PressEscape();
  });
  ASSERT_TRUE(frame.Command(CMainFrame::ID_BUS_SCAN_QRB));
  EXPECT_EQ(found, 1);
  kit::ClearOperations();
}

}  // namespace
