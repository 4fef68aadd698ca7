// The six tests of measuring mode C on the in-process simulator (virtual
// time), driven through a scripted host: opening, List and Graph runs with
// "Stop Cycle", retries, the log, the chart's time window, Save, Read, Print.
// Each behaviour runs over a table of the members that differ in it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BusLinkHooks.h"
#include "CyclicTest.h"
#include "Dialog.h"
#include "QRBBus.h"
#include "SimLine.h"
#include "Wire.h"
#include "testing/ScriptedHost.h"
#include "testing/TestFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSerial = 30000;
constexpr const char* kPort = "sim:30000;virtual";

const TCyclicMember* const kAll[] = {&cyclic::kCA, &cyclic::kCK, &cyclic::kCS,
                                     &cyclic::kCF, &cyclic::kCC, &cyclic::kCH};

// The data lines of a text file (comment lines start with ";"), without line ends.
std::vector<std::string> DataLines(const fs::path& p) {
  std::vector<std::string> out;
  const std::string text = files::testing::ReadFile(p);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != ';') out.push_back(line);
    start = end + 1;
  }
  return out;
}

class CyclicTests : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    sim::RegisterSimPortScheme();
    sim::ForgetSimBuses();
    config.MeasuringDataFolder = dir.string();
    ASSERT_TRUE(bus.m_SerialPort.OpenSerialPort(kPort));
    simBus = sim::SimBusForPort(kPort);
    ASSERT_TRUE(simBus);
    probe = simBus->FindProbe(kSerial);
    ASSERT_NE(probe, nullptr);
    previousHandler = buslink::SetMessageHandler(
        [this](const std::string& text, const std::string&) { busMessages.push_back(text); });
    host.AnswerWhen(cyclic::kMsgSureToStop, ui::IDYES);
  }
  void TearDown() override {
    buslink::SetMessageHandler(previousHandler);
    bus.m_SerialPort.CloseSerialPort();
    sim::ForgetSimBuses();
  }

  // Opens the member's dialog modally and runs the script in it.
  void Run(const TCyclicMember& m, const std::function<void(CCyclicTest&)>& script) {
    CCyclicTest dlg(m, bus, kSerial, config);
    host.ExpectModal(m.dialogId, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }

  // Presses "Stop Cycle" once the run has this many samples.
  void StopAt(CCyclicTest& dlg, int samples) {
    watch_ = [this, &dlg, samples] {
      if (dlg.SampleCount() >= samples && host.TopModeless()) host.TopModeless()->Click(ui::IDCANCEL);
      else host.AtWait(1, watch_);
    };
    host.AtWait(1, watch_);
  }

  void Measure(CCyclicTest& dlg, int samples) {
    StopAt(dlg, samples);
    ASSERT_TRUE(dlg.Click(dlg.Member().measureId));
  }

  int Requests(int group) const {
    int n = 0;
    for (const auto& f : sent)
      if (f.size() > 1 && f[1] == sim::GroupGetCommand(group)) ++n;
    return n;
  }

  ui::testing::ScriptedHost host;
  CQRBBus bus;
  TConfiguration config;
  std::shared_ptr<sim::Bus> simBus;
  sim::Probe* probe = nullptr;
  files::testing::TempDir temp{"kavra-measure-cyclic"};
  fs::path dir = temp.Path();
  buslink::MessageHandler previousHandler;
  std::vector<std::string> busMessages;
  std::vector<std::vector<uint8_t>> sent;
  std::function<void()> watch_;
};

TEST_F(CyclicTests, OpeningPutsTheProbeIntoModeCWithTheMembersAveragingAndReadsTheRanges) {
  probe->Group(sim::kDeviceConfig).Set<uint8_t>(5, 60);
  probe->Group(sim::kDeviceConfig).Set<uint8_t>(6, 5);
  probe->Group(sim::kDeviceConfig).Set<uint8_t>(15, 50);
  for (const TCyclicMember* m : kAll) {
    Run(*m, [&](CCyclicTest& dlg) {
      EXPECT_EQ(dlg.Title(), m->caption);
      EXPECT_TRUE(dlg.Opened()) << m->name;
      EXPECT_EQ(probe->Group(sim::kApplPara).Get<uint8_t>(1), m->averageMode) << m->name;
      EXPECT_EQ(dlg.MoistMax(), 60) << m->name;
      EXPECT_EQ(dlg.MoistMin(), 5) << m->name;
      EXPECT_EQ(dlg.SecondMax(), m->successive ? 127 : 50) << m->name;
      EXPECT_EQ(dlg.List(m->listId).GetColumnCount(), m->successive ? 5 : 17) << m->name;
      EXPECT_EQ(dlg.GetDlgItemText(m->maxTimeId), m->successive ? "240000" : "240") << m->name;
      EXPECT_TRUE(dlg.Ctl(m->measureId).Enabled()) << m->name;
      EXPECT_FALSE(dlg.Ctl(m->printId).Enabled()) << m->name << ": Print only in Graph mode";
      EXPECT_FALSE(dlg.Ctl(m->readId).Enabled()) << m->name;
      EXPECT_TRUE(dlg.Click(m->graphRadioId));
      EXPECT_TRUE(dlg.Ctl(m->printId).Enabled()) << m->name;
      EXPECT_TRUE(dlg.Ctl(cyclic::kChartId).Visible()) << m->name;
      EXPECT_FALSE(dlg.Ctl(m->listId).Visible()) << m->name;
      dlg.EndDialog(ui::IDCANCEL);
    });
  }
  EXPECT_TRUE(busMessages.empty());
}

TEST_F(CyclicTests, ASilentProbeLeavesTheDialogWithoutColumnsAndMeasureOff) {
  simBus->AddFault({});
  Run(cyclic::kCC, [&](CCyclicTest& dlg) {
    EXPECT_FALSE(dlg.Opened());
    EXPECT_EQ(dlg.List(cyclic::kCC.listId).GetColumnCount(), 0);
    EXPECT_FALSE(dlg.Ctl(cyclic::kCC.measureId).Enabled());
    dlg.EndDialog(ui::IDCANCEL);
  });
  EXPECT_FALSE(busMessages.empty()) << "BusLink says why";
}

TEST_F(CyclicTests, ListRunShowsTheThirtyNewestLinesAndStopsAtStopCycle) {
  for (const TCyclicMember* m : {&cyclic::kCC, &cyclic::kCS, &cyclic::kCA}) {
    host.Clear();
    Run(*m, [&](CCyclicTest& dlg) {
      const int target = m->successive ? 35 : 31;
      Measure(dlg, target);
      EXPECT_FALSE(dlg.Running()) << m->name;
      EXPECT_EQ(dlg.SampleCount(), target) << m->name;
      const auto& list = dlg.List(m->listId);
      ASSERT_EQ(list.GetItemCount(), 30) << m->name;
      EXPECT_EQ(list.GetItemText(0, 0), "1");
      EXPECT_EQ(list.GetItemText(29, 0), "30");
      const auto lines = dlg.DisplayLines();
      ASSERT_EQ(static_cast<int>(lines.size()), target);
      // The top row is the newest line; its words fill the columns from the second on.
      EXPECT_EQ(lines.back().substr(0, std::to_string(target).size() + 1), std::to_string(target) + " ");
      EXPECT_NE(lines.back().find(list.GetItemText(0, 1) + " " + list.GetItemText(0, 2)), std::string::npos)
          << lines.back();
      // Sample times from the port's clock: seconds (CS: milliseconds), rising.
      const auto& t = dlg.SampleTimes();
      EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
      EXPECT_GT(t.back(), 0) << m->name;
      dlg.EndDialog(ui::IDCANCEL);
    });
    EXPECT_EQ(host.Texts(), std::vector<std::string>{cyclic::kMsgSureToStop}) << m->name;
    EXPECT_TRUE(host.OpenWindows().empty()) << m->name << ": the progress window is closed";
  }
}

TEST_F(CyclicTests, FailedReadingsAreTriedTheMembersNumberOfTimesASecondApart) {
  for (const TCyclicMember* m : {&cyclic::kCA, &cyclic::kCF}) {
    host.Clear();
    Run(*m, [&](CCyclicTest& dlg) {
      // The probe goes silent for statistics from the first reading on.
      sim::FaultRule silent;
      silent.command = sim::GroupGetCommand(sim::kStatisPara);
      simBus->AddFault(silent);
      busMessages.clear();
      sent.clear();
      auto old = buslink::SetTrafficObserver([this](const buslink::TrafficEvent& e) {
        if (e.direction == buslink::TrafficDirection::Sent && e.length > 0) sent.emplace_back(e.data, e.data + e.length);
      });
      const uint64_t start = bus.m_SerialPort.Clock().NowMs();
      ASSERT_TRUE(dlg.Click(m->measureId));
      const uint64_t took = bus.m_SerialPort.Clock().NowMs() - start;
      buslink::SetTrafficObserver(std::move(old));
      simBus->ClearFaults();
      EXPECT_EQ(Requests(sim::kStatisPara), m->attempts) << m->name;
      EXPECT_GE(took, (m->attempts - 1) * 1000u) << m->name << ": a second between attempts";
      EXPECT_EQ(dlg.SampleCount(), 0);
      EXPECT_FALSE(dlg.Running());
      dlg.EndDialog(ui::IDCANCEL);
    });
    // The run ended by failures: its progress window is closed and BusLink's status shown once.
    EXPECT_TRUE(host.OpenWindows().empty()) << m->name;
    EXPECT_EQ(busMessages.size(), 1u) << m->name;
  }
}

TEST_F(CyclicTests, ListModeLogsEveryLineGraphModeOnlyInCH) {
  struct Case {
    const TCyclicMember* m;
    int mode;
    bool logged;
  } cases[] = {{&cyclic::kCC, 0, true}, {&cyclic::kCS, 0, true}, {&cyclic::kCC, 1, false}, {&cyclic::kCH, 1, true}};
  for (const auto& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    Run(*c.m, [&](CCyclicTest& dlg) {
      if (c.mode) dlg.Click(c.m->graphRadioId);
      Measure(dlg, c.m->successive ? 15 : 3);
      std::vector<fs::path> logs;
      for (const auto& e : fs::directory_iterator(dir)) logs.push_back(e.path());
      if (!c.logged) {
        EXPECT_TRUE(logs.empty()) << c.m->name;
      } else {
        ASSERT_EQ(logs.size(), 1u) << c.m->name;
        EXPECT_EQ(logs[0].filename().string().rfind(std::string("Measure") + c.m->name + "30000-", 0), 0u);
        EXPECT_EQ(DataLines(logs[0]), [&] {
          std::vector<std::string> want;
          for (auto s : dlg.DisplayLines()) want.push_back(s.substr(0, s.size() - 1));
          return want;
        }()) << c.m->name;
      }
      dlg.EndDialog(ui::IDCANCEL);
    });
  }
}

TEST_F(CyclicTests, GraphWindowMovesOnWhenTheNewestSamplePasses240Seconds) {
  Run(cyclic::kCC, [&](CCyclicTest& dlg) {
    dlg.Click(cyclic::kCC.graphRadioId);
    dlg.SetText(cyclic::kCC.intervalId, "10");
    // Watch the window at each reading until the crossing.
    bool crossed = false;
    watch_ = [&] {
      const int n = dlg.SampleCount();
      if (n > 0 && dlg.SampleTimes().back() > 240 && !crossed) {
        crossed = true;
        EXPECT_EQ(dlg.WindowLeft(), 240);
        EXPECT_EQ(dlg.WindowRight(), 480);
        EXPECT_EQ(dlg.WindowStart(), n - 1) << "the new window starts with the newest sample";
        host.TopModeless()->Click(ui::IDCANCEL);
        return;
      }
      if (n > 0 && !crossed) {
        EXPECT_EQ(dlg.WindowLeft(), 0);
        EXPECT_EQ(dlg.WindowRight(), 240);
      }
      host.AtWait(1, watch_);
    };
    host.AtWait(1, watch_);
    dlg.Click(cyclic::kCC.measureId);
    EXPECT_TRUE(crossed);
    EXPECT_EQ(dlg.Chart().m_axisTimeMin, 240);

    // A new max graph time sets the window from the newest sample again.
    const int64_t newest = dlg.SampleTimes().back();
    dlg.SetText(cyclic::kCC.maxTimeId, "100");
    EXPECT_EQ(dlg.WindowLeft(), newest / 100 * 100);
    EXPECT_EQ(dlg.WindowRight(), newest / 100 * 100 + 100);

    // Print: the whole run from time 0, one landscape page.
    dlg.Click(cyclic::kCC.printId);
    ASSERT_EQ(host.prints.size(), 1u);
    EXPECT_TRUE(host.prints[0].landscape);
    EXPECT_EQ(dlg.Chart().m_axisTimeMin, 0);
    bool fromZero = false;
    for (const auto& op : host.prints[0].pages[0].ops)
      if (op.rfind("polyline 45,", 0) == 0 && op != "polyline 45,15 361,15") fromZero = true;
    EXPECT_TRUE(fromZero) << "the first sample lies on the time axis' left end";
    dlg.EndDialog(ui::IDCANCEL);
  });
}

TEST_F(CyclicTests, MaxGraphTimeZeroAndNegativeIntervalsAreRefused) {
  Run(cyclic::kCK, [&](CCyclicTest& dlg) {
    dlg.SetText(cyclic::kCK.maxTimeId, "0");
    dlg.Click(cyclic::kCK.measureId);
    dlg.SetText(cyclic::kCK.maxTimeId, "240");
    dlg.SetText(cyclic::kCK.intervalId, "-1");
    dlg.Click(cyclic::kCK.measureId);
    EXPECT_EQ(dlg.SampleCount(), 0);
    dlg.EndDialog(ui::IDCANCEL);
  });
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[0].text, ui::ddx::IntegerRange(1, 2147483647));
  EXPECT_EQ(host.boxes[1].text, ui::ddx::IntegerRange(0, 4294967));
}

TEST_F(CyclicTests, SaveWritesThreeFilesAndTheCsvNumberingRunsOnAcrossRuns) {
  Run(cyclic::kCC, [&](CCyclicTest& dlg) {
    Measure(dlg, 2);
    Measure(dlg, 3);
    const fs::path result = dir / "x.mcc";
    host.ChooseFile(result.string());
    dlg.Click(cyclic::kCC.saveId);
    const auto display = DataLines(result);
    ASSERT_EQ(display.size(), 3u) << "the result file holds the current run";
    EXPECT_EQ(display[0].substr(0, 2), "1 ");
    // The CSV files: their column line, then every line since the dialog opened.
    const auto english = DataLines(dir / "x-EN.csv");
    ASSERT_EQ(english.size(), 6u);
    EXPECT_EQ(english[0].substr(0, 16), "No,Time,Date,Moi");
    EXPECT_EQ(english[1].substr(0, 2), "1,");
    EXPECT_EQ(english[5].substr(0, 2), "5,");
    const auto german = DataLines(dir / "x-DE.csv");
    ASSERT_EQ(german.size(), 6u);
    EXPECT_EQ(german[5].substr(0, 2), "5;");
    EXPECT_EQ(german[5].find('.'), std::string::npos);
    dlg.EndDialog(ui::IDCANCEL);
  });
}

TEST_F(CyclicTests, ReadDrawsASavedRunFromTimeZero) {
  struct Case {
    const TCyclicMember* m;
    const char* name;
    std::string line;
    std::vector<int64_t> times;
  } cases[] = {
      {&cyclic::kCC, "r.mcc", "1 12:00:00 12-12-2025 20.50 21.00 3.10 80.00 7 900.00 20.00 20.10 20.20 20.30 80.1 80.2 80.3 80.40",
       {1, 2, 3}},
      {&cyclic::kCS, "r.mcs", "1 12:00:00 12-12-2025 20.50 80.0", {275, 550, 825}},
  };
  for (const auto& c : cases) {
    const fs::path p = dir / c.name;
    files::testing::WriteFile(p, ";header\r\n" + c.line + "\r\n" + c.line + "\r\n" + c.line + "\r\n");
    Run(*c.m, [&](CCyclicTest& dlg) {
      dlg.Click(c.m->graphRadioId);
      host.ChooseFile(p.string());
      dlg.Click(c.m->readId);
      EXPECT_EQ(dlg.SampleTimes(), c.times) << c.m->name;
      EXPECT_FLOAT_EQ(dlg.FirstCurve()[0], 20.5f);
      EXPECT_FLOAT_EQ(dlg.SecondCurve()[0], c.m->successive ? 80.0f : 3.1f);
      EXPECT_EQ(dlg.Chart().m_axisTimeMin, 0);
      EXPECT_EQ(dlg.Chart().m_axisTimeMax, c.times.back());
      dlg.EndDialog(ui::IDCANCEL);
    });
  }
}

}  // namespace
