// What the balancing page shows of the core: its two lists and the
// coefficient file. Apart from the core so that the station's balancing step,
// which has no page, links no list control.
#include "calib/BalancingCore.h"
#include "calib/TxtBasicCoeffFile.h"
#include "ui/Controls.h"

int CBalancingCore::ViewFile() {
  CTxtBasicCoeffFile file;
  return file.ViewCoeffFile(m_Config.BalancingCoefFolder);
}

void CBalancingCore::FillCoeffList(ui::ReportList& list) const {
  list.SetRedraw(false);
  list.DeleteAllItems();
  const TCoeffs* sets[3] = {&m_Calculated, &m_InFile, &m_InProbe};
  const bool present[3] = {m_HaveCalculated, m_HaveInFile, m_HaveInProbe};
  for (int row = 0; row < 2; ++row) {
    list.InsertItem(row, "");
    list.SetItemText(row, 1, row == 0 ? "b0" : "b1");
    for (int s = 0; s < 3; ++s)
      list.SetItemText(row, 2 + s, present[s] ? Format((*sets[s])[static_cast<size_t>(row)]) : std::string());
  }
  list.SetRedraw(true);
}

void CBalancingCore::FillRefList(ui::ReportList& list, bool withMoisture, bool withWeight) const {
  list.SetRedraw(false);
  list.DeleteAllItems();
  const int measured = withWeight ? 5 : 4;
  for (int i = 1; i <= m_Count; ++i) {
    const size_t k = Index(i);
    const int row = list.InsertItem(i - 1, "");
    list.SetItemText(row, 1, std::to_string(i));
    list.SetItemText(row, 2, Format(m_RefTp[k]));
    list.SetItemText(row, 3, withMoisture ? Format(m_Moisture[k]) : std::string());
    if (withWeight) list.SetItemText(row, 4, Format(m_Weight[k]));
    const bool show = m_MeasCount > 0 && m_MeasT[k] != 0.0;
    list.SetItemText(row, measured, show ? Format(m_MeasT[k]) : std::string());
    list.SetItemText(row, measured + 1, m_Comments[k]);
  }
  list.SetRedraw(true);
}
