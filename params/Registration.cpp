/*
 * Registers five dialogs with app::RegisterOperation under numeric operation identifiers; each
 * handler constructs its dialog from the context's bus and serial number, runs it modally and
 * returns the result.
 */
#include "params/Registration.h"

#include "params/AnalogOutput.h"
#include "params/AnalogOutput1.h"
#include "params/EventMode.h"
#include "params/EventMode1.h"
#include "params/GetSetPara.h"
#include "kit/Operations.h"

namespace params {

void RegisterOperations() {
  app::RegisterOperation(32775, [](TOperationContext& ctx) {
    CGetSetPara dlg(ctx.bus, ctx.serialNo);
    return dlg.DoModal();
  });
  app::RegisterOperation(32776, [](TOperationContext& ctx) {
    CEventMode1 dlg(ctx.bus, ctx.serialNo);
    return dlg.DoModal();
  });
  app::RegisterOperation(32778, [](TOperationContext& ctx) {
    CAnalogOutput1 dlg(ctx.bus, ctx.serialNo);
    return dlg.DoModal();
  });
  // The last two handlers also pass the FWVersion of the probe record selected in the operation
  // context.
  app::RegisterOperation(32827, [](TOperationContext& ctx) {
    CAnalogOutput dlg(ctx.bus, ctx.serialNo, ctx.selected.FWVersion);
    return dlg.DoModal();
  });
  app::RegisterOperation(32817, [](TOperationContext& ctx) {
    CEventMode dlg(ctx.bus, ctx.serialNo, ctx.selected.FWVersion);
    return dlg.DoModal();
  });
}

}  // namespace params
