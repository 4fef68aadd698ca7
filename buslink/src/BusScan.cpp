// CNeloProtocol bus scan: binary search over the serial-number space with
// range acknowledgements, then one short acknowledgement per serial number.
#include <bit>
#include <cstring>

#include "Internal.h"
#include "NeloProtocol.h"

using namespace buslink;

namespace {

constexpr uint32_t kSNMask = 0xFFFFFF;
constexpr uint32_t kWakeUpWaitMs = 300;
constexpr uint32_t kBaudChangeWaitMs = 1000;
constexpr uint32_t kRangeQuestionWaitMs = 50;
constexpr uint8_t kParaResetBaudrate = 4;

}  // namespace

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
  const detail::ScanScope scope;
  WakeUpSleepModul(port);
  port->Delay(kWakeUpWaitMs);
  ChangeBaudrate(port, targetBaud);
  if (!detail::ScanEnded()) port->Delay(kBaudChangeWaitMs);

  uint16_t codeCount = 0;
  if (detail::ScanEnded() || !ScanModulSNRange(port, firstSN, lastSN, &codeCount, codes)) {
    if (detail::ScanEnded() && probeCount) *probeCount = 0;
    return 0;
  }
  uint16_t found = 0;
  ScanModulSN(port, codeCount, codes, &found, serialNos);
  if (probeCount) *probeCount = found;
  const int read = GetModulSystemPara(port, found, serialNos, table);
  return detail::ScanEnded() ? 0 : read;
}

int CNeloProtocol::ScanModulSNRange(CSerialPort* port, uint32_t firstSN, uint32_t lastSN, uint16_t* codeCount,
                                    uint32_t* codes) {
  firstSN &= kSNMask;
  lastSN &= kSNMask;
  int levels = 0;
  const uint32_t start = GetInitRangeMaskBitFromSNMax(lastSN, &levels);
  if (start == 0 || codes == nullptr) return 0;

  uint32_t current[kMaxRangeCodes] = {start};
  int currentCount = 1;
  uint32_t next[kMaxRangeCodes];
  uint8_t rx = 0, reply = 0;
  for (int level = 0; level < levels; ++level) {
    int nextCount = 0;
    for (int i = 0; i < currentCount; ++i) {
      const uint32_t small = GetSNSmallRange(current[i]);
      const uint32_t large = GetSNLargeRange(current[i]);
      if (small == 0 || large == 0) {
        DLLMessageBox("#0303,SN range can not be zero!");
        return 0;
      }
      if (!detail::ScanGoesOn({ScanStage::RangeSearch, level, levels, 0})) return 0;
      port->Delay(kRangeQuestionWaitMs);
      if (nextCount < kMaxRangeCodes && GetMaxOfSNRange(small) >= firstSN &&
          GetAckForSNRange(port, small, rx, reply)) {
        next[nextCount++] = small;
      }
      if (!detail::ScanGoesOn({ScanStage::RangeSearch, level, levels, 0})) return 0;
      port->Delay(kRangeQuestionWaitMs);
      if (nextCount < kMaxRangeCodes && GetMinOfSNRange(large) <= lastSN &&
          GetAckForSNRange(port, large, rx, reply)) {
        next[nextCount++] = large;
      }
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
  int found = 0;
  uint8_t rx = 0, reply = 0;
  for (int i = 0; codes != nullptr && serialNos != nullptr && i < codeCount && found < kMaxProbes; ++i) {
    if (!detail::ScanGoesOn({ScanStage::SerialNumbers, i, codeCount, found})) break;
    const uint32_t even = codes[i] & ~1u;
    if (GetShortAck(port, even, rx, reply) && found < kMaxProbes) serialNos[found++] = even;
    if (GetShortAck(port, codes[i], rx, reply) && found < kMaxProbes) serialNos[found++] = codes[i];
  }
  if (snCount) *snCount = static_cast<uint16_t>(found);
  return 1;
}

int CNeloProtocol::GetModulSystemPara(CSerialPort* port, uint16_t count, const uint32_t* serialNos,
                                      TSysPara* table) {
  if (count > 0 && (serialNos == nullptr || table == nullptr)) return 0;
  uint8_t rx = 0, st = 0;
  for (int i = 0; i < count && i < kMaxProbes; ++i) {
    TSysPara para{};
    if (!GetSysPara(port, serialNos[i], kItemAll, 0, rx, st, sizeof(TSysPara), &para)) return 0;
    table[i] = para;
  }
  return 1;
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
    if (!port->SetBaudRate(static_cast<uint32_t>(rate) * 100u)) DLLMessageBox("#0302,Set baud rate failed!");
    SetDelayTimePerByte(static_cast<uint16_t>(600 / rate));
    if (!SetSysPara(port, kAllProbes, kParaResetBaudrate, 0, rx, st, sizeof(targetBaud), &targetBaud)) return 0;
    port->Delay(wait);
  }
  const int ok = port->SetBaudRate(static_cast<uint32_t>(targetBaud) * 100u);
  SetDelayTimePerByte(static_cast<uint16_t>(600 / targetBaud));
  if (!ok) {
    DLLMessageBox("#0302,Set baud rate failed!");
    return 0;
  }
  return 1;
}

int CNeloProtocol::WakeUpSleepModul(CSerialPort* port) { return SetSleepMode(port, kAllProbes, 0); }
