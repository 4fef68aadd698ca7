// probe::ReadCalibrationRecord against a simulated probe on the
// in-process bus (virtual time).
#include "probe/CalibrationRecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/Bus.h"
#include "buslink/BusLinkHooks.h"
#include "sim/SimLine.h"

namespace {

class CalibrationRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh bus with a single probe answering to kSerial.
    bus = std::make_shared<sim::Bus>(11);
    sim::ProbeSetup setup;
    setup.serialNo = kSerial;
    probe = &bus->AddProbe(setup);
    // Collects every BusLink message so tests can check whether a failure was shown; TearDown puts
    // back the handler that was installed before.
    previous = buslink::SetMessageHandler([this](const std::string& text, const std::string&) { messages.push_back(text); });
  }
  void TearDown() override { buslink::SetMessageHandler(previous); }
  // The faults a test adds with AddFault are in place before the line is attached.
  void Attach() { port.Attach(std::make_unique<sim::SimLine>(bus, sim::Timing::kVirtual), "sim:cali"); }

  // Distinct values in every field the record reads, with calibration 3 active.
  void Program() {
    // CountDivisor comes from device config byte 2, set to 8.
    auto& dc = probe->Group(sim::kDeviceConfig);
    dc.Set<uint8_t>(2, 8);
    auto& cal = probe->Group(sim::kDeviceCali);
    const float asic[6] = {0.25f, 3.5f, -0.02f, 1e-4f, 0, 0};
    cal.SetCoeffs(1, asic);
    cal.Set<float>(6, 123.5f);
    cal.Set<float>(7, 0.875f);
    auto& pcal = probe->Group(sim::kProbeCali);
    const float basic[6] = {-600.5f, 0.4f, 1e-6f, 0, 0, 0};
    const float stdc[6] = {-6.25f, 0.125f, 0, 0, 0, 0};
    pcal.SetCoeffs(1, basic);
    pcal.SetCoeffs(2, stdc);
    // Sixteen calibration sets sit at 8 + 8k, with material, temperature and density coefficients
    // at offsets 0, 2 and 4. Each set carries k in its values, so the set that was read can be
    // identified.
    for (int k = 0; k < 16; ++k) {
      const float mat[6] = {static_cast<float>(k), 1.5f, 0, 0, 0, 0};
      const float tem[6] = {25.0f, static_cast<float>(k) / 10, 0.01f, 0, 0, 0};
      const float den[6] = {0, 1, static_cast<float>(k) / 100, 0, 0, 0};
      pcal.SetCoeffs(static_cast<uint8_t>(8 + 8 * k), mat);
      pcal.SetCoeffs(static_cast<uint8_t>(10 + 8 * k), tem);
      pcal.SetCoeffs(static_cast<uint8_t>(12 + 8 * k), den);
    }
    // Action parameter 7 set to 3 makes calibration 3 active, so the record should come from
    // numbers 32, 34 and 36.
    probe->Group(sim::kActionPara).Set<uint8_t>(7, 3);
  }
  // The fixture owns the session so it stays alive after this call; the protocol is owned by the
  // test body and must outlive it.
  probe::ProbeSession& Session(CNeloProtocol& protocol, uint32_t serialNo) {
    session = std::make_unique<probe::ProbeSession>(protocol, port, serialNo);
    return *session;
  }
  // Reads the coefficients back from the simulated probe, so each expectation compares against
  // what the probe holds.
  TCaliRecord::Coeffs Coeffs(int group, uint8_t number) {
    float c[6];
    probe->Group(group).GetCoeffs(number, c);
    return {c[0], c[1], c[2], c[3], c[4], c[5]};
  }

  static constexpr uint32_t kSerial = 31234;
  std::shared_ptr<sim::Bus> bus;
  sim::Probe* probe = nullptr;
  CSerialPort port;
  std::unique_ptr<probe::ProbeSession> session;
  std::vector<std::string> messages;
  buslink::MessageHandler previous;
};

TEST_F(CalibrationRecordTest, ReadsTheWholeRecordWithTheActiveCalibration) {
  Program();
  Attach();
  CNeloProtocol protocol;
  TCaliRecord record;
  ASSERT_EQ(probe::ReadCalibrationRecord(Session(protocol, kSerial), record), 1);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(record.CountDivisor, 8);
  EXPECT_EQ(record.AsicCoeffs, Coeffs(sim::kDeviceCali, 1));
  EXPECT_EQ(record.tOffset, 123.5f);
  EXPECT_EQ(record.tFactor, 0.875f);
  EXPECT_EQ(record.BasicCoeffs, Coeffs(sim::kProbeCali, 1));
  EXPECT_EQ(record.StdCoeffs, Coeffs(sim::kProbeCali, 2));
  EXPECT_EQ(record.ActCalItem, 3);
  EXPECT_EQ(record.MatCoeffs, Coeffs(sim::kProbeCali, 8 + 8 * 3));
  EXPECT_EQ(record.TempCoeffs, Coeffs(sim::kProbeCali, 10 + 8 * 3));
  EXPECT_EQ(record.DenCoeffs, Coeffs(sim::kProbeCali, 12 + 8 * 3));
  // A first material coefficient of 3 shows that set k = 3 was read and not some other set.
  EXPECT_EQ(record.MatCoeffs[0], 3.0f);
}

TEST_F(CalibrationRecordTest, FirstFailingReadEndsWithWhatWasReadSoFar) {
  Program();
  // The probe answers the first probe calibration read (basic coefficients)
  // and then falls silent for that group.
  sim::FaultRule rule;
  rule.kind = sim::FaultKind::kNoReply;
  rule.serialNo = kSerial;
  // Only the first matching frame to the probe calibration group is answered. Every later one gets
  // no reply, so StdCoeffs and everything after them fail.
  rule.command = 18;
  rule.skip = 1;
  bus->AddFault(rule);
  Attach();
  CNeloProtocol protocol;
  TCaliRecord record;
  // A marker value: if the read stops before the active calibration item, 77 survives.
  record.ActCalItem = 77;
  EXPECT_EQ(probe::ReadCalibrationRecord(Session(protocol, kSerial), record), 0);
  EXPECT_FALSE(messages.empty());  // BusLink shows its own message
  // Device values read before the failure are kept, not rolled back.
  EXPECT_EQ(record.CountDivisor, 8);
  EXPECT_EQ(record.tFactor, 0.875f);
  EXPECT_EQ(record.BasicCoeffs, Coeffs(sim::kProbeCali, 1));
  EXPECT_EQ(record.StdCoeffs, TCaliRecord::Coeffs{});
  EXPECT_EQ(record.ActCalItem, 77);  // not reached
}

TEST_F(CalibrationRecordTest, AnAbsentProbeFailsAtTheFirstRead) {
  Attach();
  CNeloProtocol protocol;
  TCaliRecord record;
  // No probe answers serial kSerial + 1, so the first read fails and the record stays at its
  // defaults.
  EXPECT_EQ(probe::ReadCalibrationRecord(Session(protocol, kSerial + 1), record), 0);
  EXPECT_FALSE(messages.empty());
  EXPECT_EQ(record.CountDivisor, 0);
  EXPECT_EQ(record.AsicCoeffs, TCaliRecord::Coeffs{});
}

}  // namespace
