// "kavractl history SN --compare": the probe on the bus read and set against
// what its history says it holds (production/ProbeState.h); and the service
// events of kavractl's writes (production/ServiceEvents.h).
#include <cstdio>

#include "buslink/QRBWire.h"
#include "cli/Session.h"
#include "pgsql/PgProbeHistory.h"
#include "production/ProbeState.h"
#include "production/ServiceEvents.h"

namespace kavractl {

// Reads the probe's history, reduces it to the values it should hold, and reads each of them back
// over the bus. It prints one tab-separated line per parameter that differs or could not be read,
// and fails if there is any. A history that records no written value is a success with nothing to
// compare.
int Session::HistoryCompare(const std::vector<std::string>& a) {
  uint32_t sn = 0;
  // Serial number 0 is refused here, as History already did before the port opened.
  if (a.size() != 1 || !Serial(a[0], sn) || sn == 0) return BadSerial("history --compare takes SN (1 or more)");
  auto store = pgsql::OpenProbeHistoryAt(snDb_);
  history::TProbeHistory h;
  if (!store->ProbeHistory(sn, h)) {
    err_ << "kavractl: the history of probe " << sn << " cannot be read from " << store->Where() << ": "
         << store->Error() << "\n";
    return kFailed;
  }
  // A warning from the store does not stop the comparison; it is only passed on.
  if (!store->Warning().empty()) err_ << "kavractl: " << store->Warning() << "\n";
  const std::vector<history::TRecordedValue> state = history::RecordedState(h);
  if (state.empty()) {
    err_ << "kavractl: probe " << sn << ": its history in " << store->Where() << " records no value written into it\n";
    return kSuccess;
  }
  // Each read goes through the get command of the key's group into a zeroed buffer of the recorded
  // length. A failed read returns false with the status text of the reply in error.
  const auto read = [&](const history::TParameterKey& key, uint16_t length, std::vector<uint8_t>& bytes,
                        std::string& error) {
    bytes.assign(length, 0);
    uint8_t rx = 0, st = 0;
    if (proto_.GetPara_NoErrShow(&port_, sn, buslink::GetCommandOf(key.group), key.para, key.item, rx, st, length,
                                 bytes.data()))
      return true;
    error = StatusText(rx, st);
    return false;
  };
  const std::vector<history::TDifference> differences = history::CompareWithProbe(state, read);
  // A non-empty reason replaces the probe's value with "not read: " and that reason.
  for (const history::TDifference& d : differences)
    out_ << d.parameter << "\trecorded " << d.recorded << "\tprobe "
         << (d.reason.empty() ? d.probe : "not read: " + d.reason) << "\n";
  // The all-equal message goes to err_, so out_ carries only the differences.
  if (differences.empty())
    err_ << "kavractl: probe " << sn << " holds the " << state.size() << " recorded values of its history\n";
  return differences.empty() ? kSuccess : kFailed;
}

// Finds the group whose get command matches by scanning every group. It gives -1 when there is no
// --sn-db, for serial 0, for a command of no group and for the action group. Set takes -1 to mean
// no read before, no read-back and no service event.
int Session::RecordedGroup(uint32_t sn, uint8_t command) const {
  if (snDb_.empty() || sn == 0) return -1;
  for (int g = 0; g < buslink::kGroupCount; ++g)
    if (buslink::GetCommandOf(g) == command)
      // The action parameters are commands to the probe (events, the unlock,
      // self tests), not values it keeps.
      return g == buslink::kGroupActionPara ? -1 : g;
  return -1;
}

bool Session::ReadValue(uint32_t sn, uint8_t command, uint32_t para, uint32_t item, size_t length,
                        std::vector<uint8_t>& value) {
  // On failure the buffer is emptied rather than left as zeros, so a caller sees no value instead
  // of a false one.
  value.assign(length, 0);
  uint8_t rx = 0, st = 0;
  if (proto_.GetPara_NoErrShow(&port_, sn, command, static_cast<uint8_t>(para), static_cast<uint8_t>(item), rx, st,
                               static_cast<uint16_t>(length), value.data()))
    return true;
  value.clear();
  return false;
}

// Compares only the common length. For example, sent {01 02 03} and held {01 FF 00} give first 1
// and count 2: "byte 1 reads 0xFF instead of 0x02 (2 bytes differ)". If no common byte differs,
// the lengths must differ: "it holds 2 bytes of 3".
std::string Session::Difference(const std::vector<uint8_t>& sent, const std::vector<uint8_t>& held) {
  size_t first = sent.size(), count = 0;
  for (size_t i = 0; i < sent.size() && i < held.size(); ++i)
    if (sent[i] != held[i] && count++ == 0) first = i;
  if (count == 0) return "it holds " + std::to_string(held.size()) + " bytes of " + std::to_string(sent.size());
  char text[120];
  std::snprintf(text, sizeof text, "byte %zu reads 0x%02X instead of 0x%02X (%zu byte%s differ%s)", first, held[first],
                sent[first], count, count == 1 ? "" : "s", count == 1 ? "s" : "");
  return text;
}

void Session::RecordWrite(uint32_t sn, int group, uint32_t para, uint32_t item, const std::vector<uint8_t>& before,
                          const std::vector<uint8_t>& after, const std::string& why) {
  // para and item are narrowed to a byte; Set has already limited both to 255.
  const history::TParameterKey key{group, static_cast<uint8_t>(para), static_cast<uint8_t>(item)};
  // One change is recorded: the parameter's name with the before and after bytes in hex. Whether
  // why is empty is passed along with why itself.
  const history::THistoryEvent event = history::ServiceEvent(
      sn, "set", {{history::ParameterName(key), history::HexBytes(before), history::HexBytes(after)}}, why.empty(), why);
  auto store = pgsql::OpenProbeHistoryAt(snDb_);
  std::string error;
  // A failure to record is only reported; the result of the write itself stays as it was.
  if (!history::RecordServiceEvent(*store, history::DefaultOutboxPath(), event, error))
    err_ << "kavractl: " << error << "\n";
}

}  // namespace kavractl
