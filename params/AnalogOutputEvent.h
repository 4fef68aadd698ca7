// What the analog output dialogs share: the probe's analog output event
// (event 2), in which it drives its outputs from test values, the writing of
// one test output and of one range value.
#pragma once

#include <cstdint>

#include "buslink/QRBWire.h"

class CAnalogData;
class CQRBBus;

namespace params {

inline constexpr uint8_t kAnalogOutputEvent = buslink::kEventAnalogOutput;

// Puts the probe into event 2 (BusLink reports a failure); true once entered.
bool EnterAnalogOutputEvent(CQRBBus& bus, uint32_t serialNo);
// Returns the probe to event 0, "Normal Measure", trying a lost return once
// more. When it stays in event 2 and was in it, the technician is told so
// plainly: its test outputs may still be driven. True when it returned.
bool LeaveAnalogOutputEvent(CQRBBus& bus, uint32_t serialNo, bool wasEntered);

// Writes a moisture and a temperature test value (measure parameters 10 and
// 13), the temperature only after the moisture was taken. A value taken with a
// warning (132 to 135: outside its range, the output clamped) is shown and
// counts as a failure, so the temperature is then not written. True when both
// were taken cleanly.
bool WriteTestOutput(CAnalogData& data, float moisture, float temperature);

// "Set" beside a range edit: a maximum (moisture, temperature) above 100 is
// sent as 100, with zeroHighMoistMin a moisture minimum above 128 as 0; the
// value's low byte is written and, once taken, read back (signed for the
// temperature range) into value; one the probe acknowledges but holds
// otherwise is told with what differs.
void SetRangeValue(CAnalogData& data, uint8_t para, int& value, bool zeroHighMoistMin);
template <typename T>
void SetRangeMember(CAnalogData& data, uint8_t para, T& member, bool zeroHighMoistMin) {
  int value = member;
  SetRangeValue(data, para, value, zeroHighMoistMin);
  member = static_cast<T>(value);
}

}  // namespace params
