// Dialog 204 "Measure Mode & Parameters" on simulated probes of several
// firmware versions: what is read and written by the firmware limits, the Set
// order, the refusals decided before any write, a failed step with its note
// and read-back, values the opening could not read, and the enabling rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "params/MeasureModeParameters.h"
#include "kit/testing/SimProbeBus.h"

namespace {

using kit::testing::SimProbeBus;
using D = CMeasureModeParameters;
using Writes = std::vector<std::pair<int, int>>;

constexpr int kSetDeviceConfig = 13, kSetProbeConfig = 17, kSetApplPara = 41, kGetApplPara = 40;

// A bus with one probe 30000 of the given firmware version.
struct Bench {
  explicit Bench(float fw) : fwVersion(fw) {
    sim::ProbeSetup setup;
    setup.fwVersion = fw;
    t.simBus->AddProbe(setup);
  }
  void Run(const std::function<void(D&)>& script) {
    D dlg(t.bus, 30000, fwVersion);
    t.host.ExpectModal(D::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }
  void Fault(const std::string& text) {
    sim::FaultRule r;
    std::string error;
    ASSERT_TRUE(sim::ParseFault(text, r, error)) << error;
    t.simBus->AddFault(r);
  }
  sim::ParaGroup& Appl() { return t.Probe().Group(sim::kApplPara); }
  int CountSent(std::pair<int, int> write) const {
    const Writes w = Sent();
    return static_cast<int>(std::count(w.begin(), w.end(), write));
  }
  Writes Sent() const { return t.Requests({kSetDeviceConfig, kSetProbeConfig, kSetApplPara}); }
  std::vector<int> ApplReads() const {
    std::vector<int> out;
    for (const auto& r : t.Requests({kGetApplPara})) out.push_back(r.second);
    return out;
  }

  SimProbeBus t{std::vector<uint32_t>{}};
  float fwVersion;
};

TEST(MeasureModeParameters, FirmwareDecidesWhatIsReadAndTheSetOrder) {
  struct Case {
    float fw;
    int level;
    std::vector<int> applReads;  // ApplPara numbers read at opening, in order
    Writes set;                  // what Set sends, in order
  };
  // Average mode, average time, keep times, filter (read, write), Kalman
  // (read, write), no material delay; then by level. (The measuring mode is
  // written only when it changes.)
  const Writes common = {{41, 1}, {41, 3}, {41, 7}, {41, 8}, {13, 17}, {13, 17}, {41, 4}};
  auto with = [&](Writes more) {
    Writes w = common;
    w.insert(w.end(), more.begin(), more.end());
    return w;
  };
  const std::vector<int> base = {1, 3, 7, 8, 4};
  auto reads = [&](std::vector<int> more) {
    std::vector<int> r = base;
    r.insert(r.end(), more.begin(), more.end());
    return r;
  };
  const Case cases[] = {
      {2.060605f, 0, reads({}), with({})},
      {2.060608f, 0, reads({}), with({})},  // below 2.060608 once in single precision
      {1.140610f, 1, reads({2, 13, 14}), with({{41, 2}, {41, 13}, {41, 14}})},
      {2.060614f, 2, reads({2, 13, 14, 15, 17}), with({{41, 2}, {41, 13}, {41, 14}, {41, 15}, {41, 17}})},
      {2.200608f, 3, reads({2, 13, 14, 15, 17, 16}),
       with({{41, 2}, {41, 13}, {41, 14}, {41, 15}, {41, 17}, {41, 16}})},
      {2.200609f, 3, reads({2, 13, 14, 15, 17, 16, 18}),
       with({{41, 2}, {41, 13}, {41, 14}, {41, 15}, {41, 17}, {41, 16}, {41, 18}})},
  };
  for (const Case& c : cases) {
    Bench b(c.fw);
    b.Run([&](D& d) {
      EXPECT_EQ(d.FirmwareLevel(), c.level) << c.fw;
      const std::string note = d.GetDlgItemText(D::IDC_FIRMWARE_NOTE);
      EXPECT_NE(note.find(", level " + std::to_string(c.level) + " of 3"), std::string::npos) << note;
      EXPECT_EQ(b.ApplReads(), c.applReads) << c.fw;
      b.t.sent.clear();
      ASSERT_TRUE(d.Click(D::IDC_SET));
      EXPECT_EQ(b.Sent(), c.set) << c.fw;
    });
    // The simulated firmware offers exactly these: no refusal anywhere.
    EXPECT_EQ(b.t.host.Texts(), std::vector<std::string>{"Set successfully!"}) << c.fw;
  }
}

TEST(MeasureModeParameters, KeepTimesTravelInTheFirmwaresWidth) {
  {
    Bench b(2.060618f);  // 8-bit keep times: 300 is refused, nothing is written
    b.Run([&](D& d) {
      EXPECT_EQ(d.GetDlgItemText(D::IDC_UPPER_KEEP_TIME), "30");
      ASSERT_TRUE(d.Select(D::IDC_MODE, 2));  // mode C, average mode CA
      ASSERT_TRUE(d.SetText(D::IDC_UPPER_KEEP_TIME, "300"));
      b.t.sent.clear();
      d.Click(D::IDC_SET);
      EXPECT_TRUE(b.Sent().empty());
      ASSERT_TRUE(d.SetText(D::IDC_UPPER_KEEP_TIME, "255"));
      ASSERT_TRUE(d.Click(D::IDC_SET));
    });
    EXPECT_EQ(b.Appl().ItemLength(7), 1);
    EXPECT_EQ(b.Appl().Get<uint8_t>(7), 255);
    const auto& texts = b.t.host.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Please enter an integer between 0 and 255.");
    EXPECT_EQ(texts[1], "Set successfully!");
  }
  {
    Bench b(2.060619f);
    b.Run([&](D& d) {
      ASSERT_TRUE(d.Select(D::IDC_MODE, 2));
      ASSERT_TRUE(d.SetText(D::IDC_LOWER_KEEP_TIME, "300"));
      ASSERT_TRUE(d.Click(D::IDC_SET));
    });
    EXPECT_EQ(b.Appl().ItemLength(8), 2);
    EXPECT_EQ(b.Appl().Get<uint16_t>(8), 300);
  }
}

TEST(MeasureModeParameters, AverageModeRefusalsComeBeforeAnyWrite) {
  struct Case {
    float fw;
    int averageMode;
    const char* message;  // nullptr: written
  };
  const Case cases[] = {
      {1.140602f, 4, "This function is valid for firmware version >=1.120638,>=1.140604 and >=2.060606."},
      {1.120640f, 4, nullptr},
      {2.060618f, 5, "This function is valid for firmware version >= 2.060619."},
      {2.060619f, 5, nullptr},
  };
  for (const Case& c : cases) {
    Bench b(c.fw);
    b.Run([&](D& d) {
      ASSERT_TRUE(d.Select(D::IDC_MODE, 2));
      ASSERT_TRUE(d.Select(D::IDC_AVERAGE_MODE, c.averageMode));
      b.t.sent.clear();
      ASSERT_TRUE(d.Click(D::IDC_SET));
      if (c.message) { EXPECT_TRUE(b.Sent().empty()) << c.fw; }
    });
    const auto& texts = b.t.host.Texts();
    ASSERT_EQ(texts.size(), 1u) << c.fw;
    EXPECT_EQ(texts[0], c.message ? c.message : "Set successfully!") << c.fw;
    EXPECT_EQ(b.Appl().Get<uint8_t>(1), c.message ? 0 : c.averageMode) << c.fw;
  }
}

TEST(MeasureModeParameters, UnknownAverageModeShowsErrorAndSetsNothing) {
  Bench b(2.200612f);
  b.Appl().Set<uint8_t>(1, 9);
  b.t.Probe().Group(sim::kProbeConfig).Set<int8_t>(16, 0);  // the obsolete algorithm byte
  b.Run([&](D& d) {
    EXPECT_EQ(d.Combo(D::IDC_AVERAGE_MODE).GetCurSel(), D::kAverageModeError);
    EXPECT_EQ(d.Combo(D::IDC_AVERAGE_MODE).GetLBText(D::kAverageModeError), "Error");
    EXPECT_EQ(d.IsDlgButtonChecked(D::IDC_QUICK_PRECISION), 1);
    b.t.sent.clear();
    ASSERT_TRUE(d.Click(D::IDC_SET));
    EXPECT_TRUE(b.Sent().empty());
  });
  EXPECT_EQ(b.t.host.Texts(),
            (std::vector<std::string>{"#0530,The algorithmos is obsolete!", "Please select a correct mode!"}));
}

TEST(MeasureModeParameters, LostReplyAtStep5NamesWhatWasWrittenAndShowsTheProbe) {
  Bench b(2.200612f);
  b.Run([&](D& d) {
    ASSERT_TRUE(d.Select(D::IDC_MODE, 2));
    ASSERT_TRUE(d.Select(D::IDC_AVERAGE_MODE, 5));  // CH: every field but the hidden ones
    ASSERT_TRUE(d.SetText(D::IDC_AVERAGE_TIME, "77"));
    ASSERT_TRUE(d.SetText(D::IDC_UPPER_KEEP_TIME, "41"));
    ASSERT_TRUE(d.SetText(D::IDC_LOWER_KEEP_TIME, "42"));
    ASSERT_TRUE(d.SetText(D::IDC_NO_MATERIAL_DELAY, "9"));
    // Average mode, average time and upper keep time are answered, the
    // lower keep time's reply is lost.
    b.Fault("noreply:cmd=41,skip=3,count=1");
    b.t.sent.clear();
    ASSERT_TRUE(d.Click(D::IDC_SET));
    EXPECT_EQ(b.Sent(), (Writes{{13, 1}, {41, 1}, {41, 3}, {41, 7}, {41, 8}}));
    EXPECT_EQ(d.Combo(D::IDC_MODE).GetCurSel(), 2);
    EXPECT_EQ(d.Combo(D::IDC_AVERAGE_MODE).GetCurSel(), 5);
    // The dialog shows the probe: what was taken, and the old values of the rest.
    EXPECT_EQ(d.GetDlgItemText(D::IDC_AVERAGE_TIME), "77");
    EXPECT_EQ(d.GetDlgItemText(D::IDC_UPPER_KEEP_TIME), "41");
    EXPECT_EQ(d.GetDlgItemText(D::IDC_LOWER_KEEP_TIME), std::to_string(b.Appl().Get<uint16_t>(8)));
    EXPECT_EQ(d.GetDlgItemText(D::IDC_NO_MATERIAL_DELAY), "5");
  });
  EXPECT_EQ(b.Appl().Get<uint16_t>(3), 77);
  EXPECT_EQ(b.Appl().Get<uint16_t>(4), 5);
  const auto& texts = b.t.host.Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "#0502,Failed to set the measuring mode!");
  EXPECT_EQ(texts.back(),
            "Written to probe 30000: Actual Cycle Mode, Average Mode of Mode C, Average Time(s), Upper Limit Keep "
            "Time(s).\nNot written: Lower Limit Keep Time(s), Filter Upper and Lower Limit Offset, Moisture "
            "Threshold(%/abs), No Material Delay(s), Kalman With Boost, Boost(nn), Offset(%/abs), Offset with "
            "MoistAve/10, Weight(no.values), Invalid Measure Count(no.values), Moist Std Deviation "
            "Count(no.values).\nThe dialog now shows the values read back from the probe.");
}

// Each value the probe acknowledges but stores otherwise (the simulator's
// store fault on that write) is read back: the box names what differs, the
// step's own failure follows, and Set ends there as after a lost reply.
TEST(MeasureModeParameters, ValuesTheProbeStoresOtherwiseFailTheirStepWithWhatDiffers) {
  struct Case {
    float fw;
    const char* fault;
    const char* what;
    const char* failure;  // nullptr: the difference is all
    const char* step;
    int averageMode = 5;  // CH: every field but the hidden ones
  };
  // Device configuration writes (13): the measuring mode, the filter limits,
  // the Kalman values. Application parameter writes (41) in the Set order.
  const char* setFailed = "#0502,Failed to set the measuring mode!";
  const Case cases[] = {
      {2.200612f, "store:cmd=13,count=1,alter=bit", "the measuring mode", nullptr, "Actual Cycle Mode"},
      // The probe refuses an average mode above 5: from CA the bus's seeded
      // bit gives one it takes.
      {2.200612f, "store:cmd=41,count=1,alter=bit", "the average mode of Mode C", setFailed, "Average Mode of Mode C",
       0},
      {2.200612f, "store:cmd=41,skip=1,count=1,alter=block", "the average time", setFailed, "Average Time(s)"},
      {2.200612f, "store:cmd=41,skip=2,count=1,alter=last", "the upper limit keep time", setFailed,
       "Upper Limit Keep Time(s)"},
      {2.060618f, "store:cmd=41,skip=2,count=1,alter=bit", "the upper limit keep time", setFailed,
       "Upper Limit Keep Time(s)", 0},  // 8-bit keep times, CA
      {2.200612f, "store:cmd=41,skip=3,count=1,alter=bit", "the lower limit keep time", setFailed,
       "Lower Limit Keep Time(s)"},
      // The filter limits lie inside their parameter, the Kalman values at its end.
      {2.200612f, "store:cmd=13,skip=1,count=1,alter=block", "the filter upper and lower limit offsets", setFailed,
       "Filter Upper and Lower Limit Offset"},
      {2.200612f, "store:cmd=13,skip=2,count=1,alter=last", "the moisture threshold and Kalman values", setFailed,
       "Moisture Threshold(%/abs)"},
      {2.200612f, "store:cmd=41,skip=4,count=1,alter=bit", "the no material delay", setFailed,
       "No Material Delay(s)"},
      {2.200612f, "store:cmd=41,skip=5,count=1,alter=bit", "the Kalman with boost",
       "#0512,Failed to set the KalmanWithBoost!", "Kalman With Boost"},
      {2.200612f, "store:cmd=41,skip=6,count=1,alter=last", "the boost", "#0514,Failed to set the Boost!",
       "Boost(nn)"},
      {2.200612f, "store:cmd=41,skip=7,count=1,alter=block", "the offset", "#0516,Failed to set the Offset!",
       "Offset(%/abs)"},
      {2.200612f, "store:cmd=41,skip=8,count=1,alter=bit", "the offset factor",
       "#0518,Failed to set the Offset Factor!", "Offset with MoistAve/10"},
      {2.200612f, "store:cmd=41,skip=9,count=1,alter=bit", "the weight", "#0519,Failed to get the Weight!",
       "Weight(no.values)"},
      {2.200612f, "store:cmd=41,skip=10,count=1,alter=bit", "the invalid measure count",
       "#0522,Failed to set the Invalid Measure Count!", "Invalid Measure Count(no.values)"},
      {2.200612f, "store:cmd=41,skip=11,count=1,alter=bit", "the moisture standard deviation count",
       "#0529,Failed to set MoistStdDevCnt!", "Moist Std Deviation Count(no.values)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " at " + std::to_string(c.fw));
    Bench b(c.fw);
    b.Run([&](D& d) {
      ASSERT_TRUE(d.Select(D::IDC_MODE, 2));
      ASSERT_TRUE(d.Select(D::IDC_AVERAGE_MODE, c.averageMode));
      b.t.host.Clear();
      b.Fault(c.fault);
      ASSERT_TRUE(d.Click(D::IDC_SET));
    });
    const auto texts = b.t.host.Texts();
    if (texts.size() != (c.failure ? 3u : 2u)) {
      ADD_FAILURE() << "messages: " << ::testing::PrintToString(texts);
      continue;
    }
    EXPECT_EQ(texts[0].rfind(std::string("The probe 30000 acknowledged ") + c.what + " but holds other values: byte ", 0),
              0u)
        << texts[0];
    if (c.failure) {
      EXPECT_EQ(texts[1], c.failure);
    }
    EXPECT_EQ(texts.back().rfind("Written to probe 30000: ", 0), 0u) << texts.back();
    EXPECT_NE(texts.back().find(std::string("\nNot written: ") + c.step), std::string::npos) << texts.back();
  }
}

TEST(MeasureModeParameters, ValuesNotReadAtOpeningAreNotWrittenUntilEntered) {
  Bench b(2.200612f);
  b.Appl().Set<uint16_t>(3, 1234);
  // The filter and Kalman values share device configuration 17: its first
  // read (the filter limits) is lost, so those two fields are unknown.
  b.Fault("noreply:cmd=12,skip=2,count=1");
  b.Run([&](D& d) {
    EXPECT_EQ(d.GetDlgItemText(D::IDC_FILTER_UPPER), "0");
    ASSERT_TRUE(d.Select(D::IDC_MODE, 2));
    b.t.sent.clear();
    ASSERT_TRUE(d.Click(D::IDC_SET));
    EXPECT_EQ(b.CountSent({13, 17}), 1);  // Kalman only
    ASSERT_TRUE(d.SetText(D::IDC_FILTER_UPPER, "3"));
    ASSERT_TRUE(d.SetText(D::IDC_FILTER_LOWER, "1.5"));
    b.t.sent.clear();
    ASSERT_TRUE(d.Click(D::IDC_SET));
    EXPECT_EQ(b.CountSent({13, 17}), 2);
  });
  auto& config = b.t.Probe().Group(sim::kDeviceConfig);
  EXPECT_EQ(config.Get<float>(17, 2), 3.0f);
  EXPECT_EQ(config.Get<float>(17, 1), 1.5f);
  EXPECT_EQ(config.Get<float>(17, 3), 0.1f);  // a hidden Kalman value, back as read
  const auto& texts = b.t.host.Texts();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0].rfind("Kavr Error:", 0), 0u);
  EXPECT_EQ(texts[1], "#0501,Failed to get the measuring mode!");
  EXPECT_EQ(texts[2],
            "Not written, since the probe did not give them when the dialog opened: Filter Upper and Lower Limit "
            "Offset. Enter them to write them.");
  EXPECT_EQ(texts[3], "Set successfully!");
  EXPECT_EQ(texts[4], "Set successfully!");
}

TEST(MeasureModeParameters, EnablingFollowsModesAndFirmware) {
  struct Case {
    float fw;
    int mode, average;
    int boost, factor;  // radio clicks: -1 leave, 0 "No", 1 "Yes"
    std::vector<int> on, off;
  };
  const Case cases[] = {
      {2.200612f, 0, 0, -1, -1, {}, {D::IDC_AVERAGE_MODE, D::IDC_AVERAGE_TIME, D::IDC_MOIST_THRESHOLD, D::IDC_BOOST_NO}},
      {2.200612f, 2, 0, -1, -1, {D::IDC_AVERAGE_TIME, D::IDC_UPPER_KEEP_TIME, D::IDC_FILTER_LOWER, D::IDC_INVALID_COUNT},
       {D::IDC_MOIST_THRESHOLD, D::IDC_NO_MATERIAL_DELAY, D::IDC_BOOST, D::IDC_WEIGHT}},
      {2.060608f, 2, 0, -1, -1, {D::IDC_AVERAGE_TIME}, {D::IDC_INVALID_COUNT}},
      {2.060614f, 2, 1, 1, 0, {D::IDC_MOIST_THRESHOLD, D::IDC_BOOST, D::IDC_OFFSET, D::IDC_OFFSET_FACTOR_YES},
       {D::IDC_WEIGHT, D::IDC_NO_MATERIAL_DELAY, D::IDC_INVALID_COUNT}},
      {2.060614f, 2, 1, 1, 1, {D::IDC_WEIGHT}, {}},
      {2.060614f, 2, 1, 0, 1, {D::IDC_BOOST_YES}, {D::IDC_BOOST, D::IDC_OFFSET, D::IDC_WEIGHT}},
      {1.140610f, 2, 1, 1, -1, {D::IDC_BOOST_YES, D::IDC_BOOST}, {D::IDC_OFFSET_FACTOR_NO, D::IDC_WEIGHT}},
      {2.200612f, 2, 2, -1, -1, {D::IDC_AVERAGE_MODE}, {D::IDC_AVERAGE_TIME, D::IDC_MOIST_THRESHOLD, D::IDC_INVALID_COUNT}},
      {2.200612f, 2, 3, -1, -1, {D::IDC_AVERAGE_TIME, D::IDC_FILTER_UPPER}, {D::IDC_MOIST_THRESHOLD}},
      {2.200612f, 2, 4, -1, -1, {D::IDC_AVERAGE_TIME, D::IDC_NO_MATERIAL_DELAY, D::IDC_BOOST, D::IDC_OFFSET},
       {D::IDC_WEIGHT, D::IDC_BOOST_NO}},
      {2.200601f, 2, 4, -1, -1, {D::IDC_MOIST_THRESHOLD, D::IDC_NO_MATERIAL_DELAY},
       {D::IDC_AVERAGE_TIME, D::IDC_UPPER_KEEP_TIME, D::IDC_BOOST}},
      {2.200612f, 2, 5, -1, -1, {D::IDC_WEIGHT, D::IDC_BOOST, D::IDC_INVALID_COUNT}, {D::IDC_BOOST_YES}},
      // Boost and offset of CC are not offered below level 1.
      {1.140604f, 2, 4, -1, -1, {D::IDC_MOIST_THRESHOLD}, {D::IDC_BOOST, D::IDC_OFFSET}},
  };
  for (const Case& c : cases) {
    Bench b(c.fw);
    b.Run([&](D& d) {
      ASSERT_TRUE(d.Select(D::IDC_MODE, c.mode));
      if (c.mode == 2) { ASSERT_TRUE(d.Select(D::IDC_AVERAGE_MODE, c.average)); }
      if (c.boost >= 0) { ASSERT_TRUE(d.Click(c.boost ? D::IDC_BOOST_YES : D::IDC_BOOST_NO)); }
      if (c.factor >= 0) { ASSERT_TRUE(d.Click(c.factor ? D::IDC_OFFSET_FACTOR_YES : D::IDC_OFFSET_FACTOR_NO)); }
      for (int id : c.on) EXPECT_TRUE(d.Ctl(id).Enabled()) << c.fw << " mode " << c.mode << "/" << c.average << " " << id;
      for (int id : c.off) EXPECT_FALSE(d.Ctl(id).Enabled()) << c.fw << " mode " << c.mode << "/" << c.average << " " << id;
    });
  }
}

TEST(MeasureModeParameters, DeviationCountOnlyWithItsFirmwareAndMoistureDeviationOutput) {
  for (float fw : {2.200608f, 2.200609f}) {
    Bench b(fw);
    b.t.Probe().Group(sim::kDeviceConfig).Set<uint8_t>(14, 3);  // moisture and its deviation
    b.Run([&](D& d) {
      ASSERT_TRUE(d.Select(D::IDC_MODE, 2));
      EXPECT_EQ(d.Ctl(D::IDC_STD_DEV_COUNT).Enabled(), fw == 2.200609f) << fw;
      EXPECT_EQ(d.DeviationCountAvailable(), fw == 2.200609f) << fw;
    });
  }
}

TEST(MeasureModeParameters, SetDefaultAlgorithmAndMeasTimes) {
  Bench b(2.200612f);
  b.Run([&](D& d) {
    EXPECT_EQ(d.IsDlgButtonChecked(D::IDC_PRECISE), 1);
    ASSERT_TRUE(d.Select(D::IDC_DEFAULT_MODE, 2));
    b.t.sent.clear();
    ASSERT_TRUE(d.Click(D::IDC_SET_DEFAULT));
    EXPECT_EQ(b.Sent(), (Writes{{13, 19}}));
    ASSERT_TRUE(d.Click(D::IDC_QUICK_PRECISION));
    EXPECT_EQ(b.t.Probe().Group(sim::kProbeConfig).Get<int8_t>(16), -1);
    ASSERT_TRUE(d.Click(D::IDC_PRECISE));
    EXPECT_EQ(b.t.Probe().Group(sim::kProbeConfig).Get<int8_t>(16), 1);
    ASSERT_TRUE(d.SetText(D::IDC_MEAS_TIMES, "32"));
    ASSERT_TRUE(d.Click(D::IDC_SET_MEAS_TIMES));
    b.Fault("noreply:cmd=17,count=1");
    d.Click(D::IDC_QUICK_PRECISION);
  });
  EXPECT_EQ(b.t.Probe().Group(sim::kDeviceConfig).Get<uint8_t>(19), 2);
  EXPECT_EQ(b.t.Probe().Group(sim::kDeviceConfig).Get<uint8_t>(2), 32);
  const auto& texts = b.t.host.Texts();
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Set default successfully!");
  EXPECT_EQ(texts[1], "Set successfully!");
  EXPECT_EQ(texts.back(), "#0524,Failed to set the algorithmos!");
}

// Set Default, the algorithm and Meas Times read back their value: one the
// probe acknowledges but stores otherwise (the simulator's store fault) is
// told with what differs, and instead of the success the button's own
// failure follows, if it has one.
TEST(MeasureModeParameters, SeparateSetsTheProbeStoresOtherwiseAreToldWithWhatDiffers) {
  struct Case {
    int click;
    const char* fault;
    const char* what;
    const char* failure;  // nullptr: the difference is all
  } cases[] = {
      {D::IDC_SET_DEFAULT, "store:cmd=13,count=1,alter=bit", "the default measuring mode", nullptr},
      {D::IDC_QUICK_PRECISION, "store:cmd=17,count=1,alter=bit", "the algorithm", "#0524,Failed to set the algorithmos!"},
      {D::IDC_PRECISE, "store:cmd=17,count=1,alter=last", "the algorithm", "#0524,Failed to set the algorithmos!"},
      {D::IDC_SET_MEAS_TIMES, "store:cmd=13,count=1,alter=bit", "the meas times", "#0527,Failed to set MeasTimes!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + std::string(", ") + c.fault);
    Bench b(2.200612f);
    b.Run([&](D& d) {
      ASSERT_TRUE(d.Select(D::IDC_DEFAULT_MODE, 2));
      ASSERT_TRUE(d.SetText(D::IDC_MEAS_TIMES, "32"));
      b.t.host.Clear();
      b.Fault(c.fault);
      ASSERT_TRUE(d.Click(c.click));
    });
    const auto texts = b.t.host.Texts();
    if (texts.size() != (c.failure ? 2u : 1u)) {
      ADD_FAILURE() << "messages: " << ::testing::PrintToString(texts);
      continue;
    }
    EXPECT_EQ(texts[0].rfind(std::string("The probe 30000 acknowledged ") + c.what + " but holds other values: byte 0 ",
                             0),
              0u)
        << texts[0];
    if (c.failure) {
      EXPECT_EQ(texts[1], c.failure);
    }
  }
}

}  // namespace
