// CSDI12Link: command texts, the reading of values and CRCs, and every
// operation against simulated SDI-12 probes on virtual time.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sdi12/SDI12Link.h"
#include "sim/Sdi12Bus.h"
#include "sim/SimLine.h"

namespace {

// Each code's command text for an address and parameter, and the wait that follows it.
TEST(SDI12LinkText, CommandTextsAndWaits) {
  struct Case {
    char address;
    int code;
    const char* parameter;
    const char* text;
    uint32_t waitMs;
  } cases[] = {
      {'0', CSDI12Link::kAcknowledge, "", "0!", 206},
      {'0', CSDI12Link::kAddressQuery, "", "?!", 204},
      {'0', CSDI12Link::kChangeAddress, "Q", "0AQ!", 208},
      {'5', CSDI12Link::kIdentification, "", "5I!", 508},
      {'a', CSDI12Link::kStartMeasurement, "", "aM!", 206},
      {'a', CSDI12Link::kStartMeasurementCrc, "", "aMC!", 206},
      {'a', CSDI12Link::kStartVerification, "", "aV!", 206},
      {'Z', CSDI12Link::kStartConcurrent, "", "ZC!", 206},
      {'Z', CSDI12Link::kStartConcurrentCrc, "", "ZCC!", 206},
      {'1', CSDI12Link::kSendData, "", "1D0!", 306},
      {'1', CSDI12Link::kGetProtocol, "", "1XGP!", 210},
      {'1', CSDI12Link::kSetProtocol, "0", "1XSP+0!", 314},
      {'1', CSDI12Link::kGetCalibration, "", "1XGC!", 210},
      {'0', CSDI12Link::kSetCalibration, "07", "0XSC+07!", 214},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CSDI12Link::CommandText(c.address, c.code, c.parameter), c.text);
    EXPECT_EQ(CSDI12Link::WaitAfter(c.code), c.waitMs) << c.text;
  }
  // Codes outside 0 to kCommandCount - 1 give an empty text.
  EXPECT_EQ(CSDI12Link::CommandText('0', CSDI12Link::kCommandCount, ""), "");
  EXPECT_EQ(CSDI12Link::CommandText('0', -1, ""), "");
}

// Values are split at their sign characters, not at fixed columns.
TEST(SDI12LinkText, ValuesAreReadByTheirSigns) {
  struct Case {
    const char* response;
    bool ok;
    float m, t, ec;
  } cases[] = {
      {"0+12.34+23.45+0.56\r\n", true, 12.34f, 23.45f, 0.56f},
      // Fixed positions would give T 0 and EC 22.5 here.
      {"0+100.00+22.50+0.10\r\n", true, 100.0f, 22.5f, 0.1f},
      {"0+25.10-1.60+0.20\r\n", true, 25.1f, -1.6f, 0.2f},
      {"0-3+4+5.", true, -3.0f, 4.0f, 5.0f},
      {"0+1+2+3+4\r\n", true, 1.0f, 2.0f, 3.0f},  // further values are not used
      {"0+1234567+1+1", true, 1234567.0f, 1.0f, 1.0f},
      {"0+12345678+1+1", false, 0, 0, 0},  // eight digits
      {"0+1.2.3+1+1", false, 0, 0, 0},
      {"0+1+2\r\n", false, 0, 0, 0},
      {"0+1+2+3 x\r\n", false, 0, 0, 0},
      {"0+1++3", false, 0, 0, 0},
      {"0\r\n", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    char a = 0;
    // Preset so that a success is seen to overwrite all three.
    float v[3] = {-99, -99, -99};
    std::string why;
    EXPECT_EQ(CSDI12Link::ParseValues(c.response, false, a, v, why), c.ok) << c.response;
    if (!c.ok) {
      // Every rejection gives a reason.
      EXPECT_NE(why, "") << c.response;
      continue;
    }
    EXPECT_EQ(a, '0');
    EXPECT_FLOAT_EQ(v[0], c.m) << c.response;
    EXPECT_FLOAT_EQ(v[1], c.t) << c.response;
    EXPECT_FLOAT_EQ(v[2], c.ec) << c.response;
  }
}

TEST(SDI12LinkText, CrcIsCheckedAndAMismatchIsNeverData) {
  // The common check string "123456789" gives 0xBB3D.
  EXPECT_EQ(CSDI12Link::Crc16("123456789"), 0xBB3D);
  // The standard's example: "0+3.14" carries "OqZ".
  EXPECT_EQ(CSDI12Link::CrcText(CSDI12Link::Crc16("0+3.14")), "OqZ");
  const std::string body = "0+12.34+23.45+0.56";
  const std::string crc = CSDI12Link::CrcText(CSDI12Link::Crc16(body));
  // Each CRC character lies in 0x40 to 0x7F.
  for (char c : crc) EXPECT_TRUE(c >= 0x40 && c <= 0x7F);
  char a = 0;
  float v[3] = {};
  std::string why;
  EXPECT_TRUE(CSDI12Link::ParseValues(body + crc + "\r\n", true, a, v, why)) << why;
  EXPECT_FLOAT_EQ(v[1], 23.45f);
  std::string wrong = crc;
  // Flipping one bit of the third CRC character must be caught, and the reason must name the CRC.
  wrong[2] = static_cast<char>(wrong[2] ^ 1);
  EXPECT_FALSE(CSDI12Link::ParseValues(body + wrong + "\r\n", true, a, v, why));
  EXPECT_NE(why.find("CRC"), std::string::npos);
  // Too short to hold three values and a CRC.
  EXPECT_FALSE(CSDI12Link::ParseValues("0+1\r\n", true, a, v, why));
  // Without the CRC flag the CRC characters are other text.
  EXPECT_FALSE(CSDI12Link::ParseValues(body + crc + "\r\n", false, a, v, why));
}

// A line that hands out scripted bytes and then stays silent.
class ScriptLine : public serialcom::ISerialLine {
 public:
  bool Configure(const DCB&) override { return true; }
  // Copies up to count queued bytes. A short read advances the virtual clock by the full time-out,
  // so silence costs time without real waiting. Every call is counted.
  int Read(uint8_t* buf, int count, uint32_t timeoutMs) override {
    int got = 0;
    while (got < count && !bytes.empty()) {
      buf[got++] = bytes.front();
      bytes.pop_front();
    }
    if (got < count) clock.SleepMs(timeoutMs);
    ++reads;
    return got;
  }
  int Write(const uint8_t*, int count) override { return count; }
  void Purge(unsigned) override {}
  bool Healthy() const override { return true; }
  serialcom::IClock& Clock() override { return clock; }
  std::deque<uint8_t> bytes;
  serialcom::VirtualClock clock;
  int reads = 0;
};

// One read per character. "0\r\n" takes 3 reads and ends at the line feed, leaving "extra" unread
// in the second case. "0+1" takes 3 reads plus 1 that times out. 97 characters plus CR LF make 99
// reads and succeed. 98 characters plus CR LF stop after 100 reads and fail, just as 100 plain
// characters do.
TEST(SDI12LinkReceive, StopsAtCrLfAtTheFirstTimeOutOrAfterOneHundredCharacters) {
  struct Case {
    std::string bytes;
    int ok;
    int reads;
  } cases[] = {
      {"0\r\n", 1, 3},
      {"0+1+2+3\r\nextra", 1, 9},
      {"", 0, 1},
      {"0+1", 0, 4},  // one time-out ends it
      {std::string(100, 'x'), 0, 100},
      {std::string(97, 'x') + "\r\n", 1, 99},
      {std::string(98, 'x') + "\r\n", 0, 100},
  };
  for (const auto& c : cases) {
    CSerialPort port;
    auto line = std::make_unique<ScriptLine>();
    ScriptLine* l = line.get();
    l->bytes.assign(c.bytes.begin(), c.bytes.end());
    port.Attach(std::move(line), "script");
    CSDI12Link link;
    EXPECT_EQ(link.Receive(&port), c.ok) << c.bytes.size();
    EXPECT_EQ(l->reads, c.reads) << c.bytes.size();
  }
}

class SDI12LinkSim : public ::testing::Test {
 protected:
  // The link's message callback records each box as "caption: text".
  SDI12LinkSim() : link([this](const std::string& text, const std::string& caption) { boxes.push_back(caption + ": " + text); }) {}

  sim::Probe& Add(uint32_t sn, char address) {
    sim::ProbeSetup s;
    s.serialNo = sn;
    s.sdi12Address = address;
    return bus->AddProbe(s);
  }
  void Attach() {
    // A simulated line on virtual time, set to 1200 baud 7E1, the SDI-12 framing.
    port.Attach(std::make_unique<sim::SimLine>(bus, sim::Timing::kVirtual), "sim:sdi12");
    DCB d;
    d.BaudRate = 1200;
    d.ByteSize = 7;
    d.Parity = EVENPARITY;
    d.StopBits = ONESTOPBIT;
    ASSERT_TRUE(port.SetCommState(d));
  }
  uint64_t Now() { return port.Clock().NowMs(); }

  std::shared_ptr<sim::Bus> bus = std::make_shared<sim::Bus>(3);
  CSerialPort port;
  std::vector<std::string> boxes;
  CSDI12Link link;
};

// A break comes before every command.
TEST_F(SDI12LinkSim, AddressOperations) {
  Add(30000, '0');
  Attach();
  link.Break(&port);
  EXPECT_EQ(link.Acknowledge(&port, '0'), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(link.m_Command), "0!");
  link.Break(&port);
  char a = 0;
  EXPECT_EQ(link.AddressQuery(&port, a), 1);
  EXPECT_EQ(a, '0');
  link.Break(&port);
  EXPECT_EQ(link.ChangeAddress(&port, '0', 'Q'), 1);
  link.Break(&port);
  EXPECT_EQ(link.Identification(&port, 'Q'), 1);
  // Positions 20 to 24 of the identification hold the serial number.
  EXPECT_EQ(link.ResponseText().substr(20, 5), "30000");
  link.Break(&port);
  EXPECT_EQ(link.Acknowledge(&port, '0'), 0);  // moved away: silent, no message
  EXPECT_NE(link.Reason().find("no answer"), std::string::npos);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SDI12LinkSim, SilentAddressCostsOneTimeOutAboveItsWaits) {
  Add(30000, '0');
  Attach();
  const uint64_t start = Now();
  link.Break(&port);
  EXPECT_EQ(link.Acknowledge(&port, '7'), 0);
  // Break 40 ms, send 2 × 2 ms, wait 206 ms, one read time-out (30 + 8.3 ms).
  EXPECT_LE(Now() - start, 40u + 4u + 206u + port.ReadTimeoutFor(1) + 2u);
}

TEST_F(SDI12LinkSim, MeasurementsOfAllFourKindsAndANegativeTemperature) {
  sim::Probe& p = Add(30000, '0');
  sim::Medium m = sim::Medium::WetGlassBeads();
  m.temperature = -1.6f;
  p.SetMedium(m);
  Attach();
  // All four start commands must read back the same medium.
  for (int code : {CSDI12Link::kStartMeasurement, CSDI12Link::kStartMeasurementCrc, CSDI12Link::kStartConcurrent,
                   CSDI12Link::kStartConcurrentCrc}) {
    char a = 0;
    float moist = -99, temp = -99, ec = -99;
    link.Break(&port);
    const uint64_t start = Now();
    ASSERT_EQ(link.Measurement(&port, '0', code, a, moist, temp, ec), 1) << code << " " << link.Reason();
    // Each measurement takes at least 6 s of virtual time.
    EXPECT_GE(Now() - start, 6000u);
    EXPECT_EQ(a, '0');
    // Compared with the probe's own reading at the end time, within 1.
    EXPECT_NEAR(moist, p.Sdi12Measure(Now()).moisture, 1.0f) << code;
    EXPECT_LT(temp, 0.0f) << code;
    EXPECT_NEAR(temp, -1.6f, 0.5f) << code;
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SDI12LinkSim, WrongAnswersAreFalseResponsesExceptAPlainMeasurementStart) {
  Add(30000, '0');
  Attach();
  sim::FaultRule r;
  std::string error;
  // A corrupted header CRC, applied once.
  ASSERT_TRUE(sim::ParseFault("hdrcrc:count=1", r, error));
  bus->AddFault(r);
  char a = 0;
  float m = 0, t = 0, ec = 0;
  link.Break(&port);
  // A plain measurement start fails without a box.
  EXPECT_EQ(link.Measurement(&port, '0', CSDI12Link::kStartMeasurement, a, m, t, ec), 0);
  EXPECT_TRUE(boxes.empty());
  bus->AddFault(r);
  link.Break(&port);
  EXPECT_EQ(link.Acknowledge(&port, '0'), 0);
  // The same fault on an acknowledge raises a "False Response!" box.
  EXPECT_EQ(boxes, (std::vector<std::string>{"SDI-12: False Response!"}));
  // A wrong CRC is an error, not data.
  boxes.clear();
  bus->ClearFaults();
  // A data CRC fault, parsed from its text form.
  ASSERT_TRUE(sim::ParseFault("datacrc:skip=1,count=1", r, error));
  bus->AddFault(r);
  link.Break(&port);
  EXPECT_EQ(link.Measurement(&port, '0', CSDI12Link::kStartConcurrentCrc, a, m, t, ec), 0);
  // A bad data CRC fails the measurement and is reported, not returned as values.
  EXPECT_NE(link.Reason().find("CRC"), std::string::npos);
  EXPECT_EQ(boxes, (std::vector<std::string>{"SDI-12: False Response!"}));
}

TEST_F(SDI12LinkSim, ExtendedCommandsAndVerification) {
  sim::Probe& p = Add(30000, '0');
  Attach();
  char protocol = 0;
  link.Break(&port);
  ASSERT_EQ(link.GetProtocol(&port, '0', protocol), 1);
  EXPECT_EQ(protocol, '1');
  link.Break(&port);
  ASSERT_EQ(link.SetCalibration(&port, '0', 12), 1);
  EXPECT_EQ(p.Sdi12Calibration(), 12);
  int n = 0;
  link.Break(&port);
  ASSERT_EQ(link.GetCalibration(&port, '0', n), 1);
  EXPECT_EQ(n, 12);
  int sys = -1, app = -1;
  // Setting error group byte 2 to 3 must read back as system error 3 with application error 0.
  p.Group(sim::kErrorPara).Set<uint8_t>(2, 3);
  link.Break(&port);
  ASSERT_EQ(link.Verification(&port, '0', sys, app), 1);
  EXPECT_EQ(sys, 3);
  EXPECT_EQ(app, 0);
  link.Break(&port);
  ASSERT_EQ(link.SetProtocol(&port, '0', '0'), 1);
  EXPECT_EQ(p.Sdi12Protocol(), '0');
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SDI12LinkSim, CollidingAddressGivesAMixedIdentification) {
  Add(30000, '3');
  Add(45000, '3');
  Attach();
  // Equal turnaround times make both replies coincide.
  bus->Sdi12().SetTurnaroundUs(10000, 10000);
  link.Break(&port);
  EXPECT_EQ(link.Acknowledge(&port, '3'), 1);  // the same answer twice is that answer
  link.Break(&port);
  ASSERT_EQ(link.Identification(&port, '3'), 1);
  // The serials combine bit by bit as a wired AND: '3'&'4', '0'&'5' and '0'&'0' each give '0', so
  // "30000" and "45000" read as "00000".
  EXPECT_EQ(link.ResponseText().substr(20, 5), "00000");
}

}  // namespace
