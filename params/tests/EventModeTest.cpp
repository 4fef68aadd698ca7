// Dialog 170 "Event & Measure Mode" on the simulated bus (and, for a status
// the simulated probe never reports, on a scripted line).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "params/EventAndMeasureMode.h"
#include "buslink/testing/FakeLine.h"
#include "kit/testing/SimProbeBus.h"
#include "sim/Bus.h"

namespace {

using kit::testing::SimProbeBus;

// Opens dialog 170 for the single simulated probe and lets the script drive it while it is modal.
class EventModeTest : public ::testing::Test {
 protected:
  void Run(const std::function<void(CEventAndMeasureMode&)>& script) {
    CEventAndMeasureMode dlg(t.bus, t.Probe().SerialNo());
    t.host.ExpectModal(CEventAndMeasureMode::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }
  sim::ParaGroup& Config() { return t.Probe().Group(sim::kDeviceConfig); }
  // (command, parameter) of the writes the dialog sent.
  std::vector<std::pair<int, int>> Writes() const { return t.Requests({13, 21}); }

  SimProbeBus t;
};

using Writes = std::vector<std::pair<int, int>>;

TEST_F(EventModeTest, ProbeInAnEnteredServiceEventDisablesTheModeControls) {
  // The probe is put into event 1 before the dialog opens, so the opening reads an entered event.
  ASSERT_TRUE(t.bus.m_Protocol.SetModulToEvent(&t.bus.m_SerialPort, 30000, 1));
  Run([&](CEventAndMeasureMode& d) {
    EXPECT_EQ(d.Combo(CEventAndMeasureMode::IDC_EVENT).GetCurSel(), 1);
    EXPECT_EQ(d.Combo(CEventAndMeasureMode::IDC_EVENT).GetLBText(1), "TDR Scan");
    EXPECT_EQ(d.GetDlgItemText(CEventAndMeasureMode::IDC_ENTERED), "Y");
    // While an entered event other than 0 is shown, the mode, its times and the sleep mode cannot
    // be changed. Only Set Event stays usable.
    for (int id : {CEventAndMeasureMode::IDC_MODE, CEventAndMeasureMode::IDC_SLEEP_TIME, CEventAndMeasureMode::IDC_WAIT_TIME, CEventAndMeasureMode::IDC_SET_MODE, CEventAndMeasureMode::IDC_SLEEP_MODE}) EXPECT_FALSE(d.Ctl(id).Enabled()) << id;
    EXPECT_TRUE(d.Ctl(CEventAndMeasureMode::IDC_SET_EVENT).Enabled());

    // Choosing another event empties the entered text until the next Set Event.
    ASSERT_TRUE(d.Select(CEventAndMeasureMode::IDC_EVENT, 0));
    EXPECT_EQ(d.GetDlgItemText(CEventAndMeasureMode::IDC_ENTERED), "");
    EXPECT_TRUE(d.Ctl(CEventAndMeasureMode::IDC_MODE).Enabled());
    ASSERT_TRUE(d.Click(CEventAndMeasureMode::IDC_SET_EVENT));
    EXPECT_EQ(d.GetDlgItemText(CEventAndMeasureMode::IDC_ENTERED), "Y");
    // 0x80 means event 0 in the low bits, with the status 0x80 that the dialog shows as entered
    // (Y).
    EXPECT_EQ(t.Probe().EventByte(), 0x80);
  });
  EXPECT_TRUE(t.host.Texts().empty());
}

TEST_F(EventModeTest, EnablingFollowsTheMode) {
  struct Case {
    int mode;
    bool sleepTime, sleepMode, waitTime;
  } cases[] = {{0, false, false, false}, {1, false, false, true}, {2, true, true, false}};
  Run([&](CEventAndMeasureMode& d) {
    for (const Case& c : cases) {
      ASSERT_TRUE(d.Select(CEventAndMeasureMode::IDC_MODE, c.mode));
      EXPECT_TRUE(d.Ctl(CEventAndMeasureMode::IDC_MODE).Enabled());
      EXPECT_TRUE(d.Ctl(CEventAndMeasureMode::IDC_SET_MODE).Enabled());
      EXPECT_EQ(d.Ctl(CEventAndMeasureMode::IDC_SLEEP_TIME).Enabled(), c.sleepTime) << c.mode;
      EXPECT_EQ(d.Ctl(CEventAndMeasureMode::IDC_SLEEP_MODE).Enabled(), c.sleepMode) << c.mode;
      EXPECT_EQ(d.Ctl(CEventAndMeasureMode::IDC_WAIT_TIME).Enabled(), c.waitTime) << c.mode;
    }
  });
}

TEST_F(EventModeTest, ModeBSendsTheModeAndTheWaitTimeOnly) {
  Run([&](CEventAndMeasureMode& d) {
    t.sent.clear();
    d.Select(CEventAndMeasureMode::IDC_MODE, 1);
    d.SetText(CEventAndMeasureMode::IDC_WAIT_TIME, "10");
    d.SetText(CEventAndMeasureMode::IDC_SLEEP_TIME, "77");
    ASSERT_TRUE(d.Click(CEventAndMeasureMode::IDC_SET_MODE));
    // Only the mode (parameter 1) and the wait time (parameter 4) are written. The 77 typed into
    // the disabled sleep time field is not sent.
    EXPECT_EQ(Writes(), (::Writes{{13, 1}, {13, 4}}));
    EXPECT_EQ(Config().Get<uint8_t>(1), 1);
    EXPECT_EQ(Config().Get<uint16_t>(4), 10);
    EXPECT_NE(Config().Get<uint32_t>(3), 77u);
  });
  EXPECT_EQ(t.host.Texts(), (std::vector<std::string>{"Set the measuring mode successfully!"}));
}

TEST_F(EventModeTest, ModeCSendsModeSleepTimeAndSleepModeInThisOrder) {
  Run([&](CEventAndMeasureMode& d) {
    t.sent.clear();
    d.Select(CEventAndMeasureMode::IDC_MODE, 2);
    d.SetText(CEventAndMeasureMode::IDC_SLEEP_TIME, "3600");
    d.Select(CEventAndMeasureMode::IDC_SLEEP_MODE, 0);  // "Enter" would send the probe to sleep
    d.SetText(CEventAndMeasureMode::IDC_WAIT_TIME, "5");
    ASSERT_TRUE(d.Click(CEventAndMeasureMode::IDC_SET_MODE));
    // The mode is written first, then the sleep time (parameter 3) by command 13, then the sleep
    // mode by command 21 with parameter 5. The typed wait time is left out.
    EXPECT_EQ(Writes(), (::Writes{{13, 1}, {13, 3}, {21, 5}}));
    EXPECT_EQ(Config().Get<uint32_t>(3), 3600u);
    EXPECT_EQ(d.Combo(CEventAndMeasureMode::IDC_MODE).GetCurSel(), 2);  // read back
    EXPECT_EQ(d.Combo(CEventAndMeasureMode::IDC_SLEEP_MODE).GetCurSel(), 0);
    EXPECT_NE(Config().Get<uint16_t>(4), 5);
  });
  EXPECT_EQ(t.host.Texts(), (std::vector<std::string>{"Set the measuring mode successfully!"}));
}

TEST_F(EventModeTest, FailedSleepTimeSkipsTheSleepModeAndTheSuccessMessage) {
  sim::FaultRule silent;
  silent.kind = sim::FaultKind::kNoReply;
  silent.command = 13;
  silent.skip = 1;  // the mode write passes, the sleep time write gets no answer
  silent.count = 1;
  t.simBus->AddFault(silent);
  Run([&](CEventAndMeasureMode& d) {
    t.sent.clear();
    d.Select(CEventAndMeasureMode::IDC_MODE, 2);
    ASSERT_TRUE(d.Click(CEventAndMeasureMode::IDC_SET_MODE));
    // The sleep time write got no answer, so the sleep mode write that would follow it is never
    // sent.
    EXPECT_EQ(Writes(), (::Writes{{13, 1}, {13, 3}}));
  });
  const auto texts = t.host.Texts();
  ASSERT_FALSE(texts.empty());
  // The last message is the sleep time failure, not the success message.
  EXPECT_EQ(texts.back(), "#0504,Failed to set the sleep time of Mode C!");
}

// A value the probe acknowledges but stores otherwise (the simulator's store
// fault) is read back: the box names what differs, the step's own failure
// follows, and no success is said.
TEST(EventModeStore, ValuesTheProbeStoresOtherwiseFailWithWhatDiffers) {
  struct Case {
    const char* fault;
    int mode;
    const char* what;
    const char* failure;
  } cases[] = {
      {"store:cmd=13,count=1,alter=bit", 2, "the measuring mode", "#0502,Failed to set the measuring mode!"},
      {"store:cmd=13,skip=1,count=1,alter=last", 2, "the sleep time of Mode C",
       "#0504,Failed to set the sleep time of Mode C!"},
      {"store:cmd=13,skip=1,count=1,alter=block", 1, "the wait time of Mode B",
       "#0506,Failed to set the wait time of Mode B!"},
  };
  // Each case has its own bus, so a fault that fires once cannot carry over to the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    SimProbeBus t;
    sim::FaultRule rule;
    std::string error;
    ASSERT_TRUE(sim::ParseFault(c.fault, rule, error)) << error;
    CEventAndMeasureMode dlg(t.bus, t.Probe().SerialNo());
    t.host.ExpectModal(CEventAndMeasureMode::IDD, [&](ui::Dialog&) {
      t.host.Clear();
      dlg.Select(CEventAndMeasureMode::IDC_MODE, c.mode);
      dlg.SetText(CEventAndMeasureMode::IDC_SLEEP_TIME, "3600");
      dlg.Select(CEventAndMeasureMode::IDC_SLEEP_MODE, 0);
      dlg.SetText(CEventAndMeasureMode::IDC_WAIT_TIME, "10");
      // The rule is added after the fields are set and just before Set Mode, so the writes it
      // skips and alters are those of this click.
      t.simBus->AddFault(rule);
      ASSERT_TRUE(dlg.Click(CEventAndMeasureMode::IDC_SET_MODE));
    });
    dlg.DoModal();
    const auto texts = t.host.Texts();
    // Exactly two messages: the read-back difference, then the failure of the step that wrote it.
    // No success message follows.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind(std::string("The probe 30000 acknowledged ") + c.what + " but holds other values: byte ", 0),
              0u)
        << texts[0];
    EXPECT_EQ(texts[1], c.failure);
  }
}

TEST_F(EventModeTest, WaitTimeAbove32767IsShownNegativeAndWrittenBackUnchanged) {
  // 40000 does not fit a signed 16-bit value, so the dialog shows 40000 - 65536 = -25536.
  Config().Set<uint16_t>(4, 40000);
  Config().Set<uint8_t>(1, 1);
  Run([&](CEventAndMeasureMode& d) {
    EXPECT_EQ(d.GetDlgItemText(CEventAndMeasureMode::IDC_WAIT_TIME), "-25536");
    EXPECT_EQ(d.m_WaitTime, -25536);
    Config().Set<uint16_t>(4, 3);  // so that the write is seen
    ASSERT_TRUE(d.Click(CEventAndMeasureMode::IDC_SET_MODE));
    // The shown -25536 is written back as the same 16 bits, which is 40000.
    EXPECT_EQ(Config().Get<uint16_t>(4), 40000);
    d.SetText(CEventAndMeasureMode::IDC_WAIT_TIME, "32768");  // outside the signed 16-bit field: the standard message, nothing sent
    t.sent.clear();
    d.Click(CEventAndMeasureMode::IDC_SET_MODE);
    EXPECT_TRUE(Writes().empty());
  });
  // The messages are the success of the first Set Mode and then the range message of the second.
  ASSERT_EQ(t.host.Texts().size(), 2u);
  EXPECT_EQ(t.host.Texts()[0], "Set the measuring mode successfully!");
}

TEST_F(EventModeTest, ProbeThatNeverEntersTheEvent) {
  // With this setting the probe never reports the event as entered after Set Event.
  t.Probe().SetNeverEntersEvent(true);
  Run([&](CEventAndMeasureMode& d) {
    d.Select(CEventAndMeasureMode::IDC_EVENT, 2);
    d.Click(CEventAndMeasureMode::IDC_SET_EVENT);
    EXPECT_EQ(d.GetDlgItemText(CEventAndMeasureMode::IDC_ENTERED), "N");
    // The chosen event stays selected after both failures.
    EXPECT_EQ(d.Combo(CEventAndMeasureMode::IDC_EVENT).GetCurSel(), 2);
  });
  const auto texts = t.host.Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "#0306,Failed to enter the event!");
  EXPECT_EQ(texts.back(), "#0508,Failed to set the event!");
}

// A status with more than bit 7 set is not "entered"; reads that fail leave
// the values as they were and skip the reads that depend on them.
TEST(EventModeScripted, StatusOtherThanExactly0x80ShowsNAndFailedReadsAreReported) {
  using buslink::testing::MakeReply;
  ui::testing::ScriptedHost host;
  // A handler that drops every message replaces the current one for the test and is restored at
  // the end.
  auto oldHandler = buslink::SetMessageHandler([](const std::string&, const std::string&) {});
  CQRBBus bus;
  auto line = std::make_unique<buslink::testing::FakeLine>();
  auto* fake = line.get();
  // The bus talks through a scripted line instead of the simulator, so it can answer with a status
  // the simulated probe never reports.
  bus.m_SerialPort.Attach(std::move(line), "fake");
  fake->Script({
      MakeReply(0, {0x92}),  // event byte: event 2, status 0x90
      {},                    // measuring mode: silence (sleep mode then not read)
      {},                    // sleep time: silence (wait time then not read)
  });
  CEventAndMeasureMode dlg(bus, 30000);
  host.ExpectModal(CEventAndMeasureMode::IDD, [&](ui::Dialog&) {
    EXPECT_EQ(dlg.Combo(CEventAndMeasureMode::IDC_EVENT).GetCurSel(), 2);
    EXPECT_EQ(dlg.GetDlgItemText(CEventAndMeasureMode::IDC_ENTERED), "N");
    EXPECT_EQ(dlg.m_EventStatus, 0x90);
  });
  dlg.DoModal();
  // Only three frames are sent, because the sleep mode and wait time reads depend on the two
  // failed reads and are skipped.
  EXPECT_EQ(fake->Frames().size(), 3u);
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{"#0501,Failed to get the measuring mode!",
                                                     "#0503,Failed to get the sleep time of Mode C!"}));
  buslink::SetMessageHandler(std::move(oldHandler));
}

}  // namespace
