#include "calib/Operations.h"

#include "calib/AsicTC.h"
#include "calib/BasicBalancing1.h"
#include "calib/CalNameDlg.h"
#include "calib/MatTempSensor.h"
#include "calib/Material.h"
#include "calib/Material1.h"
#include "calib/TC.h"
#include "kit/Operations.h"
#include "kit/ProbeCommands.h"

namespace calib {

void RegisterOperations() {
  app::RegisterOperation(cmd::ID_BALANCING_MODE_C, [](TOperationContext& c) {
    CBasicBalancing1 dlg(c.bus, c.serialNo, c.config, c.selected.FWVersion);
    return dlg.DoModal();
  });
  app::RegisterOperation(cmd::ID_MATERIAL_CALIBRATION, [](TOperationContext& c) {
    CMaterial dlg(c.bus, c.serialNo, c.config, c.title, c.config.MaterialCoefFolder);
    return dlg.DoModal();
  });
  app::RegisterOperation(cmd::ID_MIVO_MATERIAL_CALIBRATION, [](TOperationContext& c) {
    CMaterial1 dlg(c.bus, c.serialNo, c.config, c.config.MaterialCoefFolder);
    return dlg.DoModal();
  });
  app::RegisterOperation(cmd::ID_ASIC_TC, [](TOperationContext& c) {
    CAsicTC dlg(c.bus, c.serialNo, c.config);
    return dlg.DoModal();
  });
  app::RegisterOperation(cmd::ID_MAT_TEMP_SENSOR, [](TOperationContext& c) {
    CMatTempSensor dlg(c.bus, c.serialNo, c.config);
    return dlg.DoModal();
  });
  app::RegisterOperation(cmd::ID_ELECTRONIC_TC, [](TOperationContext& c) {
    CTC dlg(c.bus, c.bus.m_SerialPort, c.serialNo);
    return dlg.DoModal();
  });
  app::RegisterOperation(cmd::ID_CALIBRATION_NAMES, [](TOperationContext& c) {
    CCalNameDlg dlg(c.config);
    return dlg.DoModal();
  });
}

}  // namespace calib
