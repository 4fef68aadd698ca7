#include "program/ProgramSetup.h"

#include "calib/Operations.h"
#include "measure/Operations.h"
#include "params/Operations.h"
#include "production/Operations.h"
#include "sdi12/Operations.h"
#include "sim/SimLine.h"

namespace gui {

void RegisterProgramOperations() {
  params::RegisterOperations();
  production::RegisterOperations();
  sdi12::RegisterOperations();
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
