// The SDI-12 side of the simulated line (SDI-12 version 1.4).
//
// Probes switched to SDI-12 share the line with the QRB probes. The master's
// characters arrive with their times and framing:
//   - a character whose spacing (start bit and the low zero data bits) lasts
//     12 ms or more is a break: 0xF0 at 300 baud spaces 16.7 ms, at 1200 baud
//     only 4.2 ms. A break wakes every SDI-12 probe and aborts a running aM!,
//     aMC! or aV! (not an aC!);
//   - SDI-12 commands are heard only at 1200 baud, 7 data bits, even parity, one
//     stop bit (on a pseudo-terminal: at 1200 baud), a character taking 8.33 ms;
//   - a command must follow at least 8.33 ms of marking; after more than 100 ms
//     of marking the probes ignore commands until the next break;
//   - the answer starts 8.5 to 15 ms after the command's last character (the
//     turn-around is drawn from the bus's seed), at 1200 baud 7E1;
//   - probes with the addressed address all answer and drive the line at once:
//     their bits meet in a wired AND and the master's receiver decodes what
//     results.
// aM!, aMC! and aV! end with a service request ("a" CR LF) once their data are
// ready; aC! and aCC! do not. Service requests are held until their time
// (TakeDue), so that a break can still abort the measurement.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sim/LineFormat.h"

namespace sim {

class Bus;
class Probe;
struct TimedBytes;

class Sdi12Bus {
 public:
  static constexpr uint32_t kBreakUs = 12000;             // shortest spacing that is a break
  static constexpr uint32_t kMarkBeforeCommandUs = 8333;  // marking a command must follow
  static constexpr uint32_t kSleepAfterUs = 100000;       // marking after which probes need a break
  static constexpr uint32_t kCharUs = 8333;               // one character at 1200 baud 7E1

  Sdi12Bus(Bus& bus, uint64_t seed);

  // The master put n characters on the line, the first starting at startUs.
  void Hear(const uint8_t* data, size_t n, uint64_t startUs, const LineFormat& format, std::vector<TimedBytes>& out);
  // Service requests whose time has come by nowUs (they leave the queue).
  std::vector<TimedBytes> TakeDue(uint64_t nowUs);
  // Start of the next queued service request; UINT64_MAX when none.
  uint64_t NextDueUs() const;
  // Range of the turn-around from a command's end to the answer.
  void SetTurnaroundUs(uint32_t minUs, uint32_t maxUs);
  // Supply off and on: every probe waits for a break, nothing is pending.
  void PowerCycle();

 private:
  struct Measurement {
    bool running = false;
    bool concurrent = false;
    bool crc = false;
    bool verification = false;
    uint64_t readyUs = 0;
  };
  struct State {
    bool awake = false;
    std::string data;  // what aD0! sends after the address
    bool dataCrc = false;
    Measurement m;
  };
  struct Queued {
    uint64_t atUs;
    const Probe* probe;
    std::string text;
  };
  struct Reply {
    uint64_t startUs;
    std::string text;
  };
  struct Answer {
    std::string text;  // without CR LF; empty: no answer
    bool crc = false;
  };

  State& StateOf(const Probe& p) { return states_[&p]; }
  void Break(uint64_t atUs);
  void Command(const std::string& text, uint64_t endUs, std::vector<TimedBytes>& out);
  Answer Respond(Probe& p, State& s, const std::string& body, uint64_t endUs);
  Answer StartMeasurement(Probe& p, State& s, uint64_t endUs, bool concurrent, bool crc, bool verification);
  void Finish(Probe& p, State& s, uint64_t nowUs);
  bool ApplyFaults(const Probe& p, Reply& r, bool crc);
  void Mix(const std::vector<Reply>& replies, std::vector<TimedBytes>& out);
  uint64_t QuietSince(uint64_t beforeUs) const;

  Bus& bus_;
  std::mt19937_64 rng_;
  uint32_t turnMinUs_ = 8500;
  uint32_t turnMaxUs_ = 15000;
  std::string command_;
  bool commandValid_ = false;
  uint64_t quietSinceUs_ = 0;  // end of the last activity on the line
  std::map<const Probe*, State> states_;
  std::vector<Queued> queued_;
};

// CRC-16/ARC of SDI-12 data answers and its three-character form
// (0x40 | bits 15-12, 0x40 | bits 11-6, 0x40 | bits 5-0).
uint16_t Sdi12Crc(const std::string& text);
std::string Sdi12CrcText(uint16_t crc);

}  // namespace sim
