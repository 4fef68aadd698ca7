/*
 * Builds, writes and runs one probe self test over a ProbeSession. A request comes from a preset
 * or from the caller and is written as one action parameter. RunSelfTest takes the session's
 * status bytes right after that write, before the power voltage read, and reports each step apart.
 */
#include "probe/SelfTest.h"

#include "buslink/QRBWire.h"

namespace probe {

TSelfTestRequest PresetSelfTest(uint8_t n) {
  const buslink::TSelfTestPreset& preset = buslink::kSelfTests[n];
  // Packs the test number first, then the preset's three parameters, in the order TSelfTestRequest
  // holds them.
  return {n, preset.para1, preset.para2, preset.para3};
}

int WriteSelfTest(ProbeSession& probe, const TSelfTestRequest& request, Show show) {
  return probe.Write(buslink::kGroupActionPara, buslink::kActionParaSelfTest, 0,
                     static_cast<uint16_t>(request.size()), request.data(), show);
}

int ReadPowerVoltage(ProbeSession& probe, float& volts) {
  float value = 0;
  // On failure `volts` is left untouched; it gets the value only after a successful read.
  if (!probe.Read(buslink::kGroupActionPara, buslink::kActionParaPowerVoltage, 0, sizeof value, &value,
                  Show::SendFailure))
    return 0;
  volts = value;
  return 1;
}

TSelfTestResult RunSelfTest(ProbeSession& probe, const TSelfTestRequest& request, Show show) {
  TSelfTestResult r;
  r.written = WriteSelfTest(probe, request, show) != 0;
  r.rxStat = probe.RxStat();
  r.addrBLStat = probe.AddrBLStat();
  // A write can succeed and still not pass: a probe status BusLink accepts but leaves in
  // AddrBLStat makes `passed` false.
  r.passed = r.written && r.addrBLStat == 0;
  // The voltage is read whatever the test outcome, so a failed test still reports the supply.
  r.voltageRead = ReadPowerVoltage(probe, r.volts) != 0;
  return r;
}

}  // namespace probe
