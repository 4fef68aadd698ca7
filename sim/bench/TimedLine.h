// A simulated line on virtual time that counts the time spent inside reads
// (line time of replies and receive time-outs) apart from everything else, so
// that a benchmark can tell the protocol's own fixed waits (its floor) from
// the time the line takes.
#pragma once

#include <memory>

#include "sim/SimLine.h"

namespace sim::bench {

class TimedLine : public serialcom::ISerialLine {
 public:
  explicit TimedLine(std::shared_ptr<sim::Bus> bus) : inner_(std::move(bus), sim::Timing::kVirtual) {}
  bool Configure(const DCB& dcb) override { return inner_.Configure(dcb); }
  int Read(uint8_t* buf, int count, uint32_t timeoutMs) override {
    const uint64_t t0 = inner_.Clock().NowMs();
    const int n = inner_.Read(buf, count, timeoutMs);
    readMs += inner_.Clock().NowMs() - t0;
    ++reads;
    return n;
  }
  int Write(const uint8_t* buf, int count) override {
    if (count > 1) ++commands[buf[1]];
    return inner_.Write(buf, count);
  }
  void Purge(unsigned flags) override { inner_.Purge(flags); }
  bool Healthy() const override { return true; }
  serialcom::IClock& Clock() override { return inner_.Clock(); }

  uint64_t readMs = 0;
  int reads = 0;
  int commands[256] = {};

 private:
  sim::SimLine inner_;
};

}  // namespace sim::bench
