/*
 * Turns the bytes a master puts on the line into the timed bytes that come back. Hear first lets
 * the SDI-12 side listen; on a QRB line it gathers bytes in pending_ across calls, resynchronises
 * on 0xFD with a valid header CRC, and passes each whole frame to Process. Process applies request
 * faults (echo, store), lets the listening probes answer, encodes each reply, applies reply faults
 * through Applies, and merges replies that overlap. Applies keeps per-rule counters and draws from
 * the bus's seeded generator, so the same traffic and seed give the same faults. Firmware faults
 * (noevent, nomeasure) are instead set as states on probes by AddFault and AddProbe, and are
 * cleared only by ClearFaults.
 */
#include "sim/Bus.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "buslink/Crc8.h"
#include "sim/Sdi12Bus.h"

namespace sim {

namespace {

struct KindName {
  FaultKind kind;
  const char* name;
};
constexpr KindName kKinds[] = {
    {FaultKind::kNoReply, "noreply"},   {FaultKind::kHeaderCrc, "hdrcrc"},
    {FaultKind::kDataCrc, "datacrc"},   {FaultKind::kGarbage, "garbage"},
    {FaultKind::kTruncate, "truncate"}, {FaultKind::kLate, "late"},
    {FaultKind::kNeverEnterEvent, "noevent"}, {FaultKind::kNeverFinishMeasurement, "nomeasure"},
    {FaultKind::kEcho, "echo"},         {FaultKind::kStatus, "status"},
    {FaultKind::kStore, "store"},
};

// A whole decimal number from lower to upper; anything else (a sign, a
// fraction, an exponent, trailing text, an out-of-range value) is refused.
bool ParseWhole(const std::string& s, uint64_t lower, uint64_t upper, uint64_t& v) {
  // At most 19 digits, so n * 10 + digit stays below 2^64: the largest 19-digit number, about
  // 1e19, is under 1.8e19.
  if (s.empty() || s.size() > 19) return false;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n < lower || n > upper) return false;
  v = n;
  return true;
}

// A probability: a plain decimal fraction from 0 to 1.
bool ParseProbability(const std::string& s, double& v) {
  // Only digits and dots pass, so signs, exponents and spaces are refused before strtod runs.
  // strtod must then use the whole text: "1.2.3" stops at the second dot, and "." converts
  // nothing, so both are refused.
  if (s.empty() || s.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end != nullptr && *end == 0 && v >= 0.0 && v <= 1.0;
}

// Each byte becomes "XX " (three characters plus the terminator fit buf), and the last space is
// removed: {0xFD, 0x01} gives "FD 01".
std::string Hex(const std::vector<uint8_t>& b) {
  std::string s;
  char buf[4];
  for (uint8_t x : b) {
    std::snprintf(buf, sizeof buf, "%02X ", x);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

}  // namespace

namespace {

// The whole-number keys of a fault and the values they take.
struct WholeKey {
  const char* key;
  uint64_t lower, upper;
};
// The bounds are checked by ParseWhole before any cast in ParseFault, so every value fits its
// field. sn stays within the 24 bits a frame address carries.
constexpr WholeKey kWholeKeys[] = {
    {"sn", 0, 0xFFFFFF},         {"cmd", 0, 255},   {"skip", 0, 1000000000}, {"count", 0, 1000000000},
    {"ms", 0, 3600000 /* 1 h */}, {"bytes", 1, 64},        {"code", 0, 255},
};

}  // namespace

std::string FaultKindName(FaultKind kind) {
  for (const auto& k : kKinds)
    if (k.kind == kind) return k.name;
  // Returned for a kind that is not in kKinds.
  return "?";
}

bool ParseFault(const std::string& text, FaultRule& out, std::string& error) {
  FaultRule r;
  // With no colon, npos makes the whole text the kind, and no options are read.
  const size_t colon = text.find(':');
  const std::string kind = text.substr(0, colon);
  bool known = false;
  for (const auto& k : kKinds)
    if (kind == k.name) {
      r.kind = k.kind;
      known = true;
    }
  if (!known) {
    error = "unknown fault kind '" + kind + "'";
    return false;
  }
  if (colon != std::string::npos) {
    std::stringstream ss(text.substr(colon + 1));
    std::string item;
    // An empty option list ("noreply:") or a trailing comma adds no item. An empty item between
    // two commas has no '=' and is refused. A repeated key overwrites the earlier value, so the
    // last one wins.
    while (std::getline(ss, item, ',')) {
      const size_t eq = item.find('=');
      if (eq == std::string::npos) {
        error = "fault option '" + item + "' is not key=value";
        return false;
      }
      const std::string key = item.substr(0, eq);
      const std::string value = item.substr(eq + 1);
      if (key == "p") {
        if (!ParseProbability(value, r.probability)) {
          error = "fault option '" + item + "' is out of range (0 to 1)";
          return false;
        }
        continue;
      }
      // alter is accepted with any fault kind, but only Process's store branch reads it.
      if (key == "alter") {
        if (value == "bit") r.alter = StoreAlter::kBit;
        else if (value == "last") r.alter = StoreAlter::kLast;
        else if (value == "block") r.alter = StoreAlter::kBlock;
        else {
          error = "fault option '" + item + "' is not bit, last or block";
          return false;
        }
        continue;
      }
      const WholeKey* whole = nullptr;
      for (const auto& w : kWholeKeys)
        if (key == w.key) whole = &w;
      if (whole == nullptr) {
        error = "fault option '" + key + "' is unknown";
        return false;
      }
      uint64_t n = 0;
      if (!ParseWhole(value, whole->lower, whole->upper, n)) {
        error = "fault option '" + item + "' is out of range (" + std::to_string(whole->lower) + " to " +
                std::to_string(whole->upper) + ")";
        return false;
      }
      if (key == "sn") r.serialNo = static_cast<uint32_t>(n);
      else if (key == "cmd") r.command = static_cast<int>(n);
      else if (key == "skip") r.skip = static_cast<int>(n);
      else if (key == "count") r.count = static_cast<int>(n);
      else if (key == "ms") r.lateMs = static_cast<uint32_t>(n);
      else if (key == "bytes") r.garbageBytes = static_cast<int>(n);
      else r.statusCode = static_cast<uint8_t>(n);
    }
  }
  // out changes only on success; on any error it is left as it was.
  out = r;
  return true;
}

Bus::Bus(uint64_t seed) : seed_(seed), rng_(seed), sdi12_(std::make_unique<Sdi12Bus>(*this, seed)) {}

Bus::~Bus() = default;

Probe& Bus::AddProbe(const ProbeSetup& setup) {
  // Probes are held by unique_ptr, so the reference returned stays valid as probes_ grows.
  // Firmware faults added earlier are applied to the new probe here.
  probes_.push_back(std::make_unique<Probe>(setup, seed_));
  Probe& p = *probes_.back();
  for (const auto& a : rules_) {
    if (a.rule.serialNo != kAnySerial && a.rule.serialNo != setup.serialNo) continue;
    if (a.rule.kind == FaultKind::kNeverEnterEvent) p.SetNeverEntersEvent(true);
    if (a.rule.kind == FaultKind::kNeverFinishMeasurement) p.SetNeverFinishesMeasurement(true);
  }
  return p;
}

void Bus::QueueNewProbes(const std::vector<ProbeSetup>& setups) {
  for (const auto& s : setups) newProbes_.push_back(s);
  if (!bench_) NextOnBench();
}

void Bus::NextOnBench() {
  // A bench probe still at serial 0 stays. Only one that has got a number is logged, recorded in
  // left_ and destroyed.
  if (bench_ && bench_->SerialNo() != 0) {
    left_.push_back(bench_->SerialNo());
    Log("bench: probe " + std::to_string(bench_->SerialNo()) + " leaves");
    probes_.erase(std::find_if(probes_.begin(), probes_.end(), [this](const auto& p) { return p.get() == bench_; }));
    bench_ = nullptr;
  }
  if (bench_ || newProbes_.empty()) return;
  // Runs only after the old bench probe has left or when there was none, so at most one queued
  // probe is on the bus at a time.
  bench_ = &AddProbe(newProbes_.front());
  newProbes_.pop_front();
  Log("bench: a new probe with serial number " + std::to_string(bench_->SerialNo()) + " comes");
}

Probe* Bus::FindProbe(uint32_t serialNo) {
  for (auto& p : probes_)
    if (p->SerialNo() == (serialNo & 0xFFFFFFu)) return p.get();
  return nullptr;
}

void Bus::AddFault(const FaultRule& rule) {
  // Faults of the firmware are states, not per-reply events.
  if (rule.kind == FaultKind::kNeverEnterEvent || rule.kind == FaultKind::kNeverFinishMeasurement) {
    for (auto& p : probes_) {
      if (rule.serialNo != kAnySerial && rule.serialNo != p->SerialNo()) continue;
      if (rule.kind == FaultKind::kNeverEnterEvent) p->SetNeverEntersEvent(true);
      else p->SetNeverFinishesMeasurement(true);
    }
  }
  rules_.push_back(ActiveRule{rule, 0, 0});
}

void Bus::ClearFaults() {
  // Dropping the rules also drops their seen and applied counters, so rules added later count from
  // zero.
  rules_.clear();
  for (auto& p : probes_) {
    p->SetNeverEntersEvent(false);
    p->SetNeverFinishesMeasurement(false);
  }
}

uint32_t Bus::ByteTimeUs(uint32_t baud) {
  if (baud == 0) baud = 9600;
  // 12 bits per character, rounded up: 9600 baud gives exactly 1250 µs, and 115200 baud gives
  // 104.2, rounded up to 105 µs. A rate of 0 is treated as 9600.
  return static_cast<uint32_t>((12ull * 1000000ull + baud - 1) / baud);
}

void Bus::PowerCycle(uint64_t nowMs) {
  for (auto& p : probes_) p->PowerCycle(nowMs);
  sdi12_->PowerCycle();
}

std::vector<TimedBytes> Bus::TakeDue(uint64_t nowUs) { return sdi12_->TakeDue(nowUs); }

uint64_t Bus::NextDueUs() const { return sdi12_->NextDueUs(); }

void Bus::Log(const std::string& text) const {
  if (log_) log_(text);
}

std::vector<TimedBytes> Bus::Hear(const uint8_t* data, size_t n, uint64_t startUs, uint32_t baud) {
  return Hear(data, n, startUs, LineFormat::Qrb(baud));
}

std::vector<TimedBytes> Bus::Hear(const uint8_t* data, size_t n, uint64_t startUs, const LineFormat& format) {
  std::vector<TimedBytes> out;
  sdi12_->Hear(data, n, startUs, format, out);
  if (!format.IsQrb()) {
    std::stable_sort(out.begin(), out.end(), [](const TimedBytes& a, const TimedBytes& b) { return a.startUs < b.startUs; });
    return out;
  }
  const uint32_t baud = format.Baud();
  const uint32_t byteUs = ByteTimeUs(baud);
  // A pause of a few characters ends a frame that was not complete.
  const uint64_t gapUs = std::max<uint64_t>(5ull * byteUs, 20000);
  for (size_t i = 0; i < n; ++i) {
    const uint64_t at = startUs + static_cast<uint64_t>(byteUs) * (i + 1);
    // pending_ survives between Hear calls. A byte that ends more than a gap after the previous
    // byte's time discards the unfinished frame.
    if (!pending_.empty() && at > lastByteUs_ + gapUs + byteUs) pending_.clear();
    // Start time of the first pending byte, so frameStart below is where the frame began on the
    // line.
    if (pending_.empty()) pendingStartUs_ = at - byteUs;
    pending_.push_back(data[i]);
    lastByteUs_ = at;
    // Take every complete frame out of what has been heard.
    for (;;) {
      if (pending_.empty()) break;
      // The request header is 0xFD, command, length, three address bytes and a CRC over the first
      // six. Leading bytes are dropped one at a time, and each drop moves the start by one
      // character time.
      if (pending_[0] != 0xFD) {
        pending_.erase(pending_.begin());
        pendingStartUs_ += byteUs;
        continue;
      }
      if (pending_.size() < 7) break;
      if (buslink::Crc8(pending_.data(), 6) != pending_[6]) {
        // Not a frame start after all: look for the next one.
        pending_.erase(pending_.begin());
        pendingStartUs_ += byteUs;
        continue;
      }
      // The length counts the data block and its CRC byte: a length of 5 gives 12 bytes, made of a
      // 7-byte header, 4 data bytes and 1 CRC byte.
      const size_t total = 7u + pending_[2];
      if (pending_.size() < total) break;
      std::vector<uint8_t> frame(pending_.begin(), pending_.begin() + static_cast<long>(total));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(total));
      const uint64_t frameStart = pendingStartUs_;
      pendingStartUs_ += static_cast<uint64_t>(byteUs) * total;
      // Frames are checked after every byte, so a frame always ends at the current byte, and at is
      // its end time.
      Process(frame, frameStart, at, baud, out);
    }
  }
  // The stable sort keeps the order of entries with the same start, such as an echo and a reply.
  std::stable_sort(out.begin(), out.end(), [](const TimedBytes& a, const TimedBytes& b) { return a.startUs < b.startUs; });
  return out;
}

std::vector<uint8_t> Bus::Encode(const ProbeReply& r, uint8_t command, uint32_t serialNo) const {
  if (r.kind == ProbeReply::kByte) return {r.byte};
  // The length byte is 0 without data, else the data plus its CRC byte. The serial number goes out
  // low byte first: 0x012345 gives 45 23 01.
  std::vector<uint8_t> b = {r.status, command, static_cast<uint8_t>(r.data.empty() ? 0 : r.data.size() + 1),
                            static_cast<uint8_t>(serialNo), static_cast<uint8_t>(serialNo >> 8),
                            static_cast<uint8_t>(serialNo >> 16), 0};
  b[6] = buslink::Crc8(b.data(), 6);
  if (!r.data.empty()) {
    b.insert(b.end(), r.data.begin(), r.data.end());
    b.push_back(buslink::Crc8(r.data.data(), r.data.size()));
  }
  return b;
}

bool Bus::Applies(ActiveRule& a, uint32_t serialNo, uint8_t command) {
  const FaultRule& r = a.rule;
  if (r.serialNo != kAnySerial && r.serialNo != serialNo) return false;
  if (r.command >= 0 && r.command != command) return false;
  // seen counts every frame that matches sn and cmd, even when count or probability then reject
  // it. With skip=2 the first two matches pass untouched.
  if (a.seen++ < r.skip) return false;
  if (r.count >= 0 && a.applied >= r.count) return false;
  // The generator is drawn from only when p < 1, so rules with p=1 do not shift the random
  // sequence.
  if (r.probability < 1.0) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    if (u(rng_) >= r.probability) return false;
  }
  ++a.applied;
  return true;
}

void Bus::Process(const std::vector<uint8_t>& raw, uint64_t startUs, uint64_t endUs, uint32_t baud,
                  std::vector<TimedBytes>& out) {
  const uint32_t byteUs = ByteTimeUs(baud);
  Frame f;
  f.command = raw[1];
  f.address = static_cast<uint32_t>(raw[3] | (raw[4] << 8) | (raw[5] << 16));
  // An echoing adapter hands the request back as it goes out; sn picks the
  // frames addressed to that number, cmd their command.
  for (auto& rule : rules_) {
    // Only the first echo rule that applies sends the request back, at its own start time. The
    // break means later echo rules see no call to Applies and do not count the frame.
    if (rule.rule.kind == FaultKind::kEcho && Applies(rule, f.address, f.command)) {
      out.push_back(TimedBytes{startUs, byteUs, raw});
      break;
    }
  }
  if (raw[2] > 0) {
    f.data.assign(raw.begin() + 7, raw.end() - 1);
    f.dataCrcOk = buslink::Crc8(f.data.data(), f.data.size()) == raw.back();
  }
  Log("<- " + Hex(raw));
  // A probe that stores something else than it was sent (a weak EEPROM cell,
  // a firmware fault): the frame arrived whole, so the write is acknowledged
  // as usual, but the value bytes behind parameter and block index change.
  const bool isWrite = (GroupOfCommand(f.command) >= 0 && IsGroupWrite(f.command)) || f.command == kEepromImageWrite;
  // The first two data bytes are the parameter and block index, so at least one value byte is
  // needed. Broadcast writes and writes with a bad data CRC are never altered, and only the first
  // store rule that applies acts.
  if (isWrite && f.dataCrcOk && f.data.size() > 2 && f.address != kBroadcastAddress) {
    for (auto& rule : rules_) {
      if (rule.rule.kind != FaultKind::kStore || !Applies(rule, f.address, f.command)) continue;
      const size_t values = f.data.size() - 2;
      switch (rule.rule.alter) {
        case StoreAlter::kBit: {
          // With 6 data bytes there are 4 values, and the flipped byte is at index 2 to 5.
          std::uniform_int_distribution<size_t> byte(0, values - 1);
          std::uniform_int_distribution<int> bit(0, 7);
          const size_t at = 2 + byte(rng_);
          f.data[at] = static_cast<uint8_t>(f.data[at] ^ (1u << bit(rng_)));
          break;
        }
        case StoreAlter::kLast:
          f.data.back() = static_cast<uint8_t>(~f.data.back());
          break;
        case StoreAlter::kBlock:
          for (size_t k = 2; k < f.data.size(); ++k) f.data[k] = static_cast<uint8_t>(~f.data[k]);
          break;
      }
      Log("store fault: the probe stores other bytes than sent");
      break;
    }
  }
  const uint64_t nowMs = endUs / 1000;
  // 9600 baud gives 96, which is compared with each probe's Baud100.
  const uint16_t rate100 = static_cast<uint16_t>(baud / 100);

  struct Answer {
    uint32_t serialNo;
    ProbeReply reply;
  };
  std::vector<Answer> answers;
  // A probe only understands frames sent at its own rate.
  auto listening = [&](Probe& p) { return p.Baud100() == rate100 && !p.SpeaksSdi12(); };

  if (f.command == kRangeQuestion && f.data.empty()) {
    // A scan: a bench probe that has got its number makes room for the next.
    NextOnBench();
    for (auto& p : probes_) {
      if (!listening(*p) || p->Asleep() || !Probe::InRange(p->SerialNo(), f.address)) continue;
      ProbeReply r;
      r.kind = ProbeReply::kByte;
      r.byte = buslink::ShortAckByte(p->SerialNo());
      answers.push_back({p->SerialNo(), r});
    }
  } else if (f.address == kBroadcastAddress) {
    for (auto& p : probes_) {
      if (!listening(*p)) continue;
      const uint32_t sn = p->SerialNo();
      // Only the negative acknowledgement is answered by everybody.
      const bool answersAll = f.command == kNegativeAckRequest;
      // Every listening probe handles a broadcast, but a reply is kept only for the negative
      // acknowledgement request.
      ProbeReply r = p->Handle(f, nowMs, !answersAll);
      if (answersAll && r.kind != ProbeReply::kNone) answers.push_back({sn, r});
    }
  } else {
    for (auto& p : probes_) {
      if (!listening(*p) || p->SerialNo() != f.address) continue;
      ProbeReply r = p->Handle(f, nowMs, false);
      if (r.kind != ProbeReply::kNone) answers.push_back({f.address, r});
    }
  }
  if (answers.empty()) return;

  // Faults act on each probe's reply before the replies meet on the line.
  std::vector<TimedBytes> replies;
  for (auto& a : answers) {
    // A status fault replaces the probe's own status in a frame reply, data kept.
    for (auto& rule : rules_) {
      if (rule.rule.kind != FaultKind::kStatus || a.reply.kind != ProbeReply::kFrame) continue;
      if (Applies(rule, a.serialNo, f.command)) a.reply.status = rule.rule.statusCode;
    }
    std::vector<uint8_t> bytes = Encode(a.reply, f.command, a.serialNo);
    // The reply starts after the turnaround (1500 µs by default) plus the probe's workMs: with
    // workMs 2 it starts 3500 µs after the request ends.
    uint64_t start = endUs + turnaroundUs_ + static_cast<uint64_t>(a.reply.workMs) * 1000;
    bool silent = false;
    for (auto& rule : rules_) {
      const FaultKind k = rule.rule.kind;
      // These kinds act elsewhere, so their counters are not moved here. Any of the other rules
      // can apply to the same reply together, in the order they were added.
      if (k == FaultKind::kNeverEnterEvent || k == FaultKind::kNeverFinishMeasurement || k == FaultKind::kEcho ||
          k == FaultKind::kStatus || k == FaultKind::kStore)
        continue;
      if (!Applies(rule, a.serialNo, f.command)) continue;
      const bool isFrame = a.reply.kind == ProbeReply::kFrame;
      switch (k) {
        case FaultKind::kNoReply:
          silent = true;
          break;
        case FaultKind::kHeaderCrc:
          bytes[isFrame ? 6 : 0] ^= 0x5A;
          break;
        case FaultKind::kDataCrc:
          // More than 7 bytes means there is a data block; its CRC is the last byte.
          if (isFrame && bytes.size() > 7) bytes.back() ^= 0x5A;
          break;
        case FaultKind::kGarbage: {
          std::vector<uint8_t> junk(static_cast<size_t>(rule.rule.garbageBytes));
          std::uniform_int_distribution<int> u(0, 255);
          for (auto& j : junk) j = static_cast<uint8_t>(u(rng_));
          // Make sure the first seven bytes the master reads cannot pass as a header.
          std::vector<uint8_t> line = junk;
          line.insert(line.end(), bytes.begin(), bytes.end());
          // This changes a byte inside the six the CRC covers, so the header check can no longer
          // pass.
          if (line.size() >= 7 && buslink::Crc8(line.data(), 6) == line[6]) junk[0] ^= 0x01;
          bytes.insert(bytes.begin(), junk.begin(), junk.end());
          // The stray bytes come just before the reply, but not while the
          // master still drives the line (it would hear them in its echo).
          const uint64_t junkUs = junk.size() * byteUs;
          // With 3 stray bytes at 1250 µs each, the start moves 3750 µs earlier. Against the
          // default 1500 µs turnaround it is held at endUs.
          start = std::max(start > junkUs ? start - junkUs : start, endUs);
          break;
        }
        case FaultKind::kTruncate:
          if (!isFrame) silent = true;
          else if (bytes.size() > 8) bytes.resize(7 + (bytes.size() - 7) / 2);
          else bytes.resize(4);
          break;
        case FaultKind::kLate:
          start += static_cast<uint64_t>(rule.rule.lateMs) * 1000;
          break;
        default:
          break;
      }
    }
    if (!silent) replies.push_back(TimedBytes{start, byteUs, std::move(bytes)});
  }
  if (replies.empty()) return;
  if (f.command == kRangeQuestion) {
    // Any byte answers a range question: one byte stands for all that answered.
    replies.resize(1);
  } else if (replies.size() > 1) {
    // Several probes drive the line at once: the bytes mix (wired AND).
    TimedBytes mixed = replies[0];
    for (size_t i = 1; i < replies.size(); ++i) {
      const auto& r = replies[i];
      mixed.startUs = std::min(mixed.startUs, r.startUs);
      if (r.bytes.size() > mixed.bytes.size()) mixed.bytes.resize(r.bytes.size(), 0xFF);
      for (size_t k = 0; k < r.bytes.size(); ++k) mixed.bytes[k] &= r.bytes[k];
    }
    replies.assign(1, mixed);
  }
  for (auto& r : replies) {
    Log("-> " + Hex(r.bytes));
    out.push_back(std::move(r));
  }
}

}  // namespace sim
