// The sensor adjustments on the simulated probe: dialog 173 "Material
// Temperature Sensor" (events 5 and 0, the point that takes the measured
// temperature, the line through two points, Set, the .mts files) and dialog
// 202 "Temp Compensation" (a1 shown, the linear set written, a set of higher
// order replaced only after Yes); the probe list's three commands.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "sim/Bus.h"
#include "calib/Operations.h"
#include "calib/MatTempSensor.h"
#include "kit/Operations.h"
#include "calib/TC.h"
#include "kit/testing/SimProbeBus.h"
#include "files/testing/TestFiles.h"

namespace {

using S = CMatTempSensor;
using Lines = std::vector<std::string>;
// The serial every dialog here is opened for; the messages checked later name the probe by it.
constexpr uint32_t kSerial = 30000;

// Each test builds the sensor dialog, registers a script for its IDD with the host and runs it
// modally, so the script acts while the dialog is open.
class SensorTest : public ::testing::Test {
 protected:
  // Both the configured sensor folder and the text file's current folder point at the temporary
  // folder, where the file dialogs are expected to start.
  void SetUp() override {
    config.MatTempSensorFolder = dir;
    CTxtFile::SetCurrentFolder(dir);
  }
  void Run(const std::function<void(S&)>& script) {
    S dlg(t.bus, kSerial, config);
    t.host.ExpectModal(S::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }
  sim::Probe& Probe() { return t.Probe(); }
  // Only the low four bits of the event parameter are compared; the tests expect 5 while the
  // dialog is open and 0 after it ends.
  uint8_t Event() { return Probe().Group(sim::kActionPara).Get<uint8_t>(sim::kEventParameter) & 0x0F; }
  // The six sensor coefficients from block 13 of the probe configuration group; index 0 matches
  // m_NewCoeff0 (offset) and index 1 m_NewCoeff1 (slope).
  std::array<float, 6> SensorCoeffs() {
    std::array<float, 6> c{};
    Probe().Group(sim::kProbeConfig).GetCoeffs(13, c.data());
    return c;
  }
  void MediumAt(float celsius) {
    sim::Medium m = sim::Medium::Air();
    m.temperature = celsius;
    Probe().SetMedium(m);
  }
  // std::stof throws if the field does not begin with a number, so the test ends with an exception
  // rather than a failed comparison.
  float Shown(S& d, int id) { return std::stof(d.GetDlgItemText(id)); }

  kit::testing::SimProbeBus t;
  files::testing::TempDir temp{"kavra-sensor"};
  // Initialised from temp, which is declared above it; this order of members is needed.
  std::string dir = temp.Path().string();
  TConfiguration config;
};

TEST_F(SensorTest, TwoPointCalibrationCorrectsASensorWithGainAndOffsetError) {
  // With gain 1.03 and offset −0.8, 20 °C reads 19.8 and 80 °C reads 81.6; the line through (19.8,
  // 20) and (81.6, 80) has slope 60 / 61.8 ≈ 0.971, which is 1/1.03, and offset about 0.777.
  Probe().SetMatTempSensorError(1.03, -0.8);
  Run([&](S& d) {
    EXPECT_EQ(Event(), 5);
    EXPECT_EQ(d.GetDlgItemText(S::IDC_NOW_COEFF1), "1");
    EXPECT_EQ(d.GetDlgItemText(S::IDC_NOW_COEFF0), "0");
    // Right after opening the measured temperature goes to point 1...
    MediumAt(20.0f);
    // Get MeasTemp fills the selected point, point 1 on opening, while point 2 keeps 0.
    ASSERT_TRUE(d.Click(S::IDC_GET_MEAS_TEMP));
    EXPECT_NEAR(Shown(d, S::IDC_MEAS_TEMP1), 1.03f * 20.0f - 0.8f, 0.1f);
    EXPECT_EQ(d.GetDlgItemText(S::IDC_MEAS_TEMP2), "0");
    // A reference typed now is shown over by the next Get MeasTemp.
    d.SetText(S::IDC_REF_TEMP1, "20");
    // ...and after a click into point 2's field to point 2.
    MediumAt(80.0f);
    // Focusing point 2's measured field is what selects point 2.
    ASSERT_TRUE(d.Focus(S::IDC_MEAS_TEMP2));
    EXPECT_EQ(d.SelectedPoint(), 2);
    ASSERT_TRUE(d.Click(S::IDC_GET_MEAS_TEMP));
    EXPECT_NEAR(Shown(d, S::IDC_MEAS_TEMP2), 1.03f * 80.0f - 0.8f, 0.1f);
    EXPECT_EQ(d.GetDlgItemText(S::IDC_REF_TEMP1), "0");
    // Both references are typed again after the second measurement, before Calculate.
    d.SetText(S::IDC_REF_TEMP1, "20");
    d.SetText(S::IDC_REF_TEMP2, "80");
    ASSERT_TRUE(d.Click(S::IDC_CALCULATE));
    EXPECT_NEAR(d.m_NewCoeff1, 1.0f / 1.03f, 0.002f);
    // Saved before Set: the file holds what the probe still holds.
    t.host.ChooseFile(dir + "/MatTempSensor30000.mts");
    ASSERT_TRUE(d.Click(S::IDC_SAVE));
    ASSERT_FALSE(t.host.fileDialogs.empty());
    EXPECT_EQ(t.host.fileDialogs.back().initialFolder.find(dir), 0u);
    EXPECT_NE(t.host.fileDialogs.back().fileName.find("MatTempSensor30000.mts"), std::string::npos);
    const std::string saved = files::testing::ReadFile(dir + "/MatTempSensor30000.mts");
    // The file still holds the identity t0 = 0, t1 = 1 from opening, with CRLF line ends.
    EXPECT_NE(saved.find("t0= 0.000000e+00\r\nt1= 1.000000e+00\r\n"), std::string::npos) << saved;
    ASSERT_TRUE(d.Click(S::IDC_SET));
    // Set writes offset and slope with the four higher coefficients zero, and the now fields take
    // the new values.
    EXPECT_EQ(SensorCoeffs(), (std::array<float, 6>{d.m_NewCoeff0, d.m_NewCoeff1, 0, 0, 0, 0}));
    EXPECT_EQ(d.m_NowCoeff1, d.m_NewCoeff1);
    EXPECT_EQ(d.GetDlgItemText(S::IDC_NOW_COEFF0), d.GetDlgItemText(S::IDC_NEW_COEFF0));
    // A third medium temperature now reads true.
    MediumAt(50.0f);
    TMeasureData m{};
    // Read directly through the protocol after Set: 50 °C reads 50.7 raw, and 0.971 × 50.7 + 0.777
    // ≈ 50.0.
    ASSERT_TRUE(t.bus.m_Protocol.GetMeasureData(&t.bus.m_SerialPort, kSerial, &m));
    EXPECT_NEAR(m.CompMatTemp, 50.0f, 0.1f);
  });
  // After DoModal the probe is back in event 0, and no message text was shown during the run.
  EXPECT_EQ(Event(), 0);
  EXPECT_TRUE(t.host.Texts().empty());
}

// (20, 21) and (80, 79.8) give slope 58.8 / 60 = 0.98 and offset 21 − 0.98 × 20 = 1.4.
TEST_F(SensorTest, CalculateGivesTheLineThroughBothPointsOrRefusesEqualMeasTemps) {
  Run([&](S& d) {
    d.SetText(S::IDC_MEAS_TEMP1, "20.0");
    d.SetText(S::IDC_REF_TEMP1, "21.0");
    d.SetText(S::IDC_MEAS_TEMP2, "80.0");
    d.SetText(S::IDC_REF_TEMP2, "79.8");
    ASSERT_TRUE(d.Click(S::IDC_CALCULATE));
    EXPECT_NEAR(d.m_NewCoeff1, 0.98f, 1e-6f);
    EXPECT_NEAR(d.m_NewCoeff0, 1.4f, 1e-5f);
    // Equal measured temperatures 20 and 20 give no line; Calculate shows kMsgSameMeasValues and
    // the previous slope stays.
    d.SetText(S::IDC_MEAS_TEMP2, "20");
    ASSERT_TRUE(d.Click(S::IDC_CALCULATE));
    EXPECT_NEAR(d.m_NewCoeff1, 0.98f, 1e-6f);
  });
  EXPECT_EQ(t.host.Texts(), Lines{CCalculate::kMsgSameMeasValues});
}

TEST_F(SensorTest, NegativeTemperaturesAreDecoded) {
  // The medium is set before the dialog opens; with an error-free sensor the reading at −5 must
  // come back negative within 0.15.
  MediumAt(-5.0f);
  Probe().SetMatTempSensorError(1.0, 0.0);
  Run([&](S& d) {
    ASSERT_TRUE(d.Click(S::IDC_GET_MEAS_TEMP));
    EXPECT_NEAR(d.m_MeasTemp1, -5.0f, 0.15f);
  });
}

TEST_F(SensorTest, SetRefusesSlope0AndReadFromFileKeepsNewValuesWhenCancelled) {
  const std::string mts = dir + "/in.mts";
  // A comment line followed by t0 to t5; t0 1.5 and t1 0.99 become the new offset and slope.
  files::testing::WriteFile(mts, "; x\r\nt0= 1.500000e+00\r\nt1= 9.900000e-01\r\nt2= 0\r\nt3= 0\r\nt4= 0\r\nt5= 0\r\n");
  Run([&](S& d) {
    // Slope 0 is refused: the probe keeps slope 1, and kMsgBadNewCoeffs is the only text.
    d.SetText(S::IDC_NEW_COEFF1, "0");
    d.SetText(S::IDC_NEW_COEFF0, "2");
    ASSERT_TRUE(d.Click(S::IDC_SET));
    EXPECT_EQ(SensorCoeffs()[1], 1.0f);
    EXPECT_EQ(t.host.Texts(), Lines{S::kMsgBadNewCoeffs});
    // Drops the texts recorded so far, so the checks below see only what follows.
    t.host.Clear();
    t.host.ChooseFile(mts);
    ASSERT_TRUE(d.Click(S::IDC_READ));
    EXPECT_EQ(d.m_NewCoeff0, 1.5f);
    EXPECT_EQ(d.m_NewCoeff1, 0.99f);
    ASSERT_FALSE(t.host.fileDialogs.empty());
    EXPECT_EQ(t.host.fileDialogs.back().initialFolder.find(dir), 0u);
    // CancelFile answers the next file dialog with cancel, and Read then leaves the values loaded
    // before.
    t.host.CancelFile();
    ASSERT_TRUE(d.Click(S::IDC_READ));
    EXPECT_EQ(d.m_NewCoeff0, 1.5f);
    EXPECT_EQ(d.m_NewCoeff1, 0.99f);
    // The file's values pass the check that refused slope 0 and are written with zeros above them.
    ASSERT_TRUE(d.Click(S::IDC_SET));
    EXPECT_EQ(SensorCoeffs(), (std::array<float, 6>{1.5f, 0.99f, 0, 0, 0, 0}));
  });
}

TEST_F(SensorTest, FailedOpeningStaysOpenWithZerosAndStillEndsInEvent0) {
  struct Case {
    const char* name;
    int command;  // the transfer that fails
  };
  // Each case makes the named transfer of the opening go unanswered; the script clears the fault
  // at once, so only the opening is affected.
  for (const Case& c : {Case{"event", 21}, Case{"coefficients", 16}}) {
    SCOPED_TRACE(c.name);
    // A fresh bus per case, so one case's fault rule can't reach the next.
    kit::testing::SimProbeBus local;
    S dlg(local.bus, kSerial, config);
    local.host.ExpectModal(S::IDD, [&](ui::Dialog&) {
      local.simBus->ClearFaults();
      // NowRead is false and the now field shows 0; Save then refuses with kMsgNothingToSave
      // before any file dialog opens.
      EXPECT_FALSE(dlg.NowRead());
      EXPECT_EQ(dlg.GetDlgItemText(S::IDC_NOW_COEFF1), "0");
      local.host.Clear();
      ASSERT_TRUE(dlg.Click(S::IDC_SAVE));
      EXPECT_EQ(local.host.Texts(), Lines{S::kMsgNothingToSave});
      EXPECT_TRUE(local.host.fileDialogs.empty());
    });
    sim::FaultRule r;
    r.kind = sim::FaultKind::kNoReply;
    r.command = c.command;
    // Added after the script is registered but before DoModal, so it acts during the dialog's
    // opening.
    local.simBus->AddFault(r);
    dlg.DoModal();
    // Even after the failed opening, ending the dialog returns the probe to event 0.
    EXPECT_EQ(local.Probe().Group(sim::kActionPara).Get<uint8_t>(sim::kEventParameter) & 0x0F, 0);
  }
}

// The same modal pattern for the temperature compensation dialog, whose set is the six floats in
// block 1 of the device calibration group.
class TCTest : public ::testing::Test {
 protected:
  void Run(const std::function<void(CTC&)>& script) {
    CTC dlg(t.bus, t.bus.m_SerialPort, kSerial);
    t.host.ExpectModal(CTC::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }
  // With an argument it writes the probe's set; without one it reads the set back.
  void ProbeSet(const std::array<float, 6>& c) { t.Probe().Group(sim::kDeviceCali).SetCoeffs(1, c.data()); }
  std::array<float, 6> ProbeSet() {
    std::array<float, 6> c{};
    t.Probe().Group(sim::kDeviceCali).GetCoeffs(1, c.data());
    return c;
  }
  kit::testing::SimProbeBus t;
};

TEST_F(TCTest, LinearSetIsReplacedWithoutQuestion) {
  // Only index 1 is nonzero, so this set is linear and may be replaced without a question.
  ProbeSet({0, 2.5f, 0, 0, 0, 0});
  Run([&](CTC& d) {
    // The probe is unlocked while the dialog is open.
    EXPECT_TRUE(t.Probe().Unlocked());
    EXPECT_EQ(d.GetDlgItemText(CTC::IDC_NOW_TEMP_COMP), "2.5");
    d.SetText(CTC::IDC_NEW_TEMP_COMP, "0.5");
    ASSERT_TRUE(d.Click(CTC::IDC_SET_TEMP_COMP));
    EXPECT_EQ(ProbeSet(), (std::array<float, 6>{0, 0.5f, 0, 0, 0, 0}));
    EXPECT_EQ(d.GetDlgItemText(CTC::IDC_NOW_TEMP_COMP), "0.5");
  });
  // One success text for the single write.
  EXPECT_EQ(t.host.Texts(), Lines{CTC::kMsgSucceeded});
}

TEST_F(TCTest, SetOfHigherOrderGoesOnlyAfterYes) {
  // Indices 2 and 3 are nonzero, so this set is of higher order; with the default No, both the
  // probe and the now value stay as they were.
  const std::array<float, 6> order3{0, 3.0f, 0.02f, 0.001f, 0, 0};
  ProbeSet(order3);
  Run([&](CTC& d) {
    d.SetText(CTC::IDC_NEW_TEMP_COMP, "0.5");
    ASSERT_TRUE(d.Click(CTC::IDC_SET_TEMP_COMP));  // the default answer: No
    EXPECT_EQ(ProbeSet(), order3);
    EXPECT_EQ(d.GetDlgItemText(CTC::IDC_NOW_TEMP_COMP), "3");
    // Yes applies to the next box only; after that write the set is linear, so the third Set asks
    // nothing.
    t.host.AnswerNext(ui::IDYES);
    ASSERT_TRUE(d.Click(CTC::IDC_SET_TEMP_COMP));
    EXPECT_EQ(ProbeSet(), (std::array<float, 6>{0, 0.5f, 0, 0, 0, 0}));
    // Now linear: no more question.
    d.SetText(CTC::IDC_NEW_TEMP_COMP, "0.25");
    ASSERT_TRUE(d.Click(CTC::IDC_SET_TEMP_COMP));
    EXPECT_EQ(ProbeSet()[1], 0.25f);
  });
  // Two questions, then one success for each of the two writes that went through.
  const Lines expected{CTC::kMsgReplaceHigherOrder, CTC::kMsgReplaceHigherOrder, CTC::kMsgSucceeded,
                       CTC::kMsgSucceeded};
  EXPECT_EQ(t.host.Texts(), expected);
  ASSERT_FALSE(t.host.boxes.empty());
  // Only the first box is checked for Yes/No buttons with No as the default.
  EXPECT_EQ(t.host.boxes[0].buttons, ui::Buttons::YesNo);
  EXPECT_EQ(t.host.boxes[0].defaultAnswer, ui::IDNO);
}

TEST_F(TCTest, FailedWriteIsToldAndNowStays) {
  ProbeSet({0, 2.5f, 0, 0, 0, 0});
  Run([&](CTC& d) {
    d.SetText(CTC::IDC_NEW_TEMP_COMP, "0.5");
    sim::FaultRule r;
    r.kind = sim::FaultKind::kNoReply;
    r.command = 15;  // SetDeviceCali
    t.simBus->AddFault(r);
    ASSERT_TRUE(d.Click(CTC::IDC_SET_TEMP_COMP));
    // After the unanswered write the now value stays 2.5 and the last text is kMsgFailed.
    EXPECT_EQ(d.GetDlgItemText(CTC::IDC_NOW_TEMP_COMP), "2.5");
  });
  ASSERT_FALSE(t.host.Texts().empty());
  EXPECT_EQ(t.host.Texts().back(), CTC::kMsgFailed);
}

// The temperature compensation and the sensor coefficients are read back
// after the write: a probe that acknowledges and stores otherwise (the
// simulator's store fault) is told with what differs, and the "now" values
// stay what the probe held before.
TEST(SensorWrites, ValuesTheProbeStoresOtherwiseFailWithWhatDiffers) {
  // Each fault string is parsed by ParseFault; command 15 goes with the compensation dialog and 17
  // with the sensor dialog, each with three ways of altering what is stored.
  struct Case {
    const char* fault;
    bool sensor;  // the sensor coefficients (dialog 173), else the compensation (dialog 202)
  } cases[] = {
      {"store:cmd=15,count=1,alter=bit", false},  {"store:cmd=15,count=1,alter=last", false},
      {"store:cmd=15,count=1,alter=block", false}, {"store:cmd=17,count=1,alter=bit", true},
      {"store:cmd=17,count=1,alter=last", true},  {"store:cmd=17,count=1,alter=block", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // A fresh bus, folder and configuration per case, so no fault carries over.
    kit::testing::SimProbeBus t;
    files::testing::TempDir temp{"kavra-sensor-store"};
    TConfiguration config;
    config.MatTempSensorFolder = temp.Path().string();
    sim::FaultRule rule;
    std::string error;
    ASSERT_TRUE(sim::ParseFault(c.fault, rule, error)) << error;
    // Receives what the probe stores after the write; it must differ from what was sent, which
    // shows that the fault acted.
    std::array<float, 6> held{};
    if (c.sensor) {
      S dlg(t.bus, kSerial, config);
      t.host.ExpectModal(S::IDD, [&](ui::Dialog&) {
        // Read before the write, so the check below can see that the now field is unchanged.
        const std::string now1 = dlg.GetDlgItemText(S::IDC_NOW_COEFF1);
        dlg.SetText(S::IDC_NEW_COEFF0, "1.5");
        dlg.SetText(S::IDC_NEW_COEFF1, "0.99");
        t.simBus->AddFault(rule);
        t.host.Clear();
        ASSERT_TRUE(dlg.Click(S::IDC_SET));
        t.Probe().Group(sim::kProbeConfig).GetCoeffs(13, held.data());
        EXPECT_NE(held, (std::array<float, 6>{1.5f, 0.99f, 0, 0, 0, 0})) << "the fault did act";
        EXPECT_EQ(dlg.GetDlgItemText(S::IDC_NOW_COEFF1), now1);
        // The sensor dialog shows a single text that begins with the acknowledged-but-differs
        // message and the first differing byte.
        ASSERT_EQ(t.host.Texts().size(), 1u);
        EXPECT_EQ(t.host.Texts()[0].rfind("The probe 30000 acknowledged the sensor coefficients but holds other "
                                          "values: byte ",
                                          0),
                  0u)
            << t.host.Texts()[0];
      });
      dlg.DoModal();
    } else {
      // A linear set with slope 2.5 is the starting point, so the write asks no question and only
      // its own texts are recorded.
      t.Probe().Group(sim::kDeviceCali).SetCoeffs(1, std::array<float, 6>{0, 2.5f, 0, 0, 0, 0}.data());
      CTC dlg(t.bus, t.bus.m_SerialPort, kSerial);
      t.host.ExpectModal(CTC::IDD, [&](ui::Dialog&) {
        dlg.SetText(CTC::IDC_NEW_TEMP_COMP, "0.5");
        t.simBus->AddFault(rule);
        t.host.Clear();
        ASSERT_TRUE(dlg.Click(CTC::IDC_SET_TEMP_COMP));
        t.Probe().Group(sim::kDeviceCali).GetCoeffs(1, held.data());
        EXPECT_NE(held, (std::array<float, 6>{0, 0.5f, 0, 0, 0, 0})) << "the fault did act";
        EXPECT_EQ(dlg.GetDlgItemText(CTC::IDC_NOW_TEMP_COMP), "2.5");
        // The compensation dialog shows the differing-values text and then kMsgFailed, two texts
        // in all.
        ASSERT_EQ(t.host.Texts().size(), 2u);
        EXPECT_EQ(t.host.Texts()[0].rfind("The probe 30000 acknowledged the temperature compensation but holds "
                                          "other values: byte ",
                                          0),
                  0u)
            << t.host.Texts()[0];
        EXPECT_EQ(t.host.Texts()[1], CTC::kMsgFailed);
      });
      dlg.DoModal();
    }
  }
}

// Reading the set fails on opening; although the fault is cleared at once, SetRead stays false,
// the now field shows 0 and Set asks kMsgReplaceUnread, and with the host's default answer the set
// is not replaced.
TEST_F(TCTest, UnreadSetAsksBeforeItIsReplaced) {
  sim::FaultRule r;
  r.kind = sim::FaultKind::kNoReply;
  r.command = 14;  // GetDeviceCali
  t.simBus->AddFault(r);
  Run([&](CTC& d) {
    t.simBus->ClearFaults();
    EXPECT_FALSE(d.SetRead());
    EXPECT_EQ(d.GetDlgItemText(CTC::IDC_NOW_TEMP_COMP), "0");
    t.host.Clear();
    d.SetText(CTC::IDC_NEW_TEMP_COMP, "0.5");
    ASSERT_TRUE(d.Click(CTC::IDC_SET_TEMP_COMP));
    EXPECT_NE(ProbeSet()[1], 0.5f);
  });
  EXPECT_EQ(t.host.Texts(), Lines{CTC::kMsgReplaceUnread});
}

TEST(CalibOperations, TheThreeCommandsAreRegistered) {
  // The registry is cleared before and after, so only calib's registrations count and later tests
  // start with it empty.
  kit::ClearOperations();
  calib::RegisterOperations();
  for (int command : {32786, 32793, 32815}) EXPECT_NE(kit::FindOperation(command), nullptr) << command;
  kit::ClearOperations();
}

}  // namespace
