/*
 * Rebuilds, from a probe's history, the parameter values the probe should hold, and compares them
 * with what the probe reports. RecordedState walks the history's runs and events together by time.
 * It turns a run's six coefficients into the bytes of single reals and an event change's read-back
 * hexadecimal text into bytes, and Put keeps one entry per key holding the latest value.
 * CompareWithProbe then reads each entry through the caller's reader at the recorded length and
 * renders each disagreement with ValueText.
 */
#include "production/ProbeState.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "buslink/QRBWire.h"

namespace history {

namespace {

bool SameText(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Accepts one to three decimal digits worth at most 255, so "007" gives 7 while "256" and "1000"
// are refused; the three-digit limit also keeps n far from overflowing.
bool Byte(const std::string& word, uint8_t& v) {
  if (word.empty() || word.size() > 3) return false;
  unsigned n = 0;
  for (char c : word) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > 255) return false;
  v = static_cast<uint8_t>(n);
  return true;
}

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The balancing's coefficients as the probe holds them: six single reals.
std::vector<uint8_t> SingleReals(const std::vector<double>& values) {
  // Each value is narrowed to float and its bytes copied in host order, four per value, so six
  // coefficients give 24 bytes.
  std::vector<uint8_t> bytes(values.size() * sizeof(float));
  for (size_t i = 0; i < values.size(); ++i) {
    const float f = static_cast<float>(values[i]);
    std::memcpy(bytes.data() + i * sizeof f, &f, sizeof f);
  }
  return bytes;
}

// Replacing in place keeps an entry at the position of its key's first write while its bytes, time
// and source become the latest; only a key not yet seen is appended.
void Put(std::vector<TRecordedValue>& state, TRecordedValue value) {
  for (TRecordedValue& v : state)
    if (v.key == value.key) {
      v = std::move(value);
      return;
    }
  state.push_back(std::move(value));
}

}  // namespace

std::string ParameterName(const TParameterKey& key) {
  const char* group = buslink::GroupText(key.group);
  return (*group ? std::string(group) : "group" + std::to_string(key.group)) + " " + std::to_string(key.para) + " " +
         std::to_string(key.item);
}

bool ParseParameterName(const std::string& text, TParameterKey& key) {
  std::istringstream words(text);
  std::string group, para, item, extra;
  if (!(words >> group >> para >> item) || (words >> extra)) return false;
  TParameterKey k;
  k.group = -1;
  for (int g = 0; g < buslink::kGroupCount; ++g)
    if (SameText(group, buslink::GroupText(g))) k.group = g;
  if (k.group < 0 || !Byte(para, k.para) || !Byte(item, k.item)) return false;
  key = k;
  return true;
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  // Each byte takes three characters, two digits and a separator: for "9a 99" the pairs at 0 and 3
  // give 0x9a and 0x99, the last pair needing no space after it, while "9a9" fails because its
  // third character is not a space.
  for (size_t at = 0; at < text.size(); at += 3) {
    if (at + 2 > text.size() || (at + 2 < text.size() && text[at + 2] != ' ')) return false;
    const int hi = Nibble(text[at]), lo = Nibble(text[at + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  // A trailing space gets through the loop ("9a " yields one byte), so it is refused here; an
  // empty text yields no bytes and succeeds.
  if (!text.empty() && text.back() == ' ') return false;
  bytes = std::move(out);
  return true;
}

std::string ValueText(const TParameterKey& key, const std::vector<uint8_t>& bytes) {
  // Only a 24-byte value of either calibration group is shown as six reals; any other length or
  // group is shown as hexadecimal.
  const bool coefficients = (key.group == buslink::kGroupProbeCali || key.group == buslink::kGroupDeviceCali) &&
                            bytes.size() == 6 * sizeof(float);
  if (!coefficients) return HexBytes(bytes);
  std::string text;
  for (size_t i = 0; i < 6; ++i) {
    float f = 0;
    std::memcpy(&f, bytes.data() + i * sizeof f, sizeof f);
    char number[32];
    std::snprintf(number, sizeof number, "%.7g", static_cast<double>(f));
    text += (i ? " " : "") + std::string(number);
  }
  return text;
}

std::vector<TRecordedValue> RecordedState(const TProbeHistory& h) {
  std::vector<TRecordedValue> state;
  // Runs and events in time order; a run before an event of its second (the
  // station's run ends before a later program changes the probe).
  size_t r = 0, e = 0;
  while (r < h.runs.size() || e < h.events.size()) {
    // The run is taken when the events are used up or its start is not after the next event, so on
    // equal times the run goes first and the event's value overwrites it.
    if (e == h.events.size() || (r < h.runs.size() && h.runs[r].start <= h.events[e].time)) {
      const THistoryRun& run = h.runs[r++];
      if (run.coefficients.size() == 6)
        Put(state, {{buslink::kGroupProbeCali, 1, 0}, SingleReals(run.coefficients), run.start,
                    "station " + run.station});
      continue;
    }
    const THistoryEvent& event = h.events[e++];
    for (const THistoryChange& c : event.changes) {
      TRecordedValue v;
      // A change whose value was not read back (its read failed) tells nothing
      // of what the probe holds.
      if (!ParseParameterName(c.parameter, v.key) || c.after.empty() || !ParseHexBytes(c.after, v.bytes)) continue;
      v.time = event.time;
      v.source = event.program + " " + event.operation;
      Put(state, std::move(v));
    }
  }
  return state;
}

std::vector<TDifference> CompareWithProbe(const std::vector<TRecordedValue>& state, const ProbeReader& read) {
  std::vector<TDifference> differences;
  for (const TRecordedValue& v : state) {
    std::vector<uint8_t> held;
    std::string error;
    // The length asked for is the recorded value's size narrowed to 16 bits; a parameter is
    // skipped only when the read succeeds and the bytes are equal one for one.
    const bool got = read(v.key, static_cast<uint16_t>(v.bytes.size()), held, error);
    if (got && held == v.bytes) continue;
    // On a failed read the probe text stays empty and the reader's error becomes the reason; on a
    // mismatch the reason is empty.
    TDifference d{v.key, ParameterName(v.key), ValueText(v.key, v.bytes), got ? ValueText(v.key, held) : "",
                  got ? "" : error};
    differences.push_back(std::move(d));
  }
  return differences;
}

}  // namespace history
