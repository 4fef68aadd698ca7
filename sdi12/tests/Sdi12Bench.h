// The SDI-12 dialogs' test bench: port com3 of the configuration is an
// in-process simulated bus on virtual time with the given probes ("31001@1"
// speaks SDI-12 at address 1, "30000" QRB), the bus object and the scripted
// host. Messages of BusLink and of the SDI-12 link are recorded by the host.
#pragma once

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "buslink/BusLinkHooks.h"
#include "kit/Configuration.h"
#include "kit/QRBBus.h"
#include "sim/SimLine.h"
#include "ui/testing/ScriptedHost.h"

namespace sdi12::testing {

class Sdi12Bench {
 public:
  explicit Sdi12Bench(const std::vector<std::string>& probes) {
    for (const auto& text : probes) {
      sim::ProbeSetup setup;
      std::string error;
      if (sim::ParseProbeName(text, setup, error)) simBus->AddProbe(setup);
    }
    auto bus = simBus;
    auto clock = this->clock;
    serialcom::RegisterPortScheme("com", [bus, clock](const std::string& name) -> std::unique_ptr<serialcom::ISerialLine> {
      std::string lower = name;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower != "com3") return nullptr;
      return std::make_unique<sim::SimLine>(bus, sim::Timing::kVirtual, clock);
    });
    config.PortIndex = 2;
    config.PortChoice = 0;
    config.BaudIndex = 3;
    config.FirstSerialNo = 30000;
    config.LastSerialNo = 99999;
    folder = std::filesystem::temp_directory_path() /
             ("kavra-sdi12-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(folder);
    config.MeasuringDataFolder = folder.string();
    old_ = buslink::SetMessageHandler([](const std::string& text, const std::string& caption) {
      ui::MessageBox(text, ui::Buttons::Ok, ui::Icon::None, caption);
    });
  }
  ~Sdi12Bench() {
    buslink::SetMessageHandler(std::move(old_));
    serialcom::UnregisterPortScheme("com");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  Sdi12Bench(const Sdi12Bench&) = delete;
  Sdi12Bench& operator=(const Sdi12Bench&) = delete;

  // The port opened for SDI-12, as the probe list leaves it.
  bool OpenSdi12() { return bus.m_SerialPort.OpenSerialPort_SDI12("com3") != 0; }
  sim::Probe& Probe(size_t i) { return *simBus->Probes()[i]; }
  uint64_t Now() { return clock->NowMs(); }

  ui::testing::ScriptedHost host;
  std::shared_ptr<sim::Bus> simBus = std::make_shared<sim::Bus>(1);
  std::shared_ptr<serialcom::VirtualClock> clock = std::make_shared<serialcom::VirtualClock>();
  CQRBBus bus;
  TConfiguration config;
  std::filesystem::path folder;

 private:
  buslink::MessageHandler old_;
};

}  // namespace sdi12::testing
