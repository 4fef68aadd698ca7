// CModulelistDialog: the modal "Probe List" shown after each QRB scan. It lists
// the bus object's probe table, keeps the selected probe and starts every probe
// operation from its menu. One object serves every rescan of a scan loop.
#pragma once

#include <cstdint>
#include <string>

#include "kit/Configuration.h"
#include "ui/Dialog.h"
#include "kit/ProbeCommands.h"
#include "kit/QRBBus.h"

// The command numbers (ID_TDR_SCAN, ...) are those of kit/ProbeCommands.h.
class CModulelistDialog : public ui::Dialog, public ProbeCommandIds {
 public:
  enum {
    IDD = 134,
    IDC_LIST_MODULE = 1009,
    IDR_MENU_MODULE = 136,
    IDR_MENU_MODULE_RESTRICTED = 182,
  };

  CModulelistDialog(CQRBBus& bus, TConfiguration& config, ui::Dialog* parent = nullptr);

  // Set by the main frame: restricted mode of the configuration is 1.
  bool m_bRestricted = false;
  // The probe that operations address, and its row.
  uint32_t m_SelectedSerialNo = 0;
  int m_SelectedRow = 0;
  // Set when "Add Serial Number" ended with "Next Module": the list, when it
  // opens again after the next scan, starts "Add Serial Number" at once.
  bool m_bNextModule = false;
  // Set by the main frame before the list opens: how the scan behind the list
  // ended when it did not end normally (empty: it did); shown in the title.
  std::string m_ScanNote;

  // Clears and fills the list from the probe table and selects the selected row.
  void FillList();
  // The menu in force (136 or 182) as built for the restricted-mode flag.
  int MenuResource() const { return m_bRestricted ? IDR_MENU_MODULE_RESTRICTED : IDR_MENU_MODULE; }
  static ui::Menu BuildMenu(bool restricted);

  // Firmware checks.
  static bool PassesGate(EFirmwareGate gate, float fwVersion);
  static const char* GateMessage(EFirmwareGate gate);
  // "%f" of the version without points and without one leading "0", first four characters.
  static std::string VersionKey(float fwVersion);
  static const TProbeCommand* FindCommand(int id);

  CQRBBus& Bus() { return m_Bus; }
  TConfiguration& Config() { return m_Config; }

 protected:
  bool OnInitDialog() override;

 private:
  void OnListClick();
  void OnProbeCommand(const TProbeCommand& command);
  void OnAddSerialNumber();
  // Reads the probe of the row (quietly) and shows its event and mode.
  void ShowProbeState(int row);
  const TSysPara& SelectedRecord() const;
  const TSysPara& BusSelectedRecord() const;

  CQRBBus& m_Bus;
  TConfiguration& m_Config;
};

// The probe list's "Mode" text: "A", "B", "C CS" (mode C with its averaging mode).
std::string ProbeModeText(uint8_t measureMode, uint8_t averageMode);
