// The simulated probes' SDI-12 side, driven byte by byte through a port on the
// in-process line with its virtual clock: breaks, timing, addresses, the
// commands and their answers, collisions, faults and the protocol switch.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "sim/Bus.h"
#include "buslink/NeloProtocol.h"
#include "sim/Sdi12Bus.h"
#include "sim/SimLine.h"

namespace sim {
namespace {

class Sdi12Line : public ::testing::Test {
 protected:
  void SetUp() override { bus = std::make_shared<Bus>(7); }

  Probe& Add(uint32_t sn, char address) {
    ProbeSetup s;
    s.serialNo = sn;
    s.sdi12Address = address;
    return bus->AddProbe(s);
  }
  void Attach() {
    port.Attach(std::make_unique<SimLine>(bus, Timing::kVirtual), "sim:sdi12");
    Sdi12Format();
  }
  void Sdi12Format() {
    DCB d;
    d.BaudRate = 1200;
    d.ByteSize = 7;
    d.Parity = EVENPARITY;
    d.StopBits = ONESTOPBIT;
    ASSERT_TRUE(port.SetCommState(d));
  }
  // One character at a low rate, held, then back to 1200 baud.
  void SendBreak(uint8_t byte = 0xF0, uint32_t baud = 300, uint32_t holdMs = 40) {
    port.SetBaudRate(baud);
    port.Write(&byte, 1);
    port.Delay(holdMs);
    port.SetBaudRate(1200);
  }
  void Write(const std::string& text) { port.Write(text.data(), static_cast<int>(text.size())); }
  // Everything that arrives within ms.
  std::string ReadFor(uint32_t ms) {
    const uint64_t end = Now() + ms;
    std::string got;
    while (Now() < end) {
      char c = 0;
      if (port.Read(&c, 1) == 1) got += c;
    }
    return got;
  }
  std::string Ask(const std::string& command, uint32_t ms = 300) {
    SendBreak();
    Write(command);
    return ReadFor(ms);
  }
  uint64_t Now() { return port.Clock().NowMs(); }

  std::shared_ptr<Bus> bus;
  CSerialPort port;
};

TEST_F(Sdi12Line, OnlyABreakOfTwelveMillisecondsOrMoreWakesTheProbe) {
  Add(30000, '0');
  Attach();
  struct Case {
    const char* what;
    uint8_t byte;
    uint32_t baud;
    uint32_t holdMs;
    bool answers;
  } cases[] = {
      {"0xF0 at 300 baud spaces 16.7 ms", 0xF0, 300, 40, true},
      {"0xF0 at 1200 baud spaces 4.2 ms: no break", 0xF0, 1200, 40, false},
      {"0x00 at 600 baud spaces 15 ms", 0x00, 600, 40, true},
      // 0x00 at 300 baud with even parity spaces 30 ms and leaves only 3.3 ms
      // of marking before the command: too little.
      {"command 3.3 ms after the break", 0x00, 300, 0, false},
      {"command after 150 ms of marking", 0xF0, 300, 150, false},
  };
  for (const auto& c : cases) {
    bus->PowerCycle(Now());  // asleep until a break
    SendBreak(c.byte, c.baud, c.holdMs);
    Write("0!");
    EXPECT_EQ(ReadFor(300), c.answers ? "0\r\n" : "") << c.what;
  }
}

TEST_F(Sdi12Line, AnswerStartsWithinFifteenMillisecondsAndAsleepProbesNeedABreak) {
  Add(30000, '0');
  Attach();
  port.SetReceiveTimeout(100);
  for (int i = 0; i < 20; ++i) {
    SendBreak();
    const uint64_t sent = Now();
    Write("0!");  // two characters of 8.33 ms
    char c = 0;
    ASSERT_EQ(port.Read(&c, 1), 1);
    // End of the command (16.7 ms), turn-around 8.5 to 15 ms, one character.
    EXPECT_GE(Now() - sent, 33u);
    EXPECT_LE(Now() - sent, 41u);
    char rest[2];
    ASSERT_EQ(port.Read(rest, 2), 2);
  }
  // Within 100 ms of the last answer a command needs no break (but its
  // 8.33 ms of marking), after them one.
  Write("0!");
  EXPECT_EQ(ReadFor(90), "");
  port.Delay(120);
  SendBreak();
  Write("0!");
  char answer[4] = {};
  ASSERT_EQ(port.Read(answer, 3), 3);
  EXPECT_STREQ(answer, "0\r\n");
  port.Delay(20);
  Write("0!");
  EXPECT_EQ(ReadFor(90), "0\r\n");
  port.Delay(120);
  Write("0!");
  EXPECT_EQ(ReadFor(200), "");
}

TEST_F(Sdi12Line, CommandsAnswerInTheFormsTheToolChecks) {
  Probe& p = Add(30000, '0');
  Attach();
  EXPECT_EQ(Ask("?!"), "0\r\n");
  const std::string id = Ask("0I!");
  ASSERT_EQ(id.size(), 32u) << id;
  EXPECT_EQ(id.substr(0, 3), "014");
  EXPECT_EQ(id.substr(3, 8), "KAVRA   ");
  EXPECT_EQ(id.substr(11, 6), "NELO-P");   // the model: the name's first six characters
  EXPECT_EQ(id.substr(18, 2), "12");       // last digits of firmware 2.200612
  EXPECT_EQ(id.substr(20, 5), "30000");
  EXPECT_EQ(id.substr(26, 4), "1.10");     // hardware version
  EXPECT_EQ(id.substr(30), "\r\n");

  EXPECT_EQ(Ask("0A7!"), "7\r\n");
  EXPECT_EQ(p.Sdi12Address(), '7');
  EXPECT_EQ(Ask("0!"), "");
  EXPECT_EQ(Ask("7A#!"), "");  // not an address: no answer
  EXPECT_EQ(Ask("7A0!"), "0\r\n");

  EXPECT_EQ(Ask("0XGP!"), "00001\r\n");
  EXPECT_EQ(Ask("0D0!"), "0+1\r\n");
  EXPECT_EQ(Ask("0XSC+07!"), "00001\r\n");
  EXPECT_EQ(Ask("0D0!"), "0+07\r\n");
  EXPECT_EQ(Ask("0XGC!"), "00001\r\n");
  EXPECT_EQ(Ask("0D0!"), "0+07\r\n");
  EXPECT_EQ(p.Sdi12Calibration(), 7);
  EXPECT_EQ(Ask("0XSC+16!"), "");
  EXPECT_EQ(Ask("0V!", 400), "00012\r\n0\r\n");  // with its service request
  EXPECT_EQ(Ask("0D0!"), "0+000+000\r\n");
  EXPECT_EQ(Ask("0Z!"), "");  // unknown: no answer
}

TEST_F(Sdi12Line, MeasurementsGiveTheModelsValuesAndOnlySequentialOnesEndWithAServiceRequest) {
  Probe& p = Add(30000, '0');
  Medium cold = Medium::WetGlassBeads();
  cold.temperature = -1.6f;
  p.SetMedium(cold);
  Attach();
  EXPECT_EQ(Ask("0M!", 3000), "00023\r\n0\r\n");
  const std::string data = Ask("0D0!");
  float m = 0, t = 0, ec = 0;
  ASSERT_EQ(std::sscanf(data.c_str(), "0%f%f%f", &m, &t, &ec), 3) << data;
  EXPECT_NEAR(m, p.Sdi12Measure(Now()).moisture, 1.0f);
  EXPECT_NEAR(t, -1.6f, 1.0f);  // sensor error of the probe at most 0.4
  EXPECT_LT(t, 0.0f);
  EXPECT_EQ(Ask("0C!", 3000), "000203\r\n");  // no service request
  EXPECT_EQ(std::sscanf(Ask("0D0!").c_str(), "0%f%f%f", &m, &t, &ec), 3);

  // The CRC variants append the CRC of address and values.
  EXPECT_EQ(Ask("0MC!", 3000), "00023\r\n0\r\n");
  const std::string crcData = Ask("0D0!");
  ASSERT_GE(crcData.size(), 6u);
  const std::string body = crcData.substr(0, crcData.size() - 5);
  EXPECT_EQ(crcData.substr(crcData.size() - 5, 3), Sdi12CrcText(Sdi12Crc(body)));
  EXPECT_EQ(Sdi12Crc("123456789"), 0xBB3D);
}

TEST_F(Sdi12Line, ABreakAbortsARunningSequentialMeasurementButNotAConcurrentOne) {
  Add(30000, '0');
  Attach();
  EXPECT_EQ(Ask("0M!", 500), "00023\r\n");
  EXPECT_EQ(Ask("0D0!", 3000), "0\r\n");  // aborted: no data, no service request
  EXPECT_EQ(Ask("0C!", 500), "000203\r\n");
  port.Delay(2000);
  float m = 0, t = 0, ec = 0;
  EXPECT_EQ(std::sscanf(Ask("0D0!").c_str(), "0%f%f%f", &m, &t, &ec), 3);
  EXPECT_EQ(Ask("0D1!"), "0\r\n");
}

TEST_F(Sdi12Line, ProbesOfOneAddressAnswerTogetherAndTheirBitsMix) {
  Probe& a = Add(30000, '3');
  Probe& b = Add(45000, '3');
  Add(50000, '4');
  Attach();
  // Answers that start together meet character by character in a wired AND.
  bus->Sdi12().SetTurnaroundUs(10000, 10000);
  std::string both = "3" + a.Sdi12Identification() + "\r\n";
  const std::string other = "3" + b.Sdi12Identification() + "\r\n";
  for (size_t i = 0; i < both.size(); ++i) both[i] = static_cast<char>(both[i] & other[i]);
  const std::string mixed = Ask("3I!");
  EXPECT_EQ(mixed, both);
  EXPECT_EQ(mixed.substr(20, 5), "00000");  // "30000" AND "45000"
  // Out of step they garble each other; the probe at 4 is untouched.
  bus->Sdi12().SetTurnaroundUs(8500, 15000);
  int intact = 0;
  for (int i = 0; i < 10; ++i) {
    const std::string got = Ask("3I!");
    if (got == "3" + a.Sdi12Identification() + "\r\n" || got == other) ++intact;
  }
  EXPECT_EQ(intact, 0);
  EXPECT_EQ(Ask("4!"), "4\r\n");
  EXPECT_EQ(Ask("?!").size(), 3u);  // everybody answers the query at once
}

TEST_F(Sdi12Line, EachSideHearsOnlyItsOwnLineFormat) {
  Add(30000, '0');
  ProbeSetup qrb;
  qrb.serialNo = 45000;
  qrb.baud100 = 12;
  bus->AddProbe(qrb);
  Attach();
  CNeloProtocol proto{1200};
  proto.SetDelayTimePerByte(50);  // 12 bits at 1200 baud, with room
  uint8_t rx = 0, st = 0;
  // At 1200 baud 7E1 the QRB probe hears no frame, the SDI-12 probe its command.
  EXPECT_EQ(proto.GetLongAck(&port, 45000, rx, st), 0);
  EXPECT_EQ(Ask("0!"), "0\r\n");
  // At 1200 baud 8O2 it is the other way round.
  DCB d;
  d.BaudRate = 1200;
  port.SetCommState(d);
  EXPECT_NE(proto.GetLongAck(&port, 45000, rx, st), 0);
  SendBreak();
  Write("0!");
  EXPECT_EQ(ReadFor(300), "");
}

TEST_F(Sdi12Line, FaultsActOnTheAnswers) {
  Add(30000, '0');
  Attach();
  struct Case {
    const char* fault;
    const char* command;
    std::string expect;  // "" silent; "?" only checked as differing from the clean answer
  } cases[] = {
      {"noreply:count=1", "0!", ""},
      {"hdrcrc:count=1", "0!", "1\r\n"},
      {"truncate:count=1", "0XGP!", "00"},
      {"late:ms=500,count=1", "0!", ""},
  };
  for (const auto& c : cases) {
    FaultRule r;
    std::string error;
    ASSERT_TRUE(ParseFault(c.fault, r, error)) << error;
    bus->ClearFaults();
    bus->AddFault(r);
    EXPECT_EQ(Ask(c.command), c.expect) << c.fault;
    ReadFor(600);
  }
  // datacrc: the CRC of a CRC data answer is wrong.
  FaultRule r;
  std::string error;
  ASSERT_TRUE(ParseFault("datacrc:skip=1,count=1", r, error));
  bus->ClearFaults();
  bus->AddFault(r);
  Ask("0CC!", 3000);
  const std::string data = Ask("0D0!");
  ASSERT_GE(data.size(), 6u);
  EXPECT_NE(data.substr(data.size() - 5, 3), Sdi12CrcText(Sdi12Crc(data.substr(0, data.size() - 5))));
}

TEST_F(Sdi12Line, ProtocolSwitchesBothWaysTakeEffectAtAPowerCycle) {
  Probe& p = Add(30000, '0');
  Attach();
  EXPECT_EQ(Ask("0XSP+0!"), "00001\r\n");
  EXPECT_EQ(Ask("0D0!"), "0+0\r\n");
  EXPECT_EQ(Ask("0!"), "0\r\n");  // still SDI-12 until switched off
  bus->PowerCycle(Now());
  EXPECT_FALSE(p.SpeaksSdi12());
  EXPECT_EQ(Ask("0!"), "");
  // Back: the QRB order, a power cycle, SDI-12 at the kept address.
  CNeloProtocol proto;
  DCB d;
  port.SetCommState(d);
  EXPECT_NE(proto.SetSDI12Protocol(&port, 30000), 0);
  bus->PowerCycle(Now());
  Sdi12Format();
  EXPECT_TRUE(p.SpeaksSdi12());
  EXPECT_EQ(Ask("0!"), "0\r\n");
}

TEST(Sdi12Names, SnAtAddressStartsAProbeInSdi12Mode) {
  std::shared_ptr<Bus> bus;
  Timing timing{};
  std::string error;
  ASSERT_TRUE(MakeBusFromName("30000@1,45000,50000@z;virtual", bus, timing, error)) << error;
  ASSERT_EQ(bus->Probes().size(), 3u);
  EXPECT_TRUE(bus->Probes()[0]->SpeaksSdi12());
  EXPECT_EQ(bus->Probes()[0]->Sdi12Address(), '1');
  EXPECT_FALSE(bus->Probes()[1]->SpeaksSdi12());
  EXPECT_EQ(bus->Probes()[2]->Sdi12Address(), 'z');
  for (const char* bad : {"30000@", "30000@#", "30000@12", "@1"}) {
    EXPECT_FALSE(MakeBusFromName(bad, bus, timing, error)) << bad;
    EXPECT_NE(error, "") << bad;
  }
}

}  // namespace
}  // namespace sim
