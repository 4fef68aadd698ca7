/*
 * Registers this folder's probe list commands with the kit. Each registration binds a command ID
 * to a function that receives the operation context and runs its dialog or procedure against the
 * context's bus, serial number, configuration or selected row. The dialog's modal result is
 * returned as the command's result. The serial number command registers an open function instead
 * of a dialog.
 */
#include "production/Operations.h"

#include <cstring>

#include "kit/Operations.h"
#include "kit/ProbeCommands.h"
#include "production/EpromImageDlg.h"
#include "production/SNChange.h"
#include "production/ProbeHistoryDlg.h"
#include "production/SelfTestDlg.h"
#include "production/SerialNum.h"
#include "production/TDRScanDlg.h"

namespace production {

void RegisterEpromImageOperation() {
  kit::RegisterOperation(cmd::ID_EEPROM, [](TOperationContext& ctx) {
    CEpromImageDlg dlg(ctx.bus, ctx.serialNo, ctx.config);
    // The displayed values come from the selected probe list row, not from the probe, and they
    // must be set before DoModal shows them.
    dlg.m_SerialNo = ctx.selected.SerialNo;
    // ProbeName is a fixed-size buffer that may lack a terminating zero, so strnlen never reads
    // past its size.
    dlg.m_ModuleType.assign(ctx.selected.ProbeName, strnlen(ctx.selected.ProbeName, sizeof ctx.selected.ProbeName));
    dlg.m_HWVersion = ctx.selected.HWVersion;
    dlg.m_FWVersion = ctx.selected.FWVersion;
    return dlg.DoModal();
  });
}

void RegisterSerialNumberOperation() {
  TSerialNumberOperation op;
  op.open = OpenSerialNumberSession;
  kit::RegisterSerialNumberOperation(std::move(op));
}

void RegisterSNChangeOperation() {
  kit::RegisterOperation(cmd::ID_CHANGE_SERIAL_NUMBER, [](TOperationContext& ctx) {
    CSNChange dlg(ctx.bus, ctx.serialNo, ctx.selectedRow);
    return dlg.DoModal();
  });
}

void RegisterTDRScanOperation() {
  // The TDR scan runs through RunTDRScan directly and is given the configuration, unlike the
  // dialogs built here.
  kit::RegisterOperation(cmd::ID_TDR_SCAN,
                         [](TOperationContext& ctx) { return RunTDRScan(ctx.bus, ctx.serialNo, ctx.config); });
}

void RegisterSelfTestOperation() {
  kit::RegisterOperation(cmd::ID_SELF_TEST, [](TOperationContext& ctx) {
    CSelfTestDlg dlg(ctx.bus, ctx.serialNo);
    return dlg.DoModal();
  });
}

void RegisterOperations() {
  RegisterEpromImageOperation();
  RegisterSerialNumberOperation();
  RegisterSNChangeOperation();
  RegisterTDRScanOperation();
  RegisterSelfTestOperation();
  RegisterProbeHistoryOperation();
}

}  // namespace production
