// A USB-serial adapter between the bus and the program.
//
// Common USB-RS485 adapters do not hand each received byte on at once: the
// chip holds what comes in until its latency timer runs out (16 ms by default
// on the most common family) or a USB packet fills, then delivers the lot in
// one burst. The model takes the bytes with the times they arrive from the line
// and tells when the program gets them: a group starts with the first byte
// held and leaves when the latency (plus a seeded jitter drawn per group) has
// passed since that byte, or at once when `burst` bytes are held.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <string>

namespace sim {

struct AdapterSettings {
  uint32_t latencyMs = 0;  // 0: every byte reaches the program when it arrives
  uint32_t burst = 62;     // bytes of one USB packet (64 less two status bytes)
  uint32_t jitterMs = 0;   // up to this much more latency, drawn per group
  bool Active() const { return latencyMs > 0 || jitterMs > 0; }
};

// "latency=MS[,burst=BYTES][,jitter=MS]"; false with a reason.
bool ParseAdapter(const std::string& text, AdapterSettings& out, std::string& error);

class Adapter {
 public:
  explicit Adapter(AdapterSettings settings = {}, uint64_t seed = 1);

  void SetSettings(const AdapterSettings& settings) { settings_ = settings; }
  const AdapterSettings& Settings() const { return settings_; }

  // A byte that arrived from the line at atUs (bytes may come in any order of
  // calls; they are kept in arrival order).
  void Push(uint64_t atUs, uint8_t value);
  // Moves every group that has left the adapter by nowUs to the program's side.
  void Advance(uint64_t nowUs);
  // When the program gets its next byte: now if one is waiting on its side,
  // else when the next group leaves; UINT64_MAX when nothing is held.
  uint64_t NextUs(uint64_t nowUs);
  // Bytes on the program's side (after Advance).
  bool Ready() const { return !delivered_.empty(); }
  uint8_t Pop();
  size_t ReadyCount() const { return delivered_.size(); }
  // Throws away what reached the program's side; what the adapter still holds
  // comes in later, as a flush of the host's buffer does not reach the chip.
  void DropDelivered() { delivered_.clear(); }
  // Forgets everything (the adapter lost its power).
  void Clear();
  bool Empty() const { return held_.empty() && delivered_.empty(); }

 private:
  struct Byte {
    uint64_t atUs;
    uint8_t value;
  };
  // When the group at the front of held_ leaves and how many bytes it has.
  uint64_t GroupLeavesUs(size_t& count);

  AdapterSettings settings_;
  std::mt19937_64 rng_;
  std::deque<Byte> held_;
  std::deque<uint8_t> delivered_;
  bool jitterDrawn_ = false;  // for the group at the front of held_
  uint64_t jitterUs_ = 0;
};

}  // namespace sim
