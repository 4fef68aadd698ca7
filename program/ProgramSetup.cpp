#include "program/ProgramSetup.h"

#include "calib/Operations.h"
#include "measure/Operations.h"
#include "params/Operations.h"
#include "production/Operations.h"
#include "sdi12/Operations.h"
#include "pgsql/PgSNDatabase.h"
#include "shell/MainFrame.h"
#include "shell/ProgramSettings.h"
#include "production/SerialNum.h"
#include "sim/SimLine.h"

namespace gui {

void RegisterProgramOperations() {
  params::RegisterOperations();
  production::RegisterOperations();
  sdi12::RegisterOperations();
  // The serial number database the settings name, read at each opening; the
  // configuration's folder when they name none.
  production::SetSNDatabaseOpener([](const TConfiguration&) -> std::unique_ptr<ISNDatabase> {
    const std::string path = TProgramSettings::PathIn(TStartupPaths::Default().userConfigFolder);
    const std::string where = TProgramSettings::Load(path).serialNumberDatabase;
    if (where.empty()) return nullptr;
    return pgsql::OpenSNDatabaseAt(where, pgsql::kDefaultTimeout, path);
  });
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
