// The traffic decoder on real exchanges of the protocol code over the fake
// line: frames joined from the observer's events, decoded and judged.
#include "buslink/TrafficDecoder.h"

#include <gtest/gtest.h>

#include <functional>

#include "buslink/Crc8.h"
#include "buslink/tests/TestSupport.h"

namespace {

using namespace buslink;
using namespace buslink::testing;

// Runs one exchange with the decoder as traffic observer; the frames it made.
std::vector<TrafficFrame> Exchange(const std::vector<Bytes>& replies,
                                   const std::function<void(TestProtocol&, CSerialPort*)>& run) {
  // Collects any message box that failing receives raise during the exchange, so nothing is shown;
  // its handler ends with the function.
  MessageLog quiet;
  std::vector<TrafficFrame> frames;
  // Every frame the decoder completes is moved into frames, in the order the decoder hands them
  // out.
  TrafficDecoder decoder([&](TrafficFrame&& f) { frames.push_back(std::move(f)); });
  // The decoder sees every traffic event of the exchange. The observer set before is kept and put
  // back afterwards, so one test's decoder does not outlive its exchange.
  auto previous = SetTrafficObserver([&](const TrafficEvent& e) { decoder.Feed(e); });
  FakeBus bus;
  TestProtocol protocol;
  // At 6 ms per byte, the times the decoder stamps follow from byte counts: a 10-byte request
  // takes 60 ms on the fake clock.
  protocol.SetDelayTimePerByte(6);
  // Each scripted reply answers one request in order; an empty reply is silence on the line.
  bus.line->Script(replies);
  run(protocol, &bus.port);
  // The observer is restored before Flush, so only the exchange's own events reach the decoder.
  // Flush then hands out any frame the decoder still holds.
  SetTrafficObserver(std::move(previous));
  decoder.Flush();
  return frames;
}

// Flips the lowest bit of the byte at the given index, so any CRC check over that byte no longer
// matches; at() throws when the index is past the end.
Bytes Corrupt(Bytes bytes, size_t at) {
  bytes.at(at) ^= 0x01;
  return bytes;
}

TEST(TrafficDecoder, RequestAndReplyOfAParameterReadAsTheWindowShowsThem) {
  // Carries 36 data bytes with probe status 0, for command 10 and serial 30000, matching the 36
  // bytes the request asks for, so the receive succeeds.
  const Bytes reply = MakeReply(0, Pattern(36, 1), 10, 30000);
  const auto frames = Exchange({reply}, [](TestProtocol& p, CSerialPort* port) {
    uint8_t rx, st, buf[36];
    p.GetSysPara(port, 30000, 255, 0, rx, st, 36, buf);
  });
  ASSERT_EQ(frames.size(), 2u);
  const FrameTexts sent = TrafficDecoder::Describe(frames[0]);
  EXPECT_EQ(sent.time, "0");
  EXPECT_EQ(sent.direction, "sent");
  // Reads as the leading FD, command 0x0A (10), length 3, serial 30000 as 30 75 00 with the low
  // byte first, and the header CRC. Then come para 255, item 0 and the data CRC; the length counts
  // those two bytes plus their CRC.
  EXPECT_EQ(sent.bytes, "FD 0A 03 30 75 00 9A FF 00 81");
  EXPECT_EQ(sent.command, "GetSysPara");
  EXPECT_EQ(sent.address, "SN 30000");
  EXPECT_EQ(sent.item, "para 255 item 0");
  EXPECT_EQ(sent.length, "3");
  EXPECT_EQ(sent.headerCrc, "ok");
  EXPECT_EQ(sent.dataCrc, "ok");
  EXPECT_EQ(sent.status, "written");
  EXPECT_EQ(TrafficDecoder::Severity(frames[0]), FrameSeverity::Ok);

  const FrameTexts read = TrafficDecoder::Describe(frames[1]);
  // This is 324 ms: the 10 request bytes and then a reply wait of 44 bytes (36 data bytes plus 8),
  // each at 6 ms.
  EXPECT_EQ(read.time, std::to_string(10 * 6 + 44 * 6));  // after the send wait and the reply wait
  EXPECT_EQ(read.direction, "read");
  EXPECT_EQ(read.bytes, TrafficDecoder::Hex(reply));
  EXPECT_EQ(read.command, "GetSysPara");  // the request it answers
  EXPECT_EQ(read.address, "SN 30000");
  EXPECT_EQ(read.item, "para 255 item 0");
  // 37 is the 36 data bytes plus the data CRC.
  EXPECT_EQ(read.length, "37");
  EXPECT_EQ(read.headerCrc, "ok");
  EXPECT_EQ(read.dataCrc, "ok");
  EXPECT_EQ(read.status, "#0200,No error");
  EXPECT_EQ(TrafficDecoder::Severity(frames[1]), FrameSeverity::Ok);

  // The trace line joins time, direction and bytes, then the decoded fields, then the status, with
  // " | " between the three parts.
  EXPECT_EQ(TrafficDecoder::TraceLine(frames[0]),
            "0 ms sent FD 0A 03 30 75 00 9A FF 00 81 | GetSysPara SN 30000 para 255 item 0 len 3 header CRC ok "
            "data CRC ok | written");
}

TEST(TrafficDecoder, FaultyRepliesAreJudgedAsTheReceiverJudgedThem) {
  // Good is 12 bytes: a 7-byte header whose CRC sits at index 6, then 4 data bytes, then the data
  // CRC at index 11.
  const Bytes good = MakeReply(0, Pattern(4, 7), 12, 30000);
  auto getFour = [](TestProtocol& p, CSerialPort* port) {
    uint8_t rx, st, buf[4];
    // Command 12, para 3, item 1, asking for 4 bytes; the decoder names command 12
    // GetDeviceConfig.
    p.GetPara(port, 30000, 12, 3, 1, rx, st, 4, buf);
  };
  // Each case gives the reply, how far the receiver reads before it stops, and what the decoder
  // must report. A check the receiver never reached is the empty string.
  struct Case {
    const char* what;
    Bytes reply;
    size_t read;  // how many of the reply's bytes the receiver reads
    const char* headerCrc;
    const char* dataCrc;
    const char* status;
    FrameSeverity severity;
  } cases[] = {
      {"data CRC wrong", Corrupt(good, 11), 12, "ok", "bad", "#0207,CRC error in received data block",
       FrameSeverity::Error},
      {"header CRC wrong", Corrupt(good, 6), 7, "bad", "", "#0203,CRC error in received address block",
       FrameSeverity::Error},
      {"silence", {}, 0, "", "", "#0201,No answer", FrameSeverity::Error},
      {"header cut short", Bytes(good.begin(), good.begin() + 4), 4, "incomplete", "",
       "#0202,Timeout in receiving address block", FrameSeverity::Error},
      {"data block cut short", Bytes(good.begin(), good.end() - 2), 10, "ok", "incomplete",
       "#0206,Timeout in receiving data block", FrameSeverity::Error},
      {"probe error", MakeReply(21, {}, 12, 30000), 7, "ok", "",
       "#0200,No error; probe 21 Parameter number isn't in table", FrameSeverity::Error},
      {"probe warning", MakeReply(110, Pattern(4, 7), 12, 30000), 12, "ok", "ok",
       "#0200,No error; probe 110 No material", FrameSeverity::Warning},
      {"wrong length", MakeReply(0, Pattern(5, 7), 12, 30000), 7, "ok", "", "#0205,Data length is mismatch",
       FrameSeverity::Error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto frames = Exchange({c.reply}, getFour);
    ASSERT_EQ(frames.size(), 2u);
    const FrameTexts t = TrafficDecoder::Describe(frames[1]);
    EXPECT_EQ(t.command, "GetDeviceConfig");
    EXPECT_EQ(t.item, "para 3 item 1");
    // The read frame holds exactly the bytes the receiver took. A bad header leaves the 7 header
    // bytes; a cut data block leaves the 10 that arrived.
    EXPECT_EQ(t.bytes, TrafficDecoder::Hex(Bytes(c.reply.begin(), c.reply.begin() + static_cast<long>(c.read))));
    EXPECT_EQ(t.headerCrc, c.headerCrc);
    EXPECT_EQ(t.dataCrc, c.dataCrc);
    EXPECT_EQ(t.status, c.status);
    EXPECT_EQ(TrafficDecoder::Severity(frames[1]), c.severity);
  }
}

TEST(TrafficDecoder, AcknowledgementsAndAddressesAreNamed) {
  // sentBytes is nullptr where the request bytes are not compared. ackCheck is what dataCrc must
  // report for the reply.
  struct Case {
    const char* what;
    Bytes reply;
    std::function<void(TestProtocol&, CSerialPort*)> run;
    const char* sentBytes;
    const char* command;
    const char* address;
    const char* item;
    const char* readStatus;
    const char* ackCheck;
    FrameSeverity readSeverity;
  } cases[] = {
      {"long acknowledgement", MakeReply(0, {}, 2, 30000),
       [](TestProtocol& p, CSerialPort* port) {
         uint8_t rx, st;
         // The long acknowledgement request is a bare 7-byte header of length 0, and its reply is
         // a header with no data.
         p.GetLongAck(port, 30000, rx, st);
       },
       "FD 02 00 30 75 00 2C", "GetLongAck", "SN 30000", "", "#0200,No error", "", FrameSeverity::Ok},
      {"short acknowledgement", {0x97},
       [](TestProtocol& p, CSerialPort* port) {
         uint8_t rx, b;
         // The byte 0x97 is accepted as the acknowledgement of serial 30000; 0x98 in the next case
         // is not, and only that case is an error.
         p.GetShortAck(port, 30000, rx, b);
       },
       nullptr, "GetShortAck", "SN 30000", "", "#0200,No error", "ok", FrameSeverity::Ok},
      {"short acknowledgement of another probe", {0x98},
       [](TestProtocol& p, CSerialPort* port) {
         uint8_t rx, b;
         p.GetShortAck(port, 30000, rx, b);
       },
       nullptr, "GetShortAck", "SN 30000", "", "#0200,No error; not the probe's acknowledgement", "bad",
       FrameSeverity::Error},
      {"range question without an answer (no probe there: no fault)", {},
       [](TestProtocol& p, CSerialPort* port) {
         uint8_t rx, b;
         // The range 0xC00000 goes out in the serial field as 00 00 C0. Silence here means no
         // probe in that range, so the frame stays Ok despite No answer.
         p.GetAckForSNRange(port, 0xC00000, rx, b);
       },
       "FD 06 00 00 00 C0 6E", "GetAckForSNRange", "range 0xC00000", "", "#0201,No answer", "", FrameSeverity::Ok},
      {"range question", {0x55},
       [](TestProtocol& p, CSerialPort* port) {
         uint8_t rx, b;
         p.GetAckForSNRange(port, 0x400000, rx, b);
       },
       "FD 06 00 00 00 40 E2", "GetAckForSNRange", "range 0x400000", "", "#0200,No error", "", FrameSeverity::Ok},
      {"negative acknowledgement", MakeReply(0, {0x30, 0x75, 0x00, 0x00}, 8, 30000),
       [](TestProtocol& p, CSerialPort* port) {
         uint8_t rx, st, buf[4];
         // The negative acknowledgement names no serial, which the decoder shows as all probes;
         // its reply carries 4 data bytes.
         p.GetNegativeAck(port, rx, st, 4, buf);
       },
       nullptr, "GetNegativeAck", "all probes", "", "#0200,No error", "ok", FrameSeverity::Ok},
      {"TDR scan", MakeReply(0, Pattern(250, 3), 30, 30000),
       [](TestProtocol& p, CSerialPort* port) {
         uint8_t rx, st;
         TTDRScanOnePoint points[128];
         // The scan request is named from its parameters: points 0 to 49, span 1, 1024
         // measurements.
         p.DoTDRScan(port, 30000, TTDRScanPara{0, 49, 1, 1024}, rx, st, points);
       },
       nullptr, "DoTDRScan", "SN 30000", "points 0-49 span 1 x1024", "#0200,No error", "ok", FrameSeverity::Ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto frames = Exchange({c.reply}, c.run);
    ASSERT_EQ(frames.size(), 2u);
    const FrameTexts sent = TrafficDecoder::Describe(frames[0]);
    const FrameTexts read = TrafficDecoder::Describe(frames[1]);
    // Only cases that give sentBytes compare the request bytes.
    if (c.sentBytes) {
      EXPECT_EQ(sent.bytes, c.sentBytes);
    }
    // The reply is described with the command, address and item of the request it answers, so both
    // frames must agree.
    for (const FrameTexts* t : {&sent, &read}) {
      EXPECT_EQ(t->command, c.command);
      EXPECT_EQ(t->address, c.address);
      EXPECT_EQ(t->item, c.item);
    }
    EXPECT_EQ(read.status, c.readStatus);
    // Where a data block came, dataCrc is its CRC check. For a one-byte reply, it tells whether
    // that byte is the expected acknowledgement.
    EXPECT_EQ(read.dataCrc, c.ackCheck);
    EXPECT_EQ(TrafficDecoder::Severity(frames[1]), c.readSeverity);
  }
}

TEST(TrafficDecoder, ShortWritesAndUnexpectedDataAreErrors) {
  // A port that takes only part of the frame.
  {
    MessageLog quiet;
    std::vector<TrafficFrame> frames;
    TrafficDecoder decoder([&](TrafficFrame&& f) { frames.push_back(std::move(f)); });
    auto previous = SetTrafficObserver([&](const TrafficEvent& e) { decoder.Feed(e); });
    FakeBus bus;
    // The port accepts only 4 bytes of each write, and GetLongAck's request is 7 bytes long.
    bus.line->SetWriteLimit(4);
    TestProtocol protocol;
    uint8_t rx, st;
    protocol.GetLongAck(&bus.port, 30000, rx, st);
    // No Flush here: the sent frame is handed out as soon as it is written, and it is all this
    // block checks.
    SetTrafficObserver(std::move(previous));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(TrafficDecoder::Describe(frames[0]).status, "written 4 of 7 bytes");
    EXPECT_EQ(TrafficDecoder::Severity(frames[0]), FrameSeverity::Error);
  }
  // A data block where none is expected: the receive fails with both statuses 0.
  const auto frames = Exchange({MakeReply(0, Pattern(3, 1), 2, 30000)}, [](TestProtocol& p, CSerialPort* port) {
    uint8_t rx, st;
    p.GetLongAck(port, 30000, rx, st);
  });
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(TrafficDecoder::Describe(frames[1]).status, "#0200,No error; data block not expected");
  EXPECT_EQ(TrafficDecoder::Severity(frames[1]), FrameSeverity::Error);
}

// Behind an echoing adapter the request comes back before the reply: the
// echo is a frame of its own, decoded as the request it repeats, and the
// reply is decoded by itself with the receive's verdict.
TEST(TrafficDecoder, EchoIsAFrameOfItsOwn) {
  std::vector<TrafficFrame> frames;
  TrafficDecoder decoder([&](TrafficFrame&& f) { frames.push_back(std::move(f)); });
  auto sent = [&](const Bytes& b) {
    // Sent events are stamped 0 ms, reads 5 ms and verdicts 9 ms; the verdict carries the
    // receive's rx status.
    decoder.Feed({TrafficDirection::Sent, 0, b.data(), static_cast<int>(b.size()), static_cast<int>(b.size()), 0, 0});
  };
  auto read = [&](const Bytes& b, size_t from, size_t n) {
    decoder.Feed({TrafficDirection::Received, 5, b.data() + from, static_cast<int>(n), static_cast<int>(n), 0, 0});
  };
  auto verdict = [&](uint8_t rx) { decoder.Feed({TrafficDirection::Verdict, 9, nullptr, 0, 0, rx, 0}); };
  // A parameter read: header and data block of the echo, then of the reply.
  const Bytes request = {0xFD, 0x0A, 0x03, 0x30, 0x75, 0x00, 0x9A, 0xFF, 0x00, 0x81};
  const Bytes reply = MakeReply(0, Pattern(2, 1), 10, 30000);
  sent(request);
  // The echo comes back in two reads, a receive of the 7 header bytes and then the 3 of the data
  // block.
  read(request, 0, 7);
  read(request, 7, 3);
  read(reply, 0, 7);
  read(reply, 7, reply.size() - 7);
  verdict(0);
  // Three frames: the request, its echo and the reply.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_TRUE(frames[1].echo);
  EXPECT_EQ(frames[1].bytes, request);
  const FrameTexts echo = TrafficDecoder::Describe(frames[1]);
  EXPECT_EQ(echo.direction, "read");
  EXPECT_EQ(echo.command, "GetSysPara");
  EXPECT_EQ(echo.item, "para 255 item 0");
  // The echo is named like the request it repeats, and it stays Ok since the status reports it
  // dropped.
  EXPECT_EQ(echo.status, "echo of the frame sent (dropped)");
  EXPECT_EQ(TrafficDecoder::Severity(frames[1]), FrameSeverity::Ok);
  EXPECT_FALSE(frames[2].echo);
  EXPECT_EQ(frames[2].bytes, reply);
  // 3 is the 2 data bytes plus the data CRC.
  EXPECT_EQ(frames[2].lengthByte, 3);
  EXPECT_EQ(frames[2].headerCrc, CrcCheck::Ok);
  EXPECT_EQ(frames[2].dataCrc, CrcCheck::Ok);
  EXPECT_TRUE(frames[2].verdictKnown);
  EXPECT_EQ(TrafficDecoder::Severity(frames[2]), FrameSeverity::Ok);

  // A short acknowledgement: its one-byte reply after the echo.
  frames.clear();
  const Bytes question = {0xFD, 0x04, 0x00, 0x30, 0x75, 0x00, 0x00};
  Bytes shortAck = question;
  // Crc8 over the first six bytes fills the seventh, so the echo of this header checks as valid.
  shortAck[6] = Crc8(shortAck.data(), 6);
  const Bytes answer = {ShortAckByte(30000)};
  sent(shortAck);
  // This echo arrives as 1 byte and then 6, unlike the 7 + 3 split above.
  read(shortAck, 0, 1);
  read(shortAck, 1, 6);
  read(answer, 0, 1);
  verdict(0);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_TRUE(frames[1].echo);
  EXPECT_EQ(frames[2].bytes, answer);
  // The single byte after the echo is taken as a one-byte reply, and its acknowledgement check is
  // Ok.
  EXPECT_TRUE(frames[2].oneByteReply);
  EXPECT_EQ(frames[2].dataCrc, CrcCheck::Ok);

  // A reply that only starts like the request is no echo.
  frames.clear();
  sent(request);
  // Only the 7 header bytes come back, and the receive ends with a header-CRC verdict, so a prefix
  // of the request does not make an echo.
  read(request, 0, 7);
  verdict(kRxHeaderCrc);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_FALSE(frames[1].echo);
}

TEST(TrafficDecoder, EventsOutsideAnExchangeAreHandledAlone) {
  std::vector<TrafficFrame> frames;
  TrafficDecoder decoder([&](TrafficFrame&& f) { frames.push_back(std::move(f)); });
  // A verdict with nothing read before it (a receive refused at once) makes no frame.
  decoder.Feed(TrafficEvent{TrafficDirection::Verdict, 5, nullptr, 0, 0, 0, 0});
  EXPECT_TRUE(frames.empty());
  // A reply with no request before it: its own checks, no command.
  const Bytes reply = MakeReply(0, {1, 2}, 10, 30000);
  // The reply arrives in the usual 7 + 3 reads with no Sent event before it, so it has no request
  // to be named after.
  decoder.Feed(TrafficEvent{TrafficDirection::Received, 7, reply.data(), 7, 7, 0, 0});
  decoder.Feed(TrafficEvent{TrafficDirection::Received, 9, reply.data() + 7, 3, 3, 0, 0});
  // A new request hands out the reply still waiting for its verdict.
  const Bytes request = {0xFD, 0x02, 0x00, 0x30, 0x75, 0x00, 0x2C};
  decoder.Feed(TrafficEvent{TrafficDirection::Sent, 20, request.data(), 7, 7, 0, 0});
  // Two frames: the held reply, handed out without a verdict, then the new request.
  ASSERT_EQ(frames.size(), 2u);
  const FrameTexts read = TrafficDecoder::Describe(frames[0]);
  // The held frame keeps the time of its first read, 7, not that of the later read at 9.
  EXPECT_EQ(read.time, "7");
  EXPECT_EQ(read.command, "");
  EXPECT_EQ(read.headerCrc, "ok");
  EXPECT_EQ(read.dataCrc, "ok");
  EXPECT_EQ(read.status, "no verdict");
  // A reply that never got a verdict is a warning even when both CRCs hold.
  EXPECT_EQ(TrafficDecoder::Severity(frames[0]), FrameSeverity::Warning);
  EXPECT_EQ(TrafficDecoder::Describe(frames[1]).command, "GetLongAck");
  // A command number the decoder does not know is named by its number.
  EXPECT_EQ(TrafficDecoder::CommandName(99), "command 99");
}

}  // namespace

// Every range of the probe status at its edges, through a real exchange: 0
// success; 1 to 99 an error whose reply ends at the header; 100 to 199 a
// warning whose data is still read; 200 to 255 passed over as 0. The window
// colours a frame by its severity and --trace prints its status text.
TEST(TrafficDecoder, ProbeStatusRangesAtTheirEdges) {
  // A full reply is 7 header bytes, these 4 data bytes and the CRC, 12 bytes in all; an error
  // reply is read only up to its 7-byte header.
  const Bytes data = Pattern(4, 7);
  auto getFour = [](TestProtocol& p, CSerialPort* port) {
    uint8_t rx, st, buf[4];
    p.GetPara(port, 30000, 12, 3, 1, rx, st, 4, buf);
  };
  struct Case {
    uint8_t status;
    size_t read;  // bytes of the reply the receiver reads
    const char* text;
    FrameSeverity severity;
  } cases[] = {
      {0, 12, "#0200,No error", FrameSeverity::Ok},
      {1, 7, "#0200,No error; probe 1 Received address block invalid", FrameSeverity::Error},
      {60, 7, "#0200,No error; probe 60 Power Voltage is too low", FrameSeverity::Error},
      {99, 7, "#0200,No error; probe 99", FrameSeverity::Error},
      {100, 12, "#0200,No error; probe 100 TDR position is over flow", FrameSeverity::Warning},
      {151, 12, "#0200,No error; probe 151 DAC code is too large!", FrameSeverity::Warning},
      {199, 12, "#0200,No error; probe 199", FrameSeverity::Warning},
      {200, 12, "#0200,No error", FrameSeverity::Ok},
      {255, 12, "#0200,No error", FrameSeverity::Ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("probe status " + std::to_string(c.status));
    // Every case sends the same data, so the status byte is the only difference the receiver and
    // decoder see.
    const Bytes reply = MakeReply(c.status, data, 12, 30000);
    const auto frames = Exchange({reply}, getFour);
    ASSERT_EQ(frames.size(), 2u);
    const TrafficFrame& read = frames[1];
    const Bytes expected(reply.begin(), reply.begin() + static_cast<long>(c.read));
    // Comparing Hex strings makes a mismatch print as readable bytes.
    EXPECT_EQ(TrafficDecoder::Hex(read.bytes), TrafficDecoder::Hex(expected));
    const FrameTexts t = TrafficDecoder::Describe(read);
    EXPECT_EQ(t.status, c.text);
    EXPECT_EQ(TrafficDecoder::Severity(read), c.severity);
    const std::string line = TrafficDecoder::TraceLine(read);
    const std::string tail = std::string(" | ") + c.text;
    // Guards the substr below: for a line shorter than the tail, the start would underflow and
    // substr would throw.
    ASSERT_GE(line.size(), tail.size()) << line;
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  }
}
