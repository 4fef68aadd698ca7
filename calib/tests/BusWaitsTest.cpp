// The protocol's waits on a whole calibration table read and write and on a
// bus scan, on the in-process simulator's virtual clock: every sleep and every
// step on the line is written down with its time, and each request is held
// against the protocol's figures (per-byte wait D = 600 / (baud / 100) ms):
//
//   request of L bytes, then its reply:  L * D transmit wait, then
//     a reply with n data bytes:          (n + 8) * D before the header is read,
//                                         (n + 1) * D more before its data block
//     a range question:                   10 * D
//     a short acknowledge question:       100 ms
//
// Waits in a row with nothing on the line between them must come as one
// sleep (one late wake-up on a loaded machine), and no wait may be shorter
// than its figure; the sums of all sleeps are compared with the figures too.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "buslink/NeloProtocol.h"
#include "calib/MatModuleData.h"
#include "kit/QRBBus.h"
#include "sim/Bus.h"
#include "sim/SimLine.h"

namespace {

struct Event {
  enum Kind { kSleep, kWrite, kRead, kPurge, kConfigure } kind;
  uint64_t start = 0, end = 0;
  std::vector<uint8_t> bytes;  // written, or read
  uint32_t baud = 0;           // line rate at the time
};

// The simulator's line with every step and every sleep written down.
class LoggingLine : public serialcom::ISerialLine {
 public:
  explicit LoggingLine(std::shared_ptr<sim::Bus> bus) : inner_(std::move(bus), sim::Timing::kVirtual) {}

  bool Configure(const DCB& dcb) override {
    baud_ = dcb.BaudRate;
    Log(Event::kConfigure, Now(), {});
    return inner_.Configure(dcb);
  }
  int Read(uint8_t* buf, int count, uint32_t timeoutMs) override {
    const uint64_t t0 = Now();
    const int n = inner_.Read(buf, count, timeoutMs);
    Log(Event::kRead, t0, std::vector<uint8_t>(buf, buf + (n > 0 ? n : 0)));
    return n;
  }
  int Write(const uint8_t* buf, int count) override {
    Log(Event::kWrite, Now(), std::vector<uint8_t>(buf, buf + count));
    return inner_.Write(buf, count);
  }
  void Purge(unsigned flags) override {
    Log(Event::kPurge, Now(), {});
    inner_.Purge(flags);
  }
  bool Healthy() const override { return true; }
  serialcom::IClock& Clock() override { return clock_; }

  std::vector<Event> events;

 private:
  struct LoggingClock : serialcom::IClock {
    explicit LoggingClock(LoggingLine* owner) : line(owner) {}
    LoggingLine* line;
    uint64_t NowMs() override { return line->Now(); }
    void SleepMs(uint32_t ms) override {
      const uint64_t t0 = line->Now();
      line->inner_.Clock().SleepMs(ms);
      line->Log(Event::kSleep, t0, {});
    }
  };
  uint64_t Now() { return inner_.Clock().NowMs(); }
  void Log(Event::Kind kind, uint64_t start, std::vector<uint8_t> bytes) {
    events.push_back(Event{kind, start, Now(), std::move(bytes), baud_});
  }

  sim::SimLine inner_;
  uint32_t baud_ = 0;
  LoggingClock clock_{this};  // after inner_, whose clock it uses
};

// What the waits of one run came to.
struct Verdict {
  uint64_t slept = 0;        // all sleeps
  uint64_t figures = 0;      // the figures of the exchanges checked
  int exchanges = 0;         // requests followed by a read
  int dataBlocks = 0;        // replies with a data block
  std::vector<std::string> faults;
};

uint32_t PerByte(uint32_t baud) { return 600 / (baud / 100); }

// Walks the log: each request and the reads that follow it up to the next request.
Verdict Check(const std::vector<Event>& log) {
  Verdict v;
  for (const Event& e : log)
    if (e.kind == Event::kSleep) v.slept += e.end - e.start;
  for (size_t i = 0; i < log.size(); ++i) {
    const Event& w = log[i];
    if (w.kind != Event::kWrite || w.bytes.size() < 7) continue;
    size_t j = i + 1;
    int sleeps = 0;
    while (j < log.size() && log[j].kind != Event::kRead && log[j].kind != Event::kWrite) {
      if (log[j].kind == Event::kSleep) ++sleeps;
      ++j;
    }
    if (j == log.size() || log[j].kind != Event::kRead) continue;  // a broadcast: no reply
    const Event& header = log[j];
    const uint32_t d = PerByte(w.baud);
    const uint8_t command = w.bytes[1];
    const uint64_t transmit = w.bytes.size() * d;
    uint64_t replyWait = 0;
    uint64_t block = 0;
    if (command == 6) {
      replyWait = 10 * d;
    } else if (command == 4) {
      replyWait = 100;
    } else if (header.bytes.size() == 7 && header.bytes[2] > 0) {
      block = header.bytes[2];  // data and its CRC
      replyWait = (block - 1 + 8) * d;
    }
    std::ostringstream where;
    where << "request of command " << int(command) << " written at " << w.start << " ms";
    ++v.exchanges;
    v.figures += transmit + replyWait;
    if (header.start - w.end < transmit + replyWait)
      v.faults.push_back(where.str() + ": reply read after " + std::to_string(header.start - w.end) +
                         " ms, figure " + std::to_string(transmit + replyWait) + " ms");
    if (sleeps != 1)
      v.faults.push_back(where.str() + ": " + std::to_string(sleeps) + " sleeps before the reply, not one");
    if (block > 0) {
      size_t k = j + 1;
      while (k < log.size() && log[k].kind == Event::kSleep) ++k;
      if (k == log.size() || log[k].kind != Event::kRead) {
        v.faults.push_back(where.str() + ": no data block read");
        continue;
      }
      ++v.dataBlocks;
      v.figures += block * d;
      if (log[k].start - header.end < block * d)
        v.faults.push_back(where.str() + ": data block read " + std::to_string(log[k].start - header.end) +
                           " ms after the header, figure " + std::to_string(block * d) + " ms");
    }
  }
  return v;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

struct LoggedBus {
  std::shared_ptr<sim::Bus> bus = std::make_shared<sim::Bus>(1);
  CQRBBus qrb;
  LoggingLine* line = nullptr;
  LoggedBus(std::vector<uint32_t> probes, uint32_t baud) {
    for (uint32_t sn : probes) {
      sim::ProbeSetup s;
      s.serialNo = sn;
      s.baud100 = static_cast<uint16_t>(baud / 100);
      bus->AddProbe(s);
    }
    auto l = std::make_unique<LoggingLine>(bus);
    line = l.get();
    qrb.m_SerialPort.Attach(std::move(l), "sim:waits");
    qrb.m_SerialPort.SetBaudRate(baud);
    qrb.m_Protocol.SetDelayTimePerByte(static_cast<uint16_t>(PerByte(baud)));
    line->events.clear();
  }
};

TEST(BusWaits, CalibrationTableReadAndWriteWaitAtLeastTheFiguresInOneSleepAReply) {
  for (uint32_t baud : {9600u, 38400u}) {
    SCOPED_TRACE(std::to_string(baud) + " baud");
    LoggedBus s({30000}, baud);
    CMatModuleData data(s.qrb, 30000);
    TCalibrationTable table{};
    ASSERT_TRUE(data.ReadCalibrationTable(table));
    const Verdict read = Check(s.line->events);
    EXPECT_TRUE(read.faults.empty()) << Join(read.faults);
    EXPECT_EQ(read.exchanges, 130);
    EXPECT_EQ(read.dataBlocks, 130);
    // Every wait of a table read is one of the figures: the sums agree.
    EXPECT_EQ(read.slept, read.figures);

    s.line->events.clear();
    TCalibrationTable changed = table;
    changed.Cal[3].MatCoeffs[0] += 1;
    int failed = -1;
    ASSERT_TRUE(data.WriteCalibrationTable(changed, failed));
    const Verdict write = Check(s.line->events);
    EXPECT_TRUE(write.faults.empty()) << Join(write.faults);
    EXPECT_GE(write.exchanges, 2 * TCalibrationTable::kCount * CMatModuleData::kItemsPerCal);
    EXPECT_GE(write.slept, write.figures);
  }
}

TEST(BusWaits, ScanWaitsAtLeastTheFiguresInOneSleepAQuestion) {
  LoggedBus s({30000, 30001, 45000}, 9600);
  CNeloProtocol& protocol = s.qrb.m_Protocol;
  uint16_t count = 0;
  TSysPara table[256] = {};
  ASSERT_TRUE(protocol.ScanModul(&s.qrb.m_SerialPort, 96, 30000, 99999, &count, table));
  ASSERT_EQ(count, 3);
  const Verdict scan = Check(s.line->events);
  EXPECT_TRUE(scan.faults.empty()) << Join(scan.faults);
  EXPECT_GT(scan.exchanges, 20) << "range questions, acknowledge questions and system parameter reads";
  EXPECT_EQ(scan.dataBlocks, 3) << "one system parameter read a probe";
  // Beyond the exchanges: the wake-up (300 ms), the rate told at six rates
  // (500 down to 100 ms) and the settling after it (1000 ms), and 50 ms
  // before each range question.
  EXPECT_GE(scan.slept, scan.figures + 300 + 1800 + 1000);
}

}  // namespace
