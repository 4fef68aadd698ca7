// BusLink against the in-process simulated bus.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include <unistd.h>

#include "buslink/Crc8.h"
#include "sim/tests/SimFixture.h"

namespace sim::testing {
namespace {

using Scan = SimFixture;

// The scan runs at 96, the target rate in hundreds of baud (9600, as in the fixture's Attach),
// over serial numbers 30000 to 99999. Each of the first four probes sits inside that range and
// must come back in ascending order.
TEST_F(Scan, FindsFourProbesInSerialOrderWithTheirSystemParameters) {
  // Added out of order: the scan's order comes from the serial numbers.
  for (uint32_t sn : {99999u, 45000u, 30001u, 30000u}) Add(sn);
  Add(100000);  // above the range and alone in its pair: never reported
  Attach();
  uint16_t count = 0;
  // ScanModul fills only the first `count` entries. The table is zeroed so that no stale data
  // could pass the checks.
  TSysPara table[256] = {};
  ASSERT_TRUE(proto.ScanModul(&port, 96, 30000, 99999, &count, table));
  ASSERT_EQ(count, 4);
  const uint32_t expected[] = {30000, 30001, 45000, 99999};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(table[i].SerialNo, expected[i]);
    EXPECT_EQ(table[i].ResetBaudrate, 96);
    EXPECT_STREQ(table[i].ProbeName, "NELO-P3");
    // EXPECT_FLOAT_EQ allows four units in the last place, so the firmware version must match
    // almost exactly, not just roughly.
    EXPECT_FLOAT_EQ(table[i].FWVersion, 2.200612f);
  }
  // Any error text that BusLink raises during the scan would be recorded by the fixture's message
  // handler, so an empty list means the scan ran cleanly.
  EXPECT_TRUE(messages.empty());
}

// A production bench: new probes at serial number 0, one at a time, each
// with its module code at byte 16 of its name; a probe that got its number
// leaves at the next scan and the next new one appears.
TEST_F(Scan, NewProbesComeOneAtATimeAndLeaveOnceNumbered) {
  Add(30000);
  std::vector<ProbeSetup> bench;
  // "2:7:PICO64" means two new probes with module code 7 and name PICO64. The error text goes into
  // a fresh element of `messages` so the assertion can print it.
  ASSERT_TRUE(ParseNewProbes("2:7:PICO64", bench, messages.emplace_back())) << messages.back();
  // The empty string left by the parse is removed here. Otherwise the later checks that `messages`
  // is empty would fail.
  messages.clear();
  // Both probes are queued, yet the scans below see only one serial-number-0 probe at a time.
  bus->QueueNewProbes(bench);
  Attach();
  // Each scan starts at `first` and ends at 99999, always at 96 (9600 baud). It replaces `found`
  // with the serial numbers of the `count` entries it returned.
  auto scan = [&](uint32_t first, std::vector<uint32_t>& found, TSysPara* table) {
    uint16_t count = 0;
    EXPECT_TRUE(proto.ScanModul(&port, 96, first, 99999, &count, table));
    found.clear();
    for (int i = 0; i < count; ++i) found.push_back(table[i].SerialNo);
  };
  TSysPara table[256] = {};
  std::vector<uint32_t> found;
  // Serial number 0 sorts first, so the bench probe precedes 30000.
  scan(0, found, table);
  ASSERT_EQ(found, (std::vector<uint32_t>{0, 30000}));
  // EXPECT_STREQ stops at the terminator, so the name and the code at byte 16 can both be read.
  // The parser refuses 16-character names, which would leave no terminator before that byte.
  EXPECT_STREQ(table[0].ProbeName, "PICO64");
  EXPECT_EQ(static_cast<uint8_t>(table[0].ProbeName[16]), 7);
  // The range starts at 30000, so the probe at 0 lies outside it and is neither reported nor taken
  // off the bench.
  scan(30000, found, table);
  EXPECT_EQ(found, std::vector<uint32_t>{30000}) << "a scan from 30000 does not see the new probe";
  scan(0, found, table);
  EXPECT_EQ(found, (std::vector<uint32_t>{0, 30000})) << "an unnumbered probe stays";

  // The first gets its number: it is still there until the next scan.
  ASSERT_TRUE(Unlock(0));
  // System parameter 1 is the serial number, written as 4 bytes (the ServiceUnlock tests read it
  // back the same way). It needs the unlock just before it.
  uint32_t number = 1000;
  uint8_t rx = 0, st = 0;
  ASSERT_TRUE(proto.SetSysPara(&port, 0, 1, 0, rx, st, 4, &number));
  // The renumbered probe answers at 1000 at once, even though the test's own comment says it still
  // occupies the bench until the next scan.
  ASSERT_TRUE(proto.GetLongAck(&port, 1000, rx, st));
  scan(0, found, table);
  // After this scan the first probe is listed in ProbesLeft and the second queued probe now
  // answers at 0. Both queued probes are therefore out of the queue.
  EXPECT_EQ(found, (std::vector<uint32_t>{0, 30000})) << "the next new probe took its place";
  EXPECT_EQ(bus->ProbesLeft(), std::vector<uint32_t>{1000});
  EXPECT_EQ(bus->NewProbesWaiting(), 0u);

  // Unlock state belongs to each probe, so the second bench probe at serial 0 needs its own unlock
  // word.
  ASSERT_TRUE(Unlock(0));
  number = 1001;
  ASSERT_TRUE(proto.SetSysPara(&port, 0, 1, 0, rx, st, 4, &number));
  // No acknowledgement follows this renumbering: the scan alone moves the probe off the bench.
  scan(0, found, table);
  EXPECT_EQ(found, std::vector<uint32_t>{30000}) << "the bench is empty";
  EXPECT_EQ(bus->ProbesLeft(), (std::vector<uint32_t>{1000, 1001}));
  // With the queue empty and the last probe gone, no bench probe remains.
  EXPECT_EQ(bus->BenchProbe(), nullptr);
  EXPECT_TRUE(messages.empty());
}

// Each case gives the option text, whether it parses, and, for accepted text, the count, module
// code and name of the first setup.
TEST(NewProbes, OptionsAreCheckedAndNamesKeepRoomForTheCode) {
  struct Case {
    const char* text;
    bool ok;
    size_t count;
    uint8_t code;
    const char* name;
  };
  // "3" alone gives three probes with code 1 and name NELO-P3. A count of 0 or below, a code of 0
  // or above 255, a 16-character name, a non-number and a fourth field are all refused.
  const Case cases[] = {
      {"3", true, 3, 1, "NELO-P3"},         {"1:255:ABCDEFGHIJKLMNO", true, 1, 255, "ABCDEFGHIJKLMNO"},
      {"0", false, 0, 0, ""},               {"2:0", false, 0, 0, ""},
      {"2:256", false, 0, 0, ""},           {"1:3:ABCDEFGHIJKLMNOP", false, 0, 0, ""},
      {"x", false, 0, 0, ""},               {"1:3:A:B", false, 0, 0, ""},
      {"-1", false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<ProbeSetup> setups;
    std::string error;
    EXPECT_EQ(ParseNewProbes(c.text, setups, error), c.ok) << error;
    // On a refusal only the presence of error text is checked. The setups are not looked at.
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    ASSERT_EQ(setups.size(), c.count);
    // Every new probe starts at serial number 0. The code and name are checked on the first setup
    // only.
    EXPECT_EQ(setups[0].serialNo, 0u);
    EXPECT_EQ(setups[0].moduleCode, c.code);
    EXPECT_EQ(setups[0].name, c.name);
  }
  // Through a port name.
  std::shared_ptr<Bus> bus;
  Timing timing;
  std::string error;
  // In a port name, "new=2:4" adds two new probes with module code 4 to the probe at 30000.
  ASSERT_TRUE(MakeBusFromName("30000;new=2:4;virtual", bus, timing, error)) << error;
  ASSERT_NE(bus->BenchProbe(), nullptr);
  EXPECT_EQ(bus->BenchProbe()->SerialNo(), 0u);
  EXPECT_EQ(bus->NewProbesWaiting(), 1u);
  // Probes() holds the probe at 30000 and the bench probe. The second new probe is still waiting
  // in the queue.
  EXPECT_EQ(bus->Probes().size(), 2u);
  // The same count check applies in a port name, and its error text names the option.
  EXPECT_FALSE(MakeBusFromName("30000;new=0", bus, timing, error));
  EXPECT_NE(error.find("new probes"), std::string::npos) << error;
}

// The probes start at 1200 and 38400 baud (baud100 is the rate in hundreds), while the port starts
// at 9600.
TEST_F(Scan, BringsProbesAtOtherRatesToTheTargetRate) {
  ProbeSetup slow;
  slow.serialNo = 30000;
  slow.baud100 = 12;
  bus->AddProbe(slow);
  ProbeSetup fast;
  fast.serialNo = 45000;
  fast.baud100 = 384;
  bus->AddProbe(fast);
  Attach();
  // At 9600 neither probe understands the port.
  uint8_t rx = 0, st = 0;
  EXPECT_FALSE(proto.GetLongAck(&port, 30000, rx, st));
  // A receive status of 1 is what a missing reply gives, the same value as the "noreply" fault
  // cases.
  EXPECT_EQ(rx, 1);
  uint16_t count = 0;
  TSysPara table[256] = {};
  // A target of 192 must bring both probes and the port to 19200. The result is checked in the
  // table, on the probe itself and in the port's DCB.
  ASSERT_TRUE(proto.ScanModul(&port, 192, 30000, 99999, &count, table));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(table[0].ResetBaudrate, 192);
  EXPECT_EQ(table[1].ResetBaudrate, 192);
  EXPECT_EQ(bus->FindProbe(30000)->Baud100(), 192);
  DCB dcb;
  port.GetCommState(dcb);
  EXPECT_EQ(dcb.BaudRate, 19200u);
}

TEST_F(Scan, RangeQuestionAnsweredByManyProbesGivesOneByte) {
  Add(30000);
  Add(30001);
  Add(30002);
  Attach();
  // Only received bytes are counted, through the global traffic observer, so the request frame
  // does not add to `bytes`.
  int bytes = 0;
  auto previous = buslink::SetTrafficObserver([&](const buslink::TrafficEvent& e) {
    if (e.direction == buslink::TrafficDirection::Received) bytes += e.length;
  });
  uint8_t rx = 0, reply = 0;
  EXPECT_TRUE(proto.GetAckForSNRange(&port, 0x400000, rx, reply));
  // The previous observer is restored before the lambda's captured locals go out of scope.
  // Otherwise a later exchange would write through a dangling reference.
  buslink::SetTrafficObserver(previous);
  // All three probes answer the range question, yet the master receives only one byte in total.
  EXPECT_EQ(bytes, 1);
  // A range without probes stays silent.
  EXPECT_FALSE(proto.GetAckForSNRange(&port, 0xC00000, rx, reply));
  EXPECT_EQ(rx, 1);
}

using Acks = SimFixture;

TEST_F(Acks, ShortLongAndNegativeAcknowledgements) {
  Add(30000);
  Attach();
  // The status bytes start at 9 so that the check proves the call wrote 0 into them.
  uint8_t rx = 9, st = 9, reply = 0;
  EXPECT_TRUE(proto.GetLongAck(&port, 30000, rx, st));
  EXPECT_EQ(rx, 0);
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(proto.GetShortAck(&port, 30000, rx, reply));
  EXPECT_EQ(reply, buslink::ShortAckByte(30000));
  uint8_t sn[4] = {};
  ASSERT_TRUE(proto.GetNegativeAck(&port, rx, st, 4, sn));
  // The negative acknowledgement carries the serial number in three little-endian bytes. For 30000
  // = 0x007530 they are 0x30, 0x75, 0x00.
  EXPECT_EQ(sn[0] | (sn[1] << 8) | (sn[2] << 16), 30000);
  // Nobody at 30001.
  EXPECT_FALSE(proto.GetLongAck(&port, 30001, rx, st));
  // A probe that is absent gives status 1, no reply, just like a silent line.
  EXPECT_EQ(rx, 1);
}

TEST_F(Acks, NegativeAcknowledgementOfTwoProbesCollides) {
  Add(30000);
  Add(45000);
  Attach();
  uint8_t rx = 0, st = 0, sn[4] = {};
  // The negative acknowledgement addresses no serial number, so both probes answer. Their replies
  // overlap, so the call fails with a non-zero receive status.
  EXPECT_FALSE(proto.GetNegativeAck(&port, rx, st, 4, sn));
  EXPECT_NE(rx, 0);
}

using Tables = SimFixture;

// For each group, parameter 252 returns the entry count, 253 returns a table of 26-byte entries,
// and 255 returns the whole value block.
TEST_F(Tables, EveryGroupDeliversATableThatDescribesItsValueBlock) {
  Add(30000);
  Attach();
  for (int g = 0; g < kGroupCount; ++g) {
    SCOPED_TRACE(g);
    const uint8_t cmd = GroupGetCommand(g);
    uint8_t rx = 0, st = 0, count = 0;
    ASSERT_TRUE(proto.GetPara(&port, 30000, cmd, 252, 0, rx, st, 1, &count));
    ASSERT_GT(count, 0);
    std::vector<uint8_t> table(count * 26u);
    ASSERT_TRUE(proto.GetPara(&port, 30000, cmd, 253, 0, rx, st, static_cast<uint16_t>(table.size()), table.data()));
    size_t total = 0;
    // Byte 4 starts the entry's name, byte 3 must be 1 or 2, and bytes 24-25 hold the item's
    // length, little-endian. For example, entries of lengths 4, 4 and 2 give a 10-byte block.
    for (size_t e = 0; e < count; ++e) {
      const uint8_t* entry = &table[e * 26];
      EXPECT_NE(entry[4], 0) << "entry " << e << " has a name";
      EXPECT_TRUE(entry[3] == 1 || entry[3] == 2);
      total += static_cast<size_t>(entry[24] | (entry[25] << 8));
    }
    std::vector<uint8_t> values(total);
    EXPECT_TRUE(proto.GetPara(&port, 30000, cmd, 255, 0, rx, st, static_cast<uint16_t>(total), values.data()));
    // Asking for one byte more than the block holds is a length mismatch.
    if (total < 252) {
      std::vector<uint8_t> more(total + 1);
      EXPECT_FALSE(proto.GetPara_NoErrShow(&port, 30000, cmd, 255, 0, rx, st, static_cast<uint16_t>(more.size()), more.data()));
      // Receive status 5 is the length mismatch: the reply was intact but shorter than requested.
      EXPECT_EQ(rx, 5);
    }
  }
  // The whole measure group is the TMeasurePara record, the statistics 58 bytes.
  EXPECT_EQ(bus->FindProbe(30000)->Group(kMeasurePara).Block().size(), sizeof(TMeasurePara));
  EXPECT_EQ(bus->FindProbe(30000)->Group(kStatisPara).Block().size(), 58u);
  EXPECT_EQ(bus->FindProbe(30000)->Group(kSysPara).Block().size(), sizeof(TSysPara));
}

TEST_F(Tables, ReadsA1024ByteItemInFiveBlocks) {
  Add(30000);
  Attach();
  std::vector<int> lengths;
  auto previous = buslink::SetTrafficObserver([&](const buslink::TrafficEvent& e) {
    // Frames requested with more than the 7 header bytes carry data. Their length minus 1 (the
    // data CRC) is the payload size.
    if (e.direction == buslink::TrafficDirection::Received && e.requested > 7) lengths.push_back(e.length - 1);
  });
  std::vector<float> table(256);
  uint8_t rx = 0, st = 0;
  // 256 floats take 1024 bytes. That is 4 × 252 + 16, the five block sizes expected below.
  ASSERT_TRUE(proto.GetTpMoist(&port, 30000, 7, 0, rx, st, 1024, table.data()));
  buslink::SetTrafficObserver(previous);
  EXPECT_EQ(lengths, (std::vector<int>{252, 252, 252, 252, 16}));
  // The table runs from tp 40 in steps of 5 through the standard coefficients.
  float stdc[6];
  ASSERT_TRUE(proto.GetStdCoeffs(&port, 30000, stdc));
  // Indices 0, 100 and 255 stand for tp 40, 540 and 1315.
  for (size_t i : {0u, 100u, 255u}) EXPECT_NEAR(table[i], StdMoisture(stdc, 40.0f + 5.0f * i), 1e-3);
}

TEST(SimLineTiming, WholeProbeCalibrationTakesTheProbeAWhile) {
  // A default ProbeSetup has serial number 30000, so the hand-built frame addresses it as 0x30
  // 0x75 0x00.
  auto bus = std::make_shared<Bus>(1);
  ProbeSetup s;
  bus->AddProbe(s);
  SimLine line(bus, Timing::kVirtual);
  DCB dcb;
  line.Configure(dcb);
  auto request = [&](uint8_t para) {
    // The frame is 0xFD, command 18, length 3 (two data bytes plus their CRC) and the serial
    // number. Then come a header CRC over the first six bytes, the parameter, a 0, and a data CRC
    // over those two bytes.
    std::vector<uint8_t> f = {0xFD, 18, 3, 0x30, 0x75, 0x00, 0, para, 0, 0};
    f[6] = buslink::Crc8(f.data(), 6);
    f[9] = buslink::Crc8(f.data() + 7, 2);
    line.Write(f.data(), static_cast<int>(f.size()));
  };
  uint8_t buf[7];
  // One coefficient set answers at once; the whole group only after 300 ms.
  request(1);
  EXPECT_EQ(line.Read(buf, 7, 40), 7);
  // The clock moves on and the receive buffer is purged, so nothing from the first reply is left
  // when the second request is timed.
  line.VirtualTime().Advance(1000);
  line.Purge(PURGE_RXCLEAR);
  request(255);
  // Nothing is complete within 250 ms, but the reply is in within the next 100 ms, so it comes
  // after 300 ms.
  EXPECT_EQ(line.Read(buf, 7, 250), 0);
  EXPECT_EQ(line.Read(buf, 7, 100), 7);
  EXPECT_EQ(buf[0], 0);
}

// Each refusal gives a command, a parameter, the data written (empty for reads) and the status
// byte the probe must report.
struct Refusal {
  const char* what;
  uint8_t command, para;
  std::vector<uint8_t> data;
  uint8_t status;
};

TEST_F(Tables, RefusalsCarryTheProbeStatus) {
  Add(30000);
  Attach();
  const Refusal cases[] = {
      {"unknown parameter", 12, 99, {}, 21},
      {"unknown parameter written", 13, 99, {1}, 21},
      {"read-only item", 11, 3, {0, 0, 0, 0}, 24},
      {"statistics are read only", 43, 1, {0, 0, 0, 0}, 24},
      {"serial number before the unlock", 11, 1, {1, 2, 3, 0}, 26},
      {"whole group before the unlock", 13, 255, std::vector<uint8_t>(47, 0), 27},
      {"wrong length", 13, 2, {1, 2}, 23},
      {"event 6", 21, 3, {6}, 23},
      {"baud rate too small", 11, 4, {6, 0}, 29},
      {"baud rate not offered", 11, 4, {0x10, 0x27}, 30},
      {"wrong unlock word", 21, 9, {0x12, 0x34}, 26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t rx = 0, st = 0;
    // Even commands are sent as reads with a one-byte buffer, odd commands as writes of `data`.
    if (c.command % 2 == 0) {
      uint8_t buf[4];
      EXPECT_FALSE(proto.GetPara_NoErrShow(&port, 30000, c.command, c.para, 0, rx, st, 1, buf));
    } else {
      EXPECT_FALSE(proto.SetPara_NoErrShow(&port, 30000, c.command, c.para, 0, rx, st,
                                           static_cast<uint16_t>(c.data.size()), c.data.data()));
    }
    // Receive status 0 means the refusal arrived as a well-formed reply. The reason is carried
    // only in `st`.
    EXPECT_EQ(rx, 0);
    EXPECT_EQ(st, c.status);
  }
}

using ServiceUnlock = SimFixture;

TEST_F(ServiceUnlock, ProtectedWriteIsRefusedUntilTheUnlockWord) {
  Add(30000);
  Attach();
  uint8_t rx = 0, st = 0;
  const uint32_t newSn = 30005;
  // Command 11, parameter 1 writes the serial number. Before the unlock it fails with status 26,
  // the same as the refusal table.
  EXPECT_FALSE(proto.SetPara_NoErrShow(&port, 30000, 11, 1, 0, rx, st, 4, &newSn));
  EXPECT_EQ(st, 26);
  ASSERT_TRUE(Unlock(30000));
  ASSERT_TRUE(proto.SetSysPara(&port, 30000, 1, 0, rx, st, 4, &newSn));
  // The probe now answers at its new number only.
  EXPECT_FALSE(proto.GetLongAck(&port, 30000, rx, st));
  uint32_t read = 0;
  ASSERT_TRUE(proto.GetSysPara(&port, newSn, 1, 0, rx, st, 4, &read));
  EXPECT_EQ(read, newSn);
  // A power cycle ends the service state.
  bus->PowerCycle(Now());
  const uint8_t gradient[2] = {40, 0};
  // Command 17, parameter 1 is a protected write. Status 26 again shows the unlock did not survive
  // the power cycle.
  EXPECT_FALSE(proto.SetPara_NoErrShow(&port, newSn, 17, 1, 0, rx, st, 2, gradient));
  EXPECT_EQ(st, 26);
}

TEST_F(ServiceUnlock, WordDependsOnTheSerialNumber) {
  Add(30000);
  Add(45000);
  Attach();
  // The words of two serial numbers must differ, or one probe's word would unlock the other.
  EXPECT_NE(ServiceUnlockWord(30000), ServiceUnlockWord(45000));
  uint16_t other = ServiceUnlockWord(45000);
  uint8_t rx = 0, st = 0;
  // The word is a two-byte action parameter 9. 45000's word sent to 30000 is refused and leaves
  // 30000 locked.
  EXPECT_FALSE(proto.SetActionPara_NoErrShow(&port, 30000, 9, 0, rx, st, 2, &other));
  EXPECT_EQ(st, 26);
  EXPECT_FALSE(bus->FindProbe(30000)->Unlocked());
  EXPECT_TRUE(Unlock(45000));
  EXPECT_TRUE(bus->FindProbe(45000)->Unlocked());
}

using Measure = SimFixture;

// Each case pairs a medium with the tp and moisture the probe should report for it.
struct MediumCase {
  Medium medium;
  float tp;
  float moisture;
};

TEST_F(Measure, MeasurementFollowsTheMediumThroughTheProbesCalibration) {
  const MediumCase cases[] = {
      {Medium::Air(), 60, 0}, {Medium::Water(), 1000, 100}, {Medium::Material(25), 450.2f, 25}};
  uint32_t sn = 30000;
  // Serial numbers 30000, 30001 and 30002 get the three media in order. `sn` is reset afterwards
  // to walk them again.
  for (const auto& c : cases) Add(sn++, c.medium);
  Attach();
  sn = 30000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.medium.name);
    const uint64_t before = Now();
    TMeasurePara m{};
    ASSERT_TRUE(proto.GetAllMeasData(&port, sn, &m));
    // The measurement takes a while: at least two polls a second apart.
    EXPECT_GE(Now() - before, 2000u);
    EXPECT_NEAR(m.tp, c.tp, 3.0);
    EXPECT_NEAR(m.Moist, c.moisture, 0.5);
    EXPECT_NEAR(m.CompMatTemp, 22.5, 1.0);
    // The probe's own chain: tp from t with its basic coefficients.
    float b[6];
    uint8_t rx = 0, st = 0;
    // Probe calibration 1 is six floats (24 bytes). Only the first two are used: tp = b0 + b1·t.
    ASSERT_TRUE(proto.GetProbeCali(&port, sn, 1, 0, rx, st, 24, b));
    EXPECT_NEAR(m.tp, b[0] + b[1] * m.t, 0.01);
    // MesCount is in raw counts of 16 per CalCount.
    EXPECT_NEAR(m.CalCount, static_cast<float>(m.MesCount) / 16.0f, 0.01);
    ++sn;
  }
}

TEST_F(Measure, MaterialCalibrationAndNegativeTemperatures) {
  Medium cold = Medium::Material(20);
  cold.temperature = -5.0f;
  Add(30000, cold);
  Attach();
  // Calibration 1 ("Sand") maps standard moisture m to -1.2 + 1.05 m.
  ASSERT_TRUE(proto.SetActCalItem(&port, 30000, 1));
  TMeasureData d{};
  ASSERT_TRUE(proto.GetMeasureData(&port, 30000, &d));
  EXPECT_NEAR(d.MatMst, -1.2f + 1.05f * d.StdMst, 0.01);
  // Below zero the temperature travels as its tenths negated in 16 bits.
  EXPECT_GT(d.CompMatTemp, 6000.0f);
  const int tenths = static_cast<int>(d.CompMatTemp * 10.0f);
  const float decoded = static_cast<float>(static_cast<uint16_t>(-tenths)) / -10.0f;
  EXPECT_NEAR(decoded, -5.0f, 0.6);  // the sensor's own errors: gain 1 ± 0.01, offset at most 0.4
}

TEST_F(Measure, ProbeThatNeverFinishesTimesOutAfterTwentyPolls) {
  Add(30000);
  FaultRule r;
  // This fault keeps the measurement running, so GetAllMeasData has to give up.
  r.kind = FaultKind::kNeverFinishMeasurement;
  bus->AddFault(r);
  Attach();
  TMeasurePara m{};
  const uint64_t before = Now();
  EXPECT_FALSE(proto.GetAllMeasData(&port, 30000, &m));
  // Twenty polls that each take at least a second of virtual time give 20000 ms or more.
  EXPECT_GE(Now() - before, 20000u);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "#0212,The measurement is timeout!");
}

TEST_F(Measure, ModeCFillsTheStatisticsCyclically) {
  Add(30000, Medium::Material(30));
  Attach();
  // Event 0 is entered and mode 2 is set. The statistics then grow by about one entry a second of
  // delay.
  ASSERT_TRUE(proto.SetModulToEvent(&port, 30000, 0));
  ASSERT_TRUE(proto.SetMeasureMode(&port, 30000, 2));
  port.Delay(5500);
  uint8_t block[58], rx = 0, st = 0;
  ASSERT_TRUE(proto.GetStatisPara(&port, 30000, 255, 0, rx, st, 58, block));
  float moistAve = 0, moist1 = 0;
  uint16_t total = 0;
  // The statistics block holds the average moisture at offset 0, the entry total as uint16 at 18,
  // and a moisture value at 26.
  std::memcpy(&moistAve, block, 4);
  std::memcpy(&total, block + 18, 2);
  std::memcpy(&moist1, block + 26, 4);
  // 5.5 s of delay gives 5 or 6 entries, depending on where the cycle started.
  EXPECT_GE(total, 5);
  EXPECT_LE(total, 6);
  EXPECT_NEAR(moistAve, 30.0, 1.0);
  EXPECT_NEAR(moist1, 30.0, 1.0);
  port.Delay(3000);
  ASSERT_TRUE(proto.GetStatisPara(&port, 30000, 255, 0, rx, st, 58, block));
  uint16_t later = 0;
  std::memcpy(&later, block + 18, 2);
  // Another 3 s adds 3 or 4 entries.
  EXPECT_GE(later, total + 3);
  EXPECT_LE(later, total + 4);
}

using Events = SimFixture;

TEST_F(Events, EnteredFlagComesAfterSomePolls) {
  Add(30000);
  Attach();
  uint8_t e = 0;
  ASSERT_TRUE(proto.SetEvent(&port, 30000, 2));
  // The first read right after SetEvent gives 2 without the high bit. The second gives 0x82, the
  // high bit marking that the event was entered.
  ASSERT_TRUE(proto.GetEvent(&port, 30000, &e));
  EXPECT_EQ(e, 2);
  ASSERT_TRUE(proto.GetEvent(&port, 30000, &e));
  EXPECT_EQ(e, 0x82);
  // SetModulToEvent waits until the event is entered, so the next read already shows 0x84.
  ASSERT_TRUE(proto.SetModulToEvent(&port, 30000, 4));
  ASSERT_TRUE(proto.GetEvent(&port, 30000, &e));
  EXPECT_EQ(e, 0x84);
}

TEST_F(Events, ProbeThatNeverEntersFailsSetModulToEvent) {
  Add(30000);
  FaultRule r;
  r.kind = FaultKind::kNeverEnterEvent;
  bus->AddFault(r);
  Attach();
  EXPECT_FALSE(proto.SetModulToEvent(&port, 30000, 1));
  ASSERT_FALSE(messages.empty());
  // The error text comes through the fixture's message handler, and it is the last one recorded.
  EXPECT_EQ(messages.back(), "#0306,Failed to enter the event!");
}

TEST_F(Events, SleepingProbeWakesOnTheBroadcast) {
  Add(30000);
  Attach();
  uint8_t rx = 0, st = 0;
  ASSERT_TRUE(proto.SetSleepMode(&port, 30000, 1));
  // A sleeping probe stays silent to its own address and gives status 1.
  EXPECT_FALSE(proto.GetLongAck(&port, 30000, rx, st));
  EXPECT_EQ(rx, 1);
  // 0xFFFFFF addresses every probe, and sleep mode 0 wakes the one at 30000.
  ASSERT_TRUE(proto.SetSleepMode(&port, 0xFFFFFF, 0));
  EXPECT_TRUE(proto.GetLongAck(&port, 30000, rx, st));
}

TEST_F(Events, AsicCompensationRunHeatsUntilItsEndTemperature) {
  Add(30000);
  Attach();
  ASSERT_TRUE(Unlock(30000));
  ASSERT_TRUE(proto.SetModulToEvent(&port, 30000, 3));
  uint8_t rx = 0, st = 0;
  const uint8_t end = 45;
  // Device calibration 4 holds the end temperature (45). Action parameter 4 set to 1 starts the
  // run, in event 3 and after the unlock.
  ASSERT_TRUE(proto.SetDeviceCali(&port, 30000, 4, 0, rx, st, 1, &end));
  const uint8_t start = 1;
  ASSERT_TRUE(proto.SetActionPara(&port, 30000, 4, 0, rx, st, 1, &start));
  float firstTemp = 0, lastTemp = 0;
  int32_t firstCount = 0, lastCount = 0;
  uint8_t flag = 1;
  int polls = 0;
  // The run is polled once a second while its flag reads 1. The 200-poll cap stops a run that
  // never ends from hanging the test.
  while (flag == 1 && polls < 200) {
    port.Delay(1000);
    ASSERT_TRUE(proto.GetActionPara(&port, 30000, 4, 0, rx, st, 1, &flag));
    ASSERT_TRUE(proto.GetMeasurePara(&port, 30000, 4, 0, rx, st, 4, &lastTemp));
    ASSERT_TRUE(proto.GetMeasurePara(&port, 30000, 1, 0, rx, st, 4, &lastCount));
    if (polls++ == 0) {
      firstTemp = lastTemp;
      firstCount = lastCount;
    }
  }
  EXPECT_NE(flag, 1);
  // 16 to 39 polls means the heating takes that many seconds of virtual time.
  EXPECT_GT(polls, 15);
  EXPECT_LT(polls, 40);
  EXPECT_LT(firstTemp, 25.0f);
  EXPECT_NEAR(lastTemp, 45.0f, 1.0f);
  // The counter drifts upwards with the ASIC temperature.
  EXPECT_GT(lastCount, firstCount);
  // Starting the run outside event 3 is refused.
  ASSERT_TRUE(proto.SetModulToEvent(&port, 30000, 0));
  EXPECT_FALSE(proto.SetActionPara_NoErrShow(&port, 30000, 4, 0, rx, st, 1, &start));
  // Once back in event 0, starting the run again is refused with status 23.
  EXPECT_EQ(st, 23);
}

TEST_F(Events, AsicRunReportsCalCountAndTheCountCompensatedByTheProbesCoefficients) {
  // A true drift of order 3 over x = T - 25, per CalCount.
  Probe& p = Add(30000);
  // The constant term 99 is dropped: AsicDrift keeps a0 at 0.
  p.SetAsicDrift({99.0, 2.0, -0.05, 0.002, 0.0, 0.0});
  EXPECT_EQ(p.AsicDrift()[0], 0.0);
  Attach();
  ASSERT_TRUE(Unlock(30000));
  ASSERT_TRUE(proto.SetModulToEvent(&port, 30000, 3));
  // The same curve over the absolute temperature, in raw counts (16 a
  // CalCount), with a0 = 0: what the compensation run fits and writes.
  const double d[4] = {0.0, 2.0, -0.05, 0.002};
  double a[6] = {};
  for (int k = 1; k <= 3; ++k) {
    double binom = 1.0;
    for (int j = 0; j <= k; ++j) {
      a[j] += 16.0 * d[k] * binom * std::pow(-25.0, k - j);
      // Updates C(k, j) to C(k, j+1) = C(k, j)·(k − j)/(j + 1): for k = 3 it runs 1, 3, 3, 1.
      binom = binom * (k - j) / (j + 1);
    }
  }
  // a0 is cleared after the expansion, matching the zero constant term the probe keeps.
  a[0] = 0.0;
  float af[6];
  for (int k = 0; k < 6; ++k) af[k] = static_cast<float>(a[k]);
  uint8_t rx = 0, st = 0;
  // Device calibration 1 takes six floats (24 bytes), the compensation coefficients applied to the
  // ASIC count.
  ASSERT_TRUE(proto.SetDeviceCali(&port, 30000, 1, 0, rx, st, 24, af));
  const uint8_t start = 1;
  ASSERT_TRUE(proto.SetActionPara(&port, 30000, 4, 0, rx, st, 1, &start));
  std::vector<float> compensated;
  int32_t firstCount = 0, lastCount = 0;
  uint8_t flag = 1;
  // The same once-a-second polling as the previous run. The size cap stands in for the poll
  // counter.
  while (flag == 1 && compensated.size() < 200) {
    port.Delay(1000);
    float temp = 0, calCount = 0, asicCount = 0;
    int32_t count = 0;
    ASSERT_TRUE(proto.GetMeasurePara(&port, 30000, 1, 0, rx, st, 4, &count));
    ASSERT_TRUE(proto.GetMeasurePara(&port, 30000, 2, 0, rx, st, 4, &calCount));
    ASSERT_TRUE(proto.GetMeasurePara(&port, 30000, 3, 0, rx, st, 4, &asicCount));
    ASSERT_TRUE(proto.GetMeasurePara(&port, 30000, 4, 0, rx, st, 4, &temp));
    ASSERT_TRUE(proto.GetActionPara(&port, 30000, 4, 0, rx, st, 1, &flag));
    // Each read is a measurement of its own: the counters agree to the noise.
    EXPECT_NEAR(calCount, count / 16.0f, 4.0f);
    if (compensated.empty()) firstCount = count;
    lastCount = count;
    compensated.push_back(asicCount);
  }
  ASSERT_GT(compensated.size(), 20u);
  // The drift from 20 to 65 degrees is thousands of counts; what the
  // coefficients leave of it is the noise (12.8 counts).
  EXPECT_GT(lastCount - firstCount, 2000);
  const auto [lo, hi] = std::minmax_element(compensated.begin(), compensated.end());
  // The raw count drifts by thousands while the compensated count spreads less than 100. This
  // shows the coefficients cancel the drift.
  EXPECT_LT(*hi - *lo, 100.0f) << *lo << " .. " << *hi;
}

TEST_F(Measure, MaterialSensorReadsWithItsGainAndOffsetError) {
  Medium warm = Medium::Air();
  warm.temperature = 40.0f;
  Probe& p = Add(30000, warm);
  // Gain 1.05 and offset −1 turn 40 °C into 40·1.05 − 1 = 41 °C.
  p.SetMatTempSensorError(1.05, -1.0);
  Attach();
  TMeasureData d{};
  ASSERT_TRUE(proto.GetMeasureData(&port, 30000, &d));
  EXPECT_NEAR(d.MeasMatTemp, 41.0f, 0.1f);
  // The probe's sensor coefficients correct it: slope and offset of the
  // inverse line give back the medium's temperature.
  const float mts[6] = {1.0f / 1.05f, 1.0f / 1.05f, 0, 0, 0, 0};
  ASSERT_TRUE(proto.SetMatTempSensorCoeff(&port, 30000, mts));
  ASSERT_TRUE(proto.GetMeasureData(&port, 30000, &d));
  EXPECT_NEAR(d.CompMatTemp, 40.0f, 0.1f);
}

using Tdr = SimFixture;

TEST_F(Tdr, ScanOf128PointsInThreeChunksShowsTheReflection) {
  Add(30000, Medium::Material(20));
  Attach();
  // The scan covers levels 0 to 127 at span 1, so 128 points.
  TTDRScanPara para{0, 127, 1, 64};
  TTDRScanOnePoint points[128] = {};
  uint8_t rx = 0, st = 0;
  // Not in event 1 yet.
  EXPECT_FALSE(proto.DoTDRScan_NoErrShow(&port, 30000, para, rx, st, points));
  // The scan outside event 1 is refused with status 28.
  EXPECT_EQ(st, 28);
  TMeasureData d{};
  // This measurement gives the level and transit time the curve is checked against later.
  ASSERT_TRUE(proto.GetMeasureData(&port, 30000, &d));
  ASSERT_TRUE(proto.SetModulToEvent(&port, 30000, 1));
  int chunks = 0;
  auto previous = buslink::SetTrafficObserver([&](const buslink::TrafficEvent& e) {
    // Only sent frames with command 30 are counted, one per chunk of the scan.
    if (e.direction == buslink::TrafficDirection::Sent && e.data[1] == 30) ++chunks;
  });
  ASSERT_TRUE(proto.DoTDRScan(&port, 30000, para, rx, st, points));
  buslink::SetTrafficObserver(previous);
  EXPECT_EQ(chunks, 3);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(points[i].TDRLevel, i);
  // The curve climbs; the measured t lies on it near the measured level, and the
  // firmware's gradient (31 over 10 levels) is reached a step-down (25) above.
  // Copies: the points are packed records, whose fields a reference may not bind.
  const auto firstT = points[0].TransitTime, lastT = points[127].TransitTime;
  EXPECT_LT(firstT, lastT);
  // The measured level is split into whole and fractional parts. For TDRLevel 40.3 the time is
  // read 30 % of the way from point 40 to point 41.
  const int level = static_cast<int>(d.TDRLevel);
  const double frac = d.TDRLevel - level;
  const double onCurve = points[level].TransitTime + frac * (points[level + 1].TransitTime - points[level].TransitTime);
  EXPECT_NEAR(onCurve, d.t, 10.0);
  int reflect = -1;
  for (int i = 10; i < 128 && reflect < 0; ++i)
    if ((points[i].TransitTime - points[i - 10].TransitTime) / 10.0 >= 31.0) reflect = i;
  EXPECT_NEAR(reflect, level + 25, 3);
  // The curve's own measuring point is what the probe measured, up to its noise.
  const Probe& probe = *bus->FindProbe(30000);
  EXPECT_NEAR(probe.TrueMeasuringLevel(), d.TDRLevel, 1.5);
  EXPECT_NEAR(probe.TrueMeasuringTime(), d.t, 3.0);
  // The probe's curve passes exactly through its own true measuring point.
  EXPECT_NEAR(probe.CurveTime(probe.TrueMeasuringLevel()), probe.TrueMeasuringTime(), 1e-6);
  // Span 2 gives 64 points, 0 to 126.
  para.Span = 2;
  ASSERT_TRUE(proto.DoTDRScan(&port, 30000, para, rx, st, points));
  // At span 2 the 64 points step by 2, so the last one is level 126.
  EXPECT_EQ(points[63].TDRLevel, 126);
}

using Eeprom = SimFixture;

TEST_F(Eeprom, ImageCopiedFromOneProbeToAnotherCarriesItsSettings) {
  Add(30000);
  Add(45000);
  Attach();
  // These two settings go into the source probe's EEPROM so that the copy can be recognised on the
  // other probe.
  ASSERT_TRUE(proto.SetMeasTimes(&port, 30000, 20));
  char name[32] = "Copied calibration";
  ASSERT_TRUE(proto.SetCalName(&port, 30000, 5, name));
  uint8_t rx = 0, st = 0;
  uint16_t length = 0;
  ASSERT_TRUE(Unlock(30000));
  // Device configuration 12 reports the EEPROM image length. It must exceed 252, so the image
  // travels in several blocks.
  ASSERT_TRUE(proto.GetDeviceConfig(&port, 30000, 12, 0, rx, st, 2, &length));
  ASSERT_GT(length, 252);
  std::vector<uint8_t> image(length);
  ASSERT_TRUE(proto.GetEPRImage(&port, 30000, rx, st, length, image.data()));
  // Writing needs the service right.
  EXPECT_FALSE(proto.SetPara_NoErrShow(&port, 45000, 61, 255, 0, rx, st, length, image.data()));
  EXPECT_EQ(st, 26);
  ASSERT_TRUE(Unlock(45000));
  ASSERT_TRUE(proto.SetEPRImage(&port, 45000, rx, st, length, image.data()));
  // The other probe keeps its serial number and now holds the settings.
  std::vector<uint8_t> back(length);
  ASSERT_TRUE(proto.GetEPRImage(&port, 45000, rx, st, length, back.data()));
  // The read-back must equal the source byte for byte, which includes its serial-number bytes. Yet
  // 45000 still answers at its own number.
  EXPECT_EQ(back, image);
  uint8_t times = 0;
  ASSERT_TRUE(proto.GetMeasTimes(&port, 45000, &times));
  EXPECT_EQ(times, 20);
  // The calibration name written on 30000 is now stored in 45000's probe calibration group.
  EXPECT_EQ(bus->FindProbe(45000)->Group(kProbeCali).GetText(6 + 8 * 5), "Copied calibration");
  // An image longer than the probe's EEPROM is refused.
  image.resize(length + 10u, 0);
  EXPECT_FALSE(proto.SetPara_NoErrShow(&port, 45000, 61, 255, 0, rx, st, static_cast<uint16_t>(image.size()), image.data()));
  // An image 10 bytes longer than the EEPROM is refused with status 42.
  EXPECT_EQ(st, 42);
}

TEST_F(Eeprom, BlocksTakeEffectAsTheyArriveSoABrokenWriteLeavesAMixedImage) {
  Add(30000);
  Add(45000);
  Attach();
  ASSERT_TRUE(proto.SetMeasTimes(&port, 30000, 20));
  ASSERT_TRUE(Unlock(30000));
  ASSERT_TRUE(Unlock(45000));
  uint8_t rx = 0, st = 0;
  uint16_t length = 0;
  ASSERT_TRUE(proto.GetDeviceConfig(&port, 30000, 12, 0, rx, st, 2, &length));
  // Blocks carry 250 image bytes, so at least seven blocks are needed for blocks 0 to 5 to leave a
  // tail unwritten.
  ASSERT_GT(length, 6 * 250) << "the image needs more than six blocks for this test";
  std::vector<uint8_t> source(length), before(length);
  ASSERT_TRUE(proto.GetEPRImage(&port, 30000, rx, st, length, source.data()));
  ASSERT_TRUE(proto.GetEPRImage(&port, 45000, rx, st, length, before.data()));
  ASSERT_NE(source, before);
  // The reply to block 5 is lost: blocks 0 to 5 are written, the rest not.
  FaultRule lost;
  lost.command = 61;
  // The fault lets five command-61 frames pass and hits the sixth, block 5, once.
  lost.skip = 5;
  lost.count = 1;
  bus->AddFault(lost);
  EXPECT_FALSE(proto.SetPara_NoErrShow(&port, 45000, 61, 255, 0, rx, st, length, source.data()));
  std::vector<uint8_t> after(length);
  ASSERT_TRUE(proto.GetEPRImage(&port, 45000, rx, st, length, after.data()));
  // The first 1500 bytes (blocks 0 to 5) come from the source and the rest keeps the target's old
  // image.
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + 6 * 250, source.begin()));
  EXPECT_TRUE(std::equal(after.begin() + 6 * 250, after.end(), before.begin() + 6 * 250));
  uint8_t times = 0;
  ASSERT_TRUE(proto.GetMeasTimes(&port, 45000, &times));
  EXPECT_EQ(times, 20) << "MeasTimes lies in the first block and took effect";
  // A block out of order is refused and changes nothing.
  std::vector<uint8_t> block(252, 0);
  // A hand-built block with 255 and 3 in its first two bytes. Only its 250 data bytes are sent,
  // with 3 as the extra argument.
  block[0] = 255;
  block[1] = 3;
  EXPECT_FALSE(proto.SetPara_NoErrShow(&port, 45000, 61, 255, 3, rx, st, 250, block.data() + 2));
}

TEST_F(Eeprom, LengthCanBeSetAboveTheImageSize) {
  ProbeSetup s;
  s.serialNo = 30000;
  // The configured EEPROM length of 20000 is reported as given, unlike the normal length.
  s.eepromLength = 20000;
  bus->AddProbe(s);
  Add(30001);
  Attach();
  uint8_t rx = 0, st = 0;
  uint16_t length = 0, normal = 0;
  ASSERT_TRUE(proto.GetDeviceConfig(&port, 30000, 12, 0, rx, st, 2, &length));
  EXPECT_EQ(length, 20000);
  ASSERT_TRUE(proto.GetDeviceConfig(&port, 30001, 12, 0, rx, st, 2, &normal));
  // A normal probe's length is a multiple of 256 below 16384.
  EXPECT_EQ(normal % 256, 0);
  EXPECT_LT(normal, 16384);
  std::vector<uint8_t> image(length);
  ASSERT_TRUE(proto.GetEPRImage(&port, 30000, rx, st, length, image.data()));
  // The image beyond the probe's data reads as 0xFF.
  EXPECT_EQ(image.back(), 0xFF) << "padded";
}

using Protocol = SimFixture;

TEST_F(Protocol, SwitchToSdi12TakesEffectAfterAPowerCycle) {
  Add(30000);
  Attach();
  ASSERT_TRUE(proto.SetSDI12Protocol(&port, 30000));
  uint8_t rx = 0, st = 0;
  // The switch to SDI-12 does not take effect at once: the probe still answers this protocol until
  // the power cycle.
  EXPECT_TRUE(proto.GetLongAck(&port, 30000, rx, st));
  bus->PowerCycle(Now());
  EXPECT_TRUE(bus->FindProbe(30000)->SpeaksSdi12());
  EXPECT_FALSE(proto.GetLongAck(&port, 30000, rx, st));
  EXPECT_EQ(rx, 1);
}

// --- faults ---

enum class Call { kLongAck, kShortAck, kSysPara };

// Each case gives a fault name, the exchange it is tried on, and the receive status that must come
// out.
struct FaultCase {
  const char* fault;
  Call call;
  uint8_t rxStat;
};

using Faults = SimFixture;

// Every fault gives its receive status, also behind an echoing adapter
// (whose echo BusLink drops): none of them passes a wrong value as success.
TEST_F(Faults, EachFaultGivesItsReceiveStatusWithoutHanging) {
  // noreply and late give 1, truncate gives 2 on a long acknowledgement but 6 on a parameter read,
  // hdrcrc and garbage give 3, and datacrc gives 7.
  const FaultCase cases[] = {
      {"noreply", Call::kLongAck, 1},
      {"noreply", Call::kShortAck, 1},
      {"late", Call::kSysPara, 1},
      {"truncate", Call::kLongAck, 2},
      {"hdrcrc", Call::kLongAck, 3},
      {"garbage", Call::kSysPara, 3},
      {"truncate", Call::kSysPara, 6},
      {"datacrc", Call::kSysPara, 7},
      // A wrong byte in a short acknowledgement arrives fine but fails the check.
      {"hdrcrc", Call::kShortAck, 0},
  };
  for (bool echo : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.fault) + (echo ? " behind an echo" : ""));
      // A new bus per case (seed 3) keeps faults from earlier cases off this one. Attach then puts
      // the port on the new bus.
      bus = std::make_shared<Bus>(3);
      Add(30000);
      FaultRule rule;
      std::string error;
      ASSERT_TRUE(ParseFault(c.fault, rule, error)) << error;
      bus->AddFault(rule);
      if (echo) {
        ASSERT_TRUE(ParseFault("echo", rule, error));
        bus->AddFault(rule);
      }
      Attach();
      uint8_t rx = 0, st = 0, reply = 0;
      TSysPara sp{};
      const uint64_t before = Now();
      bool ok = false;
      switch (c.call) {
        case Call::kLongAck: ok = proto.GetLongAck(&port, 30000, rx, st); break;
        case Call::kShortAck: ok = proto.GetShortAck(&port, 30000, rx, reply); break;
        // Command 10, parameter 255 reads the whole system parameter group (36 bytes) into a
        // TSysPara.
        case Call::kSysPara: ok = proto.GetPara_NoErrShow(&port, 30000, 10, 255, 0, rx, st, 36, &sp); break;
      }
      EXPECT_FALSE(ok);
      EXPECT_EQ(rx, c.rxStat);
      // Each failure must come within 2 s of virtual time, so no fault can make the call wait
      // indefinitely.
      EXPECT_LT(Now() - before, 2000u);
    }
  }
}

// Behind an echoing adapter every kind of exchange, and the scan, give what
// they give on a clean line; without echo recognition the echo passes as a
// reply (the fault the simulator's echo stands for).
TEST_F(Faults, EchoIsDroppedFromEveryExchangeAndTheScan) {
  for (bool recognise : {true, false}) {
    SCOPED_TRACE(recognise ? "echo recognition on" : "echo recognition off");
    bus = std::make_shared<Bus>(3);
    Add(30000);
    Add(45000);
    FaultRule rule;
    std::string error;
    ASSERT_TRUE(ParseFault("echo", rule, error));
    bus->AddFault(rule);
    Attach();
    port.SetEchoRecognition(recognise);
    uint8_t rx = 0, st = 0, reply = 0;
    // Nothing answers at 30002. The call succeeds only when recognition is off and the echo of the
    // request is taken as the reply.
    EXPECT_EQ(proto.GetLongAck(&port, 30002, rx, st) != 0, !recognise) << "an absent probe";
    uint8_t baud[2] = {};
    ASSERT_EQ(proto.GetPara_NoErrShow(&port, 30000, 10, 4, 0, rx, st, 2, baud) != 0, true);
    // With recognition off, the byte read back comes from the echoed request, not from the probe's
    // baud rate.
    EXPECT_EQ(baud[0], recognise ? 0x60 : 0x04) << "9600 baud is 96 hundreds (0x60)";
    // Without recognition the remaining exchanges are not tested. Their failures are already shown
    // above.
    if (!recognise) continue;
    EXPECT_TRUE(proto.GetShortAck(&port, 45000, rx, reply));
    EXPECT_FALSE(proto.GetShortAck(&port, 45001, rx, reply));
    EXPECT_FALSE(proto.GetAckForSNRange(&port, 0xC00000, rx, reply)) << "no probe above 0x7FFFFF";
    EXPECT_TRUE(proto.SetModulToEvent(&port, 45000, 3));
    TMeasurePara m{};
    EXPECT_TRUE(proto.GetAllMeasData(&port, 45000, &m));
    EXPECT_TRUE(proto.SetModulToEvent(&port, 45000, 0));
    uint16_t count = 0;
    TSysPara table[256] = {};
    const uint64_t before = Now();
    ASSERT_TRUE(proto.ScanModul(&port, 96, 30000, 99999, &count, table));
    // Even with every request echoed, a two-probe scan stays under a minute of virtual time.
    EXPECT_LT(Now() - before, 60000u) << "a scan of two probes takes seconds of line time";
    ASSERT_EQ(count, 2);
    EXPECT_EQ(table[0].SerialNo, 30000u);
    EXPECT_EQ(table[1].SerialNo, 45000u);
    // messages.front() is only evaluated if the check fails, so an empty list is never indexed.
    EXPECT_TRUE(messages.empty()) << messages.front();
  }
}

// The echo fault picks its requests like every other fault: by serial number,
// command, skip, count and probability.
TEST_F(Faults, EchoFaultHonoursItsKeys) {
  struct Case {
    const char* fault;
    uint32_t sn;
    // Only 30000 exists, so an acknowledgement to 30002 succeeds only when the fault echoes it.
    const char* echoed;  // which of six long acknowledgements came back
  } cases[] = {
      {"echo", 30002, "111111"},
      {"echo:sn=30002,skip=1,count=2", 30002, "011000"},
      {"echo:sn=30003", 30002, "000000"},
      {"echo:cmd=4", 30002, "000000"},
      {"echo:cmd=2,count=1", 30002, "100000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    bus = std::make_shared<Bus>(3);
    Add(30000);
    FaultRule rule;
    std::string error;
    ASSERT_TRUE(ParseFault(c.fault, rule, error)) << error;
    bus->AddFault(rule);
    Attach();
    // With recognition off an echoed long acknowledgement reads as success.
    port.SetEchoRecognition(false);
    std::string echoed;
    for (int i = 0; i < 6; ++i) {
      uint8_t rx = 0, st = 0;
      echoed += proto.GetLongAck(&port, c.sn, rx, st) ? '1' : '0';
    }
    EXPECT_EQ(echoed, c.echoed);
  }
  // With no probe on the bus, each '1' is an echoed request. The fault fires on about half of
  // them, and the pattern is drawn from the seed.
  auto pattern = [this](uint64_t seed) {
    bus = std::make_shared<Bus>(seed);
    FaultRule rule;
    std::string error;
    EXPECT_TRUE(ParseFault("echo:p=0.5", rule, error));
    bus->AddFault(rule);
    Attach();
    port.SetEchoRecognition(false);
    std::string seen;
    for (int i = 0; i < 40; ++i) {
      uint8_t rx = 0, st = 0;
      seen += proto.GetLongAck(&port, 30002, rx, st) ? '1' : '0';
    }
    return seen;
  };
  const std::string a = pattern(5);
  // The same seed gives the same 40 outcomes, and p=0.5 gives both kinds.
  EXPECT_EQ(a, pattern(5));
  EXPECT_NE(a.find('0'), std::string::npos);
  EXPECT_NE(a.find('1'), std::string::npos);
}

TEST_F(Faults, RulesAreReproducibleFromTheSeedAndCanBeLimited) {
  auto pattern = [this](uint64_t seed) {
    bus = std::make_shared<Bus>(seed);
    Add(30000);
    FaultRule rule;
    std::string error;
    EXPECT_TRUE(ParseFault("noreply:p=0.5,sn=30000", rule, error));
    bus->AddFault(rule);
    Attach();
    std::string seen;
    for (int i = 0; i < 40; ++i) {
      uint8_t rx = 0, st = 0;
      seen += proto.GetLongAck(&port, 30000, rx, st) ? '1' : '0';
    }
    return seen;
  };
  // Seeds 11 and 12 must give different patterns, so the seed really drives the draw.
  const std::string a = pattern(11), b = pattern(11), c = pattern(12);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a.find('0'), std::string::npos);
  EXPECT_NE(a.find('1'), std::string::npos);

  bus = std::make_shared<Bus>(1);
  Add(30000);
  FaultRule rule;
  std::string error;
  ASSERT_TRUE(ParseFault("hdrcrc:skip=1,count=2,cmd=2", rule, error));
  bus->AddFault(rule);
  Attach();
  std::string seen;
  for (int i = 0; i < 5; ++i) {
    uint8_t rx = 0, st = 0;
    seen += proto.GetLongAck(&port, 30000, rx, st) ? '1' : '0';
  }
  // The rule passes the first long acknowledgement, corrupts the next two, and then stops, which
  // gives "10011".
  EXPECT_EQ(seen, "10011");
  // A probability above 1 and an unknown fault kind are both refused.
  EXPECT_FALSE(ParseFault("noreply:p=2", rule, error));
  EXPECT_FALSE(ParseFault("sometimes", rule, error));
}

// A store fault: the write is acknowledged, the probe keeps altered bytes;
// only write frames count for skip and count; the bit drawn follows the seed.
TEST_F(Faults, StoreFaultAcknowledgesAndKeepsOtherBytes) {
  // The conductivity coefficients (probe configuration 14, 24 bytes) written:
  // what the probe keeps afterwards.
  std::vector<uint8_t> sent(24);
  // The sent bytes are 'A' to 'X', 24 of them, the size of configuration 14.
  for (size_t k = 0; k < sent.size(); ++k) sent[k] = static_cast<uint8_t>('A' + k);
  auto kept = [&](const std::string& fault, uint64_t seed, int writes) {
    bus = std::make_shared<Bus>(seed);
    Add(30000);
    FaultRule rule;
    std::string error;
    EXPECT_TRUE(ParseFault(fault, rule, error)) << error;
    bus->AddFault(rule);
    Attach();
    std::vector<uint8_t> back(sent.size());
    for (int w = 0; w < writes; ++w) {
      uint8_t rx = 0, st = 0;
      // A read between the writes is no write frame: it counts for nothing.
      EXPECT_TRUE(proto.GetProbeConfig(&port, 30000, 14, 0, rx, st, static_cast<uint16_t>(back.size()), back.data()));
      EXPECT_TRUE(proto.SetProbeConfig(&port, 30000, 14, 0, rx, st, static_cast<uint16_t>(sent.size()), sent.data()))
          << "acknowledged as usual";
    }
    uint8_t rx = 0, st = 0;
    EXPECT_TRUE(proto.GetProbeConfig(&port, 30000, 14, 0, rx, st, static_cast<uint16_t>(back.size()), back.data()));
    return back;
  };
  std::vector<uint8_t> last = sent;
  // alter=last inverts only the final byte. alter=block inverts every byte.
  last.back() = static_cast<uint8_t>(~last.back());
  EXPECT_EQ(kept("store:alter=last", 1, 1), last);
  std::vector<uint8_t> block = sent;
  for (auto& b : block) b = static_cast<uint8_t>(~b);
  EXPECT_EQ(kept("store:alter=block", 1, 1), block);
  const std::vector<uint8_t> bit = kept("store:alter=bit", 7, 1);
  int bits = 0;
  // Counting differing bits over all 24 bytes proves that exactly one bit changed.
  for (size_t k = 0; k < sent.size(); ++k) bits += __builtin_popcount(static_cast<unsigned>(sent[k] ^ bit[k]));
  EXPECT_EQ(bits, 1);
  EXPECT_EQ(kept("store:alter=bit", 7, 1), bit) << "the same seed, the same bit";
  EXPECT_EQ(kept("store", 7, 1), bit) << "bit is the default";
  // skip passes write frames; sn and cmd pick them.
  EXPECT_EQ(kept("store:alter=last,skip=1", 1, 1), sent);
  // With two writes the second one is altered, because the reads between them do not count as
  // frames.
  EXPECT_EQ(kept("store:alter=last,skip=1,count=1", 1, 2), last);
  EXPECT_EQ(kept("store:alter=last,sn=30001", 1, 1), sent);
  // Neither sn=30001 nor cmd=13 matches the configuration write, so nothing is altered.
  EXPECT_EQ(kept("store:alter=last,cmd=13", 1, 1), sent);
  FaultRule rule;
  std::string error;
  EXPECT_FALSE(ParseFault("store:alter=most", rule, error));
  // The error text names the rejected value and the three that are allowed.
  EXPECT_NE(error.find("'alter=most' is not bit, last or block"), std::string::npos) << error;
}

// Options are taken only when they can be applied as written: no value is
// converted out of its range, cut off or read in another base.
TEST(Options, FaultsAndBusOptionsRefuseWhatTheyCannotApply) {
  struct FaultText {
    const char* text;
    bool ok;
  } faults[] = {
      {"late:ms=500", true},          {"late:ms=1e300", false},  {"late:ms=3600001", false},
      {"noreply:sn=16777215", true},  {"noreply:sn=1e30", false}, {"noreply:sn=16777216", false},
      {"noreply:sn=-1", false},       {"noreply:sn=0x7530", false}, {"hdrcrc:cmd=255", true},
      {"hdrcrc:cmd=256", false},      {"noreply:p=0.25", true},   {"noreply:p=1.5", false},
      {"noreply:p=nan", false},       {"noreply:p=-0", false},    {"noreply:count=2.5", false},
      {"noreply:skip=99999999999999999999", false}, {"garbage:bytes=0", false}, {"garbage:bytes=64", true},
      {"noreply:sn", false},          {"noreply:color=1", false},
  };
  for (const auto& f : faults) {
    FaultRule rule;
    std::string error;
    EXPECT_EQ(ParseFault(f.text, rule, error), f.ok) << f.text;
    if (!f.ok) {
      EXPECT_FALSE(error.empty()) << f.text;
    }
  }
  FaultRule rule;
  std::string error;
  // One text sets every key, and each must land in its own FaultRule field.
  ASSERT_TRUE(ParseFault("late:sn=30000,cmd=10,skip=2,count=3,ms=750,p=0.5", rule, error)) << error;
  EXPECT_EQ(rule.serialNo, 30000u);
  EXPECT_EQ(rule.command, 10);
  EXPECT_EQ(rule.skip, 2);
  EXPECT_EQ(rule.count, 3);
  EXPECT_EQ(rule.lateMs, 750u);
  EXPECT_EQ(rule.probability, 0.5);

  struct BusText {
    const char* text;
    bool ok;
  } names[] = {
      {"30000;seed=42", true},       {"30000;seed=xyz", false}, {"30000;seed=-1", false},
      {"30000;seed=18446744073709551616", false}, {"30000;fault=late:ms=1e300", false},
      {"30000;fault=noreply:sn=1e30", false},
  };
  for (const auto& n : names) {
    std::shared_ptr<Bus> made;
    Timing timing = Timing::kVirtual;
    EXPECT_EQ(MakeBusFromName(n.text, made, timing, error), n.ok) << n.text;
  }
}

TEST_F(Faults, GarbageAfterAFaultIsClearedByTheNextExchange) {
  Add(30000);
  FaultRule rule;
  rule.kind = FaultKind::kGarbage;
  // count=1 limits the garbage to the first reply.
  rule.count = 1;
  bus->AddFault(rule);
  Attach();
  uint8_t rx = 0, st = 0;
  EXPECT_FALSE(proto.GetLongAck(&port, 30000, rx, st));
  EXPECT_EQ(rx, 3);
  // The garbage left from the first exchange must not spoil the second one.
  EXPECT_TRUE(proto.GetLongAck(&port, 30000, rx, st));
}

// --- robustness ---

TEST(BusRobustness, RandomFramesAndNoiseGetWellFormedRepliesOrNone) {
  // The Bus is driven directly through Hear, with no line, port or protocol object.
  Bus bus(5);
  for (uint32_t sn : {30000u, 30001u}) {
    ProbeSetup s;
    s.serialNo = sn;
    bus.AddProbe(s);
  }
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> byte(0, 255);
  uint64_t now = 0;
  int replies = 0;
  for (int i = 0; i < 4000; ++i) {
    std::vector<uint8_t> frame;
    // Every fourth frame is noise of 0 to 39 random bytes.
    if (i % 4 == 3) {
      // Line noise.
      for (int k = byte(rng) % 40; k > 0; --k) frame.push_back(static_cast<uint8_t>(byte(rng)));
    } else {
      const uint8_t cmds[] = {2, 4, 8, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 22, 23, 30, 42, 43, 44, 45, 60, 61, 99};
      const uint32_t sn = (i % 2) ? 30000u : 30001u;
      // n data bytes from 0 to 11. The length byte is n + 1 (data plus CRC), or 0 when there is no
      // data.
      const size_t n = static_cast<size_t>(byte(rng)) % 12;
      frame = {0xFD, cmds[static_cast<size_t>(byte(rng)) % sizeof cmds], static_cast<uint8_t>(n ? n + 1 : 0),
               static_cast<uint8_t>(sn), static_cast<uint8_t>(sn >> 8), static_cast<uint8_t>(sn >> 16), 0};
      frame[6] = buslink::Crc8(frame.data(), 6);
      std::vector<uint8_t> data(n);
      // Data bytes are mostly 0 to 31, with one in eight set to 255.
      for (auto& d : data) d = static_cast<uint8_t>(byte(rng) % 8 == 0 ? 255 : byte(rng) % 32);
      if (n) {
        frame.insert(frame.end(), data.begin(), data.end());
        frame.push_back(buslink::Crc8(data.data(), n));
      }
    }
    now += 200000;  // far apart: no frame runs into the next
    // Each reply must be non-empty. It is either a one-byte short acknowledgement or a header with
    // a valid CRC, followed by exactly the announced data and its CRC.
    for (const TimedBytes& t : bus.Hear(frame.data(), frame.size(), now, 9600)) {
      ASSERT_FALSE(t.bytes.empty());
      ++replies;
      if (t.bytes.size() == 1) continue;  // short acknowledgement
      ASSERT_GE(t.bytes.size(), 7u);
      EXPECT_EQ(t.bytes[6], buslink::Crc8(t.bytes.data(), 6));
      const size_t length = t.bytes[2];
      // A length byte of 3, for example, means 7 + 3 = 10 bytes: 7 header bytes, 2 data bytes and
      // 1 data CRC.
      ASSERT_EQ(t.bytes.size(), length ? 7 + length : 7u);
      if (length) {
        EXPECT_EQ(t.bytes.back(), buslink::Crc8(t.bytes.data() + 7, length - 1));
      }
    }
  }
  // More than 1000 replies from 4000 frames shows the valid frames are answered, not just
  // tolerated.
  EXPECT_GT(replies, 1000);
}

// --- the line itself ---

TEST(SimLineTiming, RepliesArriveAfterTheirLineTimeAtTheMastersRate) {
  auto bus = std::make_shared<Bus>(1);
  ProbeSetup s;
  bus->AddProbe(s);  // 30000
  SimLine line(bus, Timing::kVirtual);
  DCB dcb;
  dcb.BaudRate = 9600;  // 12 bits a character: 1.25 ms
  line.Configure(dcb);
  // A long acknowledgement to 30000: command 2, no data, header CRC last.
  const uint8_t longAck[7] = {0xFD, 0x02, 0x00, 0x30, 0x75, 0x00, 0x2C};
  ASSERT_EQ(line.Write(longAck, 7), 7);
  uint8_t buf[16];
  // Request 8.75 ms, turn-around 1.5 ms, then a byte every 1.25 ms: the bytes
  // are complete at 11.5, 12.75, 14, 15.25, 16.5, 17.75 and 19 ms.
  EXPECT_EQ(line.Read(buf, 7, 0), 0);
  // Nothing is complete before 11.5 ms, so the read returns empty and the clock stands at its 10
  // ms time-out.
  EXPECT_EQ(line.Read(buf, 7, 10), 0);
  EXPECT_EQ(line.VirtualTime().NowMs(), 10u);
  // By 15 ms the bytes finished at 11.5, 12.75 and 14 ms are in.
  EXPECT_EQ(line.Read(buf, 7, 5), 3);
  EXPECT_EQ(line.VirtualTime().NowMs(), 15u);
  // The read returns when the last byte arrives at 19 ms, not at its 100 ms time-out.
  EXPECT_EQ(line.Read(buf + 3, 4, 100), 4);
  EXPECT_EQ(line.VirtualTime().NowMs(), 19u);
  EXPECT_EQ(buf[6], buslink::Crc8(buf, 6));
  // A read that finds nothing costs exactly its time-out.
  EXPECT_EQ(line.Read(buf, 7, 39), 0);
  EXPECT_EQ(line.VirtualTime().NowMs(), 58u);
  // At 38400 the same exchange is four times quicker.
  dcb.BaudRate = 38400;
  line.Configure(dcb);
  // System parameter offset 4 holds the probe's rate in hundreds, so the probe now listens at
  // 38400 like the line.
  bus->FindProbe(30000)->Group(kSysPara).Set<uint16_t>(4, 384);
  ASSERT_EQ(line.Write(longAck, 7), 7);
  EXPECT_EQ(line.Read(buf, 7, 100), 7);
  EXPECT_EQ(line.VirtualTime().NowMs(), 58u + 6u);
  // Purging drops what has arrived, not what is still on its way.
  ASSERT_EQ(line.Write(longAck, 7), 7);
  // Purging drops the four bytes already in, and the other three still arrive.
  line.VirtualTime().Advance(5);  // four bytes are in by now
  line.Purge(PURGE_RXCLEAR);
  EXPECT_EQ(line.Read(buf, 7, 100), 3);
}

TEST(SimLineTiming, RealTimeLineAnswersOnTheMonotonicClock) {
  auto bus = std::make_shared<Bus>(1);
  ProbeSetup s;
  bus->AddProbe(s);
  CSerialPort port;
  // The real-time line is attached with no rate set, so the port's default applies.
  port.Attach(std::make_unique<SimLine>(bus, Timing::kRealTime), "sim:30000");
  CNeloProtocol proto;
  uint8_t rx = 0, st = 0;
  EXPECT_TRUE(proto.GetLongAck(&port, 30000, rx, st));
  EXPECT_FALSE(proto.GetLongAck(&port, 30001, rx, st));
  EXPECT_EQ(rx, 1);
}

// --- the port scheme ---

TEST(PortScheme, SimPortNameOpensABusThatKeepsItsState) {
  RegisterSimPortScheme();
  // Buses are kept by name between opens, so clearing them first keeps earlier tests from leaking
  // state into this one.
  ForgetSimBuses();
  const char* name = "sim:30000,45000;virtual;seed=5";
  CNeloProtocol proto;
  {
    CSerialPort port;
    ASSERT_TRUE(port.OpenSerialPort(name));
    uint16_t count = 0;
    TSysPara table[256] = {};
    ASSERT_TRUE(proto.ScanModul(&port, 96, 30000, 99999, &count, table));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(table[1].SerialNo, 45000u);
    // This setting is written through the first port, which is closed at the end of the block.
    ASSERT_TRUE(proto.SetMeasTimes(&port, 45000, 33));
  }
  CSerialPort again;
  ASSERT_TRUE(again.OpenSerialPort(name));
  uint8_t times = 0;
  // Opening the same name again reaches the same bus, so the setting is still there.
  ASSERT_TRUE(proto.GetMeasTimes(&again, 45000, &times));
  EXPECT_EQ(times, 33);
  ASSERT_NE(SimBusForPort(name), nullptr);
  EXPECT_EQ(SimBusForPort(name)->Probes().size(), 2u);
  CSerialPort bad;
  EXPECT_FALSE(bad.OpenSerialPort("sim:30000;bogus"));
  EXPECT_FALSE(bad.OpenSerialPort("sim:notanumber"));
  // The buses are cleared again so later tests start fresh.
  ForgetSimBuses();
}

TEST(PortScheme, ServedComPortIsTheSimulatedBusAndOtherNamesReachTheirDevices) {
  std::string error;
  // An unknown medium is refused with error text, and nothing is served.
  EXPECT_FALSE(ServeComPort("com1", "30000;medium=lava", error));
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(ServeComPort("com1", "30000,30001,45000;virtual", error)) << error;
  CNeloProtocol proto;
  {
    CSerialPort port;
    // "COM1" opens the bus served as "com1", so the name matches regardless of case.
    ASSERT_TRUE(port.OpenSerialPort("COM1"));
    uint16_t count = 0;
    TSysPara table[256] = {};
    ASSERT_TRUE(proto.ScanModul(&port, 96, 30000, 99999, &count, table));
    ASSERT_EQ(count, 3);
    EXPECT_EQ(table[2].SerialNo, 45000u);
  }
  // com2 is no simulated bus: it is looked up as a device again.
  const std::string device = serialcom::DevicePathForName("com2");
  // A name that is not served maps to an absolute device path.
  EXPECT_EQ(device.rfind("/", 0), 0u);
  // Failure is expected only if that device is absent on this machine.
  if (::access(device.c_str(), F_OK) != 0) {
    CSerialPort other;
    EXPECT_FALSE(other.OpenSerialPort("com2"));
  }
  // The com scheme is removed so later tests open com names as devices again.
  serialcom::UnregisterPortScheme("com");
}

}  // namespace
}  // namespace sim::testing
