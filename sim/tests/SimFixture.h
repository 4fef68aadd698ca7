// A BusLink protocol object on a CSerialPort whose line is the in-process
// simulated bus with its virtual clock; BusLink's message boxes are recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "buslink/BusLinkHooks.h"
#include "buslink/NeloProtocol.h"
#include "sim/SimLine.h"
#include "sim/UnlockWord.h"

namespace sim::testing {

class SimFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = std::make_shared<Bus>(7);
    messageHandler_ = std::make_unique<buslink::ScopedMessageHandler>(
        [this](const std::string& text, const std::string&) { messages.push_back(text); });
  }
  void TearDown() override { messageHandler_.reset(); }

  // Attaches the line once the probes and faults are in place.
  void Attach(uint32_t baud = 9600) {
    auto line = std::make_unique<SimLine>(bus, Timing::kVirtual);
    line_ = line.get();
    port.Attach(std::move(line), "sim:test");
    if (baud != 9600) port.SetBaudRate(baud);
    proto.SetDelayTimePerByte(static_cast<uint16_t>(600 / (baud / 100)));
  }
  Probe& Add(uint32_t sn, const Medium& medium = Medium::Air()) {
    ProbeSetup s;
    s.serialNo = sn;
    s.medium = medium;
    return bus->AddProbe(s);
  }
  uint64_t Now() { return port.Clock().NowMs(); }
  bool Unlock(uint32_t sn) {
    uint16_t word = ServiceUnlockWord(sn);
    uint8_t rx = 0, st = 0;
    return proto.SetActionPara(&port, sn, 9, 0, rx, st, 2, &word) != 0;
  }

  std::shared_ptr<Bus> bus;
  CSerialPort port;
  CNeloProtocol proto;
  std::vector<std::string> messages;
  SimLine* line_ = nullptr;

 private:
  std::unique_ptr<buslink::ScopedMessageHandler> messageHandler_;
};

// Moisture of the standard calibration (coefficients s0..s2 of a polynomial
// in tp) at `tp`: what the probe's tp-moisture table holds.
inline float StdMoisture(const float* stdc, float tp) { return stdc[0] + stdc[1] * tp + stdc[2] * tp * tp; }

}  // namespace sim::testing
