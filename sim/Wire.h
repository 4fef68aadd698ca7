// The QRB wire as the simulated probes read it: command numbers, the broadcast
// address, the group of each command, the item numbers that mean the same in
// every group, the block sizes and the few action parameters the firmware
// treats specially.
//
// Written here apart from BusLink's own list on purpose: the simulator is the
// test oracle of the program, and an oracle that took its numbers from the code
// it checks would agree with a wrong number instead of catching it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// Every probe at once; nobody answers it except the negative acknowledgement.
inline constexpr uint32_t kBroadcastAddress = 0xFFFFFF;

// Requests that are not parameter group reads or writes.
enum WireCommand : uint8_t {
  kLongAckRequest = 2,
  kShortAckRequest = 4,
  kRangeQuestion = 6,     // any probe with its serial number in the range answers one byte
  kNegativeAckRequest = 8,
  kTdrScanRequest = 30,
  kEepromImageRead = 60,
  kEepromImageWrite = 61,
};

// Group indexes (as the parameters console numbers them).
enum GroupIndex : int {
  kSysPara = 0, kDeviceConfig, kDeviceCali, kProbeConfig, kProbeCali, kActionPara, kMeasurePara, kTpMoist,
  kApplPara, kStatisPara, kErrorPara, kGroupCount
};

// Reads of group g use command 10 + 2g for the first eight groups and
// 40 + 2(g - 8) for the last three; a write is the read command + 1.
constexpr uint8_t GroupGetCommand(int group) {
  return static_cast<uint8_t>(group < 8 ? 10 + 2 * group : 40 + 2 * (group - 8));
}
// The group a command reads or writes, or -1 for any other command.
constexpr int GroupOfCommand(uint8_t command) {
  if (command >= 10 && command <= 25) return (command - 10) / 2;
  if (command >= 40 && command <= 45) return 8 + (command - 40) / 2;
  return -1;
}
constexpr bool IsGroupWrite(uint8_t command) { return command % 2 == 1; }

// Item numbers with the same meaning in every group.
inline constexpr uint8_t kEntryCountItem = 252;
inline constexpr uint8_t kTableItem = 253;
inline constexpr uint8_t kWholeGroupItem = 255;

inline constexpr size_t kTableEntrySize = 26;  // one parameter table entry
inline constexpr size_t kReadBlockBytes = 252;  // value bytes in one reply
inline constexpr size_t kWriteBlockBytes = 250; // value bytes in one write request

// Action parameters the firmware acts on.
inline constexpr uint8_t kEventParameter = 3;   // low bits the event, bit 7 entered
inline constexpr uint8_t kSleepParameter = 5;   // 0 wakes the bus
inline constexpr uint8_t kUnlockParameter = 9;  // the service unlock word, two bytes
inline constexpr uint8_t kSelfTestParameter = 11;  // self-test request, four bytes, in event 4 only

}  // namespace sim
