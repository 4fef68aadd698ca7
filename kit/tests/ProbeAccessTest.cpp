// The probe-access layer: the one comparison behind every verified write, and
// reads, writes and events of one probe on the simulated bus.
#include "kit/ProbeAccess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "buslink/QRBWire.h"
#include "kit/testing/SimProbeBus.h"
#include "sim/Bus.h"

namespace {

using Outcome = kit::TVerifiedWrite::Outcome;

TEST(VerifyWrite, CountsOnlyWhatTheProbeHoldsAndSaysWhatDiffers) {
  const std::vector<uint8_t> sent = {1, 2, 3, 4};
  struct Case {
    const char* name;
    bool writeOk, readOk;
    std::vector<uint8_t> back;
    Outcome outcome;
    size_t first, differing;
    std::string difference;
  };
  const Case cases[] = {
      {"stored", true, true, {1, 2, 3, 4}, Outcome::Stored, 0, 0, ""},
      {"write failed", false, true, {1, 2, 3, 4}, Outcome::WriteFailed, 0, 0, ""},
      {"read-back failed", true, false, {1, 2, 3, 4}, Outcome::ReadBackFailed, 0, 0, ""},
      {"last byte", true, true, {1, 2, 3, 5}, Outcome::Differs, 3, 1, "byte 3 reads 0x05 instead of 0x04 (1 byte differs)"},
      {"one bit of the first", true, true, {0x81, 2, 3, 4}, Outcome::Differs, 0, 1,
       "byte 0 reads 0x81 instead of 0x01 (1 byte differs)"},
      {"whole block", true, true, {0, 0, 0, 0}, Outcome::Differs, 0, 4, "byte 0 reads 0x00 instead of 0x01 (4 bytes differ)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int reads = 0;
    const kit::TVerifiedWrite r = kit::VerifyWrite([&] { return c.writeOk; },
                                                   [&](std::vector<uint8_t>& back) {
                                                     ++reads;
                                                     EXPECT_EQ(back.size(), sent.size());
                                                     back = c.back;
                                                     return c.readOk;
                                                   },
                                                   sent.data(), sent.size());
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.Stored(), c.outcome == Outcome::Stored);
    EXPECT_EQ(reads, c.writeOk ? 1 : 0) << "a failed write is not read back";
    EXPECT_EQ(r.firstDifference, c.first);
    EXPECT_EQ(r.differing, c.differing);
    EXPECT_EQ(r.Difference(), c.difference);
  }
  // A read-back shorter than what was sent is no confirmation.
  const auto shorter = kit::VerifyWrite([] { return true; },
                                        [](std::vector<uint8_t>& back) {
                                          back = {1, 2};
                                          return true;
                                        },
                                        sent.data(), sent.size());
  EXPECT_EQ(shorter.outcome, Outcome::ReadBackFailed);
}

TEST(ProbeAccess, WritesAndReadsAnyGroupByItsIndex) {
  app::testing::SimProbeBus sim;
  kit::ProbeAccess probe(sim.bus, 30000);
  const uint8_t range = 40;
  const auto written = probe.WriteVerified(buslink::kGroupDeviceConfig, buslink::kConfigMoistRangeMax, 0, 1, &range);
  EXPECT_TRUE(written.Stored()) << written.Difference();
  uint8_t back = 0;
  ASSERT_TRUE(probe.Read(buslink::kGroupDeviceConfig, buslink::kConfigMoistRangeMax, 0, 1, &back));
  EXPECT_EQ(back, range);
  // The frames went out with the group's own commands.
  const auto requests = sim.Requests({buslink::kCmdGetDeviceConfig, buslink::kCmdSetDeviceConfig});
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].first, buslink::kCmdSetDeviceConfig);
  EXPECT_EQ(requests[1].first, buslink::kCmdGetDeviceConfig);
  EXPECT_TRUE(sim.host.Texts().empty());
}

TEST(ProbeAccess, AWriteWhoseReadBackIsLostIsNotStored) {
  app::testing::SimProbeBus sim;
  sim::FaultRule lost;
  lost.kind = sim::FaultKind::kNoReply;
  lost.command = buslink::kCmdGetDeviceConfig;
  sim.simBus->AddFault(lost);
  kit::ProbeAccess probe(sim.bus, 30000);
  const uint8_t range = 40;
  const auto written = probe.WriteVerified(buslink::kGroupDeviceConfig, buslink::kConfigMoistRangeMax, 0, 1, &range);
  EXPECT_EQ(written.outcome, Outcome::ReadBackFailed);
  EXPECT_NE(probe.RxStat() | probe.AddrBLStat(), 0) << "the failed read-back's status stays readable";
}

TEST(EventScope, ReturnsTheProbeToEventZeroHoweverItEnds) {
  app::testing::SimProbeBus sim;
  kit::ProbeAccess probe(sim.bus, 30000);
  {
    kit::EventScope scope(probe, buslink::kEventSelfTest);
    EXPECT_TRUE(scope.Entered());
    EXPECT_EQ(sim.Probe().EventByte() & 0x7F, buslink::kEventSelfTest);
  }
  EXPECT_EQ(sim.Probe().EventByte() & 0x7F, 0);

  // A probe that never reports the event entered is still sent back.
  sim.Probe().SetNeverEntersEvent(true);
  {
    kit::EventScope scope(probe, buslink::kEventSelfTest);
    EXPECT_FALSE(scope.Entered());
    sim.Probe().SetNeverEntersEvent(false);
  }
  EXPECT_EQ(sim.Probe().EventByte() & 0x7F, 0);
}

TEST(EventScope, ALostAnswerIsAskedOnceMoreBeforeItIsReported) {
  struct Case {
    int lostReplies;
    bool returned;
  };
  for (const Case c : {Case{0, true}, Case{1, true}, Case{100, false}}) {
    SCOPED_TRACE(c.lostReplies);
    app::testing::SimProbeBus sim;
    kit::ProbeAccess probe(sim.bus, 30000);
    kit::EventScope scope(probe, buslink::kEventSelfTest);
    ASSERT_TRUE(scope.Entered());
    sim::FaultRule lost;
    lost.kind = sim::FaultKind::kNoReply;
    lost.count = c.lostReplies;
    if (c.lostReplies) sim.simBus->AddFault(lost);
    EXPECT_EQ(scope.Leave(), c.returned);
    EXPECT_EQ(scope.Leave(), c.returned) << "a second call only says how the first ended";
    // Only the second, reporting try shows BusLink's message.
    EXPECT_EQ(sim.host.Texts().empty(), c.returned) << (sim.host.Texts().empty() ? "" : sim.host.Texts()[0]);
  }
}

}  // namespace
