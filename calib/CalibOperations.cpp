/*
 * Registers the calibration dialogs as operations. Each number is paired with a lambda that builds
 * one dialog from the operation context's bus, serial number and configuration, runs it modally
 * and returns what DoModal returns. The calibration-name operation is registered last, through its
 * own function.
 */
#include "calib/CalibOperations.h"

#include "calib/AsicTC.h"
#include "calib/BasicBalancing1.h"
#include "calib/CalNameDlg.h"
#include "calib/MatTempSensor.h"
#include "calib/Material.h"
#include "calib/Material1.h"
#include "kit/Operations.h"
#include "calib/TC.h"

namespace calib {

void RegisterOperations() {
  app::RegisterOperation(32816, [](TOperationContext& c) {
    CBasicBalancing1 dlg(c.bus, c.serialNo, c.config, c.selected.FWVersion);
    return dlg.DoModal();
  });
  app::RegisterOperation(32779, [](TOperationContext& c) {
    CMaterial dlg(c.bus, c.serialNo, c.config, c.title, c.config.MaterialCoefFolder);
    return dlg.DoModal();
  });
  app::RegisterOperation(32818, [](TOperationContext& c) {
    CMaterial1 dlg(c.bus, c.serialNo, c.config, c.config.MaterialCoefFolder);
    return dlg.DoModal();
  });
  app::RegisterOperation(32786, [](TOperationContext& c) {
    CAsicTC dlg(c.bus, c.serialNo, c.config);
    return dlg.DoModal();
  });
  app::RegisterOperation(32793, [](TOperationContext& c) {
    CMatTempSensor dlg(c.bus, c.serialNo, c.config);
    return dlg.DoModal();
  });
  app::RegisterOperation(32815, [](TOperationContext& c) {
    // Unlike the others, CTC is given the bus's serial port besides the bus, and no configuration.
    CTC dlg(c.bus, c.bus.m_SerialPort, c.serialNo);
    return dlg.DoModal();
  });
  RegisterCalNameOperation();
}

}  // namespace calib
