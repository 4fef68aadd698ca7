/*
 * Lays out one parameter group as a table of definitions over one byte block. The constructor
 * places the items' values back to back in table order and zeroes a block of their total size.
 * Each accessor finds an item by its number with a linear search of the definitions, then reads or
 * writes bytes at that item's recorded offset. Typed, coefficient and text access all stay inside
 * the item's own length.
 */
#include "sim/ParaGroup.h"

#include <algorithm>

namespace sim {

static_assert(sizeof(float) == 4, "single reals are 4 bytes");

// Offsets are running sums of the lengths: items of 4, 2 and 20 bytes sit at 0, 4 and 6 in a
// 26-byte block.
ParaGroup::ParaGroup(uint8_t getCommand, std::vector<ParaDef> defs) : getCommand_(getCommand), defs_(std::move(defs)) {
  size_t offset = 0;
  for (const auto& d : defs_) {
    offsets_.push_back(offset);
    offset += d.length;
  }
  block_.assign(offset, 0);
}

// When numbers repeat, the first entry in table order wins.
int ParaGroup::Find(uint8_t number) const {
  for (size_t i = 0; i < defs_.size(); ++i)
    if (defs_[i].number == number) return static_cast<int>(i);
  return -1;
}

// Each entry holds number, type, location and access in bytes 0 to 3, the name zero-padded in 4 to
// 23 (a 20-character name has no NUL), and the length little-endian in 24 and 25; the service flag
// is not sent.
std::vector<uint8_t> ParaGroup::TableBytes() const {
  std::vector<uint8_t> out;
  out.reserve(defs_.size() * kTableEntrySize);
  for (const auto& d : defs_) {
    uint8_t e[kTableEntrySize] = {};
    e[0] = d.number;
    e[1] = d.type;
    e[2] = d.location;
    e[3] = d.access;
    std::memcpy(e + 4, d.name.data(), std::min<size_t>(d.name.size(), 20));
    e[24] = static_cast<uint8_t>(d.length);
    e[25] = static_cast<uint8_t>(d.length >> 8);
    out.insert(out.end(), e, e + kTableEntrySize);
  }
  return out;
}

uint8_t* ParaGroup::Item(uint8_t number) {
  const int i = Find(number);
  return i < 0 ? nullptr : block_.data() + offsets_[static_cast<size_t>(i)];
}

const uint8_t* ParaGroup::Item(uint8_t number) const {
  const int i = Find(number);
  return i < 0 ? nullptr : block_.data() + offsets_[static_cast<size_t>(i)];
}

uint16_t ParaGroup::ItemLength(uint8_t number) const {
  const int i = Find(number);
  return i < 0 ? 0 : defs_[static_cast<size_t>(i)].length;
}

void ParaGroup::GetCoeffs(uint8_t number, float out[6]) const {
  for (size_t k = 0; k < 6; ++k) out[k] = Get<float>(number, k);
}

void ParaGroup::SetCoeffs(uint8_t number, const float c[6]) {
  for (size_t k = 0; k < 6; ++k) Set<float>(number, c[k], k);
}

// Text longer than the item less one byte is cut; a one-byte item keeps only the NUL.
void ParaGroup::SetText(uint8_t number, const std::string& text) {
  uint8_t* p = Item(number);
  const uint16_t n = ItemLength(number);
  if (!p || n == 0) return;
  std::memset(p, 0, n);
  // Keep a terminating NUL inside the item.
  std::memcpy(p, text.data(), std::min<size_t>(text.size(), n - 1u));
}

// Reads up to the first NUL or the item's end, whichever comes first.
std::string ParaGroup::GetText(uint8_t number) const {
  const uint8_t* p = Item(number);
  const uint16_t n = ItemLength(number);
  if (!p) return {};
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

}  // namespace sim
