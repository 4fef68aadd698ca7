// The analog output dialogs 208, 166 and 194 on the simulated probe, whose
// outputs the tests read as a meter would: test outputs at a share of the
// range, ranges with their limits and read-back, adjustment steps, warnings of
// the probe, and event 0 on every way out of the dialogs that enter event 2.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "buslink/QRBWire.h"
#include "params/AnalogOutput.h"
#include "params/AnalogOutputAdjust.h"
#include "params/AnalogSimulate.h"
#include "kit/testing/SimProbeBus.h"

namespace {

using kit::testing::SimProbeBus;
using D8 = CAnalogOutputAdjust;
using D6 = CAnalogOutput;
using D4 = CAnalogSimulate;

// Owns one simulated bus and adds a single probe to it by hand, so each test can choose the
// firmware that probe reports. The dialogs and the expected messages address that probe as 30000.
struct Bench {
  explicit Bench(float fw = 2.200612f) {
    sim::ProbeSetup setup;
    setup.fwVersion = fw;
    t.simBus->AddProbe(setup);
  }
  // Parses a fault rule written in the simulator's text form and adds it to the bus. Text that
  // does not parse fails the test and prints the parser's error. The ASSERT returns only from this
  // helper, so the calling test carries on.
  void Fault(const std::string& text) {
    sim::FaultRule r;
    std::string error;
    ASSERT_TRUE(sim::ParseFault(text, r, error)) << error;
    t.simBus->AddFault(r);
  }
  // The script runs while dialog 208 is modal, through the host's expectation for its IDD. When
  // DoModal returns the dialog has already ended, so checks placed after Run208 see the state that
  // leaving the dialog produced.
  void Run208(const std::function<void(D8&)>& script) {
    D8 dlg(t.bus, 30000);
    t.host.ExpectModal(D8::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }
  sim::ParaGroup& Config() { return t.Probe().Group(sim::kDeviceConfig); }
  // Reads a float from the measure group. The tests treat parameter 10 as the moisture and
  // parameter 13 as the temperature that the dialog sets.
  float Measure(uint8_t para) { return t.Probe().Group(sim::kMeasurePara).Get<float>(para); }
  // Only the low four bits hold the event number and the high bits carry the status. For example,
  // 0x92 is read as event 2 with status 0x90 in the event mode tests.
  int Event() { return t.Probe().EventByte() & 0x0F; }

  // The bus is built with an empty serial list, so the probe added in the constructor is its only
  // probe.
  SimProbeBus t{std::vector<uint32_t>{}};
};

TEST(AnalogOutputAdjust, ShareButtonsDriveTheOutputsAtTheirShareOfTheRange) {
  Bench b;
  // Sets a moisture range of 0..50 and a temperature range of -20..80 (parameters 5 to 8), so each
  // share button's expected values are plain arithmetic.
  b.Config().Set<uint8_t>(5, 50);
  b.Config().Set<uint8_t>(6, 0);
  b.Config().Set<int8_t>(7, 80);
  b.Config().Set<int8_t>(8, -20);
  b.Run208([&](D8& d) {
    EXPECT_TRUE(d.InAnalogOutputEvent());
    EXPECT_EQ(b.Event(), 2);
    EXPECT_EQ(d.IsDlgButtonChecked(D8::IDC_MODE_4_20), 1);  // the probe's mode 1
    EXPECT_EQ(d.GetDlgItemText(D8::IDC_TEMP_MIN), "-20");
    struct Case {
      int button;
      float moisture, temperature, meter1, meter2;
    };
    // A share p puts the moisture at p of 0..50, the temperature at p of -20..80, and both outputs
    // at 4 + 16p mA. For 75 % that gives 37.5, -20 + 0.75 * 100 = 55 and 16 mA. For 1 % it gives
    // 0.5, -19 and 4.16 mA.
    for (const Case& c : {Case{D8::IDC_SHARE_75, 37.5f, 55.0f, 16.0f, 16.0f},
                          Case{D8::IDC_SHARE_50, 25.0f, 30.0f, 12.0f, 12.0f},
                          Case{D8::IDC_SHARE_1, 0.5f, -19.0f, 4.16f, 4.16f}}) {
      ASSERT_TRUE(d.Click(c.button));
      EXPECT_EQ(b.Measure(10), c.moisture) << c.button;
      EXPECT_EQ(b.Measure(13), c.temperature) << c.button;
      // The measure values must match exactly, while the meter readings of the outputs are
      // compared within 0.0025 mA.
      EXPECT_NEAR(b.t.Probe().AnalogOutput(1), c.meter1, 0.0025f) << c.button;
      EXPECT_NEAR(b.t.Probe().AnalogOutput(2), c.meter2, 0.0025f) << c.button;
    }
    // 20 to 4 mA: three quarters of the range give 8 mA.
    ASSERT_TRUE(d.Click(D8::IDC_MODE_20_4));
    // The 20 to 4 mA mode is stored as 3 in configuration parameter 13. The tests below store 4 to
    // 20 as 1 and 20 to 0 as 2.
    EXPECT_EQ(b.Config().Get<uint8_t>(13), 3);
    ASSERT_TRUE(d.Click(D8::IDC_SHARE_75));
    EXPECT_NEAR(b.t.Probe().AnalogOutput(1), 8.0f, 0.0025f);
  });
  // Leaving the dialog has taken the probe from event 2 back to event 0, and no message was shown
  // on the way.
  EXPECT_EQ(b.Event(), 0);
  EXPECT_TRUE(b.t.host.Texts().empty());
}

TEST(AnalogOutputAdjust, RangesAreLimitedWrittenAndReadBack) {
  Bench b;
  b.Run208([&](D8& d) {
    ASSERT_TRUE(d.SetText(D8::IDC_TEMP_MIN, "-20"));
    ASSERT_TRUE(d.Click(D8::IDC_SET_TEMP_MIN));
    // -20 travels as the two's complement byte 0xEC and is read back into the field as -20.
    EXPECT_EQ(b.Config().Get<uint8_t>(8), 0xEC);
    EXPECT_EQ(d.GetDlgItemText(D8::IDC_TEMP_MIN), "-20");
    ASSERT_TRUE(d.SetText(D8::IDC_TEMP_MAX, "120"));
    ASSERT_TRUE(d.Click(D8::IDC_SET_TEMP_MAX));
    // 120 is limited to 100, and the field is rewritten with the stored value rather than the
    // typed one.
    EXPECT_EQ(b.Config().Get<int8_t>(7), 100);
    EXPECT_EQ(d.GetDlgItemText(D8::IDC_TEMP_MAX), "100");
    ASSERT_TRUE(d.SetText(D8::IDC_MOIST_MAX, "250"));
    ASSERT_TRUE(d.Click(D8::IDC_SET_MOIST_MAX));
    // Moisture is limited to 100 as well, so 250 becomes 100.
    EXPECT_EQ(b.Config().Get<uint8_t>(5), 100);
    // A temperature the signed byte cannot carry is refused; nothing is sent.
    ASSERT_TRUE(d.SetText(D8::IDC_TEMP_MIN, "-200"));
    // Clearing the record of sent frames lets the check below see only what this click sends.
    b.t.sent.clear();
    d.Click(D8::IDC_SET_TEMP_MIN);
    EXPECT_TRUE(b.t.Requests({13}).empty());
    EXPECT_EQ(b.Config().Get<uint8_t>(8), 0xEC);
  });
  // The refusal of -200 is the only message of the whole test.
  EXPECT_EQ(b.t.host.Texts(), std::vector<std::string>{"Please enter an integer between -128 and 127."});
}

// A range the probe acknowledges but stores otherwise: the field shows what the
// probe holds (read back), never the value typed.
TEST(AnalogOutputAdjust, ARangeTheProbeStoresOtherwiseShowsWhatTheProbeHolds) {
  // Each way the store fault can alter the stored block gets a fresh bench, so one case's fault
  // cannot reach the next case.
  for (const char* alter : {"bit", "last", "block"}) {
    SCOPED_TRACE(alter);
    Bench b;
    b.Fault(std::string("store:cmd=13,count=1,alter=") + alter);
    b.Run208([&](D8& d) {
      ASSERT_TRUE(d.SetText(D8::IDC_TEMP_MIN, "-20"));
      ASSERT_TRUE(d.Click(D8::IDC_SET_TEMP_MIN));
      // The value is read as a signed byte because the temperature minimum is signed. The field
      // must show exactly this number.
      const int held = b.Config().Get<int8_t>(8);
      EXPECT_NE(held, -20) << "the fault did act";
      EXPECT_EQ(d.GetDlgItemText(D8::IDC_TEMP_MIN), std::to_string(held));
    });
  }
}

TEST(AnalogOutputAdjust, AdjustmentStepsStopAtTheEndsAndAreReadBack) {
  Bench b;
  // The adjustment values start one step from each end, moisture at 1 and temperature at 254, so a
  // single click reaches 0 or 255.
  b.Config().Set<uint8_t>(9, 1);
  b.Config().Set<uint8_t>(10, 254);
  b.Run208([&](D8& d) {
    ASSERT_TRUE(d.Click(D8::IDC_MOIST_DOWN));
    EXPECT_EQ(b.Config().Get<uint8_t>(9), 0);
    EXPECT_EQ(d.GetDlgItemText(D8::IDC_MOIST_ADJUST), "0");
    // At 0 the click yields false and the value stays 0. The step up that follows confirms this by
    // landing on 1.
    EXPECT_FALSE(d.Click(D8::IDC_MOIST_DOWN));  // no wrap to 255
    ASSERT_TRUE(d.Click(D8::IDC_MOIST_UP));
    EXPECT_EQ(b.Config().Get<uint8_t>(9), 1);
    ASSERT_TRUE(d.Click(D8::IDC_TEMP_UP));
    EXPECT_EQ(b.Config().Get<uint8_t>(10), 255);
    EXPECT_FALSE(d.Click(D8::IDC_TEMP_UP));
    // The value shown is the probe's, also when the technician typed another.
    ASSERT_TRUE(d.SetText(D8::IDC_TEMP_ADJUST, "128"));
    // The step starts from the typed 128, not the probe's 255. The 127 it writes is then read back
    // into the field.
    ASSERT_TRUE(d.Click(D8::IDC_TEMP_DOWN));
    EXPECT_EQ(b.Config().Get<uint8_t>(10), 127);
    EXPECT_EQ(d.GetDlgItemText(D8::IDC_TEMP_ADJUST), "127");
  });
  EXPECT_TRUE(b.t.host.Texts().empty());
}

TEST(AnalogOutputAdjust, AWarnedTestValueIsShownAndTheTemperatureNotWritten) {
  Bench b;
  b.Run208([&](D8& d) {
    // The fault is added only once the dialog is open, so the opening is untouched. The next
    // command 23 is then answered with status 132.
    b.Fault("status:code=132,cmd=23,count=1");
    const float temperature = b.Measure(13);
    ASSERT_TRUE(d.Click(D8::IDC_SHARE_100));
    // The temperature keeps its earlier value, because no temperature write follows the warning.
    EXPECT_EQ(b.Measure(13), temperature);
  });
  // The warning is shown once, with its code and its text.
  const auto& texts = b.t.host.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "Nelo Error:132 Actual moisture is too large in DAC");
}

TEST(AnalogOutputAdjust, EveryWayOutReturnsTheProbeToEvent0) {
  struct Case {
    const char* name;
    const char* fault;  // injected before the dialog opens
    std::function<void(D8&, Bench&)> leave;
    bool shareEnabled;
  };
  // Each case runs on a fresh bench. shareEnabled is false only in the case where the switch to
  // event 2 got no answer.
  const Case cases[] = {
      {"Close", nullptr, [](D8& d, Bench&) { EXPECT_TRUE(d.Click(ui::IDCANCEL)); }, true},
      {"Escape", nullptr, [](D8& d, Bench&) { d.PressEscape(); }, true},
      {"Enter", nullptr, [](D8& d, Bench&) { d.PressEnter(); }, true},
      // The output mode read after event 2 is lost: the opening ends there.
      {"failed opening", "noreply:cmd=12,skip=6,count=1", [](D8& d, Bench&) { d.PressEscape(); }, true},
      // The event write is lost: the probe never entered event 2.
      {"failed event 2", "noreply:cmd=21,count=1", [](D8& d, Bench&) { d.PressEscape(); }, false},
      {"lost return", nullptr,
       [](D8& d, Bench& b) {
         // Only one reply of the return to event 0 is lost here. The probe still ends in event 0
         // and no still-in-event warning is shown.
         b.Fault("noreply:cmd=21,count=1");
         d.PressEscape();
       },
       true},
  };
  for (const Case& c : cases) {
    Bench b;
    if (c.fault) b.Fault(c.fault);
    b.Run208([&](D8& d) {
      // The share buttons are enabled whenever event 2 was entered, even when a later read of the
      // opening failed.
      EXPECT_EQ(d.Ctl(D8::IDC_SHARE_75).Enabled(), c.shareEnabled) << c.name;
      c.leave(d, b);
    });
    EXPECT_EQ(b.Event(), 0) << c.name;
    // None of the ways out may produce the still-in-event warning.
    for (const auto& text : b.t.host.Texts()) EXPECT_EQ(text.find("still in event"), std::string::npos) << c.name;
  }
}

TEST(AnalogOutputAdjust, AReturnLostTwiceSaysTheProbeIsStillInEvent2) {
  Bench b;
  b.Run208([&](D8&) {
    // The rule for command 21 sets no count and is added once the dialog is open. The return to
    // event 0 on leaving then goes unanswered, and the dialog ends with the warning that names
    // probe 30000.
    sim::FaultRule r;
    r.kind = sim::FaultKind::kNoReply;
    r.command = 21;
    b.t.simBus->AddFault(r);
  });
  ASSERT_FALSE(b.t.host.Texts().empty());
  EXPECT_EQ(b.t.host.Texts().back(),
            "Probe 30000 is still in event 2 (Analog Output): its outputs may still carry the test values. Switch "
            "it to event 0 before measuring with it.");
}

// Runs dialog 166, which takes the firmware version as an argument, so a test can open it with the
// same firmware it gave the bench.
struct Bench166 : Bench {
  using Bench::Bench;
  void Run(float fw, const std::function<void(D6&)>& script) {
    D6 dlg(t.bus, 30000, fw);
    t.host.ExpectModal(D6::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }
};

// A maximum typed and not set is not lost on Close: the question sets it
// (Yes), drops it (No) or keeps the dialog open (Cancel); Enter in the field
// sets it at once and Close then asks nothing.
TEST(AnalogOutput, ATypedValueNotSetIsAskedForOnCloseAndEnterSetsIt) {
  const struct {
    const char* name;
    int answer;  // 0: Enter in the field, no question
    uint8_t stored;
  } cases[] = {{"Yes", ui::IDYES, 45}, {"No", ui::IDNO, 50}, {"Cancel", ui::IDCANCEL, 50}, {"Enter", 0, 45}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench166 b;
    b.Config().Set<uint8_t>(buslink::kConfigMoistRangeMax, 50);
    bool stayed = false;
    b.Run(2.200612f, [&](D6& d) {
      ASSERT_TRUE(d.SetText(D6::IDC_MOIST_MAX, "45"));
      if (c.answer == 0) {
        d.Focus(D6::IDC_MOIST_MAX);
        d.PressEnter();
        EXPECT_EQ(b.Config().Get<uint8_t>(buslink::kConfigMoistRangeMax), 45) << "Enter sets the field";
      } else {
        b.t.host.AnswerNext(c.answer);
      }
      d.Click(ui::IDCANCEL);
      // Ended() tells whether Close really closed the dialog. Only Cancel leaves it open, and
      // EndDialogUnasked then closes it without asking again so that DoModal can return.
      stayed = !d.Ended();
      if (stayed) d.EndDialogUnasked(ui::IDCANCEL);
    });
    EXPECT_EQ(stayed, c.answer == ui::IDCANCEL);
    const auto asked = b.t.host.Texts();
    // The question text appears once for each answer given, and not at all after Enter.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), ui::Dialog::kTypedQuestion), c.answer == 0 ? 0 : 1);
    EXPECT_EQ(b.Config().Get<uint8_t>(buslink::kConfigMoistRangeMax), c.stored);
  }
}

TEST(AnalogOutput, OpeningAndTheDeviationRangeByFirmware) {
  for (float fw : {2.200608f, 2.200609f}) {
    Bench166 b(fw);
    // Only the second firmware version enables the deviation range. Under the first, the deviation
    // fields show 0 and stay disabled.
    const bool deviation = fw == 2.200609f;
    b.Config().Set<uint8_t>(15, 30);
    // The value 7 in parameter 13 matches none of the mode buttons, and the dialog then checks 0
    // to 20.
    b.Config().Set<uint8_t>(13, 7);
    if (deviation) b.Config().Set<uint8_t>(27, 2);
    b.Run(fw, [&](D6& d) {
      EXPECT_EQ(d.IsDlgButtonChecked(D6::IDC_EC_50), 1) << fw;
      EXPECT_EQ(d.IsDlgButtonChecked(D6::IDC_MODE_0_20), 1) << fw;  // 7 is no mode
      EXPECT_EQ(d.GetDlgItemText(D6::IDC_TEMP_MIN), "-20");
      EXPECT_EQ(d.Ctl(D6::IDC_SET_DEV_MAX).Enabled(), deviation) << fw;
      EXPECT_EQ(d.Ctl(D6::IDC_DEV_MIN).Enabled(), deviation) << fw;
      EXPECT_EQ(d.GetDlgItemText(D6::IDC_DEV_MAX), deviation ? "10" : "0") << fw;
      EXPECT_EQ(d.GetDlgItemText(D6::IDC_DEV_MIN), deviation ? "2" : "0") << fw;
      if (deviation) {
        ASSERT_TRUE(d.SetText(D6::IDC_DEV_MAX, "15"));
        ASSERT_TRUE(d.Click(D6::IDC_SET_DEV_MAX));
        EXPECT_EQ(b.Config().Get<uint8_t>(26), 15);
      }
    });
    const auto reads = b.t.Requests({12});
    // Read at opening, and once more after its write to compare it.
    EXPECT_EQ(std::count(reads.begin(), reads.end(), std::make_pair(12, 26)), deviation ? 2 : 0) << fw;
    EXPECT_TRUE(b.t.host.Texts().empty()) << fw;
    EXPECT_EQ(b.Event(), 0);  // 166 leaves the event alone
  }
}

// The channels, the output mode, the EC range, the deviation range and the
// moisture and temperature ranges the probe acknowledges but stores otherwise (the simulator's store fault) are read back and told with
// what differs; an EC range whose minimum differs leaves its maximum unsent.
TEST(AnalogOutput, SettingsTheProbeStoresOtherwiseAreToldWithWhatDiffers) {
  struct Case {
    int click;
    const char* fault;
    uint8_t para;
    uint8_t sent;
    const char* what;
    int edit = 0;  // an edit given `text` before the click
    const char* text = nullptr;
    bool showsHeld = false;  // the edit then shows what the probe holds
  } cases[] = {
      {D6::IDC_CHANNELS_DEVIATION, "store:cmd=13,count=1,alter=bit", 14, 3, "the analog output channels"},
      {D6::IDC_CHANNELS_DEVIATION, "store:cmd=13,count=1,alter=last", 14, 3, "the analog output channels"},
      {D6::IDC_CHANNELS_DEVIATION, "store:cmd=13,count=1,alter=block", 14, 3, "the analog output channels"},
      {D6::IDC_MODE_4_20, "store:cmd=13,count=1,alter=bit", 13, 1, "the analog output mode"},
      {D6::IDC_MODE_20_4, "store:cmd=13,count=1,alter=block", 13, 3, "the analog output mode"},
      {D6::IDC_EC_50, "store:cmd=13,count=1,alter=bit", 16, 0, "the EC range minimum"},
      {D6::IDC_EC_50, "store:cmd=13,skip=1,count=1,alter=last", 15, 50, "the EC range maximum"},
      {D6::IDC_EC_20, "store:cmd=13,skip=1,count=1,alter=bit", 15, 20, "the EC range maximum"},
      {D6::IDC_SET_DEV_MAX, "store:cmd=13,count=1,alter=bit", 26, 15, "the moisture deviation range maximum",
       D6::IDC_DEV_MAX, "15"},
      {D6::IDC_SET_DEV_MIN, "store:cmd=13,count=1,alter=last", 27, 3, "the moisture deviation range minimum",
       D6::IDC_DEV_MIN, "3"},
      {D6::IDC_SET_MOIST_MAX, "store:cmd=13,count=1,alter=bit", 5, 80, "the moisture range maximum",
       D6::IDC_MOIST_MAX, "80", true},
      {D6::IDC_SET_MOIST_MIN, "store:cmd=13,count=1,alter=block", 6, 4, "the moisture range minimum",
       D6::IDC_MOIST_MIN, "4", true},
      {D6::IDC_SET_TEMP_MAX, "store:cmd=13,count=1,alter=last", 7, 70, "the temperature range maximum",
       D6::IDC_TEMP_MAX, "70", true},
      {D6::IDC_SET_TEMP_MIN, "store:cmd=13,count=1,alter=bit", 8, 0xF6, "the temperature range minimum",
       D6::IDC_TEMP_MIN, "-10", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + std::string(", ") + c.fault);
    Bench166 b;
    b.Run(2.200612f, [&](D6& d) {
      if (c.edit) {
        ASSERT_TRUE(d.SetText(c.edit, c.text));
      }
      // The fault is added after the edit is filled and just before the click. The host texts and
      // sent frames are cleared at the same point, so only this click's messages and writes are
      // checked.
      b.Fault(c.fault);
      b.t.host.Clear();
      b.t.sent.clear();
      ASSERT_TRUE(d.Click(c.click));
      EXPECT_NE(b.Config().Get<uint8_t>(c.para), c.sent) << "the fault did act";
      if (c.showsHeld) {
        const uint8_t held = b.Config().Get<uint8_t>(c.para);
        // Temperature parameters 7 and 8 are signed bytes, so their held byte is shown signed, for
        // example 0xF6 as -10. Moisture parameters 5 and 6 are shown unsigned.
        EXPECT_EQ(d.GetDlgItemText(c.edit), std::to_string(c.para >= 7 ? int{static_cast<int8_t>(held)} : int{held}));
      }
      // Nothing is written after a value that differs.
      const auto writes = b.t.Requests({13});
      ASSERT_FALSE(writes.empty());
      // In the EC minimum case the last write is parameter 16, and the maximum, parameter 15, is
      // never sent after it.
      EXPECT_EQ(writes.back(), std::make_pair(13, int{c.para}));
    });
    const auto texts = b.t.host.Texts();
    // Exactly one message is expected. Otherwise every message is printed and the case is skipped.
    if (texts.size() != 1u) {
      ADD_FAILURE() << "messages: " << ::testing::PrintToString(texts);
      continue;
    }
    // rfind at position 0 checks that the message starts with the prefix. What follows byte 0
    // depends on the fault.
    EXPECT_EQ(texts[0].rfind(std::string("The probe 30000 acknowledged ") + c.what + " but holds other values: byte 0 ",
                             0),
              0u)
        << texts[0];
  }
}

TEST(AnalogOutput, ChannelsModeConductivityAndMoistureMinimum) {
  Bench166 b;
  b.Run(2.200612f, [&](D6& d) {
    ASSERT_TRUE(d.Click(D6::IDC_CHANNELS_DEVIATION));
    EXPECT_EQ(b.Config().Get<uint8_t>(14), 3);
    ASSERT_TRUE(d.Click(D6::IDC_MODE_20_0));
    EXPECT_EQ(b.Config().Get<uint8_t>(13), 2);
    b.Config().Set<uint8_t>(16, 9);
    b.t.sent.clear();
    ASSERT_TRUE(d.Click(D6::IDC_EC_50));
    // EC 50 writes the minimum, parameter 16, first as 0, and then the maximum, parameter 15, as
    // 50.
    EXPECT_EQ(b.t.Requests({13}), (std::vector<std::pair<int, int>>{{13, 16}, {13, 15}}));
    EXPECT_EQ(b.Config().Get<uint8_t>(16), 0);
    EXPECT_EQ(b.Config().Get<uint8_t>(15), 50);
    ASSERT_TRUE(d.SetText(D6::IDC_MOIST_MIN, "101"));
    b.t.sent.clear();
    d.Click(D6::IDC_SET_MOIST_MIN);
    // 101 lies outside 0..100, so no write is sent, and the range message is the test's only text.
    EXPECT_TRUE(b.t.Requests({13}).empty());
  });
  EXPECT_EQ(b.t.host.Texts(), std::vector<std::string>{"Please enter an integer between 0 and 100."});
}

TEST(AnalogOutput, SimulateDrivesTheOutputsInEvent2AndReturnsToEvent0) {
  Bench166 b;
  // The probe holds moisture 10..60 and temperature -20..80.
  b.Config().Set<uint8_t>(5, 60);
  b.Config().Set<uint8_t>(6, 10);
  b.Config().Set<int8_t>(7, 80);
  b.Run(2.200612f, [&](D6& d) {
    // Changed but not set: Simulate takes the ranges as last shown.
    ASSERT_TRUE(d.SetText(D6::IDC_MOIST_MAX, "90"));
    b.t.host.ExpectModal(D4::IDD, [&](ui::Dialog& dlg) {
      auto& s = static_cast<D4&>(dlg);
      EXPECT_TRUE(s.InAnalogOutputEvent());
      EXPECT_EQ(b.Event(), 2);
      ASSERT_TRUE(s.SetText(D4::IDC_MOISTURE, "50"));
      ASSERT_TRUE(s.SetText(D4::IDC_TEMPERATURE, "75"));
      ASSERT_TRUE(s.Click(D4::IDC_SET));
      // Moisture 50 % gives 10 + 0.5 * 50 = 35 from the range last shown; the typed 90 would have
      // given 50. Temperature 75 % gives -20 + 0.75 * 100 = 55. The outputs read 12 and 16 mA.
      EXPECT_EQ(b.Measure(10), 35.0f);
      EXPECT_EQ(b.Measure(13), 55.0f);  // -20..80
      EXPECT_NEAR(b.t.Probe().AnalogOutput(1), 12.0f, 0.0025f);
      EXPECT_NEAR(b.t.Probe().AnalogOutput(2), 16.0f, 0.0025f);
      ASSERT_TRUE(s.SetText(D4::IDC_MOISTURE, "101"));
      b.t.sent.clear();
      s.Click(D4::IDC_SET);
      // 101 % is refused with the number range message, and no command 23 is sent.
      EXPECT_TRUE(b.t.Requests({23}).empty());
      s.PressEscape();
    });
    ASSERT_TRUE(d.Click(D6::IDC_SIMULATE));
    // Once the simulate dialog ends the probe is back in event 0, while dialog 166 is still open.
    EXPECT_EQ(b.Event(), 0);
  });
  EXPECT_EQ(b.t.host.Texts(), std::vector<std::string>{"Please enter a number between 0 and 100."});
}

TEST(AnalogSimulate, SetActsOnlyInAnEnteredEvent2) {
  Bench b;
  b.Fault("noreply:cmd=21,count=1");  // the switch to event 2 is lost
  // The simulate dialog is opened on its own, with its range arguments passed directly.
  D4 dlg(b.t.bus, 30000, 0, 50, -20, 80);
  b.t.host.ExpectModal(D4::IDD, [&](ui::Dialog&) {
    EXPECT_FALSE(dlg.InAnalogOutputEvent());
    // Set does nothing when event 2 was never entered, and Click reports false.
    EXPECT_FALSE(dlg.Click(D4::IDC_SET));
  });
  dlg.DoModal();
  // The probe never left event 0, so it is still there.
  EXPECT_EQ(b.Event(), 0);
}

}  // namespace
