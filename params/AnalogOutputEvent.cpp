#include "params/AnalogOutputEvent.h"

#include <string>

#include "kit/AnalogData.h"
#include "kit/ProbeAccess.h"
#include "ui/Dialog.h"
#include "kit/QRBBus.h"
#include "buslink/QRBWire.h"

namespace params {

namespace {

// A probe status from 100 to 199 passes BusLink as success; here it is shown.
bool TakenCleanly(CAnalogData& data) {
  if (data.ProbeStatus() == 0) return true;
  data.Probe().ShowStatus(0, data.ProbeStatus());
  return false;
}
}  // namespace

bool EnterAnalogOutputEvent(CQRBBus& bus, uint32_t serialNo) {
  return kit::ProbeAccess(bus, serialNo).EnterEvent(kAnalogOutputEvent) != 0;
}

bool LeaveAnalogOutputEvent(CQRBBus& bus, uint32_t serialNo, bool wasEntered) {
  if (kit::ProbeAccess(bus, serialNo).ReturnToEventZero()) return true;
  if (wasEntered)
    ui::MessageBox("Probe " + std::to_string(serialNo) +
                   " is still in event 2 (Analog Output): its outputs may still carry the test values. Switch it "
                   "to event 0 before measuring with it.");
  return false;
}

bool WriteTestOutput(CAnalogData& data, float moisture, float temperature) {
  if (!data.SetTestValue(buslink::kMeasureParaMoist, moisture) || !TakenCleanly(data)) return false;
  return data.SetTestValue(buslink::kMeasureParaCompMatTemp, temperature) && TakenCleanly(data);
}

void SetRangeValue(CAnalogData& data, uint8_t para, int& value, bool zeroHighMoistMin) {
  constexpr int kRangeLimit = 100;         // the largest range maximum the probe is given
  constexpr int kMoistMinSentAsZero = 128;
  const bool maximum = para == buslink::kConfigMoistRangeMax || para == buslink::kConfigTempRangeMax;
  const bool temperature = para == buslink::kConfigTempRangeMax || para == buslink::kConfigTempRangeMin;
  int sent = value;
  if (maximum && sent > kRangeLimit) sent = kRangeLimit;
  if (zeroHighMoistMin && para == buslink::kConfigMoistRangeMin && sent > kMoistMinSentAsZero) sent = 0;
  // The value is read back after its write: one the probe acknowledges but
  // holds otherwise is told with what differs, and what it holds is shown.
  const auto sentByte = static_cast<uint8_t>(sent);
  kit::ProbeAccess& probe = data.Probe();
  const kit::TVerifiedWrite written = probe.WriteVerified(buslink::kGroupDeviceConfig, para, 0, 1, &sentByte);
  uint8_t held = sentByte;  // until the read-back tells what the probe keeps
  switch (written.outcome) {
    case kit::TVerifiedWrite::Outcome::WriteFailed: probe.ShowLastStatus(); return;
    case kit::TVerifiedWrite::Outcome::ReadBackFailed: probe.ShowLastStatus(); break;
    case kit::TVerifiedWrite::Outcome::Differs:
      probe.ShowDifference(std::string(temperature ? "the temperature" : "the moisture") + " range " +
                               (maximum ? "maximum" : "minimum"),
                           written);
      held = written.stored;
      break;
    case kit::TVerifiedWrite::Outcome::Stored: break;
  }
  value = temperature ? static_cast<int8_t>(held) : held;
}

}  // namespace params
