#include "sdi12/Operations.h"

#include "kit/Operations.h"
#include "kit/ProbeCommands.h"
#include "sdi12/ChangeProtocol.h"
#include "sdi12/SDI12ProbeList.h"
#include "sdi12/SDI12TestAddr1.h"

namespace sdi12 {

void RegisterChangeProtocolOperation() {
  app::RegisterOperation(cmd::ID_CHANGE_PROTOCOL, [](TOperationContext& ctx) {
    CChangeProtocol dlg(ctx.bus, ctx.serialNo);
    return dlg.DoModal();
  });
}

void RegisterSdi12TestAddr1Operation() {
  app::RegisterOperation(cmd::ID_SDI12_TEST_ADDRESS1, [](TOperationContext& ctx) {
    CSDI12TestAddr1 dlg(ctx.bus, ctx.config);
    return dlg.DoModal();
  });
}

void RegisterSdi12ProbeList() {
  app::RegisterSdi12ProbeList([](TConfiguration& config, CQRBBus& bus) {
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
