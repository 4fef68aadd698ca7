// "kavractl history SN --compare": the probe on the bus read and set against
// what its history says it holds (production/ProbeState.h).
#include "buslink/QRBWire.h"
#include "cli/Session.h"
#include "pgsql/PgProbeHistory.h"
#include "production/ProbeState.h"

namespace kavractl {

int Session::HistoryCompare(const std::vector<std::string>& a) {
  uint32_t sn = 0;
  if (a.size() != 1 || !Serial(a[0], sn) || sn == 0) return BadSerial("history --compare takes SN (1 or more)");
  auto store = pgsql::OpenProbeHistoryAt(snDb_);
  history::TProbeHistory h;
  if (!store->ProbeHistory(sn, h)) {
    err_ << "kavractl: the history of probe " << sn << " cannot be read from " << store->Where() << ": "
         << store->Error() << "\n";
    return kFailed;
  }
  if (!store->Warning().empty()) err_ << "kavractl: " << store->Warning() << "\n";
  const std::vector<history::TRecordedValue> state = history::RecordedState(h);
  if (state.empty()) {
    err_ << "kavractl: probe " << sn << ": its history in " << store->Where() << " records no value written into it\n";
    return kSuccess;
  }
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
  for (const history::TDifference& d : differences)
    out_ << d.parameter << "\trecorded " << d.recorded << "\tprobe "
         << (d.reason.empty() ? d.probe : "not read: " + d.reason) << "\n";
  if (differences.empty())
    err_ << "kavractl: probe " << sn << " holds the " << state.size() << " recorded values of its history\n";
  return differences.empty() ? kSuccess : kFailed;
}

}  // namespace kavractl
