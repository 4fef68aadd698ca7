// Service unlock, serial number writing and dialog 163 "Change Serial Number"
// on the simulated bus.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>

#include "production/Operations.h"
#include "production/SNChange.h"
#include "production/SNModuleWrite.h"
#include "buslink/ProbeUnlock.h"
#include "production/ServiceUnlock.h"
#include "buslink/testing/FakeLine.h"
#include "shell/ModulelistDialog.h"
#include "kit/Operations.h"
#include "kit/testing/SimProbeBus.h"

namespace {

using kit::testing::SimProbeBus;

// Three probes in the bus table, with the dialog's probe 30000 at index 2; row 2 matches it, so
// tests can check that only that entry of m_SysPara changes.
class SNChangeTest : public ::testing::Test {
 protected:
  SNChangeTest() {
    t.bus.m_ProbeCount = 3;
    t.bus.m_SysPara[0].SerialNo = 11111;
    t.bus.m_SysPara[1].SerialNo = 22222;
    t.bus.m_SysPara[2].SerialNo = 30000;
  }
  void Run(const std::function<void(CSNChange&)>& script) {
    CSNChange dlg(t.bus, 30000, row);
    t.host.ExpectModal(CSNChange::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }
  // Adds a one-shot no-reply fault for command 10 addressed to serialNo, so the next such request
  // at that address goes unanswered.
  void SilenceReadsAt(uint32_t serialNo) {
    sim::FaultRule silent;
    silent.kind = sim::FaultKind::kNoReply;
    silent.command = 10;
    silent.serialNo = serialNo;
    silent.count = 1;
    t.simBus->AddFault(silent);
  }

  SimProbeBus t;
  int row = 2;
};

TEST(ServiceUnlockTest, WritesTheWordOfTheSerialNumberAsActionParameter9) {
  SimProbeBus t;
  CServiceUnlock unlock;
  EXPECT_FALSE(t.Probe().Unlocked());
  ASSERT_EQ(unlock.Unlock(t.bus, 30000), 1);
  EXPECT_TRUE(t.Probe().Unlocked());
  ASSERT_EQ(t.sent.size(), 1u);
  const auto& f = t.sent[0];
  ASSERT_EQ(f.size(), 12u);  // header, parameter, item, two bytes, CRC
  // Byte 1 carries command 21, byte 7 the action parameter 9 and byte 8 the item 0; bytes 9 and 10
  // hold the unlock word, low byte first.
  EXPECT_EQ(f[1], 21);
  EXPECT_EQ(f[7], 9);
  EXPECT_EQ(f[8], 0);
  EXPECT_EQ(f[9] | f[10] << 8, buslink::ServiceUnlockWord(30000));
  // The word depends on the serial number, so neighbouring numbers get different words.
  EXPECT_NE(buslink::ServiceUnlockWord(30000), buslink::ServiceUnlockWord(30001));
  EXPECT_TRUE(t.host.Texts().empty());
}

TEST_F(SNChangeTest, NewNumberIsWrittenShownAndEnteredInTheProbeTable) {
  Run([&](CSNChange& d) {
    EXPECT_EQ(d.GetDlgItemText(CSNChange::IDC_NOW_SN), "30000");
    EXPECT_FALSE(d.Ctl(CSNChange::IDC_NOW_SN).Enabled());
    EXPECT_EQ(d.GetDlgItemText(CSNChange::IDC_NEW_SN), "0");
    d.SetText(CSNChange::IDC_NEW_SN, "41234");
    ASSERT_TRUE(d.Click(CSNChange::IDC_SET_SN));
    EXPECT_EQ(d.GetDlgItemText(CSNChange::IDC_NOW_SN), "41234");
    // A second change addresses the probe by the number set before.
    d.SetText(CSNChange::IDC_NEW_SN, "41235");
    // The log is cleared so that sent[0] is the first frame of the second change; bytes 3 to 5
    // hold its 24-bit address, low byte first, which must be 41234 and not the original 30000.
    t.sent.clear();
    ASSERT_TRUE(d.Click(CSNChange::IDC_SET_SN));
    ASSERT_FALSE(t.sent.empty());
    EXPECT_EQ(t.sent[0][3] | t.sent[0][4] << 8 | t.sent[0][5] << 16, 41234);
  });
  EXPECT_EQ(t.Probe().SerialNo(), 41235u);
  // Only row 2's table entry follows the new number; the other probes keep theirs.
  EXPECT_EQ(t.bus.m_SysPara[2].SerialNo, 41235u);
  EXPECT_EQ(t.bus.m_SysPara[1].SerialNo, 22222u);
  EXPECT_EQ(t.host.Texts(), (std::vector<std::string>(2, "Serial number is set successfully!")));
}

// A probe that acknowledges the number and stores other bytes: the number
// read back differs (the byte above the 24-bit address), or the probe no
// longer answers at the new number. Either way the write failed, and is
// never reported as set.
TEST_F(SNChangeTest, NumberTheProbeStoresOtherwiseIsNotReportedAsSet) {
  // Each case names the alteration and a message its failure must produce somewhere among the
  // boxes; in every case the last box is #2101.
  struct Case {
    const char* alter;
    const char* message;  // why the write failed
  };
  const Case cases[] = {{"last", "#1601,Failed to write serial number!"}, {"block", "Kavr Error: #0201,No answer"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alter);
    t.simBus->ClearFaults();
    t.host.Clear();
    // Each case starts again from 30000 in the probe's system parameter 1, since the previous
    // case's altered store may have left other bytes there.
    t.Probe().Group(sim::kSysPara).Set<uint32_t>(1, 30000);
    sim::FaultRule rule;
    std::string error;
    // The rule strikes the next command 11 once; command 11 is the write, the command that
    // FailedUnlockWritesNothing checks is never sent after a failed unlock.
    ASSERT_TRUE(sim::ParseFault(std::string("store:cmd=11,count=1,alter=") + c.alter, rule, error)) << error;
    t.simBus->AddFault(rule);
    Run([&](CSNChange& d) {
      d.SetText(CSNChange::IDC_NEW_SN, "41234");
      d.Click(CSNChange::IDC_SET_SN);
    });
    const auto& texts = t.host.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.message), texts.end()) << ::testing::PrintToString(texts);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "#2101,Failed to set serial number!");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Serial number is set successfully!"), 0);
    EXPECT_NE(t.Probe().Group(sim::kSysPara).Get<uint32_t>(1), 41234u) << "the fault did act";
  }
}

// Writing the current number and writing 0 both run the full write and each ends in a success box.
TEST_F(SNChangeTest, SameNumberAndZeroAreWrittenLikeAnyOther) {
  Run([&](CSNChange& d) {
    d.SetText(CSNChange::IDC_NEW_SN, "30000");
    ASSERT_TRUE(d.Click(CSNChange::IDC_SET_SN));
    EXPECT_EQ(t.Probe().SerialNo(), 30000u);
    d.SetText(CSNChange::IDC_NEW_SN, "0");
    ASSERT_TRUE(d.Click(CSNChange::IDC_SET_SN));
    EXPECT_EQ(d.GetDlgItemText(CSNChange::IDC_NOW_SN), "0");
  });
  EXPECT_EQ(t.Probe().SerialNo(), 0u);
  EXPECT_EQ(t.bus.m_SysPara[2].SerialNo, 0u);
  EXPECT_EQ(t.host.Texts(), (std::vector<std::string>(2, "Serial number is set successfully!")));
}

TEST_F(SNChangeTest, SilentReadBackKeepsTheOldNumberShownButAddressesTheNewOne) {
  // The read-back at the new number 50000 goes unanswered once, while the write itself gets
  // through.
  SilenceReadsAt(50000);
  Run([&](CSNChange& d) {
    d.SetText(CSNChange::IDC_NEW_SN, "50000");
    d.Click(CSNChange::IDC_SET_SN);
    EXPECT_EQ(t.Probe().SerialNo(), 50000u);  // the probe took the number
    EXPECT_EQ(d.GetDlgItemText(CSNChange::IDC_NOW_SN), "30000");
    // The addressed number follows what was written, not what is shown, so the next attempt can
    // still reach the probe.
    EXPECT_EQ(d.AddressedSerialNo(), 50000u);
    EXPECT_EQ(t.bus.m_SysPara[2].SerialNo, 30000u);

    // The next attempt unlocks and writes the probe at its new number.
    t.sent.clear();
    d.SetText(CSNChange::IDC_NEW_SN, "50001");
    ASSERT_TRUE(d.Click(CSNChange::IDC_SET_SN));
    ASSERT_FALSE(t.sent.empty());
    // The retry's first frame is the unlock, command 21, sent to 50000.
    EXPECT_EQ(t.sent[0][1], 21);
    EXPECT_EQ(t.sent[0][3] | t.sent[0][4] << 8 | t.sent[0][5] << 16, 50000);
  });
  EXPECT_EQ(t.Probe().SerialNo(), 50001u);
  EXPECT_EQ(t.bus.m_SysPara[2].SerialNo, 50001u);
  const auto texts = t.host.Texts();
  // The failed first attempt leaves three boxes, followed by the single success box of the retry.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], "Kavr Error: #0201,No answer");  // BusLink's report of the read
  EXPECT_EQ(texts[1], "Kavr Error: #0201,No answer");  // and the same report once more
  EXPECT_EQ(texts[2], "#2101,Failed to set serial number!");
  EXPECT_EQ(texts[3], "Serial number is set successfully!");
}

// A one-shot silence on command 21, the unlock, stops the change before any command 11 write is
// sent, and the addressed number stays 30000.
TEST_F(SNChangeTest, FailedUnlockWritesNothing) {
  sim::FaultRule silent;
  silent.kind = sim::FaultKind::kNoReply;
  silent.command = 21;
  silent.count = 1;
  t.simBus->AddFault(silent);
  Run([&](CSNChange& d) {
    d.SetText(CSNChange::IDC_NEW_SN, "40000");
    t.sent.clear();
    d.Click(CSNChange::IDC_SET_SN);
    EXPECT_TRUE(t.Requests({11}).empty());
    EXPECT_EQ(d.AddressedSerialNo(), 30000u);
  });
  EXPECT_EQ(t.Probe().SerialNo(), 30000u);
  EXPECT_EQ(t.host.Texts().back(), "#2101,Failed to set serial number!");
}

TEST_F(SNChangeTest, NumberThatIsNotReadableIsRefusedBeforeAnyTransfer) {
  Run([&](CSNChange& d) {
    // 4294967296 is 2^32, one past the largest 32-bit value, so the text cannot be read as a
    // number; one box appears and no frame is sent.
    d.SetText(CSNChange::IDC_NEW_SN, "4294967296");
    t.sent.clear();
    d.Click(CSNChange::IDC_SET_SN);
    EXPECT_TRUE(t.sent.empty());
  });
  ASSERT_EQ(t.host.Texts().size(), 1u);
  EXPECT_EQ(t.Probe().SerialNo(), 30000u);
}

// 16777215 addresses all probes, and a number above 24 bits is not an address
// at all: a probe given one could no longer be reached by its number.
TEST_F(SNChangeTest, BroadcastAddressAndNumbersAbove24BitsAreRefused) {
  // 16777215 is 2^24-1, 16777216 is 2^24 and 4294967295 is the largest 32-bit value; each gets the
  // same range message and no frame.
  for (const char* typed : {"16777215", "16777216", "4294967295"}) {
    SCOPED_TRACE(typed);
    // Boxes pile up across rounds, so only those added after this count are compared.
    const size_t before = t.host.Texts().size();
    Run([&](CSNChange& d) {
      d.SetText(CSNChange::IDC_NEW_SN, typed);
      t.sent.clear();
      d.Click(CSNChange::IDC_SET_SN);
      EXPECT_TRUE(t.sent.empty());
    });
    const std::vector<std::string> texts = t.host.Texts();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<long>(before), texts.end()),
              std::vector<std::string>{"Please enter an integer between 0 and 16777214."});
    EXPECT_EQ(t.Probe().SerialNo(), 30000u);
  }
}

TEST(SNModuleWriteTest, DifferentNumberReadBackIsReported) {
  using buslink::testing::MakeReply;
  ui::testing::ScriptedHost host;
  CQRBBus bus;
  auto line = std::make_unique<buslink::testing::FakeLine>();
  auto* fake = line.get();
  bus.m_SerialPort.Attach(std::move(line), "fake");
  // The third reply carries the number read back, low byte first.
  fake->Script({MakeReply(0, {}), MakeReply(0, {}), MakeReply(0, {0x61, 0xEA, 0x00, 0x00})});  // 60001
  CSNModuleWrite writer(bus, 30000);
  EXPECT_EQ(writer.WriteSerialNo(60000), 0);
  // The write returns 0 for the mismatch, yet SerialNo() reports 60000 and the third frame is
  // addressed to it: the writer addresses the number it wrote, not the one read back.
  EXPECT_EQ(writer.SerialNo(), 60000u);
  ASSERT_EQ(fake->Frames().size(), 3u);
  EXPECT_EQ(fake->Frames()[2].Address(), 60000u);
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{"#1601,Failed to write serial number!"}));
}

}  // namespace

namespace {

TEST(SNChangeFromProbeList, TheListShowsTheNewNumberAfterTheDialog) {
  SimProbeBus t({30000, 30001});
  t.bus.m_ProbeCount = 2;
  t.bus.m_SysPara[0].SerialNo = 30000;
  t.bus.m_SysPara[1].SerialNo = 30001;
  TConfiguration config;
  // The operation registry is cleared before and after, so registrations from other tests can
  // neither leak in nor leak out.
  kit::ClearOperations();
  production::RegisterSNChangeOperation();
  CModulelistDialog list(t.bus, config);
  t.host.ExpectModal(CModulelistDialog::IDD, [&](ui::Dialog& d) {
    // Row 1 is the probe 30001 whose number and selection are checked below; the command opens the
    // change dialog that the second ExpectModal answers.
    ASSERT_TRUE(d.ClickRow(1009, 1));
    ASSERT_TRUE(d.Command(32784));
    // After the change dialog closes, row 1 shows the new number, row 0 is untouched and row 1
    // stays selected.
    EXPECT_EQ(d.List(CModulelistDialog::IDC_LIST_MODULE).GetItemText(1, 1), "45678");
    EXPECT_EQ(d.List(CModulelistDialog::IDC_LIST_MODULE).GetItemText(0, 1), "30000");
    EXPECT_NE(d.List(CModulelistDialog::IDC_LIST_MODULE).GetItemState(1, ui::state::Selected), 0u);
    d.PressEscape();
  });
  t.host.ExpectModal(CSNChange::IDD, [&](ui::Dialog& d) {
    EXPECT_EQ(d.GetDlgItemText(CSNChange::IDC_NOW_SN), "30001");
    d.SetText(CSNChange::IDC_NEW_SN, "45678");
    d.Click(CSNChange::IDC_SET_SN);
    d.PressEscape();
  });
  list.DoModal();
  kit::ClearOperations();
  EXPECT_EQ(t.Probe(1).SerialNo(), 45678u);
  EXPECT_EQ(t.host.Texts(), (std::vector<std::string>{"Serial number is set successfully!"}));
}

}  // namespace
