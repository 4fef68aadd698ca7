/*
 * Reads the device calibration coefficients a0..a5 and shows a1 as the current compensation. A new
 * value is written as a set in which only a1 is nonzero. A confirmation comes first when the
 * current set was not read or holds other nonzero coefficients.
 */
#include "calib/TC.h"

#include "buslink/QRBWire.h"
#include "kit/ProbeAccess.h"

namespace {
constexpr uint8_t kCoeffPara = 1;  // device calibration parameter of a0..a5
}  // namespace

CTC::CTC(CQRBBus& bus, CSerialPort& port, uint32_t serialNo)
    : ui::Dialog(IDD, "Temp Compensation"), m_Bus(bus), m_Port(port), m_SerialNo(serialNo) {
  using namespace ui::lay;
  SetLayout(Column({
      Field("Now TempComp", Edit(IDC_NOW_TEMP_COMP).Chars(12).Style(ui::style::ReadOnly)),
      Field("New TempComp", Edit(IDC_NEW_TEMP_COMP).Chars(12)),
      ButtonRow({Button(IDC_SET_TEMP_COMP, "Set TempComp"), Button(ui::IDCANCEL, "Close")}),
  }));
  OnClick(IDC_SET_TEMP_COMP, [this] { OnSetTempComp(); });
}

void CTC::DoDataExchange(ui::DataExchange& dx) {
  dx.Text(IDC_NOW_TEMP_COMP, m_NowTempComp);
  dx.Text(IDC_NEW_TEMP_COMP, m_NewTempComp);
}

bool CTC::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  // The coefficients are a protected write.
  kit::ProbeAccess probe(m_Bus, m_SerialNo, m_Port);
  // If unlocking or reading fails, m_Read stays false, so a later set asks with kMsgReplaceUnread.
  if (!probe.Unlock()) return true;
  TCoeffsSingle c{};
  // 24 bytes holds the six coefficients.
  if (!probe.Read(buslink::kGroupDeviceCali, kCoeffPara, 0, 24, c.data(), kit::Show::Status)) return true;
  m_ProbeSet = c;
  m_Read = true;
  m_NowTempComp = c[1];
  UpdateData(false);
  return true;
}

void CTC::OnSetTempComp() {
  if (!UpdateData(true)) return;
  bool higher = false;
  for (int i : {0, 2, 3, 4, 5})
    if (m_ProbeSet[i] != 0.0f) higher = true;
  if ((!m_Read || higher) && !ui::AskYesNoDefaultNo(m_Read ? kMsgReplaceHigherOrder : kMsgReplaceUnread)) return;
  // For example, 0.02 becomes {0, 0.02, 0, 0, 0, 0}.
  const TCoeffsSingle c{0.0f, m_NewTempComp, 0, 0, 0, 0};
  if (!kit::ProbeAccess(m_Bus, m_SerialNo, m_Port)
           .WriteVerifiedShown("the temperature compensation", buslink::kGroupDeviceCali, kCoeffPara, 0, 24,
                               c.data())) {
    ui::MessageBox(kMsgFailed);
    return;
  }
  // Keeping the written set means the next set checks against what the probe now holds.
  m_ProbeSet = c;
  m_Read = true;
  m_NowTempComp = m_NewTempComp;
  UpdateData(false);
  ui::MessageBox(kMsgSucceeded);
}
