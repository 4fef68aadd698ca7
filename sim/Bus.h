// A virtual QRB bus: any number of simulated probes behind one serial line.
//
// The bus hears the bytes the master puts on the line (with their times and the
// master's rate), assembles request frames, lets the addressed probes answer and
// gives back the bytes that appear on the line in reply, each with the time it
// arrives. Several probes answering at once collide; a range question needs only
// one byte, so one byte is sent for all. Faults can be injected, reproducibly
// from the bus's seed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sim/LineFormat.h"
#include "sim/Probe.h"

namespace sim {

class Sdi12Bus;

// Bytes on the line: byte i is complete at startUs + (i + 1) * byteUs.
struct TimedBytes {
  uint64_t startUs = 0;
  uint32_t byteUs = 0;
  std::vector<uint8_t> bytes;
  uint64_t EndUs() const { return startUs + static_cast<uint64_t>(byteUs) * bytes.size(); }
};

enum class FaultKind {
  kNoReply,            // the probe stays silent
  kHeaderCrc,          // reply header with a wrong CRC (a single-byte reply: a wrong byte)
  kDataCrc,            // data block with a wrong CRC
  kGarbage,            // a few stray bytes before the reply
  kTruncate,           // the reply stops early (in the data block, or in the header)
  kLate,               // the reply comes after the receive time-out
  kNeverEnterEvent,    // the event byte never gets bit 7
  kNeverFinishMeasurement,  // the start flag of a measurement never clears
  kEcho,               // the line echoes requests (half-duplex adapter); sn and cmd pick the requests
  kStatus,             // the reply carries the probe status `statusCode` instead of its own
  kStore,              // a write is acknowledged as usual, but the probe stores altered bytes
};

// How a kStore fault alters the bytes of a write before the probe stores them.
enum class StoreAlter {
  kBit,    // one bit of one byte, both drawn from the bus's seed
  kLast,   // the last byte of the block (complemented)
  kBlock,  // every byte of the block (complemented)
};

inline constexpr uint32_t kAnySerial = 0xFFFFFFFFu;

struct FaultRule {
  FaultKind kind = FaultKind::kNoReply;
  uint32_t serialNo = kAnySerial;  // a probe, or every probe
  int command = -1;                // a command number, or every command
  double probability = 1.0;        // drawn from the bus's seeded generator
  int skip = 0;                    // replies that pass untouched first
  int count = -1;                  // at most this many faults (-1: no limit)
  uint32_t lateMs = 1000;          // delay of a late reply
  int garbageBytes = 3;
  uint8_t statusCode = 0;          // status of a kStatus fault
  StoreAlter alter = StoreAlter::kBit;  // of a kStore fault
};

// "kind[:key=value,...]" with kind one of noreply, hdrcrc, datacrc, garbage,
// truncate, late, noevent, nomeasure, echo, status, store and the keys sn, cmd,
// p, skip, count, ms, bytes, code (the status, 0 to 255), alter (store: bit,
// last or block). skip and count of a store fault count write frames (a value
// longer than a block is written in several). Returns false with a reason for
// anything else.
bool ParseFault(const std::string& text, FaultRule& out, std::string& error);
std::string FaultKindName(FaultKind kind);

class Bus {
 public:
  explicit Bus(uint64_t seed = 1);
  ~Bus();

  Probe& AddProbe(const ProbeSetup& setup);
  Probe* FindProbe(uint32_t serialNo);
  const std::vector<std::unique_ptr<Probe>>& Probes() const { return probes_; }

  // New probes as on a production bench, one at a time: the first comes on
  // the bus at once (its serial number is 0). Once the bench probe carries a
  // number of its own, it leaves at the next range question (the next scan)
  // and the next new one takes its place. The Probe objects of probes that
  // left are destroyed.
  void QueueNewProbes(const std::vector<ProbeSetup>& setups);
  // The probe on the bench now (null when none), and how many still wait.
  Probe* BenchProbe() const { return bench_; }
  size_t NewProbesWaiting() const { return newProbes_.size(); }
  // Probes that got their number and left, with the number each carried.
  const std::vector<uint32_t>& ProbesLeft() const { return left_; }

  void AddFault(const FaultRule& rule);
  void ClearFaults();
  // Time from the end of a request to the first reply byte.
  void SetTurnaroundUs(uint32_t us) { turnaroundUs_ = us; }
  // A trace of frames and replies (the program's --verbose).
  void SetLogger(std::function<void(const std::string&)> log) { log_ = std::move(log); }

  // The master put n bytes on the line, the first starting at startUs, at its
  // rate. Returns what appears on the line in answer, in time order.
  std::vector<TimedBytes> Hear(const uint8_t* data, size_t n, uint64_t startUs, uint32_t baud);
  // The same with the master's whole framing: QRB probes hear only QRB's
  // framing, SDI-12 probes only SDI-12's; a break reaches them at any rate.
  std::vector<TimedBytes> Hear(const uint8_t* data, size_t n, uint64_t startUs, const LineFormat& format);
  // Answers that come by themselves later (SDI-12 service requests): those
  // due by nowUs, and the time of the next one (UINT64_MAX when none).
  std::vector<TimedBytes> TakeDue(uint64_t nowUs);
  uint64_t NextDueUs() const;
  // The SDI-12 side of the line (Sdi12Bus.h).
  Sdi12Bus& Sdi12() { return *sdi12_; }

  // Line time of one character: start bit, 8 data bits, parity, 2 stop bits.
  static uint32_t ByteTimeUs(uint32_t baud);

  // Power all probes off and on (a pending switch to SDI-12 takes effect).
  void PowerCycle(uint64_t nowMs);

 private:
  friend class Sdi12Bus;
  struct ActiveRule {
    FaultRule rule;
    int seen = 0;
    int applied = 0;
  };
  void Process(const std::vector<uint8_t>& raw, uint64_t startUs, uint64_t endUs, uint32_t baud,
               std::vector<TimedBytes>& out);
  std::vector<uint8_t> Encode(const ProbeReply& r, uint8_t command, uint32_t serialNo) const;
  bool Applies(ActiveRule& a, uint32_t serialNo, uint8_t command);
  void Log(const std::string& text) const;

  void NextOnBench();

  std::vector<std::unique_ptr<Probe>> probes_;
  std::deque<ProbeSetup> newProbes_;
  Probe* bench_ = nullptr;
  std::vector<uint32_t> left_;
  std::vector<ActiveRule> rules_;
  uint64_t seed_;
  std::mt19937_64 rng_;
  uint32_t turnaroundUs_ = 1500;
  std::vector<uint8_t> pending_;
  uint64_t pendingStartUs_ = 0;
  uint64_t lastByteUs_ = 0;
  std::function<void(const std::string&)> log_;
  std::unique_ptr<Sdi12Bus> sdi12_;
};

}  // namespace sim
