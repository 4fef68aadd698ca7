// The commands kavra-probesim reads on standard input, and the probe setup of
// an unbalanced probe.
#include <gtest/gtest.h>

#include "sim/Bus.h"
#include "sim/Console.h"

namespace {

// Both probes share one bus. Each listed line goes through ConsoleCommand and must give exactly
// its reply, and only the first line changes a medium.
TEST(Console, MediumCommandsChangeTheProbesAndRefuseWhatTheyCannotDo) {
  sim::Bus bus(1);
  for (uint32_t sn : {30000u, 45000u}) {
    sim::ProbeSetup s;
    s.serialNo = sn;
    bus.AddProbe(s);
  }
  sim::Probe& a = *bus.FindProbe(30000);
  sim::Probe& b = *bus.FindProbe(45000);
  struct Case {
    const char* line;
    const char* reply;
  };
  const Case cases[] = {
      {"medium 30000 water", "ok: probe 30000 in water"},
      {"medium 30000 mud", "error: unknown medium 'mud'"},
      {"medium 12345 air", "error: no probe '12345' on the bus"},
      {"medium 30000", "error: medium takes a serial number (or all) and a medium"},
      {"medium 30000 air extra", "error: medium takes a serial number (or all) and a medium"},
      {"medium 30000 water:ec=45", "error: unknown medium 'water:ec=45'"},
      {"jump", "error: unknown command 'jump' (try help)"},
      {"   ", ""},
      {"# a remark", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sim::ConsoleCommand(bus, c.line), c.reply) << c.line;
  // Probe 30000 took water from the first case, while 45000, named by no case, keeps the 60 it
  // started with.
  EXPECT_EQ(a.GetMedium().tp, 1000.0f);
  EXPECT_EQ(b.GetMedium().tp, 60.0f);

  // The word all reaches every probe on the bus, and this medium with its ec option leaves each
  // one at tp 625 and ec 12.5.
  EXPECT_EQ(sim::ConsoleCommand(bus, "medium all wet:ec=12.5"), "ok: every probe in wet:ec=12.5");
  for (sim::Probe* p : {&a, &b}) {
    EXPECT_EQ(p->GetMedium().tp, 625.0f);
    EXPECT_EQ(p->GetMedium().ec, 12.5f);
  }
  EXPECT_NE(sim::ConsoleCommand(bus, "help").find("medium SN|all MEDIUM"), std::string::npos);
}

// With hasBasic the basic coefficients go into set 1 of the calibration group as given, while a
// default setup gets a different first coefficient.
TEST(Console, UnbalancedProbeStartsWithTheGivenBasicCoefficients) {
  sim::ProbeSetup s;
  s.hasBasic = true;
  s.basic = {-500.0f, 0.35f, 0, 0, 0, 0};
  sim::Probe p(s, 1);
  float c[6] = {};
  p.Group(sim::kProbeCali).GetCoeffs(1, c);
  EXPECT_EQ(c[0], -500.0f);
  EXPECT_EQ(c[1], 0.35f);
  sim::Probe balanced(sim::ProbeSetup{}, 1);
  balanced.Group(sim::kProbeCali).GetCoeffs(1, c);
  EXPECT_NE(c[0], -500.0f);
}

}  // namespace
