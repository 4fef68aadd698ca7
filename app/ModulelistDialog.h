// CModulelistDialog: the modal "Probe List" shown after each QRB scan. It lists
// the bus object's probe table, keeps the selected probe and starts every probe
// operation from its menu. One object serves every rescan of a scan loop.
#pragma once

#include <cstdint>
#include <string>

#include "Configuration.h"
#include "Dialog.h"
#include "QRBBus.h"

// The firmware check a command makes before it opens its dialog.
enum class EFirmwareGate { None, A, B, C, D };

struct TProbeCommand {
  int id;
  const char* text;  // menu text ("&&" shows one "&")
  EFirmwareGate gate;
};

class CModulelistDialog : public ui::Dialog {
 public:
  enum {
    IDD = 134,
    IDC_LIST_MODULE = 1009,
    IDR_MENU_MODULE = 136,
    IDR_MENU_MODULE_RESTRICTED = 182,
    ID_EXIT = 32773,
    ID_EXIT_RESTRICTED = 32808,
    ID_PARAMETERS = 32775,
    ID_EVENT_MODE = 32776,
    ID_BASIC_BALANCING = 32777,
    ID_ANALOG_OUTPUT = 32778,
    ID_MATERIAL_CALIBRATION = 32779,
    ID_EEPROM = 32782,
    ID_ADD_SERIAL_NUMBER = 32783,
    ID_CHANGE_SERIAL_NUMBER = 32784,
    ID_ASIC_TC = 32786,
    ID_TDR_SCAN = 32787,
    ID_SELF_TEST = 32791,
    ID_MAT_TEMP_SENSOR = 32793,
    ID_CALIBRATION_NAMES = 32800,
    ID_ELECTRONIC_TC = 32815,
    ID_BALANCING_MODE_C = 32816,
    ID_MEASURE_MODE_PARAMETERS = 32817,
    ID_MIVO_MATERIAL_CALIBRATION = 32818,
    ID_TEST_CA = 32819,
    ID_TEST_CK = 32820,
    ID_TEST_CS = 32821,
    ID_TEST_CF = 32822,
    ID_TEST_CC = 32823,
    ID_TEST_CH = 32824,
    ID_MIVO_ANALOG_OUTPUT = 32827,
    ID_CHANGE_PROTOCOL = 32832,
    ID_SDI12_TEST_ADDRESS1 = 32835,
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
  const TSysPara& SelectedRecord() const;
  const TSysPara& BusSelectedRecord() const;

  CQRBBus& m_Bus;
  TConfiguration& m_Config;
  ui::Dialog* m_pParent;
};

// Every command of the probe list: number, menu text and firmware check.
extern const TProbeCommand kProbeCommands[];
extern const int kProbeCommandCount;
