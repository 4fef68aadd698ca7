// kavractl's commands on one probe (or all at once): the service unlock, the
// system parameters, get, set, broadcast, the acknowledgements, events, a
// measurement, the analog output settings and the self tests.
#include <cstring>
#include <iostream>
#include <utility>

#include "buslink/FirmwareLimits.h"
#include "buslink/Records.h"
#include "cli/Session.h"
#include "probe/SelfTest.h"

namespace kavractl {

// Unlocks through a ProbeSession for sn; on failure, reports that session's receive and probe
// statuses.
bool Session::Unlock(uint32_t sn) {
  probe::ProbeSession probe = ProbeOf(sn);
  if (probe.Unlock(true)) return true;
  Fail("service unlock", probe.RxStat(), probe.AddrBLStat());
  return false;
}

// Reads the whole system parameter record in one request (kItemAll) into TSysPara.
int Session::SysParam(const std::vector<std::string>& a) {
  uint32_t sn = 0;
  if (a.size() != 1 || !Serial(a[0], sn)) return BadSerial("sysparam takes SN");
  TSysPara p{};
  uint8_t rx = 0, st = 0;
  if (!proto_.GetPara_NoErrShow(&port_, sn, buslink::kCmdGetSysPara, buslink::kItemAll, 0, rx, st, sizeof p, &p))
    return Fail("sysparam", rx, st);
  // The buffer is one byte longer than ProbeName and zeroed, so the name always ends even when all
  // its bytes are used.
  char name[sizeof p.ProbeName + 1] = {};
  std::memcpy(name, p.ProbeName, sizeof p.ProbeName);
  // ResetBaudrate is kept in hundreds of baud: 96 prints as 9600.
  out_ << "SerialNo=" << p.SerialNo << "\nHWVersion=" << Format("%.2f", p.HWVersion)
       << "\nFWVersion=" << Format("%.6f", p.FWVersion) << "\nResetBaudrate=" << p.ResetBaudrate * 100u
       << "\nProbeName=" << name << "\n";
  return kSuccess;
}

// get and set name their probe first unless --sn did.
int Session::Get(const std::vector<std::string>& args) {
  // With --sn, the serial is put first so that both forms reach the same five-argument check.
  std::vector<std::string> a = args;
  if (haveSn_) a.insert(a.begin(), std::to_string(sn_));
  uint8_t command = 0;
  uint32_t sn = 0, para = 0, item = 0, length = 0;
  // The length may reach 255 × 252 = 64260 bytes.
  if (a.size() != 5 || !Serial(a[0], sn) || !Group(a[1], command) || !Number(a[2], 255, para, "a parameter") ||
      !Number(a[3], 255, item, "an item") || !Number(a[4], 255u * 252u, length, "a length"))
    return BadSerial("get takes [SN] GROUP PARAM ITEM LENGTH");
  // With --unlock, the service unlock comes before the read, and its failure ends the command.
  if (unlock_ && !Unlock(sn)) return kFailed;
  std::vector<uint8_t> buf(length);
  uint8_t rx = 0, st = 0;
  if (!proto_.GetPara_NoErrShow(&port_, sn, command, static_cast<uint8_t>(para), static_cast<uint8_t>(item), rx, st,
                                static_cast<uint16_t>(length), buf.data())) {
    // lastReplyLength_ is the reply's length byte minus one, recorded by the traffic decoder. It
    // tells how many data bytes the probe really sent when the asked-for length was wrong.
    if (rx == buslink::kRxLengthMismatch && lastReplyLength_ >= 0)
      err_ << "kavractl: probe " << sn << " sends " << lastReplyLength_ << " data bytes for this parameter; " << length
           << " were asked for\n";
    return Fail("get", rx, st);
  }
  out_ << Hex(buf.data(), buf.size()) << "\n";
  return kSuccess;
}

// Order: parse, unlock, read the old value, write, read back, then record. The write goes out as
// the group's get command plus one.
int Session::Set(const std::vector<std::string>& args) {
  std::vector<std::string> a = args;
  if (haveSn_) a.insert(a.begin(), std::to_string(sn_));
  uint8_t command = 0;
  uint32_t sn = 0, para = 0, item = 0;
  std::vector<uint8_t> data;
  if (a.size() < 5 || !Serial(a[0], sn) || !Group(a[1], command) || !Number(a[2], 255, para, "a parameter") ||
      !Number(a[3], 255, item, "an item"))
    return BadSerial("set takes [SN] GROUP PARAM ITEM HEXBYTES");
  // 255 × 250 = 63750 bytes at most, as the message says.
  if (!ParseHex(std::vector<std::string>(a.begin() + 4, a.end()), data) || data.size() > 255u * 250u)
    return Usage("set: the bytes are hexadecimal digit pairs (at most 63750 bytes); set takes [SN] GROUP PARAM "
                 "ITEM HEXBYTES");
  if (unlock_ && !Unlock(sn)) return kFailed;
  // With a probe history (--sn-db) the write is a service event of the probe.
  const int group = RecordedGroup(sn, command);
  std::vector<uint8_t> before;
  // A failed read here leaves before empty; the write still goes ahead.
  if (group >= 0) ReadValue(sn, command, para, item, data.size(), before);
  uint8_t rx = 0, st = 0;
  if (!proto_.SetPara_NoErrShow(&port_, sn, static_cast<uint8_t>(command + 1), static_cast<uint8_t>(para),
                                static_cast<uint8_t>(item), rx, st, static_cast<uint16_t>(data.size()), data.data())) {
    // A failed write is still recorded, with an empty after value and the status text as the
    // reason.
    if (group >= 0) RecordWrite(sn, group, para, item, before, {}, "the write failed: " + StatusText(rx, st));
    return Fail("set", rx, st);
  }
  if (group >= 0) {
    std::vector<uint8_t> after;
    const bool readBack = ReadValue(sn, command, para, item, data.size(), after);
    // A failed read-back, or read-back bytes that differ from data, gives a reason. The difference
    // is described byte by byte. Equal bytes give none.
    const std::string why = !readBack ? "its read-back failed"
                            : after != data ? "the probe acknowledged the write but holds other values: " +
                                                  Difference(data, after)
                                            : "";
    RecordWrite(sn, group, para, item, before, after, why);
    // A non-empty reason fails the command even though the probe acknowledged the write.
    if (!why.empty()) {
      err_ << "kavractl: set: probe " << sn << ": " << why << "\n";
      return kFailed;
    }
  }
  out_ << "ok\n";
  return kSuccess;
}

// A write to every probe at once: nobody answers it, so only the port's
// acceptance of the frame is known.
int Session::Broadcast(const std::vector<std::string>& a) {
  // The frame is addressed to kAllProbes; success means only that the send went through.
  uint8_t command = 0;
  uint32_t para = 0, item = 0;
  std::vector<uint8_t> data;
  if (a.size() < 4 || !Group(a[0], command) || !Number(a[1], 255, para, "a parameter") ||
      !Number(a[2], 255, item, "an item") || !ParseHex(std::vector<std::string>(a.begin() + 3, a.end()), data) ||
      data.size() > 255u * 250u)
    return BadSerial("broadcast takes GROUP PARAM ITEM HEXBYTES");
  uint8_t rx = 0, st = 0;
  if (!proto_.SetPara_NoErrShow(&port_, buslink::kAllProbes, static_cast<uint8_t>(command + 1),
                                static_cast<uint8_t>(para), static_cast<uint8_t>(item), rx, st,
                                static_cast<uint16_t>(data.size()), data.data()))
    return Fail("broadcast", rx, st);
  out_ << "sent to all probes (no probe confirms a broadcast)\n";
  return kSuccess;
}

int Session::Ack(const std::vector<std::string>& a) {
  const std::string& kind = a[0];
  uint8_t rx = 0, st = 0, reply = 0;
  uint32_t v = 0;
  if (kind == "negative") {
    if (a.size() != 1) return Usage("ack negative takes no argument");
    // The serial number is taken from the first three bytes, low byte first: 39 30 00 gives 12345.
    // The fourth byte is not used.
    uint8_t sn[4] = {};
    if (!proto_.GetNegativeAck(&port_, rx, st, 4, sn)) return Fail("negative acknowledgement", rx, st);
    out_ << (sn[0] | (sn[1] << 8) | (sn[2] << 16)) << "\n";
    return kSuccess;
  }
  if (kind == "long" || kind == "short") {
    if (a.size() != 2 || !Serial(a[1], v)) return BadSerial("ack " + kind + " takes a serial number");
  } else if (a.size() != 2 || !ParseNumber(a[1], 0xFFFFFF, v)) {
    return Usage("ack " + kind + " takes a number");
  }
  if (kind == "long") {
    if (!proto_.GetLongAck(&port_, v, rx, st)) return Fail("long acknowledgement", rx, st);
    out_ << "ok\n";
  } else if (kind == "short") {
    if (!proto_.GetShortAck(&port_, v, rx, reply)) {
      // A failure with rx 0 means a byte did arrive but did not match the serial number's CRC.
      // That byte is shown before the failure.
      if (rx == 0) err_ << "kavractl: reply byte " << Hex(&reply, 1) << " is not the serial number's CRC\n";
      return Fail("short acknowledgement", rx, 0);
    }
    out_ << Hex(&reply, 1) << "\n";
  } else if (kind == "range") {
    // A range code of 0 is refused before anything is sent.
    if (v == 0) return Usage("a range code is not 0");
    if (!proto_.GetAckForSNRange(&port_, v, rx, reply)) return Fail("range acknowledgement", rx, 0);
    out_ << Hex(&reply, 1) << "\n";
  } else {
    return Usage("ack takes long, short, range or negative");
  }
  return kSuccess;
}

// With N, enters event N first. Then it always reads the current event back from the action
// parameter: the low four bits are the event, and kEventEnteredFlag tells whether it was entered.
int Session::Event(const std::vector<std::string>& a) {
  uint32_t sn = 0, e = 0;
  if (a.size() > 2 || !Serial(a[0], sn) || (a.size() == 2 && !Number(a[1], 255, e, "an event")))
    return BadSerial("event takes SN [N]");
  if (a.size() == 2) {
    // N is parsed up to 255 and only then checked against 0 to 5, so 6 to 255 get this message.
    if (e > 5) return Usage("events are 0 to 5");
    if (!ProbeOf(sn).EnterEvent(static_cast<uint8_t>(e))) {
      err_ << "kavractl: event " << e << " failed\n";
      return kFailed;
    }
  }
  uint8_t byte = 0, rx = 0, st = 0;
  if (!proto_.GetActionPara_NoErrShow(&port_, sn, buslink::kActionParaEvent, 0, rx, st, 1, &byte))
    return Fail("event read", rx, st);
  out_ << "event=" << (byte & 0x0F) << " entered=" << ((byte & buslink::kEventEnteredFlag) ? "yes" : "no") << "\n";
  return kSuccess;
}

// Prints MesCount as is, then the fifteen float fields with four decimals each, in the order of
// the table.
int Session::Measure(const std::vector<std::string>& a) {
  uint32_t sn = 0;
  if (a.size() != 1 || !Serial(a[0], sn)) return BadSerial("measure takes SN");
  TMeasurePara m{};
  if (!ProbeOf(sn).GetAllMeasData(&m)) {
    err_ << "kavractl: measure failed\n";
    return kFailed;
  }
  out_ << "MesCount=" << m.MesCount << "\n";
  const std::pair<const char*, float> fields[] = {
      {"CalCount", m.CalCount}, {"ASICCount", m.ASICCount}, {"ASICTemp", m.ASICTemp}, {"t", m.t},
      {"tp", m.tp},             {"StdMst", m.StdMst},       {"MatMst", m.MatMst},     {"TempMst", m.TempMst},
      {"Moist", m.Moist},       {"TDRLevel", m.TDRLevel},   {"MeasMatTemp", m.MeasMatTemp},
      {"CompMatTemp", m.CompMatTemp}, {"Density", m.Density}, {"EC", m.EC}, {"Info2", m.Info2}};
  for (const auto& [name, value] : fields) out_ << name << "=" << Format("%.4f", value) << "\n";
  return kSuccess;
}

// The probe's status wins and is prefixed by its number, as in "105 " followed by its text. Next
// comes the receive status's text. With both zero, the result is "no answer".
std::string Session::StatusText(uint8_t rx, uint8_t st) {
  char text[128] = {};
  if (st != 0) {
    proto_.GetErrMessage(1, buslink::ProbeStatMessages, st, text);
    return std::to_string(st) + " " + text;
  }
  if (rx != 0) {
    proto_.GetErrMessage(0, buslink::RxStatMessages, rx, text);
    return text;
  }
  return "no answer";
}

// The system parameters are read only for the firmware version. Each setting is then one
// configuration byte.
int Session::Analog(const std::vector<std::string>& a) {
  uint32_t sn = 0;
  if (a.size() != 1 || !Serial(a[0], sn)) return BadSerial("analog takes SN");
  TSysPara sys{};
  uint8_t rx = 0, st = 0;
  // The firmware version tells whether the moisture deviation range exists.
  if (!proto_.GetPara_NoErrShow(&port_, sn, buslink::kCmdGetSysPara, buslink::kItemAll, 0, rx, st, sizeof sys, &sys))
    return Fail("analog: the system parameters", rx, st);
  // isSigned prints the byte as int8_t: 0xF6 shows as -10, not 246.
  struct Setting {
    const char* name;
    uint8_t para;
    bool isSigned;
  };
  std::vector<Setting> settings = {
      {"MoistRangeMax", buslink::kConfigMoistRangeMax, false}, {"MoistRangeMin", buslink::kConfigMoistRangeMin, false},
      {"TempRangeMax", buslink::kConfigTempRangeMax, true},    {"TempRangeMin", buslink::kConfigTempRangeMin, true},
      {"MoistAdjust", buslink::kConfigMoistAdjust, false},     {"TempAdjust", buslink::kConfigTempAdjust, false},
      {"OutputMode", buslink::kConfigOutputMode, false},       {"ECRangeMax", buslink::kConfigECRangeMax, false},
      {"ECRangeMin", buslink::kConfigECRangeMin, false},
  };
  // The two deviation ranges are read only when the firmware version allows them.
  if (buslink::firmware::DeviationAvailable(sys.FWVersion)) {
    settings.push_back({"MoistDevRangeMax", buslink::kConfigMoistDevRangeMax, false});
    settings.push_back({"MoistDevRangeMin", buslink::kConfigMoistDevRangeMin, false});
  }
  for (const Setting& s : settings) {
    uint8_t byte = 0;
    // The first setting that fails ends the command; the lines before it have already been
    // printed.
    if (!proto_.GetDeviceConfig_NoErrShow(&port_, sn, s.para, 0, rx, st, 1, &byte))
      return Fail(std::string("analog: ") + s.name, rx, st);
    out_ << s.name << "=" << (s.isSigned ? static_cast<int>(static_cast<int8_t>(byte)) : static_cast<int>(byte))
         << "\n";
  }
  uint8_t channels = 0;
  if (!ProbeOf(sn).GetAnalogOutputPara(&channels)) {
    err_ << "kavractl: analog: the output channels failed\n";
    return kFailed;
  }
  out_ << "Channels=" << static_cast<int>(channels) << "\n";
  return kSuccess;
}

int Session::SelfTest(const std::vector<std::string>& a) {
  uint32_t sn = 0;
  // Test numbers run from 0 to kSelfTestCount - 1; any other value is a usage error.
  if (a.empty() || !Serial(a[0], sn)) return BadSerial("selftest takes SN [N ...]");
  std::vector<uint8_t> tests;
  for (size_t k = 1; k < a.size(); ++k) {
    uint32_t n = 0;
    if (!ParseNumber(a[k], buslink::kSelfTestCount - 1, n))
      return Usage("bad self test '" + a[k] + "': the tests are 0 to " + std::to_string(buslink::kSelfTestCount - 1));
    tests.push_back(static_cast<uint8_t>(n));
  }
  // With no test named, every test from 1 up is run; test 0 runs only when asked for.
  if (tests.empty())
    for (uint8_t n = 1; n < buslink::kSelfTestCount; ++n) tests.push_back(n);

  bool passed = false;
  probe::ProbeSession probe = ProbeOf(sn);
  bool back = false;
  // The tests run only inside the self-test event scope, and only after a successful unlock.
  if (Unlock(sn)) {
    probe::EventScope event(probe, buslink::kEventSelfTest);
    if (!event.Entered()) {
      err_ << "kavractl: event 4 failed\n";
    } else {
      passed = true;
      for (uint8_t n : tests) {
        const probe::TSelfTestRequest request = probe::PresetSelfTest(n);
        // A probe status 100 to 199 passes BusLink as success; a test taken
        // with it did not pass.
        const probe::TSelfTestResult r = probe::RunSelfTest(probe, request, probe::Show::Nothing);
        // A failed test does not stop the rest; passed becomes false for the whole run.
        passed = passed && r.passed;
        out_ << static_cast<int>(n) << '\t' << buslink::kSelfTests[n].text << '\t'
             << Hex(request.data(), request.size()) << '\t'
             << (r.passed ? std::string("PASS") : "FAIL " + StatusText(r.rxStat, r.addrBLStat)) << '\t'
             << (r.voltageRead ? Format("%.2f V", r.volts) : std::string("voltage not read")) << std::endl;
      }
    }
    // Leave's result decides whether the return to event 0 was confirmed.
    back = event.Leave();
  } else {
    // Back to normal measuring whatever happened; a lost return is tried once more.
    back = probe.ReturnToEventZero();
  }
  // An unconfirmed return fails the command even when every test passed.
  if (!back) {
    // Nothing said by the probe tells its event now: a lost reply, or a stale
    // one, is no proof that it stayed in event 4.
    err_ << "kavractl: the return of probe " << sn << " from event 4 (Self Test) to event 0 could not be confirmed: "
         << "switch it to event 0 before measuring with it\n";
    return kFailed;
  }
  return passed ? kSuccess : kFailed;
}

}  // namespace kavractl
