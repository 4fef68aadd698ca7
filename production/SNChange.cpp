#include "production/SNChange.h"

#include "kit/Operations.h"
#include "kit/QRBBus.h"

CSNChange::CSNChange(CQRBBus& bus, uint32_t serialNo, int& selectedRow)
    : ui::Dialog(IDD, "Change Serial Number"),
      m_NowSerialNo(serialNo),
      bus_(bus),
      writer_(bus, serialNo),
      selectedRow_(selectedRow) {
  using namespace ui::lay;
  SetLayout(Column({
      Field("Now Serial Number", Edit(IDC_NOW_SN).Disabled().Chars(12)),
      Field("New Serial Number", Edit(IDC_NEW_SN).Chars(12)),
      ButtonRow({Button(IDC_SET_SN, "Set New Serial Number"), Button(ui::IDCANCEL, "Close")}),
  }));
  OnClick(IDC_SET_SN, [this] { OnSetNewSerialNumber(); });
}

void CSNChange::DoDataExchange(ui::DataExchange& dx) {
  dx.Text(IDC_NOW_SN, m_NowSerialNo);
  dx.Text(IDC_NEW_SN, m_NewSerialNo);
  // A probe is addressed by the low 24 bits of its number, and 16777215
  // addresses all probes: a probe given such a number could not be reached.
  dx.MinMax(IDC_NEW_SN, m_NewSerialNo, 0, kMaxProbeSerialNo);
}

void CSNChange::OnSetNewSerialNumber() {
  if (!UpdateData(true)) return;
  if (!writer_.WriteSerialNo(m_NewSerialNo)) {
    ui::MessageBox("#2101,Failed to set serial number!");
    return;
  }
  m_NowSerialNo = m_NewSerialNo;
  if (selectedRow_ >= 0 && selectedRow_ < static_cast<int>(std::size(bus_.m_SysPara)))
    bus_.m_SysPara[selectedRow_].SerialNo = m_NewSerialNo;
  UpdateData(false);
  ui::MessageBox("Serial number is set successfully!");
}

namespace production {

}  // namespace production
