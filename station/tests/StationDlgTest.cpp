// The station window driven by the keyboard as an operator works it, on the
// simulator's bench of new probes: Enter chooses the recipe, a scanned label
// and its Enter start a probe, Enter confirms the prompt; Escape cancels a
// probe in the middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "files/testing/TestFiles.h"
#include "kit/testing/SimProbeBus.h"
#include "production/SNDatabase.h"
#include "sim/SimLine.h"
#include "station/StationDlg.h"

namespace {

using station::CStationDlg;

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

const char* kRecipe =
    "[probe]\nmodule_code = 3\nname = \"PICO64\"\n"
    "[[step]]\nkind = \"find\"\n"
    "[[step]]\nkind = \"serial_number\"\n"
    "[[step]]\nkind = \"record\"\n"
    "[[step]]\nkind = \"tdr_scan\"\nreflect_level = [75, 100]\n"
    "[[step]]\nkind = \"self_test\"\ntests = [1]\nvoltage = [5, 40]\n"
    "[[step]]\nkind = \"measure\"\nmedium = \"air\"\nmoisture = [-2, 2]\n"
    "[[step]]\nkind = \"event_zero\"\n";

class StationWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    Write(dir / "r.toml", kRecipe);
    std::filesystem::create_directory(dir / "sn");
    std::vector<sim::ProbeSetup> bench;
    std::string error;
    ASSERT_TRUE(sim::ParseNewProbes("3:3:PICO64", bench, error)) << error;
    bench[1].selfTestStatus = 60;  // the second probe's self test circuit fails
    t.simBus->QueueNewProbes(bench);
    // The run goes on from the event loop: held here until the test lets it go.
    t.host.holdLaterCalls = true;
  }

  // An operator who looks at the window at each turn of the event loop and
  // does what `act` says; it stops looking once `act` returns false.
  void Watch(std::function<bool(CStationDlg&)> act, CStationDlg& dlg) {
    t.host.AtWait(1, [this, act, &dlg] {
      if (act(dlg)) Watch(act, dlg);
    });
  }

  // Starts a probe as a scanner does (its label typed into the focused field,
  // then Enter) and lets the run go until its verdict; the operator confirms
  // every prompt with Enter. Returns the prompts seen.
  std::vector<std::string> ScanAndRun(CStationDlg& dlg, const std::string& label) {
    std::vector<std::string> prompts;
    EXPECT_EQ(dlg.FocusedControl(), CStationDlg::IDC_LABEL);
    EXPECT_TRUE(dlg.SetText(CStationDlg::IDC_LABEL, label));
    dlg.PressEnter();
    EXPECT_EQ(dlg.GetState(), CStationDlg::State::Running);
    Watch(
        [&prompts](CStationDlg& d) {
          if (d.GetState() == CStationDlg::State::Prompt) {
            prompts.push_back(d.BannerText());
            d.PressEnter();
          }
          return d.GetState() != CStationDlg::State::Done;
        },
        dlg);
    t.host.RunLaterCalls();
    EXPECT_EQ(dlg.GetState(), CStationDlg::State::Done);
    return prompts;
  }

  files::testing::TempDir dir;
  kit::testing::SimProbeBus t{std::vector<uint32_t>{}};
};

TEST_F(StationWindow, KeyboardAloneRunsProbesToPassAndFailWithChecklistCounterLogAndReports) {
  t.host.ChooseFile(dir / "r.toml");
  int result = 0;
  t.host.ExpectModal(CStationDlg::IDD, [&](ui::Dialog& d) {
    auto& dlg = static_cast<CStationDlg&>(d);
    ASSERT_EQ(dlg.GetState(), CStationDlg::State::NoRecipe);
    dlg.PressEnter();  // no recipe yet: Enter opens the file dialog
    ASSERT_EQ(dlg.GetState(), CStationDlg::State::Ready) << dlg.BannerText();
    EXPECT_EQ(dlg.GetDlgItemText(CStationDlg::IDC_RECIPE), dir / "r.toml");
    ASSERT_EQ(dlg.List(CStationDlg::IDC_STEPS).GetItemCount(), 7);
    dlg.SetText(CStationDlg::IDC_STATION, "line 3");

    const auto prompts = ScanAndRun(dlg, "LOT7-0001");
    EXPECT_EQ(prompts, std::vector<std::string>{"Put probe 1000 into air, then press Enter"});
    EXPECT_EQ(dlg.BannerText(), "PASS");
    const ui::ReportList& list = dlg.List(CStationDlg::IDC_STEPS);
    for (int row = 0; row < 7; ++row) EXPECT_EQ(list.GetItemText(row, CStationDlg::kColStatus), "PASS") << row;
    EXPECT_EQ(list.GetItemText(1, CStationDlg::kColValue), "1000");
    EXPECT_EQ(list.GetItemText(3, CStationDlg::kColLimit), "level [75, 100], time any");
    EXPECT_EQ(dlg.GetDlgItemText(CStationDlg::IDC_COUNTER), "This shift: 1 passed, 0 failed, 0 cancelled");
    EXPECT_EQ(dlg.GetDlgItemText(CStationDlg::IDC_LABEL), "");  // ready for the next scan

    // The verdict is drawn large: the banner's first text in a tall bold font.
    ui::testing::RecordingCanvas banner(ui::Size{760, 150});
    dlg.Ctl(CStationDlg::IDC_BANNER).GetPainter()(banner);
    const auto texts = banner.Strings();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "PASS");

    ScanAndRun(dlg, "LOT7-0002");
    EXPECT_EQ(dlg.BannerText(), "FAIL");
    EXPECT_EQ(dlg.BannerDetail().rfind("Probe 1001, step 5 self_test: self test 1 (ASIC Switch) FAIL: probe status 60", 0),
              0u)
        << dlg.BannerDetail();
    EXPECT_EQ(list.GetItemText(4, CStationDlg::kColStatus), "FAIL");
    EXPECT_EQ(list.GetItemText(5, CStationDlg::kColStatus), "");  // never reached
    EXPECT_EQ(dlg.GetDlgItemText(CStationDlg::IDC_COUNTER), "This shift: 1 passed, 1 failed, 0 cancelled");
    dlg.PressEscape();  // between probes Escape closes the window
    result = dlg.Result();
  });
  auto db = OpenFolderSNDatabase(dir / "sn");
  CStationDlg dlg(t.bus, OpenFolderSNDatabase(dir / "sn"));
  dlg.DoModal();
  EXPECT_EQ(result, ui::IDCANCEL);

  const auto en = Lines(dir / "station-EN.csv");
  ASSERT_EQ(en.size(), 3u);
  EXPECT_EQ(en[1].rfind("1,", 0), 0u) << en[1];
  EXPECT_NE(en[1].find(",line 3,"), std::string::npos) << en[1];
  EXPECT_NE(en[1].find(",1000,LOT7-0001,PASS,"), std::string::npos) << en[1];
  EXPECT_EQ(en[2].rfind("2,", 0), 0u) << en[2];  // numbered on through the shift
  EXPECT_NE(en[2].find(",1001,LOT7-0002,FAIL,5,self_test,"), std::string::npos) << en[2];
  ASSERT_EQ(t.host.exports.size(), 2u);
  EXPECT_EQ(t.host.exports[0].path, dir.Folder() + "Probe1000.pdf");
  const auto page = t.host.exports[0].pages[0].Strings();
  EXPECT_NE(std::find(page.begin(), page.end(), "Label LOT7-0001"), page.end());
  const TSNContent content = db->Load();
  ASSERT_EQ(content.records.Count(), 2);
  EXPECT_EQ(content.records.m_User[1], "FAIL at step 5 self_test");
}

// Where the operator presses Escape: at the start of a step (its number), or
// at the prompt (0).
struct CancelCase {
  int atStep;
  std::string reason;
};

class StationWindowCancel : public StationWindow, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(StationWindowCancel, EscapeInTheMiddleLeavesTheProbeInEventZeroRecordedAndLoggedAsAborted) {
  const CancelCase c = GetParam();
  auto db = OpenFolderSNDatabase(dir / "sn");
  CStationDlg dlg(t.bus, OpenFolderSNDatabase(dir / "sn"));
  t.host.ExpectModal(CStationDlg::IDD, [&](ui::Dialog&) {
    ASSERT_TRUE(dlg.LoadRecipeFile(dir / "r.toml"));
    dlg.PressEnter();
    ASSERT_EQ(dlg.GetState(), CStationDlg::State::Running);
    std::string running = "Step " + std::to_string(c.atStep) + " of 7: ";
    Watch(
        [&](CStationDlg& d) {
          const bool there = c.atStep == 0 ? d.GetState() == CStationDlg::State::Prompt
                                           : d.BannerText().rfind(running, 0) == 0;
          if (!there) return d.GetState() != CStationDlg::State::Done;
          d.PressEscape();
          EXPECT_TRUE(d.IsOpen()) << "Escape during a probe closed the window";
          return false;
        },
        dlg);
    t.host.RunLaterCalls();
    ASSERT_EQ(dlg.GetState(), CStationDlg::State::Done);
    EXPECT_EQ(dlg.BannerText(), "CANCELLED");
    EXPECT_TRUE(dlg.IsOpen());
    EXPECT_EQ(dlg.GetDlgItemText(CStationDlg::IDC_COUNTER), "This shift: 0 passed, 0 failed, 1 cancelled");
    dlg.PressEscape();
  });
  dlg.DoModal();
  ASSERT_NE(dlg.LastProbe(), nullptr);
  const station::TProbeResult& p = *dlg.LastProbe();
  EXPECT_EQ(p.reason, c.reason);
  sim::Probe* probe = t.simBus->BenchProbe();
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->SerialNo(), 1000u);
  EXPECT_EQ(probe->Group(sim::kActionPara).Get<uint8_t>(3) & 0x0F, 0) << "the probe was left out of event 0";
  const auto en = Lines(dir / "station-EN.csv");
  ASSERT_EQ(en.size(), 2u);
  EXPECT_NE(en[1].find(",1000,,FAIL,"), std::string::npos) << en[1];
  EXPECT_NE(en[1].find(c.reason), std::string::npos) << en[1];
  const TSNContent content = db->Load();
  ASSERT_EQ(content.records.Count(), 1);
  EXPECT_EQ(content.records.m_SerialNo[0], 1000u);
  EXPECT_TRUE(content.noted.empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, StationWindowCancel,
                         ::testing::Values(CancelCase{4, "aborted at step 4"},
                                           CancelCase{5, "aborted at step 5"},
                                           CancelCase{0, "aborted at step 6 (air not confirmed)"}));

// A station name with a line break or tab would split its records and log
// lines: Start refuses it naming the field, with the focus there, and runs
// nothing.
TEST_F(StationWindow, AStationNameWithALineBreakOrTabIsRefusedAndNothingRuns) {
  CStationDlg dlg(t.bus, OpenFolderSNDatabase(dir / "sn"));
  t.host.ChooseFile(dir / "r.toml");
  t.host.ExpectModal(CStationDlg::IDD, [&](ui::Dialog&) {
    dlg.PressEnter();
    ASSERT_EQ(dlg.GetState(), CStationDlg::State::Ready) << dlg.BannerText();
    for (const char* name : {"line\n3", "line\t3"}) {
      ASSERT_TRUE(dlg.SetText(CStationDlg::IDC_STATION, name));
      dlg.Click(CStationDlg::IDC_START);
      EXPECT_EQ(dlg.GetState(), CStationDlg::State::Ready) << name;
      EXPECT_EQ(dlg.FocusedControl(), CStationDlg::IDC_STATION) << name;
    }
    dlg.PressEscape();
  });
  dlg.DoModal();
  t.host.RunLaterCalls();
  EXPECT_EQ(t.host.Texts(),
            (std::vector<std::string>{
                "The station name holds a line break (LF), which a record or a line of the station log cannot hold.",
                "The station name holds a tab (TAB), which a record or a line of the station log cannot hold."}));
  for (const char* f : {"sn/SerialNum.dat", "sn/SerialNum.note", "station-EN.csv"})
    EXPECT_FALSE(std::filesystem::exists(dir / f)) << f;
}

TEST_F(StationWindow, ARefusedRecipeSaysWhyAndLeavesTheWindowWithoutOne) {
  Write(dir / "bad.toml", "[probe]\nmodule_code = 3\n[[step]]\nkind = \"serial_number\"\n");
  CStationDlg dlg(t.bus, OpenFolderSNDatabase(dir / "sn"));
  t.host.ChooseFile(dir / "bad.toml");
  t.host.ExpectModal(CStationDlg::IDD, [&](ui::Dialog&) {
    dlg.PressEnter();
    EXPECT_EQ(dlg.GetState(), CStationDlg::State::NoRecipe);
    EXPECT_EQ(dlg.GetDlgItemText(CStationDlg::IDC_RECIPE), "");
  });
  dlg.DoModal();
  EXPECT_EQ(t.host.Texts(),
            std::vector<std::string>{"The recipe is refused:\n" + dir / "bad.toml" + ":4: the first step must be \"find\""});
}

}  // namespace
