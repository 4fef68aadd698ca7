// Dialog 231 "Probe History" on the simulated bus: a probe's birth record and
// service events from a folder store, the curve drawn, the comparison with
// the probe (equal, then a coefficient and a parameter changed behind the
// program's back), and the PDF.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/testing/TestFiles.h"
#include "kit/testing/SimProbeBus.h"
#include "production/ProbeHistoryDlg.h"
#include "kit/ProbeAccess.h"
#include "production/EpromImageWrite.h"
#include "production/SNModuleWrite.h"
#include "production/ProbeState.h"
#include "production/ServiceRecorder.h"

namespace {

using kit::testing::SimProbeBus;
using D = CProbeHistoryDlg;

std::vector<uint8_t> Bytes(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return {b, b + n};
}

class ProbeHistoryDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = history::OpenFolderProbeHistory(dir.Path().string());
    // The birth record: the coefficients the probe holds now, a curve of
    // three points, a step that failed.
    float held[6];
    t.Probe().Group(sim::kProbeCali).GetCoeffs(1, held);
    history::THistoryRun run;
    run.serialNo = 30000;
    run.station = "line 4";
    run.user = "anna";
    run.host = "bench";
    run.moduleType = "PICO64";
    run.start = 1780000000;
    run.end = run.start + 60;
    run.result = history::ERunResult::Fail;
    run.failedStep = 2;
    run.failedName = "self_test";
    run.reason = "self test 1 FAIL";
    run.steps = {{"find", "find", "PASS", "30000", "", ""}, {"self_test", "self_test", "FAIL", "FAIL", "PASS", "self test 1 FAIL"}};
    run.hasCurve = true;
    run.curve.points = {{60, 1200, 0}, {80, 1900, 31}, {100, 2600, 0}};
    run.curve.reflectLevel = 90;
    run.curve.reflectTime = 2300;
    for (float c : held) run.coefficients.push_back(c);
    ASSERT_TRUE(store->WriteRun(run)) << store->Error();
    // A service event later set ApplPara 3 to what the probe holds now.
    const uint16_t appl = t.Probe().Group(sim::kApplPara).Get<uint16_t>(3);
    const uint16_t before = static_cast<uint16_t>(appl + 1);
    history::THistoryEvent e;
    e.serialNo = 30000;
    e.time = run.end + 100;
    e.user = "ben";
    e.host = "service";
    e.program = "kavractl";
    e.operation = "set";
    e.changes = {{"ApplPara 3 0", history::HexBytes(Bytes(&before, 2)), history::HexBytes(Bytes(&appl, 2))}};
    ASSERT_TRUE(store->AppendEvent(e)) << store->Error();
  }
  void Run(history::IProbeHistory* s, const std::function<void(D&)>& script) {
    D dlg(t.bus, 30000, s);
    t.host.ExpectModal(D::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }

  SimProbeBus t;
  files::testing::TempDir dir;
  std::unique_ptr<history::IProbeHistory> store;
};

TEST_F(ProbeHistoryDlgTest, ShowsTheBirthRecordAndEventsAndMarksWhatTheProbeHoldsOtherwise) {
  Run(store.get(), [&](D& d) {
    EXPECT_NE(d.GetDlgItemText(D::IDC_SUMMARY).find("FAIL on station line 4"), std::string::npos)
        << d.GetDlgItemText(D::IDC_SUMMARY);
    auto& steps = d.List(D::IDC_STEPS);
    ASSERT_EQ(steps.GetItemCount(), 2);
    EXPECT_EQ(steps.GetItemText(1, D::kStepReason), "self test 1 FAIL");
    EXPECT_EQ(steps.GetItemColor(1), D::kDiffers);
    // The curve drawn by the chart in the place of its points.
    EXPECT_EQ(d.List(D::IDC_POINTS).GetItemCount(), 3);
    EXPECT_TRUE(d.Ctl(D::IDC_CHART).Visible());
    EXPECT_FALSE(d.Ctl(D::IDC_POINTS).Visible());
    auto& events = d.List(D::IDC_EVENTS);
    ASSERT_EQ(events.GetItemCount(), 1);
    EXPECT_EQ(events.GetItemText(0, D::kEventBy), "ben on service (kavractl)");
    auto& state = d.List(D::IDC_STATE);
    ASSERT_EQ(state.GetItemCount(), 2);
    EXPECT_EQ(state.GetItemText(0, D::kStateParameter), "ProbeCalibration 1 0");
    EXPECT_EQ(state.GetItemText(1, D::kStateParameter), "ApplPara 3 0");

    ASSERT_TRUE(d.Click(D::IDC_COMPARE));
    EXPECT_TRUE(d.Differences().empty());
    EXPECT_EQ(d.GetDlgItemText(D::IDC_COMPARED), "Probe 30000 holds all 2 recorded values.");
    EXPECT_EQ(state.GetItemText(0, D::kStateProbe), "the same");
    EXPECT_EQ(state.GetItemColor(0), ui::kDefaultRowColor);

    // b0 changed behind the program's back: that row alone is marked.
    float c[6];
    t.Probe().Group(sim::kProbeCali).GetCoeffs(1, c);
    c[0] = -123.5f;
    t.Probe().Group(sim::kProbeCali).SetCoeffs(1, c);
    ASSERT_TRUE(d.Click(D::IDC_COMPARE));
    ASSERT_EQ(d.Differences().size(), 1u);
    EXPECT_EQ(d.Differences()[0].parameter, "ProbeCalibration 1 0");
    EXPECT_EQ(state.GetItemText(0, D::kStateProbe).rfind("-123.5 ", 0), 0u) << state.GetItemText(0, D::kStateProbe);
    EXPECT_EQ(state.GetItemColor(0), D::kDiffers);
    EXPECT_EQ(state.GetItemColor(1), ui::kDefaultRowColor);
    EXPECT_EQ(d.GetDlgItemText(D::IDC_COMPARED), "1 of 2 recorded values differ in probe 30000 (marked).");

    // The PDF: the chart's picture first, then the lines with the marked value.
    t.host.ChooseFile((dir / "h.pdf"));
    ASSERT_TRUE(d.Click(D::IDC_PRINT));
    ASSERT_EQ(t.host.exports.size(), 1u);
    const auto& pdf = t.host.exports[0];
    EXPECT_TRUE(pdf.pdf);
    EXPECT_EQ(pdf.path, dir / "h.pdf");
    ASSERT_GE(pdf.pages.size(), 1u);
    std::string all;
    for (const auto& p : pdf.pages)
      for (const auto& s : p.Strings()) all += s + "\n";
    EXPECT_NE(all.find("Probe History: probe 30000"), std::string::npos) << all;
    EXPECT_NE(all.find("2. self_test  FAIL"), std::string::npos) << all;
    EXPECT_NE(all.find("set by ben on service (kavractl): done"), std::string::npos) << all;
    EXPECT_NE(all.find("ProbeCalibration 1 0: "), std::string::npos) << all;
    EXPECT_NE(all.find("   probe: -123.5 "), std::string::npos) << all;
    EXPECT_NE(all.find("Trans time(psecond)"), std::string::npos) << "the chart's axis is not on the page:\n" << all;
  });
  EXPECT_TRUE(t.host.Texts().empty()) << t.host.Texts().front();
}

TEST_F(ProbeHistoryDlgTest, AProbeThatDoesNotAnswerAndAProbeWithoutHistorySayWhy) {
  sim::FaultRule silent;
  silent.kind = sim::FaultKind::kNoReply;
  t.simBus->AddFault(silent);
  Run(store.get(), [&](D& d) {
    ASSERT_TRUE(d.Click(D::IDC_COMPARE));
    ASSERT_EQ(d.Differences().size(), 2u);
    EXPECT_EQ(d.List(D::IDC_STATE).GetItemText(0, D::kStateProbe).rfind("not read: ", 0), 0u);
  });
  t.simBus->ClearFaults();
  auto empty = history::OpenFolderProbeHistory(dir / "none");
  Run(empty.get(), [&](D& d) {
    EXPECT_EQ(d.GetDlgItemText(D::IDC_SUMMARY).rfind("Probe 30000 has no history in ", 0), 0u)
        << d.GetDlgItemText(D::IDC_SUMMARY);
    EXPECT_FALSE(d.Ctl(D::IDC_COMPARE).Enabled());
    EXPECT_FALSE(d.Ctl(D::IDC_CHART).Visible());
  });
  Run(nullptr, [&](D& d) {
    EXPECT_EQ(d.GetDlgItemText(D::IDC_SUMMARY).rfind("No probe history is kept", 0), 0u);
  });
}

// The one verified write of the dialogs, heard by the program's recorder:
// each write of a numbered probe is an event with its value before and as
// read back, a write the probe stores otherwise an event that failed.
TEST_F(ProbeHistoryDlgTest, TheDialogsVerifiedWritesAreServiceEvents) {
  history::IProbeHistory* shared = store.get();
  production::InstallServiceRecorder([&]() -> std::unique_ptr<history::IProbeHistory> {
    return history::OpenFolderProbeHistory(dir.Path().string());
  });
  struct Uninstall {
    ~Uninstall() { production::InstallServiceRecorder({}); }
  } uninstall;
  float before[6], table[6] = {-500.5f, 0.25f, 0, 0, 0, 0};
  t.Probe().Group(sim::kProbeCali).GetCoeffs(1, before);
  kit::ProbeAccess probe(t.bus, 30000);
  ASSERT_TRUE(probe.Unlock(true));
  EXPECT_TRUE(probe.WriteVerifiedShown("the basic coefficients", 4, 1, 0, sizeof table, table));
  sim::FaultRule fault;
  std::string error;
  ASSERT_TRUE(sim::ParseFault("store:alter=block,count=1", fault, error)) << error;
  t.simBus->AddFault(fault);
  const uint16_t appl = 300;
  EXPECT_FALSE(probe.WriteVerified(8, 3, 0, sizeof appl, &appl).Stored());
  // A probe without a number: nothing to keep it under.
  kit::ProbeAccess(t.bus, 0).WriteVerified(8, 3, 0, sizeof appl, &appl);

  history::TProbeHistory h;
  ASSERT_TRUE(shared->ProbeHistory(30000, h)) << shared->Error();
  ASSERT_EQ(h.events.size(), 3u);  // the one of SetUp and the two writes
  const auto& coefficients = h.events[1];
  EXPECT_EQ(coefficients.operation, "write the basic coefficients");
  EXPECT_TRUE(coefficients.ok);
  ASSERT_EQ(coefficients.changes.size(), 1u);
  EXPECT_EQ(coefficients.changes[0].parameter, "ProbeCalibration 1 0");
  EXPECT_EQ(coefficients.changes[0].before, history::HexBytes(Bytes(before, sizeof before)));
  EXPECT_EQ(coefficients.changes[0].after, history::HexBytes(Bytes(table, sizeof table)));
  const auto& altered = h.events[2];
  EXPECT_EQ(altered.operation, "write");
  EXPECT_FALSE(altered.ok);
  EXPECT_EQ(altered.reason, "the probe holds other values: byte 0 reads 0xD3 instead of 0x2C (2 bytes differ)");
  EXPECT_EQ(altered.changes[0].after, "d3 fe");
  EXPECT_TRUE(t.host.Texts().empty()) << t.host.Texts().front();

  // The EEPROM image written back as it was read, then the probe's new
  // number: the number's event is kept under the number it carries now.
  CEpromImage image;
  ASSERT_TRUE(production::ReadProbeImage(t.bus, 30000, image));
  EXPECT_TRUE(production::WriteProbeImage(t.bus, 30000, image).Stored());
  ASSERT_TRUE(CSNModuleWrite(t.bus, 30000).WriteSerialNo(30050));
  ASSERT_TRUE(shared->ProbeHistory(30000, h)) << shared->Error();
  ASSERT_EQ(h.events.size(), 4u);
  EXPECT_EQ(h.events[3].operation, "write the EEPROM image");
  EXPECT_EQ(h.events[3].changes[0].parameter, "EEPROM image");
  EXPECT_EQ(h.events[3].changes[0].before, "");
  EXPECT_EQ(h.events[3].changes[0].after,
            history::HexBytes(std::vector<uint8_t>(image.Image, image.Image + image.Length)));
  history::TProbeHistory renumbered;
  ASSERT_TRUE(shared->ProbeHistory(30050, renumbered)) << shared->Error();
  ASSERT_EQ(renumbered.events.size(), 1u);
  EXPECT_EQ(renumbered.events[0].operation, "write the serial number");
  EXPECT_EQ(renumbered.events[0].changes[0].parameter, "SystemPara 1 0");
  EXPECT_EQ(renumbered.events[0].changes[0].before, "30 75 00 00");
  EXPECT_EQ(renumbered.events[0].changes[0].after, "62 75 00 00");
  probe.Readdress(30050);

  // A program that keeps no history reads nothing more than the read-back.
  production::InstallServiceRecorder([] { return std::unique_ptr<history::IProbeHistory>(); });
  t.sent.clear();
  EXPECT_TRUE(probe.WriteVerified(8, 3, 0, sizeof appl, &appl).Stored());
  EXPECT_EQ(t.Requests({40}).size(), 1u) << "ApplPara reads besides the read-back";
  ASSERT_TRUE(shared->ProbeHistory(30050, h)) << shared->Error();
  EXPECT_EQ(h.events.size(), 1u);
}

// The session's named verified writes, which the dialogs call without
// WriteVerified (the material table's coefficients, the event mode's values),
// are heard too: each an event under its parameter, with its value before
// and as read back; a part of a parameter is named with its places, and a
// write the probe stores otherwise is an event that failed.
TEST_F(ProbeHistoryDlgTest, TheSessionsNamedVerifiedWritesAreServiceEvents) {
  history::IProbeHistory* shared = store.get();
  production::InstallServiceRecorder([&]() -> std::unique_ptr<history::IProbeHistory> {
    return history::OpenFolderProbeHistory(dir.Path().string());
  });
  struct Uninstall {
    ~Uninstall() { production::InstallServiceRecorder({}); }
  } uninstall;
  kit::ProbeAccess probe(t.bus, 30000);
  ASSERT_TRUE(probe.Unlock(true));

  // Calibration 2's material coefficients: ProbeCalibration 8 + 8 * 2.
  float matBefore[6];
  t.Probe().Group(sim::kProbeCali).GetCoeffs(24, matBefore);
  const float mat[6] = {1.5f, -0.25f, 0.125f, 2, 0, 0};
  EXPECT_TRUE(probe.SetMatCoeffsVerified(2, mat).Stored());

  // The average time, stored with every byte complemented.
  const uint16_t timeBefore = t.Probe().Group(sim::kApplPara).Get<uint16_t>(3);
  const uint16_t time = static_cast<uint16_t>(timeBefore + 7);
  sim::FaultRule fault;
  std::string error;
  ASSERT_TRUE(sim::ParseFault("store:alter=block,count=1", fault, error)) << error;
  t.simBus->AddFault(fault);
  EXPECT_FALSE(probe.SetAverageTimeVerified(time).Stored());

  // The moisture threshold and Kalman values: floats 0, 3, 4, 5 of the
  // filter parameter, the limits between them untouched.
  float filterBefore[6];
  t.Probe().Group(sim::kDeviceConfig).GetCoeffs(17, filterBefore);
  EXPECT_TRUE(probe.SetKalmanFilterParaVerified(0.5f, 4, 8, 16).Stored());
  float filterAfter[6];
  t.Probe().Group(sim::kDeviceConfig).GetCoeffs(17, filterAfter);
  EXPECT_EQ(filterAfter[1], filterBefore[1]);
  EXPECT_EQ(filterAfter[2], filterBefore[2]);

  history::TProbeHistory h;
  ASSERT_TRUE(shared->ProbeHistory(30000, h)) << shared->Error();
  ASSERT_EQ(h.events.size(), 4u);  // the one of SetUp and the three writes
  const auto& coefficients = h.events[1];
  EXPECT_EQ(coefficients.operation, "write the material coefficients");
  EXPECT_TRUE(coefficients.ok);
  ASSERT_EQ(coefficients.changes.size(), 1u);
  EXPECT_EQ(coefficients.changes[0].parameter, "ProbeCalibration 24 0");
  EXPECT_EQ(coefficients.changes[0].before, history::HexBytes(Bytes(matBefore, sizeof matBefore)));
  EXPECT_EQ(coefficients.changes[0].after, history::HexBytes(Bytes(mat, sizeof mat)));

  const auto& altered = h.events[2];
  EXPECT_EQ(altered.operation, "write the average time");
  EXPECT_FALSE(altered.ok);
  char reason[120];
  std::snprintf(reason, sizeof reason,
                "the probe holds other values: byte 0 reads 0x%02X instead of 0x%02X (2 bytes differ)",
                static_cast<uint8_t>(~time & 0xFF), static_cast<uint8_t>(time & 0xFF));
  EXPECT_EQ(altered.reason, reason);
  ASSERT_EQ(altered.changes.size(), 1u);
  EXPECT_EQ(altered.changes[0].parameter, "ApplPara 3 0");
  EXPECT_EQ(altered.changes[0].before, history::HexBytes(Bytes(&timeBefore, sizeof timeBefore)));
  const uint16_t stored = static_cast<uint16_t>(~time);
  EXPECT_EQ(altered.changes[0].after, history::HexBytes(Bytes(&stored, sizeof stored)));

  const auto& kalman = h.events[3];
  EXPECT_EQ(kalman.operation, "write the moisture threshold and Kalman values");
  EXPECT_TRUE(kalman.ok);
  ASSERT_EQ(kalman.changes.size(), 1u);
  EXPECT_EQ(kalman.changes[0].parameter, "DeviceConfiguration 17 0 floats 0 3 4 5");
  const float kalmanBefore[4] = {filterBefore[0], filterBefore[3], filterBefore[4], filterBefore[5]};
  const float kalmanAfter[4] = {0.5f, 4, 8, 16};
  EXPECT_EQ(kalman.changes[0].before, history::HexBytes(Bytes(kalmanBefore, sizeof kalmanBefore)));
  EXPECT_EQ(kalman.changes[0].after, history::HexBytes(Bytes(kalmanAfter, sizeof kalmanAfter)));

  // The recorded state takes the coefficients under their parameter, and
  // leaves the part of the filter parameter alone.
  bool coefficientsRecorded = false;
  for (const history::TRecordedValue& v : history::RecordedState(h)) {
    EXPECT_NE(v.key.group, buslink::kGroupDeviceConfig) << history::ParameterName(v.key);
    if (history::ParameterName(v.key) == "ProbeCalibration 24 0") coefficientsRecorded = true;
  }
  EXPECT_TRUE(coefficientsRecorded);
  EXPECT_TRUE(t.host.Texts().empty()) << t.host.Texts().front();
}

// The recorded state: runs and events in time order, the latest value of a
// parameter winning; changes that name no parameter or hold no value read
// back tell nothing.
TEST(ProbeState, TheLatestValueOfEachParameterWins) {
  history::TProbeHistory h;
  history::THistoryRun run;
  run.start = 100;
  run.station = "s";
  run.coefficients = {1, 2, 0, 0, 0, 0};
  h.runs.push_back(run);
  const auto event = [](int64_t time, std::vector<history::THistoryChange> changes) {
    history::THistoryEvent e;
    e.time = time;
    e.program = "kavractl";
    e.operation = "set";
    e.changes = std::move(changes);
    return e;
  };
  h.events.push_back(event(50, {{"ProbeCalibration 1 0", "", "00 00 00 00"}}));  // before the run: overwritten
  h.events.push_back(event(200, {{"applpara 3 0", "01 00", "02 00"}, {"ApplPara 4 0", "01", ""},
                                 {"NoSuchGroup 1 0", "", "01"}, {"ApplPara 300 0", "", "01"},
                                 {"ApplPara 5 0", "", "0g"}}));
  h.events.push_back(event(300, {{"ApplPara 3 0", "02 00", "03 00"}}));
  const auto state = history::RecordedState(h);
  ASSERT_EQ(state.size(), 2u);
  EXPECT_EQ(history::ParameterName(state[0].key), "ProbeCalibration 1 0");
  EXPECT_EQ(history::ValueText(state[0].key, state[0].bytes), "1 2 0 0 0 0");
  EXPECT_EQ(state[0].source, "station s");
  EXPECT_EQ(history::ParameterName(state[1].key), "ApplPara 3 0");
  EXPECT_EQ(history::HexBytes(state[1].bytes), "03 00");
  EXPECT_EQ(state[1].time, 300);

  for (const char* bad : {"0", "0 1", "001", " 01", "01 ", "01  02", "zz"}) {
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(history::ParseHexBytes(bad, bytes)) << bad;
  }
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(history::ParseHexBytes("", bytes));
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
