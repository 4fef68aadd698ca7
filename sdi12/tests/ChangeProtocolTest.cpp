// Dialog 213 "Change to SDI-12" on the simulated bus.
#include <gtest/gtest.h>

#include <functional>

#include "sdi12/ChangeProtocol.h"
#include "kit/testing/SimProbeBus.h"

namespace {

using kit::testing::SimProbeBus;

const char* const kChanged =
    "The protocol has been changed to SDI-12.\n"
    "1.Please switch the probe off and then switch it on in order to use it!\n"
    "2.Please close KavraTool and then start it again!\n"
    "3.Only the option Use the selected port can be used on the Bus Configuration for SDI-12!";

class ChangeProtocolTest : public ::testing::Test {
 protected:
  // Registers the answer to the confirmation question for serial 30000 before the dialog exists,
  // then runs the script inside the modal loop. The answer defaults to Yes.
  void Run(const std::function<void(CChangeProtocol&)>& script, int answer = ui::IDYES) {
    t.host.AnswerWhen(CChangeProtocol::Question(30000), answer);
    CChangeProtocol dlg(t.bus, 30000);
    // The script runs while the dialog is shown, so its clicks act on a live dialog.
    t.host.ExpectModal(CChangeProtocol::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }
  SimProbeBus t;
};

TEST_F(ChangeProtocolTest, SwitchesAfterEventZeroAndModeAEachTimeItIsPressed) {
  // Device config byte 1 at 2 forces the mode write on the first press.
  t.Probe().Group(sim::kDeviceConfig).Set<uint8_t>(1, 2);  // mode C
  Run([&](CChangeProtocol& d) {
    EXPECT_EQ(d.Title(), "Change to SDI-12");
    ASSERT_TRUE(d.Click(CChangeProtocol::IDC_CHANGE));
    EXPECT_TRUE(t.Probe().Sdi12Pending());
    EXPECT_EQ(t.Probe().Group(sim::kDeviceConfig).Get<uint8_t>(1), 0);
    ASSERT_TRUE(d.Click(CChangeProtocol::IDC_CHANGE));
  });
  // Event 0 written, then mode A, then the protocol byte: twice.
  const auto writes = t.Requests({13, 21});
  ASSERT_EQ(writes.size(), 5u);  // the second time the mode is already A
  EXPECT_EQ(writes[0], std::make_pair(21, 3));
  EXPECT_EQ(writes[1], std::make_pair(13, 1));
  EXPECT_EQ(writes[2], std::make_pair(13, 17));
  EXPECT_EQ(writes[3], std::make_pair(21, 3));
  EXPECT_EQ(writes[4], std::make_pair(13, 17));
  const std::string asked = CChangeProtocol::Question(30000);
  // Each press asks the question and then shows the success text, in that order.
  EXPECT_EQ(t.host.Texts(), (std::vector<std::string>{asked, kChanged, asked, kChanged}));
  // The switch is only pending until the probe is power-cycled.
  EXPECT_FALSE(t.Probe().SpeaksSdi12());  // only after a power cycle
  t.simBus->PowerCycle(0);
  EXPECT_TRUE(t.Probe().SpeaksSdi12());
}

// The switch takes the probe off the bus: it is asked first, and No (the
// default, also Escape and Enter) sends nothing.
TEST_F(ChangeProtocolTest, AsksFirstAndNoLeavesTheProbeAlone) {
  t.Probe().Group(sim::kDeviceConfig).Set<uint8_t>(1, 2);  // mode C
  // Cleared here so that an empty t.sent proves No sent nothing at all.
  t.sent.clear();
  Run([&](CChangeProtocol& d) { ASSERT_TRUE(d.Click(CChangeProtocol::IDC_CHANGE)); }, ui::IDNO);
  ASSERT_EQ(t.host.boxes.size(), 1u);
  EXPECT_EQ(t.host.boxes[0].text, CChangeProtocol::Question(30000));
  EXPECT_EQ(t.host.boxes[0].buttons, ui::Buttons::YesNo);
  EXPECT_EQ(t.host.boxes[0].defaultAnswer, ui::IDNO);
  EXPECT_NE(t.host.boxes[0].text.find("30000"), std::string::npos);
  EXPECT_TRUE(t.sent.empty());
  EXPECT_FALSE(t.Probe().Sdi12Pending());
  EXPECT_EQ(t.Probe().Group(sim::kDeviceConfig).Get<uint8_t>(1), 2) << "the mode stays";
}

TEST_F(ChangeProtocolTest, ProbeThatDoesNotEnterEventZeroGetsNeitherModeNorProtocol) {
  // The probe never reports being in event 0, so the dialog must stop before any command-13 write.
  t.Probe().SetNeverEntersEvent(true);
  Run([&](CChangeProtocol& d) { d.Click(CChangeProtocol::IDC_CHANGE); });
  EXPECT_TRUE(t.Requests({13}).empty());
  EXPECT_FALSE(t.Probe().Sdi12Pending());
  const auto texts = t.host.Texts();
  // The first text is not checked; the failure to enter the event is followed by the dialog's own
  // failure to set it.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1], "#0306,Failed to enter the event!");
  EXPECT_EQ(texts[2], "Failed to set the event!");
}

TEST_F(ChangeProtocolTest, FailedProtocolWriteIsReportedAfterBusLinksOwnMessage) {
  // With no reply to command 13, the protocol write fails.
  sim::FaultRule silent;
  silent.kind = sim::FaultKind::kNoReply;
  silent.command = 13;
  t.simBus->AddFault(silent);
  t.Probe().Group(sim::kDeviceConfig).Set<uint8_t>(1, 0);  // mode A already: only the protocol byte is written
  Run([&](CChangeProtocol& d) { d.Click(CChangeProtocol::IDC_CHANGE); });
  const auto texts = t.host.Texts();
  // The bus link's message comes second to last and the dialog's own comes last, whatever came
  // before.
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "Failed to set SDI-12 protocol!");
  EXPECT_EQ(texts.back(), "Failed to set protocol!");
}

}  // namespace
