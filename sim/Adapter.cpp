/*
 * Parses adapter settings and models an adapter that holds bytes pushed with their arrival time
 * and releases them in groups. A group leaves once burst bytes have arrived, or when latency plus
 * a random jitter has passed since its first byte. Push keeps the held bytes ordered by time,
 * Advance moves every group due by a given time into the delivered queue that Pop reads, and
 * NextUs tells the caller when the next group is due. Each group's jitter is drawn once and kept
 * until the group leaves or an earlier byte becomes the front.
 */
#include "sim/Adapter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace sim {

bool ParseAdapter(const std::string& text, AdapterSettings& out, std::string& error) {
  AdapterSettings s;
  bool latency = false;
  std::stringstream ss(text);
  std::string item;
  // Items are comma-separated key=value pairs. An empty text yields no items and ends in the
  // missing-latency error, and a repeated key keeps its last value.
  while (std::getline(ss, item, ',')) {
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(value.c_str(), &end, 10);
    // Requires all of the value to be digits and rejects a leading '-', which strtoul would
    // otherwise wrap to a huge value.
    const bool number = !value.empty() && value[0] != '-' && *end == 0 && errno == 0;
    if (key == "latency" && number && v <= 1000) {
      s.latencyMs = static_cast<uint32_t>(v);
      latency = true;
    } else if (key == "burst" && number && v >= 1 && v <= 4096) {
      s.burst = static_cast<uint32_t>(v);
    } else if (key == "jitter" && number && v <= 1000) {
      s.jitterMs = static_cast<uint32_t>(v);
    } else {
      error = "adapter '" + text + "': latency=MS[,burst=BYTES][,jitter=MS] with MS 0 to 1000 and BYTES 1 to 4096";
      return false;
    }
  }
  if (!latency) {
    error = "adapter '" + text + "': needs latency=MS";
    return false;
  }
  out = s;
  return true;
}

Adapter::Adapter(AdapterSettings settings, uint64_t seed) : settings_(settings), rng_(seed) {}

void Adapter::Push(uint64_t atUs, uint8_t value) {
  const Byte b{atUs, value};
  // upper_bound places a byte after others with the same time, so bytes arriving together keep
  // their push order.
  auto at = std::upper_bound(held_.begin(), held_.end(), atUs, [](uint64_t v, const Byte& h) { return v < h.atUs; });
  if (at == held_.begin()) jitterDrawn_ = false;  // a new front starts a new group
  held_.insert(at, b);
}

uint64_t Adapter::GroupLeavesUs(size_t& count) {
  count = 0;
  if (held_.empty()) return UINT64_MAX;
  if (!settings_.Active()) {
    count = 1;
    return held_.front().atUs;
  }
  if (!jitterDrawn_) {
    // The jitter is uniform over 0 to jitterMs*1000 inclusive, in microseconds; with jitter 2 ms
    // the draw falls in 0..2000.
    jitterUs_ = settings_.jitterMs == 0 ? 0 : rng_() % (static_cast<uint64_t>(settings_.jitterMs) * 1000 + 1);
    jitterDrawn_ = true;
  }
  const uint64_t timerUs = held_.front().atUs + static_cast<uint64_t>(settings_.latencyMs) * 1000 + jitterUs_;
  const size_t burst = std::max<uint32_t>(settings_.burst, 1);
  // A full packet leaves when its last byte is in, before the timer runs out.
  if (held_.size() >= burst && held_[burst - 1].atUs <= timerUs) {
    count = burst;
    return held_[burst - 1].atUs;
  }
  while (count < held_.size() && count < burst && held_[count].atUs <= timerUs) ++count;
  return timerUs;
}

void Adapter::Advance(uint64_t nowUs) {
  for (;;) {
    size_t count = 0;
    const uint64_t leaves = GroupLeavesUs(count);
    // A group not yet due stops the loop; it keeps its drawn jitter for the next call.
    if (count == 0 || leaves > nowUs) return;
    for (size_t i = 0; i < count; ++i) {
      delivered_.push_back(held_.front().value);
      held_.pop_front();
    }
    // Each group gets a fresh jitter draw.
    jitterDrawn_ = false;
  }
}

uint64_t Adapter::NextUs(uint64_t nowUs) {
  // Bytes already delivered are readable now; otherwise this returns the next group's time, or
  // UINT64_MAX when nothing is held.
  if (!delivered_.empty()) return nowUs;
  size_t count = 0;
  return GroupLeavesUs(count);
}

uint8_t Adapter::Pop() {
  // The delivered queue must not be empty; callers check NextUs or Advance first.
  const uint8_t v = delivered_.front();
  delivered_.pop_front();
  return v;
}

void Adapter::Clear() {
  held_.clear();
  delivered_.clear();
  jitterDrawn_ = false;
}

}  // namespace sim
