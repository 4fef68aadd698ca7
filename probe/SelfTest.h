// The probe's self test, as the self test dialog, the end-of-line station and
// kavractl run it.
//
// A request is four bytes, test number then parameters 1 to 3, written as
// action parameter 11, item 0. The probe takes it only in its self-test event
// (event 4). The power voltage is action parameter 10, item 0, a single
// precision number.
#pragma once

#include <array>
#include <cstdint>

#include "probe/ProbeSession.h"

namespace probe {

using TSelfTestRequest = std::array<uint8_t, 4>;  // test number, parameter 1, 2, 3

// Test n with the parameters of its preset (buslink::kSelfTests).
TSelfTestRequest PresetSelfTest(uint8_t n);

// Writes the request; the session keeps the transfer's status bytes. A probe
// status 100 to 199 passes BusLink as success and is left in AddrBLStat().
int WriteSelfTest(ProbeSession& probe, const TSelfTestRequest& request, Show show);
// Reads the power voltage; only a frame that could not be sent is shown, the
// caller reports a failure.
int ReadPowerVoltage(ProbeSession& probe, float& volts);

// One test run in the self-test event: the request (showing what `show`
// says), then the power voltage.
struct TSelfTestResult {
  bool written = false;  // the probe took the request
  bool passed = false;   // taken without a warning
  uint8_t rxStat = 0;    // the request's status bytes
  uint8_t addrBLStat = 0;
  bool voltageRead = false;
  float volts = 0;
};
TSelfTestResult RunSelfTest(ProbeSession& probe, const TSelfTestRequest& request, Show show);

}  // namespace probe
