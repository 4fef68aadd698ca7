// The USB-serial adapter model, and BusLink through it on virtual time.
#include <cstring>
#include <vector>

#include "buslink/Crc8.h"
#include "sim/Adapter.h"
#include "sim/tests/SimFixture.h"

namespace sim::testing {
namespace {

// The times (in us) at which each of the pushed bytes reaches the program,
// found by stepping the clock one microsecond at a time.
std::vector<uint64_t> DeliveryTimes(Adapter& a, const std::vector<uint64_t>& arrivals, uint64_t untilUs) {
  // Byte i carries the value i, so the order check below can compare each popped byte with the
  // count of bytes already delivered.
  for (size_t i = 0; i < arrivals.size(); ++i) a.Push(arrivals[i], static_cast<uint8_t>(i));
  std::vector<uint64_t> times;
  // The loop ends when every byte has come out or the time passes untilUs; a byte still held then
  // is missing from the result, and the vector is shorter than arrivals.
  for (uint64_t t = 0; t <= untilUs && times.size() < arrivals.size(); ++t) {
    a.Advance(t);
    while (a.Ready()) {
      EXPECT_EQ(a.Pop(), static_cast<uint8_t>(times.size())) << "bytes leave in arrival order";
      times.push_back(t);
    }
  }
  return times;
}

// The latency timer counts from the first byte of a group, and a group leaves whole when the timer
// runs out or when it fills a packet. For example, with latency 16 ms and a packet of 3, bytes at
// 0, 1000 and 2000 us leave at 2000, when the third fills the packet. The bytes at 3000 and 4000
// start a new group and leave at 3000 + 16000 = 19000 us.
TEST(AdapterModel, HoldsBytesUntilTheLatencyTimerOrAFullPacket) {
  struct Case {
    const char* what;
    AdapterSettings settings;
    std::vector<uint64_t> arrivals;
    std::vector<uint64_t> expected;
  };
  // Arrivals and expected times are in microseconds and latencies in milliseconds. In the third
  // case, the byte at 2000 us arrives exactly when the 2 ms timer of the group begun at 0 runs
  // out, so it still leaves with that group.
  const std::vector<Case> cases = {
      {"no latency: each byte as it arrives", {0, 62, 0}, {1000, 2250, 3500}, {1000, 2250, 3500}},
      {"a header within the timer leaves in one burst", {16, 62, 0},
       {10000, 11250, 12500, 13750, 15000, 16250, 17500}, {26000, 26000, 26000, 26000, 26000, 26000, 26000}},
      {"a byte after the timer starts the next group", {2, 62, 0}, {0, 1000, 2000, 2500, 3000},
       {2000, 2000, 2000, 4500, 4500}},
      {"a full packet leaves before the timer", {16, 3, 0}, {0, 1000, 2000, 3000, 4000},
       {2000, 2000, 2000, 19000, 19000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Adapter a(c.settings);
    EXPECT_EQ(DeliveryTimes(a, c.arrivals, 100000), c.expected);
    // Every pushed byte has been popped, so no byte is left inside the adapter.
    EXPECT_TRUE(a.Empty());
  }
}

TEST(AdapterModel, JitterIsSeededAndWithinItsBound) {
  const AdapterSettings s{16, 62, 8};
  std::vector<uint64_t> arrivals;
  // Bytes 100 ms apart are far beyond any timer, so each byte is its own group and gets its own
  // jitter draw.
  for (int g = 0; g < 40; ++g) arrivals.push_back(static_cast<uint64_t>(g) * 100000);  // one byte a group
  // The second constructor argument is the seed: a and b share seed 5 and must give the same
  // times, while c uses seed 6 and must differ.
  Adapter a(s, 5), b(s, 5), c(s, 6);
  const auto ta = DeliveryTimes(a, arrivals, 5000000);
  const auto tb = DeliveryTimes(b, arrivals, 5000000);
  const auto tc = DeliveryTimes(c, arrivals, 5000000);
  ASSERT_EQ(ta.size(), arrivals.size());
  EXPECT_EQ(ta, tb);
  EXPECT_NE(ta, tc);
  uint64_t least = UINT64_MAX, most = 0;
  for (size_t i = 0; i < ta.size(); ++i) {
    const uint64_t held = ta[i] - arrivals[i];
    least = std::min(least, held);
    most = std::max(most, held);
  }
  // Every hold lies between the latency and the latency plus the jitter bound, that is 16 to 24
  // ms.
  EXPECT_GE(least, 16000u);
  EXPECT_LE(most, 24000u);
  EXPECT_GT(most - least, 2000u) << "the jitter varies";
}

TEST(AdapterModel, OptionTextIsCheckedWithItsReason) {
  AdapterSettings s;
  std::string error;
  ASSERT_TRUE(ParseAdapter("latency=16,burst=32,jitter=4", s, error)) << error;
  EXPECT_EQ(s.latencyMs, 16u);
  EXPECT_EQ(s.burst, 32u);
  EXPECT_EQ(s.jitterMs, 4u);
  // A burst left out of the text falls back to 62 even though the parse before set it to 32, so no
  // setting survives from an earlier parse.
  ASSERT_TRUE(ParseAdapter("latency=1", s, error));
  EXPECT_EQ(s.burst, 62u);
  // The rejected texts are: empty, no latency, an empty value, a negative or out-of-range latency,
  // a zero burst, an unknown key, and a jitter that is not a number. Every error names the adapter
  // text.
  for (const char* bad : {"", "burst=8", "latency=", "latency=-1", "latency=16,burst=0", "latency=16,speed=3",
                          "latency=2000", "latency=16,jitter=x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseAdapter(bad, s, error));
    EXPECT_NE(error.find("adapter '"), std::string::npos) << error;
  }
  std::shared_ptr<Bus> bus;
  Timing timing;
  // An "adapter=" part of a bus name is parsed by the same rules, and its settings come back
  // through the last argument.
  ASSERT_TRUE(MakeBusFromName("30000;virtual;adapter=latency=16,jitter=8", bus, timing, error, &s)) << error;
  EXPECT_EQ(s.latencyMs, 16u);
  EXPECT_EQ(s.jitterMs, 8u);
  EXPECT_FALSE(MakeBusFromName("30000;adapter=fast", bus, timing, error));
}

// A "sim:" port with an adapter: the reply to a long acknowledgement comes
// as one burst, the adapter's latency after its first byte.
TEST(AdapterModel, SimPortDeliversTheReplyInOneBurstAfterTheLatency) {
  RegisterSimPortScheme();
  ForgetSimBuses();
  // The lambda returns the time from the write to the first reply byte and, through burstMs, the
  // time the other six bytes take after it.
  auto firstByteAfter = [](const char* name, uint64_t& burstMs) {
    CSerialPort port;
    EXPECT_TRUE(port.OpenSerialPort(name)) << port.LastOpenError().text;
    // The request carries command 2, a long acknowledgement, with serial number 30000 = 0x007530
    // little-endian in bytes 3 to 5. Byte 6 holds the CRC-8 of the first six bytes.
    uint8_t request[7] = {0xFD, 2, 0, 0x30, 0x75, 0, 0};  // long acknowledgement of 30000
    request[6] = buslink::Crc8(request, 6);
    const uint64_t start = port.Clock().NowMs();
    port.Write(request, 7);
    uint8_t reply[7] = {};
    EXPECT_EQ(port.Read(reply, 1), 1);
    const uint64_t first = port.Clock().NowMs();
    EXPECT_EQ(port.Read(reply + 1, 6), 6);
    burstMs = port.Clock().NowMs() - first;
    return first - start;
  };
  uint64_t burstPlain = 0, burstAdapter = 0;
  const uint64_t plain = firstByteAfter("sim:30000;virtual", burstPlain);
  const uint64_t held = firstByteAfter("sim:30000;virtual;adapter=latency=16", burstAdapter);
  // The check asks for one millisecond less than the 16 ms latency over the plain delay.
  EXPECT_GE(held, plain + 15) << "plain " << plain << " ms, through the adapter " << held << " ms";
  EXPECT_GE(burstPlain, 6u) << "without an adapter the header comes byte by byte";
  EXPECT_EQ(burstAdapter, 0u) << "through the adapter the rest of the header is there at once";
  ForgetSimBuses();
}

// BusLink through an adapter at 16 ms with up to 8 ms jitter: every kind of
// exchange gets its answer, and nothing a probe answered is reported failed.
// At 9600 baud the protocol's per-byte waits are long; at 115200 they are
// nothing and only the receive time-out's allowance covers the adapter.
class AdapterLatency : public SimFixture, public ::testing::WithParamInterface<uint32_t> {
 protected:
  Probe& Add(uint32_t sn, const Medium& medium = Medium::Air()) {
    ProbeSetup s;
    s.serialNo = sn;
    s.medium = medium;
    // The probe is set to the rate under test, so it answers at the rate the port attaches with.
    s.baud100 = static_cast<uint16_t>(GetParam() / 100);
    return bus->AddProbe(s);
  }
  void AttachThroughAdapter(const AdapterSettings& s = {16, 62, 8}) {
    Attach(GetParam());
    // The adapter sits inside the line after Attach, so every exchange below passes through it.
    // The defaults are latency 16 ms, packet 62 and jitter 8 ms.
    line_->SetAdapter(s, 11);
  }
};

INSTANTIATE_TEST_SUITE_P(Rates, AdapterLatency, ::testing::Values(9600u, 38400u, 115200u),
                         [](const ::testing::TestParamInfo<uint32_t>& i) { return "baud" + std::to_string(i.param); });

TEST_P(AdapterLatency, ScanFindsEveryProbe) {
  for (uint32_t sn : {30000u, 30001u, 45000u, 99999u}) Add(sn);
  AttachThroughAdapter();
  // Three rounds show that repeated scans through the same adapter still find all four probes.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    uint16_t count = 0;
    TSysPara table[256] = {};
    ASSERT_TRUE(proto.ScanModul(&port, static_cast<uint16_t>(GetParam() / 100), 30000, 99999, &count, table));
    ASSERT_EQ(count, 4);
    // The fourth entry of the table holds 99999, the highest serial number on the bus.
    EXPECT_EQ(table[3].SerialNo, 99999u);
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_P(AdapterLatency, ParameterWriteReadsBack) {
  Add(30000);
  AttachThroughAdapter();
  for (uint8_t times : {20, 7, 33}) {
    ASSERT_TRUE(proto.SetMeasTimes(&port, 30000, times));
    uint8_t back = 0;
    ASSERT_TRUE(proto.GetMeasTimes(&port, 30000, &back));
    EXPECT_EQ(back, times);
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_P(AdapterLatency, TablesAndEepromImageInFullBlocks) {
  Add(30000);
  Add(45000);
  AttachThroughAdapter();
  std::vector<float> table(256);
  uint8_t rx = 0, st = 0;
  // The 1024 bytes are 256 floats, more than one 252-byte reply, so several reply blocks pass
  // through the adapter.
  ASSERT_TRUE(proto.GetTpMoist(&port, 30000, 7, 0, rx, st, 1024, table.data())) << int(rx);
  float stdc[6];
  ASSERT_TRUE(proto.GetStdCoeffs(&port, 30000, stdc));
  // Entry 255 stands for 40 + 5 x 255 = 1315 and must match the standard curve computed from the
  // coefficients.
  EXPECT_NEAR(table[255], StdMoisture(stdc, 40.0f + 5.0f * 255), 1e-3);

  // Both probes are unlocked with their service words, since the EEPROM image write to 45000 is a
  // protected write.
  ASSERT_TRUE(Unlock(30000));
  ASSERT_TRUE(Unlock(45000));
  uint16_t length = 0;
  ASSERT_TRUE(proto.GetDeviceConfig(&port, 30000, 12, 0, rx, st, 2, &length));
  // An image longer than 252 bytes is moved in more than one block in each direction.
  ASSERT_GT(length, 252);
  std::vector<uint8_t> image(length);
  ASSERT_TRUE(proto.GetEPRImage(&port, 30000, rx, st, length, image.data())) << int(rx);
  ASSERT_TRUE(proto.SetEPRImage(&port, 45000, rx, st, length, image.data())) << int(rx);
  std::vector<uint8_t> back(length);
  ASSERT_TRUE(proto.GetEPRImage(&port, 45000, rx, st, length, back.data())) << int(rx);
  EXPECT_EQ(back, image);
  EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_P(AdapterLatency, TdrChunksArriveWhole) {
  Add(30000, Medium::Material(20));
  AttachThroughAdapter();
  TMeasureData d{};
  ASSERT_TRUE(proto.GetMeasureData(&port, 30000, &d));
  ASSERT_TRUE(proto.SetModulToEvent(&port, 30000, 1));
  TTDRScanPara para{0, 127, 1, 64};
  TTDRScanOnePoint points[128] = {};
  uint8_t rx = 0, st = 0;
  ASSERT_TRUE(proto.DoTDRScan(&port, 30000, para, rx, st, points)) << int(rx);
  // The simulated material gives a ramp, so point i must have level i, and a chunk cut short or
  // shifted would break the match.
  for (int i = 0; i < 128; ++i) EXPECT_EQ(points[i].TDRLevel, i);
  EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_P(AdapterLatency, SerialNumberWriteIsConfirmed) {
  // A probe with serial number 0 still has a service unlock word, derived like that of any other
  // number.
  Add(0);
  AttachThroughAdapter();
  ASSERT_TRUE(Unlock(0));
  // The number is sent as four little-endian bytes. 123456 is 0x01E240, so the bytes are 0x40,
  // 0xE2, 0x01 and 0.
  const uint32_t number = 123456;
  const uint8_t data[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                           static_cast<uint8_t>(number >> 16), 0};
  uint8_t rx = 0, st = 0;
  ASSERT_TRUE(proto.SetSysPara(&port, 0, 1, 0, rx, st, 4, data)) << int(rx) << " " << int(st);
  uint8_t back[4] = {};
  // The read goes to the new number 123456, so an answer proves the probe took it.
  ASSERT_TRUE(proto.GetSysPara(&port, number, 1, 0, rx, st, 4, back)) << int(rx);
  EXPECT_EQ(std::memcmp(back, data, 4), 0);
  EXPECT_TRUE(messages.empty()) << messages.front();
}

// An adapter slower than the receive time-out's allowance loses replies at
// a high rate; a larger allowance brings them back (README "Receive
// time-out" tells how to raise it for such an adapter).
class SlowAdapter : public SimFixture {};

TEST_F(SlowAdapter, NeedsALargerAllowanceAtAHighRate) {
  ProbeSetup setup;
  setup.serialNo = 30000;
  setup.baud100 = 1152;
  bus->AddProbe(setup);
  Attach(115200);
  // A latency of 40 ms at 115200 baud is longer than the default receive allowance.
  line_->SetAdapter({40, 62, 0}, 11);
  EXPECT_FALSE(proto.SetMeasTimes(&port, 30000, 9));
  EXPECT_FALSE(messages.empty()) << "the lost reply is reported";
  messages.clear();
  // The wait lets the late reply arrive, and the purge then drops it so that it is not taken as
  // the answer to the next request.
  port.Delay(200);  // the late reply comes in and is thrown away
  port.PurgeComm(PURGE_RXCLEAR);
  // The allowance is raised by the adapter's 40 ms, after which the write and the read-back both
  // succeed.
  port.SetReceiveTimeout(40 + CSerialPort::kDefaultReceiveTimeoutMs);
  uint8_t times = 0;
  ASSERT_TRUE(proto.SetMeasTimes(&port, 30000, 9));
  ASSERT_TRUE(proto.GetMeasTimes(&port, 30000, &times));
  EXPECT_EQ(times, 9);
  EXPECT_TRUE(messages.empty()) << messages.front();
}

}  // namespace
}  // namespace sim::testing
