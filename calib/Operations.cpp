/*
 * Maps each menu command id to a lambda that builds its dialog on the stack from the operation
 * context and returns the DoModal result, so each dialog lives only for its modal run. Most
 * dialogs get the bus, serial number and config. The two material dialogs also get the configured
 * coefficient folder, and the property dialog also gets the title. CTC takes the bus's serial port
 * instead of the config, and the names dialog takes only the config.
 */
#include "calib/Operations.h"

#include "calib/AsicTC.h"
#include "calib/BasicBalancingModeC.h"
#include "calib/CalNameDlg.h"
#include "calib/MatTempSensor.h"
#include "calib/Material.h"
#include "calib/MaterialCalibration.h"
#include "calib/TC.h"
#include "kit/Operations.h"
#include "kit/ProbeCommands.h"

namespace calib {

void RegisterOperations() {
  kit::RegisterOperation(cmd::ID_BALANCING_MODE_C, [](TOperationContext& c) {
    CBasicBalancingModeC dlg(c.bus, c.serialNo, c.config, c.selected.FWVersion);
    return dlg.DoModal();
  });
  kit::RegisterOperation(cmd::ID_MATERIAL_CALIBRATION, [](TOperationContext& c) {
    CMaterial dlg(c.bus, c.serialNo, c.config, c.title, c.config.MaterialCoefFolder);
    return dlg.DoModal();
  });
  kit::RegisterOperation(cmd::ID_MIVO_MATERIAL_CALIBRATION, [](TOperationContext& c) {
    CMaterialCalibration dlg(c.bus, c.serialNo, c.config, c.config.MaterialCoefFolder);
    return dlg.DoModal();
  });
  kit::RegisterOperation(cmd::ID_ASIC_TC, [](TOperationContext& c) {
    CAsicTC dlg(c.bus, c.serialNo, c.config);
    return dlg.DoModal();
  });
  kit::RegisterOperation(cmd::ID_MAT_TEMP_SENSOR, [](TOperationContext& c) {
    CMatTempSensor dlg(c.bus, c.serialNo, c.config);
    return dlg.DoModal();
  });
  kit::RegisterOperation(cmd::ID_ELECTRONIC_TC, [](TOperationContext& c) {
    CTC dlg(c.bus, c.bus.m_SerialPort, c.serialNo);
    return dlg.DoModal();
  });
  kit::RegisterOperation(cmd::ID_CALIBRATION_NAMES, [](TOperationContext& c) {
    CCalNameDlg dlg(c.config);
    return dlg.DoModal();
  });
}

}  // namespace calib
