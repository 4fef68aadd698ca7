#include "kit/ProbeCommands.h"

// Every probe operation. A command opens its dialog when that dialog has been
// registered (kit/Operations.h); until then its menu item is disabled.
const TProbeCommand kProbeCommands[] = {
    {cmd::ID_PARAMETERS, "Parameters", EFirmwareGate::None},
    {cmd::ID_EVENT_MODE, "Event && Measure Mode", EFirmwareGate::None},
    {cmd::ID_BASIC_BALANCING, "Basic Balancing && Test", EFirmwareGate::None},
    {cmd::ID_ANALOG_OUTPUT, "Analog Output", EFirmwareGate::None},
    {cmd::ID_MATERIAL_CALIBRATION, "Material Property Calibration", EFirmwareGate::None},
    {cmd::ID_EEPROM, "EEPROM", EFirmwareGate::None},
    {cmd::ID_ADD_SERIAL_NUMBER, "Add Serial Number", EFirmwareGate::None},
    {cmd::ID_CHANGE_SERIAL_NUMBER, "Change Serial Number", EFirmwareGate::None},
    {cmd::ID_ASIC_TC, "ASIC TC", EFirmwareGate::None},
    {cmd::ID_TDR_SCAN, "TDR Scan", EFirmwareGate::None},
    {cmd::ID_SELF_TEST, "SelfTest", EFirmwareGate::None},
    {cmd::ID_MAT_TEMP_SENSOR, "Material Temperature Sensor ", EFirmwareGate::D},
    {cmd::ID_CALIBRATION_NAMES, "Calibration IDs and Names", EFirmwareGate::None},
    {cmd::ID_ELECTRONIC_TC, "Electronic Temperature Compensation", EFirmwareGate::None},
    {cmd::ID_BALANCING_MODE_C, "Basic Balancing in Mode C", EFirmwareGate::None},
    {cmd::ID_MEASURE_MODE_PARAMETERS, "Measure Mode && Parameters", EFirmwareGate::A},
    {cmd::ID_MIVO_MATERIAL_CALIBRATION, "Material Calibration", EFirmwareGate::None},
    {cmd::ID_TEST_CA, "Test in Mode CA", EFirmwareGate::None},
    {cmd::ID_TEST_CK, "Test in Mode CK", EFirmwareGate::None},
    {cmd::ID_TEST_CS, "Test in Mode CS", EFirmwareGate::None},
    {cmd::ID_TEST_CF, "Test in Mode CF", EFirmwareGate::None},
    {cmd::ID_TEST_CC, "Test in Mode CC", EFirmwareGate::B},
    {cmd::ID_TEST_CH, "Test in Mode CH", EFirmwareGate::C},
    {cmd::ID_MIVO_ANALOG_OUTPUT, "Analog Output", EFirmwareGate::None},
    {cmd::ID_CHANGE_PROTOCOL, "Change Protocol", EFirmwareGate::None},
    {cmd::ID_SDI12_TEST_ADDRESS1, "Test with Address 1", EFirmwareGate::None},
};

const TProbeCommand* FindProbeCommand(int id) {
  for (const auto& c : kProbeCommands)
    if (c.id == id) return &c;
  return nullptr;
}
