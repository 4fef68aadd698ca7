// The coefficient writes of the material calibration dialog (205) against a
// probe that acknowledges a write and stores other bytes (the simulator's
// store fault): the user is told which byte differs, success is not
// claimed, and the dialog keeps showing what it knew the probe to hold.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "calib/MatModuleData.h"
#include "calib/MaterialCalibration.h"
#include "files/testing/TestFiles.h"
#include "kit/testing/SimProbeBus.h"
#include "sim/Bus.h"

namespace {

using Texts = std::vector<std::string>;
constexpr uint32_t kSerial = 30000;

TCalibrationTable ProbeTable(kit::testing::SimProbeBus& sim) {
  TCalibrationTable t{};
  CMatModuleData data(sim.bus, kSerial);
  EXPECT_TRUE(data.ReadCalibrationTable(t));
  return t;
}

std::string Hex(uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

TEST(MaterialCoeffWrite, CoefficientsTheProbeStoresOtherwiseAreReportedWithTheDifferenceNotAsWritten) {
  struct Case {
    const char* what;
    const int (&fields)[6];
    int button;
    const char* ok;
    const char* failed;
    const char* alter;
    size_t firstDiffering;  // byte of the 24 the fault changes first
    size_t differing;
  } cases[] = {
      {"material", CMaterialCalibration::kMatFields, CMaterialCalibration::IDC_SET_MAT, CMaterialCalibration::kMsgMatOk, CMaterialCalibration::kMsgMatFailed,
       "last", 23, 1},
      {"temperature", CMaterialCalibration::kTempFields, CMaterialCalibration::IDC_SET_TEMP, CMaterialCalibration::kMsgTempOk,
       CMaterialCalibration::kMsgTempFailed, "block", 0, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::testing::SimProbeBus sim;
    files::testing::TempDir dir{"kavra-mat-write"};
    TConfiguration config;
    const TCalibrationTable before = ProbeTable(sim);
    CMaterialCalibration dlg(sim.bus, kSerial, config, dir.Path().string());
    sim.host.ExpectModal(CMaterialCalibration::IDD, [&](ui::Dialog&) {
      dlg.ClickRow(CMaterialCalibration::IDC_CAL_LIST, 7);
      const std::array<const char*, 6> typed = {"1.5", "-2.25", "0.125", "3", "0", "7.75"};
      std::array<float, 6> sent{};
      for (size_t i = 0; i < 6; ++i) {
        dlg.SetText(c.fields[i], typed[i]);
        sent[i] = std::stof(typed[i]);
      }
      sim::FaultRule rule;
      std::string error;
      ASSERT_TRUE(sim::ParseFault(std::string("store:cmd=19,count=1,alter=") + c.alter, rule, error)) << error;
      sim.simBus->AddFault(rule);
      sim.host.Clear();
      dlg.Click(c.button);

      // The probe holds other bytes than those sent.
      const TCalibrationTable now = ProbeTable(sim);
      const std::array<float, 6>& held = c.button == CMaterialCalibration::IDC_SET_MAT ? now.Cal[7].MatCoeffs : now.Cal[7].TempCoeffs;
      uint8_t sentBytes[24], heldBytes[24];
      std::memcpy(sentBytes, sent.data(), 24);
      std::memcpy(heldBytes, held.data(), 24);
      ASSERT_NE(std::memcmp(sentBytes, heldBytes, 24), 0) << "the fault changed nothing";

      // What the user is told: which calibration, which byte, both values;
      // then the dialog's failure message, and no success.
      const std::string difference = "byte " + std::to_string(c.firstDiffering) + " reads " +
                                     Hex(heldBytes[c.firstDiffering]) + " instead of " +
                                     Hex(sentBytes[c.firstDiffering]) + " (" + std::to_string(c.differing) +
                                     (c.differing == 1 ? " byte differs)" : " bytes differ)");
      EXPECT_EQ(sim.host.Texts(), (Texts{"The probe 30000 acknowledged the " + std::string(c.what) +
                                             " coefficients of calibration 7 but holds other values: " + difference +
                                             ".",
                                         c.failed}));
      // The dialog's record of the probe still shows the coefficients it had.
      const TMatCalibration& shown = dlg.ProbeSet().Cal[7];
      const TMatCalibration& old = before.Cal[7];
      EXPECT_EQ(shown.MatCoeffs, old.MatCoeffs);
      EXPECT_EQ(shown.TempCoeffs, old.TempCoeffs);

      // The same write without the fault succeeds.
      sim.simBus->ClearFaults();
      sim.host.Clear();
      dlg.Click(c.button);
      EXPECT_EQ(sim.host.Texts(), Texts{c.ok});
      const TCalibrationTable after = ProbeTable(sim);
      EXPECT_EQ(c.button == CMaterialCalibration::IDC_SET_MAT ? after.Cal[7].MatCoeffs : after.Cal[7].TempCoeffs, sent);
      dlg.EndDialog(ui::IDCANCEL);
    });
    dlg.DoModal();
  }
}

}  // namespace
