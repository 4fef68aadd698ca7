#include "production/ServiceRecorder.h"

#include "kit/ProbeAccess.h"
#include "production/ProbeState.h"
#include "production/ServiceEvents.h"
#include "ui/Host.h"

namespace production {

void InstallServiceRecorder(std::function<std::unique_ptr<history::IProbeHistory>()> open) {
  if (!open) {
    kit::SetWriteRecorder({});
    history::SetServiceHistory({});
    return;
  }
  // Only where a history is kept is the value before a write read at all.
  const auto kept = [open](uint32_t) { return open() != nullptr; };
  history::SetServiceHistory({std::move(open), history::DefaultOutboxPath()});
  kit::SetWriteRecorder([](const kit::TWriteRecord& w) {
    using Outcome = kit::TVerifiedWrite::Outcome;
    const history::TParameterKey key{w.group, w.para, w.item};
    const std::string why = w.result.outcome == Outcome::Stored     ? ""
                            : w.result.outcome == Outcome::Differs  ? "the probe holds other values: " +
                                                                         w.result.Difference()
                            : w.result.outcome == Outcome::ReadBackFailed ? "its read-back failed"
                                                                          : "the write failed";
    std::string error;
    if (history::RecordServiceEvent(w.serialNo, w.what.empty() ? "write" : "write " + w.what,
                                    {{w.group >= 0 ? history::ParameterName(key) : w.parameter,
                                      history::HexBytes(w.before),
                                      history::HexBytes(w.after)}},
                                    why.empty(), why, error))
      return;
    // Said once a run: a dialog writes many values while a server is away.
    static bool told = false;
    if (!told) ui::MessageBox(error + ".", ui::Buttons::Ok, ui::Icon::Warning);
    told = true;
  }, kept);
}

}  // namespace production
