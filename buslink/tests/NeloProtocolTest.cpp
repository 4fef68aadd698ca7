// CNeloProtocol members: parameter numbers, widths, checks, read-modify-write
// and the wait for an event.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <array>
#include <map>
#include <string>

#include "buslink/tests/TestSupport.h"

using namespace buslink;
using namespace buslink::testing;

namespace {

using Strings = std::vector<std::string>;

// A probe keeping parameter values per (read command, parameter): reads answer
// with the stored bytes, writes (read command + 1) store the data.
struct ParamProbe {
  // Keyed by (read command, parameter number) and holding the payload bytes. A write is stored
  // under its command minus one, so a later read of the same parameter gets back exactly what the
  // setter sent.
  std::map<std::pair<uint8_t, uint8_t>, Bytes> values;
  // When set, this runs first for every frame. A non-empty reply from it is used as is, and an
  // empty one falls through to the stored values.
  std::function<Bytes(const Frame&)> override;

  // Frame data starts with the parameter number and a second byte, then the payload. An even
  // command is a read and an odd command is a write. For example, command 41 with data {3, 0,
  // 0x2C, 0x01} stores {0x2C, 0x01} under (40, 3).
  Bytes Answer(const Frame& frame) {
    if (override) {
      Bytes reply = override(frame);
      if (!reply.empty()) return reply;
    }
    const Bytes data = frame.Data();
    // A frame with fewer than two data bytes gets an empty reply, which the tests elsewhere script
    // as no answer at all.
    if (data.size() < 2) return {};
    if (frame.Command() % 2 == 0) {
      auto it = values.find({frame.Command(), data[0]});
      // An unknown parameter is answered with status 21 and no data, which the caller counts as a
      // failed read.
      if (it == values.end()) return MakeReply(21, {});
      return MakeReply(0, it->second);
    }
    // Command() minus one is computed as an int, so the cast is needed to build the uint8_t key.
    values[{static_cast<uint8_t>(frame.Command() - 1), data[0]}] = Bytes(data.begin() + 2, data.end());
    return MakeReply(0, {});
  }
};

// One accessor pair under test. The value's length must match the width the accessors use, because
// Set copies that many bytes out of it. A null set marks a read-only parameter, which the write
// test skips.
struct Member {
  const char* name;
  uint8_t readCommand;
  uint8_t para;
  Bytes value;  // the value's bytes on the wire
  std::function<int(CNeloProtocol&, CSerialPort*, Bytes&)> get;
  std::function<int(CNeloProtocol&, CSerialPort*, const Bytes&)> set;
};

// The bytes AsBytes gives for a value. They serve both as what the probe stores and as what the
// frame payload must equal.
template <typename T>
Bytes B(T v) {
  return AsBytes(v);
}

// Wraps a getter of the form (port, timeout, T*) into a common signature so that all members fit
// one table. The value starts zeroed, so a failed read still yields sizeof(T) bytes to compare.
template <typename T, typename Getter>
std::function<int(CNeloProtocol&, CSerialPort*, Bytes&)> Get(Getter g) {
  return [g](CNeloProtocol& p, CSerialPort* s, Bytes& out) {
    T v{};
    const int ok = (p.*g)(s, 30000, &v);
    out = AsBytes(v);
    return ok;
  };
}

// Copies sizeof(T) bytes from the start of in, so in must hold at least that many bytes.
template <typename T, typename Setter>
std::function<int(CNeloProtocol&, CSerialPort*, const Bytes&)> Set(Setter f) {
  return [f](CNeloProtocol& p, CSerialPort* s, const Bytes& in) {
    T v{};
    std::memcpy(&v, in.data(), sizeof(T));
    return (p.*f)(s, 30000, v);
  };
}

// Coefficient getters fill six floats, so the result is always 24 bytes.
std::function<int(CNeloProtocol&, CSerialPort*, Bytes&)> GetCoeffs(int (CNeloProtocol::*g)(CSerialPort*, uint32_t,
                                                                                            float*)) {
  return [g](CNeloProtocol& p, CSerialPort* s, Bytes& out) {
    float v[6] = {};
    const int ok = (p.*g)(s, 30000, v);
    out.assign(reinterpret_cast<uint8_t*>(v), reinterpret_cast<uint8_t*>(v) + 24);
    return ok;
  };
}

// Requires 24 input bytes, the six floats the setter takes.
std::function<int(CNeloProtocol&, CSerialPort*, const Bytes&)> SetCoeffs(
    int (CNeloProtocol::*f)(CSerialPort*, uint32_t, const float*)) {
  return [f](CNeloProtocol& p, CSerialPort* s, const Bytes& in) {
    float v[6];
    std::memcpy(v, in.data(), 24);
    return (p.*f)(s, 30000, v);
  };
}

// Each macro expands to two initializers, getter then setter, filling the last two fields of a
// Member.
#define U8(G, S) Get<uint8_t>(&CNeloProtocol::G), Set<uint8_t>(&CNeloProtocol::S)
#define U16(G, S) Get<uint16_t>(&CNeloProtocol::G), Set<uint16_t>(&CNeloProtocol::S)
#define F32(G, S) Get<float>(&CNeloProtocol::G), Set<float>(&CNeloProtocol::S)

// Reads use commands 12, 16, 18, 20, 22 and 40. Several entries share a parameter, such as the
// quiet and normal Event accessors or the 8-bit and 16-bit keep times on 40/7 and 40/8, so each
// variant is checked to send its own width.
std::vector<Member> Members() {
  // Six floats give a 24-byte value, the width the coefficient accessors read and write.
  const Bytes coeffs = B(std::array<float, 6>{1.5f, -2.0f, 0.25f, 8.0f, 1e-3f, 3.0f});
  return {
      {"MeasTimes", 12, 2, {9}, U8(GetMeasTimes, SetMeasTimes)},
      {"SleepTimeOfModeC", 12, 3, B<uint32_t>(0x01020304), Get<uint32_t>(&CNeloProtocol::GetSleepTimeOfModeC),
       Set<uint32_t>(&CNeloProtocol::SetSleepTimeOfModeC)},
      {"WaitTimeOfModeB", 12, 4, B<uint16_t>(0x0A0B), U16(GetWaitTimeOfModeB, SetWaitTimeOfModeB)},
      {"AnalogOutputPara", 12, 14, {3}, U8(GetAnalogOutputPara, SetAnalogOutputPara)},
      {"DefaultMeasureMode", 12, 19, {2}, U8(GetDefaultMeasureMode, SetDefaultMeasureMode)},
      {"Bus", 12, 24, {1}, U8(GetBus, SetBus)},
      {"MeasureMode", 12, 1, {1}, U8(GetMeasureMode, SetMeasureMode)},
      {"GradientHighLowDist", 16, 3, {7}, Get<uint8_t>(&CNeloProtocol::GetGradientHighLowDist), nullptr},
      {"MatTempSensorCoeff", 16, 13, coeffs, GetCoeffs(&CNeloProtocol::GetMatTempSensorCoeff),
       SetCoeffs(&CNeloProtocol::SetMatTempSensorCoeff)},
      {"GradientPulse", 16, 16, B<int8_t>(-5), Get<int8_t>(&CNeloProtocol::GetGradientPulse),
       Set<int8_t>(&CNeloProtocol::SetGradientPulse)},
      {"StdCoeffs", 18, 2, coeffs, GetCoeffs(&CNeloProtocol::GetStdCoeffs), SetCoeffs(&CNeloProtocol::SetStdCoeffs)},
      {"DefaultCalItem", 18, 3, {12}, U8(GetDefaultCalItem, SetDefaultCalItem)},
      {"Event", 20, 3, {4}, U8(GetEvent, SetEvent)},
      {"Event quiet", 20, 3, {5}, U8(GetEvent_NoErrShow, SetEvent_NoErrShow)},
      {"SleepMode", 20, 5, {1}, U8(GetSleepMode, SetSleepMode)},
      {"ActCalItem", 20, 7, {15}, U8(GetActCalItem, SetActCalItem)},
      {"Moisture", 22, 10, B(12.5f), Get<float>(&CNeloProtocol::GetMoisture), nullptr},
      {"TDRValue", 22, 11, B(-0.75f), Get<float>(&CNeloProtocol::GetTDRValue), nullptr},
      {"AverageMode", 40, 1, {2}, U8(GetAverageMode, SetAverageMode)},
      {"KalmannWithBoost", 40, 2, {1}, U8(GetKalmannWithBoost, SetKalmannWithBoost)},
      {"AverageTime", 40, 3, B<uint16_t>(300), U16(GetAverageTime, SetAverageTime)},
      {"NoMaterialDelay", 40, 4, B<uint16_t>(1200), U16(GetNoMaterialDelay, SetNoMaterialDelay)},
      {"UpperLimitKeepTime 16", 40, 7, B<uint16_t>(513),
       U16(GetUpperLimitKeepTime_UINT16, SetUpperLimitKeepTime_UINT16)},
      {"UpperLimitKeepTime 8", 40, 7, {200}, U8(GetUpperLimitKeepTime_UINT8, SetUpperLimitKeepTime_UINT8)},
      {"LowerLimitKeepTime 16", 40, 8, B<uint16_t>(1025),
       U16(GetLowerLimitKeepTime_UINT16, SetLowerLimitKeepTime_UINT16)},
      {"LowerLimitKeepTime 8", 40, 8, {100}, U8(GetLowerLimitKeepTime_UINT8, SetLowerLimitKeepTime_UINT8)},
      {"Boost", 40, 13, B(1.25f), F32(GetBoost, SetBoost)},
      {"Offset", 40, 14, B(-3.5f), F32(GetOffset, SetOffset)},
      {"OffsetFactor", 40, 15, {4}, U8(GetOffsetFactor, SetOffsetFactor)},
      {"InvalidMeasCount", 40, 16, {6}, U8(GetInvalidMeasCount, SetInvalidMeasCount)},
      {"Weight", 40, 17, B<uint16_t>(4000), U16(GetWeight, SetWeight)},
      {"MoistStdDevCnt", 40, 18, {8}, U8(GetMoistStdDevCnt, SetMoistStdDevCnt)},
  };
}

// A fresh bus, probe and log for each member keep frames and texts from one member out of the
// next.
TEST(Members, ReadTheirParameterWithItsWidth) {
  for (const auto& m : Members()) {
    MessageLog log;
    FakeBus bus;
    CNeloProtocol protocol;
    ParamProbe probe;
    // Without this entry the probe would answer with status 21 and the getter would fail.
    probe.values[{m.readCommand, m.para}] = m.value;
    bus.line->SetResponder([&](const Frame& f) { return probe.Answer(f); });
    Bytes out;
    ASSERT_TRUE(m.get(protocol, &bus.port, out)) << m.name;
    EXPECT_EQ(out, m.value) << m.name;
    // Exactly one frame means the getter reads once and sends no other request before or after.
    ASSERT_EQ(bus.line->Frames().size(), 1u) << m.name;
    EXPECT_EQ(bus.line->Frames()[0].Command(), m.readCommand) << m.name;
    // The request carries only the parameter number and a zero byte.
    EXPECT_EQ(bus.line->Frames()[0].Data(), (Bytes{m.para, 0})) << m.name;
    EXPECT_TRUE(log.Texts().empty()) << m.name;
  }
}

// Only the last frame is checked, since a setter may read before it writes, as SetMeasureMode
// does.
TEST(Members, WriteTheirParameterWithItsWidth) {
  for (const auto& m : Members()) {
    if (!m.set) continue;
    MessageLog log;
    FakeBus bus;
    CNeloProtocol protocol;
    ParamProbe probe;
    // Stored as mode 0, so setting MeasureMode to 1 is a change and its write is actually sent.
    probe.values[{12, 1}] = {0};  // the measuring mode is read before it is set
    bus.line->SetResponder([&](const Frame& f) { return probe.Answer(f); });
    ASSERT_TRUE(m.set(protocol, &bus.port, m.value)) << m.name;
    const Frame& last = bus.line->Frames().back();
    // The write command is always the member's read command plus one.
    EXPECT_EQ(last.Command(), m.readCommand + 1) << m.name;
    // Expected payload: parameter number, zero byte, then the value bytes in the width under test.
    Bytes expected = {m.para, 0};
    expected.insert(expected.end(), m.value.begin(), m.value.end());
    EXPECT_EQ(last.Data(), expected) << m.name;
    EXPECT_TRUE(log.Texts().empty()) << m.name;
  }
}

// The scripted reply carries status 24. The failure must be logged exactly once, with the status
// and its text, and not again by the setter.
TEST(Members, FailedTransferShowsItsStatusOnce) {
  MessageLog log;
  FakeBus bus;
  CNeloProtocol protocol;
  bus.line->Script({MakeReply(24, {})});
  EXPECT_FALSE(protocol.SetWeight(&bus.port, 30000, 5));
  EXPECT_EQ(log.Texts(), Strings{"Nelo Error:24 Parameter is not writable"});
}

// The frame count shows the rule. With current 1 and wanted 1 only the read is sent, while 0 to 2
// and 2 to 0 are each a read followed by a write. The quiet variant follows the same rule.
TEST(MeasureMode, SetReadsFirstAndWritesOnlyAChange) {
  struct Case {
    uint8_t current;
    uint8_t wanted;
    size_t frames;
  } cases[] = {{1, 1, 1}, {0, 2, 2}, {2, 0, 2}};
  for (const auto& c : cases) {
    for (bool quiet : {false, true}) {
      FakeBus bus;
      CNeloProtocol protocol;
      ParamProbe probe;
      probe.values[{12, 1}] = {c.current};
      bus.line->SetResponder([&](const Frame& f) { return probe.Answer(f); });
      ASSERT_TRUE(quiet ? protocol.SetMeasureMode_NoErrShow(&bus.port, 30000, c.wanted)
                        : protocol.SetMeasureMode(&bus.port, 30000, c.wanted));
      EXPECT_EQ(bus.line->Frames().size(), c.frames);
      // Whatever the case, the first frame is the read of the current mode.
      EXPECT_EQ(bus.line->Frames()[0].Command(), 12);
      // The stored mode ends at the wanted value, whether it was written or was already there.
      EXPECT_EQ((probe.values[{12, 1}]), Bytes{c.wanted});
    }
  }
}

// A single empty reply is scripted. The set stops after its one read frame and logs only the
// no-answer text.
TEST(MeasureMode, FailedReadWritesNothing) {
  FakeBus bus;
  CNeloProtocol protocol;
  MessageLog log;
  bus.line->Script({{}});
  EXPECT_FALSE(protocol.SetMeasureMode(&bus.port, 30000, 1));
  EXPECT_EQ(bus.line->Frames().size(), 1u);
  EXPECT_EQ(log.Texts(), Strings{"Kavr Error: #0201,No answer"});
}

// Range checks refuse before anything is sent.
TEST(RangeChecks, RefuseBeforeAnyTransfer) {
  // Message texts expected for each kind of refused value.
  const char* mode = "#0305,Only Mode A(0),B(1) and C(2) can be set!";
  const char* event = "#0304,This event can not be set!";
  const char* item = "#0307,The calibration item should be from 0 to 15!";
  // Never sent, since every call that uses it is expected to be refused.
  float coeffs[6] = {};
  struct Case {
    const char* name;
    std::function<int(CNeloProtocol&, CSerialPort*)> call;
    bool refused;
    const char* message;
  } cases[] = {
      {"mode 3", [](CNeloProtocol& p, CSerialPort* s) { return p.SetMeasureMode(s, 1, 3); }, true, mode},
      {"mode 255 (-1)", [](CNeloProtocol& p, CSerialPort* s) { return p.SetMeasureMode(s, 1, 255); }, true, mode},
      {"quiet mode 3", [](CNeloProtocol& p, CSerialPort* s) { return p.SetMeasureMode_NoErrShow(s, 1, 3); }, true,
       nullptr},
      {"default mode 3", [](CNeloProtocol& p, CSerialPort* s) { return p.SetDefaultMeasureMode(s, 1, 3); }, true,
       mode},
      {"default mode 2", [](CNeloProtocol& p, CSerialPort* s) { return p.SetDefaultMeasureMode(s, 1, 2); }, false,
       nullptr},
      {"event 6", [](CNeloProtocol& p, CSerialPort* s) { return p.SetEvent(s, 1, 6); }, true, event},
      {"event 128 (-128)", [](CNeloProtocol& p, CSerialPort* s) { return p.SetEvent(s, 1, 128); }, true, event},
      {"quiet event 6", [](CNeloProtocol& p, CSerialPort* s) { return p.SetEvent_NoErrShow(s, 1, 6); }, true,
       nullptr},
      {"event 5", [](CNeloProtocol& p, CSerialPort* s) { return p.SetEvent(s, 1, 5); }, false, nullptr},
      {"event to enter 6", [](CNeloProtocol& p, CSerialPort* s) { return p.SetModulToEvent(s, 1, 6); }, true, event},
      {"mat item 16", [&](CNeloProtocol& p, CSerialPort* s) { return p.GetMatCoeffs(s, 1, 16, coeffs); }, true, item},
      {"set mat item 16", [&](CNeloProtocol& p, CSerialPort* s) { return p.SetMatCoeffs(s, 1, 16, coeffs); }, true,
       item},
      {"temp item 200", [&](CNeloProtocol& p, CSerialPort* s) { return p.GetTempCoeffs(s, 1, 200, coeffs); }, true,
       item},
      {"set temp item 16", [&](CNeloProtocol& p, CSerialPort* s) { return p.SetTempCoeffs(s, 1, 16, coeffs); }, true,
       item},
      {"den item 16", [&](CNeloProtocol& p, CSerialPort* s) { return p.GetDenCoeffs(s, 1, 16, coeffs); }, true, item},
      {"set den item 16", [&](CNeloProtocol& p, CSerialPort* s) { return p.SetDenCoeffs(s, 1, 16, coeffs); }, true,
       item},
      {"name item 16", [](CNeloProtocol& p, CSerialPort* s) { return p.SetCalName(s, 1, 16, "x"); }, true, item},
  };
  // Each case gets fresh objects. The responder accepts any frame, so an accepted call can
  // succeed, and a refused one must leave the bus with no frames at all.
  for (const auto& c : cases) {
    MessageLog log;
    FakeBus bus;
    CNeloProtocol protocol;
    bus.line->SetResponder([](const Frame&) { return MakeReply(0, {}); });
    const int ok = c.call(protocol, &bus.port);
    // The quiet setters are refused with no text. Modes above 2, events above 5 and calibration
    // items above 15 are refused, including 255 and 128, whose labels give the value read as a
    // signed byte.
    if (c.refused) {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_TRUE(bus.line->Frames().empty()) << c.name;
      EXPECT_EQ(log.Texts(), c.message ? Strings{c.message} : Strings{}) << c.name;
    } else {
      EXPECT_TRUE(ok) << c.name;
      // The accepted default-mode and event setters send their single write without reading first.
      EXPECT_EQ(bus.line->Frames().size(), 1u) << c.name;
    }
  }
}

// Parameter bases follow from the cases: mat 8, temp 10, den 12 and name 6, each plus 8 times the
// item. For example, temp 15 is 10 + 120 = 130 and name 2 is 6 + 16 = 22.
TEST(Calibration, SlotParametersAreBasePlusEightTimesItem) {
  struct Case {
    const char* name;
    std::function<int(CNeloProtocol&, CSerialPort*)> call;
    uint8_t command;
    uint8_t para;
    // Reads carry 2 bytes. Coefficient writes carry 2 + 24 and name writes 2 + 32.
    size_t dataBytes;
  };
  float coeffs[6] = {1, 2, 3, 4, 5, 6};
  const Case cases[] = {
      {"mat 0", [&](CNeloProtocol& p, CSerialPort* s) { return p.GetMatCoeffs(s, 1, 0, coeffs); }, 18, 8, 2},
      {"mat 15", [&](CNeloProtocol& p, CSerialPort* s) { return p.GetMatCoeffs(s, 1, 15, coeffs); }, 18, 128, 2},
      {"set mat 1", [&](CNeloProtocol& p, CSerialPort* s) { return p.SetMatCoeffs(s, 1, 1, coeffs); }, 19, 16, 26},
      {"temp 2", [&](CNeloProtocol& p, CSerialPort* s) { return p.GetTempCoeffs(s, 1, 2, coeffs); }, 18, 26, 2},
      {"set temp 15", [&](CNeloProtocol& p, CSerialPort* s) { return p.SetTempCoeffs(s, 1, 15, coeffs); }, 19, 130,
       26},
      {"den 3", [&](CNeloProtocol& p, CSerialPort* s) { return p.GetDenCoeffs(s, 1, 3, coeffs); }, 18, 36, 2},
      {"set den 15", [&](CNeloProtocol& p, CSerialPort* s) { return p.SetDenCoeffs(s, 1, 15, coeffs); }, 19, 132, 26},
      {"name 2", [](CNeloProtocol& p, CSerialPort* s) { return p.SetCalName(s, 1, 2, "Sand"); }, 19, 22, 34},
      {"name 15", [](CNeloProtocol& p, CSerialPort* s) { return p.SetCalName(s, 1, 15, "Clay"); }, 19, 126, 34},
  };
  for (const auto& c : cases) {
    FakeBus bus;
    CNeloProtocol protocol;
    // Reads (command 18) get a 24-byte payload from Pattern, the size of six floats. Writes get an
    // empty success reply.
    bus.line->SetResponder([](const Frame& f) {
      return f.Command() == 18 ? MakeReply(0, Pattern(24, 1)) : MakeReply(0, {});
    });
    ASSERT_TRUE(c.call(protocol, &bus.port)) << c.name;
    // Only the last frame is checked, so any read a call makes beforehand does not matter.
    const Frame& frame = bus.line->Frames().back();
    EXPECT_EQ(frame.Command(), c.command) << c.name;
    EXPECT_EQ(frame.Data()[0], c.para) << c.name;
    EXPECT_EQ(frame.Data().size(), c.dataBytes) << c.name;
  }
}

// Item 0 names use parameter 6. The field is always 32 bytes after the two-byte header.
TEST(Calibration, NameIsAZeroPadded32ByteField) {
  FakeBus bus;
  CNeloProtocol protocol;
  bus.line->SetResponder([](const Frame&) { return MakeReply(0, {}); });
  ASSERT_TRUE(protocol.SetCalName(&bus.port, 1, 0, "Sand"));
  // "Sand" is followed by zeros up to 34 bytes in total.
  Bytes expected = {6, 0, 'S', 'a', 'n', 'd'};
  expected.resize(34, 0);
  EXPECT_EQ(bus.line->Frames()[0].Data(), expected);
  // A full 32-character field without terminator is sent whole.
  const std::string full(40, 'N');
  // The 40-character string is cut to 32 bytes, with no terminator added.
  ASSERT_TRUE(protocol.SetCalName(&bus.port, 1, 0, full.c_str()));
  // Resets the expected data to the header {6, 0} before appending the 32 characters.
  expected.assign(2, 0);
  expected[0] = 6;
  expected.insert(expected.end(), 32, 'N');
  EXPECT_EQ(bus.line->Frames()[1].Data(), expected);
}

// --- filter parameters: read-modify-write of six floats ---

Bytes Floats(std::array<float, 6> v) { return AsBytes(v); }

// Both setter pairs share parameter 17 under read command 12, holding six floats, and each must
// read all six and write back with only its own floats changed.
TEST(Filter, SettersChangeOnlyTheirOwnFloats) {
  const std::array<float, 6> before = {0.5f, 10.0f, 90.0f, 0.6f, 0.7f, 0.8f};
  {
    FakeBus bus;
    CNeloProtocol protocol;
    ParamProbe probe;
    probe.values[{12, 17}] = Floats(before);
    bus.line->SetResponder([&](const Frame& f) { return probe.Answer(f); });
    // From {0.5, 10, 90, ...}, setting upper 95 and lower 5 changes the second float to 5 and the
    // third to 95. The other four stay as they were.
    ASSERT_TRUE(protocol.SetFilterUpperLowerLimit(&bus.port, 1, 95.0f, 5.0f));
    EXPECT_EQ((probe.values[{12, 17}]), Floats({0.5f, 5.0f, 95.0f, 0.6f, 0.7f, 0.8f}));
    float upper = 0, lower = 0;
    ASSERT_TRUE(protocol.GetFilterUpperLowerLimit(&bus.port, 1, &upper, &lower));
    EXPECT_EQ(upper, 95.0f);
    EXPECT_EQ(lower, 5.0f);
  }
  {
    FakeBus bus;
    CNeloProtocol protocol;
    ParamProbe probe;
    probe.values[{12, 17}] = Floats(before);
    bus.line->SetResponder([&](const Frame& f) { return probe.Answer(f); });
    // The Kalman values a, b, c and d land in floats 0, 3, 4 and 5. Floats 1 and 2, the limits,
    // keep 10 and 90.
    ASSERT_TRUE(protocol.SetKalmanFilterPara(&bus.port, 1, 1.0f, 2.0f, 3.0f, 4.0f));
    EXPECT_EQ((probe.values[{12, 17}]), Floats({1.0f, 10.0f, 90.0f, 2.0f, 3.0f, 4.0f}));
    float a, b, c, d;
    ASSERT_TRUE(protocol.GetKalmanFilterPara(&bus.port, 1, &a, &b, &c, &d));
    EXPECT_EQ((std::array<float, 4>{a, b, c, d}), (std::array<float, 4>{1.0f, 2.0f, 3.0f, 4.0f}));
  }
}

// which 0 tests the limit setter and which 1 the Kalman setter. Both must stop after the failed
// read, so no write frame follows it.
TEST(Filter, FailedReadWritesNothing) {
  for (int which = 0; which < 2; ++which) {
    MessageLog log;
    FakeBus bus;
    CNeloProtocol protocol;
    // The single read is answered with status 21.
    bus.line->Script({MakeReply(21, {})});
    EXPECT_FALSE(which ? protocol.SetKalmanFilterPara(&bus.port, 1, 1, 2, 3, 4)
                       : protocol.SetFilterUpperLowerLimit(&bus.port, 1, 1, 2));
    EXPECT_EQ(bus.line->Frames().size(), 1u);
    EXPECT_EQ(bus.line->Frames()[0].Command(), 12);
  }
}

// The switch is one write on command 13 with parameter 17, a zero byte and the single data byte 1.
TEST(SDI12, SwitchWritesOneByteAndReportsFailureAfterTheStatus) {
  {
    FakeBus bus;
    CNeloProtocol protocol;
    bus.line->Script({MakeReply(0, {})});
    ASSERT_TRUE(protocol.SetSDI12Protocol(&bus.port, 30000));
    EXPECT_EQ(bus.line->Frames()[0].Command(), 13);
    EXPECT_EQ(bus.line->Frames()[0].Data(), (Bytes{17, 0, 1}));
  }
  {
    MessageLog log;
    FakeBus bus;
    CNeloProtocol protocol;
    bus.line->Script({{}});
    EXPECT_FALSE(protocol.SetSDI12Protocol(&bus.port, 30000));
    // The order is fixed: first the transfer's own no-answer text, then the switch's failure text.
    EXPECT_EQ(log.Texts(), (Strings{"Kavr Error: #0201,No answer", "Failed to set SDI-12 protocol!"}));
  }
}

// --- entering an event ---

TEST(ModulToEvent, WaitsForTheEnteredFlag) {
  // Bit 7 marks an entered event. 0x81 (bit 7 with event 1) is accepted, 0x01 lacks the bit, and
  // 0x82 names event 2. The wait gives up after 20 reads.
  struct Case {
    const char* name;
    std::vector<uint8_t> reads;  // event byte of each read, the last repeated
    bool ok;
    size_t readsMade;
  } cases[] = {
      {"entered at once", {0x81}, true, 1},
      {"entered at the third read", {0x01, 0x01, 0x81}, true, 3},
      {"entered at the twentieth read", {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
                                         0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x81},
       true, 20},
      {"never entered", {0x01}, false, 20},
      {"other event entered", {0x82}, false, 20},
  };
  for (const auto& c : cases) {
    for (bool quiet : {false, true}) {
      MessageLog log;
      FakeBus bus;
      CNeloProtocol protocol;
      size_t reads = 0;
      // Command 21 is the write of the event and gets an empty success reply. Every other frame is
      // counted as a read of the event byte.
      bus.line->SetResponder([&](const Frame& f) {
        if (f.Command() == 21) return MakeReply(0, {});
        // Reads past the end of the list repeat its last entry, so each list needs at least one
        // entry, as size() - 1 would wrap for an empty one.
        const uint8_t v = c.reads[std::min(reads, c.reads.size() - 1)];
        ++reads;
        return MakeReply(0, {v});
      });
      const int ok = quiet ? protocol.SetModulToEvent_NoErrShow(&bus.port, 30000, 1)
                           : protocol.SetModulToEvent(&bus.port, 30000, 1);
      EXPECT_EQ(ok != 0, c.ok) << c.name;
      EXPECT_EQ(reads, c.readsMade) << c.name;
      // One write frame plus one frame per read.
      ASSERT_EQ(bus.line->Frames().size(), 1 + c.readsMade) << c.name;
      // The write carries parameter 3, a zero byte and event 1.
      EXPECT_EQ(bus.line->Frames()[0].Data(), (Bytes{3, 0, 1})) << c.name;
      // Only a failed wait in the normal variant logs the failure text. The quiet variant stays
      // silent.
      const bool showMessage = !c.ok && !quiet;
      EXPECT_EQ(log.Texts(), showMessage ? Strings{"#0306,Failed to enter the event!"} : Strings{}) << c.name;
    }
  }
}

// Scripted replies: the write succeeds, the first read shows 0x01, and the second read gets no
// answer. The wait ends at that third frame and logs only the no-answer text, not the
// failed-to-enter text.
TEST(ModulToEvent, FailedReadEndsTheWait) {
  MessageLog log;
  FakeBus bus;
  CNeloProtocol protocol;
  bus.line->Script({MakeReply(0, {}), MakeReply(0, {0x01}), {}});
  EXPECT_FALSE(protocol.SetModulToEvent(&bus.port, 30000, 1));
  EXPECT_EQ(bus.line->Frames().size(), 3u);
  EXPECT_EQ(log.Texts(), Strings{"Kavr Error: #0201,No answer"});
}

}  // namespace
