/*
 * Implements the fake serial line and the probe model declared in FakeLine.h. FakeLine::Write
 * records each written frame with the virtual time and the line rate. It then takes a reply from
 * the script, or else from the responder, and queues it (after an optional echo) for Read. Read
 * hands out queued bytes and charges the full time-out to the virtual clock when they run short.
 * ProbeModel::Answer serves as such a responder: it decodes frames with Frame's accessors and
 * builds replies with MakeReply, and FakeBus wires a FakeLine into a CSerialPort.
 */
#include "buslink/testing/FakeLine.h"

#include <algorithm>

#include "buslink/Crc8.h"

namespace buslink::testing {

// The address is the 24-bit little-endian field in bytes 3 to 5; a frame shorter than six bytes
// gives 0.
uint32_t Frame::Address() const {
  if (bytes.size() < 6) return 0;
  return static_cast<uint32_t>(bytes[3]) | static_cast<uint32_t>(bytes[4]) << 8 | static_cast<uint32_t>(bytes[5]) << 16;
}

// The length byte counts the data bytes plus their CRC, so with length 4 bytes 7 to 9 are data and
// byte 10 is the CRC. A length below 2 (no data byte) or a frame too short for its block gives no
// data.
Bytes Frame::Data() const {
  const size_t length = LengthByte();
  if (length < 2 || bytes.size() < 7 + length) return {};
  return Bytes(bytes.begin() + 7, bytes.begin() + 7 + static_cast<long>(length) - 1);
}

// Byte 6 must hold the CRC of the first six bytes. Length 0 means a bare seven-byte header, and
// any other length demands exactly 7 + length bytes ending with the CRC of the length - 1 data
// bytes.
bool Frame::Valid() const {
  if (bytes.size() < 7 || bytes[0] != 0xFD || Crc8(bytes.data(), 6) != bytes[6]) return false;
  const size_t length = LengthByte();
  if (length == 0) return bytes.size() == 7;
  if (bytes.size() != 7 + length) return false;
  return Crc8(bytes.data() + 7, length - 1) == bytes[6 + length];
}

// Byte 0 carries the probe status where a request has 0xFD. withDataBlock with empty data gives
// length byte 1 and a block holding only the CRC of zero bytes.
Bytes MakeReply(uint8_t probeStatus, const Bytes& data, uint8_t command, uint32_t address, bool withDataBlock) {
  const bool block = withDataBlock || !data.empty();
  Bytes reply = {probeStatus,
                 command,
                 static_cast<uint8_t>(block ? data.size() + 1 : 0),
                 static_cast<uint8_t>(address),
                 static_cast<uint8_t>(address >> 8),
                 static_cast<uint8_t>(address >> 16)};
  reply.push_back(Crc8(reply.data(), 6));
  if (block) {
    reply.insert(reply.end(), data.begin(), data.end());
    reply.push_back(Crc8(data.data(), data.size()));
  }
  return reply;
}

bool FakeLine::Configure(const DCB& dcb) {
  // A refused rate leaves the current rate and the history untouched, so BaudHistory lists only
  // rates that took.
  if (std::find(refused_.begin(), refused_.end(), dcb.BaudRate) != refused_.end()) return false;
  baud_ = dcb.BaudRate;
  bauds_.push_back(dcb.BaudRate);
  return true;
}

int FakeLine::Read(uint8_t* buf, int count, uint32_t timeoutMs) {
  // Bytes leave in arrival order; a read that finds enough bytes costs no virtual time.
  int n = 0;
  while (n < count && !rx_.empty()) {
    buf[n++] = rx_.front();
    rx_.pop_front();
  }
  // Whatever is missing never comes: the read runs into its time-out.
  if (n < count) clock_.WaitForBytes(timeoutMs);
  return n;
}

int FakeLine::Write(const uint8_t* buf, int count) {
  // A non-negative limit truncates the write, but the truncated frame is still recorded and
  // answered, so a limit of 0 leaves an empty frame in Frames().
  const int accepted = writeLimit_ >= 0 ? std::min(count, writeLimit_) : count;
  Frame frame;
  frame.bytes.assign(buf, buf + accepted);
  frame.timeMs = clock_.NowMs();
  frame.baud = baud_;
  frames_.push_back(frame);
  Bytes reply;
  // The script wins over the responder, and an empty script entry still uses up one frame as
  // silence.
  if (!script_.empty()) {
    reply = std::move(script_.front());
    script_.pop_front();
  } else if (responder_) {
    reply = responder_(frames_.back());
  }
  // The echo is queued before the reply, so the reader sees its own frame first.
  if (echo_) rx_.insert(rx_.end(), buf, buf + accepted);
  rx_.insert(rx_.end(), reply.begin(), reply.end());
  return accepted;
}

void FakeLine::Purge(unsigned flags) {
  // Every purge is recorded, but only the receive flags drop the queued bytes.
  purges_.push_back(flags);
  if (flags & (PURGE_RXCLEAR | PURGE_RXABORT)) rx_.clear();
}

void FakeLine::Script(std::vector<Bytes> replies) {
  // Appends to what is left of the script rather than replacing it.
  for (auto& reply : replies) script_.push_back(std::move(reply));
}

// --- probe model ---

uint32_t ProbeModel::RangeMin(uint32_t code) {
  // ~code + 1 is the two's-complement negation, so marker is the lowest set bit; clearing it gives
  // the block start, 0x7532 (marker 2) giving 0x7530 = 30000.
  const uint32_t marker = code & (~code + 1u);
  return code & ~marker;
}

uint32_t ProbeModel::RangeMax(uint32_t code) {
  const uint32_t marker = code & (~code + 1u);
  // Setting every bit below the marker gives the block end: 0x7532 gives 0x7533 = 30003. Code 0
  // has no marker, which is why Answer drops range code 0 first.
  return code | (marker - 1u);
}

// The reference points into probes_ and holds only until the next Add may reallocate, so set
// fields at once, as in Add(40000).answersSysPara = false.
ProbeModel::Probe& ProbeModel::Add(uint32_t serialNo, uint32_t baud) {
  Probe probe;
  probe.serialNo = serialNo;
  probe.baud = baud;
  probe.sysPara.SerialNo = serialNo;
  probe.sysPara.HWVersion = 1.5f;
  probe.sysPara.FWVersion = 2.25f;
  // ResetBaudrate is kept in hundreds of baud: 9600 gives 96.
  probe.sysPara.ResetBaudrate = static_cast<uint16_t>(baud / 100);
  const char name[] = "TDR probe";
  std::copy(name, name + sizeof(name), probe.sysPara.ProbeName);
  probes_.push_back(probe);
  return probes_.back();
}

Bytes ProbeModel::Answer(const Frame& frame) {
  // Invalid frames, such as the empty ones a write limit of 0 records, get no answer.
  if (!frame.Valid()) return {};
  const uint32_t address = frame.Address();
  const Bytes data = frame.Data();
  // Commands 6, 4 and 8 are handled before the address is checked, so they get an answer whatever
  // the address.
  switch (frame.Command()) {
    case 6: {
      rangeQuestions_.push_back(address);
      if (address == 0) return {};
      for (const auto& probe : probes_) {
        // A probe hears only frames at its own rate, so one left at another rate stays hidden
        // until a rate broadcast reaches it.
        if (probe.baud == frame.baud && probe.serialNo >= RangeMin(address) && probe.serialNo <= RangeMax(address)) {
          return {0x5A};  // several probes answering at once still give some byte
        }
      }
      return {};
    }
    case 4:
      shortQuestions_.push_back(address);
      for (const auto& probe : probes_) {
        if (probe.baud == frame.baud && probe.serialNo == address) return {ShortAckByte(address)};
      }
      return {};
    case 8:
      for (const auto& probe : probes_) {
        if (probe.baud != frame.baud) continue;
        // Only the first probe at the frame's rate answers, with its serial number as four
        // little-endian data bytes whose top byte is 0.
        const Bytes sn = {static_cast<uint8_t>(probe.serialNo), static_cast<uint8_t>(probe.serialNo >> 8),
                          static_cast<uint8_t>(probe.serialNo >> 16), 0};
        return MakeReply(0, sn, 8, probe.serialNo);
      }
      return {};
    default:
      break;
  }
  if (address == 0xFFFFFF) {
    // Broadcast writes: system parameter 4 sets every listening probe's rate.
    if (frame.Command() == 11 && data.size() == 4 && data[0] == 4) {
      // data[2] and data[3] carry the new rate in hundreds, little-endian: {4, 0, 96, 0} gives
      // 9600.
      const uint32_t rate = (static_cast<uint32_t>(data[2]) | static_cast<uint32_t>(data[3]) << 8) * 100u;
      for (auto& probe : probes_) {
        if (probe.baud == frame.baud) {
          probe.baud = rate;
          probe.sysPara.ResetBaudrate = static_cast<uint16_t>(rate / 100);
        }
      }
    }
    return {};
  }
  // Only the first probe with this serial number and rate answers. A command 10 read of parameter
  // 255 gets the whole record, command 2 a bare header, and anything else status 20.
  for (const auto& probe : probes_) {
    if (probe.serialNo != address || probe.baud != frame.baud) continue;
    if (frame.Command() == 2) return MakeReply(0, {}, 2, address);
    if (frame.Command() == 10 && data.size() == 2 && data[0] == 255) {
      if (!probe.answersSysPara) return {};
      return MakeReply(0, AsBytes(probe.sysPara), 10, address);
    }
    return MakeReply(20, {}, frame.Command(), address);  // no such command
  }
  return {};
}

FakeBus::FakeBus() {
  auto owned = std::make_unique<FakeLine>();
  // The raw pointer is taken before ownership moves into the port, so line lives exactly as long
  // as the port keeps it.
  line = owned.get();
  port.Attach(std::move(owned), "fake");
}

}  // namespace buslink::testing
