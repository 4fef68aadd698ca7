/*
 * Registers the basic balancing operation, which opens the test sheet modally and returns its
 * result.
 */
#include "MeasureOperations.h"

#include "ModulelistDialog.h"
#include "Operations.h"
#include "TestPage.h"

namespace measure {

void RegisterOperations() {
  app::RegisterOperation(CModulelistDialog::ID_BASIC_BALANCING, [](TOperationContext& c) {
    CTestSheet sheet(c.bus, c.serialNo, c.config);
    return sheet.DoModal();
  });
}

}  // namespace measure
