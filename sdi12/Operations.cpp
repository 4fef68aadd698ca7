/*
 * Registers the SDI-12 dialogs with the kit. Two are operations keyed by command id and built from
 * the operation context, and the SDI-12 probe list has its own hook. Each handler makes its dialog
 * on the stack and returns DoModal's result.
 */
#include "sdi12/Operations.h"

#include "kit/Operations.h"
#include "kit/ProbeCommands.h"
#include "sdi12/ChangeProtocol.h"
#include "sdi12/SDI12ProbeList.h"
#include "sdi12/SDI12AddressOneTest.h"

namespace sdi12 {

void RegisterChangeProtocolOperation() {
  kit::RegisterOperation(cmd::ID_CHANGE_PROTOCOL, [](TOperationContext& ctx) {
    CChangeProtocol dlg(ctx.bus, ctx.serialNo);
    return dlg.DoModal();
  });
}

void RegisterSdi12TestAddr1Operation() {
  kit::RegisterOperation(cmd::ID_SDI12_TEST_ADDRESS1, [](TOperationContext& ctx) {
    CSDI12AddressOneTest dlg(ctx.bus, ctx.config);
    return dlg.DoModal();
  });
}

void RegisterSdi12ProbeList() {
  // This hook receives the configuration and the bus directly rather than an operation context.
  kit::RegisterSdi12ProbeList([](TConfiguration& config, CQRBBus& bus) {
    CSDI12ProbeList list(config, bus);
    return list.DoModal();
  });
}

void RegisterOperations() {
  RegisterChangeProtocolOperation();
  RegisterSdi12TestAddr1Operation();
  RegisterSdi12ProbeList();
}

}  // namespace sdi12
