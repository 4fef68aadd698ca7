// The simulated bus as a serial line inside the process.
//
// SimLine is an ISerialLine: plug it into a CSerialPort with Attach, or open the
// port name "sim:..." once RegisterSimPortScheme has run. Replies become readable
// after their line time at the rate the master set. With the virtual clock a
// Read that finds nothing moves the clock on by its time-out, so the protocol's
// long waits cost no real time; with the real-time clock the line paces itself
// by the monotonic clock (for the windowed program's demonstration bus).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/Adapter.h"
#include "sim/Bus.h"
#include "serialcom/SerialPort.h"

namespace sim {

enum class Timing { kVirtual, kRealTime };

// The medium of the demonstration probes: `kavratool --simulate` serves its
// probes in it, and kavractl puts the probes of a "sim:" port without a
// medium of its own into it too, so both show the same moisture.
inline constexpr const char* kDemoMedium = "wet";

class SimLine : public serialcom::ISerialLine {
 public:
  // A virtual line may share its clock with other lines on the same bus (the
  // bus's probes keep their state in that clock's time).
  SimLine(std::shared_ptr<Bus> bus, Timing timing, std::shared_ptr<serialcom::VirtualClock> clock = nullptr);

  bool Configure(const DCB& dcb) override;
  int Read(uint8_t* buf, int count, uint32_t timeoutMs) override;
  int Write(const uint8_t* buf, int count) override;
  void Purge(unsigned flags) override;
  bool Healthy() const override { return true; }
  serialcom::IClock& Clock() override;

  Bus& GetBus() { return *bus_; }
  std::shared_ptr<Bus> SharedBus() const { return bus_; }
  // The virtual clock (also when the line runs in real time, unused then).
  serialcom::VirtualClock& VirtualTime() { return *virtual_; }
  uint32_t Baud() const { return dcb_.BaudRate; }
  // Puts a USB-serial adapter between the bus and the program (sim/Adapter.h);
  // its jitter is drawn from seed.
  void SetAdapter(const AdapterSettings& settings, uint64_t seed = 1) { rx_ = Adapter(settings, seed); }

 private:
  uint64_t NowUs();
  void Take(uint64_t nowUs, uint8_t* buf, int count, int& got);
  void Queue(const std::vector<TimedBytes>& bytes);

  std::shared_ptr<Bus> bus_;
  Timing timing_;
  std::shared_ptr<serialcom::VirtualClock> virtual_;
  DCB dcb_;
  Adapter rx_;  // bytes from the line on their way to the program
  uint64_t txFreeUs_ = 0;
};

// Registers the port scheme "sim:". A port name is
//   sim:SN[,SN...][;option...]
// where SN@A is a probe that speaks SDI-12 at address A and SN/VERSION a probe
// with its own firmware version (SN@A/VERSION both), with the options
//   fw=VERSION     firmware version of the probes without their own
//   virtual        virtual clock (default: real time, for interactive use)
//   seed=N         seed of the fault generator and the probes' noise (default 1)
//   fault=FAULT    a fault as ParseFault reads it (may be repeated)
//   medium=M       air, water, dry, wet or a moisture in percent (default air)
//   adapter=latency=MS[,burst=BYTES][,jitter=MS]  the port is a USB-serial
//                  adapter that holds received bytes (sim/Adapter.h)
//   new=N[:C[:NAME]]  a bench of N new probes, one at a time at serial number
//                  0 with module code C (ParseNewProbes, Bus::QueueNewProbes)
// Opening the same name again gives the same bus, with the probes' state kept,
// as a real bus keeps its probes when a port is closed and opened again.
void RegisterSimPortScheme();
// Whether a "sim:" port name can be served: false with the reason (a bad
// serial number, fault, medium or other option) when it cannot.
bool CheckSimPortName(const std::string& name, std::string& error);
// Makes the COM port name comName (for example "com1") an in-process simulated
// bus built from options as after "sim:" ("30000,45000;medium=wet"), so that the
// program finds it through its ordinary port choice and automatic search. Other
// COM names still reach their devices. False with a reason for bad options.
bool ServeComPort(const std::string& comName, const std::string& options, std::string& error);

// The bus behind a "sim:" port name opened before, or behind a COM name
// served by ServeComPort (null if none).
std::shared_ptr<Bus> SimBusForPort(const std::string& name);
// Forgets every bus made by the scheme (tests start from fresh probes).
void ForgetSimBuses();
// One probe of a port name or of kavra-probesim's --probe: "SN" (a QRB probe)
// or "SN@A" (a probe that speaks SDI-12 at address A), either followed by
// "/VERSION" (its firmware version; ownFirmware tells whether one was given);
// false with a reason.
bool ParseProbeName(const std::string& text, ProbeSetup& setup, std::string& error, bool* ownFirmware = nullptr);
// A queue of new probes for the bench (Bus::QueueNewProbes) from
// "COUNT[:CODE[:NAME]]": COUNT probes at serial number 0 (1 to 10000) with
// module code CODE (1 to 255, default 1) and name NAME (1 to 15 characters,
// default the probes' own); false with a reason.
bool ParseNewProbes(const std::string& text, std::vector<ProbeSetup>& setups, std::string& error);
// Builds a bus from the part of a port name after "sim:"; false with a reason.
// The adapter option goes to *adapter (and the seed to *seed) when given.
bool MakeBusFromName(const std::string& options, std::shared_ptr<Bus>& bus, Timing& timing, std::string& error,
                     AdapterSettings* adapter = nullptr, uint64_t* seed = nullptr);

}  // namespace sim
