// The simulated probe as the bus sees it: its making from a setup, its
// addressing, the power cycle, and its answers to request frames (reads,
// writes and what a write sets off, the EEPROM image transfers, the TDR scan).
#include "sim/Probe.h"

#include <algorithm>
#include <cstring>

#include "buslink/Crc8.h"
#include "sim/Firmware.h"
#include "sim/ProbeConstants.h"
#include "sim/UnlockWord.h"

namespace sim {

namespace {

// Work times reported for a whole probe-calibration read or write, which Handle puts in the
// reply's workMs.
constexpr uint32_t kWholeCaliReadMs = 300;
constexpr uint32_t kWholeCaliWriteMs = 1500;
// The warnings of an analog output test value outside its range.
constexpr uint8_t kMoistTooLarge = 132, kMoistTooSmall = 133, kTempTooLarge = 134, kTempTooSmall = 135;

}  // namespace

using namespace detail;

// The serial number is mixed into the seed so probes built from the same seed still draw different
// electronics and noise.
Probe::Probe(const ProbeSetup& setup, uint64_t seed) : medium_(setup.medium), rng_(seed ^ (0x9E3779B97F4A7C15ull * (setup.serialNo + 1))) {
  // Each probe's electronics differ a little from the next one's.
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // The hidden map tp = b0 + b1 * t that Read inverts to get the counter from the medium; the
  // drift draws only d1 and d2, an order-2 curve.
  trueB0_ = -600.0 + 20.0 * u(rng_);
  trueB1_ = 0.4 + 0.01 * u(rng_);
  drift_ = {0.0, 3.0 + 0.5 * u(rng_), 0.02 + 0.005 * u(rng_), 0.0, 0.0, 0.0};
  sensorOffset_ = 0.4 * u(rng_);
  levelBase_ = 62.0 + 2.0 * u(rng_);
  sensorGain_ = 1.0 + 0.01 * u(rng_);
  if (setup.hasAsicDrift) SetAsicDrift(setup.asicDrift);
  BuildGroups(setup);
  SetDefaults();
  selfTestStatus_ = setup.selfTestStatus;
  // A zero length leaves whatever the defaults put in device configuration 12.
  if (setup.eepromLength != 0) Group(kDeviceConfig).Set<uint16_t>(12, setup.eepromLength);
  ParaGroup& sys = Group(kSysPara);
  sys.Set<uint32_t>(1, setup.serialNo);
  sys.Set<float>(2, setup.hwVersion);
  sys.Set<float>(3, setup.fwVersion);
  sys.Set<uint16_t>(4, setup.baud100);
  // With a module code the name is cut to 15 characters, so its NUL falls at byte 15 and byte 16
  // stays free for the code.
  sys.SetText(5, setup.moduleCode != 0 ? setup.name.substr(0, 15) : setup.name);
  if (setup.moduleCode != 0 && sys.ItemLength(5) > 16) sys.Item(5)[16] = setup.moduleCode;
  // A probe started in SDI-12 also shows it in device configuration 25 (protocol) and 28
  // (address), where the SDI-12 side reads them.
  if (setup.sdi12Address != 0) {
    sdi12Active_ = true;
    Group(kDeviceConfig).Set<uint8_t>(25, 1);
    Group(kDeviceConfig).Set<uint8_t>(28, static_cast<uint8_t>(setup.sdi12Address));
  }
  // An unbalanced probe: basic coefficients other than its electronics'.
  if (setup.hasBasic) Group(kProbeCali).SetCoeffs(1, setup.basic.data());
}

// Only the low 24 bits count, the width of a frame address.
uint32_t Probe::SerialNo() const { return Group(kSysPara).Get<uint32_t>(1) & 0xFFFFFFu; }
uint16_t Probe::Baud100() const { return Group(kSysPara).Get<uint16_t>(4); }

// The low nibble is the event number; bit 7 is set once the event counts as entered.
uint8_t Probe::EventByte() const {
  const uint8_t e = Group(kActionPara).Get<uint8_t>(3) & 0x0F;
  return static_cast<uint8_t>(e | (eventEntered_ ? 0x80 : 0x00));
}

// The lowest set bit of the code marks the block size, and the bits above it name the block: code
// 0x130 has marker 0x10, so serials 0x120 to 0x13F answer. A zero code matches nothing.
bool Probe::InRange(uint32_t serialNo, uint32_t code) {
  code &= 0xFFFFFFu;
  if (code == 0) return false;
  const uint32_t marker = code & (~code + 1u);
  const uint32_t min = code & ~marker;
  const uint32_t max = code | (marker | (marker - 1u));
  const uint32_t sn = serialNo & 0xFFFFFFu;
  return sn >= min && sn <= max;
}

// Also runs from AfterWrite when action parameter 1 is written with 1, so a remote reset loses the
// unlock as well.
void Probe::PowerCycle(uint64_t nowMs) {
  unlocked_ = false;
  asleep_ = false;
  measuring_ = false;
  asicRunning_ = false;
  eventEntered_ = true;
  eventPolls_ = 0;
  cycleSamples_.clear();
  totalCycles_ = 0;
  lastCycleMs_ = nowMs;
  eepromWriteAt_ = 0;
  // A switch ordered by a write only now takes effect, and configuration 25 follows it.
  if (sdi12Pending_) {
    sdi12Active_ = true;
    sdi12Pending_ = false;
    Group(kDeviceConfig).Set<uint8_t>(25, 1);
  }
  if (qrbPending_) {
    sdi12Active_ = false;
    qrbPending_ = false;
    Group(kDeviceConfig).Set<uint8_t>(25, 0);
  }
  // RAM values return to their power-on state.
  for (int g = 0; g < kGroupCount; ++g) {
    ParaGroup& grp = Group(g);
    for (size_t i = 0; i < grp.Defs().size(); ++i) {
      const ParaDef& d = grp.Defs()[i];
      if (d.location == kRAM) std::memset(grp.Block().data() + grp.Offset(static_cast<int>(i)), 0, d.length);
    }
  }
  // These values are seeded after the RAM zeroing so it does not wipe them.
  ParaGroup& act = Group(kActionPara);
  act.Set<uint8_t>(7, Group(kProbeCali).Get<uint8_t>(3));
  act.Set<float>(10, 12.1f);
  Group(kDeviceConfig).Set<uint8_t>(1, Group(kDeviceConfig).Get<uint8_t>(19));
  // Error parameter 4 counts power cycles; the error reset in AfterWrite keeps it.
  Group(kErrorPara).Set<uint16_t>(4, static_cast<uint16_t>(Group(kErrorPara).Get<uint16_t>(4) + 1));
}

// A broadcast goes through the same handling, so its writes take effect, but the reply is dropped
// at the end.
ProbeReply Probe::Handle(const Frame& f, uint64_t nowMs, bool broadcast) {
  ProbeReply none;
  // A probe speaking SDI-12 ignores QRB frames entirely.
  if (sdi12Active_) return none;
  // Brings measurements, runs and mode C cycles up to the bus time before the frame is judged.
  Advance(nowMs);
  if (asleep_) {
    // Only the broadcast "leave sleep" (action parameter 5 = 0) reaches a sleeping probe.
    const bool actionWrite = GroupOfCommand(f.command) == kActionPara && IsGroupWrite(f.command);
    if (broadcast && actionWrite && f.data.size() >= 3 && f.data[0] == kSleepParameter && f.data[2] == 0)
      asleep_ = false;
    return none;
  }
  ProbeReply r;
  r.kind = ProbeReply::kFrame;
  // A bad data CRC gets status 3 unless the frame was a broadcast.
  if (!f.dataCrcOk) {
    if (broadcast) return none;
    r.status = kDataCrc;
    return r;
  }
  const uint8_t c = f.command;
  // The long acknowledge is an empty frame with status 0.
  if (c == kLongAckRequest) return broadcast ? none : r;
  if (c == kShortAckRequest) {
    if (broadcast) return none;
    r.kind = ProbeReply::kByte;
    r.byte = buslink::ShortAckByte(SerialNo());
    return r;
  }
  // Unlike the other requests this one answers even a broadcast: three serial bytes low first,
  // then a zero.
  if (c == kNegativeAckRequest) {
    const uint32_t sn = SerialNo();
    r.data = {static_cast<uint8_t>(sn), static_cast<uint8_t>(sn >> 8), static_cast<uint8_t>(sn >> 16), 0};
    return r;
  }
  const int group = GroupOfCommand(c);
  ProbeReply out;
  if (group >= 0) {
    out = IsGroupWrite(c) ? Write(group, f, nowMs, broadcast) : Read(group, f, nowMs);
    // The whole probe calibration comes from and goes to the probe's EEPROM page
    // by page: that takes the probe a while (the protocol waits for it).
    if (group == kProbeCali && !f.data.empty() && f.data[0] == kWholeGroupItem && out.status == kOk)
      out.workMs = IsGroupWrite(c) ? kWholeCaliWriteMs : kWholeCaliReadMs;
  } else if (c == kTdrScanRequest) {
    out = TdrScanRequest(f);
  } else if (c == kEepromImageRead) {
    out = EepromRead(f);
  } else if (c == kEepromImageWrite) {
    out = EepromWrite(f);
  } else {
    out.kind = ProbeReply::kFrame;
    out.status = kNoCommand;
  }
  if (broadcast) return none;
  return out;
}

namespace {
ProbeReply Status(uint8_t status) {
  ProbeReply r;
  r.kind = ProbeReply::kFrame;
  r.status = status;
  return r;
}

// Block k of a value read: the read block size from k blocks on, or the rest.
ProbeReply Slice(const std::vector<uint8_t>& bytes, uint8_t k) {
  const size_t offset = kReadBlockBytes * k;
  // An offset at or past the end is refused; an empty value still answers block 0 with no data.
  // The last block carries the remainder.
  if (offset >= bytes.size() && !(bytes.empty() && k == 0)) return Status(kGetPage);
  ProbeReply r;
  r.kind = ProbeReply::kFrame;
  const size_t n = std::min(kReadBlockBytes, bytes.size() - offset);
  r.data.assign(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + n));
  return r;
}
}  // namespace

// Request data is the item number, then the block index.
ProbeReply Probe::Read(int group, const Frame& f, uint64_t nowMs) {
  if (f.data.size() < 2) return Status(kGetPage);
  const uint8_t p = f.data[0], k = f.data[1];
  ParaGroup& g = Group(group);
  // The entry count fits in block 0, so any other block is refused.
  if (p == kEntryCountItem) {
    if (k != 0) return Status(kGetPage);
    return Slice({static_cast<uint8_t>(g.Defs().size())}, 0);
  }
  if (p == kTableItem) return Slice(g.TableBytes(), k);

  // Values that the probe keeps up to date as they are asked for.
  if (group == kActionPara) {
    if (p == kEventParameter || p == kWholeGroupItem) {
      // After an event write, eventEntered_ is false: with the default two polls, the first read
      // shows bit 7 clear and the second sets it.
      if (!eventEntered_ && !neverEntersEvent_ && ++eventPolls_ >= enterPolls_) eventEntered_ = true;
    }
    g.Set<uint8_t>(kEventParameter, EventByte());
    g.Set<uint8_t>(6, measuring_ ? 1 : 0);
    // Reads 1 during a run; otherwise the stored value stays, such as 2 after a scripted run ends.
    g.Set<uint8_t>(4, asicRunning_ ? 1 : g.Get<uint8_t>(4));
    g.Set<uint16_t>(kUnlockParameter, 0);  // the unlock word never reads back
    g.Set<float>(10, 12.1f + Noise(0.02f));
  }
  if (group == kMeasurePara && asicRunning_) {
    // During the compensation run the counters follow the heating ASIC. The
    // run compensates as it fits: the raw counter minus the polynomial of
    // the ASIC coefficients at the ASIC temperature itself.
    const float temp = scriptedRun_ && !runTemps_.empty() ? runTemps_.front() : AsicTemperature(nowMs);
    // The temperature is taken before the pop, so reads of item 4 return the list in order: {30,
    // 40} gives 30, then 40 and the run's end. Reads of other items do not consume.
    if (scriptedRun_ && (p == 4 || p == kWholeGroupItem)) {
      if (!runTemps_.empty()) runTemps_.pop_front();
      if (runTemps_.empty()) {
        asicRunning_ = false;
        Group(kActionPara).Set<uint8_t>(4, 2);  // finished
      }
    }
    // Inverts tp = b0 + b1 * t to get the physical time the counter stands for.
    const double tPhys = (medium_.tp - trueB0_) / trueB1_ + Noise(0.4f);
    const int32_t count = CountFor(tPhys, temp);
    // A zero divisor counts as 1, so item 2 never divides by zero.
    uint8_t divisor = Group(kDeviceConfig).Get<uint8_t>(2);
    if (divisor == 0) divisor = 1;
    float a[6];
    Group(kDeviceCali).GetCoeffs(1, a);
    g.Set<int32_t>(1, count);
    g.Set<float>(2, static_cast<float>(count) / static_cast<float>(divisor));
    g.Set<float>(3, static_cast<float>(count) - Poly(temp, a));
    g.Set<float>(4, temp);
  }
  if (group == kMeasurePara && p == 250) {
    // The successive sample of mode CS: cycle number, moisture, TDR level.
    std::vector<uint8_t> s(12, 0);
    // The twelve bytes are copied in host byte order.
    const uint32_t n = totalCycles_;
    const float moist = g.Get<float>(10), level = g.Get<float>(11);
    std::memcpy(s.data(), &n, 4);
    std::memcpy(s.data() + 4, &moist, 4);
    std::memcpy(s.data() + 8, &level, 4);
    return Slice(s, k);
  }
  if (p == kWholeGroupItem) return Slice(g.Block(), k);
  const int idx = g.Find(p);
  if (idx < 0) return Status(kNotInTable);
  const uint8_t* item = g.Item(p);
  return Slice(std::vector<uint8_t>(item, item + g.ItemLength(p)), k);
}

// Request data is item number, block index, then the bytes for that block.
ProbeReply Probe::Write(int group, const Frame& f, uint64_t nowMs, bool broadcast) {
  if (f.data.size() < 2) return Status(kSetPage);
  const uint8_t p = f.data[0], k = f.data[1];
  const uint8_t* payload = f.data.data() + 2;
  const size_t n = f.data.size() - 2;
  ParaGroup& g = Group(group);
  if (group == kStatisPara || p == kEntryCountItem || p == kTableItem) return Status(kNotWritable);

  // A whole-group write needs the service unlock; blocks follow the write block size, and a block
  // shorter than that must end exactly at the group's end.
  if (p == kWholeGroupItem) {
    if (!unlocked_) return Status(kSetAllNeedsService);
    const size_t offset = kWriteBlockBytes * k;
    if (offset + n > g.Block().size() || (n < kWriteBlockBytes && offset + n != g.Block().size()))
      return Status(kSetPage);
    const std::vector<uint8_t> before = g.Block();
    // Read-only items keep their values; the block carries them only as place holders.
    for (size_t i = 0; i < g.Defs().size(); ++i) {
      const ParaDef& d = g.Defs()[i];
      // Clips each writable item to the bytes this block covers, so one block may fill parts of
      // several items.
      const size_t lo = std::max(offset, g.Offset(static_cast<int>(i)));
      const size_t hi = std::min(offset + n, g.Offset(static_cast<int>(i)) + d.length);
      if (lo >= hi || d.access != kWR) continue;
      std::memcpy(g.Block().data() + lo, payload + (lo - offset), hi - lo);
    }
    // The write hooks run only for writable items in this block whose bytes changed, so an
    // unchanged block has no effect.
    for (size_t i = 0; i < g.Defs().size(); ++i) {
      const ParaDef& d = g.Defs()[i];
      const size_t lo = g.Offset(static_cast<int>(i));
      if (lo + d.length <= offset || lo >= offset + n || d.access != kWR) continue;
      if (std::memcmp(before.data() + lo, g.Block().data() + lo, d.length) == 0) continue;
      AfterWrite(group, d.number, nowMs);
    }
    return Status(kOk);
  }

  const int idx = g.Find(p);
  if (idx < 0) return Status(kNotInTable);
  const ParaDef& d = g.Defs()[static_cast<size_t>(idx)];
  // A single byte 1 into the filter values is the order to speak SDI-12 after
  // the next power cycle.
  if (group == kDeviceConfig && p == 17 && k == 0 && n == 1) {
    // Checked before the access test and without touching item 17; any byte other than 1 is
    // refused.
    if (payload[0] != 1) return Status(kSetPage);
    sdi12Pending_ = true;
    return Status(kOk);
  }
  if (d.access != kWR) return Status(kNotWritable);
  if (group == kActionPara && p == kUnlockParameter) {
    if (n != 2) return Status(kSetPage);
    // Little-endian word; a broadcast or a wrong word also ends an earlier unlock.
    const uint16_t word = static_cast<uint16_t>(payload[0] | (payload[1] << 8));
    unlocked_ = !broadcast && word == ServiceUnlockWord(SerialNo());
    return Status(unlocked_ ? kOk : kNoServiceRight);
  }
  if (d.service && !unlocked_) return Status(kNoServiceRight);
  const size_t offset = kWriteBlockBytes * k;
  // Same block rule as the whole-group write, within this item's length.
  if (offset + n > d.length || (n < kWriteBlockBytes && offset + n != d.length)) return Status(kSetPage);

  if (group == kSysPara && p == 4) {
    uint16_t rate = 0;
    std::memcpy(&rate, payload, 2);
    static const uint16_t kRates[] = {12, 24, 48, 96, 192, 384, 576, 1152};
    // Rates are in hundreds of baud: 11 gets kBaudTooSmall, and any value not listed, such as 100,
    // gets kBaudTooBig.
    if (rate < 12) return Status(kBaudTooSmall);
    if (std::find(std::begin(kRates), std::end(kRates), rate) == std::end(kRates)) return Status(kBaudTooBig);
  }
  // The bytes are written first so the checks can read the new value; a refusal puts the saved
  // bytes back.
  uint8_t* item = g.Item(p);
  std::vector<uint8_t> before(item, item + d.length);
  std::memcpy(item + offset, payload, n);
  const uint8_t status = [&]() -> uint8_t {
    // Values that the firmware checks before it takes them.
    if (group == kActionPara && p == kEventParameter && (item[0] & 0x0F) > 5) return kSetPage;
    if (group == kActionPara && p == 7 && item[0] > 15) return kSetPage;
    if (group == kDeviceConfig && (p == 1 || p == 19) && item[0] > 2) return kSetPage;
    // Average modes CC and CH exist only from their firmware on.
    if (group == kApplPara && p == 1) {
      const float fw = Group(kSysPara).Get<float>(3);
      if (item[0] > 5 || (item[0] == 4 && !firmware::TakesAverageModeCC(fw)) ||
          (item[0] == 5 && !firmware::TakesAverageModeCH(fw)))
        return kSetPage;
    }
    // A self test runs only in the entered self-test event.
    if (group == kActionPara && p == kSelfTestParameter) {
      // The event must be 4 and already entered; a probe set up with a failing self test then
      // answers with that status.
      const bool inEvent4 = (g.Get<uint8_t>(kEventParameter) & 0x0F) == 4 && eventEntered_;
      if (!inEvent4) return kSetPage;
      if (selfTestStatus_ != 0) return selfTestStatus_;
    }
    // Starting the compensation run needs the entered event 3.
    if (group == kActionPara && p == 4 && item[0] == 1) {
      const bool inEvent3 = (g.Get<uint8_t>(3) & 0x0F) == 3 && eventEntered_;
      if (!inEvent3) return kSetPage;
    }
    return kOk;
  }();
  // A test value outside its range is taken, with the DAC's warning.
  const uint8_t warning = [&]() -> uint8_t {
    // Only the test values 10 and 13, and only in the analog output event.
    const bool testValue = group == kMeasurePara && (p == 10 || p == 13);
    if (status != kOk || !testValue) return kOk;
    if ((Group(kActionPara).Get<uint8_t>(kEventParameter) & 0x0F) != kAnalogOutputEvent) return kOk;
    const ParaGroup& dc = Group(kDeviceConfig);
    const float v = g.Get<float>(p);
    if (p == 10) {
      // Moisture limits come from unsigned configuration bytes 5 and 6, temperature limits from
      // signed bytes 7 and 8.
      if (v > static_cast<float>(dc.Get<uint8_t>(5))) return kMoistTooLarge;
      if (v < static_cast<float>(dc.Get<uint8_t>(6))) return kMoistTooSmall;
    } else {
      if (v > static_cast<float>(dc.Get<int8_t>(7))) return kTempTooLarge;
      if (v < static_cast<float>(dc.Get<int8_t>(8))) return kTempTooSmall;
    }
    return kOk;
  }();
  if (status != kOk) {
    std::memcpy(item, before.data(), d.length);
    return Status(status);
  }
  // A warning still counts as success here, so the write hooks run before the warning status goes
  // back.
  AfterWrite(group, p, nowMs);
  return Status(warning);
}

// Side effects of a value that was taken, keyed by group and item number.
void Probe::AfterWrite(int group, uint8_t number, uint64_t nowMs) {
  ParaGroup& g = Group(group);
  if (group == kActionPara) {
    switch (number) {
      case 1:
        if (g.Get<uint8_t>(1) == 1) PowerCycle(nowMs);
        break;
      case 2:
        // Any nonzero value clears the error group except the power-cycle counter, then falls back
        // to 0, so the item acts as a trigger.
        if (g.Get<uint8_t>(2) != 0) {
          const uint16_t fails = Group(kErrorPara).Get<uint16_t>(4);
          std::fill(Group(kErrorPara).Block().begin(), Group(kErrorPara).Block().end(), 0);
          Group(kErrorPara).Set<uint16_t>(4, fails);
          g.Set<uint8_t>(2, 0);
        }
        break;
      case 3: {
        // Only the low nibble is stored, and the event must be polled again before it counts as
        // entered; leaving event 3 stops any run.
        const uint8_t e = g.Get<uint8_t>(3) & 0x0F;
        g.Set<uint8_t>(3, e);
        eventEntered_ = false;
        eventPolls_ = 0;
        if (e != 3) {
          asicRunning_ = false;
          g.Set<uint8_t>(4, 0);
        }
        break;
      }
      case 4:
        // A value of 1 starts a run from device calibration 2's temperature and takes any list set
        // for it; any other value stops the run.
        if (g.Get<uint8_t>(4) == 1) {
          asicRunning_ = true;
          asicStartMs_ = nowMs;
          asicStartTemp_ = static_cast<float>(Group(kDeviceCali).Get<int8_t>(2));
          scriptedRun_ = !pendingTemps_.empty();
          runTemps_.assign(pendingTemps_.begin(), pendingTemps_.end());
          pendingTemps_.clear();
        } else {
          asicRunning_ = false;
        }
        break;
      case 5:
        // A value of 1 puts the probe to sleep, and the item resets to 0.
        asleep_ = g.Get<uint8_t>(5) == 1;
        g.Set<uint8_t>(5, 0);
        break;
      case 6:
        if (g.Get<uint8_t>(6) == 1) {
          measuring_ = true;
          // Divisor 10 gives 1000 ms; divisor 255 gives 10800 ms, capped at 5000.
          const uint32_t duration = 600u + 40u * Group(kDeviceConfig).Get<uint8_t>(2);
          measureDoneMs_ = nowMs + std::min<uint32_t>(duration, 5000u);
        } else {
          measuring_ = false;
        }
        break;
      default:
        break;
    }
  }
  // A new mode C setting restarts the cycle timing with no earlier samples.
  if (group == kDeviceConfig && number == 1) {
    cycleSamples_.clear();
    lastCycleMs_ = nowMs;
  }
}

// Only the block index in byte 1 is used; byte 0 is ignored.
ProbeReply Probe::EepromRead(const Frame& f) {
  if (f.data.size() < 2) return Status(kGetPage);
  return Slice(EepromImage(), f.data[1]);
}

ProbeReply Probe::EepromWrite(const Frame& f) {
  if (f.data.size() < 2) return Status(kSetPage);
  if (!unlocked_) return Status(kNoServiceRight);
  const size_t length = Group(kDeviceConfig).Get<uint16_t>(12);
  const uint8_t k = f.data[1];
  const size_t n = f.data.size() - 2;
  const size_t offset = kWriteBlockBytes * k;
  if (offset + n > length) return Status(kPageOutOfRange);
  // Block 0 starts a new transfer; any later block must start exactly where the last one ended.
  if (k == 0) eepromWriteAt_ = 0;
  if (eepromWriteAt_ != offset) return Status(kSetPage);  // blocks must come in order
  // Each block goes into the EEPROM as it arrives, as the firmware writes its
  // pages: a write that breaks off leaves a mixed image behind.
  std::vector<uint8_t> image = EepromImage();
  std::copy(f.data.begin() + 2, f.data.end(), image.begin() + static_cast<long>(offset));
  if (!LoadEepromImage(image)) return Status(47);  // "Get image parameter"
  eepromWriteAt_ = offset + n;
  return Status(kOk);
}

ProbeReply Probe::TdrScanRequest(const Frame& f) {
  ParaGroup& act = Group(kActionPara);
  if ((act.Get<uint8_t>(3) & 0x0F) != 1 || !eventEntered_) return Status(kTdrEventNotSet);
  // Five bytes: start, end and span levels, then a 16-bit little-endian measurement count.
  if (f.data.size() != 5) return Status(kTdrScanPara);
  const uint8_t start = f.data[0], end = f.data[1], span = f.data[2];
  const uint16_t m = static_cast<uint16_t>(f.data[3] | (f.data[4] << 8));
  // 10 to 100 by 2 gives 46 points and is taken; by 1 it gives 91 and is refused.
  if (span == 0 || end < start || (end - start) / span + 1 > 50) return Status(kTdrScanPara);
  ProbeReply r;
  r.kind = ProbeReply::kFrame;
  r.data = TdrScan(start, end, span, m);
  const uint32_t points = static_cast<uint32_t>(r.data.size() / 5);
  // Five bytes a point; with 100 measurements each point takes 120 * 100 / 1000 + 1 = 13 ms, so 46
  // points take 598 ms.
  r.workMs = (120u * m / 1000u + 1u) * points;
  return r;
}

}  // namespace sim
