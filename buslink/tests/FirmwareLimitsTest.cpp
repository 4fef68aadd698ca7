// The firmware version limits: each limit on both sides, with versions as the
// probes report them (single precision).
#include <gtest/gtest.h>

#include "buslink/FirmwareLimits.h"

namespace {

using namespace buslink::firmware;

TEST(FirmwareLevel, EachLevelOnBothSidesOfItsLimits) {
  struct Case {
    float version;
    int level;
  };
  const Case cases[] = {
      {1.140602f, 0},
      // 1.140608 in single precision is 1.14060795..., below 1.140608.
      {1.140608f, 0},
      {1.140609f, 1},
      {1.140610f, 1},
      {1.140613f, 1},
      {1.140614f, 2},
      {2.0f, 2},
      // The first range ends below 2.060601; 2.060601 in single precision is
      // 2.06060099..., still inside it.
      {2.060601f, 2},
      {2.060602f, 0},
      {2.060605f, 0},
      // 2.060608 in single precision is 2.06060791..., below 2.060608.
      {2.060608f, 0},
      {2.060609f, 1},
      {2.060613f, 1},
      {2.060614f, 2},
      {2.060618f, 2},
      {2.060619f, 3},
      {2.200608f, 3},
      {2.200612f, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(Level(c.version), c.level) << c.version;
}

TEST(FirmwareLimits, ModesWidthsAndFieldsOnBothSides) {
  struct Case {
    float version;
    bool keep16, cc, ch, ccAveraging, deviation;
  };
  const Case cases[] = {
      {1.120637f, false, false, false, false, false},
      {1.120638f, false, true, false, false, false},
      {1.120640f, false, true, false, false, false},
      {1.140600f, false, true, false, false, false},
      {1.140602f, false, false, false, false, false},
      {1.140604f, false, true, false, false, false},
      {2.060606f, false, true, false, false, false},
      {2.060618f, false, true, false, false, false},
      {2.060619f, true, true, true, false, false},
      {2.200601f, true, true, true, false, false},
      {2.200602f, true, true, true, true, false},
      // Compared in single precision: 2.200609 in single precision is below
      // 2.200609 in double and still counts.
      {2.200608f, true, true, true, true, false},
      {2.200609f, true, true, true, true, true},
      {2.200612f, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeepTimes16Bit(c.version), c.keep16) << c.version;
    EXPECT_EQ(AverageModeCCAllowed(c.version), c.cc) << c.version;
    EXPECT_EQ(AverageModeCHAllowed(c.version), c.ch) << c.version;
    EXPECT_EQ(CCShowsAveraging(c.version), c.ccAveraging) << c.version;
    EXPECT_EQ(DeviationAvailable(c.version), c.deviation) << c.version;
  }
  EXPECT_FALSE(MeasureModeParametersAllowed(1.120624f));
  EXPECT_TRUE(MeasureModeParametersAllowed(1.120625f));
}

}  // namespace
