// CAnalogData on the simulated probe: single-byte configuration reads and
// writes (signed where the temperature range is), test values, and the share
// of a range in single precision.
#include <gtest/gtest.h>

#include "kit/AnalogData.h"
#include "buslink/QRBWire.h"
#include "kit/testing/SimProbeBus.h"

namespace {

using kit::testing::SimProbeBus;

TEST(AnalogData, ShareOfRangeInSinglePrecision) {
  struct Case {
    int minimum, maximum;
    float percent, value;
  };
  const Case cases[] = {
      {0, 50, 75.0f, 37.5f}, {0, 50, 1.0f, 0.5f}, {-20, 80, 50.0f, 30.0f},
      {10, 60, 50.0f, 35.0f}, {0, 100, 0.0f, 0.0f}, {50, 10, 25.0f, 40.0f},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CAnalogData::ShareOfRange(c.minimum, c.maximum, c.percent), c.value)
        << c.minimum << ".." << c.maximum << " at " << c.percent;
  // One third of 0..10 as the probe's single-precision arithmetic gives it.
  EXPECT_EQ(CAnalogData::ShareOfRange(0, 10, 100.0f / 3.0f), 10.0f * (100.0f / 3.0f) / 100.0f);
}

TEST(AnalogData, ReadsAndWritesOneByteAndTestValues) {
  SimProbeBus t;
  CAnalogData data(t.bus, 30000);
  auto& config = t.Probe().Group(sim::kDeviceConfig);
  ASSERT_TRUE(data.SetConfig(buslink::kConfigTempRangeMin, static_cast<uint8_t>(-20)));
  EXPECT_EQ(config.Get<uint8_t>(8), 0xEC);
  int8_t signedValue = 0;
  ASSERT_TRUE(data.GetConfigSigned(buslink::kConfigTempRangeMin, signedValue));
  EXPECT_EQ(signedValue, -20);
  uint8_t value = 0;
  config.Set<uint8_t>(15, 50);
  ASSERT_TRUE(data.GetConfig(buslink::kConfigECRangeMax, value));
  EXPECT_EQ(value, 50);
  EXPECT_EQ(data.ProbeStatus(), 0);

  ASSERT_TRUE(data.SetTestValue(buslink::kMeasureParaMoist, 37.5f));
  EXPECT_EQ(t.Probe().Group(sim::kMeasurePara).Get<float>(10), 37.5f);

  // A refused write fails, leaves the value and hands out the probe's status.
  EXPECT_FALSE(data.SetConfig(11, 8));  // the DAC resolution is read-only
  EXPECT_EQ(data.ProbeStatus(), 24);
  EXPECT_EQ(config.Get<uint8_t>(11), 12);
  ASSERT_FALSE(t.host.Texts().empty());
  EXPECT_NE(t.host.Texts().back().find("Nelo Error:24"), std::string::npos);
}

}  // namespace
