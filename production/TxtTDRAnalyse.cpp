/*
 * Writes TDR analysis rows to "TDRAna<serial>.ana". Each row's seven texts are joined by three
 * blanks under the title comment. On failure the message is shown only when the user did not
 * cancel the save dialog.
 */
#include "production/TxtTDRAnalyse.h"

#include "ui/Host.h"

CTxtTDRAnalyse::CTxtTDRAnalyse() {
  ApplySettings({"TDRAna", "TDRAna Files(*.ana)|*.ana|All(*.*)|*.*||", 1, kindOpen, modeCreate});
}

int CTxtTDRAnalyse::WriteResultFile(const std::string& folder, uint32_t serialNo, const std::vector<Row>& rows) {
  PrepareWrite(folder, 1);
  NameFromNumber(folder, "TDRAna", Decimal(serialNo), ".ana");
  std::vector<std::string> data;
  data.reserve(rows.size());
  for (const Row& r : rows)
    data.push_back(r[0] + "   " + r[1] + "   " + r[2] + "   " + r[3] + "   " + r[4] + "   " + r[5] + "   " + r[6] +
                   "\n");
  if (!WriteLines({kTitles}, data)) {
    if (!Cancelled()) ui::MessageBox(kMsgWriteFailed);
    return 0;
  }
  return 1;
}
