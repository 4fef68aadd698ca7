// The probe-access layer: the one comparison behind every verified write, and
// reads, writes and events of one probe on the simulated bus.
#include "kit/ProbeAccess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "buslink/QRBWire.h"
#include "kit/testing/SimProbeBus.h"
#include "sim/Bus.h"
#include "sim/SimLine.h"

namespace {

using Outcome = kit::TVerifiedWrite::Outcome;

// VerifyWrite calls the write, reads back only after a successful write, and compares the bytes
// read with those sent. firstDifference is the index of the first mismatch and differing counts
// every mismatch: {0,0,0,0} against {1,2,3,4} gives first 0 and 4 differing.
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
    // The read-back lambda counts its calls and checks that it receives a buffer of the sent size
    // before it overwrites the buffer with the case's bytes.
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
  // Two bytes read back for four sent count as a failed read-back, not as a difference.
  EXPECT_EQ(shorter.outcome, Outcome::ReadBackFailed);
}

// The group index chooses the command pair, so device-configuration writes go out as
// SetDeviceConfig and reads as GetDeviceConfig.
TEST(ProbeAccess, WritesAndReadsAnyGroupByItsIndex) {
  kit::testing::SimProbeBus sim;
  kit::ProbeAccess probe(sim.bus, 30000);
  const uint8_t range = 40;
  const auto written = probe.WriteVerified(buslink::kGroupDeviceConfig, buslink::kConfigMoistRangeMax, 0, 1, &range);
  EXPECT_TRUE(written.Stored()) << written.Difference();
  uint8_t back = 0;
  ASSERT_TRUE(probe.Read(buslink::kGroupDeviceConfig, buslink::kConfigMoistRangeMax, 0, 1, &back));
  EXPECT_EQ(back, range);
  // The frames went out with the group's own commands.
  const auto requests = sim.Requests({buslink::kCmdGetDeviceConfig, buslink::kCmdSetDeviceConfig});
  // Three frames in all: the verified write's set and its read-back get, then the explicit read's
  // get.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].first, buslink::kCmdSetDeviceConfig);
  EXPECT_EQ(requests[1].first, buslink::kCmdGetDeviceConfig);
  EXPECT_TRUE(sim.host.Texts().empty());
}

// GetDeviceConfig frames get no reply, so the set reaches the probe but its read-back is lost, and
// the outcome is ReadBackFailed rather than Stored.
TEST(ProbeAccess, AWriteWhoseReadBackIsLostIsNotStored) {
  kit::testing::SimProbeBus sim;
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

// Each level of Show against BusLink's own forms of the same read and write:
// the same frames go out and the same messages come up, for a frame that
// cannot be sent (no line behind the port), a probe that stays silent and a
// probe that refuses with its status.
TEST(ProbeAccess, ShowsAFailureAsBusLinksOwnFormOfTheTransferWould) {
  using Get = int (CProtocol::*)(CSerialPort*, uint32_t, uint8_t, uint8_t, uint8_t&, uint8_t&, uint16_t, void*);
  using Set = int (CProtocol::*)(CSerialPort*, uint32_t, uint8_t, uint8_t, uint8_t&, uint8_t&, uint16_t, const void*);
  // Pairs each Show level with the BusLink call that behaves the same way. Show::SendFailure has
  // only a read form, so its write is skipped.
  struct Form {
    kit::Show show;
    Get get;
    Set set;
  };
  const Form forms[] = {
      {kit::Show::Nothing, &CProtocol::GetDeviceConfig_NoErrShow, &CProtocol::SetDeviceConfig_NoErrShow},
      {kit::Show::SendFailure, &CProtocol::GetProbeConfig_NoErrShow, nullptr},
      {kit::Show::Status, &CProtocol::GetDeviceConfig, &CProtocol::SetDeviceConfig},
  };
  enum class Line { Detached, Silent, Refuses };
  for (const Line line : {Line::Detached, Line::Silent, Line::Refuses}) {
    for (const Form& form : forms) {
      for (const bool write : {false, true}) {
        if (write && form.set == nullptr) continue;
        SCOPED_TRACE(::testing::Message() << "line " << static_cast<int>(line) << ", show "
                                          << static_cast<int>(form.show) << (write ? ", write" : ", read"));
        // The get command of the BusLink form (16 for the probe configuration
        // read that shows only a failed send, else 12) decides the group.
        const int group = form.get == &CProtocol::GetProbeConfig_NoErrShow ? buslink::kGroupProbeConfig
                                                                            : buslink::kGroupDeviceConfig;
        // What one way of doing the transfer leaves behind: the message texts, the frames sent,
        // the return value and the two status bytes.
        struct Run {
          std::vector<std::string> texts;
          std::vector<std::vector<uint8_t>> frames;
          int ok;
          uint8_t rx, st;
        };
        // Each run builds a fresh simulated bus, so both ways start from the same state. Detached
        // closes the port so no frame can be sent, while the other lines add a fault that either
        // silences the probe or makes it answer with status 7.
        const auto run = [&](bool throughAccess) {
          kit::testing::SimProbeBus sim;
          if (line == Line::Detached) sim.bus.m_SerialPort.CloseSerialPort();
          sim::FaultRule fault;
          fault.kind = line == Line::Silent ? sim::FaultKind::kNoReply : sim::FaultKind::kStatus;
          fault.statusCode = 7;
          if (line != Line::Detached) sim.simBus->AddFault(fault);
          uint8_t value = 40;
          Run r{};
          if (throughAccess) {
            kit::ProbeAccess probe(sim.bus, 30000);
            r.ok = write ? probe.Write(group, buslink::kConfigMoistRangeMax, 0, 1, &value, form.show)
                         : probe.Read(group, buslink::kConfigMoistRangeMax, 0, 1, &value, form.show);
            r.rx = probe.RxStat();
            r.st = probe.AddrBLStat();
          } else {
            // The member pointers are called on the bus object's own protocol with its port, and
            // r.rx and r.st receive the status bytes directly.
            r.ok = write ? (sim.bus.m_Protocol.*form.set)(&sim.bus.m_SerialPort, 30000, buslink::kConfigMoistRangeMax,
                                                          0, r.rx, r.st, 1, &value)
                         : (sim.bus.m_Protocol.*form.get)(&sim.bus.m_SerialPort, 30000, buslink::kConfigMoistRangeMax,
                                                          0, r.rx, r.st, 1, &value);
          }
          r.texts = sim.host.Texts();
          r.frames = sim.sent;
          return r;
        };
        const Run own = run(false);
        const Run access = run(true);
        // Every combination fails, so what is compared is the failure itself: the texts, the
        // frames and the status bytes.
        EXPECT_EQ(access.ok, 0);
        EXPECT_EQ(access.ok, own.ok);
        EXPECT_EQ(access.texts, own.texts);
        EXPECT_EQ(access.frames, own.frames);
        EXPECT_EQ(access.rx, own.rx);
        EXPECT_EQ(access.st, own.st);
        // The levels differ where they should: a silent read shows nothing
        // below Status, a failed send nothing with Nothing.
        const bool shown = !access.texts.empty();
        switch (form.show) {
          case kit::Show::Nothing: EXPECT_FALSE(shown); break;
          case kit::Show::SendFailure: EXPECT_EQ(shown, line == Line::Detached); break;
          case kit::Show::Status: EXPECT_TRUE(shown); break;
        }
      }
    }
  }
}

TEST(ProbeAccess, RunsAnyOperationForItsProbeAndNamesStatuses) {
  kit::testing::SimProbeBus sim({30000, 30001});
  kit::ProbeAccess probe(sim.bus, 30001);
  // Run supplies the access object's port and serial number to the operation, so only the second
  // probe, 30001, enters the event.
  EXPECT_TRUE(probe.Run(&CNeloProtocol::SetModulToEvent, buslink::kEventSelfTest));
  // Only the low seven bits of the event byte are compared.
  EXPECT_EQ(sim.Probe(1).EventByte() & 0x7F, buslink::kEventSelfTest);
  EXPECT_EQ(sim.Probe(0).EventByte() & 0x7F, 0) << "only the probe of the access object";
  uint8_t event = 0;
  EXPECT_TRUE(probe.Run(&CNeloProtocol::GetEvent, &event));  // an operation of the derived class
  EXPECT_EQ(event & 0x7F, buslink::kEventSelfTest);
  // Both start at 9, so the check below proves the call cleared them.
  uint8_t rx = 9, st = 9;
  uint8_t count = 0;
  EXPECT_TRUE(probe.Run(&CProtocol::GetDeviceConfig, buslink::kConfigMoistRangeMax, 0, rx, st, 1, &count))
      << "an operation of the base class, with the caller's status bytes";
  EXPECT_EQ(rx | st, 0);
  EXPECT_TRUE(sim.host.Texts().empty());

  // Both codes zero give an empty text. Otherwise the text must equal what GetErrMessage gives,
  // and a non-zero probe status is chosen over the receive status.
  EXPECT_EQ(probe.StatusText(0, 0), "");
  char rxText[100] = {}, stText[100] = {};
  sim.bus.m_Protocol.GetErrMessage(0, buslink::RxStatMessages, buslink::kRxNoAnswer, rxText);
  sim.bus.m_Protocol.GetErrMessage(1, buslink::ProbeStatMessages, 7, stText);
  // Ensures neither text is empty, since empty texts would let the comparisons below pass without
  // proving anything.
  ASSERT_NE(std::string(rxText), "");
  ASSERT_NE(std::string(stText), "");
  EXPECT_EQ(probe.StatusText(buslink::kRxNoAnswer, 0), rxText);
  EXPECT_EQ(probe.StatusText(buslink::kRxNoAnswer, 7), stText) << "the probe's status comes first";
}

// A second port on the same simulated bus. With the bus object's own port closed, any success
// proves the access object used the port it was given.
TEST(ProbeAccess, ReachesTheProbeThroughAPortItIsGiven) {
  kit::testing::SimProbeBus sim;
  CSerialPort other;
  other.Attach(std::make_unique<sim::SimLine>(sim.simBus, sim::Timing::kVirtual), "sim:other");
  sim.bus.m_SerialPort.CloseSerialPort();  // the bus object's own port goes nowhere
  kit::ProbeAccess probe(sim.bus, 30000, other);
  EXPECT_EQ(probe.Port(), &other);
  uint8_t value = 0;
  EXPECT_TRUE(probe.Read(buslink::kGroupDeviceConfig, buslink::kConfigMoistRangeMax, 0, 1, &value, kit::Show::Status));
  EXPECT_TRUE(probe.Run(&CNeloProtocol::SetModulToEvent, buslink::kEventSelfTest));
  EXPECT_EQ(sim.Probe().EventByte() & 0x7F, buslink::kEventSelfTest);
  EXPECT_TRUE(sim.host.Texts().empty());
}

TEST(EventScope, ReturnsTheProbeToEventZeroHoweverItEnds) {
  kit::testing::SimProbeBus sim;
  kit::ProbeAccess probe(sim.bus, 30000);
  {
    // Entering sends the event, and leaving the block must send the probe back to event 0.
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
  // No lost reply and one lost reply both end back at event 0. A hundred lost replies defeat the
  // one retry, so Leave reports false and BusLink's message appears.
  for (const Case c : {Case{0, true}, Case{1, true}, Case{100, false}}) {
    SCOPED_TRACE(c.lostReplies);
    kit::testing::SimProbeBus sim;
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
