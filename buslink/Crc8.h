// CRC-8/MAXIM (Dallas 1-Wire): polynomial x^8 + x^5 + x^4 + 1, processed least
// significant bit first (reflected constant 0x8C), initial value 0, no final XOR.
// Every QRB check (header, data block, short acknowledgement) uses it.
// Header-only so that the probe simulator can use it without linking BusLink.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace buslink {

// One byte into the running CRC, bit by bit.
constexpr uint8_t Crc8Update(uint8_t crc, uint8_t byte) {
  crc = static_cast<uint8_t>(crc ^ byte);
  for (int bit = 0; bit < 8; ++bit) {
    crc = (crc & 1u) ? static_cast<uint8_t>((crc >> 1) ^ 0x8Cu) : static_cast<uint8_t>(crc >> 1);
  }
  return crc;
}

// Bitwise CRC-8 of len bytes, from 0.
constexpr uint8_t Crc8(const uint8_t* data, size_t len) {
  uint8_t crc = 0;
  for (size_t i = 0; i < len; ++i) crc = Crc8Update(crc, data[i]);
  return crc;
}

// The 256-entry table (entry i is the CRC of the single byte i), built once on
// first use; a function-local static is initialised thread-safely.
inline const std::array<uint8_t, 256>& Crc8Table() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = Crc8Update(0, static_cast<uint8_t>(i));
    return t;
  }();
  return table;
}

// Table-driven CRC-8 continued from init.
inline uint8_t Crc8Continue(uint8_t init, const uint8_t* data, size_t len) {
  const auto& table = Crc8Table();
  uint8_t crc = init;
  for (size_t i = 0; i < len; ++i) crc = table[static_cast<uint8_t>(crc ^ data[i])];
  return crc;
}

// The short acknowledgement of a serial number: CRC-8 of its three low bytes,
// least significant first.
constexpr uint8_t ShortAckByte(uint32_t serialNo) {
  const uint8_t bytes[3] = {static_cast<uint8_t>(serialNo), static_cast<uint8_t>(serialNo >> 8),
                            static_cast<uint8_t>(serialNo >> 16)};
  return Crc8(bytes, 3);
}

}  // namespace buslink
