// A scripted serial line for BusLink tests (and for anyone testing code that
// talks QRB): it records every frame written, answers from a script of replies
// or from a responder function, and runs on a virtual clock so that the
// protocol's waits cost no real time.
//
//   buslink::testing::FakeBus bus;              // a CSerialPort on a FakeLine
//   bus.line->Script({MakeReply(0, {})});       // answer the next frame
//   protocol.GetLongAck(&bus.port, 30000, rx, st);
//   bus.line->Frames()                          // what was sent
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "buslink/Records.h"
#include "serialcom/SerialPort.h"

namespace buslink::testing {

using Bytes = std::vector<uint8_t>;

// A virtual clock that keeps apart the time spent in fixed waits (Delay and
// anything else that sleeps on the clock) and the time spent waiting for reply
// bytes that never came (receive time-outs).
class SplitClock : public serialcom::IClock {
 public:
  uint64_t NowMs() override { return now_; }
  void SleepMs(uint32_t ms) override {
    now_ += ms;
    sleptMs_ += ms;
    ++sleeps_;
  }
  void WaitForBytes(uint32_t ms) {
    now_ += ms;
    readWaitMs_ += ms;
  }
  uint64_t SleptMs() const { return sleptMs_; }
  uint64_t ReadWaitMs() const { return readWaitMs_; }
  uint64_t Sleeps() const { return sleeps_; }

 private:
  uint64_t now_ = 0;
  uint64_t sleptMs_ = 0;
  uint64_t readWaitMs_ = 0;
  uint64_t sleeps_ = 0;
};

// One request frame as written by the protocol.
struct Frame {
  Bytes bytes;
  uint64_t timeMs = 0;  // clock when written
  uint32_t baud = 0;    // line rate when written

  uint8_t Command() const { return bytes.size() > 1 ? bytes[1] : 0; }
  uint8_t LengthByte() const { return bytes.size() > 2 ? bytes[2] : 0; }
  uint32_t Address() const;
  // Data bytes between header and data CRC (empty without data).
  Bytes Data() const;
  // Header and data CRCs are right.
  bool Valid() const;
};

// Builds a reply: header (status, command, length byte, address, CRC) and,
// when data is given or withDataBlock is set, the data block with its CRC.
Bytes MakeReply(uint8_t probeStatus, const Bytes& data, uint8_t command = 0, uint32_t address = 0,
                bool withDataBlock = false);
// Any record as bytes.
template <typename T>
Bytes AsBytes(const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  return Bytes(p, p + sizeof(T));
}

class FakeLine : public serialcom::ISerialLine {
 public:
  // Gets the frame just written; returns the bytes the other end sends back
  // (empty for silence).
  using Responder = std::function<Bytes(const Frame& frame)>;

  bool Configure(const DCB& dcb) override;
  int Read(uint8_t* buf, int count, uint32_t timeoutMs) override;
  int Write(const uint8_t* buf, int count) override;
  void Purge(unsigned flags) override;
  bool Healthy() const override { return healthy_; }
  serialcom::IClock& Clock() override { return clock_; }

  // Replies given, in order, to the next frames (one entry per frame; an
  // empty entry is silence). When the script is used up, the responder answers.
  void Script(std::vector<Bytes> replies);
  void SetResponder(Responder responder) { responder_ = std::move(responder); }
  // Bytes that arrive now, outside any exchange.
  void Inject(const Bytes& bytes) { rx_.insert(rx_.end(), bytes.begin(), bytes.end()); }

  const std::vector<Frame>& Frames() const { return frames_; }
  void ClearFrames() { frames_.clear(); }
  const std::vector<unsigned>& Purges() const { return purges_; }
  const std::vector<uint32_t>& BaudHistory() const { return bauds_; }
  size_t PendingBytes() const { return rx_.size(); }
  SplitClock& VirtualClock() { return clock_; }

  // Faults.
  void SetHealthy(bool healthy) { healthy_ = healthy; }
  // Accept at most this many bytes per write (-1: all).
  void SetWriteLimit(int limit) { writeLimit_ = limit; }
  // Refuse these baud rates in Configure.
  void RefuseBaud(uint32_t baud) { refused_.push_back(baud); }
  // Hand every frame written back before its reply, as a half-duplex adapter does.
  void SetEcho(bool echo) { echo_ = echo; }

 private:
  SplitClock clock_;
  std::deque<uint8_t> rx_;
  std::deque<Bytes> script_;
  Responder responder_;
  std::vector<Frame> frames_;
  std::vector<unsigned> purges_;
  std::vector<uint32_t> bauds_;
  std::vector<uint32_t> refused_;
  uint32_t baud_ = 9600;
  bool healthy_ = true;
  bool echo_ = false;
  int writeLimit_ = -1;
};

// A small model of probes on the bus: it answers long, short and range
// acknowledgements, the negative acknowledgement, reads of the system
// parameters (command 10, parameter 255) and takes broadcast writes. A probe
// answers only at the rate it runs at; the broadcast of system parameter 4
// moves every probe to the rate it carries.
class ProbeModel {
 public:
  struct Probe {
    uint32_t serialNo = 0;
    TSysPara sysPara{};
    uint32_t baud = 9600;
    bool answersSysPara = true;
  };

  Probe& Add(uint32_t serialNo, uint32_t baud = 9600);
  std::vector<Probe>& Probes() { return probes_; }
  // Range-code questions (command 6) seen, in order.
  const std::vector<uint32_t>& RangeQuestions() const { return rangeQuestions_; }
  // Serial-number questions (command 4) seen, in order.
  const std::vector<uint32_t>& ShortAckQuestions() const { return shortQuestions_; }

  Bytes Answer(const Frame& frame);
  FakeLine::Responder AsResponder() {
    return [this](const Frame& frame) { return Answer(frame); };
  }

  // The block of serial numbers a range code stands for.
  static uint32_t RangeMin(uint32_t code);
  static uint32_t RangeMax(uint32_t code);

 private:
  std::vector<Probe> probes_;
  std::vector<uint32_t> rangeQuestions_;
  std::vector<uint32_t> shortQuestions_;
};

// A port on a fake line, ready for a protocol object.
struct FakeBus {
  FakeBus();
  CSerialPort port;
  FakeLine* line;  // owned by port
  SplitClock& clock() { return line->VirtualClock(); }
};

}  // namespace buslink::testing
