/*
 * Builds the "Analog Output" dialog and ties its controls to the probe's configuration through
 * data_. OnInitDialog fills the members from the probe via Open, which also enters event 2 and
 * sets inEvent2_. ApplyEnabling then enables the share buttons only while inEvent2_ holds, and
 * each step button only while its adjustment is away from that end of the byte. Each handler first
 * pulls the controls into the members with UpdateData(true) and writes nothing if that fails.
 * OnDestroy returns the probe to event 0 and clears inEvent2_ only when the return succeeded.
 */
#include "params/AnalogOutputAdjust.h"

#include "params/AnalogOutputEvent.h"
#include "kit/QRBBus.h"
#include "buslink/QRBWire.h"

namespace {
// The order here is the index OnShare receives: 0 is the 100% button and 4 is the 1% button.
constexpr int kShareIds[] = {CAnalogOutputAdjust::IDC_SHARE_100, CAnalogOutputAdjust::IDC_SHARE_75, CAnalogOutputAdjust::IDC_SHARE_50,
                             CAnalogOutputAdjust::IDC_SHARE_25, CAnalogOutputAdjust::IDC_SHARE_1};
}  // namespace

CAnalogOutputAdjust::CAnalogOutputAdjust(CQRBBus& bus, uint32_t serialNo)
    : ui::Dialog(IDD, "Analog Output"), bus_(bus), serialNo_(serialNo), data_(bus, serialNo) {
  using namespace ui::lay;
  using buslink::kConfigMoistAdjust, buslink::kConfigTempAdjust;
  // Both range columns share one layout: each has a Maximum, a Minimum and an Adjust edit, each
  // with its own buttons.
  auto range = [](const char* title, int maxId, int setMaxId, int minId, int setMinId, int adjustId, int downId,
                  int upId) {
    return Group(title, {
                            Field("Maximum", Row({Edit(maxId).Chars(6), Button(setMaxId, "Set")})),
                            Field("Minimum", Row({Edit(minId).Chars(6), Button(setMinId, "Set")})),
                            Field("Adjust", Row({Edit(adjustId).Chars(6), Button(downId, "- 1"), Button(upId, "+ 1")})),
                        });
  };
  SetLayout(Column({
      Row({
          Group("Output Mode", {Radios({Radio(IDC_MODE_0_20, "0--1V (0--20mA)"), Radio(IDC_MODE_4_20, "0.2--1V (4--20mA)"),
                                        Radio(IDC_MODE_20_0, "20-0mA(Mivo)"), Radio(IDC_MODE_20_4, "20--4mA(Mivo)")})}),
          Group("Output", {Radios({Radio(IDC_SHARE_100, "100%"), Radio(IDC_SHARE_75, "75%"), Radio(IDC_SHARE_50, "50%"),
                                   Radio(IDC_SHARE_25, "25%"), Radio(IDC_SHARE_1, "1%")})}),
      }),
      Row({
          range("Moisture", IDC_MOIST_MAX, IDC_SET_MOIST_MAX, IDC_MOIST_MIN, IDC_SET_MOIST_MIN, IDC_MOIST_ADJUST,
                IDC_MOIST_DOWN, IDC_MOIST_UP),
          range("Temperature", IDC_TEMP_MAX, IDC_SET_TEMP_MAX, IDC_TEMP_MIN, IDC_SET_TEMP_MIN, IDC_TEMP_ADJUST,
                IDC_TEMP_DOWN, IDC_TEMP_UP),
      }),
      ButtonRow({Button(ui::IDCANCEL, "Close")}),
  }));
  // All four mode radios call one handler, which reads the chosen mode from the whole radio group.
  for (int id : {IDC_MODE_0_20, IDC_MODE_4_20, IDC_MODE_20_0, IDC_MODE_20_4}) OnClick(id, [this] { OnOutputMode(); });
  // i is captured by value, so each button keeps its own index from 0 to 4.
  for (int i = 0; i < 5; ++i) OnClick(kShareIds[i], [this, i] { OnShare(i); });
  OnClick(IDC_SET_MOIST_MAX, [this] { OnSetRange(buslink::kConfigMoistRangeMax); });
  OnClick(IDC_SET_MOIST_MIN, [this] { OnSetRange(buslink::kConfigMoistRangeMin); });
  OnClick(IDC_SET_TEMP_MAX, [this] { OnSetRange(buslink::kConfigTempRangeMax); });
  OnClick(IDC_SET_TEMP_MIN, [this] { OnSetRange(buslink::kConfigTempRangeMin); });
  OnClick(IDC_MOIST_DOWN, [this] { OnStep(kConfigMoistAdjust, -1); });
  OnClick(IDC_MOIST_UP, [this] { OnStep(kConfigMoistAdjust, 1); });
  OnClick(IDC_TEMP_DOWN, [this] { OnStep(kConfigTempAdjust, -1); });
  OnClick(IDC_TEMP_UP, [this] { OnStep(kConfigTempAdjust, 1); });
}

void CAnalogOutputAdjust::DoDataExchange(ui::DataExchange& dx) {
  dx.Radio(IDC_MODE_0_20, m_OutputMode);
  dx.Radio(IDC_SHARE_100, m_OutputShare);
  dx.Text(IDC_MOIST_MAX, m_MoistMax);
  dx.Text(IDC_MOIST_MIN, m_MoistMin);
  dx.Text(IDC_MOIST_ADJUST, m_MoistAdjust);
  dx.Text(IDC_TEMP_ADJUST, m_TempAdjust);
  // The temperature range travels as a signed byte.
  dx.Text(IDC_TEMP_MAX, m_TempMax);
  // A temperature outside -128..127 fails the exchange, so the handlers return before anything is
  // written.
  dx.MinMax(IDC_TEMP_MAX, m_TempMax, -128, 127);
  dx.Text(IDC_TEMP_MIN, m_TempMin);
  dx.MinMax(IDC_TEMP_MIN, m_TempMin, -128, 127);
}

bool CAnalogOutputAdjust::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  // Open's result is not checked, so the dialog opens even when a read fails. Members past the
  // first failing read keep their defaults, and inEvent2_ stays false if event 2 was never
  // entered.
  Open();
  ApplyEnabling();
  return true;
}

bool CAnalogOutputAdjust::Open() {
  // The first failure ends the opening (BusLink has shown why).
  uint8_t moistAdjust = 0, tempAdjust = 0, moistMax = 0, moistMin = 0, mode = 0;
  // The temperature range is read signed, so a stored byte of 246 shows as -10.
  int8_t tempMax = 0, tempMin = 0;
  if (!data_.GetConfig(buslink::kConfigMoistAdjust, moistAdjust) ||
      !data_.GetConfig(buslink::kConfigTempAdjust, tempAdjust))
    return false;
  m_MoistAdjust = moistAdjust;
  m_TempAdjust = tempAdjust;
  if (!data_.GetConfig(buslink::kConfigMoistRangeMax, moistMax) ||
      !data_.GetConfig(buslink::kConfigMoistRangeMin, moistMin) ||
      !data_.GetConfigSigned(buslink::kConfigTempRangeMax, tempMax) ||
      !data_.GetConfigSigned(buslink::kConfigTempRangeMin, tempMin))
    return false;
  m_MoistMax = moistMax;
  m_MoistMin = moistMin;
  m_TempMax = tempMax;
  m_TempMin = tempMin;
  // Event 2 is entered only after every range read has succeeded. An earlier failure leaves
  // inEvent2_ false, so closing the dialog gives no warning.
  if (!params::EnterAnalogOutputEvent(bus_, serialNo_)) return false;
  inEvent2_ = true;
  if (!data_.GetConfig(buslink::kConfigOutputMode, mode)) return false;
  // A mode byte above 3 matches no radio and is shown as mode 0.
  m_OutputMode = mode <= 3 ? mode : 0;
  return true;
}

void CAnalogOutputAdjust::OnDestroy() {
  // inEvent2_ decides whether a failed return warns the technician.
  if (params::LeaveAnalogOutputEvent(bus_, serialNo_, inEvent2_)) inEvent2_ = false;
}

void CAnalogOutputAdjust::ApplyEnabling() {
  // Test outputs only in an entered event 2; the adjustment stops at its ends,
  // where one more step would swing the output from one end to the other.
  for (int id : kShareIds) EnableDlgItem(id, inEvent2_);
  // The adjustments are single bytes, so the buttons stop at 0 and 255.
  EnableDlgItem(IDC_MOIST_DOWN, m_MoistAdjust > 0);
  EnableDlgItem(IDC_MOIST_UP, m_MoistAdjust < 255);
  EnableDlgItem(IDC_TEMP_DOWN, m_TempAdjust > 0);
  EnableDlgItem(IDC_TEMP_UP, m_TempAdjust < 255);
  // Pushes the members into the controls, including the values Open read when called from
  // OnInitDialog.
  UpdateData(false);
}

void CAnalogOutputAdjust::OnOutputMode() {
  if (!UpdateData(true)) return;
  // The radio index is written as the mode byte; the controls are refreshed only when the write
  // succeeds.
  if (data_.SetConfig(buslink::kConfigOutputMode, static_cast<uint8_t>(m_OutputMode))) UpdateData(false);
}

void CAnalogOutputAdjust::OnShare(int index) {
  if (!inEvent2_ || !UpdateData(true)) return;
  // Indices 0 to 3 give 100, 75, 50 and 25 (index 2: 100 - 50 = 50); index 4 gives 1.
  const float share = index < 4 ? static_cast<float>(100 - 25 * index) : 1.0f;
  // Both outputs take the same share, each of its own range as the members hold it now.
  params::WriteTestOutput(data_, CAnalogData::ShareOfRange(m_MoistMin, m_MoistMax, share),
                          CAnalogData::ShareOfRange(m_TempMin, m_TempMax, share));
}

void CAnalogOutputAdjust::OnSetRange(uint8_t para) {
  if (!UpdateData(true)) return;
  switch (para) {
    // The false leaves a moisture minimum above 128 as typed, while any maximum above 100 is still
    // sent as 100.
    case buslink::kConfigMoistRangeMax: params::SetRangeMember(data_, para, m_MoistMax, false); break;
    case buslink::kConfigMoistRangeMin: params::SetRangeMember(data_, para, m_MoistMin, false); break;
    case buslink::kConfigTempRangeMax: params::SetRangeMember(data_, para, m_TempMax, false); break;
    // The default case serves kConfigTempRangeMin, the only other value the constructor passes
    // here.
    default: params::SetRangeMember(data_, para, m_TempMin, false); break;
  }
  // Shows the value the probe holds, which SetRangeMember wrote back into the member.
  ApplyEnabling();
}

void CAnalogOutputAdjust::OnStep(uint8_t para, int step) {
  if (!UpdateData(true)) return;
  // Any para other than the moisture adjustment steps the temperature adjustment.
  uint8_t& adjust = para == buslink::kConfigMoistAdjust ? m_MoistAdjust : m_TempAdjust;
  // The sum is taken as an int, so 255 + 1 = 256 and 0 - 1 = -1 are rejected instead of wrapping.
  const int next = adjust + step;
  if (next >= 0 && next <= 255 && data_.SetConfig(para, static_cast<uint8_t>(next))) {
    adjust = static_cast<uint8_t>(next);
    uint8_t back = 0;
    // The probe's read-back value wins; if the read fails, the written value stays.
    if (data_.GetConfig(para, back)) adjust = back;
  }
  // This runs even when the write failed, so the controls show the members again.
  ApplyEnabling();
}
