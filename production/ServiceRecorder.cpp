#include "production/ServiceRecorder.h"

#include <memory>
#include <utility>

#include "probe/ProbeSession.h"
#include "production/ProbeState.h"
#include "production/ServiceEvents.h"
#include "ui/Host.h"

namespace production {

namespace {

// The service events of the program's verified writes: a store is opened for
// each write, and only where a history is kept is the value before a write
// read at all.
class ServiceRecorder : public probe::IWriteObserver {
 public:
  explicit ServiceRecorder(std::function<std::unique_ptr<history::IProbeHistory>()> open) : open_(std::move(open)) {}

  bool Wants(uint32_t) override { return open_() != nullptr; }

  void Written(const probe::TWriteRecord& w) override {
    using Outcome = probe::TVerifiedWrite::Outcome;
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
  }

 private:
  std::function<std::unique_ptr<history::IProbeHistory>()> open_;
};

// The one attached to the probe sessions' verified writes.
std::unique_ptr<ServiceRecorder>& Installed() {
  static std::unique_ptr<ServiceRecorder> installed;
  return installed;
}

}  // namespace

void InstallServiceRecorder(std::function<std::unique_ptr<history::IProbeHistory>()> open) {
  if (!open) {
    probe::SetWriteObserver(nullptr);
    history::SetServiceHistory({});
    Installed().reset();
    return;
  }
  history::SetServiceHistory({open, history::DefaultOutboxPath()});
  auto recorder = std::make_unique<ServiceRecorder>(std::move(open));
  probe::SetWriteObserver(recorder.get());
  Installed() = std::move(recorder);
}

}  // namespace production
