#include "CalibOperations.h"

#include "BasicBalancing1.h"
#include "Operations.h"

namespace calib {

void RegisterOperations() {
  app::RegisterOperation(32816, [](TOperationContext& c) {
    CBasicBalancing1 dlg(c.bus, c.serialNo, c.config, c.selected.FWVersion);
    return dlg.DoModal();
  });
}

}  // namespace calib
