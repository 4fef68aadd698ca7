/*
 * Simulates the SDI-12 side of the bus from the timing of each byte the host sends. Hear works out
 * how long each character holds the line in the spacing state, so it can detect a break and ignore
 * other framings. It applies the rules for marking gaps and sleep, builds each command up to '!',
 * and hands it to Command. Command asks every awake probe with a matching address for an Answer
 * through Respond and applies the fault rules. Mix then combines replies that overlap, the way a
 * wired-AND line would. The M and V measurements queue a service request, which TakeDue releases
 * when it is due. quietSinceUs_ tracks the last line activity that all of these steps share.
 */
#include "sim/Sdi12Bus.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "sim/Bus.h"

namespace sim {

namespace {

constexpr double kBitUs = 1000000.0 / 1200.0;

// The only addresses an A command may set: a digit or an ASCII letter of either case.
bool ValidAddress(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Time the line spaces for one character: the start bit and every zero data
// bit after it, from the lowest; the parity bit too when all data bits are 0.
uint64_t SpacingUs(uint8_t byte, const LineFormat& f) {
  // Without a known format, a byte is taken to have 8 data bits and no parity. Example: 0xF0 has
  // four low zero bits, so k=4 and low=5; at 300 baud that is 5*1000000/300, about 16667 µs of
  // spacing.
  const int dataBits = f.known ? f.dataBits : 8;
  int low = 1;
  int k = 0;
  while (k < dataBits && !((byte >> k) & 1)) ++k;
  low += k;
  if (k == dataBits) {
    const int parity = f.known ? f.parity : 0;
    if (parity == 2) ++low;  // even parity of no ones is a 0
  }
  return static_cast<uint64_t>(std::llround(low * 1000000.0 / f.Baud()));
}

std::string Value(float v) {
  // Values are clamped and printed with a sign and two decimals: 7.5 gives "+7.50" and -3.2 gives
  // "-3.20".
  v = std::clamp(v, -99999.99f, 99999.99f);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+.2f", static_cast<double>(v));
  return buf;
}

// Line level of one answer at time t (1 marking, 0 spacing): 7 data bits
// with even parity and one stop bit.
int Level(const std::string& text, double startUs, double t) {
  if (t < startUs) return 1;
  // Each character takes 10 bit times. Bit 0 is the start bit, bits 1..7 are data bits with the
  // lowest first, bit 8 is parity and bit 9 is the stop bit.
  const double into = (t - startUs) / kBitUs;
  const auto ch = static_cast<size_t>(into / 10.0);
  if (ch >= text.size()) return 1;
  const int bit = static_cast<int>(into - 10.0 * static_cast<double>(ch));
  const auto c = static_cast<uint8_t>(text[ch] & 0x7F);
  if (bit == 0) return 0;
  if (bit <= 7) return (c >> (bit - 1)) & 1;
  // Makes the total number of ones even: 'A' (0x41) has two ones, so its parity bit is 0.
  if (bit == 8) return __builtin_popcount(c) & 1;
  return 1;
}

}  // namespace

uint16_t Sdi12Crc(const std::string& text) {
  uint16_t crc = 0;
  for (char ch : text) {
    crc ^= static_cast<uint8_t>(ch);
    // Shifts right with 0xA001 fed back, starting from 0, over every byte of the text including
    // the address.
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

std::string Sdi12CrcText(uint16_t crc) {
  // Splits the 16 bits into groups of 4, 6 and 6 and ORs each with 0x40, so every character lies
  // in 0x40..0x7F. For example, 0x1234 becomes "AHt".
  return {static_cast<char>(0x40 | (crc >> 12)), static_cast<char>(0x40 | ((crc >> 6) & 0x3F)),
          static_cast<char>(0x40 | (crc & 0x3F))};
}

Sdi12Bus::Sdi12Bus(Bus& bus, uint64_t seed) : bus_(bus), rng_(seed ^ 0x5D112ull) {}

void Sdi12Bus::SetTurnaroundUs(uint32_t minUs, uint32_t maxUs) {
  // Ordering the two bounds keeps min <= max, which the uniform distribution in Command requires.
  turnMinUs_ = std::min(minUs, maxUs);
  turnMaxUs_ = std::max(minUs, maxUs);
}

void Sdi12Bus::PowerCycle() {
  states_.clear();
  queued_.clear();
  command_.clear();
  commandValid_ = false;
}

uint64_t Sdi12Bus::QuietSince(uint64_t beforeUs) const {
  uint64_t quiet = quietSinceUs_;
  // A service request already on its way is activity on the line too.
  for (const auto& q : queued_)
    if (q.atUs < beforeUs) quiet = std::max<uint64_t>(quiet, q.atUs + kCharUs * q.text.size());
  return quiet;
}

void Sdi12Bus::Hear(const uint8_t* data, size_t n, uint64_t startUs, const LineFormat& format,
                    std::vector<TimedBytes>& out) {
  const uint64_t charUs = format.CharUs();
  for (size_t i = 0; i < n; ++i) {
    // Character i of a read starts one character time after character i-1, beginning at startUs.
    const uint64_t begin = startUs + charUs * i;
    const uint64_t end = begin + charUs;
    const uint64_t spacing = SpacingUs(data[i], format);
    // A character that holds the line spacing long enough counts as a break, not as data, and the
    // line becomes quiet once the spacing ends.
    if (spacing >= kBreakUs) {
      Break(begin + spacing);
      quietSinceUs_ = begin + spacing;
      continue;
    }
    if (!format.IsSdi12()) {
      // Characters of another framing are noise to an SDI-12 receiver.
      command_.clear();
      commandValid_ = false;
      quietSinceUs_ = std::max(quietSinceUs_, end);
      continue;
    }
    const uint64_t quiet = QuietSince(begin);
    const uint64_t gap = begin > quiet ? begin - quiet : 0;
    if (!command_.empty() && gap >= kMarkBeforeCommandUs) command_.clear();  // a pause ends a broken command
    if (command_.empty()) {
      // A gap longer than the sleep time before a new command puts every probe back to sleep, so
      // only a break wakes them again.
      if (gap > kSleepAfterUs) {
        for (auto& [probe, state] : states_) state.awake = false;
      }
      // A command is valid only if the line was marking long enough before its first character; an
      // invalid one is still collected up to '!' and then dropped.
      commandValid_ = gap >= kMarkBeforeCommandUs;
    }
    command_ += static_cast<char>(data[i] & 0x7F);
    quietSinceUs_ = std::max(quietSinceUs_, end);
    if (command_.back() == '!') {
      if (commandValid_) Command(command_, end, out);
      command_.clear();
    } else if (command_.size() > 32) {
      command_.clear();
      commandValid_ = false;
    }
  }
}

void Sdi12Bus::Break(uint64_t atUs) {
  command_.clear();
  bus_.Log("<- SDI-12 break");
  for (auto& p : bus_.probes_) {
    if (!p->SpeaksSdi12()) continue;
    State& s = StateOf(*p);
    s.awake = true;
    // A break while a non-concurrent measurement is still running cancels it. Its data is cleared
    // and its pending service request is dropped; concurrent measurements keep running.
    if (s.m.running && !s.m.concurrent && atUs < s.m.readyUs) {
      s.m.running = false;
      s.data.clear();
      s.dataCrc = false;
      const Probe* probe = p.get();
      std::erase_if(queued_, [&](const Queued& q) { return q.probe == probe && q.atUs > atUs; });
    }
  }
}

void Sdi12Bus::Finish(Probe& p, State& s, uint64_t nowUs) {
  // Nothing happens until the ready time is reached, so D0 asked earlier returns only the address.
  // A probe with the never-finish fault never gets data.
  if (!s.m.running || nowUs < s.m.readyUs || p.Sdi12NeverFinishes()) return;
  s.m.running = false;
  const char a = p.Sdi12Address();
  if (s.m.verification) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "+%03d+%03d", p.Sdi12SystemError() % 1000, 0);
    s.data = buf;
  } else {
    const Sdi12Values v = p.Sdi12Measure(s.m.readyUs / 1000);
    s.data = Value(v.moisture) + Value(v.temperature) + Value(v.ec);
  }
  s.dataCrc = s.m.crc;
  // The CRC covers the address followed by the data, and its three characters are appended to the
  // data.
  if (s.m.crc) s.data += Sdi12CrcText(Sdi12Crc(std::string(1, a) + s.data));
}

Sdi12Bus::Answer Sdi12Bus::StartMeasurement(Probe& p, State& s, uint64_t endUs, bool concurrent, bool crc,
                                            bool verification) {
  const uint32_t ms = verification ? 100u : p.Sdi12MeasureMs();
  s.m = Measurement{true, concurrent, crc, verification, endUs + static_cast<uint64_t>(ms) * 1000};
  s.data.clear();
  s.dataCrc = false;
  const char a = p.Sdi12Address();
  // Seconds are rounded up: 1500 ms gives "a002" followed by the value count, "3", or "2" for V.
  // Concurrent answers give the count in two digits.
  const unsigned seconds = (ms + 999) / 1000;
  char buf[16];
  if (concurrent) std::snprintf(buf, sizeof buf, "%c%03u%02d", a, seconds, 3);
  else std::snprintf(buf, sizeof buf, "%c%03u%d", a, seconds, verification ? 2 : 3);
  // Only M, MC and V announce that they are done, with a service request of just the address at
  // the ready time.
  if (!concurrent && !p.Sdi12NeverFinishes()) queued_.push_back(Queued{s.m.readyUs, &p, std::string(1, a) + "\r\n"});
  return {buf, false};
}

Sdi12Bus::Answer Sdi12Bus::Respond(Probe& p, State& s, const std::string& body, uint64_t endUs) {
  const std::string a(1, p.Sdi12Address());
  auto extended = [&](const std::string& value) {
    // Extended commands put their result into the data buffer and answer "a0001", so the following
    // D0 reads "+value". Any running measurement ends here.
    s.m.running = false;
    s.data = "+" + value;
    s.dataCrc = false;
    return Answer{a + "0001"};
  };
  if (body.empty() || body == "?") return {a};
  if (body.size() == 2 && body[0] == 'A') {
    if (!ValidAddress(body[1])) return {};
    p.SetSdi12Address(body[1]);
    return {std::string(1, body[1])};
  }
  if (body == "I") return {a + p.Sdi12Identification()};
  if (body == "M") return StartMeasurement(p, s, endUs, false, false, false);
  if (body == "MC") return StartMeasurement(p, s, endUs, false, true, false);
  if (body == "V") return StartMeasurement(p, s, endUs, false, false, true);
  if (body == "C") return StartMeasurement(p, s, endUs, true, false, false);
  if (body == "CC") return StartMeasurement(p, s, endUs, true, true, false);
  // Finish runs first so data that is ready gets filled in. D1..D9, and any D while the
  // measurement runs, return only the address.
  if (body.size() == 2 && body[0] == 'D' && body[1] >= '0' && body[1] <= '9') {
    Finish(p, s, endUs);
    if (body[1] != '0' || s.m.running) return {a};
    return {a + s.data, s.dataCrc};
  }
  if (body == "XGP") return extended(std::string(1, p.Sdi12Protocol()));
  if (body.size() == 5 && body.rfind("XSP+", 0) == 0 && (body[4] == '0' || body[4] == '1')) {
    p.SetSdi12Protocol(body[4]);
    return extended(body.substr(4));
  }
  if (body == "XGC") {
    char nn[8];
    std::snprintf(nn, sizeof nn, "%02d", p.Sdi12Calibration() % 100);
    return extended(nn);
  }
  if (body.size() == 6 && body.rfind("XSC+", 0) == 0 && std::isdigit(static_cast<unsigned char>(body[4])) &&
      std::isdigit(static_cast<unsigned char>(body[5]))) {
    const int n = (body[4] - '0') * 10 + (body[5] - '0');
    if (n < 1 || n > 15) return {};
    p.SetSdi12Calibration(n);
    return extended(body.substr(4));
  }
  return {};  // an SDI-12 sensor does not answer what it does not know
}

bool Sdi12Bus::ApplyFaults(const Probe& p, Reply& r, bool crc) {
  for (auto& rule : bus_.rules_) {
    const FaultKind k = rule.rule.kind;
    if (k == FaultKind::kNeverEnterEvent || k == FaultKind::kNeverFinishMeasurement || k == FaultKind::kEcho ||
        k == FaultKind::kStore)
      continue;
    // Rules tied to a command number apply only to QRB traffic, so they are skipped here. So are
    // the kinds that have nothing to act on in an SDI-12 reply.
    if (rule.rule.command >= 0) continue;  // command numbers are QRB's
    if (!bus_.Applies(rule, p.SerialNo(), 0)) continue;
    switch (k) {
      case FaultKind::kNoReply:
        // Returning false drops this probe's reply; the other probes still answer.
        return false;
      case FaultKind::kHeaderCrc:
        r.text[0] = static_cast<char>(r.text[0] ^ 0x01);
        break;
      case FaultKind::kDataCrc:
        // The last CRC character (before CR LF) changes, staying a CRC character.
        if (crc && r.text.size() >= 6) r.text[r.text.size() - 3] = static_cast<char>(r.text[r.text.size() - 3] ^ 0x01);
        break;
      case FaultKind::kGarbage: {
        std::uniform_int_distribution<int> u(0x21, 0x7E);
        std::string junk(static_cast<size_t>(rule.rule.garbageBytes), ' ');
        for (auto& j : junk) j = static_cast<char>(u(bus_.rng_));
        r.text = junk + r.text;
        break;
      }
      case FaultKind::kTruncate:
        // Keeps half the text without CR LF, and at least one character: "0+1.00\r\n" (8
        // characters) becomes "0+1".
        r.text.resize(std::max<size_t>(1, (r.text.size() - 2) / 2));
        break;
      case FaultKind::kLate:
        r.startUs += static_cast<uint64_t>(rule.rule.lateMs) * 1000;
        break;
      default:
        break;
    }
  }
  return true;
}

void Sdi12Bus::Command(const std::string& text, uint64_t endUs, std::vector<TimedBytes>& out) {
  bus_.Log("<- SDI-12 " + text);
  const char address = text[0];
  const std::string body = text.substr(1, text.size() - 2);
  // The wildcard address may only be used with an empty body; "?I!" and the like get no answer.
  if (address == '?' && !body.empty()) return;
  std::uniform_int_distribution<uint32_t> turn(turnMinUs_, turnMaxUs_);
  std::vector<Reply> replies;
  for (auto& probe : bus_.probes_) {
    Probe& p = *probe;
    if (!p.SpeaksSdi12()) continue;
    State& s = StateOf(p);
    if (!s.awake) continue;
    if (address != '?' && address != p.Sdi12Address()) continue;
    Finish(p, s, endUs);
    // A probe reached through the wildcard always answers as to "?", with just its address.
    Answer a = Respond(p, s, address == '?' ? "?" : body, endUs);
    if (a.text.empty()) continue;
    // Each reply starts after its own random turnaround, so two probes answering the same command
    // usually start out of step and go through the bit-level path in Mix.
    Reply r{endUs + turn(rng_), a.text + "\r\n"};
    if (ApplyFaults(p, r, a.crc)) replies.push_back(std::move(r));
  }
  if (replies.empty()) return;
  Mix(replies, out);
  // The line stays busy until the last reply has finished, which postpones the next command's
  // marking gap.
  for (const auto& r : replies) quietSinceUs_ = std::max<uint64_t>(quietSinceUs_, r.startUs + kCharUs * r.text.size());
}

void Sdi12Bus::Mix(const std::vector<Reply>& replies, std::vector<TimedBytes>& out) {
  auto log = [this](const std::string& text) {
    std::string shown;
    for (char c : text) shown += c == '\r' ? std::string("<CR>") : c == '\n' ? std::string("<LF>") : std::string(1, c);
    bus_.Log("-> SDI-12 " + shown);
  };
  bool aligned = true;
  for (const auto& r : replies) aligned = aligned && r.startUs == replies[0].startUs;
  if (aligned) {
    // Characters that start together meet bit for bit (an idle sender is marking).
    std::string mixed = replies[0].text;
    for (const auto& r : replies) {
      // Padding with 0x7F, which is all marking, keeps the tail of a longer reply. '0' (0x30) AND
      // '1' (0x31) gives '0'.
      if (r.text.size() > mixed.size()) mixed.resize(r.text.size(), '\x7F');
      for (size_t k = 0; k < r.text.size(); ++k) mixed[k] = static_cast<char>(mixed[k] & r.text[k]);
    }
    log(mixed);
    out.push_back(TimedBytes{replies[0].startUs, kCharUs, std::vector<uint8_t>(mixed.begin(), mixed.end())});
    return;
  }
  // Senders out of step: decode the wired AND of their levels as a receiver
  // would (start edge, bits sampled in their middles).
  auto level = [&](double t) {
    int v = 1;
    for (const auto& r : replies) v &= Level(r.text, static_cast<double>(r.startUs), t);
    return v;
  };
  double t = std::numeric_limits<double>::max(), end = 0;
  for (const auto& r : replies) {
    t = std::min(t, static_cast<double>(r.startUs));
    end = std::max(end, static_cast<double>(r.startUs) + kBitUs * 10.0 * static_cast<double>(r.text.size()));
  }
  // Scans in steps of 1/16 bit time for a falling edge, the way a UART receiver oversamples the
  // line.
  const double step = kBitUs / 16.0;
  std::string decoded;
  while (t < end) {
    if (level(t) != 0) {
      t += step;
      continue;
    }
    if (level(t + kBitUs / 2) != 0) {  // a glitch, not a start bit
      t += step;
      continue;
    }
    uint8_t c = 0;
    // Samples the 7 data bits at their middles, 1.5 + k bit times after the start edge; parity is
    // not checked.
    for (int k = 0; k < 7; ++k) c = static_cast<uint8_t>(c | (level(t + (1.5 + k) * kBitUs) << k));
    decoded += static_cast<char>(c);
    out.push_back(TimedBytes{static_cast<uint64_t>(std::llround(t)), kCharUs, {c}});
    // Jumps to the middle of the stop bit. If the line is still spacing there, it waits for
    // marking before looking for the next start edge.
    t += 9.5 * kBitUs;
    while (t < end && level(t) == 0) t += step;  // a framing error: wait for marking
  }
  log(decoded);
}

std::vector<TimedBytes> Sdi12Bus::TakeDue(uint64_t nowUs) {
  std::vector<TimedBytes> due;
  // Sorting by due time lets the due requests be taken from the front until one is still in the
  // future.
  std::sort(queued_.begin(), queued_.end(), [](const Queued& a, const Queued& b) { return a.atUs < b.atUs; });
  while (!queued_.empty() && queued_.front().atUs <= nowUs) {
    const Queued& q = queued_.front();
    quietSinceUs_ = std::max<uint64_t>(quietSinceUs_, q.atUs + kCharUs * q.text.size());
    due.push_back(TimedBytes{q.atUs, kCharUs, std::vector<uint8_t>(q.text.begin(), q.text.end())});
    queued_.erase(queued_.begin());
  }
  return due;
}

uint64_t Sdi12Bus::NextDueUs() const {
  // Returns the largest uint64_t when nothing is queued; PtyServer then waits only for input.
  uint64_t next = std::numeric_limits<uint64_t>::max();
  for (const auto& q : queued_) next = std::min(next, q.atUs);
  return next;
}

}  // namespace sim
