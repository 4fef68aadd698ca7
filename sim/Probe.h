// One simulated TDR moisture probe on a QRB bus.
//
// The probe keeps eleven parameter groups with their tables, follows its own
// state over time (events, measurements, the ASIC compensation run, mode C
// cycles, sleep, the service unlock, baud rate and protocol) and answers request
// frames as a real probe does. It knows nothing about the line: the bus (Bus.h)
// hands it decoded frames with the bus time and puts its reply on the line.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "sim/ParaGroup.h"
#include "sim/Wire.h"

namespace sim {

// Probe status codes the simulator answers with.
enum ProbeStatus : uint8_t {
  kOk = 0,
  kDataCrc = 3,
  kNoCommand = 20,
  kNotInTable = 21,
  kGetPage = 22,
  kSetPage = 23,
  kNotWritable = 24,
  kTdrScanPara = 25,
  kNoServiceRight = 26,
  kSetAllNeedsService = 27,
  kTdrEventNotSet = 28,
  kBaudTooSmall = 29,
  kBaudTooBig = 30,
  kPageOutOfRange = 42,
};

// What the probe stands in.
struct Medium {
  std::string name = "air";
  float tp = 60.0f;            // balanced transit time it gives, ps
  float ec = 0.0f;             // conductivity, mS/cm
  float density = 0.0f;        // g/cm3
  float temperature = 22.5f;   // degrees Celsius
  static Medium Air();
  static Medium Water();
  static Medium DryGlassBeads();
  static Medium WetGlassBeads();
  // A material with the given volumetric moisture in percent.
  static Medium Material(float moisturePercent);
  // "air", "water", "dry", "wet", or a number (a material with that moisture),
  // optionally followed by ":ec=X", its conductivity in mS/cm (0 to 40).
  static bool Parse(const std::string& text, Medium& out);
  static bool ParseName(const std::string& text, Medium& out);
};

struct ProbeSetup {
  uint32_t serialNo = 30000;
  std::string name = "NELO-P3";
  // The module code a probe leaves assembly with: byte 16 of ProbeName
  // (0: none; with a code the name keeps at most 15 characters).
  uint8_t moduleCode = 0;
  float hwVersion = 1.10f;
  float fwVersion = 2.200612f;
  uint16_t baud100 = 96;       // the rate it starts at, hundreds of baud
  Medium medium = Medium::Air();
  // Length of the EEPROM image it reports (device configuration parameter
  // 12); 0: its items rounded up to 256 bytes. Longer images are padded.
  uint16_t eepromLength = 0;
  char sdi12Address = 0;       // nonzero: it starts speaking SDI-12 at this address
  // Basic coefficients to start with instead of the balanced ones.
  bool hasBasic = false;
  std::array<float, 6> basic{};
  // A true ASIC drift curve instead of the probe's own (see SetAsicDrift);
  // the factory's ASIC coefficients then compensate it.
  bool hasAsicDrift = false;
  std::array<double, 6> asicDrift{};
  // Nonzero: the probe answers every self-test request with this status (a
  // probe whose test circuit fails, for production benches).
  uint8_t selfTestStatus = 0;
};

// One SDI-12 measurement as the probe reports it.
struct Sdi12Values {
  float moisture = 0;     // %
  float temperature = 0;  // material temperature, degrees Celsius
  float ec = 0;           // conductivity, mS/cm
};

// A decoded request frame.
struct Frame {
  uint8_t command = 0;
  uint32_t address = 0;              // 24 bits
  std::vector<uint8_t> data;         // without the data CRC
  bool dataCrcOk = true;
};

// What a probe does in answer to a frame.
struct ProbeReply {
  enum Kind { kNone, kByte, kFrame } kind = kNone;
  uint8_t byte = 0;                  // single-byte replies
  uint8_t status = 0;                // reply header byte 0
  std::vector<uint8_t> data;         // data block without its CRC
  uint32_t workMs = 0;               // time the probe needs before it answers
};

class Probe {
 public:
  Probe(const ProbeSetup& setup, uint64_t seed);

  uint32_t SerialNo() const;
  uint16_t Baud100() const;
  bool Asleep() const { return asleep_; }
  bool SpeaksSdi12() const { return sdi12Active_; }
  bool Sdi12Pending() const { return sdi12Pending_; }
  bool Unlocked() const { return unlocked_; }
  uint8_t EventByte() const;
  const Medium& GetMedium() const { return medium_; }
  void SetMedium(const Medium& m) { medium_ = m; }

  // Faults that belong to the probe's firmware.
  void SetNeverEntersEvent(bool on) { neverEntersEvent_ = on; }
  void SetNeverFinishesMeasurement(bool on) { neverFinishes_ = on; }
  // Reads of the event byte before the probe reports an event as entered.
  void SetEventEnterPolls(int polls) { enterPolls_ = polls; }

  // The hidden electronics that the calibrations correct.
  // ASIC drift: the counter per count divisor (CalCount) rises by
  // d1·x + d2·x² + ... + d5·x⁵ with x = ASIC temperature − 25 °C (d0 is not
  // used). Each probe draws its own order-2 curve; this replaces it. The ASIC
  // coefficients in the probe stay as they are.
  void SetAsicDrift(const std::array<double, 6>& drift);
  const std::array<double, 6>& AsicDrift() const { return drift_; }
  // A compensation run over given ASIC temperatures: the next run started
  // reports them, one per read of ASICTemp, and finishes after the last.
  void SetAsicTemperatures(std::vector<float> temperatures) { pendingTemps_ = std::move(temperatures); }
  // Material temperature sensor: it reads gain × temperature + offset.
  void SetMatTempSensorError(double gain, double offset) {
    sensorGain_ = gain;
    sensorOffset_ = offset;
  }

  // Handles a frame addressed to this probe (broadcast: no reply is sent).
  ProbeReply Handle(const Frame& f, uint64_t nowMs, bool broadcast);
  // The probe answers a range question when its serial number is in the block.
  static bool InRange(uint32_t serialNo, uint32_t rangeCode);

  // Supply off and on: RAM values return to their defaults, the service unlock
  // ends, a pending protocol switch takes effect.
  void PowerCycle(uint64_t nowMs);

  // SDI-12 side (Sdi12Probe.cpp): what the SDI-12 commands read and change.
  char Sdi12Address() const;
  void SetSdi12Address(char address);
  // The protocol it speaks after the next power cycle: '1' SDI-12, '0' QRB.
  char Sdi12Protocol() const;
  void SetSdi12Protocol(char protocol);
  // The active calibration slot (SDI-12 calibration numbers 1 to 15).
  int Sdi12Calibration() const;
  void SetSdi12Calibration(int number);
  // How long one measurement takes, and its result at a moment.
  uint32_t Sdi12MeasureMs() const;
  bool Sdi12NeverFinishes() const { return neverFinishes_; }
  Sdi12Values Sdi12Measure(uint64_t nowMs);
  // The identification text without the address and without CR LF: SDI-12
  // version, vendor, model, sensor version, then serial number and hardware
  // version (29 characters).
  std::string Sdi12Identification() const;
  // The error codes the verification reports.
  int Sdi12SystemError() const;

  // The analog outputs, channel 1 (moisture) and 2, in mA as the probe drives
  // them now: in event 2 from the test values (measure parameters 10 and 13,
  // channel 2 the temperature), otherwise from the measured values (channel 2
  // by device configuration 14: 0 and 2 temperature, 1 conductivity, 3 the
  // moisture's standard deviation over the last mode C cycles). A value is
  // scaled to its range (device configuration 5/6, 7/8, 15/16, 26/27), put into
  // the span of the output mode (13: 0-20, 4-20, 20-0, 20-4 mA; a voltage
  // output gives mA / 20 V), trimmed by the adjustment (9, 10; 128 neutral,
  // 0.02 mA a step), quantised to the DAC's bits (11) over 0 to 20 mA and
  // clamped there.
  float AnalogOutput(int channel) const;

  ParaGroup& Group(int g) { return groups_[static_cast<size_t>(g)]; }
  const ParaGroup& Group(int g) const { return groups_[static_cast<size_t>(g)]; }

  // The EEPROM image: the values of all EPRDevice and EPRProbe items, group by
  // group in table order, behind a 4-byte header and padded to the image length
  // (device configuration parameter 12).
  std::vector<uint8_t> EepromImage() const;
  bool LoadEepromImage(const std::vector<uint8_t>& image);

  // One TDR scan point list for the current medium (levels start..end by span).
  std::vector<uint8_t> TdrScan(uint8_t start, uint8_t end, uint8_t span, uint16_t measNum);
  // Transit time of the reflection curve at a level, ps.
  double CurveTime(double level) const;
  // The measuring point its reflection curve is built around in the present
  // medium: the TDR level (in level steps, fractional) and the transit time
  // (ps) at which the probe measures, without noise. The firmware's search
  // (gradient 31 over 10 levels, step down 25) finds this point on the curve.
  double TrueMeasuringLevel() const;
  double TrueMeasuringTime() const;

 private:
  void BuildGroups(const ProbeSetup& setup);
  void SetDefaults();
  ProbeReply Read(int group, const Frame& f, uint64_t nowMs);
  ProbeReply Write(int group, const Frame& f, uint64_t nowMs, bool broadcast);
  ProbeReply EepromRead(const Frame& f);
  ProbeReply EepromWrite(const Frame& f);
  ProbeReply TdrScanRequest(const Frame& f);
  void AfterWrite(int group, uint8_t number, uint64_t nowMs);
  void Advance(uint64_t nowMs);
  void CompleteMeasurement(uint64_t atMs);
  void ModeCCycle(uint64_t atMs);
  struct Sample {
    float values[16];
  };
  // One measurement; a mode C cycle of a firmware above 2.200614 adds the
  // temperature term of the standard coefficients to tp.
  Sample Measure(float asicTemp, bool modeCCycle = false);
  float AsicTemperature(uint64_t nowMs) const;
  float Noise(float sigma);
  int32_t CountFor(double tPhys, float asicTemp) const;

  std::vector<ParaGroup> groups_;
  Medium medium_;
  std::mt19937_64 rng_;
  // Hidden hardware of this probe: what a real probe's electronics would be.
  double trueB0_ = -600.0, trueB1_ = 0.4;  // tp = b0 + b1 * t
  std::array<double, 6> drift_{};          // ASIC drift of CalCount over (ASIC temperature - 25)
  double sensorGain_ = 1.0, sensorOffset_ = 0.4;  // material temperature sensor errors
  double levelBase_ = 62.0;                // TDR level of the measuring point in a non-conducting medium

  // State.
  bool unlocked_ = false;
  bool asleep_ = false;
  bool sdi12Pending_ = false;
  bool sdi12Active_ = false;
  bool qrbPending_ = false;  // an SDI-12 probe told to speak QRB after the next power cycle
  bool neverEntersEvent_ = false;
  bool neverFinishes_ = false;
  int enterPolls_ = 2;
  int eventPolls_ = 0;
  bool eventEntered_ = true;
  uint8_t selfTestStatus_ = 0;             // ProbeSetup::selfTestStatus
  bool measuring_ = false;
  uint64_t measureDoneMs_ = 0;
  bool asicRunning_ = false;
  uint64_t asicStartMs_ = 0;
  float asicStartTemp_ = 0;
  std::vector<float> pendingTemps_;  // for the next run
  std::deque<float> runTemps_;       // of a run over given temperatures
  bool scriptedRun_ = false;
  uint64_t lastCycleMs_ = 0;
  uint64_t nowMs_ = 0;
  std::deque<Sample> cycleSamples_;
  uint32_t totalCycles_ = 0;
  size_t eepromWriteAt_ = 0;  // where the next block of an image write goes
  float lastLevel_ = 62.0f;
};

}  // namespace sim
