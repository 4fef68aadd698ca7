// TrafficDecoder: turns the traffic observer's events into whole frames and
// says what each one means, for the bus traffic window and kavractl --trace.
//
// A frame sent is one event. A reply arrives as up to two blocks (header, then
// data block) or as one byte, and ends with the receive's verdict; the decoder
// joins them into one frame read. A reply carries no command of its own that
// the receiver examines, so it is described by the request it answers: the
// command, address and item of the frame sent before it.
//
// An echoing adapter hands the request back before the reply: once the bytes
// read repeat the whole frame sent and more bytes follow, they are a frame of
// their own (read, marked as the echo, decoded as the request they repeat),
// and the reply is decoded by itself.
//
// A late reply to an earlier request, which the receiver reads whole and
// drops (CProtocol: AnswersAnotherRequest), is a frame of its own too once
// more bytes follow it, decoded by the command and serial number it names.
//
// Frames are judged as the receiver judged them: a failed receive, a probe
// error status, a CRC that does not match or a short write is an error, a
// probe warning status a warning. Silence after a range or short question is
// no fault: it is how the scan learns that no probe is there.
//
// Each frame is decoded from its bytes: command name, serial number (or range
// code, or all probes), parameter and item (or TDR scan points), the length
// byte, the header and data CRC checked again, and for replies the receive
// status and the probe status, with the texts of the status tables.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "buslink/BusLinkHooks.h"

namespace buslink {

enum class CrcCheck : uint8_t { None, Ok, Bad, Short };  // Short: the block is incomplete
enum class FrameSeverity : uint8_t { Ok, Warning, Error };

struct TrafficFrame {
  uint64_t timeMs = 0;  // the port's clock when the frame went out or its first byte block came in
  TrafficDirection direction = TrafficDirection::Sent;  // Sent or Received
  std::vector<uint8_t> bytes;  // as written or read
  int requested = 0;           // bytes of the frame offered (sent) or asked for (read, all blocks)

  // What the frame is about (a reply: the request it answers).
  bool known = false;     // a reply seen before any request has none
  uint8_t command = 0;
  uint32_t address = 0;   // serial number, range code (command 6) or 0xFFFFFF
  int para = -1;          // parameter number, -1 none
  int item = -1;          // item or block index, -1 none
  std::vector<uint8_t> requestData;  // the request's data block (TDR scan parameters)

  // Checks of the frame's own bytes.
  bool oneByteReply = false;   // the reply of a short or range acknowledgement
  int lengthByte = -1;         // the header's length byte, -1 when the header is incomplete
  CrcCheck headerCrc = CrcCheck::None;
  CrcCheck dataCrc = CrcCheck::None;  // a one-byte short acknowledgement: the byte against the serial number's CRC

  // Read: the adapter's echo of the frame sent, not the probe's reply.
  bool echo = false;
  // Read: a late reply to an earlier request, dropped by the receiver (its
  // command and address are the ones it names).
  bool late = false;

  // Replies: this side's verdict.
  bool verdictKnown = false;
  uint8_t rxStat = 0;
  uint8_t probeStat = 0;
};

// The texts of a frame, one per column of the traffic window.
struct FrameTexts {
  std::string time;       // milliseconds
  std::string direction;  // "sent" or "read"
  std::string bytes;      // hex, blank-separated
  std::string command;
  std::string address;
  std::string item;
  std::string length;
  std::string headerCrc;
  std::string dataCrc;
  std::string status;
};

class TrafficDecoder {
 public:
  using FrameSink = std::function<void(TrafficFrame&& frame)>;
  explicit TrafficDecoder(FrameSink sink) : sink_(std::move(sink)) {}

  // Takes one event; hands every frame it completes to the sink.
  void Feed(const TrafficEvent& event);
  // Hands out a reply still waiting for its verdict (as it is).
  void Flush();
  // Forgets the request context and any reply under way.
  void Reset();

  // The name of a command number ("GetSysPara"; "command 99" when unknown).
  static std::string CommandName(uint8_t command);
  static std::string Hex(const std::vector<uint8_t>& bytes);
  static FrameTexts Describe(const TrafficFrame& frame);
  static FrameSeverity Severity(const TrafficFrame& frame);
  // One line for a log: time, direction, bytes, then the decoding.
  static std::string TraceLine(const TrafficFrame& frame);

 private:
  void Decode(TrafficFrame& frame) const;

  FrameSink sink_;
  bool pending_ = false;
  TrafficFrame reply_;
  // The last request.
  bool haveRequest_ = false;
  TrafficFrame request_;
};

}  // namespace buslink
