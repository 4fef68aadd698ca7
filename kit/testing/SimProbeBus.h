// A bus object on the in-process simulated bus, with the scripted host, for
// the dialog tests of the folders above app. BusLink's message boxes go to the
// current host (the scripted one unless a test puts up another), so
// host.Texts() holds every message in the order it was shown; every frame the
// program sends is kept.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "buslink/BusLinkHooks.h"
#include "kit/QRBBus.h"
#include "sim/SimLine.h"
#include "ui/testing/ScriptedHost.h"

namespace kit::testing {

class SimProbeBus {
 public:
  explicit SimProbeBus(std::vector<uint32_t> serialNos = {30000}) {
    for (uint32_t sn : serialNos) {
      sim::ProbeSetup setup;
      setup.serialNo = sn;
      simBus->AddProbe(setup);
    }
    bus.m_SerialPort.Attach(std::make_unique<sim::SimLine>(simBus, sim::Timing::kVirtual), "sim:test");
  }
  SimProbeBus(const SimProbeBus&) = delete;
  SimProbeBus& operator=(const SimProbeBus&) = delete;

  sim::Probe& Probe(size_t i = 0) { return *simBus->Probes()[i]; }

  // (command, parameter number) of every frame sent with the given commands, in order.
  std::vector<std::pair<int, int>> Requests(std::initializer_list<int> commands) const {
    std::vector<std::pair<int, int>> out;
    for (const auto& f : sent) {
      if (f.size() < 8) continue;
      for (int c : commands)
        if (f[1] == c) out.emplace_back(f[1], f[7]);
    }
    return out;
  }

  ui::testing::ScriptedHost host;
  std::shared_ptr<sim::Bus> simBus = std::make_shared<sim::Bus>(1);
  CQRBBus bus;
  std::vector<std::vector<uint8_t>> sent;

 private:
  buslink::ScopedMessageHandler messages_{[](const std::string& text, const std::string& caption) {
    ui::MessageBox(text, ui::Buttons::Ok, ui::Icon::None, caption);
  }};
  buslink::ScopedTrafficObserver frames_{[this](const buslink::TrafficEvent& e) {
    if (e.direction == buslink::TrafficDirection::Sent && e.length > 0) sent.emplace_back(e.data, e.data + e.length);
  }};
};

}  // namespace kit::testing
