/*
 * Registers the end-of-line station command; its handler shows the station dialog modally and
 * returns the dialog's result.
 */
#include "station/Operations.h"

#include "kit/Operations.h"
#include "kit/ProbeCommands.h"
#include "station/StationDlg.h"

namespace station {

void RegisterOperations() {
  kit::RegisterOperation(cmd::ID_END_OF_LINE_STATION, [](TOperationContext& ctx) {
    CStationDlg dlg(ctx.bus, ctx.config);
    return dlg.DoModal();
  });
}

}  // namespace station
