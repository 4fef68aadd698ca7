#include "program/ProgramSetup.h"

#include "calib/CalibOperations.h"
#include "sdi12/ChangeProtocol.h"
#include "production/EpromImageDlg.h"
#include "measure/MeasureOperations.h"
#include "params/Registration.h"
#include "sdi12/SDI12ProbeList.h"
#include "sdi12/SDI12TestAddr1.h"
#include "shell/MainFrame.h"
#include "pgsql/PgSNDatabase.h"
#include "production/SNChange.h"
#include "shell/ProgramSettings.h"
#include "production/SerialNum.h"
#include "production/SelfTestDlg.h"
#include "sim/SimLine.h"
#include "production/TDRScanDlg.h"

namespace gui {

void RegisterProgramOperations() {
  params::RegisterOperations();
  production::RegisterSNChangeOperation();
  production::RegisterSerialNumberOperation();
  // The serial number database the settings name, read at each opening; the
  // configuration's folder when they name none.
  production::SetSNDatabaseOpener([](const TConfiguration&) -> std::unique_ptr<ISNDatabase> {
    const std::string path = TProgramSettings::PathIn(TStartupPaths::Default().userConfigFolder);
    const std::string where = TProgramSettings::Load(path).serialNumberDatabase;
    if (where.empty()) return nullptr;
    return pgsql::OpenSNDatabaseAt(where, pgsql::kDefaultTimeout, path);
  });
  production::RegisterSelfTestOperation();
  production::RegisterEpromImageOperation();
  production::RegisterTDRScanOperation();
  sdi12::RegisterChangeProtocolOperation();
  sdi12::RegisterSdi12ProbeList();
  sdi12::RegisterSdi12TestAddr1Operation();
  measure::RegisterOperations();
  calib::RegisterOperations();
}

bool ServeSimulatedBus(std::string& error, const std::string& extraOptions) {
  // The probes sit in the demonstration medium, as kavractl's "sim:" probes do.
  // A bench of new probes waits at serial number 0 (module code 3, "PICO64"),
  // one at a time, for "Add Serial Number".
  const std::string probes = std::string("30000,30001,45000,46000/2.060608,31001@1,31005@5;new=50:3:PICO64;medium=") +
                             sim::kDemoMedium + extraOptions;
  return sim::ServeComPort(kSimulatedPort, probes, error);
}

}  // namespace gui
