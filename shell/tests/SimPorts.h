// Simulated probe buses behind the port names "com1".."com9" and
// "\\.\com10".."\\.\com255", for tests of the port choice and the automatic
// search. A name without a bus does not exist, as a missing device.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "sim/Bus.h"
#include "serialcom/SerialPort.h"
#include "sim/SimLine.h"

namespace shelltest {

class SimComPorts {
 public:
  SimComPorts() {
    auto factory = [this](const std::string& name) -> std::unique_ptr<serialcom::ISerialLine> {
      const auto digits = name.find_first_of("0123456789");
      if (digits == std::string::npos) return nullptr;
      const int n = std::stoi(name.substr(digits));
      const std::string expected = (n <= 9 ? "com" : "\\\\.\\com") + std::to_string(n);
      auto it = buses_.find(n);
      if (it == buses_.end() || name != expected) return nullptr;
      ++opens_[n];
      return std::make_unique<sim::SimLine>(it->second, sim::Timing::kVirtual, clock_);
    };
    serialcom::RegisterPortScheme("com", factory);
    serialcom::RegisterPortScheme("\\\\.\\com", factory);
  }
  ~SimComPorts() {
    serialcom::UnregisterPortScheme("com");
    serialcom::UnregisterPortScheme("\\\\.\\com");
  }
  SimComPorts(const SimComPorts&) = delete;
  SimComPorts& operator=(const SimComPorts&) = delete;

  // A bus with probes of these serial numbers on port n ("COMn").
  sim::Bus& AddBus(int n, std::initializer_list<sim::ProbeSetup> probes) {
    auto bus = std::make_shared<sim::Bus>(1);
    for (const auto& p : probes) bus->AddProbe(p);
    buses_[n] = bus;
    return *bus;
  }
  int Opens(int n) const {
    auto it = opens_.find(n);
    return it == opens_.end() ? 0 : it->second;
  }

  static sim::ProbeSetup Probe(uint32_t serialNo, float fw = 2.200612f, const char* name = "NELO-P3") {
    sim::ProbeSetup s;
    s.serialNo = serialNo;
    s.fwVersion = fw;
    s.name = name;
    return s;
  }

 private:
  std::map<int, std::shared_ptr<sim::Bus>> buses_;
  std::map<int, int> opens_;
  std::shared_ptr<serialcom::VirtualClock> clock_ = std::make_shared<serialcom::VirtualClock>();
};

}  // namespace shelltest
