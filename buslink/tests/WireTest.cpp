// The wire numbers of QRBWire.h and the service unlock of ProbeUnlock.h.
#include <gtest/gtest.h>

#include "buslink/ProbeUnlock.h"
#include "buslink/QRBWire.h"
#include "buslink/tests/TestSupport.h"

using namespace buslink;
using namespace buslink::testing;

namespace {

// Checks each of the 11 groups against its get command, its set command (get + 1) and its text.
// The get numbers run from 10 to 24 in steps of 2 for groups 0..7, then continue at 40 for group
// 8.
TEST(WireGroups, CommandNumbersAndTextsFollowTheGroupIndex) {
  struct Row {
    int index;
    uint8_t get;
    const char* text;
  };
  const Row rows[] = {
      {0, 10, "SystemPara"},       {1, 12, "DeviceConfiguration"}, {2, 14, "DeviceCalibration"},
      {3, 16, "ProbeConfiguration"}, {4, 18, "ProbeCalibration"},  {5, 20, "ActionPara"},
      {6, 22, "MeasurePara"},      {7, 24, "TpMoistPara"},         {8, 40, "ApplPara"},
      {9, 42, "StatisPara"},       {10, 44, "ErrorPara"},
  };
  // If kGroupCount grows without a new row here, this fails instead of leaving the new group
  // unchecked.
  ASSERT_EQ(std::size(rows), static_cast<size_t>(kGroupCount));
  for (const Row& r : rows) {
    EXPECT_EQ(GetCommandOf(r.index), r.get) << r.index;
    EXPECT_EQ(SetCommandOf(r.index), r.get + 1) << r.index;
    EXPECT_STREQ(GroupText(r.index), r.text);
  }
  // Outside the list: no text; the command rule still holds modulo 256.
  EXPECT_STREQ(GroupText(-1), "");
  EXPECT_STREQ(GroupText(kGroupCount), "");
  // For index 200 the rule gives 2 × 200 + 24 = 424, and 424 − 256 = 168, so the byte expected is
  // 168.
  EXPECT_EQ(GetCommandOf(200), static_cast<uint8_t>((2 * 200 + 24) % 256));
}

TEST(ServiceUnlockWord, KnownWords) {
  struct Case {
    uint32_t serialNo;
    uint16_t word;
  };
  // Each row pairs a serial number with its expected word. The row for 0x1000000 + 30000 shares
  // the word of 30000, which shows that the bits above the low 24 are ignored.
  const Case cases[] = {
      {0, 0xF94F},            // a new probe has a word like any other
      {1, 0xDE14},
      {30000, 0x83A3},
      {45000, 0x66F8},
      {0xFFFFFF, 0x7A81},
      {0x1000000 + 30000, 0x83A3},  // only the low 24 bits count
      {40398, 0xA55A},              // the folded word is 0: sent as 0xA55A
  };
  for (const Case& c : cases) EXPECT_EQ(ServiceUnlockWord(c.serialNo), c.word) << c.serialNo;
}

TEST(WriteServiceUnlock, SendsTheWordAsActionParameter9Item0) {
  FakeBus bus;
  CNeloProtocol protocol;
  MessageLog log;
  bus.line->Script({MakeReply(0, {})});
  // Both start at 9 so the test can see the call overwrite them with the reply's zeros.
  uint8_t rx = 9, st = 9;
  // A return of 1 means the write went through and was answered.
  ASSERT_EQ(WriteServiceUnlock_NoErrShow(protocol, &bus.port, 45000, rx, st), 1);
  EXPECT_EQ(rx, 0);
  EXPECT_EQ(st, 0);
  ASSERT_EQ(bus.line->Frames().size(), 1u);
  const Frame& f = bus.line->Frames()[0];
  EXPECT_EQ(f.Command(), kCmdSetActionPara);
  EXPECT_EQ(f.Address(), 45000u);
  // Item 0 comes first, then the word 0x66F8 of serial 45000 with the low byte first.
  EXPECT_EQ(f.Data(), (Bytes{kActionParaServiceUnlock, 0, 0xF8, 0x66}));
  EXPECT_TRUE(log.Texts().empty());
}

// The NoErrShow variant hands status 26 back in st and shows nothing. The plain variant returns 0
// and logs exactly one text.
TEST(WriteServiceUnlock, RefusalReachesTheCallerOrTheUser) {
  constexpr uint8_t kNoServiceRight = 26;
  {
    FakeBus bus;
    CNeloProtocol protocol;
    MessageLog log;
    bus.line->Script({MakeReply(kNoServiceRight, {})});
    uint8_t rx = 0, st = 0;
    EXPECT_EQ(WriteServiceUnlock_NoErrShow(protocol, &bus.port, 30000, rx, st), 0);
    EXPECT_EQ(st, kNoServiceRight);
    EXPECT_TRUE(log.Texts().empty());
  }
  {
    FakeBus bus;
    CNeloProtocol protocol;
    MessageLog log;
    bus.line->Script({MakeReply(kNoServiceRight, {})});
    EXPECT_EQ(WriteServiceUnlock(protocol, &bus.port, 30000), 0);
    ASSERT_EQ(log.Texts().size(), 1u);
    // rfind starting at position 0 can only match at the start, so this checks the prefix.
    EXPECT_EQ(log.Texts()[0].rfind("Nelo Error:", 0), 0u) << log.Texts()[0];
  }
}

}  // namespace
