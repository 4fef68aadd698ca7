// The probe commands of the probe list: their numbers, menu texts and the
// firmware check each makes before its dialog opens. A feature folder names a
// command by its id here when it registers the command's dialog
// (kit/Operations.h); the probe list builds its menu from this table.
#pragma once

// The command numbers (menu resource ids of the probe list). A new command gets
// its number here and its row in kProbeCommands (ProbeCommands.cpp); its
// folder's Operations.cpp registers the dialog it opens.
struct ProbeCommandIds {
  enum {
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
    ID_END_OF_LINE_STATION = 32840,
    ID_PROBE_HISTORY = 32841,
  };
};
using cmd = ProbeCommandIds;

// The firmware check a command makes before it opens its dialog.
enum class EFirmwareGate {
  None,
  MeasureModeParameters,  // the measure mode parameters: firmware from 1.120625 on
  AverageModeCC,          // average mode CC: firmware 1.120638, 1.140604, 2.060606 on
  AverageModeCH,          // average mode CH: firmware from 2.060619 on
  NotFirmware0180,        // any firmware but 0.1801xx and 0.1802xx (read from the bus's record)
};

struct TProbeCommand {
  int id;
  const char* text;  // menu text ("&&" shows one "&")
  EFirmwareGate gate;
  const char* menu;            // the probe list's menu that offers it
  const char* restrictedText;  // its text in the restricted mode's menu; nullptr: not offered there
};

// Every command of the probe list, in the order of its menus: number, menu
// text, firmware check and menu (a table of another length than
// kProbeCommandCount does not compile).
inline constexpr int kProbeCommandCount = 28;
extern const TProbeCommand kProbeCommands[kProbeCommandCount];
// The command with this number; nullptr when there is none.
const TProbeCommand* FindProbeCommand(int id);
