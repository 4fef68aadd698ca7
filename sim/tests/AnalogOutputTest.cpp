// The simulated analog outputs: test values in event 2 and measured values
// otherwise, scaled to the ranges in the output mode's span, trimmed,
// quantised and clamped, and the warnings of a test value outside its range.
#include <gtest/gtest.h>

#include "sim/tests/SimFixture.h"

namespace sim::testing {
namespace {

class AnalogOutputs : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    probe = &Add(30000);
    Attach();
  }
  ParaGroup& Config() { return probe->Group(kDeviceConfig); }
  // Writes a test value; the probe status it was answered with.
  uint8_t Test(uint8_t para, float value) {
    uint8_t rx = 0, st = 0;
    EXPECT_TRUE(proto.SetMeasurePara(&port, 30000, para, 0, rx, st, 4, &value));
    return st;
  }
  Probe* probe = nullptr;
};

TEST_F(AnalogOutputs, TestValuesInEvent2ScaledToTheModesSpan) {
  ASSERT_TRUE(proto.SetModulToEvent(&port, 30000, 2));
  Config().Set<uint8_t>(5, 50);
  Config().Set<uint8_t>(6, 0);
  Config().Set<int8_t>(7, 80);
  Config().Set<int8_t>(8, -20);
  EXPECT_EQ(Test(10, 37.5f), 0);
  EXPECT_EQ(Test(13, 30.0f), 0);
  struct Case {
    uint8_t mode;
    float moist, temp;
  };
  for (const Case& c : {Case{0, 15.0f, 10.0f}, Case{1, 16.0f, 12.0f}, Case{2, 5.0f, 10.0f}, Case{3, 8.0f, 12.0f}}) {
    Config().Set<uint8_t>(13, c.mode);
    // Within half a step of the 12-bit DAC.
    EXPECT_NEAR(probe->AnalogOutput(1), c.moist, 0.0025f) << int(c.mode);
    EXPECT_NEAR(probe->AnalogOutput(2), c.temp, 0.0025f) << int(c.mode);
  }
}

TEST_F(AnalogOutputs, TrimmedQuantisedAndClamped) {
  ASSERT_TRUE(proto.SetModulToEvent(&port, 30000, 2));
  Config().Set<uint8_t>(13, 0);  // 0-20 mA
  Config().Set<uint8_t>(5, 50);
  Config().Set<uint8_t>(6, 0);
  Test(10, 0.5f);  // 1 %: 0.2 mA
  EXPECT_NEAR(probe->AnalogOutput(1), 41.0f * 20.0f / 4095.0f, 1e-5f);  // 12 bits
  Config().Set<uint8_t>(11, 8);
  EXPECT_NEAR(probe->AnalogOutput(1), 3.0f * 20.0f / 255.0f, 1e-5f);
  Config().Set<uint8_t>(11, 12);
  Config().Set<uint8_t>(9, 138);  // ten steps up
  EXPECT_NEAR(probe->AnalogOutput(1), 0.4f, 0.003f);
  Config().Set<uint8_t>(9, 0);  // the lowest trim cannot go below 0 mA
  EXPECT_EQ(probe->AnalogOutput(1), 0.0f);
  Config().Set<uint8_t>(9, 255);
  Test(10, 50.0f);
  EXPECT_EQ(probe->AnalogOutput(1), 20.0f);
}

TEST_F(AnalogOutputs, TestValueOutsideItsRangeIsTakenWithAWarning) {
  ASSERT_TRUE(proto.SetModulToEvent(&port, 30000, 2));
  Config().Set<uint8_t>(13, 1);
  struct Case {
    uint8_t para;
    float value;
    uint8_t status;
    float output;
  };
  const Case cases[] = {{10, 60.0f, 132, 20.0f}, {10, -1.0f, 133, 4.0f}, {13, 75.0f, 134, 20.0f},
                        {13, -30.0f, 135, 4.0f}, {10, 25.0f, 0, 12.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(Test(c.para, c.value), c.status) << int(c.para) << " " << c.value;
    EXPECT_EQ(probe->Group(kMeasurePara).Get<float>(c.para), c.value);
    EXPECT_NEAR(probe->AnalogOutput(c.para == 10 ? 1 : 2), c.output, 1e-4f) << c.value;
  }
  // Outside event 2 the measure values are no test values.
  ASSERT_TRUE(proto.SetModulToEvent(&port, 30000, 0));
  EXPECT_EQ(Test(10, 60.0f), 0);
}

TEST_F(AnalogOutputs, MeasuredValuesDriveThemInEvent0) {
  probe->SetMedium(Medium::Material(25.0f));
  Config().Set<uint8_t>(13, 1);
  Config().Set<uint8_t>(14, 1);   // moisture and conductivity
  Config().Set<uint8_t>(15, 20);  // 0..20 mS/cm
  float moisture = 0;
  TMeasureData data{};
  ASSERT_TRUE(proto.GetMeasureData(&port, 30000, &data));  // starts and reads one measurement
  moisture = probe->Group(kMeasurePara).Get<float>(10);
  const float ec = probe->Group(kMeasurePara).Get<float>(15);
  EXPECT_NEAR(probe->AnalogOutput(1), 4.0f + 16.0f * moisture / 50.0f, 0.01f);
  EXPECT_NEAR(probe->AnalogOutput(2), 4.0f + 16.0f * std::clamp(ec / 20.0f, 0.0f, 1.0f), 0.01f);
}

}  // namespace
}  // namespace sim::testing
