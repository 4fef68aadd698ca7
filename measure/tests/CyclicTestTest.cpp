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

#include "buslink/BusLinkHooks.h"
#include "measure/CyclicTest.h"
#include "ui/Dialog.h"
#include "kit/QRBBus.h"
#include "sim/SimLine.h"
#include "sim/Wire.h"
#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"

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
  for (const TCyclicMember* m : kAll) {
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

// While a run goes on the dialog stays live for the chart's readout and the
// max graph time, everything else waits for the run to end.
TEST_F(CyclicTests, DuringARunOnlyTheChartAndTheMaxGraphTimeTakeInput) {
  for (const TCyclicMember* m : {&cyclic::kCA, &cyclic::kCC}) {
    host.Clear();
    Run(*m, [&](CCyclicTest& dlg) {
      dlg.Click(m->graphRadioId);
      bool seen = false;
      watch_ = [&] {
        if (dlg.SampleCount() < 3) return host.AtWait(1, watch_);
        seen = true;
        EXPECT_TRUE(dlg.IsWindowEnabled()) << m->name;
        EXPECT_TRUE(dlg.Ctl(cyclic::kChartId).Enabled()) << m->name;
        EXPECT_TRUE(dlg.Ctl(m->maxTimeId).Enabled()) << m->name;
        for (int id : {m->listRadioId, m->graphRadioId, m->intervalId, m->measureId, m->saveId, m->readId,
                       m->printId, static_cast<int>(ui::IDCANCEL)})
          EXPECT_FALSE(dlg.Ctl(id).Enabled()) << m->name << " control " << id;
        // Escape (and the close box) cannot end the dialog under the run.
        dlg.PressEscape();
        EXPECT_FALSE(dlg.Ended()) << m->name;
        // The value under the pointer, mid-run.
        dlg.Chart().OnLButtonDown({200, 120});
        EXPECT_EQ(dlg.Chart().PopupText().rfind("x=", 0), 0u) << dlg.Chart().PopupText();
        dlg.Chart().OnLButtonUp();
        // A new max graph time takes effect at once.
        dlg.SetText(m->maxTimeId, "120");
        EXPECT_EQ(dlg.WindowRight(), 120) << m->name;
        host.TopModeless()->Click(ui::IDCANCEL);
      };
      host.AtWait(1, watch_);
      dlg.Click(m->measureId);
      EXPECT_TRUE(seen) << m->name;
      for (int id : {m->listRadioId, m->graphRadioId, m->intervalId, m->measureId, m->saveId, m->readId, m->printId,
                     static_cast<int>(ui::IDCANCEL)})
        EXPECT_TRUE(dlg.Ctl(id).Enabled()) << m->name << " control " << id << " after the run";
      dlg.EndDialog(ui::IDCANCEL);
    });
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
  for (const TCyclicMember* m : kAll) {
    host.Clear();
    Run(*m, [&](CCyclicTest& dlg) {
      // CS keeps its times in milliseconds: its window is 240000 ms wide.
      const int64_t w = m->successive ? 240000 : 240;
      dlg.Click(m->graphRadioId);
      dlg.SetText(m->intervalId, "10");
      // Watch the window at each reading until the crossing.
      bool crossed = false;
      watch_ = [&] {
        const int n = dlg.SampleCount();
        if (n > 0 && dlg.SampleTimes().back() > w && !crossed) {
          crossed = true;
          EXPECT_EQ(dlg.WindowLeft(), w) << m->name;
          EXPECT_EQ(dlg.WindowRight(), 2 * w) << m->name;
          EXPECT_EQ(dlg.WindowStart(), n - 1) << m->name << ": the new window starts with the newest sample";
          // The chart was cleared: the new window's first sample is drawn with the next reading.
          EXPECT_EQ(dlg.Chart().m_axisTimeMin, w) << m->name;
          host.TopModeless()->Click(ui::IDCANCEL);
          return;
        }
        if (n > 0 && !crossed) {
          EXPECT_EQ(dlg.WindowLeft(), 0) << m->name << " at " << dlg.SampleTimes().back();
          EXPECT_EQ(dlg.WindowRight(), w) << m->name;
        }
        host.AtWait(1, watch_);
      };
      host.AtWait(1, watch_);
      dlg.Click(m->measureId);
      EXPECT_TRUE(crossed) << m->name;
      EXPECT_EQ(dlg.Chart().m_axisTimeMin, w) << m->name;
      // The newest sample of a CS reading lies 10 s after the one before it, a
      // sample of the others 10 s and the pre-read delay.
      const auto& t = dlg.SampleTimes();
      ASSERT_GE(t.size(), 2u);
      EXPECT_GE(t[t.size() - 1] - t[t.size() - 2], m->successive ? 0 : 10) << m->name;

      // A new max graph time sets the window from the newest sample again.
      const int64_t newest = t.back();
      const int64_t w2 = w * 5 / 12;
      dlg.SetText(m->maxTimeId, std::to_string(w2));
      EXPECT_EQ(dlg.WindowLeft(), newest / w2 * w2) << m->name;
      EXPECT_EQ(dlg.WindowRight(), newest / w2 * w2 + w2) << m->name;

      // Print: the whole run from time 0, one landscape page, titled in the member's unit.
      dlg.Click(m->printId);
      ASSERT_EQ(host.prints.size(), 1u);
      EXPECT_TRUE(host.prints[0].landscape);
      ASSERT_EQ(host.prints[0].pages.size(), 1u);
      EXPECT_EQ(dlg.Chart().m_axisTimeMin, 0);
      const auto& ops = host.prints[0].pages[0].ops;
      bool fromZero = false, unit = false;
      for (const auto& op : ops) {
        if (op.rfind("polyline 45,", 0) == 0 && op != "polyline 45,15 361,15") fromZero = true;
        if (op.find(m->successive ? "Time(ms)" : "Time(s)") != std::string::npos) unit = true;
      }
      EXPECT_TRUE(fromZero) << m->name << ": the first sample lies on the time axis' left end";
      EXPECT_TRUE(unit) << m->name;
      dlg.EndDialog(ui::IDCANCEL);
    });
  }
}

TEST_F(CyclicTests, ListModeMovesTheWindowOnExceptInCA) {
  for (const TCyclicMember* m : {&cyclic::kCA, &cyclic::kCC}) {
    Run(*m, [&](CCyclicTest& dlg) {
      dlg.SetText(m->intervalId, "100");
      Measure(dlg, 4);
      EXPECT_GT(dlg.SampleTimes().back(), 240);
      EXPECT_EQ(dlg.WindowLeft(), m->listAdvancesWindow ? 240 : 0) << m->name;
      dlg.EndDialog(ui::IDCANCEL);
    });
  }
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
  const char* const ext[] = {"mca", "mck", "mcs", "mcf", "mcc", "mch"};
  for (size_t k = 0; k < std::size(kAll); ++k) {
    const TCyclicMember* m = kAll[k];
    const int perReading = m->successive ? cyclic::kSuccessiveSamples : 1;
    Run(*m, [&](CCyclicTest& dlg) {
      Measure(dlg, 2 * perReading);
      Measure(dlg, 3 * perReading);
      const fs::path result = dir / (std::string("x.") + ext[k]);
      host.ChooseFile(result.string());
      dlg.Click(m->saveId);
      // The save dialog proposes the member's kind.
      ASSERT_FALSE(host.fileDialogs.empty());
      EXPECT_NE(host.fileDialogs.back().filter.find(ext[k]), std::string::npos) << m->name;
      const auto display = DataLines(result);
      ASSERT_EQ(display.size(), 3u * perReading) << m->name << ": the result file holds the current run";
      EXPECT_EQ(display[0].substr(0, 2), "1 ");
      // The CSV files: their column line, then every line since the dialog opened.
      const std::string stem = (dir / "x").string();
      const auto english = DataLines(stem + "-EN.csv");
      ASSERT_EQ(english.size(), 1 + 5u * perReading) << m->name;
      EXPECT_EQ(english[0].substr(0, 16), m->successive ? "No,Time,Date,Moi" : "No,Time,Date,Moi");
      EXPECT_EQ(english[1].substr(0, 2), "1,");
      EXPECT_EQ(english.back().substr(0, english.back().find(',')), std::to_string(5 * perReading)) << m->name;
      const auto german = DataLines(stem + "-DE.csv");
      ASSERT_EQ(german.size(), 1 + 5u * perReading);
      EXPECT_EQ(german.back().substr(0, german.back().find(';')), std::to_string(5 * perReading)) << m->name;
      EXPECT_EQ(german.back().find('.'), std::string::npos);
      dlg.EndDialog(ui::IDCANCEL);
    });
  }
}

TEST_F(CyclicTests, ReadDrawsASavedRunFromTimeZero) {
  const std::string longLine =
      "1 12:00:00 12-12-2025 20.50 21.00 3.10 80.00 7 900.00 20.00 20.10 20.20 20.30 80.1 80.2 80.3 80.40";
  const std::string shortLine = "1 12:00:00 12-12-2025 20.50 80.0";
  const char* const ext[] = {"mca", "mck", "mcs", "mcf", "mcc", "mch"};
  for (size_t k = 0; k < std::size(kAll); ++k) {
    const TCyclicMember* m = kAll[k];
    const std::string& line = m->successive ? shortLine : longLine;
    const std::vector<int64_t> times = m->successive ? std::vector<int64_t>{275, 550, 825} : std::vector<int64_t>{1, 2, 3};
    const fs::path p = dir / (std::string("r.") + ext[k]);
    files::testing::WriteFile(p, ";header\r\n" + line + "\r\n" + line + "\r\n" + line + "\r\n");
    Run(*m, [&](CCyclicTest& dlg) {
      dlg.Click(m->graphRadioId);
      host.ChooseFile(p.string());
      dlg.Click(m->readId);
      EXPECT_EQ(dlg.SampleTimes(), times) << m->name;
      ASSERT_EQ(dlg.FirstCurve().size(), 3u);
      EXPECT_FLOAT_EQ(dlg.FirstCurve()[0], 20.5f);
      EXPECT_FLOAT_EQ(dlg.SecondCurve()[0], m->successive ? 80.0f : 3.1f);
      EXPECT_EQ(dlg.Chart().m_axisTimeMin, 0);
      EXPECT_EQ(dlg.Chart().m_axisTimeMax, times.back());
      // A file that cannot be read leaves the chart as it was.
      host.ChooseFile((dir / "missing").string());
      dlg.Click(m->readId);
      EXPECT_EQ(dlg.SampleTimes(), times) << m->name;
      dlg.EndDialog(ui::IDCANCEL);
    });
    EXPECT_EQ(host.Texts().back(), CTxtResultFile::kMsgReadFailed) << m->name;
  }
}

TEST_F(CyclicTests, AnUnwritableLogIsToldOnceARunAndTheRunGoesOn) {
  // A folder stands where the log would be written (the log's name has the
  // minute of the host's clock, which stands still here).
  host.SetNow(1765540800);  // 2025-12-12 12:00:00 UTC
  fs::create_directories(dir / "MeasureCC30000-20251212120000.mcc");
  Run(cyclic::kCC, [&](CCyclicTest& dlg) {
    Measure(dlg, 4);
    EXPECT_EQ(dlg.SampleCount(), 4);
    Measure(dlg, 2);
    EXPECT_EQ(dlg.SampleCount(), 2);
    dlg.EndDialog(ui::IDCANCEL);
  });
  int told = 0;
  for (const auto& t : host.Texts())
    if (t == CTxtResultFile::kMsgWriteFailed) ++told;
  EXPECT_EQ(told, 2) << "once in each of the two runs; shown: " << ::testing::PrintToString(host.Texts());
}

TEST_F(CyclicTests, AReadingThatFailsAfterAValidOneCountsAndLogsNothing) {
  Run(cyclic::kCK, [&](CCyclicTest& dlg) {
    // The second reading fails all its five attempts; the next ones succeed.
    sim::FaultRule silent;
    silent.command = sim::GroupGetCommand(sim::kStatisPara);
    silent.skip = 1;
    silent.count = cyclic::kCK.attempts;
    simBus->AddFault(silent);
    Measure(dlg, 3);
    EXPECT_EQ(dlg.SampleCount(), 3);
    const auto& t = dlg.SampleTimes();
    EXPECT_GE(t[1] - t[0], 4) << "the second reading was tried five times a second apart";
    const auto lines = dlg.DisplayLines();
    ASSERT_EQ(lines.size(), 3u);
    ASSERT_FALSE(dlg.LogPath().empty());
    std::vector<std::string> want;
    for (const auto& s : lines) want.push_back(s.substr(0, s.size() - 1));
    EXPECT_EQ(DataLines(dlg.LogPath()), want) << "no line twice in the log";
    dlg.EndDialog(ui::IDCANCEL);
  });
  EXPECT_TRUE(busMessages.empty()) << "the run went on without a word";
}

// CS reads five samples a reading: one lost reply within a set leaves no
// part of that set on screen, so the list, the chart and the log hold the same
// whole sets, numbered without a gap.
TEST_F(CyclicTests, ASuccessiveSetCutShortIsNeitherShownNorLogged) {
  for (int lost : {0, 2, 4}) {
    SCOPED_TRACE("reply " + std::to_string(lost) + " of the second set lost");
    fs::remove_all(dir);
    fs::create_directories(dir);
    Run(cyclic::kCS, [&](CCyclicTest& dlg) {
      sim::FaultRule silent;
      silent.command = sim::GroupGetCommand(sim::kMeasurePara);
      silent.skip = cyclic::kSuccessiveSamples + lost;
      silent.count = 1;
      simBus->AddFault(silent);
      Measure(dlg, 3 * cyclic::kSuccessiveSamples);
      simBus->ClearFaults();
      EXPECT_EQ(dlg.SampleCount() % cyclic::kSuccessiveSamples, 0) << dlg.SampleCount();
      const auto lines = dlg.DisplayLines();
      EXPECT_EQ(lines.size() % cyclic::kSuccessiveSamples, 0u);
      ASSERT_FALSE(dlg.LogPath().empty());
      std::vector<std::string> want;
      for (const auto& text : lines) want.push_back(text.substr(0, text.size() - 1));
      EXPECT_EQ(DataLines(dlg.LogPath()), want) << "what is shown is what is logged";
      dlg.EndDialog(ui::IDCANCEL);
    });
  }
}

// Closing puts the probe back into the measuring and averaging mode it was
// found in: after a run, and also when the dialog is closed without one.
TEST_F(CyclicTests, ClosingPutsBackTheModesTheProbeWasFoundIn) {
  const struct {
    const TCyclicMember* m;
    bool run;
  } cases[] = {{&cyclic::kCA, false}, {&cyclic::kCS, true}, {&cyclic::kCS, false}, {&cyclic::kCH, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.m->name) + (c.run ? " after a run" : " without a run"));
    // Found in measuring mode 0 with averaging mode 1 (CK).
    probe->Group(sim::kDeviceConfig).Set<uint8_t>(1, 0);
    probe->Group(sim::kApplPara).Set<uint8_t>(1, 1);
    Run(*c.m, [&](CCyclicTest& dlg) {
      ASSERT_TRUE(dlg.Opened());
      EXPECT_EQ(probe->Group(sim::kDeviceConfig).Get<uint8_t>(1), 2) << "mode C while the dialog is open";
      EXPECT_EQ(probe->Group(sim::kApplPara).Get<uint8_t>(1), c.m->averageMode);
      if (c.run) Measure(dlg, 3);
      dlg.PressEscape();
    });
    EXPECT_EQ(probe->Group(sim::kDeviceConfig).Get<uint8_t>(1), 0);
    EXPECT_EQ(probe->Group(sim::kApplPara).Get<uint8_t>(1), 1);
  }
  EXPECT_TRUE(busMessages.empty()) << busMessages.front();
}

}  // namespace
