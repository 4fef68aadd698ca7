// The probe operations that the probe list's menu starts.
//
// The probe list lives below the folders that hold the operation dialogs, so
// each of those folders registers its dialogs here at program start (the Qt
// program calls their registration functions before it shows the main
// window). A command without a registered dialog is shown disabled in the
// probe list's menu. The table of commands, their texts and their firmware
// checks is kProbeCommands in kit/ProbeCommands.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/Configuration.h"
#include "kit/QRBBus.h"
#include "buslink/Records.h"

namespace ui {
class Dialog;
}

// What an operation gets from the probe list.
struct TOperationContext {
  ui::Dialog& list;           // parent window of the operation's dialog (the probe list)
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

// "Add Serial Number": one run of the serial number database dialog. The
// dialog takes the permit of the database itself while it opens (under the
// lock that keeps other stations out) and holds it until ReleasePermit, so the
// probe list releases only a permit that this dialog took: a refused run
// leaves another station's permit alone.
class ISerialNumberSession {
 public:
  virtual ~ISerialNumberSession() = default;
  // Whether the permit is free now (another station may still take it before
  // the dialog does); when not, why names its holder and since when if known.
  virtual bool PermitFree(std::string& why) = 0;
  // Runs the dialog; IDOK for "Next Module", IDCANCEL for "Close".
  virtual int Run() = 0;
  // Releases the permit if the dialog took it; false when the permit file
  // could not be written.
  virtual bool ReleasePermit() = 0;
};

struct TSerialNumberOperation {
  // Constructs the dialog for the selected probe (context.selectedRow).
  std::function<std::unique_ptr<ISerialNumberSession>(TOperationContext&)> open;
};

namespace kit {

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

}  // namespace kit
