#include "params/Operations.h"

#include "kit/Operations.h"
#include "kit/ProbeCommands.h"
#include "params/AnalogOutput.h"
#include "params/AnalogOutput1.h"
#include "params/EventMode.h"
#include "params/EventMode1.h"
#include "params/GetSetPara.h"

namespace params {

void RegisterOperations() {
  app::RegisterOperation(cmd::ID_PARAMETERS, [](TOperationContext& ctx) {
    CGetSetPara dlg(ctx.bus, ctx.serialNo);
    return dlg.DoModal();
  });
  app::RegisterOperation(cmd::ID_EVENT_MODE, [](TOperationContext& ctx) {
    CEventMode1 dlg(ctx.bus, ctx.serialNo);
    return dlg.DoModal();
  });
  app::RegisterOperation(cmd::ID_ANALOG_OUTPUT, [](TOperationContext& ctx) {
    CAnalogOutput1 dlg(ctx.bus, ctx.serialNo);
    return dlg.DoModal();
  });
  app::RegisterOperation(cmd::ID_MIVO_ANALOG_OUTPUT, [](TOperationContext& ctx) {
    CAnalogOutput dlg(ctx.bus, ctx.serialNo, ctx.selected.FWVersion);
    return dlg.DoModal();
  });
  app::RegisterOperation(cmd::ID_MEASURE_MODE_PARAMETERS, [](TOperationContext& ctx) {
    CEventMode dlg(ctx.bus, ctx.serialNo, ctx.selected.FWVersion);
    return dlg.DoModal();
  });
}

}  // namespace params
