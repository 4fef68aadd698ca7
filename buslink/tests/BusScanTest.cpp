// The bus scan: range codes, the binary search, the serial-number questions,
// the baud-rate change and the system parameters of the probes found.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "buslink/tests/TestSupport.h"

using namespace buslink;
using namespace buslink::testing;

// Reaches the private range-code helpers.
struct CNeloProtocolRangeAccess {
  // Each forwarder passes its arguments through unchanged, so these tests check CNeloProtocol's
  // own helpers, not ProbeModel's RangeMin and RangeMax.
  static uint32_t Mask(uint32_t c, int* m) { return CNeloProtocol::GetSNRangeMaskBit(c, m); }
  static uint32_t Init(uint32_t last, int* levels) { return CNeloProtocol::GetInitRangeMaskBitFromSNMax(last, levels); }
  static uint32_t Max(uint32_t c) { return CNeloProtocol::GetMaxOfSNRange(c); }
  static uint32_t Min(uint32_t c) { return CNeloProtocol::GetMinOfSNRange(c); }
  static uint32_t Small(uint32_t c) { return CNeloProtocol::GetSNSmallRange(c); }
  static uint32_t Large(uint32_t c) { return CNeloProtocol::GetSNLargeRange(c); }
};

namespace {

using Strings = std::vector<std::string>;
using R = CNeloProtocolRangeAccess;

// A code's lowest set bit is its marker and the bits above it name a block. The halves move the
// marker down one bit, Small subtracting and Large adding half the marker: 0xC00000 (0x800000 to
// 0xFFFFFF) splits into 0xA00000 and 0xE00000.
TEST(RangeCodes, BlocksAndHalves) {
  struct Case {
    uint32_t code;
    uint32_t marker;
    int position;
    uint32_t min, max;
    uint32_t small, large;
  } cases[] = {
      {0x800000, 0x800000, 23, 0x000000, 0xFFFFFF, 0x400000, 0xC00000},
      {0x400000, 0x400000, 22, 0x000000, 0x7FFFFF, 0x200000, 0x600000},
      {0xC00000, 0x400000, 22, 0x800000, 0xFFFFFF, 0xA00000, 0xE00000},
      {0x10000, 0x10000, 16, 0, 0x1FFFF, 0x8000, 0x18000},
      {0x7531, 0x1, 0, 30000, 30001, 0x7530 /* marker gone: degenerate */, 0x7531},
      {0x7532, 0x2, 1, 30000, 30003, 0x7531, 0x7533},
  };
  for (const auto& c : cases) {
    // Starting at -1 makes a helper that never writes the position fail rather than pass by
    // chance.
    int m = -1;
    EXPECT_EQ(R::Mask(c.code, &m), c.marker) << std::hex << c.code;
    EXPECT_EQ(m, c.position) << std::hex << c.code;
    EXPECT_EQ(R::Min(c.code), c.min) << std::hex << c.code;
    EXPECT_EQ(R::Max(c.code), c.max) << std::hex << c.code;
    // With marker 1 the code names a pair (0x7531 covers 30000 and 30001) and has no halves, so
    // its Small and Large are not checked.
    if (c.marker > 1) {
      EXPECT_EQ(R::Small(c.code), c.small) << std::hex << c.code;
      EXPECT_EQ(R::Large(c.code), c.large) << std::hex << c.code;
      // The halves split the block exactly.
      EXPECT_EQ(R::Min(R::Small(c.code)), c.min);
      EXPECT_EQ(R::Max(R::Large(c.code)), c.max);
      // The lower half ends one below where the upper half starts, so no serial number falls
      // between them or lies in both.
      EXPECT_EQ(R::Max(R::Small(c.code)) + 1, R::Min(R::Large(c.code)));
    }
  }
}

// The start code is the highest set bit of the low 24 bits and levels is its index. 99999 is
// 0x1869F, whose bit 16 gives 0x10000 and 16 levels. 3 gives 2 and 1 level, 0x1000005 is masked to
// 5 and gives 4 and 2 levels, and values without low bits give 0 and 0.
TEST(RangeCodes, StartCodeFromTheLastSerialNumber) {
  struct Case {
    uint32_t last;
    uint32_t start;
    int levels;
  } cases[] = {
      {99999, 0x10000, 16}, {1, 1, 0}, {2, 2, 1}, {3, 2, 1}, {0xFFFFFF, 0x800000, 23},
      {0x1000005, 4, 2},  // bits above 23 are not part of a serial number
      {0, 0, 0},          {0x3000000, 0, 0},
  };
  for (const auto& c : cases) {
    // -1 again, since the expected levels for the zero cases are 0 and must actually be written.
    int levels = -1;
    EXPECT_EQ(R::Init(c.last, &levels), c.start) << c.last;
    EXPECT_EQ(levels, c.levels) << c.last;
  }
}

struct ScanResult {
  int ok = 0;
  // 0xBEEF marks a count the scan never wrote; the failing tests check that it survives.
  uint16_t count = 0xBEEF;
  std::vector<TSysPara> table = std::vector<TSysPara>(kMaxProbes);
  std::vector<uint32_t> serials() const {
    std::vector<uint32_t> out;
    // The bound on kMaxProbes keeps an unwritten 0xBEEF count from reading past the table.
    for (int i = 0; i < count && i < kMaxProbes; ++i) out.push_back(table[static_cast<size_t>(i)].SerialNo);
    return out;
  }
};

// baud is the target rate in hundreds, 96 meaning 9600, the form the rate broadcast and
// ResetBaudrate carry.
ScanResult Scan(FakeBus& bus, CNeloProtocol& protocol, uint32_t first, uint32_t last, uint16_t baud = 96) {
  ScanResult r;
  r.ok = protocol.ScanModul(&bus.port, baud, first, last, &r.count, r.table.data());
  return r;
}

TEST(Scan, OneProbeAt30000) {
  MessageLog log;
  FakeBus bus;
  ProbeModel model;
  model.Add(30000);
  bus.line->SetResponder(model.AsResponder());
  CNeloProtocol protocol;
  // 99999 gives the start code 0x10000, so the first questions are its halves 0x8000 (0 to 65535,
  // holding 30000) and 0x18000 (65536 to 131071).
  const ScanResult r = Scan(bus, protocol, 30000, 99999);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.table[0].SerialNo, 30000u);
  // The probe hears the 9600 broadcast and stays at 9600, so its record reads 96.
  EXPECT_EQ(r.table[0].ResetBaudrate, 96);
  EXPECT_STREQ(r.table[0].ProbeName, "TDR probe");

  const auto& ranges = model.RangeQuestions();
  // The count of 25 pins the whole question sequence for one probe between 30000 and 99999.
  ASSERT_EQ(ranges.size(), 25u);
  EXPECT_EQ(ranges[0], 0x8000u);
  EXPECT_EQ(ranges[1], 0x18000u);
  // The last level asks the pair 30000/30001 (it answers) and then 30002/30003.
  EXPECT_EQ(ranges[23], 30001u);
  EXPECT_EQ(ranges[24], 30003u);
  // Only the answering pair 30000/30001 reaches the serial-number questions, and both of its
  // members are asked.
  EXPECT_EQ(model.ShortAckQuestions(), (std::vector<uint32_t>{30000, 30001}));
  EXPECT_TRUE(log.Texts().empty());
}

TEST(Scan, RangeSearchEndsWithTheAnsweringPairCodes) {
  FakeBus bus;
  ProbeModel model;
  model.Add(30000);
  model.Add(45000);
  bus.line->SetResponder(model.AsResponder());
  TestProtocol protocol;
  uint32_t codes[kMaxRangeCodes] = {};
  uint16_t count = 0;
  // The range search hands back the pair codes that answered: 30001 (block 30000 to 30001) and
  // 45001 (block 45000 to 45001).
  ASSERT_TRUE(protocol.ScanModulSNRange(&bus.port, 30000, 99999, &count, codes));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(codes[0], 30001u);
  EXPECT_EQ(codes[1], 45001u);
}

// Probes listed out of order show that results come sorted. A probe below first is found when it
// shares a pair with first, as 30000 does with 30001, while 29999 and 30002 sit in pairs wholly
// outside 30000 to 30001.
TEST(Scan, FindsProbesInSerialNumberOrder) {
  struct Case {
    const char* name;
    uint32_t first, last;
    std::vector<uint32_t> probes;
    std::vector<uint32_t> found;
  } cases[] = {
      {"pair overlapping the range", 30001, 99999, {30000}, {30000}},
      {"four probes", 30000, 99999, {99999, 45000, 30001, 30000}, {30000, 30001, 45000, 99999}},
      {"last serial number 1", 0, 1, {1}, {1}},
      {"whole space", 0, 0xFFFFFF, {0xFFFFFE, 0, 0x123456}, {0, 0x123456, 0xFFFFFE}},
      {"neighbours outside the range are left alone", 30000, 30001, {29999, 30000, 30002}, {30000}},
      // A probe below the range alone in the lowest block of a level, whose
      // in-range half is silent, must not hide the probes in later blocks.
      {"probe just below the range", 30002, 99999, {29999, 45000}, {45000}},
      {"probe just below the range, several later", 30002, 99999, {29999, 31000, 45000, 99999},
       {31000, 45000, 99999}},
  };
  for (const auto& c : cases) {
    MessageLog log;
    FakeBus bus;
    ProbeModel model;
    // A fresh bus, model and log for each case keep question lists and messages from carrying
    // over.
    for (uint32_t sn : c.probes) model.Add(sn);
    bus.line->SetResponder(model.AsResponder());
    CNeloProtocol protocol;
    const ScanResult r = Scan(bus, protocol, c.first, c.last);
    ASSERT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.serials(), c.found) << c.name;
    EXPECT_TRUE(log.Texts().empty()) << c.name;
  }
}

// Last 1 gives start code 1 with 0 levels, so the only block is already the pair 0/1 and the scan
// goes straight to asking 0 and 1.
TEST(Scan, LastSerialNumberOneAsksNoRangeQuestion) {
  FakeBus bus;
  ProbeModel model;
  model.Add(0);
  bus.line->SetResponder(model.AsResponder());
  CNeloProtocol protocol;
  const ScanResult r = Scan(bus, protocol, 0, 1);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(model.RangeQuestions().empty());
  EXPECT_EQ(model.ShortAckQuestions(), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(r.serials(), std::vector<uint32_t>{0});
}

// With first 30002, 29999 lies in the pair 29998/29999 below the range and 100000 lies above the
// last. No in-range pair answers, so the scan fails before any serial-number question and logs
// nothing.
TEST(Scan, NoProbeInTheRangeFailsSilentlyWithTheCountUntouched) {
  struct Case {
    const char* name;
    std::vector<uint32_t> probes;
  } cases[] = {
      {"empty bus", {}},
      {"only a probe above the last serial number", {100000}},
      {"only a probe below the first serial number", {29999}},
  };
  for (const auto& c : cases) {
    MessageLog log;
    FakeBus bus;
    ProbeModel model;
    for (uint32_t sn : c.probes) model.Add(sn);
    bus.line->SetResponder(model.AsResponder());
    CNeloProtocol protocol;
    const ScanResult r = Scan(bus, protocol, 30002, 99999);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.count, 0xBEEF) << c.name;
    EXPECT_TRUE(model.ShortAckQuestions().empty()) << c.name;
    // 100000 itself is never asked for.
    for (uint32_t q : model.ShortAckQuestions()) EXPECT_NE(q, 100000u);
    EXPECT_TRUE(log.Texts().empty()) << c.name;
  }
}

// Of the 300 probes from 1000 to 1299, the table keeps the lowest 256 in serial order, and the
// scan still succeeds.
TEST(Scan, StopsAddingProbesAt256) {
  FakeBus bus;
  ProbeModel model;
  for (uint32_t sn = 1000; sn < 1300; ++sn) model.Add(sn);
  bus.line->SetResponder(model.AsResponder());
  CNeloProtocol protocol;
  const ScanResult r = Scan(bus, protocol, 0, 99999);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.count, 256);
  EXPECT_EQ(r.table[0].SerialNo, 1000u);
  EXPECT_EQ(r.table[255].SerialNo, 1255u);
}

// A probe that answers its serial number but whose record cannot be read gets
// no place in the table: the count is the number of records read, and the
// probes that answered without a record are named.
TEST(Scan, UnreadableSystemParametersLeaveNoPlaceAndAreNamed) {
  MessageLog log;
  FakeBus bus;
  ProbeModel model;
  model.Add(30000);
  // 40000 answers its serial number but stays silent on the command 10 read. That gives the "No
  // answer" message and then the summary naming 40000.
  model.Add(40000).answersSysPara = false;
  model.Add(50000);
  bus.line->SetResponder(model.AsResponder());
  CNeloProtocol protocol;
  ScanResult r;
  // Place 2 is preset so the test shows that only places of records actually read are written.
  r.table[2].SerialNo = 888;
  r.ok = protocol.ScanModul(&bus.port, 96, 30000, 99999, &r.count, r.table.data());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.serials(), (std::vector<uint32_t>{30000, 50000}));
  EXPECT_EQ(r.table[2].SerialNo, 888u) << "places after the records read stay as they were";
  EXPECT_EQ(log.Texts(), (Strings{"Kavr Error: #0201,No answer",
                                  "#0309,These probes answered, but their system parameters could not be read: 40000"}));
}

// Answers a clean line does not give. A serial-number question answered by a
// wrong byte is asked once more; what stays wrong, and a block or pair that
// answered while nothing inside it did, is named in one message, and the scan
// fails with what it read.
TEST(Scan, TransportErrorsAreRepeatedOnceOrNamed) {
  struct Case {
    const char* name;
    uint32_t first;
    // The helper gets the model's clean answer and returns what the line delivers instead;
    // shortAsks counts questions to 30000 where a case uses it.
    std::function<Bytes(const Frame&, int& shortAsks, int& rangeAnswers, const Bytes& clean)> line;
    std::vector<uint32_t> found;
    Strings texts;
    size_t shortQuestions;
  } cases[] = {
      {"one wrong byte, then the right one", 30000,
       [](const Frame& f, int& asks, int&, const Bytes& clean) {
         // Only the first question to 30000 gets 0x12, and the repeat gets the clean byte. The
         // probe is found with no message after three questions: 30000, 30000 again, 30001.
         return f.Command() == 4 && f.Address() == 30000 && asks++ == 0 ? Bytes{0x12} : clean;
       },
       {30000}, {}, 3},
      {"a wrong byte twice", 30000,
       [](const Frame& f, int&, int&, const Bytes& clean) {
         // Every question to 30000 gets 0x12, so the repeat is wrong too and the probe is named,
         // not found.
         return f.Command() == 4 && f.Address() == 30000 ? Bytes{0x12} : clean;
       },
       {},
       {"#0310,The scan saw transport errors; probes may be missing:\n"
        "serial number 30000 answered 0x12 instead of 0x97, and a wrong byte again when asked again"},
       3},
      {"a wrong byte, then nothing", 30000,
       [](const Frame& f, int& asks, int&, const Bytes& clean) {
         if (f.Command() != 4 || f.Address() != 30000) return clean;
         return asks++ == 0 ? Bytes{0x12} : Bytes{};
       },
       {},
       {"#0310,The scan saw transport errors; probes may be missing:\n"
        "serial number 30000 answered 0x12 instead of 0x97, and nothing when asked again"},
       3},
      {"the pair's answer lost", 30000,
       [](const Frame& f, int&, int&, const Bytes& clean) {
         // Silence is not asked again: 30000 and 30001 are each asked once, and the pair code that
         // answered is named.
         return f.Command() == 4 && f.Address() == 30000 ? Bytes{} : clean;
       },
       {},
       {"#0310,The scan saw transport errors; probes may be missing:\n"
        "range code 0x007531 (serial numbers 30000 to 30001) answered, but neither serial number did"},
       2},
      // From 0 on both halves of every block are asked: the answer of the
      // block 0x7000 (28672 to 30719) on the probe's way is lost.
      {"a range answer lost", 0,
       [](const Frame& f, int&, int&, const Bytes& clean) {
         // 0x7000 is the upper half of 0x6000. With its answer lost the search never reaches a
         // pair, so no serial-number question goes out and 0x6000 is named with both halves
         // silent.
         return f.Command() == 6 && f.Address() == 0x7000 ? Bytes{} : clean;
       },
       {},
       {"#0310,The scan saw transport errors; probes may be missing:\n"
        "range code 0x006000 (serial numbers 16384 to 32767) answered, but neither half did"},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageLog log;
    FakeBus bus;
    ProbeModel model;
    model.Add(30000);
    int shortAsks = 0, rangeAnswers = 0;
    // Every frame still goes through model.Answer, so the model's question logs and rate changes
    // stay exact while the case picks what the protocol hears.
    bus.line->SetResponder([&](const Frame& f) { return c.line(f, shortAsks, rangeAnswers, model.Answer(f)); });
    CNeloProtocol protocol;
    const ScanResult r = Scan(bus, protocol, c.first, 99999);
    // The scan succeeds exactly when no message is expected.
    EXPECT_EQ(r.ok != 0, c.texts.empty());
    // A search that finds nothing leaves the count untouched.
    EXPECT_EQ(r.count == 0xBEEF ? std::vector<uint32_t>{} : r.serials(), c.found);
    EXPECT_EQ(log.Texts(), c.texts);
    // The question count shows that a wrong byte was asked again and silence was not.
    EXPECT_EQ(model.ShortAckQuestions().size(), c.shortQuestions);
  }
}

// A port that does not take a request ends the search at once instead of
// trying every block of the level.
TEST(Scan, RefusedRequestEndsTheSearch) {
  MessageLog log;
  FakeBus bus;
  ProbeModel model;
  model.Add(30000);
  bus.line->SetResponder(model.AsResponder());
  CNeloProtocol protocol;
  // The wake-up, the baud-rate change and the first range question go out;
  // then the port stops taking frames.
  int frames = 0;
  // This responder replaces the one above. The eighth frame is the first range question, after the
  // wake-up and six rate broadcasts. From then on the line takes no bytes, so the ninth frame, the
  // question for 0x18000, is recorded empty and refused.
  bus.line->SetResponder([&](const Frame& f) {
    if (++frames == 8) bus.line->SetWriteLimit(0);
    return model.Answer(f);
  });
  const ScanResult r = Scan(bus, protocol, 30000, 99999);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.count, 0xBEEF) << "the count is untouched when the search fails";
  // Nine frames and no tenth: the search stops at the first refused request.
  EXPECT_EQ(bus.line->Frames().size(), 9u);
  EXPECT_EQ(log.Texts(), (Strings{"#0210,Send data failed!",
                                  "#0310,The scan saw transport errors; probes may be missing:\n"
                                  "the port did not take the request for range code 0x018000 (serial numbers "
                                  "65536 to 131071)"}));
}

TEST(Scan, RefusesAPortThatIsNotOpen) {
  MessageLog log;
  FakeBus bus;
  // An unhealthy line stops the scan before any frame goes out.
  bus.line->SetHealthy(false);
  CNeloProtocol protocol;
  const ScanResult r = Scan(bus, protocol, 30000, 99999);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(bus.line->Frames().empty());
  EXPECT_EQ(log.Texts(), Strings{"#0301,Com port has not been set successfully!\nCheck port's setting or if the port "
                                 "has been opened.\nThen close and restart the program!"});

  // A default-constructed CSerialPort with no line attached is refused too.
  CSerialPort closed;
  uint16_t count = 0;
  std::vector<TSysPara> table(kMaxProbes);
  EXPECT_FALSE(protocol.ScanModul(&closed, 96, 30000, 99999, &count, table.data()));
}

TEST(Scan, RefusesALastSerialNumberWithoutLow24Bits) {
  // 0x1000000 and 0xFF000000 have no bits in the low 24, so like 0 they are refused before any
  // frame.
  for (uint32_t last : {0u, 0x1000000u, 0xFF000000u}) {
    MessageLog log;
    FakeBus bus;
    CNeloProtocol protocol;
    const ScanResult r = Scan(bus, protocol, 0, last);
    EXPECT_FALSE(r.ok) << last;
    EXPECT_TRUE(bus.line->Frames().empty()) << last;
    EXPECT_EQ(log.Texts(), Strings{"#0308,The last serial number must lie between 1 and 16777215!"}) << last;
  }
}

// The wake-up and the baud-rate change before the search.
TEST(Scan, WakesAllProbesAndSetsTheRateAtEverySpeed) {
  struct Case {
    uint16_t target;
    uint16_t perByte;
  } cases[] = {{12, 50}, {96, 6}, {192, 3}, {384, 1}};
  for (const auto& c : cases) {
    FakeBus bus;
    ProbeModel model;
    // The broadcasts at 1200 and at 38400 move these two probes to the target, so both are found.
    model.Add(30000, 1200);  // a probe left at another rate joins in
    model.Add(40000, 38400);
    bus.line->SetResponder(model.AsResponder());
    CNeloProtocol protocol;
    const ScanResult r = Scan(bus, protocol, 30000, 99999, c.target);
    ASSERT_TRUE(r.ok) << c.target;
    EXPECT_EQ(r.serials(), (std::vector<uint32_t>{30000, 40000})) << c.target;
    EXPECT_EQ(protocol.DelayTimePerByte, c.perByte) << c.target;

    const auto& frames = bus.line->Frames();
    // Frame 0 is the wake-up broadcast, command 21 with data {5, 0, 0}. The six rate broadcasts
    // follow, from 1200 up to 38400.
    EXPECT_EQ(frames[0].Command(), 21);
    EXPECT_EQ(frames[0].Address(), 0xFFFFFFu);
    EXPECT_EQ(frames[0].Data(), (Bytes{5, 0, 0}));
    const uint32_t rates[] = {1200, 2400, 4800, 9600, 19200, 38400};
    const uint32_t waits[] = {500, 420, 340, 260, 180, 100};
    const uint16_t perByte[] = {50, 25, 12, 6, 3, 1};
    for (int i = 0; i < 6; ++i) {
      const Frame& f = frames[static_cast<size_t>(1 + i)];
      EXPECT_EQ(f.Command(), 11);
      EXPECT_EQ(f.Address(), 0xFFFFFFu);
      EXPECT_EQ(f.baud, rates[i]);
      EXPECT_EQ(f.Data(), (Bytes{4, 0, static_cast<uint8_t>(c.target), static_cast<uint8_t>(c.target >> 8)}));
      // Transmit wait of the frame at that rate, then the step's own wait.
      const Frame& next = frames[static_cast<size_t>(2 + i)];
      const uint64_t gap = next.timeMs - f.timeMs;
      // 12 bytes: header, parameter, item, two rate bytes and the data CRC.
      const uint64_t after = 12u * perByte[i] + waits[i] + (i < 5 ? 0u : 1000u + 50u);
      EXPECT_EQ(gap, after) << c.target << " step " << i;
    }
    // The port ends at the target rate.
    EXPECT_EQ(bus.line->BaudHistory().back(), c.target * 100u);
  }
}

TEST(Scan, RefusedRateIsReportedAndTheChangeGoesOn) {
  MessageLog log;
  FakeBus bus;
  // Configure refuses 4800, and the scan logs that once and goes on with the other rates. The
  // probe, still at 9600, is found.
  bus.line->RefuseBaud(4800);
  ProbeModel model;
  model.Add(30000);
  bus.line->SetResponder(model.AsResponder());
  CNeloProtocol protocol;
  const ScanResult r = Scan(bus, protocol, 30000, 99999);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.serials(), std::vector<uint32_t>{30000});
  EXPECT_EQ(log.Texts(), Strings{"#0302,Set baud rate failed!"});
}

TEST(Scan, FailedBroadcastEndsTheBaudChange) {
  MessageLog log;
  FakeBus bus;
  TestProtocol protocol;
  // With no byte taken, the first broadcast fails and the change stops after that single frame,
  // the line left at 1200.
  bus.line->SetWriteLimit(0);
  EXPECT_FALSE(protocol.ChangeBaudrate(&bus.port, 96));
  EXPECT_EQ(bus.line->Frames().size(), 1u);
  EXPECT_EQ(bus.line->BaudHistory().back(), 1200u);
  EXPECT_EQ(log.Texts(), Strings{"#0210,Send data failed!"});
}

TEST(Scan, ZeroTargetRateIsRefused) {
  MessageLog log;
  FakeBus bus;
  TestProtocol protocol;
  // A zero target is refused before anything is sent, and DelayTimePerByte is left at 2.
  EXPECT_FALSE(protocol.ChangeBaudrate(&bus.port, 0));
  EXPECT_TRUE(bus.line->Frames().empty());
  EXPECT_EQ(protocol.DelayTimePerByte, 2);
  EXPECT_EQ(log.Texts(), Strings{"#0302,Set baud rate failed!"});
}

TEST(Scan, SerialNumberQuestionsAskBothMembersOfEachPair) {
  FakeBus bus;
  ProbeModel model;
  model.Add(30001);
  model.Add(45000);
  bus.line->SetResponder(model.AsResponder());
  TestProtocol protocol;
  const uint32_t codes[] = {30001, 45001, 50001};
  uint32_t found[kMaxProbes] = {};
  uint16_t count = 0;
  // Each pair is asked lower member first, then upper. The silent pair 50000/50001 adds two
  // questions and no entry, and the found numbers follow the order of the codes.
  EXPECT_TRUE(protocol.ScanModulSN(&bus.port, 3, codes, &count, found));
  EXPECT_EQ(model.ShortAckQuestions(), (std::vector<uint32_t>{30000, 30001, 45000, 45001, 50000, 50001}));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(found[0], 30001u);
  EXPECT_EQ(found[1], 45000u);
}

// The scan observer: the progress it hears and the scan it ends.
class ObserverScope {
 public:
  // SetScanObserver returns the observer it replaces, and the destructor puts it back, so no
  // observer outlives its test. Copying is deleted so that restore happens once.
  explicit ObserverScope(ScanObserver observer) : previous_(SetScanObserver(std::move(observer))) {}
  ~ObserverScope() { SetScanObserver(std::move(previous_)); }
  ObserverScope(const ObserverScope&) = delete;
  ObserverScope& operator=(const ObserverScope&) = delete;

 private:
  ScanObserver previous_;
};

TEST(ScanObserver, HearsEveryStageInOrderWithSteadilyGrowingSteps) {
  FakeBus bus;
  ProbeModel model;
  model.Add(30000);
  model.Add(45000);
  bus.line->SetResponder(model.AsResponder());
  std::vector<ScanProgress> heard;
  ObserverScope observe([&](const ScanProgress& p) {
    heard.push_back(p);
    return true;
  });
  CNeloProtocol protocol;
  const ScanResult r = Scan(bus, protocol, 30000, 99999);
  ASSERT_TRUE(r.ok);
  ASSERT_FALSE(heard.empty());
  // Six rates, then two questions a block over 16 levels, then the two pairs.
  std::vector<int> baud, levels, pairs;
  for (size_t i = 0; i < heard.size(); ++i) {
    const ScanProgress& p = heard[i];
    if (i > 0) {
      // Stages are reported in order and never go back.
      EXPECT_GE(p.stage, heard[i - 1].stage) << i;
    }
    switch (p.stage) {
      case ScanStage::BaudRate: EXPECT_EQ(p.steps, 6); baud.push_back(p.step); break;
      case ScanStage::RangeSearch: EXPECT_EQ(p.steps, 16); levels.push_back(p.step); break;
      case ScanStage::SerialNumbers: EXPECT_EQ(p.steps, 2); pairs.push_back(p.step); break;
      case ScanStage::TDRChunks: ADD_FAILURE() << "a bus scan has no TDR chunks"; break;
    }
  }
  EXPECT_EQ(baud, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end()));
  EXPECT_EQ(levels.front(), 0);
  // 99999 gives 16 levels, as StartCodeFromTheLastSerialNumber shows, reported as steps 0 to 15.
  EXPECT_EQ(levels.back(), 15);
  EXPECT_EQ(pairs, (std::vector<int>{0, 1}));
  EXPECT_EQ(heard.back().found, 1);  // 30000 found before the pair of 45000 is asked
}

TEST(ScanObserver, EndsTheScanAtTheNextStepWithTheProbesFoundSoFar) {
  struct Case {
    const char* name;
    ScanStage stage;
    int step;  // the observer says no before this step of the stage
    uint16_t count;
    std::vector<uint32_t> shortAsked;
  } cases[] = {
      {"in the baud-rate change", ScanStage::BaudRate, 2, 0, {}},
      {"in the range search", ScanStage::RangeSearch, 7, 0, {}},
      {"among the serial numbers", ScanStage::SerialNumbers, 1, 1, {30000, 30001}},
  };
  for (const auto& c : cases) {
    MessageLog log;
    FakeBus bus;
    ProbeModel model;
    model.Add(30000);
    model.Add(45000);
    bus.line->SetResponder(model.AsResponder());
    int askedAfterNo = 0;
    bool said = false;
    uint64_t saidAt = 0;
    // The observer says no once, at the chosen stage and step, and counts every call after that,
    // which must be none.
    ObserverScope observe([&](const ScanProgress& p) {
      if (said) ++askedAfterNo;
      if (p.stage == c.stage && p.step == c.step && !said) {
        said = true;
        saidAt = bus.clock().NowMs();
      }
      return !said;
    });
    CNeloProtocol protocol;
    const ScanResult r = Scan(bus, protocol, 30000, 99999);
    EXPECT_FALSE(r.ok) << c.name;
    ASSERT_TRUE(said) << c.name;
    EXPECT_EQ(askedAfterNo, 0) << c.name;
    EXPECT_EQ(r.count, c.count) << c.name;
    if (c.count > 0) {
      EXPECT_EQ(r.table[0].SerialNo, 30000u) << c.name;
    }
    // Ended among the serial numbers, the first pair 30000/30001 is asked and its probe kept; the
    // second pair is never asked.
    EXPECT_EQ(model.ShortAckQuestions(), c.shortAsked) << c.name;
    // Saying no before rate step 2 leaves the wake-up and the 1200 and 2400 broadcasts sent, yet
    // the port is at the 9600 target with per-byte delay 6.
    if (c.stage == ScanStage::BaudRate) {
      EXPECT_TRUE(model.RangeQuestions().empty()) << c.name;
      // Wake-up and two rates sent; the port is left at the target rate.
      EXPECT_EQ(bus.line->Frames().size(), 3u) << c.name;
      EXPECT_EQ(bus.line->BaudHistory().back(), 9600u) << c.name;
      EXPECT_EQ(protocol.DelayTimePerByte, 6) << c.name;
    }
    if (c.stage != ScanStage::SerialNumbers) {
      // Nothing more goes on the bus: the scan ends at once.
      EXPECT_EQ(bus.clock().NowMs(), saidAt) << c.name;
    }
    EXPECT_TRUE(log.Texts().empty()) << c.name;
  }
}

TEST(ScanObserver, AnEndedScanDoesNotEndTheNextOne) {
  FakeBus bus;
  ProbeModel model;
  model.Add(30000);
  bus.line->SetResponder(model.AsResponder());
  CNeloProtocol protocol;
  {
    int asked = 0;
    // Says no from its tenth call on, ending the first scan.
    ObserverScope observe([&](const ScanProgress&) { return ++asked < 10; });
    EXPECT_FALSE(Scan(bus, protocol, 30000, 99999).ok);
  }
  int asked = 0;
  // Always yes: the second scan on the same protocol and bus succeeds, so ending the first leaves
  // no state in the protocol that ends the next.
  ObserverScope observe([&](const ScanProgress&) { return ++asked > 0; });
  const ScanResult r = Scan(bus, protocol, 30000, 99999);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.serials(), std::vector<uint32_t>{30000});
}

}  // namespace
