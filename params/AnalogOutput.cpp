/*
 * Implements the Analog Output dialog, which reads a probe's analog-output settings over the bus
 * and writes each setting back when its control is clicked. The constructor builds the layout and
 * binds every radio and Set button to a handler. OnInitDialog then disables the deviation controls
 * if the firmware lacks them, loads the ranges, mode and channels, and shows them. Each handler
 * first copies the controls into the m_ members, stops if that fails, writes one setting, and on
 * success shows the members again. One-byte config writes go through SetConfigHeld, so each value
 * is read back after it is written.
 */
#include "params/AnalogOutput.h"

#include "params/AnalogOutputEvent.h"
#include "params/AnalogSimulate.h"
#include "buslink/FirmwareLimits.h"
#include "kit/ProbeAccess.h"
#include "kit/QRBBus.h"
#include "buslink/QRBWire.h"

namespace {
// EC range maximums in mS/cm, indexed by m_ECRange: 0 gives 20 and 1 gives 50. OnECRange always
// writes the minimum as 0.
constexpr uint8_t kECRanges[] = {20, 50};
}  // namespace

CAnalogOutput::CAnalogOutput(CQRBBus& bus, uint32_t serialNo, float fwVersion)
    : ui::Dialog(IDD, "Analog Output"),
      bus_(bus),
      serialNo_(serialNo),
      deviation_(buslink::firmware::DeviationAvailable(fwVersion)),
      data_(bus, serialNo) {
  using namespace ui::lay;
  // Builds one range group with a Max row and a Min row, each a six-character edit beside its own
  // Set button, so each limit can be written on its own.
  auto range = [](const char* title, int maxId, int setMaxId, int minId, int setMinId) {
    return Group(title, {Field("Max", Row({Edit(maxId).Chars(6), Button(setMaxId, "Set")})),
                         Field("Min", Row({Edit(minId).Chars(6), Button(setMinId, "Set")}))});
  };
  SetLayout(Column({
      Row({
          Group("Output Current", {Radios({Radio(IDC_MODE_0_20, "0--20mA"), Radio(IDC_MODE_4_20, "4--20mA"),
                                           Radio(IDC_MODE_20_0, "20-0mA"), Radio(IDC_MODE_20_4, "20-4mA")})}),
          Group("Output Channels",
                {Radios({Radio(IDC_CHANNELS_TEMP, "Moist,Temp"), Radio(IDC_CHANNELS_CONDUCT, "Moist,Conduct"),
                         Radio(IDC_CHANNELS_TEMP_CONDUCT, "Moist,Temp/Conduct"),
                         Radio(IDC_CHANNELS_DEVIATION, "Moist/MoistStdDev")})}),
      }),
      Row({
          range("Moisture Range", IDC_MOIST_MAX, IDC_SET_MOIST_MAX, IDC_MOIST_MIN, IDC_SET_MOIST_MIN),
          range("Temperature Range", IDC_TEMP_MAX, IDC_SET_TEMP_MAX, IDC_TEMP_MIN, IDC_SET_TEMP_MIN),
      }),
      Row({
          Group("EC-Kavra(mS/cm)", {RadiosInRow({Radio(IDC_EC_20, "0--20"), Radio(IDC_EC_50, "0--50")})}),
          range("Moist Std Deviation", IDC_DEV_MAX, IDC_SET_DEV_MAX, IDC_DEV_MIN, IDC_SET_DEV_MIN),
      }),
      ButtonRow({Button(IDC_SIMULATE, "Simulate"), Button(ui::IDCANCEL, "Close")}),
  }));
  // All four mode radios share one handler, which writes the whole group's current selection
  // rather than the radio that was clicked.
  for (int id : {IDC_MODE_0_20, IDC_MODE_4_20, IDC_MODE_20_0, IDC_MODE_20_4}) OnClick(id, [this] { OnOutputMode(); });
  for (int id : {IDC_CHANNELS_TEMP, IDC_CHANNELS_CONDUCT, IDC_CHANNELS_TEMP_CONDUCT, IDC_CHANNELS_DEVIATION})
    OnClick(id, [this] { OnChannels(); });
  // The handler gets the radio index, not the EC value. OnECRange looks the value up in kECRanges.
  OnClick(IDC_EC_20, [this] { OnECRange(0); });
  OnClick(IDC_EC_50, [this] { OnECRange(1); });
  OnClick(IDC_SET_MOIST_MAX, [this] { OnSetRange(buslink::kConfigMoistRangeMax); });
  OnClick(IDC_SET_MOIST_MIN, [this] { OnSetRange(buslink::kConfigMoistRangeMin); });
  OnClick(IDC_SET_TEMP_MAX, [this] { OnSetRange(buslink::kConfigTempRangeMax); });
  OnClick(IDC_SET_TEMP_MIN, [this] { OnSetRange(buslink::kConfigTempRangeMin); });
  OnClick(IDC_SET_DEV_MAX, [this] { OnSetDeviation(buslink::kConfigMoistDevRangeMax); });
  OnClick(IDC_SET_DEV_MIN, [this] { OnSetDeviation(buslink::kConfigMoistDevRangeMin); });
  OnClick(IDC_SIMULATE, [this] { OnSimulate(); });
  // Each limit goes to the probe by its own Set.
  for (const auto& [edit, set] : {std::pair{IDC_MOIST_MAX, IDC_SET_MOIST_MAX}, std::pair{IDC_MOIST_MIN, IDC_SET_MOIST_MIN},
                                 std::pair{IDC_TEMP_MAX, IDC_SET_TEMP_MAX}, std::pair{IDC_TEMP_MIN, IDC_SET_TEMP_MIN},
                                 std::pair{IDC_DEV_MAX, IDC_SET_DEV_MAX}, std::pair{IDC_DEV_MIN, IDC_SET_DEV_MIN}})
    AppliedBy(edit, set);
}

void CAnalogOutput::DoDataExchange(ui::DataExchange& dx) {
  dx.Radio(IDC_MODE_0_20, m_OutputMode);
  dx.Text(IDC_MOIST_MAX, m_MoistMax);
  dx.Text(IDC_MOIST_MIN, m_MoistMin);
  dx.MinMax(IDC_MOIST_MIN, m_MoistMin, 0, 100);
  // The temperature range travels as a signed byte.
  dx.Text(IDC_TEMP_MAX, m_TempMax);
  // Limiting the int16_t members to -128..127 keeps them within the int8_t range that
  // GetConfigSigned reads back.
  dx.MinMax(IDC_TEMP_MAX, m_TempMax, -128, 127);
  dx.Text(IDC_TEMP_MIN, m_TempMin);
  dx.MinMax(IDC_TEMP_MIN, m_TempMin, -128, 127);
  dx.Radio(IDC_CHANNELS_TEMP, m_Channels);
  dx.Radio(IDC_EC_20, m_ECRange);
  dx.Text(IDC_DEV_MIN, m_DevMin);
  dx.Text(IDC_DEV_MAX, m_DevMax);
}

// Stops at the first failed read. The moisture and temperature members are assigned only after all
// five reads succeed, but they stay changed if a later deviation read fails.
bool CAnalogOutput::ReadRanges() {
  uint8_t moistMax = 0, moistMin = 0, ec = 0, devMax = 0, devMin = 0;
  int8_t tempMax = 0, tempMin = 0;
  if (!data_.GetConfig(buslink::kConfigMoistRangeMax, moistMax) ||
      !data_.GetConfig(buslink::kConfigMoistRangeMin, moistMin) ||
      !data_.GetConfigSigned(buslink::kConfigTempRangeMax, tempMax) ||
      !data_.GetConfigSigned(buslink::kConfigTempRangeMin, tempMin) || !data_.GetConfig(buslink::kConfigECRangeMax, ec))
    return false;
  m_MoistMax = moistMax;
  m_MoistMin = moistMin;
  m_TempMax = tempMax;
  m_TempMin = tempMin;
  // Any stored maximum other than 20 selects the 0--50 radio. For example, 50 gives index 1, and
  // so does 35.
  m_ECRange = ec == kECRanges[0] ? 0 : 1;
  if (deviation_) {
    if (!data_.GetConfig(buslink::kConfigMoistDevRangeMax, devMax) ||
        !data_.GetConfig(buslink::kConfigMoistDevRangeMin, devMin))
      return false;
    m_DevMax = devMax;
    m_DevMin = devMin;
  }
  return true;
}

bool CAnalogOutput::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  // Below its firmware the deviation range is neither read nor written.
  for (int id : {IDC_DEV_MAX, IDC_SET_DEV_MAX, IDC_DEV_MIN, IDC_SET_DEV_MIN}) EnableDlgItem(id, deviation_);
  // Mode and channels are read only after the ranges succeed. Either way, UpdateData(false) then
  // shows whatever the members hold, which may be their zero defaults.
  if (ReadRanges()) {
    uint8_t mode = 0, channels = 0;
    // A mode outside 0..3 shows the first radio (0--20mA). For example, a stored 7 displays as 0.
    if (data_.GetConfig(buslink::kConfigOutputMode, mode)) m_OutputMode = mode <= 3 ? mode : 0;
    if (kit::ProbeAccess(bus_, serialNo_).GetAnalogOutputPara(&channels)) m_Channels = channels;
  }
  UpdateData(false);
  return true;
}

// A one-byte setting read back after its write: one the probe acknowledges
// but holds otherwise is told with what differs and counts as not taken.
bool CAnalogOutput::SetConfigHeld(const char* what, uint8_t para, uint8_t value) {
  // Writes the single byte at offset 0 of the setting in the device-config group.
  return data_.Probe().WriteVerifiedShown(what, buslink::kGroupDeviceConfig, para, 0, 1, &value);
}

void CAnalogOutput::OnOutputMode() {
  if (!UpdateData(true)) return;
  if (SetConfigHeld("the analog output mode", buslink::kConfigOutputMode, static_cast<uint8_t>(m_OutputMode)))
    UpdateData(false);
}

void CAnalogOutput::OnChannels() {
  if (!UpdateData(true)) return;
  // Read back after the write: channels the probe acknowledges but holds
  // otherwise are told with what differs.
  const kit::ProbeAccess probe(bus_, serialNo_);
  // Channels go through ProbeAccess instead of data_, so they do not pass through SetConfigHeld.
  const kit::TVerifiedWrite written = probe.SetAnalogOutputParaVerified(static_cast<uint8_t>(m_Channels));
  // Called whether or not the write was stored, so any mismatch is always reported.
  probe.ShowDifference("the analog output channels", written);
  if (written.Stored()) UpdateData(false);
}

void CAnalogOutput::OnECRange(int index) {
  if (!UpdateData(true)) return;
  // Because of &&, the maximum is not written if the minimum write fails, and the controls are
  // then not refreshed.
  if (SetConfigHeld("the EC range minimum", buslink::kConfigECRangeMin, 0) &&
      SetConfigHeld("the EC range maximum", buslink::kConfigECRangeMax, kECRanges[index == 0 ? 0 : 1]))
    UpdateData(false);
}

void CAnalogOutput::OnSetRange(uint8_t para) {
  if (!UpdateData(true)) return;
  // Only the four range paras bound in the constructor reach this switch, so the default case
  // stands for kConfigTempRangeMin. The result of SetRangeMember is not checked, and the controls
  // are refreshed regardless.
  switch (para) {
    case buslink::kConfigMoistRangeMax: params::SetRangeMember(data_, para, m_MoistMax, true); break;
    case buslink::kConfigMoistRangeMin: params::SetRangeMember(data_, para, m_MoistMin, true); break;
    case buslink::kConfigTempRangeMax: params::SetRangeMember(data_, para, m_TempMax, true); break;
    default: params::SetRangeMember(data_, para, m_TempMin, true); break;
  }
  UpdateData(false);
}

void CAnalogOutput::OnSetDeviation(uint8_t para) {
  if (!UpdateData(true)) return;
  // Any para other than the deviation maximum is treated as the minimum.
  const bool maximum = para == buslink::kConfigMoistDevRangeMax;
  // When deviation_ is false nothing is written and the controls are simply refreshed from the
  // members. In that case the controls are disabled anyway.
  if (deviation_ && !SetConfigHeld(maximum ? "the moisture deviation range maximum"
                                           : "the moisture deviation range minimum",
                                   para, maximum ? m_DevMax : m_DevMin))
    return;
  UpdateData(false);
}

void CAnalogOutput::OnSimulate() {
  // The ranges as last shown; the controls are not read first.
  CAnalogSimulate dlg(bus_, serialNo_, m_MoistMin, m_MoistMax, m_TempMin, m_TempMax);
  dlg.DoModal();
}
