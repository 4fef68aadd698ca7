/*
 * Turns the raw events of a serial link into decoded frames and describes them for a traffic
 * trace. Feed takes three kinds of event. A send flushes any reply still open, then is decoded,
 * kept as request_ and passed to sink_. Received chunks build up in reply_ until a verdict or the
 * next send flushes it. While they build up, a buffered read equal to the request is split off as
 * an echo, and a whole reply to another request is split off as late. Decode fills command,
 * address, length and CRC checks, and a reply takes what it answers from request_. Describe,
 * Severity and TraceLine turn a decoded frame into texts, a grade and one line.
 */
#include "buslink/TrafficDecoder.h"

#include <cstdio>
#include <utility>

#include "buslink/Crc8.h"
#include "buslink/Protocol.h"
#include "buslink/QRBWire.h"

namespace buslink {

namespace {

// Header layout as Decode reads it: start byte at 0, command at 1, length at 2, a 24-bit
// little-endian address at 3..5, and the header CRC over bytes 0..5 at index 6.
constexpr size_t kHeaderBytes = 7;
constexpr uint8_t kStartByte = 0xFD;

// One row of kCommandNames; CommandName scans the rows in order and the first row with a matching
// command wins.
struct CommandEntry {
  uint8_t command;
  const char* name;
};

// The names of the operations that send each command.
constexpr CommandEntry kCommandNames[] = {
    {kCmdLongAck, "GetLongAck"},           {kCmdShortAck, "GetShortAck"},
    {kCmdRangeAck, "GetAckForSNRange"},    {kCmdNegativeAck, "GetNegativeAck"},
    {kCmdGetSysPara, "GetSysPara"},        {kCmdSetSysPara, "SetSysPara"},
    {kCmdGetDeviceConfig, "GetDeviceConfig"}, {kCmdSetDeviceConfig, "SetDeviceConfig"},
    {kCmdGetDeviceCali, "GetDeviceCali"},  {kCmdSetDeviceCali, "SetDeviceCali"},
    {kCmdGetProbeConfig, "GetProbeConfig"}, {kCmdSetProbeConfig, "SetProbeConfig"},
    {kCmdGetProbeCali, "GetProbeCali"},    {kCmdSetProbeCali, "SetProbeCali"},
    {kCmdGetActionPara, "GetActionPara"},  {kCmdSetActionPara, "SetActionPara"},
    {kCmdGetMeasurePara, "GetMeasurePara"}, {kCmdSetMeasurePara, "SetMeasurePara"},
    {kCmdGetTpMoist, "GetTpMoist"},        {kCmdSetTpMoist, "SetTpMoist"},
    {kCmdTDRScan, "DoTDRScan"},            {kCmdGetApplPara, "GetApplPara"},
    {kCmdSetApplPara, "SetApplPara"},      {kCmdGetStatisPara, "GetStatisPara"},
    {kCmdSetStatisPara, "SetStatisPara"},  {kCmdGetErrorPara, "GetErrorPara"},
    {kCmdSetErrorPara, "SetErrorPara"},    {kCmdGetEPRImage, "GetEPRImage"},
    {kCmdSetEPRImage, "SetEPRImage"},
};

// Commands whose request data starts with a parameter number and an item (or
// block index).
bool CarriesParameter(uint8_t command) {
  // These are numeric ranges, so any command code that falls between the bounds counts, whatever
  // its place in kCommandNames.
  return (command >= kCmdGetSysPara && command <= kCmdSetTpMoist) ||
         (command >= kCmdGetApplPara && command <= kCmdSetErrorPara) || command == kCmdGetEPRImage ||
         command == kCmdSetEPRImage;
}

// Linear search for the first row whose Code matches; no match gives an empty string, which
// callers take to mean "no text for this code".
std::string TableText(const TErrMessage* table, int rows, int code) {
  for (int i = 0; i < rows; ++i)
    if (table[i].Code == code) return table[i].Text;
  return {};
}

// CrcCheck::None maps to an empty text, and TraceLine then leaves that CRC field out.
const char* CrcText(CrcCheck check) {
  switch (check) {
    case CrcCheck::Ok: return "ok";
    case CrcCheck::Bad: return "bad";
    case CrcCheck::Short: return "incomplete";
    case CrcCheck::None: break;
  }
  return "";
}

// A reply that passed every check but whose data block was not read: the
// receive expected no data (it fails with both statuses 0).
bool UnexpectedDataBlock(const TrafficFrame& f) {
  // The header announced data (lengthByte above 1) but only the seven header bytes were read,
  // although both statuses passed. A probe status of 100 or more counts as passing here. Example:
  // length byte 5, seven bytes read, rxStat 0, probeStat 0 gives true.
  return f.verdictKnown && f.rxStat == 0 && (f.probeStat == 0 || f.probeStat >= 100) && !f.oneByteReply &&
         f.headerCrc == CrcCheck::Ok && f.lengthByte > 1 && f.bytes.size() == kHeaderBytes;
}

// The bytes read are one whole reply, header and data block, that answers
// another request than the frame sent.
bool LateReply(const std::vector<uint8_t>& reply, const std::vector<uint8_t>& request) {
  // Needs a correct header CRC and exactly 7 + length bytes. Example: length byte 3 means 10
  // bytes. AnswersAnotherRequest then compares the reply's header with the request's header.
  if (reply.size() < kHeaderBytes || request.size() < kHeaderBytes || Crc8(reply.data(), 6) != reply[6]) return false;
  return reply.size() == kHeaderBytes + reply[2] && AnswersAnotherRequest(reply.data(), request.data());
}

}  // namespace

// Codes that are not in the table show as "command " plus the code in decimal, e.g. "command 200".
std::string TrafficDecoder::CommandName(uint8_t command) {
  for (const auto& e : kCommandNames)
    if (e.command == command) return e.name;
  return "command " + std::to_string(command);
}

// Two upper-case hex digits per byte, separated by single spaces, e.g. {0x0A, 0x3C} gives "0A 3C".
// The reserve of three chars per byte covers the n*3-1 chars written.
std::string TrafficDecoder::Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(' ');
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xF]);
  }
  return out;
}

// Sent frames and echoes are parsed from their own bytes. A reply takes command, address and
// request data from request_ (or from its own header when it is late), then checks only its own
// CRCs.
void TrafficDecoder::Decode(TrafficFrame& f) const {
  const auto& b = f.bytes;
  if (f.direction == TrafficDirection::Sent || f.echo) {
    // Six bytes are enough to name command and address. A frame of exactly six bytes is still
    // known, but its header CRC is marked Short.
    f.known = b.size() >= 6 && b[0] == kStartByte;
    if (!f.known) return;
    f.command = b[1];
    f.lengthByte = b[2];
    f.address = static_cast<uint32_t>(b[3]) | (static_cast<uint32_t>(b[4]) << 8) | (static_cast<uint32_t>(b[5]) << 16);
    f.headerCrc = b.size() < kHeaderBytes ? CrcCheck::Short : Crc8(b.data(), 6) == b[6] ? CrcCheck::Ok : CrcCheck::Bad;
    // The length byte counts the data bytes plus their CRC. For length 3, data are bytes 7 and 8,
    // the data CRC is at 9 and end is 10. requestData is filled only when the whole block is
    // present.
    if (f.lengthByte > 0) {
      const size_t end = kHeaderBytes + static_cast<size_t>(f.lengthByte);
      if (b.size() < end) {
        f.dataCrc = CrcCheck::Short;
      } else {
        f.dataCrc = Crc8(b.data() + kHeaderBytes, static_cast<size_t>(f.lengthByte - 1)) == b[end - 1] ? CrcCheck::Ok
                                                                                                     : CrcCheck::Bad;
        f.requestData.assign(b.begin() + kHeaderBytes, b.begin() + static_cast<std::ptrdiff_t>(end - 1));
      }
    }
    // para and item are set only for parameter commands with at least two data bytes; otherwise
    // they keep their initial values, which Describe tests with para >= 0.
    if (CarriesParameter(f.command) && f.requestData.size() >= 2) {
      f.para = f.requestData[0];
      f.item = f.requestData[1];
    }
    return;
  }

  // A reply: what it answers, then its own checks.
  if (f.late) {
    // LateReply has already checked at least seven bytes, so indexes 1..5 exist. para, item and
    // requestData stay unset because the answered request is not known.
    f.known = true;
    f.command = b[1];
    f.address = static_cast<uint32_t>(b[3]) | (static_cast<uint32_t>(b[4]) << 8) | (static_cast<uint32_t>(b[5]) << 16);
  } else if (haveRequest_) {
    f.known = request_.known;
    f.command = request_.command;
    f.address = request_.address;
    f.para = request_.para;
    f.item = request_.item;
    f.requestData = request_.requestData;
  }
  // Among one-byte reads, only the short acknowledgement is checked, against ShortAckByte of the
  // request's address; the others leave both CRCs at None.
  if (f.oneByteReply) {
    if (f.known && f.command == kCmdShortAck && b.size() == 1)
      f.dataCrc = b[0] == ShortAckByte(f.address) ? CrcCheck::Ok : CrcCheck::Bad;
    return;
  }
  // An empty read leaves the header CRC at None, so silence is not shown as a broken frame; a
  // partial header is Short.
  if (b.size() < kHeaderBytes) {
    if (!b.empty()) f.headerCrc = CrcCheck::Short;
    return;
  }
  f.lengthByte = b[2];
  f.headerCrc = Crc8(b.data(), 6) == b[6] ? CrcCheck::Ok : CrcCheck::Bad;
  // When nothing past the header was read, dataCrc stays None even if the header announced data;
  // UnexpectedDataBlock reports that case instead.
  if (b.size() > kHeaderBytes && f.lengthByte > 0) {
    const size_t end = kHeaderBytes + static_cast<size_t>(f.lengthByte);
    if (b.size() < end)
      f.dataCrc = CrcCheck::Short;
    else
      f.dataCrc = Crc8(b.data() + kHeaderBytes, static_cast<size_t>(f.lengthByte - 1)) == b[end - 1] ? CrcCheck::Ok
                                                                                                   : CrcCheck::Bad;
  }
}

// Events must arrive in link order, because the grouping into frames depends on what came just
// before.
void TrafficDecoder::Feed(const TrafficEvent& e) {
  switch (e.direction) {
    case TrafficDirection::Sent: {
      // A reply still open without a verdict is emitted first, so it is decoded against the
      // previous request_ and not the new one.
      Flush();
      TrafficFrame f;
      f.timeMs = e.timeMs;
      f.direction = TrafficDirection::Sent;
      if (e.data != nullptr && e.length > 0) f.bytes.assign(e.data, e.data + e.length);
      f.requested = e.requested;
      Decode(f);
      // The copy into request_ is taken before f is moved into the sink.
      request_ = f;
      haveRequest_ = true;
      if (sink_) sink_(std::move(f));
      break;
    }
    case TrafficDirection::Received:
      // The whole request read back and more coming: that was the echo.
      if (pending_ && haveRequest_ && !reply_.echo && !request_.bytes.empty() && reply_.bytes == request_.bytes) {
        TrafficFrame echo = std::move(reply_);
        echo.echo = true;
        // An echo is decoded like a sent frame, so the one-byte flag from its first receive must
        // not apply.
        echo.oneByteReply = false;
        Decode(echo);
        if (sink_) sink_(std::move(echo));
        pending_ = false;
      }
      // A whole reply that names another request and more coming: the
      // receiver dropped it as late.
      if (pending_ && haveRequest_ && !reply_.echo && LateReply(reply_.bytes, request_.bytes)) {
        TrafficFrame late = std::move(reply_);
        late.late = true;
        Decode(late);
        if (sink_) sink_(std::move(late));
        pending_ = false;
      }
      // A new reply takes its time from its first chunk, and is treated as one-byte when that
      // first receive asked for exactly one byte.
      if (!pending_) {
        reply_ = TrafficFrame{};
        reply_.timeMs = e.timeMs;
        reply_.direction = TrafficDirection::Received;
        reply_.oneByteReply = e.requested == 1;
        pending_ = true;
      }
      if (e.data != nullptr && e.length > 0) reply_.bytes.insert(reply_.bytes.end(), e.data, e.data + e.length);
      // requested sums the byte counts that every receive of the reply asked for.
      reply_.requested += e.requested;
      break;
    case TrafficDirection::Verdict:
      if (!pending_) break;  // a receive refused before it read anything
      // The verdict closes the reply: its statuses are stored and the frame is emitted at once.
      reply_.verdictKnown = true;
      reply_.rxStat = e.rxStat;
      reply_.probeStat = e.probeStat;
      Flush();
      break;
  }
}

// reply_ is reset after the move so the next reply starts from default fields.
void TrafficDecoder::Flush() {
  if (!pending_) return;
  pending_ = false;
  TrafficFrame f = std::move(reply_);
  reply_ = TrafficFrame{};
  Decode(f);
  if (sink_) sink_(std::move(f));
}

// After Reset, replies take no command or address from an earlier request.
void TrafficDecoder::Reset() {
  pending_ = false;
  reply_ = TrafficFrame{};
  haveRequest_ = false;
  request_ = TrafficFrame{};
}

// Status is chosen in order: echo, late, sent, missing verdict, then the receive and probe
// statuses with extra notes appended.
FrameTexts TrafficDecoder::Describe(const TrafficFrame& f) {
  FrameTexts t;
  t.time = std::to_string(f.timeMs);
  t.direction = f.direction == TrafficDirection::Sent ? "sent" : "read";
  t.bytes = Hex(f.bytes);
  if (f.known) {
    t.command = CommandName(f.command);
    // Range acknowledgements carry a range in the address field, shown as six hex digits, e.g.
    // "range 0x0012AB".
    if (f.command == kCmdRangeAck) {
      char code[24];
      std::snprintf(code, sizeof code, "range 0x%06X", static_cast<unsigned>(f.address));
      t.address = code;
    } else if (f.address == kAllProbes) {
      t.address = "all probes";
    } else {
      t.address = "SN " + std::to_string(f.address);
    }
    if (f.para >= 0) {
      t.item = "para " + std::to_string(f.para) + " item " + std::to_string(f.item);
    } else if (f.command == kCmdTDRScan && f.requestData.size() >= 5) {
      const auto& d = f.requestData;
      t.item = "points " + std::to_string(d[0]) + "-" + std::to_string(d[1]) + " span " + std::to_string(d[2]) +
               " x" + std::to_string(d[3] | (d[4] << 8));
    }
  }
  if (f.lengthByte >= 0) t.length = std::to_string(f.lengthByte);
  t.headerCrc = CrcText(f.headerCrc);
  t.dataCrc = CrcText(f.dataCrc);

  if (f.echo) {
    t.status = "echo of the frame sent (dropped)";
    return t;
  }
  if (f.late) {
    t.status = "late reply to an earlier request (dropped)";
    return t;
  }
  if (f.direction == TrafficDirection::Sent) {
    // A short write shows both counts, e.g. "written 5 of 9 bytes".
    t.status = static_cast<int>(f.bytes.size()) < f.requested
                   ? "written " + std::to_string(f.bytes.size()) + " of " + std::to_string(f.requested) + " bytes"
                   : "written";
    return t;
  }
  if (!f.verdictKnown) {
    t.status = "no verdict";
    return t;
  }
  t.status = TableText(RxStatMessages, kRxStatRows, f.rxStat);
  if (t.status.empty()) t.status = "receive status " + std::to_string(f.rxStat);
  if (f.probeStat != 0) {
    // A code without a text of its own is shown by its number alone.
    const std::string text = TableText(ProbeStatMessages, kProbeStatRows, f.probeStat);
    t.status += "; probe " + std::to_string(f.probeStat) + (text.empty() ? "" : " " + text);
  }
  // A one-byte read that did not match the expected acknowledgement byte.
  if (f.oneByteReply && f.dataCrc == CrcCheck::Bad) t.status += "; not the probe's acknowledgement";
  if (UnexpectedDataBlock(f)) t.status += "; data block not expected";
  return t;
}

// CRC faults are checked first and outrank everything else, including a silent scan answer.
FrameSeverity TrafficDecoder::Severity(const TrafficFrame& f) {
  auto broken = [](CrcCheck c) { return c == CrcCheck::Bad || c == CrcCheck::Short; };
  if (broken(f.headerCrc) || broken(f.dataCrc)) return FrameSeverity::Error;
  if (f.direction == TrafficDirection::Sent || f.echo)
    return static_cast<int>(f.bytes.size()) < f.requested ? FrameSeverity::Error : FrameSeverity::Ok;
  // Late replies and replies without a verdict are only warnings.
  if (!f.verdictKnown || f.late) return FrameSeverity::Warning;
  // Silence is the ordinary answer to the scan's range and short questions
  // ("no probe there"), not a fault of the line.
  if (f.rxStat == kRxNoAnswer && f.oneByteReply && f.bytes.empty()) return FrameSeverity::Ok;
  // Probe statuses 1..99 are errors, 100..199 are warnings, and 0 or 200 and above pass.
  if (f.rxStat != 0 || (f.probeStat >= 1 && f.probeStat <= 99) || UnexpectedDataBlock(f)) return FrameSeverity::Error;
  if (f.probeStat >= 100 && f.probeStat <= 199) return FrameSeverity::Warning;
  return FrameSeverity::Ok;
}

// Layout: "<time> ms <dir> <hex or -> | <command> <address> <item> len <n> header CRC <x> data CRC
// <y> | <status>". Empty fields are left out.
std::string TrafficDecoder::TraceLine(const TrafficFrame& f) {
  const FrameTexts t = Describe(f);
  std::string line = t.time + " ms " + t.direction + " " + (t.bytes.empty() ? "-" : t.bytes) + " |";
  for (const std::string* part : {&t.command, &t.address, &t.item}) {
    if (!part->empty()) line += " " + *part;
  }
  if (!t.length.empty()) line += " len " + t.length;
  if (!t.headerCrc.empty()) line += " header CRC " + t.headerCrc;
  // For one-byte replies the check is on the acknowledgement byte, so it is labelled "ack".
  if (!t.dataCrc.empty()) line += (f.oneByteReply ? " ack " : " data CRC ") + t.dataCrc;
  line += " | " + t.status;
  return line;
}

}  // namespace buslink
