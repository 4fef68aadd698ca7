// One parameter group of a simulated probe: its parameter table (what items 252
// and 253 deliver) and its value block (item 255), items back to back in table
// order, multi-byte values little-endian.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sim/Wire.h"

namespace sim {

// Type codes of a table entry; bit 7 marks an array.
enum ParaType : uint8_t {
  kUInt8 = 0, kInt8 = 1, kUInt16 = 2, kInt16 = 3, kUInt32 = 4, kInt32 = 5, kFloat32 = 6, kDouble64 = 7,
  kArray = 0x80,
  kArrUInt8 = 0x80, kArrUInt16 = 0x82, kArrFloat32 = 0x86,
};

// Where the probe keeps a value (the EEPROM image holds the EPR locations).
enum ParaLocation : uint8_t { kROM = 0, kRAM = 1, kEPRDevice = 2, kEPRProbe = 3, kEPRPlug = 4 };

// Access status as the table shows it: 1 "OR" (read only), 2 "WR".
enum ParaAccess : uint8_t { kOR = 1, kWR = 2 };

struct ParaDef {
  uint8_t number = 0;
  uint8_t type = kUInt8;
  uint8_t location = kRAM;
  uint8_t access = kWR;
  std::string name;      // at most 20 characters on the wire
  uint16_t length = 1;   // bytes in the value block
  bool service = false;  // writing it needs the service unlock (not shown in the table)
};

class ParaGroup {
 public:
  ParaGroup() = default;
  ParaGroup(uint8_t getCommand, std::vector<ParaDef> defs);

  uint8_t GetCommand() const { return getCommand_; }
  const std::vector<ParaDef>& Defs() const { return defs_; }
  // Index of the entry with this number, or -1.
  int Find(uint8_t number) const;
  size_t Offset(int index) const { return offsets_[static_cast<size_t>(index)]; }
  // The parameter table as the probe delivers it (26 bytes an entry).
  std::vector<uint8_t> TableBytes() const;

  std::vector<uint8_t>& Block() { return block_; }
  const std::vector<uint8_t>& Block() const { return block_; }
  // The value bytes of one item (empty span when the number is unknown).
  uint8_t* Item(uint8_t number);
  const uint8_t* Item(uint8_t number) const;
  uint16_t ItemLength(uint8_t number) const;

  template <class T>
  T Get(uint8_t number, size_t element = 0) const {
    T v{};
    const uint8_t* p = Item(number);
    if (p && (element + 1) * sizeof(T) <= ItemLength(number)) std::memcpy(&v, p + element * sizeof(T), sizeof(T));
    return v;
  }
  template <class T>
  void Set(uint8_t number, T v, size_t element = 0) {
    uint8_t* p = Item(number);
    if (p && (element + 1) * sizeof(T) <= ItemLength(number)) std::memcpy(p + element * sizeof(T), &v, sizeof(T));
  }
  // Six single reals of a coefficient item.
  void GetCoeffs(uint8_t number, float out[6]) const;
  void SetCoeffs(uint8_t number, const float c[6]);
  void SetText(uint8_t number, const std::string& text);
  std::string GetText(uint8_t number) const;

 private:
  uint8_t getCommand_ = 0;
  std::vector<ParaDef> defs_;
  std::vector<size_t> offsets_;
  std::vector<uint8_t> block_;
};

}  // namespace sim
