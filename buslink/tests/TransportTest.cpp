// Frames, checks, single exchanges and status messages of CProtocol.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "buslink/Crc8.h"
#include "buslink/TrafficDecoder.h"
#include "buslink/tests/TestSupport.h"

using namespace buslink;
using namespace buslink::testing;

namespace {

// Tests the bus protocol class against a simulated line. Most tests build a FakeBus: its port
// writes into a line that records frames and purges and plays back injected or scripted replies,
// and its clock counts slept and read-wait milliseconds instead of waiting. The tests compare the
// bytes sent, the contents of TxBuffer and RxBuffer, the rx and probe status outputs, the clock
// totals, and the texts a MessageLog captured. The frame layout the checks rely on is a seven-byte
// header (start byte, command, length byte, a 24-bit little-endian serial number, CRC), followed
// by an optional data block that ends in its own CRC.
const uint8_t* Ascii(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Both CRC routines of CProtocol and the free Crc8 must agree. The empty string gives 0, so the
// start value is 0 and no input leaves it unchanged.
TEST(Crc8, CheckValuesAgreeBitwiseAndByTable) {
  CProtocol protocol;
  struct Case {
    const char* text;
    uint8_t crc;
  } cases[] = {{"123456789", 0xA1}, {"", 0x00}};
  for (const auto& c : cases) {
    const auto length = static_cast<uint8_t>(std::strlen(c.text));
    EXPECT_EQ(protocol.CalCRC8(Ascii(c.text), length), c.crc) << c.text;
    EXPECT_EQ(protocol.CalCRC(0, Ascii(c.text), length), c.crc) << c.text;
    EXPECT_EQ(Crc8(Ascii(c.text), length), c.crc) << c.text;
  }
  // The table form continues from a given value.
  const uint8_t head = protocol.CalCRC(0, Ascii("1234"), 4);
  // Running "1234" first and then passing its result into the run over "56789" gives the value for
  // the whole string, so CalCRC's first argument is a running CRC.
  EXPECT_EQ(protocol.CalCRC(head, Ascii("56789"), 5), 0xA1);
  // Every single byte agrees between the two forms.
  for (int i = 0; i < 256; ++i) {
    const auto b = static_cast<uint8_t>(i);
    EXPECT_EQ(protocol.CalCRC8(&b, 1), protocol.CalCRC(0, &b, 1)) << i;
  }
  // This byte is the one the short-ack exchanges further down accept as the right answer for
  // serial 30000.
  EXPECT_EQ(ShortAckByte(30000), 0x97);
}

TEST(Crc8, ChecksumsAndComposedHeader) {
  TestProtocol protocol;
  TQRBNAddrBlock header{};
  // The arguments are command 2, serial 30000 and data length 0.
  protocol.ComposeAddrBlock(&header, 2, 30000, 0);
  // Start byte FD, command 02, length 00, then 30000 = 0x007530 stored low byte first as 30 75 00,
  // then the CRC.
  const uint8_t expected[7] = {0xFD, 0x02, 0x00, 0x30, 0x75, 0x00, 0x2C};
  EXPECT_EQ(std::memcmp(&header, expected, 7), 0);
  // The address checksum is the byte sum of the first six header bytes cut to eight bits:
  // FD+02+00+30+75+00 = 0x1A4, kept as 0xA4. It is a different value from the CRC 0x2C stored in
  // the header.
  EXPECT_EQ(protocol.CalAddrCheckSum(&header), static_cast<uint8_t>(0xFD + 0x02 + 0x30 + 0x75));
  const uint8_t data[3] = {0xFF, 0x02, 0x10};
  // FF+02+10 = 0x111, cut to eight bits gives 0x11.
  EXPECT_EQ(protocol.CalDataCheckSum(data, 3), 0x11);
}

TEST(Protocol, ConstructionClearsBuffersAndSetsTwoMsPerByte) {
  // At 9600 the constructor sets 2 ms per byte. The setter then accepts 6, and the getter hands it
  // back through its reference.
  CProtocol protocol(9600);
  EXPECT_EQ(protocol.DelayTimePerByte, 2);
  for (uint8_t b : protocol.TxBuffer) ASSERT_EQ(b, 0);
  for (uint8_t b : protocol.RxBuffer) ASSERT_EQ(b, 0);
  uint16_t ms = 0;
  EXPECT_TRUE(protocol.SetDelayTimePerByte(6));
  EXPECT_TRUE(protocol.GetDelayTimePerByte(ms));
  EXPECT_EQ(ms, 6);
}

// The request frames of the four exchanges and of a parameter read.
TEST(Frames, RequestFramesAreExact) {
  // No reply is scripted, so only the outgoing frame matters. The lambdas discard their outputs.
  struct Case {
    const char* name;
    std::function<void(CProtocol&, CSerialPort*)> send;
    Bytes frame;
  } cases[] = {
      {"long ack 30000",
       [](CProtocol& p, CSerialPort* port) {
         uint8_t rx, st;
         p.GetLongAck(port, 30000, rx, st);
       },
       {0xFD, 0x02, 0x00, 0x30, 0x75, 0x00, 0x2C}},
      {"range 0x400000",
       [](CProtocol& p, CSerialPort* port) {
         uint8_t rx, reply;
         // 0x400000 goes out as 00 00 40 behind command 06.
         p.GetAckForSNRange(port, 0x400000, rx, reply);
       },
       {0xFD, 0x06, 0x00, 0x00, 0x00, 0x40, 0xE2}},
      {"system parameter 255 item 0",
       [](CProtocol& p, CSerialPort* port) {
         uint8_t rx, st, buf[36];
         // Length byte 03 covers two data bytes and a CRC: parameter FF, item 00, then CRC 81.
         p.GetSysPara(port, 30000, 255, 0, rx, st, 36, buf);
       },
       {0xFD, 0x0A, 0x03, 0x30, 0x75, 0x00, 0x9A, 0xFF, 0x00, 0x81}},
      {"serial number above 24 bits uses the low 24",
       [](CProtocol& p, CSerialPort* port) {
         uint8_t rx, st;
         // The top byte 0x01 is dropped, so the frame equals the one for 30000.
         p.GetLongAck(port, 0x01007530, rx, st);
       },
       {0xFD, 0x02, 0x00, 0x30, 0x75, 0x00, 0x2C}},
  };
  for (const auto& c : cases) {
    MessageLog log;
    FakeBus bus;
    CProtocol protocol;
    // Each case gets a new bus and protocol, so frames from earlier cases cannot appear in
    // Frames().
    c.send(protocol, &bus.port);
    ASSERT_FALSE(bus.line->Frames().empty()) << c.name;
    EXPECT_EQ(bus.line->Frames().front().bytes, c.frame) << c.name;
    // TxBuffer must hold the same bytes that went onto the line.
    EXPECT_EQ(Bytes(protocol.TxBuffer, protocol.TxBuffer + c.frame.size()), c.frame) << c.name;
  }
}

TEST(Frames, TxBufferIsZeroBehindTheFrameAndPurgesComeFirst) {
  FakeBus bus;
  TestProtocol protocol;
  const Bytes big = Pattern(100, 3);
  // The 100-byte block writes 108 frame bytes, then the 2-byte block writes only 10. The zero
  // check from index 10 on shows that the tail of the longer frame was cleared.
  ASSERT_TRUE(protocol.SendData(&bus.port, 30000, 11, 100, big.data()));
  ASSERT_TRUE(protocol.SendData(&bus.port, 30000, 10, 2, big.data()));
  EXPECT_EQ(bus.line->Frames().back().bytes.size(), 10u);
  EXPECT_EQ(protocol.TxBuffer[2], 3);  // 2 data bytes + CRC
  for (int i = 10; i < kFrameBufferSize; ++i) ASSERT_EQ(protocol.TxBuffer[i], 0) << i;
  // Input buffer cleared, then output buffer, before each write.
  const std::vector<unsigned> purges = {PURGE_RXCLEAR, PURGE_TXCLEAR, PURGE_RXCLEAR, PURGE_TXCLEAR};
  // Two writes, each preceded by an RX purge and then a TX purge.
  EXPECT_EQ(bus.line->Purges(), purges);
}

TEST(Frames, LargestFrameIs260Bytes) {
  FakeBus bus;
  TestProtocol protocol;
  const Bytes data = Pattern(252, 9);
  // 7 header bytes + 252 data bytes + 1 CRC = 260, and 0x123456 fits the 24-bit address.
  ASSERT_TRUE(protocol.SendData(&bus.port, 0x123456, 13, 252, data.data()));
  const Frame& frame = bus.line->Frames().back();
  EXPECT_EQ(frame.bytes.size(), 260u);
  EXPECT_TRUE(frame.Valid());
  EXPECT_EQ(frame.Data(), data);
  EXPECT_EQ(frame.Address(), 0x123456u);
}

TEST(Send, TransmitWaitIsFrameLengthTimesPerByteDelayEvenWhenTheWriteFails) {
  struct Case {
    int dataLength;
    uint16_t perByte;
    int writeLimit;
    bool ok;
    // Frame bytes times the per-byte delay: no data gives a 7-byte frame (7 × 6 = 42), two data
    // bytes give 7 + 2 + 1 = 10. The wait is owed even when the write limit makes the send fail.
    uint64_t waitMs;
  } cases[] = {
      {0, 6, -1, true, 7 * 6},
      {2, 6, -1, true, 10 * 6},
      {2, 2, -1, true, 10 * 2},
      {2, 6, 5, false, 10 * 6},
      {0, 50, 0, false, 7 * 50},
  };
  for (const auto& c : cases) {
    MessageLog log;
    FakeBus bus;
    TestProtocol protocol;
    protocol.SetDelayTimePerByte(c.perByte);
    bus.line->SetWriteLimit(c.writeLimit);
    const Bytes data = Pattern(2, 1);
    // A nonzero return means the frame was written.
    EXPECT_EQ(protocol.SendData(&bus.port, 30000, 11, c.dataLength, data.data()) != 0, c.ok);
    // The wait is owed to the port's next step on the line.
    bus.port.PurgeComm(PURGE_RXCLEAR);
    EXPECT_EQ(bus.clock().SleptMs(), c.waitMs);
    if (c.ok) {
      EXPECT_TRUE(log.Texts().empty());
    } else {
      // A failed write reports this text exactly once.
      EXPECT_EQ(log.Texts(), std::vector<std::string>{"#0210,Send data failed!"});
    }
  }
}

TEST(Send, NoErrShowFormShowsNoFailureBox) {
  MessageLog log;
  FakeBus bus;
  TestProtocol protocol;
  bus.line->SetWriteLimit(3);
  // A limit of 3 cuts the 7-byte frame, so the send fails, but this form logs nothing.
  EXPECT_FALSE(protocol.SendData_NoErrShow(&bus.port, 30000, 2, 0, nullptr));
  EXPECT_TRUE(log.Texts().empty());
}

TEST(Send, InvalidDataBlocksAreRefusedBeforeAnythingIsSent) {
  struct Case {
    int length;
    bool nullData;
    const char* message;
  } cases[] = {
      {253, false, "#0208,Data block is greater than 252!"},
      {1000, false, "#0208,Data block is greater than 252!"},
      {1, true, "#0209,Data block >0 and data pointer is NULL!"},
  };
  for (const auto& c : cases) {
    MessageLog log;
    FakeBus bus;
    TestProtocol protocol;
    // 1000 bytes back every non-null case, so only the length or the null pointer can cause the
    // refusal.
    const Bytes data(1000, 1);
    // Validation happens before any write or wait. Even the NoErrShow form logs these texts, so
    // that form silences only the send-failure message.
    EXPECT_FALSE(protocol.SendData_NoErrShow(&bus.port, 30000, 11, c.length, c.nullData ? nullptr : data.data()));
    EXPECT_TRUE(bus.line->Frames().empty());
    EXPECT_EQ(bus.clock().NowMs(), 0u);
    ASSERT_EQ(log.Texts().size(), 1u);
    EXPECT_EQ(log.Texts()[0], c.message);
  }
}

// Every receive-status path and the probe-status rules of ReceiveData.
TEST(Receive, StatusPaths) {
  const Bytes data4 = {1, 2, 3, 4};
  Bytes badHeader = MakeReply(0, data4);
  // Index 6 is the header CRC. Flipping one bit there must produce rx 3.
  badHeader[6] ^= 0x01;
  Bytes badData = MakeReply(0, data4);
  // The last byte is the data CRC, which must produce rx 7.
  badData.back() ^= 0x40;
  Bytes shortData = MakeReply(0, data4);
  // Dropping two bytes leaves 3 of the 5 block bytes (4 data + CRC), which must produce rx 6.
  shortData.resize(shortData.size() - 2);
  // The true flag appends an empty block made of a CRC byte only; reading it costs 1 × 2 ms in the
  // matching case. The copy then gets a wrong CRC.
  Bytes emptyBlockBadCrc = MakeReply(0, {}, 0, 0, true);
  emptyBlockBadCrc.back() = 0x33;

  struct Case {
    const char* name;
    Bytes reply;
    int expect;  // expected data length n
    bool ok;
    // rx codes here are 1 nothing read, 2 short header, 3 header CRC, 4 missing data block, 5
    // length byte not matching the expected length, 6 short data block, 7 data CRC, and 0
    // otherwise.
    uint8_t rx;
    // Statuses 21 and 99 fail with rx 0 and stop after the header. 110 and 199 succeed and still
    // hand the data over. 200 and 255 come back as 0.
    uint8_t st;
    bool purgedAll;   // PurgeComm 15 after the failure
    // A data read waits (length + 1) × 2: four data bytes plus CRC give 10 ms, an empty block
    // gives 2 ms. The header CRC failure costs 110, and a data CRC failure adds another 10.
    uint64_t waitMs;  // fixed waits inside ReceiveData (per-byte delay 2)
    // A block behind a probe error, a mismatched length or an unexpected block stays on the line:
    // 4 data + CRC = 5 bytes, or 3 + CRC = 4.
    size_t leftOver;  // reply bytes not read
  } cases[] = {
      {"nothing", {}, 4, false, 1, 0, false, 0, 0},
      {"short header", {0, 0, 5}, 4, false, 2, 0, false, 0, 0},
      {"header CRC", badHeader, 4, false, 3, 0, true, 110, 0},
      {"probe error 21 stops after the header", MakeReply(21, data4), 4, false, 0, 21, false, 0, 5},
      {"probe error 99", MakeReply(99, {}), 0, false, 0, 99, false, 0, 0},
      {"no data block", MakeReply(0, {}), 4, false, 4, 0, false, 0, 0},
      {"length mismatch", MakeReply(0, {1, 2, 3}), 4, false, 5, 0, false, 0, 4},
      {"short data block", shortData, 4, false, 6, 0, false, 10, 0},
      {"data CRC", badData, 4, false, 7, 0, true, 10 + 10, 0},
      {"warning 110 delivers data", MakeReply(110, data4), 4, true, 0, 110, false, 10, 0},
      {"warning 199 delivers data", MakeReply(199, data4), 4, true, 0, 199, false, 10, 0},
      {"status 200 counts as 0", MakeReply(200, data4), 4, true, 0, 0, false, 10, 0},
      {"status 255 counts as 0", MakeReply(255, data4), 4, true, 0, 0, false, 10, 0},
      {"good block", MakeReply(0, data4), 4, true, 0, 0, false, 10, 0},
      {"no data expected, length byte 0", MakeReply(0, {}), 0, true, 0, 0, false, 0, 0},
      {"no data expected, empty block", MakeReply(0, {}, 0, 0, true), 0, true, 0, 0, false, 2, 0},
      {"no data expected, empty block bad CRC", emptyBlockBadCrc, 0, false, 7, 0, true, 2 + 10, 0},
      {"no data expected, longer block", MakeReply(0, data4), 0, false, 0, 0, false, 0, 5},
      {"warning with longer block", MakeReply(110, data4), 0, false, 0, 110, false, 0, 5},
  };
  for (const auto& c : cases) {
    MessageLog log;
    FakeBus bus;
    TestProtocol protocol;
    bus.line->Inject(c.reply);
    // The 0xEE fill shows whether ReceiveData touched the caller's buffer.
    Bytes buffer(4, 0xEE);
    // The 0xAA values show that both outputs are written on every path.
    uint8_t rx = 0xAA, st = 0xAA;
    // A null pointer is passed when nothing is expected; a positive length with null is refused,
    // as a later test shows.
    const int ok = protocol.ReceiveData(&bus.port, rx, st, c.expect, c.expect ? buffer.data() : nullptr);
    EXPECT_EQ(ok != 0, c.ok) << c.name;
    EXPECT_EQ(rx, c.rx) << c.name;
    EXPECT_EQ(st, c.st) << c.name;
    EXPECT_EQ(bus.clock().SleptMs(), c.waitMs) << c.name;
    // A last purge with mask 15 marks the paths that clear the line after a failure.
    const bool purged = !bus.line->Purges().empty() && bus.line->Purges().back() == 15u;
    EXPECT_EQ(purged, c.purgedAll) << c.name;
    EXPECT_EQ(bus.line->PendingBytes(), c.leftOver) << c.name;
    EXPECT_TRUE(log.Texts().empty()) << c.name;
    if (c.ok && c.expect > 0) {
      EXPECT_EQ(buffer, data4) << c.name;
    } else {
      EXPECT_EQ(buffer, Bytes(4, 0xEE)) << c.name << ": the caller's buffer is written only on success";
    }
    // The header read always lands at the start of RxBuffer.
    const size_t headerBytes = std::min<size_t>(c.reply.size(), 7);
    EXPECT_EQ(Bytes(protocol.RxBuffer, protocol.RxBuffer + headerBytes),
              Bytes(c.reply.begin(), c.reply.begin() + static_cast<long>(headerBytes)))
        << c.name;
  }
}

// A late reply to an earlier request of the same probe (its header names
// another command) is read whole and dropped, and the right reply is taken in
// the same receive, at the same time as on a clean line; the traffic record
// shows the dropped reply as a frame of its own. A reply whose header does
// not name another request of this probe is the reply, as before.
TEST(Receive, LateReplyToAnEarlierRequestIsDropped) {
  const Bytes value = {0x84, 0x00};
  // The right reply carries command kCmdGetActionPara for serial 30000 and a two-byte value.
  const Bytes right = MakeReply(0, value, kCmdGetActionPara, 30000);
  struct Case {
    const char* name;
    Bytes before;  // what arrives ahead of the right reply
    bool ok;
    int lateFrames;  // frames the traffic record marks as late replies
    const char* lateCommand;
  } cases[] = {
      {"clean line", {}, true, 0, ""},
      {"a late write acknowledgement", MakeReply(0, {}, kCmdSetActionPara, 30000), true, 1, "SetActionPara"},
      {"a late read with its data block", MakeReply(0, {0x04, 0x00, 0x11}, kCmdGetMeasurePara, 30000), true, 1,
       "GetMeasurePara"},
      {"two late replies", Concat(MakeReply(0, {}, kCmdSetActionPara, 30000), MakeReply(21, {}, kCmdGetSysPara, 30000)),
       true, 2, "GetSysPara"},
      // Not identified as late: taken as the reply (and failing as it did).
      {"another probe's serial number", MakeReply(0, {}, kCmdSetActionPara, 30001), false, 0, ""},
      {"no command in byte 1", MakeReply(0, {}, 0x99, 30000), false, 0, ""},
      {"the command of the request", MakeReply(0, {}, kCmdGetActionPara, 30000), false, 0, ""},
  };
  // Taken from the first case, so the clean-line case must stay first in the table.
  uint64_t cleanMs = 0;
  for (const Case& c : cases) {
    std::vector<TrafficFrame> frames;
    TrafficDecoder decoder([&](TrafficFrame&& f) { frames.push_back(std::move(f)); });
    const ScopedTrafficObserver observer([&](const TrafficEvent& e) { decoder.Feed(e); });
    FakeBus bus;
    CProtocol protocol;
    // All late bytes and the right reply arrive as one chunk, in that order.
    bus.line->Script({Concat(c.before, right)});
    uint8_t rx = 0, st = 0, got[2] = {};
    const bool ok = protocol.GetActionPara_NoErrShow(&bus.port, 30000, kActionParaEvent, 0, rx, st, 2, got) != 0;
    EXPECT_EQ(ok, c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(Bytes(got, got + 2), value) << c.name;
      // RxBuffer ends up holding the right reply, so the late bytes were overwritten.
      EXPECT_EQ(Bytes(protocol.RxBuffer, protocol.RxBuffer + right.size()), right) << c.name;
      EXPECT_EQ(bus.line->PendingBytes(), 0u) << c.name;
      if (c.before.empty()) cleanMs = bus.clock().NowMs();
      // Dropping late replies adds no time beyond the clean-line exchange.
      EXPECT_EQ(bus.clock().NowMs(), cleanMs) << c.name << ": no wait of its own";
    }
    int late = 0;
    for (const TrafficFrame& f : frames) {
      if (!f.late) continue;
      ++late;
      const FrameTexts t = TrafficDecoder::Describe(f);
      EXPECT_EQ(t.status, "late reply to an earlier request (dropped)") << c.name;
      EXPECT_EQ(t.address, "SN 30000") << c.name;
      EXPECT_EQ(TrafficDecoder::Severity(f), FrameSeverity::Warning) << c.name;
      // Only the last late frame's command is checked. In the two-late case that is the GetSysPara
      // reply, which is dropped despite its status 21.
      if (late == c.lateFrames) {
        EXPECT_EQ(t.command, c.lateCommand) << c.name;
      }
    }
    EXPECT_EQ(late, c.lateFrames) << c.name;
    if (c.ok) {
      ASSERT_FALSE(frames.empty()) << c.name;
      // The final decoded frame is the right reply, described as no error.
      EXPECT_EQ(frames.back().bytes, right) << c.name;
      EXPECT_EQ(TrafficDecoder::Describe(frames.back()).status, "#0200,No error") << c.name;
    }
  }
}

TEST(Receive, RxBufferHoldsHeaderDataAndCrc) {
  FakeBus bus;
  TestProtocol protocol;
  // Index 200 lies inside the 260 reply bytes, so this old byte must be overwritten.
  protocol.RxBuffer[200] = 0x77;  // left from an earlier exchange
  const Bytes reply = MakeReply(0, Pattern(252, 5), 10, 30000);
  bus.line->Inject(reply);
  Bytes buffer(252);
  uint8_t rx, st;
  ASSERT_TRUE(protocol.ReceiveData(&bus.port, rx, st, 252, buffer.data()));
  // The whole reply lands in RxBuffer: header, 252 data bytes and CRC.
  EXPECT_EQ(Bytes(protocol.RxBuffer, protocol.RxBuffer + 260), reply);
  EXPECT_EQ(buffer, Pattern(252, 5));
}

TEST(Receive, InvalidExpectedLengthIsRefused) {
  MessageLog log;
  FakeBus bus;
  TestProtocol protocol;
  uint8_t rx, st;
  // Even ReceiveData itself logs the refusal text for a positive length with a null buffer.
  EXPECT_FALSE(protocol.ReceiveData(&bus.port, rx, st, 4, nullptr));
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"#0209,Data block >0 and data pointer is NULL!"});
}

TEST(Receive, ShortDataHandsOutTheByteAndClearsTheLine) {
  {
    FakeBus bus;
    TestProtocol protocol;
    protocol.RxBuffer[0] = 0x42;
    // Only the first byte is taken; the other two must be purged.
    bus.line->Inject({0x97, 0x11, 0x22});  // a second probe answered as well
    uint8_t rx = 9, byte = 0;
    ASSERT_TRUE(protocol.ReceiveShortData(&bus.port, rx, byte));
    EXPECT_EQ(rx, 0);
    EXPECT_EQ(byte, 0x97);
    // The fixed 10 ms wait after the byte arrives, at the default 2 ms per byte.
    EXPECT_EQ(bus.clock().SleptMs(), 10u);
    EXPECT_EQ(bus.line->Purges().back(), 15u);
    EXPECT_EQ(bus.line->PendingBytes(), 0u);
    EXPECT_EQ(protocol.RxBuffer[0], 0x42) << "RxBuffer is not touched";
  }
  {
    FakeBus bus;
    TestProtocol protocol;
    uint8_t rx = 9, byte = 0x55;
    // Silence gives rx 1 and leaves the byte output as it was.
    EXPECT_FALSE(protocol.ReceiveShortData(&bus.port, rx, byte));
    EXPECT_EQ(rx, 1);
    EXPECT_EQ(byte, 0x55);
  }
}

// The four exchanges: request, wait before reading, success rule.
TEST(Exchanges, WaitsAndSuccessRules) {
  struct Case {
    const char* name;
    std::function<int(CProtocol&, CSerialPort*)> run;
    Bytes reply;
    bool ok;
    // Each 7-byte request costs 7 × 6 = 42 ms. Short acks add 100 before the read and 10 after a
    // byte, range and negative acks add 60 (negative also adds 5 × 6 for four serial bytes and
    // CRC). The 10-byte parameter request gives 60, then 10 × 6 and 3 × 6 for two data bytes and
    // CRC.
    uint64_t waitMs;  // fixed waits at 6 ms per byte
  } cases[] = {
      {"short ack right byte",
       [](CProtocol& p, CSerialPort* s) {
         uint8_t rx, b;
         // Only 0x97, ShortAckByte(30000), counts as the right byte; 0x98 fails.
         return p.GetShortAck(s, 30000, rx, b);
       },
       {0x97}, true, 42 + 100 + 10},
      {"short ack wrong byte",
       [](CProtocol& p, CSerialPort* s) {
         uint8_t rx, b;
         return p.GetShortAck(s, 30000, rx, b);
       },
       {0x98}, false, 42 + 100 + 10},
      {"short ack silence",
       [](CProtocol& p, CSerialPort* s) {
         uint8_t rx, b;
         return p.GetShortAck(s, 30000, rx, b);
       },
       {}, false, 42 + 100},
      {"range any byte",
       [](CProtocol& p, CSerialPort* s) {
         uint8_t rx, b;
         // A range query counts any received byte as an answer.
         return p.GetAckForSNRange(s, 0x8000, rx, b);
       },
       {0x00}, true, 42 + 60 + 10},
      {"range silence",
       [](CProtocol& p, CSerialPort* s) {
         uint8_t rx, b;
         return p.GetAckForSNRange(s, 0x8000, rx, b);
       },
       {}, false, 42 + 60},
      {"long ack",
       [](CProtocol& p, CSerialPort* s) {
         uint8_t rx, st;
         return p.GetLongAck(s, 30000, rx, st);
       },
       MakeReply(0, {}), true, 42},
      {"negative ack",
       [](CProtocol& p, CSerialPort* s) {
         uint8_t rx, st, sn[4];
         // Success also needs serial bytes 30 75 00, which is 30000 low byte first.
         return p.GetNegativeAck(s, rx, st, 4, sn) && sn[0] == 0x30 && sn[1] == 0x75 && sn[2] == 0;
       },
       MakeReply(0, {0x30, 0x75, 0x00, 0x00}), true, 42 + 60 + 5 * 6},
      {"long ack silence",
       [](CProtocol& p, CSerialPort* s) {
         uint8_t rx, st;
         // Returns 0 only when the call fails with rx kRxNoAnswer, so the expected false means
         // exactly that path.
         return p.GetLongAck(s, 30002, rx, st) == 0 && rx == kRxNoAnswer ? 0 : 1;
       },
       {}, false, 42},
      {"parameter read",
       [](CProtocol& p, CSerialPort* s) {
         uint8_t rx, st, value[2] = {};
         return p.GetPara_NoErrShow(s, 30000, 10, 4, 0, rx, st, 2, value) && value[0] == 0x60 && value[1] == 0;
       },
       MakeReply(0, {0x60, 0x00}), true, 60 + 10 * 6 + 3 * 6},
  };
  // An echoing adapter hands each request back before the reply: the echo is
  // dropped and every exchange ends as on a clean line, after the same fixed
  // waits and the same receive time-outs.
  for (const auto& c : cases) {
    // Filled on the echo-free pass, which the loop runs first, then compared on the echo pass.
    uint64_t cleanReadWaitMs = 0;
    for (bool echo : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (echo ? " behind an echo" : ""));
      FakeBus bus;
      CProtocol protocol;
      protocol.SetDelayTimePerByte(6);
      bus.line->SetEcho(echo);
      bus.line->Script({c.reply});
      EXPECT_EQ(c.run(protocol, &bus.port) != 0, c.ok);
      EXPECT_EQ(bus.clock().SleptMs(), c.waitMs);
      if (!echo) cleanReadWaitMs = bus.clock().ReadWaitMs();
      else EXPECT_EQ(bus.clock().ReadWaitMs(), cleanReadWaitMs);
    }
  }
}

// Without echo recognition the echo is read as the reply: the header of a
// request passes the checks (its start byte 0xFD counts as status 0).
TEST(Echo, RecognitionOffTakesTheEchoForTheReply) {
  FakeBus bus;
  CProtocol protocol;
  // Recognition is switched off on the port, not the line, so the line still echoes.
  bus.port.SetEchoRecognition(false);
  bus.line->SetEcho(true);
  uint8_t rx = 0, st = 0, value[2] = {};
  // No reply is scripted; the echoed header is read as a status-0 reply.
  EXPECT_TRUE(protocol.GetLongAck(&bus.port, 30002, rx, st)) << "an absent probe seems to answer";
  bus.line->Script({MakeReply(0, {0x60, 0x00})});
  // The echoed request's data block, parameter 4 and item 0, is read as the value.
  EXPECT_TRUE(protocol.GetPara_NoErrShow(&bus.port, 30000, 10, 4, 0, rx, st, 2, value));
  EXPECT_EQ(value[0], 0x04) << "the request's own parameter number comes back as the value";
  EXPECT_EQ(value[1], 0x00);
}

// Replies that begin like the request are replies unless the whole request
// comes back: a short acknowledgement byte 0xFD, and a header with status 253
// that repeats the request header but carries other data.
TEST(Echo, RepliesThatStartLikeTheRequestAreKept) {
  uint32_t sn = 0;
  while (ShortAckByte(sn) != 0xFD) ++sn;
  for (bool echo : {false, true}) {
    SCOPED_TRACE(echo ? "behind an echo" : "clean line");
    FakeBus bus;
    CProtocol protocol;
    bus.line->SetEcho(echo);
    bus.line->Script({{0xFD}});
    uint8_t rx = 0, reply = 0;
    // Accepted on both passes, so a single FD byte is not taken for a whole echo.
    EXPECT_TRUE(protocol.GetShortAck(&bus.port, sn, rx, reply));
    EXPECT_EQ(reply, 0xFD);

    // The request for parameter 4, item 0 of 30000 is FD 0A 03 30 75 00 9A 04 00 CRC.
    Bytes header = {0xFD, 0x0A, 0x03, 0x30, 0x75, 0x00};
    header.push_back(Crc8(header.data(), 6));
    Bytes reply253 = header;
    // The data 60 00 differs from the request's 04 00, so the reply only starts like the request.
    for (uint8_t b : {uint8_t{0x60}, uint8_t{0x00}, Crc8(Bytes{0x60, 0x00}.data(), 2)}) reply253.push_back(b);
    bus.line->Script({reply253});
    uint8_t st = 0, value[2] = {};
    ASSERT_TRUE(protocol.GetPara_NoErrShow(&bus.port, 30000, 10, 4, 0, rx, st, 2, value));
    // The request sent began with the same seven bytes as the reply header.
    EXPECT_EQ(Bytes(bus.line->Frames().back().bytes.begin(), bus.line->Frames().back().bytes.begin() + 7), header);
    EXPECT_EQ(value[0], 0x60);
    EXPECT_EQ(value[1], 0x00);
  }
}

TEST(Exchanges, NegativeAckGoesToAllProbes) {
  FakeBus bus;
  CProtocol protocol;
  uint8_t rx, st, sn[4];
  protocol.GetNegativeAck(&bus.port, rx, st, 4, sn);
  ASSERT_EQ(bus.line->Frames().size(), 1u);
  // Command 8 goes to address 0xFFFFFF, all 24 address bits set.
  EXPECT_EQ(bus.line->Frames()[0].Command(), 8);
  EXPECT_EQ(bus.line->Frames()[0].Address(), 0xFFFFFFu);
}

TEST(Exchanges, FailedWriteShowsSendFailure) {
  MessageLog log;
  FakeBus bus;
  CProtocol protocol;
  // A limit of 0 lets no byte out, so the exchange fails at the send.
  bus.line->SetWriteLimit(0);
  uint8_t rx, st;
  EXPECT_FALSE(protocol.GetLongAck(&bus.port, 30000, rx, st));
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"#0210,Send data failed!"});
  EXPECT_EQ(log.Captions(), std::vector<std::string>{"BusLink DLL"});
}

TEST(StatusMessages, ShowRxStatOrAddrBLStat) {
  struct Case {
    // A nonzero rx gives one text and a nonzero st a second, in that order. Codes without a table
    // row give just the prefix, as rx 9 and st 9 show.
    uint8_t rx;
    uint8_t st;
    std::vector<std::string> texts;
  } cases[] = {
      {0, 0, {}},
      {1, 0, {"Kavr Error: #0201,No answer"}},
      {7, 0, {"Kavr Error: #0207,CRC error in received data block"}},
      {0, 21, {"Nelo Error:21 Parameter number isn't in table"}},
      {0, 255, {"Nelo Error:255 More\tdata"}},
      {0, 130, {"Nelo Error:130 Minimal or maximal gain threshold in calculating coefficients"}},
      {3, 110, {"Kavr Error: #0203,CRC error in received address block", "Nelo Error:110 No material"}},
      {9, 0, {"Kavr Error: "}},
      {0, 9, {"Nelo Error:9 "}},
  };
  for (const auto& c : cases) {
    MessageLog log;
    CProtocol protocol;
    protocol.ShowRxStatOrAddrBLStat(c.rx, c.st);
    EXPECT_EQ(log.Texts(), c.texts) << int(c.rx) << "/" << int(c.st);
    for (const auto& caption : log.Captions()) EXPECT_EQ(caption, "BusLink DLL");
  }
}

TEST(StatusMessages, GetErrMessageScansTheSelectedRowCount) {
  CProtocol protocol;
  char text[100];
  struct Case {
    // Selector 0 scans 8 rows, selector 1 the whole probe table.
    int selector;
    const TErrMessage* table;
    int code;
    bool found;
    const char* text;
  } cases[] = {
      {0, RxStatMessages, 5, true, "#0205,Data length is mismatch"},
      {0, RxStatMessages, 8, false, ""},
      {1, ProbeStatMessages, 151, true, "DAC code is too large!"},
      {1, ProbeStatMessages, 255, true, "More\tdata"},
      {1, ProbeStatMessages, 107, false, ""},
      // Selector 0 scans 8 rows only: code 8 is the ninth row of the probe table.
      {0, ProbeStatMessages, 8, false, ""},
      {0, ProbeStatMessages, 7, true, "Time out of transmitting address block"},
  };
  for (const auto& c : cases) {
    // The 'x' fill shows that a miss writes an empty string rather than leaving the buffer alone.
    std::memset(text, 'x', sizeof(text));
    EXPECT_EQ(protocol.GetErrMessage(c.selector, c.table, c.code, text) != 0, c.found) << c.code;
    EXPECT_STREQ(text, c.text) << c.code;
  }
  // The service-right statuses have texts of their own.
  for (int code : {26, 27}) {
    // Codes 26 and 27 must be found in the probe table, and their texts must mention service
    // right.
    ASSERT_TRUE(protocol.GetErrMessage(1, ProbeStatMessages, code, text));
    EXPECT_NE(std::string(text).find("service right"), std::string::npos);
  }
}

TEST(StatusMessages, DefaultHandlerWritesToStderr) {
  // With no handler set, messages go to stderr together with the caption.
  SetMessageHandler(nullptr);
  ::testing::internal::CaptureStderr();
  CProtocol protocol;
  protocol.DLLMessageBox("#0212,The measurement is timeout!");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("BusLink DLL"), std::string::npos);
  EXPECT_NE(err.find("#0212,The measurement is timeout!"), std::string::npos);
}

TEST(Traffic, ObserverSeesFramesAndReplyBlocksWithClockTimes) {
  std::vector<TrafficDirection> directions;
  std::vector<Bytes> blocks;
  std::vector<uint64_t> times;
  // The lambda captures locals by reference, so the observer is cleared before they go out of
  // scope.
  SetTrafficObserver([&](const TrafficEvent& e) {
    directions.push_back(e.direction);
    blocks.emplace_back(e.data, e.data + e.length);
    times.push_back(e.timeMs);
  });
  FakeBus bus;
  CProtocol protocol;
  protocol.SetDelayTimePerByte(6);
  const Bytes reply = MakeReply(0, Pattern(36, 1), 10, 30000);
  bus.line->Script({reply});
  uint8_t rx, st, buf[36];
  ASSERT_TRUE(protocol.GetSysPara(&bus.port, 30000, 255, 0, rx, st, 36, buf));
  SetTrafficObserver(nullptr);

  // Sent frame, header, data block, and an empty verdict event.
  ASSERT_EQ(directions.size(), 4u);
  EXPECT_EQ(directions[0], TrafficDirection::Sent);
  EXPECT_EQ(directions[1], TrafficDirection::Received);
  EXPECT_EQ(directions[2], TrafficDirection::Received);
  EXPECT_EQ(directions[3], TrafficDirection::Verdict);  // the receive's end, with no bytes
  EXPECT_TRUE(blocks[3].empty());
  EXPECT_EQ(blocks[0], bus.line->Frames()[0].bytes);
  EXPECT_EQ(blocks[1], Bytes(reply.begin(), reply.begin() + 7));
  EXPECT_EQ(blocks[2], Bytes(reply.begin() + 7, reply.end()));
  // Sent at 0; header after the transmit wait and the reply wait; data after its own wait.
  EXPECT_EQ(times[0], 0u);
  // 10 × 6 for the 10-byte request, plus 44 × 6, where 44 = 7 + 36 + 1 is the whole reply length.
  EXPECT_EQ(times[1], 10u * 6 + 44u * 6);
  // 37 = 36 data bytes + CRC, read at 6 ms each.
  EXPECT_EQ(times[2], times[1] + 37u * 6);
}

}  // namespace
