// How the master frames its characters on the simulated line.
//
// In-process the line knows the master's whole setting (rate, data bits,
// parity, stop bits): QRB probes hear only 8 data bits, odd parity and two stop
// bits, SDI-12 probes only 1200 baud, 7 data bits, even parity, one stop bit.
// A pseudo-terminal carries 8 bits without parity whatever the master asks
// for, so there only the rate is known (known = false) and a character is
// heard by whichever side its rate suits.
#pragma once

#include <cstdint>

namespace sim {

struct LineFormat {
  uint32_t baud = 9600;
  uint8_t dataBits = 8;
  uint8_t parity = 1;    // 0 none, 1 odd, 2 even
  uint8_t stopBits = 2;  // 1 or 2
  bool known = true;     // false: only the rate is known (pseudo-terminal)

  static LineFormat Qrb(uint32_t baud) { return LineFormat{baud, 8, 1, 2, true}; }
  static LineFormat Sdi12() { return LineFormat{1200, 7, 2, 1, true}; }
  static LineFormat RateOnly(uint32_t baud) { return LineFormat{baud, 8, 0, 1, false}; }

  uint32_t Baud() const { return baud ? baud : 9600; }
  // Start bit, data bits, parity and stop bits of one character.
  uint32_t BitsPerChar() const { return 1u + dataBits + (parity ? 1u : 0u) + stopBits; }
  // Line time of one character; an unknown framing counts as QRB's 12 bits.
  uint32_t CharUs() const {
    const uint32_t bits = known ? BitsPerChar() : 12u;
    return static_cast<uint32_t>((bits * 1000000ull + Baud() - 1) / Baud());
  }
  bool IsQrb() const { return !known || (dataBits == 8 && parity == 1 && stopBits == 2); }
  bool IsSdi12() const {
    return Baud() == 1200 && (!known || (dataBits == 7 && parity == 2 && stopBits == 1));
  }
};

}  // namespace sim
