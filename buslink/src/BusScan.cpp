// CNeloProtocol bus scan: binary search over the serial-number space with
// range acknowledgements, then one short acknowledgement per serial number.
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "buslink/Crc8.h"
#include "buslink/src/Internal.h"
#include "buslink/NeloProtocol.h"

using namespace buslink;

namespace {

constexpr uint32_t kSNMask = 0xFFFFFF;
constexpr uint32_t kWakeUpWaitMs = 300;
constexpr uint32_t kBaudChangeWaitMs = 1000;
constexpr uint32_t kRangeQuestionWaitMs = 50;
constexpr uint8_t kParaResetBaudrate = 4;
constexpr size_t kMaxReportedErrors = 10;

std::string CodeText(uint32_t code, uint32_t min, uint32_t max) {
  char text[80];
  std::snprintf(text, sizeof text, "range code 0x%06X (serial numbers %u to %u)", code, min, max);
  return text;
}

}  // namespace

struct CNeloProtocol::ScanReport {
  std::vector<std::string> errors;  // transport errors, in the order seen
  std::vector<uint32_t> unread;     // answered, but the system parameters could not be read
  bool portRefused = false;         // a request was not taken by the port: the search stops

  void Error(std::string text) { errors.push_back(std::move(text)); }
  bool Clean() const { return errors.empty() && unread.empty(); }

  void Show(CNeloProtocol& protocol) const {
    if (!unread.empty()) {
      std::string text = "#0309,These probes answered, but their system parameters could not be read:";
      for (size_t i = 0; i < unread.size(); ++i) text += (i ? ", " : " ") + std::to_string(unread[i]);
      protocol.DLLMessageBox(text.c_str());
    }
    if (!errors.empty()) {
      std::string text = "#0310,The scan saw transport errors; probes may be missing:";
      for (size_t i = 0; i < errors.size() && i < kMaxReportedErrors; ++i) text += "\n" + errors[i];
      if (errors.size() > kMaxReportedErrors)
        text += "\nand " + std::to_string(errors.size() - kMaxReportedErrors) + " more";
      protocol.DLLMessageBox(text.c_str());
    }
  }
};

// --- range codes: a code C stands for every serial number whose bits above its
// lowest 1 bit (the marker m) equal those of C ---

uint32_t CNeloProtocol::GetSNRangeMaskBit(uint32_t code, int* position) {
  code &= kSNMask;
  if (position) *position = code != 0 ? std::countr_zero(code) : 0;
  return code & (~code + 1u);  // the lowest 1 bit; 0 for code 0
}

uint32_t CNeloProtocol::GetInitRangeMaskBitFromSNMax(uint32_t lastSN, int* levelCount) {
  const uint32_t mask = std::bit_floor(lastSN & kSNMask);  // the highest 1 bit of the 24
  if (levelCount) *levelCount = mask != 0 ? std::countr_zero(mask) : 0;
  return mask;
}

uint32_t CNeloProtocol::GetMaxOfSNRange(uint32_t code) {
  const uint32_t marker = GetSNRangeMaskBit(code, nullptr);
  return marker == 0 ? 0 : ((code & kSNMask) | marker | (marker - 1u));
}

uint32_t CNeloProtocol::GetMinOfSNRange(uint32_t code) {
  const uint32_t marker = GetSNRangeMaskBit(code, nullptr);
  return (code & kSNMask) & ~marker;
}

uint32_t CNeloProtocol::GetSNSmallRange(uint32_t code) {
  const uint32_t marker = GetSNRangeMaskBit(code, nullptr);
  return (marker >> 1) | ((code & kSNMask) & ~marker);
}

uint32_t CNeloProtocol::GetSNLargeRange(uint32_t code) {
  const uint32_t marker = GetSNRangeMaskBit(code, nullptr);
  return marker == 0 ? 0 : (marker | (marker >> 1) | (code & kSNMask));
}

// --- scan ---

int CNeloProtocol::ScanModul(CSerialPort* port, uint16_t targetBaud, uint32_t firstSN, uint32_t lastSN,
                             uint16_t* probeCount, TSysPara* table) {
  uint32_t codes[kMaxRangeCodes] = {};
  uint32_t serialNos[kMaxProbes] = {};

  if (port == nullptr || !port->IsOpen()) {
    DLLMessageBox(
        "#0301,Com port has not been set successfully!\nCheck port's setting or if the port has been opened.\n"
        "Then close and restart the program!");
    return 0;
  }
  // A range code needs a 1 bit: without one in the low 24 bits of the last
  // serial number there is nothing to start the search from.
  if ((lastSN & kSNMask) == 0) {
    DLLMessageBox("#0308,The last serial number must lie between 1 and 16777215!");
    return 0;
  }
  // The scan observer may end the scan before any step on the bus. Ended
  // before the serial-number questions, the scan has found no probe; ended
  // among them, it reads and hands out the probes found so far. Either way
  // it fails, and an end in the baud-rate change still sets the target rate.
  const detail::ScanScope scope(port);
  WakeUpSleepModul(port);
  port->Delay(kWakeUpWaitMs);
  ChangeBaudrate(port, targetBaud);
  if (!detail::ScanEnded()) port->Delay(kBaudChangeWaitMs);

  ScanReport report;
  uint16_t codeCount = 0;
  if (detail::ScanEnded() || !SearchSNRanges(port, firstSN, lastSN, &codeCount, codes, &report)) {
    if (detail::ScanEnded() && probeCount) *probeCount = 0;
    report.Show(*this);
    return 0;
  }
  uint16_t found = 0;
  AskSerialNumbers(port, codeCount, codes, &found, serialNos, &report);
  uint16_t read = 0;
  const int allRead = ReadSystemParas(port, found, serialNos, table, &read, &report);
  if (probeCount) *probeCount = read;
  report.Show(*this);
  return allRead && report.Clean() && !detail::ScanEnded() ? 1 : 0;
}

int CNeloProtocol::ScanModulSNRange(CSerialPort* port, uint32_t firstSN, uint32_t lastSN, uint16_t* codeCount,
                                    uint32_t* codes) {
  return SearchSNRanges(port, firstSN, lastSN, codeCount, codes, nullptr);
}

int CNeloProtocol::SearchSNRanges(CSerialPort* port, uint32_t firstSN, uint32_t lastSN, uint16_t* codeCount,
                                  uint32_t* codes, ScanReport* report) {
  firstSN &= kSNMask;
  lastSN &= kSNMask;
  int levels = 0;
  const uint32_t start = GetInitRangeMaskBitFromSNMax(lastSN, &levels);
  if (start == 0 || codes == nullptr) return 0;

  uint32_t current[kMaxRangeCodes] = {start};
  int currentCount = 1;
  uint32_t next[kMaxRangeCodes];
  // One range question; false when the port did not take the request (the
  // transport has shown "#0210"): the port will not take the next one either.
  auto ask = [&](uint32_t code, bool& answered) {
    uint8_t rx = kRxOk, reply = 0;
    answered = GetAckForSNRange(port, code, rx, reply) != 0;
    if (answered || rx != kRxOk) return true;
    if (report) {
      report->Error("the port did not take the request for " +
                    CodeText(code, GetMinOfSNRange(code), GetMaxOfSNRange(code)));
      report->portRefused = true;
    }
    return false;
  };
  for (int level = 0; level < levels; ++level) {
    int nextCount = 0;
    for (int i = 0; i < currentCount; ++i) {
      const uint32_t small = GetSNSmallRange(current[i]);
      const uint32_t large = GetSNLargeRange(current[i]);
      if (small == 0 || large == 0) {
        DLLMessageBox("#0303,SN range can not be zero!");
        return 0;
      }
      bool smallAnswered = false, largeAnswered = false;
      const bool askSmall = nextCount < kMaxRangeCodes && GetMaxOfSNRange(small) >= firstSN;
      if (!detail::ScanGoesOn({ScanStage::RangeSearch, level, levels, 0})) return 0;
      port->Delay(kRangeQuestionWaitMs);
      if (askSmall && !ask(small, smallAnswered)) return 0;
      if (smallAnswered) next[nextCount++] = small;
      const bool askLarge = nextCount < kMaxRangeCodes && GetMinOfSNRange(large) <= lastSN;
      if (!detail::ScanGoesOn({ScanStage::RangeSearch, level, levels, 0})) return 0;
      port->Delay(kRangeQuestionWaitMs);
      if (askLarge && !ask(large, largeAnswered)) return 0;
      if (largeAnswered) next[nextCount++] = large;
      // A block that answered holds a probe in one of its halves: when both
      // were asked and both stayed silent, an answer was lost on the way (or
      // the block's answer was noise). The start code itself is never asked.
      if (report && level > 0 && askSmall && askLarge && !smallAnswered && !largeAnswered)
        report->Error(CodeText(current[i], GetMinOfSNRange(current[i]), GetMaxOfSNRange(current[i])) +
                      " answered, but neither half did");
    }
    // A level fails only when no block of it answered at all: a silent first
    // block (for example one holding only a probe outside the range) must not
    // hide the probes in the blocks after it.
    if (nextCount == 0) return 0;
    std::memcpy(current, next, sizeof(uint32_t) * static_cast<size_t>(nextCount));
    currentCount = nextCount;
  }
  std::memcpy(codes, current, sizeof(uint32_t) * static_cast<size_t>(currentCount));
  if (codeCount) *codeCount = static_cast<uint16_t>(currentCount);
  return 1;
}

int CNeloProtocol::ScanModulSN(CSerialPort* port, uint16_t codeCount, const uint32_t* codes, uint16_t* snCount,
                               uint32_t* serialNos) {
  AskSerialNumbers(port, codeCount, codes, snCount, serialNos, nullptr);
  return 1;
}

// A serial-number question whose answer is a byte other than the number's
// CRC is asked once more. A line error and two probes answering at once look
// alike; one repeat recovers a single line error at the cost of one question
// and only when the line misbehaved. Silence is not repeated: it is the
// ordinary answer of a number nobody carries.
int CNeloProtocol::AskSerialNumber(CSerialPort* port, uint32_t serialNo, ScanReport* report) {
  const uint8_t expected = ShortAckByte(serialNo);
  uint8_t rx = kRxOk, reply = expected;
  if (GetShortAck(port, serialNo, rx, reply)) return 1;
  if (rx != kRxOk || reply == expected) return 0;  // silence, or the port did not take the request
  const uint8_t first = reply;
  reply = expected;
  if (GetShortAck(port, serialNo, rx, reply)) return 1;
  if (report) {
    char text[120];
    std::snprintf(text, sizeof text, "serial number %u answered 0x%02X instead of 0x%02X, and %s when asked again",
                  serialNo, first, expected, rx != kRxOk ? "nothing" : "a wrong byte again");
    report->Error(text);
  }
  return 0;
}

void CNeloProtocol::AskSerialNumbers(CSerialPort* port, uint16_t codeCount, const uint32_t* codes,
                                     uint16_t* snCount, uint32_t* serialNos, ScanReport* report) {
  int found = 0;
  for (int i = 0; codes != nullptr && serialNos != nullptr && i < codeCount && found < kMaxProbes; ++i) {
    if (!detail::ScanGoesOn({ScanStage::SerialNumbers, i, codeCount, found})) break;
    const uint32_t even = codes[i] & ~1u;
    const size_t errorsBefore = report ? report->errors.size() : 0;
    const int before = found;
    if (AskSerialNumber(port, even, report) && found < kMaxProbes) serialNos[found++] = even;
    if (AskSerialNumber(port, codes[i], report) && found < kMaxProbes) serialNos[found++] = codes[i];
    // The pair's code answered its range question: one of the two is there.
    if (report && found == before && report->errors.size() == errorsBefore)
      report->Error(CodeText(codes[i], even, codes[i]) + " answered, but neither serial number did");
  }
  if (snCount) *snCount = static_cast<uint16_t>(found);
}

int CNeloProtocol::GetModulSystemPara(CSerialPort* port, uint16_t count, const uint32_t* serialNos,
                                      TSysPara* table) {
  return ReadSystemParas(port, count, serialNos, table, nullptr, nullptr);
}

// Reads every probe's record, also after one that fails, and packs the records
// read into the table in scan order: the table never holds a place for a probe
// whose record is missing.
int CNeloProtocol::ReadSystemParas(CSerialPort* port, uint16_t count, const uint32_t* serialNos, TSysPara* table,
                                   uint16_t* readCount, ScanReport* report) {
  if (readCount) *readCount = 0;
  if (count > 0 && (serialNos == nullptr || table == nullptr)) return 0;
  uint8_t rx = 0, st = 0;
  int read = 0;
  bool all = true;
  for (int i = 0; i < count && i < kMaxProbes; ++i) {
    TSysPara para{};
    if (!GetSysPara(port, serialNos[i], kItemAll, 0, rx, st, sizeof(TSysPara), &para)) {
      all = false;
      if (report) report->unread.push_back(serialNos[i]);
      continue;
    }
    table[read++] = para;
  }
  if (readCount) *readCount = static_cast<uint16_t>(read);
  return all ? 1 : 0;
}

int CNeloProtocol::ChangeBaudrate(CSerialPort* port, uint16_t targetBaud) {
  // A rate of 0 cannot be set and would divide the per-byte delay by zero.
  if (port == nullptr || targetBaud == 0) {
    DLLMessageBox("#0302,Set baud rate failed!");
    return 0;
  }
  // Every probe may still run at any of the six rates: tell it at each one.
  uint16_t rate = 12;
  uint32_t wait = 500;
  uint8_t rx = 0, st = 0;
  for (int step = 0; step < 6; ++step, rate = static_cast<uint16_t>(rate * 2), wait -= 80) {
    // An ended scan still leaves the port at the target rate.
    if (!detail::ScanGoesOn({ScanStage::BaudRate, step, 6, 0})) break;
    // A port that went away has been told as removed; no rate is refused then.
    if (!port->SetBaudRate(static_cast<uint32_t>(rate) * 100u) && !port->Lost())
      DLLMessageBox("#0302,Set baud rate failed!");
    SetDelayTimePerByte(static_cast<uint16_t>(600 / rate));
    if (!SetSysPara(port, kAllProbes, kParaResetBaudrate, 0, rx, st, sizeof(targetBaud), &targetBaud)) return 0;
    port->Delay(wait);
  }
  const int ok = port->SetBaudRate(static_cast<uint32_t>(targetBaud) * 100u);
  SetDelayTimePerByte(static_cast<uint16_t>(600 / targetBaud));
  if (!ok) {
    if (!port->Lost()) DLLMessageBox("#0302,Set baud rate failed!");
    return 0;
  }
  return 1;
}

int CNeloProtocol::WakeUpSleepModul(CSerialPort* port) { return SetSleepMode(port, kAllProbes, 0); }
