// Dialog 171 "Self Test" on the simulated bus: the unlock and event 4 at
// opening, the test presets and the bytes written, the result list with its
// PASS/FAIL verdicts, and event 0 on every way out.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "production/SelfTestDlg.h"
#include "kit/testing/SimProbeBus.h"

namespace {

using kit::testing::SimProbeBus;
using D = CSelfTestDlg;

// Each test gets its own SimProbeBus, so faults and probe parameters set by one test never reach
// the next; the dialog is always built for probe 30000.
class SelfTestDlgTest : public ::testing::Test {
 protected:
  // The script runs while the dialog is open, so checks inside it see the probe after the opening
  // (unlocked, event 4), and checks after Run see it after the dialog has ended.
  void Run(const std::function<void(D&)>& script) {
    D dlg(t.bus, 30000);
    t.host.ExpectModal(D::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }
  // ASSERT_TRUE here returns only from this helper, so a rule that fails to parse is reported as a
  // failure but the test goes on without the fault.
  void Fault(const std::string& text) {
    sim::FaultRule r;
    std::string error;
    ASSERT_TRUE(sim::ParseFault(text, r, error)) << error;
    t.simBus->AddFault(r);
  }
  // Only the low four bits hold the event number; the mask lets the tests compare with 4 and 0
  // whatever the upper bits of that byte hold.
  uint8_t Event() { return t.Probe().Group(sim::kActionPara).Get<uint8_t>(sim::kEventParameter) & 0x0F; }
  // The four bytes as the probe stored them: the test index, then the three parameters. For
  // example, index 3 with the presets 1, 0, 0 gives {3, 1, 0, 0}.
  std::array<uint8_t, 4> Request() {
    const uint8_t* p = t.Probe().Group(sim::kActionPara).Item(sim::kSelfTestParameter);
    return {p[0], p[1], p[2], p[3]};
  }

  SimProbeBus t;
};

TEST_F(SelfTestDlgTest, OpensUnlockedInEvent4AndPresetsFillTheParameters) {
  Run([&](D& d) {
    EXPECT_TRUE(t.Probe().Unlocked());
    EXPECT_EQ(Event(), 4);
    EXPECT_TRUE(d.InSelfTestEvent());
    // The simulated supply is 12.1 V with a little noise.
    EXPECT_NEAR(std::stof(d.GetDlgItemText(D::IDC_POWER_VOLTAGE)), 12.1f, 0.2f);
    // Selecting a test fills the three parameter fields with its preset. Index 0 is checked last,
    // so its all-zero preset is seen replacing the values of test 4 rather than being the
    // untouched start.
    struct Case { int index; const char* p1; const char* p2; const char* p3; };
    for (const Case& c : {Case{1, "1", "63", "0"}, Case{2, "0", "63", "0"}, Case{3, "1", "0", "0"},
                          Case{4, "8", "8", "0"}, Case{0, "0", "0", "0"}}) {
      ASSERT_TRUE(d.Select(D::IDC_WHICH_TEST, c.index));
      EXPECT_EQ(d.GetDlgItemText(D::IDC_PARA1), c.p1) << c.index;
      EXPECT_EQ(d.GetDlgItemText(D::IDC_PARA2), c.p2) << c.index;
      EXPECT_EQ(d.GetDlgItemText(D::IDC_PARA3), c.p3) << c.index;
    }
  });
  // Closing without pressing Test still returns the probe to event 0, and no message box is shown.
  EXPECT_EQ(Event(), 0);
  EXPECT_TRUE(t.host.Texts().empty());
}

TEST_F(SelfTestDlgTest, TestWritesTheFourBytesAndListsPassWithTheVoltage) {
  Run([&](D& d) {
    ASSERT_TRUE(d.Select(D::IDC_WHICH_TEST, 3));
    ASSERT_TRUE(d.Click(D::IDC_TEST));
    EXPECT_EQ(Request(), (std::array<uint8_t, 4>{3, 1, 0, 0}));
    d.SetText(D::IDC_PARA3, "200");  // the technician may change a preset
    ASSERT_TRUE(d.Click(D::IDC_TEST));
    // The edited third field is written as typed: 200 is the byte 0xC8 listed in the second row.
    EXPECT_EQ(Request(), (std::array<uint8_t, 4>{3, 1, 0, 200}));
    auto& list = d.List(D::IDC_RESULTS);
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(0, D::kResultBytes), "03 01 00 00");
    EXPECT_EQ(list.GetItemText(1, D::kResultTest), "TDRLevel Variation");
    EXPECT_EQ(list.GetItemText(1, D::kResultBytes), "03 01 00 C8");
    EXPECT_EQ(list.GetItemText(1, D::kResultVerdict), "PASS");
    // The voltage read just after the test, listed and shown.
    const float shown = std::stof(d.GetDlgItemText(D::IDC_POWER_VOLTAGE));
    EXPECT_NEAR(shown, 12.1f, 0.2f);
    // The list holds the voltage with two decimals and a unit, so the shown value formatted the
    // same way must equal the listed text.
    char listed[32];
    std::snprintf(listed, sizeof listed, "%.2f V", static_cast<double>(shown));
    EXPECT_EQ(list.GetItemText(1, D::kResultVoltage), listed);
  });
  EXPECT_TRUE(t.host.Texts().empty());
}

TEST(SelfTestDlgStatus, ErrorAndWarningStatusesAreFailWithTheProbesText) {
  struct Case { const char* fault; const char* start; bool failedWrite; };
  // Each status is injected once on command 21. All three give a FAIL verdict that starts with
  // their code, but only status 50 also makes the write fail and show #3302.
  for (const Case& c : {Case{"status:code=50,cmd=21,count=1", "FAIL 50 ", true},
                        Case{"status:code=150,cmd=21,count=1", "FAIL 150 ", false},
                        Case{"status:code=151,cmd=21,count=1", "FAIL 151 ", false}}) {
    SimProbeBus local;
    D dlg(local.bus, 30000);
    local.host.ExpectModal(D::IDD, [&](ui::Dialog&) {
      sim::FaultRule r;
      std::string error;
      ASSERT_TRUE(sim::ParseFault(c.fault, r, error)) << error;
      local.simBus->AddFault(r);
      ASSERT_TRUE(dlg.Select(D::IDC_WHICH_TEST, 1));
      ASSERT_TRUE(dlg.Click(D::IDC_TEST));
      auto& list = dlg.List(D::IDC_RESULTS);
      ASSERT_EQ(list.GetItemCount(), 1);
      const std::string verdict = list.GetItemText(0, D::kResultVerdict);
      EXPECT_EQ(verdict.rfind(c.start, 0), 0u) << c.fault << ": " << verdict;
      EXPECT_GT(verdict.size(), std::string(c.start).size()) << "no status text: " << verdict;
      EXPECT_NE(list.GetItemText(0, D::kResultVoltage).find(" V"), std::string::npos);
      // A passing test after the fault is listed as such.
      ASSERT_TRUE(dlg.Click(D::IDC_TEST));
      EXPECT_EQ(list.GetItemText(1, D::kResultVerdict), "PASS");
    });
    dlg.DoModal();
    const auto& texts = local.host.Texts();
    // Takes characters 5 to 7 of the verdict's start. "FAIL 50 " gives "50 " with its space and
    // "FAIL 150 " gives "150", which is then searched for after "Nelo Error:".
    const std::string code = std::string(c.start).substr(5, 3);
    bool shownStatus = false, failMessage = false;
    for (const auto& s : texts) {
      if (s.find("Nelo Error:" + code) != std::string::npos) shownStatus = true;
      if (s == "#3302,Failed to set Self Test") failMessage = true;
    }
    EXPECT_TRUE(shownStatus) << c.fault;
    EXPECT_EQ(failMessage, c.failedWrite) << c.fault;
    // Even after a failing status, closing the dialog leaves the probe in event 0.
    EXPECT_EQ(local.Probe().Group(sim::kActionPara).Get<uint8_t>(sim::kEventParameter) & 0x0F, 0) << c.fault;
  }
}

TEST(SelfTestDlgLeaving, EveryWayOutReturnsTheProbeToEvent0) {
  struct Case { const char* name; std::function<void(D&)> leave; };
  const Case cases[] = {
      {"Close", [](D& d) { EXPECT_TRUE(d.Click(ui::IDCANCEL)); }},
      {"Escape", [](D& d) { d.PressEscape(); }},
      {"Enter", [](D& d) { d.PressEnter(); }},
  };
  // A fresh bus for each way out, so every case starts with the probe in event 0 and no texts
  // shown.
  for (const Case& c : cases) {
    SimProbeBus local;
    D dlg(local.bus, 30000);
    local.host.ExpectModal(D::IDD, [&](ui::Dialog&) {
      EXPECT_EQ(local.Probe().Group(sim::kActionPara).Get<uint8_t>(sim::kEventParameter) & 0x0F, 4);
      c.leave(dlg);
    });
    dlg.DoModal();
    EXPECT_EQ(local.Probe().Group(sim::kActionPara).Get<uint8_t>(sim::kEventParameter) & 0x0F, 0) << c.name;
    EXPECT_TRUE(local.host.Texts().empty()) << c.name;
  }
}

TEST_F(SelfTestDlgTest, FailedSwitchToEvent4StillSendsEvent0AndBlocksTest) {
  // The event write is the second action write (after the unlock).
  Fault("noreply:cmd=21,skip=1,count=1");
  Run([&](D& d) {
    EXPECT_FALSE(d.InSelfTestEvent());
    EXPECT_FALSE(d.Click(D::IDC_TEST));
    EXPECT_EQ(d.GetDlgItemText(D::IDC_POWER_VOLTAGE), "0");
  });
  ASSERT_FALSE(t.host.Texts().empty());
  // After the failed switch the dialog still sends the return when it closes, which is why
  // command-21 requests are recorded after the fault and the probe ends in event 0.
  EXPECT_EQ(t.host.Texts().back(), "#3301,Failed to set the event!");
  const auto events = t.Requests({21});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), std::make_pair(21, 3));
  EXPECT_EQ(Event(), 0);
}

TEST_F(SelfTestDlgTest, LostReturnIsRetriedOnce) {
  // The fault is added inside the script, after the opening writes, so the first reply it drops is
  // the one for the return to event 0 on closing.
  Run([&](D&) {
    // The first return is lost, the retry is taken.
    Fault("noreply:cmd=21,count=1");
  });
  EXPECT_EQ(Event(), 0);
  EXPECT_TRUE(t.host.Texts().empty());
}

TEST(SelfTestDlgLeaving, ReturnLostTwiceSaysTheProbeIsStillInEvent4) {
  SimProbeBus lost;
  {
    D dlg(lost.bus, 30000);
    lost.host.ExpectModal(D::IDD, [&](ui::Dialog&) {
      sim::FaultRule r;
      // No count is set on this rule, and the test expects the retry of the return to fail too:
      // the event message is followed by the warning naming probe 30000.
      r.kind = sim::FaultKind::kNoReply;
      r.command = 21;
      lost.simBus->AddFault(r);
    });
    dlg.DoModal();
  }
  const auto& texts = lost.host.Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "#3301,Failed to set the event!");
  EXPECT_EQ(texts.back(),
            "Probe 30000 is still in event 4 (Self Test): switch it to event 0 before measuring with it.");
}

// CSelfTest on its own, without the dialog: the simulated probe refuses the write while locked,
// and again while unlocked in event 0. It takes the write only after the unlock and the switch to
// event 4.
TEST(SimSelfTest, TakenOnlyAfterTheUnlockInTheEnteredEvent4) {
  SimProbeBus t;
  CSelfTest st;
  st.m_Request = {1, 1, 63, 0};
  uint8_t rx = 0, stat = 0;
  auto& p = t.bus.m_Protocol;
  EXPECT_FALSE(st.Write(t.bus, 30000, rx, stat));  // locked, event 0
  CServiceUnlock().Unlock(t.bus, 30000);
  EXPECT_FALSE(st.Write(t.bus, 30000, rx, stat));  // unlocked, event 0
  ASSERT_TRUE(p.SetModulToEvent(&t.bus.m_SerialPort, 30000, 4));
  EXPECT_TRUE(st.Write(t.bus, 30000, rx, stat));
  EXPECT_EQ(stat, 0);
  // Byte 2 of the stored request is the second parameter, the 63 set in m_Request.
  EXPECT_EQ(t.Probe().Group(sim::kActionPara).Item(sim::kSelfTestParameter)[2], 63);
}

}  // namespace
