// BusLink against kavra-probesim behind a simulated USB adapter over a real
// pseudo-terminal: latency, and the adapter pulled out and plugged in again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "buslink/BusLinkHooks.h"
#include "buslink/NeloProtocol.h"
#include "sim/testing/ProbeSimProcess.h"

namespace sim::testing {
namespace {

const std::string kProgram = KAVRA_PROBESIM_PATH;

// A private runtime folder for the COM links, and the message boxes recorded.
class AdapterEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = ::testing::TempDir() + "kavra-adapter-" + std::to_string(getpid());
    std::filesystem::create_directories(runtime_);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    hadRuntime_ = saved != nullptr;
    if (saved) savedRuntime_ = saved;
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    previous_ = buslink::SetMessageHandler([this](const std::string& text, const std::string&) { messages.push_back(text); });
  }
  void TearDown() override {
    buslink::SetMessageHandler(previous_);
    if (hadRuntime_) setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(runtime_);
  }
  bool Open(const std::string& name) {
    if (!port.OpenSerialPort(name.c_str()) || !port.SetBaudRate(38400)) return false;
    proto.SetDelayTimePerByte(1);  // as after a scan to 38400
    return true;
  }
  std::string Messages() const {
    std::string all;
    for (const auto& m : messages) all += m + "\n";
    return all;
  }

  CSerialPort port;
  CNeloProtocol proto;
  std::vector<std::string> messages;

 private:
  std::string runtime_, savedRuntime_;
  bool hadRuntime_ = false;
  buslink::MessageHandler previous_;
};

TEST_F(AdapterEndToEnd, EveryExchangeHoldsAtSixteenMillisecondsWithJitter) {
  ProbeSimProcess sim(kProgram, {"--probes", "30000,30001,45000,99999", "--baud", "38400", "--adapter",
                                 "latency=16,jitter=8", "--seed", "3"});
  ASSERT_FALSE(sim.Path().empty());
  ASSERT_TRUE(Open(sim.Path())) << port.LastOpenError().text;
  // The default allowance holds at this latency on virtual time (AdapterTest);
  // here 50 ms more cover the scheduling of a loaded machine.
  port.SetReceiveTimeout(CSerialPort::kDefaultReceiveTimeoutMs + 50);
  uint16_t count = 0;
  TSysPara table[256] = {};
  ASSERT_TRUE(proto.ScanModul(&port, 384, 30000, 99999, &count, table)) << Messages();
  EXPECT_EQ(count, 4) << Messages();
  for (uint8_t times : {17, 4}) {
    ASSERT_TRUE(proto.SetMeasTimes(&port, 45000, times)) << Messages();
    uint8_t back = 0;
    ASSERT_TRUE(proto.GetMeasTimes(&port, 45000, &back)) << Messages();
    EXPECT_EQ(back, times);
  }
  uint8_t rx = 0, st = 0;
  uint16_t length = 0;
  ASSERT_TRUE(proto.GetDeviceConfig(&port, 30000, 12, 0, rx, st, 2, &length)) << Messages();
  ASSERT_GT(length, 252);
  std::vector<uint8_t> image(length), again(length);
  ASSERT_TRUE(proto.GetEPRImage(&port, 30000, rx, st, length, image.data())) << Messages();
  ASSERT_TRUE(proto.GetEPRImage(&port, 30000, rx, st, length, again.data())) << Messages();
  EXPECT_EQ(image, again);
  EXPECT_TRUE(messages.empty()) << Messages();
}

// The adapter is pulled out during work: the work ends soon with the port
// named and said to be removed; once it is back under the same COM name the
// same port object works again.
TEST_F(AdapterEndToEnd, UnplugEndsTheWorkAndTheNextOperationAfterReplugWorks) {
  struct Case {
    const char* what;
    std::function<bool(CSerialPort&, CNeloProtocol&)> work;
    int endsWithinMs;  // generous, for a loaded machine
  };
  const std::vector<Case> cases = {
      {"scan",
       [](CSerialPort& port, CNeloProtocol& proto) {
         uint16_t count = 0;
         TSysPara table[256] = {};
         return proto.ScanModul(&port, 384, 1, 16000000, &count, table) != 0 && count > 0;
       },
       // the loss is seen at the next write and the scan ends at its next
       // step, after the fixed wait of the step in progress (up to 0.5 s)
       4000},
      {"EEPROM image read, again and again",
       [](CSerialPort& port, CNeloProtocol& proto) {
         for (int i = 0; i < 50; ++i) {
           uint8_t rx = 0, st = 0;
           std::vector<uint8_t> image(500);
           if (!proto.GetEPRImage(&port, 30000, rx, st, 500, image.data())) return false;
         }
         return true;
       },
       1400},
      {"cyclic measurement reads",
       [](CSerialPort& port, CNeloProtocol& proto) {
         for (int i = 0; i < 200; ++i) {
           TMeasureData d{};
           if (!proto.GetMeasureData(&port, 30000, &d)) return false;
         }
         return true;
       },
       1400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    ProbeSimProcess sim(kProgram, {"--probes", "30000,45000", "--baud", "38400", "--adapter", "latency=16,jitter=4",
                                   "--com", "203", "--unplug-after", "400", "--replug-after", "1500"});
    ASSERT_FALSE(sim.Path().empty());
    ASSERT_TRUE(Open("com203")) << port.LastOpenError().text;
    std::vector<std::string> lost;
    serialcom::ScopedPortLostHandler told(
        [&lost](const std::string& name, const std::string& reason) { lost.push_back(name + ": " + reason); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.work(port, proto)) << "the work cannot finish without the adapter";
    const auto took = std::chrono::steady_clock::now() - start;
    // The unplug comes 0.4 s after the first request.
    EXPECT_LT(took, std::chrono::milliseconds(c.endsWithinMs)) << "ended after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    ASSERT_EQ(lost.size(), 1u) << Messages();
    EXPECT_EQ(lost[0], "com203: the device was removed (unplugged or hung up)");
    EXPECT_TRUE(port.Lost());
    // Plugged in again 1.5 s after the unplug, on a new terminal under com203.
    uint8_t rx = 0, st = 0;
    bool back = false;
    for (int i = 0; i < 60 && !back; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // A scan ended in its rate change left the port at another rate.
      port.SetBaudRate(38400);
      proto.SetDelayTimePerByte(1);
      back = proto.GetLongAck(&port, 30000, rx, st) != 0;
    }
    EXPECT_TRUE(back) << "the port never came back: " << port.LastOpenError().text;
    EXPECT_FALSE(port.Lost());
    port.CloseSerialPort();
  }
}

}  // namespace
}  // namespace sim::testing
