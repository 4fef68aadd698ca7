/*
 * Registers the dialogs of this folder's probe list commands with kit::RegisterOperation. Each
 * handler builds its dialog on the stack from the context's bus and serial number, runs it modally
 * and returns that result.
 */
#include "params/Operations.h"

#include "kit/Operations.h"
#include "kit/ProbeCommands.h"
#include "params/AnalogOutput.h"
#include "params/AnalogOutputAdjust.h"
#include "params/MeasureModeParameters.h"
#include "params/EventAndMeasureMode.h"
#include "params/GetSetPara.h"

namespace params {

void RegisterOperations() {
  kit::RegisterOperation(cmd::ID_PARAMETERS, [](TOperationContext& ctx) {
    CGetSetPara dlg(ctx.bus, ctx.serialNo);
    return dlg.DoModal();
  });
  kit::RegisterOperation(cmd::ID_EVENT_MODE, [](TOperationContext& ctx) {
    CEventAndMeasureMode dlg(ctx.bus, ctx.serialNo);
    return dlg.DoModal();
  });
  kit::RegisterOperation(cmd::ID_ANALOG_OUTPUT, [](TOperationContext& ctx) {
    CAnalogOutputAdjust dlg(ctx.bus, ctx.serialNo);
    return dlg.DoModal();
  });
  kit::RegisterOperation(cmd::ID_MIVO_ANALOG_OUTPUT, [](TOperationContext& ctx) {
    // This handler and the last one also pass the FWVersion of the probe record selected in the
    // operation context.
    CAnalogOutput dlg(ctx.bus, ctx.serialNo, ctx.selected.FWVersion);
    return dlg.DoModal();
  });
  kit::RegisterOperation(cmd::ID_MEASURE_MODE_PARAMETERS, [](TOperationContext& ctx) {
    CMeasureModeParameters dlg(ctx.bus, ctx.serialNo, ctx.selected.FWVersion);
    return dlg.DoModal();
  });
}

}  // namespace params
