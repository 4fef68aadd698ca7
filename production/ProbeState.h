// What the history says a probe holds, and how the probe differs from it.
//
// A probe's recorded state is every value the history saw written into it,
// the latest of each parameter winning: the coefficients its birth records'
// balancings wrote, then the values its service events read back after
// their writes (a write the probe stored otherwise counts with what it
// holds). A parameter is named "GROUP PARA ITEM" with the group as the
// parameter console and kavractl spell it ("ProbeCalibration 1 0"); a value
// in an event is its bytes as hexadecimal pairs ("9a 99 19 c4").
//
// kavractl's "history SN --compare" and the program's "Probe History" window
// both read the probe through a ProbeReader and compare with CompareWithProbe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "production/ProbeHistory.h"

namespace history {

// One parameter of a probe: a parameter group (buslink::ParaGroupIndex),
// its number and its item.
struct TParameterKey {
  int group = 0;
  uint8_t para = 0, item = 0;
  bool operator==(const TParameterKey&) const = default;
};

// "ProbeCalibration 1 0", and back (the group by its text, any case); false
// for anything else.
std::string ParameterName(const TParameterKey& key);
bool ParseParameterName(const std::string& text, TParameterKey& key);

// Bytes as "9a 99 19 c4", and back (pairs of hexadecimal digits separated by
// single spaces; an empty text is no bytes); false for anything else.
std::string HexBytes(const std::vector<uint8_t>& bytes);
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& bytes);

// A value as a person reads it: the reals of a coefficient set, or its bytes.
std::string ValueText(const TParameterKey& key, const std::vector<uint8_t>& bytes);

struct TRecordedValue {
  TParameterKey key;
  std::vector<uint8_t> bytes;
  int64_t time = 0;    // when it was written
  std::string source;  // "station line 4" or "kavractl set"
};

// The probe's recorded state, in the order the parameters were first written.
std::vector<TRecordedValue> RecordedState(const TProbeHistory& history);

// One parameter where the probe and its history disagree; probe is empty when
// it could not be read (reason says why).
struct TDifference {
  TParameterKey key;
  std::string parameter;  // ParameterName(key)
  std::string recorded, probe;  // ValueText of each
  std::string reason;
};

// Reads `length` bytes of a parameter from the probe; false with the reason.
using ProbeReader =
    std::function<bool(const TParameterKey& key, uint16_t length, std::vector<uint8_t>& bytes, std::string& error)>;

// Reads every recorded parameter from the probe and lists those that differ
// (a parameter that cannot be read is listed too, with the reason).
std::vector<TDifference> CompareWithProbe(const std::vector<TRecordedValue>& state, const ProbeReader& read);

}  // namespace history
