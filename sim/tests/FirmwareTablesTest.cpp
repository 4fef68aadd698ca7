// The simulated firmware by its version: the parameters it offers, the
// average modes it takes, and the firmware version in port names.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/tests/SimFixture.h"

namespace sim::testing {
namespace {

using FirmwareTables = SimFixture;

// A parameter is offered when Find gives its index; a negative result means the group has no such
// item.
bool Offers(const Probe& p, int group, uint8_t number) { return p.Group(group).Find(number) >= 0; }

TEST_F(FirmwareTables, AProbeOffersOnlyItsLevelsParameters) {
  struct Case {
    float fw;
    std::vector<uint8_t> offered, missing;  // ApplPara numbers
    bool deviation;                          // ApplPara 18, device configuration 26 and 27
    uint16_t keepLength;
  };
  // Read by row: 2.060608 has ApplPara 1, 3, 4, 7 and 8 but none of 2 and 13 to 17; 2.060614 has
  // all but 16; from 2.060619 item 7 is two long; the deviation items appear at 2.200609 but not
  // at 2.200608.
  const Case cases[] = {
      {2.060608f, {1, 3, 4, 7, 8}, {2, 13, 14, 15, 16, 17}, false, 1},
      {1.140610f, {2, 13, 14}, {15, 16, 17}, false, 1},
      {2.060614f, {2, 13, 14, 15, 17}, {16}, false, 1},
      {2.060619f, {2, 13, 14, 15, 16, 17}, {}, false, 2},
      {2.200608f, {16}, {}, false, 2},
      {2.200609f, {16}, {}, true, 2},
  };
  for (const Case& c : cases) {
    ProbeSetup s;
    s.fwVersion = c.fw;
    Probe p(s, 1);
    for (uint8_t n : c.offered) EXPECT_TRUE(Offers(p, kApplPara, n)) << c.fw << " item " << int(n);
    for (uint8_t n : c.missing) EXPECT_FALSE(Offers(p, kApplPara, n)) << c.fw << " item " << int(n);
    EXPECT_EQ(Offers(p, kApplPara, 18), c.deviation) << c.fw;
    EXPECT_EQ(Offers(p, kDeviceConfig, 26), c.deviation) << c.fw;
    EXPECT_EQ(Offers(p, kDeviceConfig, 27), c.deviation) << c.fw;
    EXPECT_EQ(p.Group(kApplPara).ItemLength(7), c.keepLength) << c.fw;
  }
  // On the wire: a parameter the firmware lacks is not in the table (21).
  ProbeSetup s;
  // At 2.060605 the firmware lacks the parameter GetBoost asks for, so the call fails and the last
  // reported message is error 21.
  s.fwVersion = 2.060605f;
  bus->AddProbe(s);
  Attach();
  float boost = 0;
  EXPECT_FALSE(proto.GetBoost(&port, 30000, &boost));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "Nelo Error:21 Parameter number isn't in table");
}

TEST_F(FirmwareTables, AverageModesCCAndCHOnlyFromTheirFirmware) {
  struct Case {
    float fw;
    uint8_t mode;
    bool taken;
  };
  // Mode 4 is refused at 1.140602 but taken at 1.140604 and 1.120640, mode 5 is refused at
  // 2.060618 and taken at 2.060619, and mode 6 is refused at 2.200612.
  const Case cases[] = {{1.140602f, 4, false}, {1.140604f, 4, true}, {1.120640f, 4, true},
                        {2.060618f, 5, false}, {2.060619f, 5, true}, {2.200612f, 6, false}};
  uint32_t sn = 30000;
  for (const Case& c : cases) {
    ProbeSetup s;
    // Serial numbers follow case order from 30000, so sn - 30000 later indexes Probes().
    s.serialNo = sn++;
    s.fwVersion = c.fw;
    bus->AddProbe(s);
  }
  Attach();
  sn = 30000;
  for (const Case& c : cases) {
    // Cleared for each case, so the last message belongs to this probe's exchange.
    messages.clear();
    EXPECT_EQ(proto.SetAverageMode(&port, sn, c.mode) != 0, c.taken) << c.fw;
    // A refused mode leaves ApplPara 1 at 0.
    EXPECT_EQ(bus->Probes()[sn - 30000]->Group(kApplPara).Get<uint8_t>(1), c.taken ? c.mode : 0) << c.fw;
    if (!c.taken) {
      ASSERT_FALSE(messages.empty()) << c.fw;
      EXPECT_EQ(messages.back(), "Nelo Error:23 Set page parameter") << c.fw;
    }
    ++sn;
  }
}

TEST(SimPortNames, FirmwareVersionPerProbeAndForTheRest) {
  std::shared_ptr<Bus> bus;
  Timing timing = Timing::kRealTime;
  std::string error;
  // In the name each probe may carry /version and @address, and fw= covers probes without their
  // own version. So 30000 gets 2.060619, and the @1 probe starts in SDI-12.
  ASSERT_TRUE(MakeBusFromName("30000,46000/2.060608,31001@1/1.140610;fw=2.060619;virtual", bus, timing, error))
      << error;
  ASSERT_EQ(bus->Probes().size(), 3u);
  EXPECT_EQ(bus->Probes()[0]->Group(kSysPara).Get<float>(3), 2.060619f);
  EXPECT_EQ(bus->Probes()[1]->Group(kSysPara).Get<float>(3), 2.060608f);
  EXPECT_EQ(bus->Probes()[2]->Group(kSysPara).Get<float>(3), 1.140610f);
  EXPECT_TRUE(bus->Probes()[2]->SpeaksSdi12());
  // An empty, non-numeric or zero version, given per probe or after fw=, makes the name fail with
  // an error naming the firmware version.
  for (const char* bad : {"30000/", "30000/x", "30000/0", "30000;fw=abc"}) {
    EXPECT_FALSE(MakeBusFromName(bad, bus, timing, error)) << bad;
    EXPECT_NE(error.find("firmware version"), std::string::npos) << bad << ": " << error;
  }
}

}  // namespace
}  // namespace sim::testing
