#include "program/ProgramSetup.h"

#include "calib/Operations.h"
#include "calib/ProbeMedia.h"
#include "measure/Operations.h"
#include "params/Operations.h"
#include "production/Operations.h"
#include "sdi12/Operations.h"
#include "station/Operations.h"
#include "pgsql/PgProbeHistory.h"
#include "pgsql/PgSNDatabase.h"
#include "production/ProbeHistoryDlg.h"
#include "production/ServiceRecorder.h"
#include "shell/MainFrame.h"
#include "shell/ProgramSettings.h"
#include "production/SerialNum.h"
#include "sim/Console.h"
#include "sim/SimLine.h"

namespace gui {

void RegisterProgramOperations() {
  params::RegisterOperations();
  production::RegisterOperations();
  sdi12::RegisterOperations();
  station::RegisterOperations();
  // The serial number database the settings name, read at each opening; the
  // configuration's folder when they name none.
  production::SetSNDatabaseOpener([](const TConfiguration&) -> std::unique_ptr<ISNDatabase> {
    const std::string path = TProgramSettings::PathIn(TStartupPaths::Default().userConfigFolder);
    const std::string where = TProgramSettings::Load(path).serialNumberDatabase;
    if (where.empty()) return nullptr;
    return pgsql::OpenSNDatabaseAt(where, pgsql::kDefaultTimeout, path);
  });
  // The probe history lies in the same database (the window falls back to
  // the folder store beside the serial number files when the settings name
  // none); what the dialogs write into a probe goes into it as service events.
  const auto configuredHistory = []() -> std::unique_ptr<history::IProbeHistory> {
    const std::string path = TProgramSettings::PathIn(TStartupPaths::Default().userConfigFolder);
    const std::string where = TProgramSettings::Load(path).serialNumberDatabase;
    if (where.empty()) return nullptr;
    return pgsql::OpenProbeHistoryAt(where, pgsql::kDefaultTimeout, path);
  };
  production::SetProbeHistoryOpener([configuredHistory](const TConfiguration&) { return configuredHistory(); });
  production::InstallServiceRecorder(configuredHistory);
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

void AddSimulatorMenu(ui::Frame& frame) {
  struct Choice {
    int id;
    const char* text;
    const char* medium;
  };
  static const Choice kChoices[] = {{ID_SIM_AIR, "Probes in &Air", "air"},
                                    {ID_SIM_WATER, "Probes in &Water", "water"},
                                    {ID_SIM_DRY, "Probes in &Dry Glass Beads", "dry"},
                                    {ID_SIM_WET, "Probes in W&et Glass Beads", "wet"}};
  std::vector<ui::MenuItem> items;
  for (const Choice& c : kChoices)
    items.push_back(ui::lay::CheckCmd(c.text, c.id, std::string(c.medium) == sim::kDemoMedium));
  ui::Menu menu = frame.GetMenu();
  menu.insert(menu.empty() ? menu.end() : menu.end() - 1, ui::lay::Popup("&Simulator", std::move(items)));
  frame.SetMenu(std::move(menu));
  // Stands the probes in a medium and ticks its command; why not, if not.
  const auto standIn = [&frame](const Choice& c) -> std::string {
    const std::shared_ptr<sim::Bus> bus = sim::SimBusForPort(kSimulatedPort);
    if (!bus) return std::string("no simulated bus on ") + kSimulatedPort;
    const std::string said = sim::ConsoleCommand(*bus, std::string("medium all ") + c.medium);
    if (said.rfind("error: ", 0) == 0) return said.substr(7);
    for (const Choice& other : kChoices) frame.CheckMenuItem(other.id, other.id == c.id);
    return {};
  };
  for (const Choice& c : kChoices) frame.OnCommand(c.id, [standIn, c] { standIn(c); });
  // The balancing page puts the probes into each point's medium itself.
  calib::SetMediumSetter([standIn](const std::string& medium) -> std::string {
    for (const Choice& c : kChoices)
      if (medium == c.medium) return standIn(c);
    return "the simulator has no medium '" + medium + "'";
  });
}

}  // namespace gui
