/*
 * Defines the fixed table of probe commands that the probe list builds its menus from, and a
 * lookup of a row by command number. Each row pairs a number from ProbeCommandIds with its menu
 * text, the firmware gate checked before its dialog opens, the menu that offers it and its text in
 * the restricted mode's menu. Rows are grouped by menu in the same order as these menu names, so
 * the table order is also the menu order. FindProbeCommand returns a pointer into this table,
 * which lives for the whole run.
 */
#include "kit/ProbeCommands.h"

// Every probe operation. A command opens its dialog when that dialog has been
// registered (kit/Operations.h); until then its menu item is disabled.
namespace {
// The probe list's menus, in their order after "Exit".
constexpr const char* kOperation = "Operation";
constexpr const char* kProduction = "Production";
constexpr const char* kCommands = "Commands";
constexpr const char* kMivoConfig = "MivoConfig";
constexpr const char* kSdi12Test = "SDI12 Test";
}  // namespace

// Only the first five rows, all in the Operation menu, carry a restricted-mode text, so Change
// Protocol and every later row are left out of that menu. Four rows carry a firmware gate, and the
// rest open with EFirmwareGate::None. There are two "Analog Output" rows with different numbers
// and menus, so a row is told apart by its id, not its text.
const TProbeCommand kProbeCommands[] = {
    {cmd::ID_EVENT_MODE, "Event && Measure Mode", EFirmwareGate::None, kOperation, "Event && Measure Mode"},
    {cmd::ID_BASIC_BALANCING, "Basic Balancing && Test", EFirmwareGate::None, kOperation, "Basic Balancing&&Test"},
    {cmd::ID_ANALOG_OUTPUT, "Analog Output", EFirmwareGate::None, kOperation, "Analog Output"},
    {cmd::ID_MATERIAL_CALIBRATION, "Material Property Calibration", EFirmwareGate::None, kOperation,
     "Material Property Calibration"},
    {cmd::ID_CALIBRATION_NAMES, "Calibration IDs and Names", EFirmwareGate::None, kOperation,
     "Calibration IDs and Names"},
    {cmd::ID_CHANGE_PROTOCOL, "Change Protocol", EFirmwareGate::None, kOperation, nullptr},
    {cmd::ID_EEPROM, "EEPROM", EFirmwareGate::None, kProduction, nullptr},
    {cmd::ID_ADD_SERIAL_NUMBER, "Add Serial Number", EFirmwareGate::None, kProduction, nullptr},
    {cmd::ID_CHANGE_SERIAL_NUMBER, "Change Serial Number", EFirmwareGate::None, kProduction, nullptr},
    {cmd::ID_ASIC_TC, "ASIC TC", EFirmwareGate::None, kProduction, nullptr},
    {cmd::ID_TDR_SCAN, "TDR Scan", EFirmwareGate::None, kProduction, nullptr},
    {cmd::ID_MAT_TEMP_SENSOR, "Material Temperature Sensor ", EFirmwareGate::NotFirmware0180, kProduction, nullptr},
    {cmd::ID_END_OF_LINE_STATION, "End-of-Line Station", EFirmwareGate::None, kProduction, nullptr},
    {cmd::ID_PROBE_HISTORY, "Probe History", EFirmwareGate::None, kProduction, nullptr},
    {cmd::ID_PARAMETERS, "Parameters", EFirmwareGate::None, kCommands, nullptr},
    {cmd::ID_SELF_TEST, "SelfTest", EFirmwareGate::None, kCommands, nullptr},
    {cmd::ID_ELECTRONIC_TC, "Electronic Temperature Compensation", EFirmwareGate::None, kMivoConfig, nullptr},
    {cmd::ID_BALANCING_MODE_C, "Basic Balancing in Mode C", EFirmwareGate::None, kMivoConfig, nullptr},
    {cmd::ID_MIVO_ANALOG_OUTPUT, "Analog Output", EFirmwareGate::None, kMivoConfig, nullptr},
    {cmd::ID_MEASURE_MODE_PARAMETERS, "Measure Mode && Parameters", EFirmwareGate::MeasureModeParameters, kMivoConfig, nullptr},
    {cmd::ID_MIVO_MATERIAL_CALIBRATION, "Material Calibration", EFirmwareGate::None, kMivoConfig, nullptr},
    {cmd::ID_TEST_CA, "Test in Mode CA", EFirmwareGate::None, kMivoConfig, nullptr},
    {cmd::ID_TEST_CK, "Test in Mode CK", EFirmwareGate::None, kMivoConfig, nullptr},
    {cmd::ID_TEST_CS, "Test in Mode CS", EFirmwareGate::None, kMivoConfig, nullptr},
    {cmd::ID_TEST_CF, "Test in Mode CF", EFirmwareGate::None, kMivoConfig, nullptr},
    {cmd::ID_TEST_CC, "Test in Mode CC", EFirmwareGate::AverageModeCC, kMivoConfig, nullptr},
    {cmd::ID_TEST_CH, "Test in Mode CH", EFirmwareGate::AverageModeCH, kMivoConfig, nullptr},
    {cmd::ID_SDI12_TEST_ADDRESS1, "Test with Address 1", EFirmwareGate::None, kSdi12Test, nullptr},
};

// This is a linear search over the 28 rows. The ids in the table are distinct, so the first match
// is the only one. ID_EXIT and ID_EXIT_RESTRICTED have no row and give nullptr.
const TProbeCommand* FindProbeCommand(int id) {
  for (const auto& c : kProbeCommands)
    if (c.id == id) return &c;
  return nullptr;
}
