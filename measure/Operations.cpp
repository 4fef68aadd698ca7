#include "measure/Operations.h"

#include "kit/ProbeCommands.h"
#include "kit/Operations.h"
#include "measure/CyclicTest.h"
#include "measure/TestPage.h"

namespace measure {

void RegisterOperations() {
  kit::RegisterOperation(cmd::ID_BASIC_BALANCING, [](TOperationContext& c) {
    CTestSheet sheet(c.bus, c.serialNo, c.config);
    sheet.m_BalancePage.SetOperationContext(&c);  // its "TDR Scan" runs the command "TDR Scan"
    return sheet.DoModal();
  });
  // "MivoConfig": the six tests of measuring mode C (the probe list checks
  // the firmware of CC and CH first).
  const std::pair<int, const TCyclicMember*> tests[] = {
      {cmd::ID_TEST_CA, &cyclic::kCA}, {cmd::ID_TEST_CK, &cyclic::kCK},
      {cmd::ID_TEST_CS, &cyclic::kCS}, {cmd::ID_TEST_CF, &cyclic::kCF},
      {cmd::ID_TEST_CC, &cyclic::kCC}, {cmd::ID_TEST_CH, &cyclic::kCH}};
  for (const auto& test : tests) {
    const TCyclicMember* member = test.second;
    kit::RegisterOperation(test.first, [member](TOperationContext& c) {
      CCyclicTest dlg(*member, c.bus, c.serialNo, c.config);
      return dlg.DoModal();
    });
  }
}

}  // namespace measure
