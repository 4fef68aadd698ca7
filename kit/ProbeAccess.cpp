#include "kit/ProbeAccess.h"

#include "kit/QRBBus.h"
#include "ui/Host.h"

namespace kit {

namespace {
// What a session says that is not a bus failure, as a message box.
class MessageBoxReporter : public probe::IProbeReporter {
 public:
  void Report(const std::string& text) override { ui::MessageBox(text); }
};
MessageBoxReporter messageBoxes;
}  // namespace

ProbeAccess::ProbeAccess(CQRBBus& bus, uint32_t serialNo) : ProbeAccess(bus, serialNo, bus.m_SerialPort) {}

ProbeAccess::ProbeAccess(CQRBBus& bus, uint32_t serialNo, CSerialPort& port)
    : probe::ProbeSession(bus.m_Protocol, port, serialNo, &messageBoxes), bus_(bus) {}

}  // namespace kit
