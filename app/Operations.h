// The probe operations that the probe list's menu starts.
//
// The probe list lives below the folders that hold the operation dialogs, so
// each of those folders registers its dialogs here at program start (the Qt
// program calls their registration functions before it shows the main
// window). A command without a registered dialog is shown disabled in the
// probe list's menu. The table of commands, their texts and their firmware
// checks is kProbeCommands in ModulelistDialog.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Configuration.h"
#include "QRBBus.h"
#include "Records.h"

class CModulelistDialog;

// What an operation gets from the probe list.
struct TOperationContext {
  CModulelistDialog& list;    // parent window of the operation's dialog
  CQRBBus& bus;
  uint32_t serialNo;          // the selected probe's serial number (0 with an empty list)
  TConfiguration& config;
  int selectedRow;            // row of the probe table that is selected
  const TSysPara& selected;   // its record (all zero with an empty list)
  std::string title;          // "Material Property Calibration": "%s    %d" of ProbeName and serial
};

// Constructs the command's dialog, runs it modally and destroys it; returns
// the dialog's result (IDOK, IDCANCEL).
using OperationRunner = std::function<int(TOperationContext&)>;

// "Add Serial Number": the serial number database dialog with its permit.
struct TSerialNumberOperation {
  // Loads the permit byte of the serial number folder into permit (nonzero: free).
  std::function<void(const TConfiguration&, uint8_t& permit)> loadPermit;
  // Runs the serial number dialog; IDOK for "Next Module", IDCANCEL for "Close".
  OperationRunner run;
  // Saves the permit byte; false when the file could not be written.
  std::function<bool(const TConfiguration&, uint8_t permit)> savePermit;
};

namespace app {

// Registers (or with an empty runner, removes) the dialog of a probe list command.
void RegisterOperation(int command, OperationRunner runner);
void RegisterSerialNumberOperation(TSerialNumberOperation operation);
// The registered runner of a command; empty when none.
const OperationRunner* FindOperation(int command);
const TSerialNumberOperation* FindSerialNumberOperation();
// The commands that have a registered runner, in ascending order.
std::vector<int> RegisteredOperations();
// Removes every registration (tests).
void ClearOperations();

// Saves the configuration to KavraTool.con at once, for the dialogs that
// change a folder or a setting of it themselves. The main frame installs the
// saver for its lifetime (an empty one removes it); false when none is
// installed or the file could not be written (its messages have been shown).
using ConfigurationSaver = std::function<bool(const TConfiguration&)>;
void SetConfigurationSaver(ConfigurationSaver saver);
bool SaveConfiguration(const TConfiguration& config);

// The SDI-12 probe list of "Bus", "Scan Probes with SDI-12 Protocol": shown
// modally with the configuration and the bus object; empty while not built.
using Sdi12ListRunner = std::function<int(TConfiguration&, CQRBBus&)>;
void RegisterSdi12ProbeList(Sdi12ListRunner runner);
const Sdi12ListRunner* FindSdi12ProbeList();

}  // namespace app
