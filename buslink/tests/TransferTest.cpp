// Parameter transfers: block splitting, waits, group operations, EEPROM image,
// TDR scan and the complete measurement.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "buslink/tests/TestSupport.h"

using namespace buslink;
using namespace buslink::testing;

namespace {

using Strings = std::vector<std::string>;

// Answers every read with the next block size of the list (data made from the
// block number) and every write with a long acknowledgement.
FakeLine::Responder BlockResponder(std::vector<size_t> sizes) {
  // The counter is held by a shared_ptr, so every copy of the returned responder advances the same
  // position in the list.
  auto next = std::make_shared<size_t>(0);
  return [sizes = std::move(sizes), next](const Frame& frame) -> Bytes {
    // Odd commands are writes here, answered by a long acknowledgement with no data.
    if (frame.Command() % 2 == 1) return MakeReply(0, {});
    const size_t k = (*next)++;
    // Past the end of the list, a read gets an empty reply, which is silence on the line.
    if (k >= sizes.size()) return {};
    // Block k is Pattern(size, k), so a block stored at the wrong offset shows up as a mismatch.
    return MakeReply(0, Pattern(sizes[k], static_cast<uint8_t>(k)));
  };
}

TEST(GetPara, SplitsIntoBlocksOf252) {
  // Reads go out in blocks of at most 252 bytes, and 1024 = 4 x 252 + 16 gives five frames with
  // indexes 0 to 4. A read that fits one block, length 0 included, sends the caller's item 7
  // instead.
  struct Case {
    uint16_t length;
    std::vector<size_t> blocks;
    std::vector<uint8_t> indexes;  // second request byte of each frame
  } cases[] = {
      {36, {36}, {7}},  // one block: the item goes out
      {252, {252}, {7}},
      {253, {252, 1}, {0, 1}},
      {1024, {252, 252, 252, 252, 16}, {0, 1, 2, 3, 4}},
      {0, {}, {7}},
  };
  for (const auto& c : cases) {
    FakeBus bus;
    CProtocol protocol;
    // Length 0 expects no data, so it gets an empty acknowledgement rather than a block from the
    // list.
    bus.line->SetResponder(c.blocks.empty() ? FakeLine::Responder([](const Frame&) { return MakeReply(0, {}); })
                                            : BlockResponder(c.blocks));
    // One byte past the requested length must still be 0xEE after the call, showing nothing was
    // written beyond it.
    Bytes buffer(c.length + 1, 0xEE);
    uint8_t rx, st;
    ASSERT_TRUE(protocol.GetPara(&bus.port, 30000, 12, 255, 7, rx, st, c.length, buffer.data())) << c.length;
    const auto& frames = bus.line->Frames();
    ASSERT_EQ(frames.size(), c.indexes.size()) << c.length;
    for (size_t k = 0; k < frames.size(); ++k) {
      EXPECT_EQ(frames[k].Command(), 12);
      // Each request carries para 255 and then either the item or the block index.
      EXPECT_EQ(frames[k].Data(), (Bytes{255, c.indexes[k]})) << c.length << " block " << k;
    }
    Bytes expected;
    for (size_t k = 0; k < c.blocks.size(); ++k) {
      const Bytes block = Pattern(c.blocks[k], static_cast<uint8_t>(k));
      expected.insert(expected.end(), block.begin(), block.end());
    }
    expected.push_back(0xEE);
    EXPECT_EQ(buffer, expected) << c.length;
  }
}

// For 36 bytes: 10 request bytes, a reply wait of 44 bytes and a 37-byte data block make 91 x 6 =
// 546 ms. Command 18 with para 255 waits 400 ms more; para 3 of the same command does not.
TEST(GetPara, WaitsForTheWholeReplyAndLongerForTheProbeCalibration) {
  struct Case {
    uint8_t command;
    uint8_t para;
    uint64_t waitMs;  // per byte 6: send 10 bytes, reply wait (36+8) bytes, data block 37 bytes
  } cases[] = {
      {12, 255, (10 + 44 + 37) * 6},
      {18, 3, (10 + 44 + 37) * 6},
      {18, 255, (10 + 44 + 37) * 6 + 400},
  };
  for (const auto& c : cases) {
    FakeBus bus;
    CProtocol protocol;
    protocol.SetDelayTimePerByte(6);
    bus.line->SetResponder(BlockResponder({36}));
    uint8_t rx, st, buf[36];
    ASSERT_TRUE(protocol.GetPara(&bus.port, 30000, c.command, c.para, 0, rx, st, 36, buf));
    // SleptMs sums every sleep the protocol asked the fake clock for.
    EXPECT_EQ(bus.clock().SleptMs(), c.waitMs) << int(c.command) << "/" << int(c.para);
  }
}

TEST(GetPara, StopsAtTheFirstFailedBlockAndKeepsWhatCameBefore) {
  FakeBus bus;
  CProtocol protocol;
  // The third block gets probe status 21 and no data, and no fourth request goes out.
  bus.line->Script({MakeReply(0, Pattern(252, 0)), MakeReply(0, Pattern(252, 1)), MakeReply(21, {})});
  Bytes buffer(1024, 0xEE);
  uint8_t rx = 9, st = 9;
  EXPECT_FALSE(protocol.GetPara_NoErrShow(&bus.port, 30000, 12, 255, 0, rx, st, 1024, buffer.data()));
  EXPECT_EQ(bus.line->Frames().size(), 3u);
  // rx 0 and st 21 report a reply that arrived cleanly but carried probe status 21.
  EXPECT_EQ(rx, 0);
  EXPECT_EQ(st, 21);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 252), Pattern(252, 0));
  EXPECT_EQ(Bytes(buffer.begin() + 252, buffer.begin() + 504), Pattern(252, 1));
  // The 520 bytes from offset 504 (1024 - 504) keep their fill.
  EXPECT_EQ(Bytes(buffer.begin() + 504, buffer.end()), Bytes(520, 0xEE));
}

TEST(SetPara, SplitsIntoBlocksOf250) {
  // Writes go in blocks of up to 250 data bytes, and each frame's length byte is the payload + 3
  // for para, index and CRC: 250 gives 253. 501 bytes need three frames, the last with 1 byte.
  struct Case {
    uint16_t length;
    std::vector<size_t> payloads;
    std::vector<uint8_t> indexes;
  } cases[] = {
      {4, {4}, {9}},
      {250, {250}, {9}},
      {300, {250, 50}, {0, 1}},
      {501, {250, 250, 1}, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    FakeBus bus;
    CProtocol protocol;
    bus.line->SetResponder([](const Frame&) { return MakeReply(0, {}); });
    const Bytes data = Pattern(c.length, 77);
    uint8_t rx, st;
    ASSERT_TRUE(protocol.SetPara(&bus.port, 30000, 13, 17, 9, rx, st, c.length, data.data())) << c.length;
    const auto& frames = bus.line->Frames();
    ASSERT_EQ(frames.size(), c.payloads.size()) << c.length;
    size_t offset = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
      EXPECT_TRUE(frames[k].Valid());
      EXPECT_EQ(frames[k].LengthByte(), c.payloads[k] + 3) << c.length << " block " << k;
      // Each frame's data is para 17, the index (item 9 for a single frame), then its slice of the
      // caller's bytes.
      Bytes expected = {17, c.indexes[k]};
      expected.insert(expected.end(), data.begin() + static_cast<long>(offset),
                      data.begin() + static_cast<long>(offset + c.payloads[k]));
      EXPECT_EQ(frames[k].Data(), expected) << c.length << " block " << k;
      offset += c.payloads[k];
    }
  }
}

TEST(SetPara, BroadcastWritesAwaitNoAcknowledgement) {
  FakeBus bus;
  CProtocol protocol;
  const Bytes data = Pattern(300, 1);
  uint8_t rx, st;
  // To serial 0xFFFFFF, 300 bytes go out as 250 + 50 without waiting for any reply, so the read
  // wait stays 0.
  EXPECT_TRUE(protocol.SetPara(&bus.port, 0xFFFFFF, 11, 4, 0, rx, st, 300, data.data()));
  EXPECT_EQ(bus.line->Frames().size(), 2u);
  EXPECT_EQ(bus.clock().ReadWaitMs(), 0u);
}

TEST(SetPara, StopsAtTheFirstUnacknowledgedBlock) {
  FakeBus bus;
  CProtocol protocol;
  // The first block is acknowledged and the second meets silence, so a 600-byte write that needs
  // three frames stops after two.
  bus.line->Script({MakeReply(0, {}), {}});
  const Bytes data = Pattern(600, 1);
  uint8_t rx = 9, st = 9;
  EXPECT_FALSE(protocol.SetPara_NoErrShow(&bus.port, 30000, 13, 255, 0, rx, st, 600, data.data()));
  EXPECT_EQ(bus.line->Frames().size(), 2u);
  // rx 1 with probe status 0: the receive failed and no probe status arrived.
  EXPECT_EQ(rx, 1);
  EXPECT_EQ(st, 0);
}

TEST(SetPara, WholeProbeCalibrationWaitsTwoSecondsPerFrameAndThreeAfterTheLast) {
  FakeBus bus;
  CProtocol protocol;
  bus.line->SetResponder([](const Frame&) { return MakeReply(0, {}); });
  const Bytes data = Pattern(300, 1);
  uint8_t rx, st;
  // Command 19 with para 255, with no delay set, so the default 2 ms per byte applies, as the
  // waits below show.
  ASSERT_TRUE(protocol.SetPara(&bus.port, 30000, 19, 255, 0, rx, st, 300, data.data()));
  const auto& frames = bus.line->Frames();
  ASSERT_EQ(frames.size(), 2u);
  // 2 ms per byte: the 260-byte frame takes 520 ms to send, then 2 s.
  EXPECT_EQ(frames[1].timeMs - frames[0].timeMs, 520u + 2000u);
  // The 60-byte last frame: 120 ms, then 2 s and 1 s more.
  EXPECT_EQ(bus.clock().NowMs() - frames[1].timeMs, 120u + 2000u + 1000u);

  // Other parameters of the group, and other groups, do not wait.
  for (auto [command, para] : {std::pair<uint8_t, uint8_t>{19, 2}, {17, 255}}) {
    FakeBus other;
    other.line->SetResponder([](const Frame&) { return MakeReply(0, {}); });
    ASSERT_TRUE(protocol.SetPara(&other.port, 30000, command, para, 0, rx, st, 300, data.data()));
    EXPECT_EQ(other.clock().SleptMs(), 520u + 120u) << int(command) << "/" << int(para);
  }
}

TEST(Transfers, LengthsBeyond255BlocksAreRefusedBeforeSending) {
  // A transfer may use at most 255 blocks: reads allow 255 x 252 = 64260 bytes and writes 255 x
  // 250 = 63750. One byte more is refused with #0213 before any frame is sent.
  struct Case {
    bool write;
    uint16_t length;
    bool refused;
  } cases[] = {
      {false, 255 * 252, false},
      {false, 255 * 252 + 1, true},
      {false, 65535, true},
      {true, 255 * 250, false},
      {true, 255 * 250 + 1, true},
  };
  for (const auto& c : cases) {
    MessageLog log;
    FakeBus bus;
    CProtocol protocol;
    bus.line->SetResponder([](const Frame& frame) {
      // Writes (command 13) get an acknowledgement, and reads get a full 252-byte block every
      // time.
      return frame.Command() == 13 ? MakeReply(0, {}) : MakeReply(0, Pattern(252, 1));
    });
    // 65535 bytes cover the largest length tried, so the buffer never limits the call.
    std::vector<uint8_t> buffer(65535);
    uint8_t rx, st;
    const int ok = c.write ? protocol.SetPara(&bus.port, 30000, 13, 255, 0, rx, st, c.length, buffer.data())
                           : protocol.GetPara(&bus.port, 30000, 12, 255, 0, rx, st, c.length, buffer.data());
    if (c.refused) {
      EXPECT_FALSE(ok) << c.length;
      EXPECT_TRUE(bus.line->Frames().empty()) << c.length;
      EXPECT_EQ(log.Texts(), Strings{"#0213,Data length needs more than 255 blocks!"}) << c.length;
    } else {
      // Reading the last block gets a 252-byte reply where a shorter one is
      // expected only when the length is not a multiple; here it is.
      EXPECT_TRUE(ok) << c.length;
      EXPECT_EQ(bus.line->Frames().size(), 255u) << c.length;
    }
  }
}

// Which command each group operation uses, and which failures it shows.
struct GroupOp {
  const char* name;
  uint8_t command;
  // Runs the operation on serial 30000, returning its result and filling rx and st.
  std::function<int(CProtocol&, CSerialPort*, uint8_t&, uint8_t&)> call;
  bool showsStatus;     // shows the probe status of a failed transfer
  bool showsSendError;  // a failed write shows "#0210,Send data failed!"
};

std::vector<GroupOp> GroupOps() {
  // Captureless lambdas can reach this static buffer; every operation moves 4 bytes, well inside
  // its 64.
  static uint8_t buf[64];
// #Name gives the operation's name for failure messages. Get and set forms expand alike, with para
// 5, item 0 and length 4.
#define GET_OP(Name, Cmd, Status, Send)                                                       \
  GroupOp{#Name, Cmd,                                                                         \
          [](CProtocol& p, CSerialPort* s, uint8_t& rx, uint8_t& st) {                        \
            return p.Name(s, 30000, 5, 0, rx, st, 4, buf);                                    \
          },                                                                                  \
          Status, Send}
#define SET_OP(Name, Cmd, Status, Send)                                                       \
  GroupOp{#Name, Cmd,                                                                         \
          [](CProtocol& p, CSerialPort* s, uint8_t& rx, uint8_t& st) {                        \
            return p.Name(s, 30000, 5, 0, rx, st, 4, buf);                                    \
          },                                                                                  \
          Status, Send}
  return {
      GET_OP(GetSysPara, 10, true, true),
      SET_OP(SetSysPara, 11, true, true),
      GET_OP(GetDeviceConfig, 12, true, true),
      GET_OP(GetDeviceConfig_NoErrShow, 12, false, false),
      SET_OP(SetDeviceConfig, 13, true, true),
      SET_OP(SetDeviceConfig_NoErrShow, 13, false, false),
      GET_OP(GetDeviceCali, 14, true, true),
      SET_OP(SetDeviceCali, 15, true, true),
      GET_OP(GetProbeConfig, 16, true, true),
      GET_OP(GetProbeConfig_NoErrShow, 16, false, true),
      SET_OP(SetProbeConfig, 17, true, true),
      GET_OP(GetProbeCali, 18, true, true),
      SET_OP(SetProbeCali, 19, true, true),
      GET_OP(GetActionPara, 20, true, true),
      GET_OP(GetActionPara_NoErrShow, 20, false, true),
      SET_OP(SetActionPara, 21, true, true),
      SET_OP(SetActionPara_NoErrShow, 21, false, false),
      GET_OP(GetMeasurePara, 22, true, true),
      GET_OP(GetMeasurePara_NoErrShow, 22, false, false),
      SET_OP(SetMeasurePara, 23, true, true),
      GET_OP(GetTpMoist, 24, true, true),
      SET_OP(SetTpMoist, 25, true, true),
      GET_OP(GetApplPara, 40, true, true),
      SET_OP(SetApplPara, 41, true, true),
      GET_OP(GetStatisPara, 42, true, true),
      GET_OP(GetStatisPara_NoErrShow, 42, false, true),
      GET_OP(GetErrorPara, 44, true, true),
      GroupOp{"GetEPRImage", 60,
              [](CProtocol& p, CSerialPort* s, uint8_t& rx, uint8_t& st) {
                // The EEPROM image calls take no para or item; their requests carry para 255, as
                // the test below checks.
                return p.GetEPRImage(s, 30000, rx, st, 4, buf);
              },
              true, true},
      GroupOp{"SetEPRImage", 61,
              [](CProtocol& p, CSerialPort* s, uint8_t& rx, uint8_t& st) {
                return p.SetEPRImage(s, 30000, rx, st, 4, buf);
              },
              true, true},
  };
#undef GET_OP
#undef SET_OP
}

TEST(GroupOperations, UseTheirCommandsAndSucceedOnAGoodReply) {
  for (const auto& op : GroupOps()) {
    MessageLog log;
    FakeBus bus;
    CProtocol protocol;
    bus.line->SetResponder([](const Frame& frame) {
      // Odd commands are acknowledged and even ones get the 4 bytes asked for, so each operation
      // needs exactly one frame.
      return frame.Command() % 2 ? MakeReply(0, {}) : MakeReply(0, {1, 2, 3, 4});
    });
    uint8_t rx, st;
    EXPECT_TRUE(op.call(protocol, &bus.port, rx, st)) << op.name;
    ASSERT_EQ(bus.line->Frames().size(), 1u) << op.name;
    EXPECT_EQ(bus.line->Frames()[0].Command(), op.command) << op.name;
    const Bytes data = bus.line->Frames()[0].Data();
    // Commands 60 and above are the two image operations.
    const bool image = op.command >= 60;
    EXPECT_EQ(data[0], image ? 255 : 5) << op.name;
    EXPECT_EQ(data[1], 0) << op.name;
    EXPECT_TRUE(log.Texts().empty()) << op.name;
  }
}

TEST(GroupOperations, ShowStatusesOnlyInTheShowingForms) {
  for (const auto& op : GroupOps()) {
    MessageLog log;
    FakeBus bus;
    CProtocol protocol;
    // A single reply with probe status 21 and no data fails every operation the same way.
    bus.line->Script({MakeReply(21, {})});
    uint8_t rx = 9, st = 9;
    EXPECT_FALSE(op.call(protocol, &bus.port, rx, st)) << op.name;
    EXPECT_EQ(rx, 0) << op.name;
    EXPECT_EQ(st, 21) << op.name;
    // Showing forms put up one message with the probe status and its text; quiet forms put up
    // none.
    EXPECT_EQ(log.Texts(), op.showsStatus ? Strings{"Nelo Error:21 Parameter number isn't in table"} : Strings{})
        << op.name;
  }
}

TEST(GroupOperations, FailedWriteShowsSendFailureExceptInQuietForms) {
  for (const auto& op : GroupOps()) {
    MessageLog log;
    FakeBus bus;
    CProtocol protocol;
    // The port accepts nothing, so every operation's first write fails.
    bus.line->SetWriteLimit(0);
    uint8_t rx, st;
    EXPECT_FALSE(op.call(protocol, &bus.port, rx, st)) << op.name;
    // Some quiet reads, such as GetProbeConfig_NoErrShow, still show the send failure;
    // showsSendError records which forms do.
    EXPECT_EQ(log.Texts(), op.showsSendError ? Strings{"#0210,Send data failed!"} : Strings{}) << op.name;
  }
}

// --- TDR scan ---

Bytes TDRPoints(int first, int count) {
  // Point i holds level first + i and transit time 1000 x (first + i) as raw struct bytes, so the
  // scan's output can be checked point by point.
  Bytes out;
  for (int i = 0; i < count; ++i) {
    TTDRScanOnePoint point{static_cast<uint8_t>(first + i), 1000 * (first + i)};
    const Bytes b = AsBytes(point);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

TEST(TDRScan, SplitsIntoChunksOf50Points) {
  // Chunks hold up to 50 points. Each request carries start, end, span and measNum low byte first
  // (1024 as 00 04), with end = start + points x span - 1, e.g. 10 + 4 x 3 - 1 = 21. A chunk waits
  // points x (120 x measNum / 1000 + 1) + 2000 ms in integer math, e.g. 50 x 123 + 2000 = 8150.
  struct Case {
    uint8_t start, end, span;
    uint16_t measNum;
    std::vector<Bytes> requests;
    std::vector<int> points;
    std::vector<uint64_t> waits;  // from each request to its reply read
  } cases[] = {
      {0, 127, 1, 1024,
       {{0, 49, 1, 0x00, 0x04}, {50, 99, 1, 0x00, 0x04}, {100, 127, 1, 0x00, 0x04}},
       {50, 50, 28},
       {8150, 8150, 123 * 28 + 2000}},
      {0, 127, 2, 10,
       {{0, 99, 2, 10, 0}, {100, 127, 2, 10, 0}},
       {50, 14},
       {(1 + 1) * 50 + 2000, (1 + 1) * 14 + 2000}},  // 120 * 10 / 1000 = 1
      {5, 5, 1, 300, {{5, 5, 1, 0x2C, 0x01}}, {1}, {(36 + 1) * 1 + 2000}},
      {10, 20, 3, 0, {{10, 21, 3, 0, 0}}, {4}, {4 + 2000}},
      // The last chunk's end would be 256: it stays at 255 rather than wrap to 0.
      {1, 255, 2, 0,
       {{1, 100, 2, 0, 0}, {101, 200, 2, 0, 0}, {201, 255, 2, 0, 0}},
       {50, 50, 28},
       {50 + 2000, 50 + 2000, 28 + 2000}},
  };
  for (const auto& c : cases) {
    MessageLog log;
    FakeBus bus;
    CProtocol protocol;
    protocol.SetDelayTimePerByte(0);  // leaves only the scan waits on the clock
    int sent = 0;
    std::vector<int> chunkSizes = c.points;
    bus.line->SetResponder([&](const Frame&) {
      // Chunk k answers with levels starting at 50k, so level i lands at index i only if chunks
      // are stored back to back.
      const int first = 50 * sent;
      return MakeReply(0, TDRPoints(first, chunkSizes[static_cast<size_t>(sent++)]));
    });
    TTDRScanPara para{c.start, c.end, c.span, c.measNum};
    std::vector<TTDRScanOnePoint> points(128);
    uint8_t rx, st;
    ASSERT_TRUE(protocol.DoTDRScan(&bus.port, 30000, para, rx, st, points.data())) << int(c.span);
    const auto& frames = bus.line->Frames();
    ASSERT_EQ(frames.size(), c.requests.size());
    int total = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
      EXPECT_EQ(frames[k].Command(), 30);
      EXPECT_EQ(frames[k].Data(), c.requests[k]) << "chunk " << k;
      // A chunk's wait runs to the next request, or for the last one to the clock's final time.
      const uint64_t until = k + 1 < frames.size() ? frames[k + 1].timeMs : bus.clock().NowMs();
      EXPECT_EQ(until - frames[k].timeMs, c.waits[k]) << "chunk " << k;
      total += c.points[k];
    }
    // TDRPointCount must match the points delivered: 128 for 0 to 127 at span 1, and 4 for 10 to
    // 20 at span 3.
    EXPECT_EQ(CProtocol::TDRPointCount(para), total);
    for (int i = 0; i < total; ++i) {
      EXPECT_EQ(points[static_cast<size_t>(i)].TDRLevel, i);
      const int32_t transit = points[static_cast<size_t>(i)].TransitTime;
      EXPECT_EQ(transit, 1000 * i);
    }
    EXPECT_TRUE(log.Texts().empty());
  }
}

// The scan observer hears a TDR scan before each chunk and about once a
// second while the probe measures; the waits stay as they are, and a no ends
// the scan at once.
TEST(TDRScan, ObserverHearsTheChunksAndMayEndTheWait) {
  struct Case {
    // endAtChunk picks the step whose observer call may refuse, and endAfterMs is how far into
    // that chunk's wait the refusal comes.
    const char* name;
    int endAtChunk;      // -1: never
    uint64_t endAfterMs;  // into that chunk's wait
    size_t requests;
    bool ok;
  } cases[] = {
      {"to the end", -1, 0, 3, true},
      {"ended before the first chunk", 0, 0, 0, false},
      {"ended 3 s into the second chunk's wait", 1, 3000, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageLog log;
    FakeBus bus;
    CProtocol protocol;
    protocol.SetDelayTimePerByte(0);
    int sent = 0;
    const int sizes[] = {50, 50, 28};
    bus.line->SetResponder([&](const Frame&) {
      const int chunk = sent++;
      return MakeReply(0, TDRPoints(50 * chunk, sizes[chunk]));
    });
    std::vector<ScanProgress> heard;
    auto previous = SetScanObserver([&](const ScanProgress& p) {
      heard.push_back(p);
      // Calls for other steps always go on. For the chosen step, the scan goes on while the time
      // since that chunk's request is under endAfterMs; with endAfterMs 0, only once that request
      // has gone out, so step 0 refuses before any frame.
      if (p.step != c.endAtChunk) return true;
      const uint64_t since = bus.line->Frames().size() > static_cast<size_t>(p.step)
                                 ? bus.clock().NowMs() - bus.line->Frames()[static_cast<size_t>(p.step)].timeMs
                                 : 0;
      return since < c.endAfterMs || (c.endAfterMs == 0 && bus.line->Frames().size() > static_cast<size_t>(p.step));
    });
    TTDRScanPara para{0, 127, 1, 1024};
    std::vector<TTDRScanOnePoint> points(128);
    uint8_t rx = 9, st = 9;
    const int ok = protocol.DoTDRScan(&bus.port, 30000, para, rx, st, points.data());
    SetScanObserver(std::move(previous));
    EXPECT_EQ(ok != 0, c.ok);
    ASSERT_EQ(bus.line->Frames().size(), c.requests);
    EXPECT_TRUE(log.Texts().empty()) << "an ended scan shows nothing";
    for (const auto& p : heard) EXPECT_EQ(p.stage, ScanStage::TDRChunks);
    if (c.ok) {
      // Before each chunk, then after each whole second of its wait: 8 times
      // in 8150 ms, 5 times in the last chunk's 5444 ms.
      ASSERT_EQ(heard.size(), 9u + 9u + 6u);
      EXPECT_EQ(heard[0].step, 0);
      EXPECT_EQ(heard[0].steps, 3);
      EXPECT_EQ(heard[9].step, 1);
      EXPECT_EQ(heard[9].found, 50);
      EXPECT_EQ(heard[18].step, 2);
      EXPECT_EQ(heard[18].found, 100);
      EXPECT_EQ(bus.line->Frames()[1].timeMs - bus.line->Frames()[0].timeMs, 8150u) << "the wait is unchanged";
      EXPECT_EQ(points[127].TDRLevel, 127);
    } else if (c.requests == 2) {
      // At 3000 ms into the second wait the observer refuses, and the scan ends with rx and st
      // both 0.
      EXPECT_EQ(bus.clock().NowMs() - bus.line->Frames()[1].timeMs, 3000u) << "ended within a second";
      EXPECT_EQ(rx, 0);
      EXPECT_EQ(st, 0);
    }
  }
}

TEST(TDRScan, InvalidParametersAreRefusedBeforeSending) {
  struct Case {
    uint8_t start, end, span;
  } cases[] = {
      {10, 5, 1},    // end below start
      {255, 55, 1},  // end below start, count wraps to 57 in 8 bits
      {0, 128, 1},   // 129 points
      {0, 255, 1},   // 256 points
      {0, 127, 0},   // no span
      {5, 5, 0},
  };
  // Both forms refuse the same parameters before sending; only DoTDRScan shows #0211.
  for (const auto& c : cases) {
    for (bool quiet : {false, true}) {
      MessageLog log;
      FakeBus bus;
      CProtocol protocol;
      TTDRScanPara para{c.start, c.end, c.span, 1};
      std::vector<TTDRScanOnePoint> points(128);
      uint8_t rx, st;
      const int ok = quiet ? protocol.DoTDRScan_NoErrShow(&bus.port, 30000, para, rx, st, points.data())
                           : protocol.DoTDRScan(&bus.port, 30000, para, rx, st, points.data());
      EXPECT_FALSE(ok) << int(c.start) << ".." << int(c.end) << "/" << int(c.span);
      EXPECT_TRUE(bus.line->Frames().empty());
      EXPECT_EQ(log.Texts(), quiet ? Strings{} : Strings{"#0211,TDR scan parameters are false!"});
    }
  }
}

TEST(TDRScan, FailedChunkEndsTheScan) {
  FakeBus bus;
  CProtocol protocol;
  // The first chunk succeeds and the second carries probe status 25, so no third request goes out.
  bus.line->Script({MakeReply(0, TDRPoints(0, 50)), MakeReply(25, {})});
  TTDRScanPara para{0, 127, 1, 1};
  std::vector<TTDRScanOnePoint> points(128);
  uint8_t rx, st;
  EXPECT_FALSE(protocol.DoTDRScan(&bus.port, 30000, para, rx, st, points.data()));
  EXPECT_EQ(bus.line->Frames().size(), 2u);
  EXPECT_EQ(st, 25);
}

// --- complete measurement ---

// A probe that clears its start flag (action parameter 6) after some polls.
struct MeasuringProbe {
  // The value -1 never clears the flag, so polling runs out.
  int pollsUntilDone;  // -1: never
  int polls = 0;
  TMeasurePara result{};

  // Answers write command 21 with an acknowledgement. Reads of command 20 para 6 get the start
  // flag, 1 until pollsUntilDone polls are made and 0 from then on; command 22 para 255 returns
  // result, and anything else gets silence.
  Bytes Answer(const Frame& frame) {
    const Bytes data = frame.Data();
    if (frame.Command() == 21) return MakeReply(0, {});
    if (frame.Command() == 20 && data[0] == 6) {
      ++polls;
      const bool done = pollsUntilDone >= 0 && polls >= pollsUntilDone;
      return MakeReply(0, {static_cast<uint8_t>(done ? 0 : 1)});
    }
    if (frame.Command() == 22 && data[0] == 255) return MakeReply(0, AsBytes(result));
    return {};
  }
};

TEST(Measurement, PollsEverySecondUntilTheProbeIsDone) {
  for (bool quiet : {false, true}) {
    MessageLog log;
    FakeBus bus;
    CNeloProtocol protocol;
    // Done on the third poll, so the start, three polls and the result read make five frames.
    MeasuringProbe probe{3};
    probe.result.MesCount = 17;
    probe.result.t = 512.5f;
    probe.result.CompMatTemp = 21.25f;
    probe.result.Info2 = 4.0f;
    bus.line->SetResponder([&](const Frame& f) { return probe.Answer(f); });
    TMeasurePara para{};
    ASSERT_TRUE(quiet ? protocol.GetAllMeasData_NoErrShow(&bus.port, 30000, &para)
                      : protocol.GetAllMeasData(&bus.port, 30000, &para));
    EXPECT_EQ(std::memcmp(&para, &probe.result, sizeof(para)), 0);
    const auto& frames = bus.line->Frames();
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].Command(), 21);
    // The start writes para 6, item 0, value 1.
    EXPECT_EQ(frames[0].Data(), (Bytes{6, 0, 1}));
    EXPECT_EQ(frames[1].Command(), 20);
    // Between polls: 1 s plus 21 bytes at the default 2 ms per byte, 1042 ms.
    EXPECT_EQ(frames[2].timeMs - frames[1].timeMs, 1000u + (10 + 9 + 2) * 2u);
    // The result is read as para 255, item 0.
    EXPECT_EQ(frames[4].Data(), (Bytes{255, 0}));
    EXPECT_TRUE(log.Texts().empty());

    TMeasureData data{};
    // Reset so that GetMeasureData again needs three polls before it reads the result.
    probe.polls = 0;
    ASSERT_TRUE(quiet ? protocol.GetMeasureData_NoErrShow(&bus.port, 30000, &data)
                      : protocol.GetMeasureData(&bus.port, 30000, &data));
    EXPECT_EQ(data.t, 512.5f);
    EXPECT_EQ(data.CompMatTemp, 21.25f);
  }
}

TEST(Measurement, GivesUpAfterTwentyPolls) {
  for (bool quiet : {false, true}) {
    MessageLog log;
    FakeBus bus;
    CNeloProtocol protocol;
    MeasuringProbe probe{-1};
    bus.line->SetResponder([&](const Frame& f) { return probe.Answer(f); });
    TMeasureData data{};
    data.t = 7.0f;
    EXPECT_FALSE(quiet ? protocol.GetMeasureData_NoErrShow(&bus.port, 30000, &data)
                       : protocol.GetMeasureData(&bus.port, 30000, &data));
    // Twenty polls follow the start write, 21 frames in all, and then the call gives up with the
    // caller's data untouched.
    EXPECT_EQ(probe.polls, 20);
    EXPECT_EQ(bus.line->Frames().size(), 21u);
    // Each poll waits about a second, so giving up falls between 20 and 22 s.
    EXPECT_GE(bus.clock().NowMs(), 20000u);
    EXPECT_LT(bus.clock().NowMs(), 22000u);
    EXPECT_EQ(data.t, 7.0f);
    EXPECT_EQ(log.Texts(), quiet ? Strings{} : Strings{"#0212,The measurement is timeout!"});
  }
}

TEST(Measurement, FailedStartOrPollEndsAtOnce) {
  // A refused start write ends after one frame with the probe's status text; a silent first poll
  // ends after two frames with the line error.
  struct Case {
    std::vector<Bytes> script;
    size_t frames;
    Strings texts;
  } cases[] = {
      {{MakeReply(24, {})}, 1, {"Nelo Error:24 Parameter is not writable"}},
      {{MakeReply(0, {}), {}}, 2, {"Kavr Error: #0201,No answer"}},
  };
  for (const auto& c : cases) {
    MessageLog log;
    FakeBus bus;
    CProtocol protocol;
    bus.line->Script(c.script);
    TMeasurePara para{};
    EXPECT_FALSE(protocol.GetAllMeasData(&bus.port, 30000, &para));
    EXPECT_EQ(bus.line->Frames().size(), c.frames);
    EXPECT_EQ(log.Texts(), c.texts);
  }
}

}  // namespace
