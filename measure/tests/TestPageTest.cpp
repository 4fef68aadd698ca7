// The test page on the in-process simulator, driven as a user would through a
// scripted host: opening, single and cycled measurements, "Stop Cycle",
// "Clear Data", Calculate and Save.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "buslink/BusLinkHooks.h"
#include "kit/ProgDlg.h"
#include "kit/QRBBus.h"
#include "sim/SimLine.h"
#include "measure/TestPage.h"
#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"
#include "files/testing/TxtFileChecks.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSerial = 30000;
constexpr const char* kPort = "sim:30000;virtual";

using files::testing::ReadFile;

// The line formats, as the page must produce them.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

class TestPageTest : public ::testing::Test {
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
  }
  void TearDown() override {
    buslink::SetMessageHandler(previousHandler);
    bus.m_SerialPort.CloseSerialPort();
    sim::ForgetSimBuses();
  }

  // Opens the sheet modally and runs the script on its test page.
  int RunPage(const std::function<void(CTestPage&)>& script) {
    CTestSheet sheet(bus, kSerial, config);
    sheet.SetActivePage(1);  // the test page
    host.ExpectModal(0, [&](ui::Dialog&) { script(sheet.m_TestPage); });
    return sheet.DoModal();
  }

  // The probe's measurement record as it was last measured.
  TMeasurePara ProbeRecord() {
    TMeasurePara r{};
    uint8_t rx = 0, st = 0;
    EXPECT_TRUE(bus.m_Protocol.GetMeasurePara(&bus.m_SerialPort, kSerial, 255, 0, rx, st, sizeof r, &r));
    return r;
  }

  static std::vector<std::string> Row(CTestPage& page, int row) {
    std::vector<std::string> cells;
    auto& list = page.List(CTestPage::IDC_LIST);
    for (int c = 0; c < list.GetColumnCount(); ++c) cells.push_back(list.GetItemText(row, c));
    return cells;
  }

  ui::testing::ScriptedHost host;
  CQRBBus bus;
  TConfiguration config;
  std::shared_ptr<sim::Bus> simBus;
  sim::Probe* probe = nullptr;
  files::testing::TempDir temp{"kavra-measure-tp"};
  fs::path dir = temp.Path();
  buslink::MessageHandler previousHandler;
  std::vector<std::string> busMessages;
};

TEST_F(TestPageTest, OpeningPutsTheProbeIntoEventZeroAndCreatesTheColumns) {
  // Leave the probe in another event first.
  ASSERT_TRUE(bus.m_Protocol.SetModulToEvent(&bus.m_SerialPort, kSerial, 1));
  CTestSheet sheet(bus, kSerial, config);
  host.ExpectModal(0, [&](ui::Dialog& d) {
    EXPECT_EQ(d.Title(), "BasicBalancing&Test");
    ASSERT_NE(d.Find(ui::ID_APPLY_NOW), nullptr);
    EXPECT_FALSE(d.Find(ui::ID_APPLY_NOW)->Visible());
    EXPECT_EQ(d.GetDlgItemText(ui::IDCANCEL), "Close");
    ASSERT_EQ(sheet.GetPageCount(), 2);
    EXPECT_EQ(sheet.GetPage(0)->Title(), "Basic Balancing");
    EXPECT_EQ(sheet.GetPage(0)->ResourceId(), 149);
    EXPECT_EQ(sheet.GetPage(1)->Title(), "Test");
    EXPECT_EQ(sheet.GetPage(1)->ResourceId(), 159);
    ASSERT_TRUE(sheet.SetActivePage(1));
    d.Click(ui::IDCANCEL);
  });
  EXPECT_EQ(sheet.DoModal(), ui::IDCANCEL);
  const auto& columns = sheet.m_TestPage.List(CTestPage::IDC_LIST).Columns();
  const std::vector<std::pair<std::string, int>> expected = {
      {"No.", 30},         {"Time", 55},         {"Date", 70},        {"MesCnt", 50},         {"CalCnt", 58},
      {"ASICCnt", 58},     {"ASICTmp", 58},      {"t", 65},           {"tp", 65},             {"StdMst", 55},
      {"MatMst", 50},      {"TempMst", 60},      {"Moist", 55},       {"TDR", 45},            {"EC", 45},
      {"MeasMatTemp", 58}, {"CompMatTemp", 58},  {"Density", 58},     {"DryGravMoist", 58},   {"WetGravMoist", 58},
      {"Info2", 58}};
  ASSERT_EQ(columns.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(columns[i].title, expected[i].first);
    EXPECT_EQ(columns[i].width, expected[i].second);
  }
  EXPECT_EQ(probe->EventByte() & 0x7F, 0);
  EXPECT_TRUE(host.boxes.empty());
}

// The page measures in mode A; the probe goes back to the measuring and
// averaging mode it was found in when the sheet closes, whatever ran.
TEST_F(TestPageTest, ClosingPutsBackTheModesTheProbeWasFoundIn) {
  enum class Work { None, Single, Cycle };
  const struct {
    uint8_t mode, average;
    Work work;
  } cases[] = {{2, 0, Work::None}, {2, 0, Work::Single}, {2, 4, Work::Cycle}, {1, 1, Work::Single}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", average " + std::to_string(c.average) + ", work " +
                 std::to_string(int(c.work)));
    probe->Group(sim::kDeviceConfig).Set<uint8_t>(1, c.mode);
    probe->Group(sim::kApplPara).Set<uint8_t>(1, c.average);
    RunPage([&](CTestPage& page) {
      EXPECT_EQ(probe->Group(sim::kDeviceConfig).Get<uint8_t>(1), 0) << "mode A while the page is open";
      if (c.work == Work::Single) {
        ASSERT_TRUE(page.Click(CTestPage::IDC_SINGLE_MEASURE));
      }
      if (c.work == Work::Cycle) {
        host.CancelAtWait(4);
        host.AnswerNext(ui::IDYES);
        ASSERT_TRUE(page.Click(CTestPage::IDC_CYCLE_MEASURE));
      }
      if (c.work != Work::None) {
        EXPECT_GE(page.Lines().CsvCount(), 1u);
        host.ChooseFile((dir / ("Modes" + std::to_string(++n) + ".mes")).string());
        ASSERT_TRUE(page.Click(CTestPage::IDC_SAVE));
      }
      page.Sheet()->Click(ui::IDCANCEL);
    });
    EXPECT_EQ(probe->Group(sim::kDeviceConfig).Get<uint8_t>(1), c.mode);
    EXPECT_EQ(probe->Group(sim::kApplPara).Get<uint8_t>(1), c.average);
  }
  EXPECT_TRUE(busMessages.empty()) << busMessages.front();
}

TEST_F(TestPageTest, ProbeThatDoesNotAnswerLeavesThePageWithoutColumns) {
  sim::FaultRule silent;
  silent.kind = sim::FaultKind::kNoReply;
  simBus->AddFault(silent);
  RunPage([](CTestPage& page) { EXPECT_EQ(page.List(CTestPage::IDC_LIST).GetColumnCount(), 0); });
  EXPECT_FALSE(busMessages.empty());  // BusLink has said why
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(TestPageTest, SingleMeasurementGivesOneLineInEachListWithTheExactFormats) {
  probe->SetMedium(sim::Medium::Material(18.0f));
  RunPage([&](CTestPage& page) {
    ASSERT_TRUE(page.Click(CTestPage::IDC_SINGLE_MEASURE));
    const CMeasLines& lines = page.Lines();
    ASSERT_EQ(lines.DisplayCount(), 1u);
    ASSERT_EQ(lines.CsvCount(), 1u);

    const TMeasurePara r = ProbeRecord();
    const float density = 1.3951f;
    float tempMoist = r.TempMst < 0 ? 0.0f : r.TempMst;
    float moist = std::min(tempMoist + 15.641f - 11.211f * density, 100.0f);
    const float dry = moist / density;
    const float wet = dry / (dry / 100.0f + 1.0f);
    auto d = [](float v) { return static_cast<double>(v); };
    const char* when = "12:00:00   12-12-2025";
    EXPECT_EQ(lines.DisplayText(0),
              Printf("%d  %s  %d  %.3f  %.3f  %.2f  %.3f  %.3f  %.3f  %.3f  %.3f  %.3f  %.1f  %.2f  %.2f  %.4f  %.3f  "
                     "%.3f  %.3f  %.3f\n",
                     1, when, r.MesCount, d(r.CalCount), d(r.ASICCount), d(r.ASICTemp), d(r.t), d(r.tp), d(r.StdMst),
                     d(r.MatMst), d(tempMoist), d(moist), d(r.TDRLevel), d(r.MeasMatTemp), d(r.CompMatTemp),
                     d(density), d(dry), d(wet), d(r.EC), d(r.Info2)));
    const std::string english =
        Printf("%d, %s, %d, %.3f, %.3f, %.2f, %.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %.1f, %.2f, %.2f, %.4f, %.3f, "
               "%.3f, %.3f, %.3f\n",
               1, when, r.MesCount, d(r.CalCount), d(r.ASICCount), d(r.ASICTemp), d(r.t), d(r.tp), d(r.StdMst),
               d(r.MatMst), d(tempMoist), d(moist), d(r.TDRLevel), d(r.MeasMatTemp), d(r.CompMatTemp), d(density),
               d(dry), d(wet), d(r.EC), d(r.Info2));
    EXPECT_EQ(lines.EnglishText(0), english);
    std::string german = english;
    for (char& c : german) c = c == ',' ? ';' : c == '.' ? ',' : c;
    EXPECT_EQ(lines.GermanText(0), german);

    // One row; EC shown right after TDR.
    ASSERT_EQ(page.List(CTestPage::IDC_LIST).GetItemCount(), 1);
    const auto row = Row(page, 0);
    EXPECT_EQ(row[0], "1");
    EXPECT_EQ(row[1], "12:00:00");
    EXPECT_EQ(row[2], "12-12-2025");
    EXPECT_EQ(row[3], std::to_string(r.MesCount));
    EXPECT_EQ(row[12], Printf("%.3f", d(moist)));
    EXPECT_EQ(row[13], Printf("%.1f", d(r.TDRLevel)));
    EXPECT_EQ(row[14], Printf("%.3f", d(r.EC)));
    EXPECT_EQ(row[15], Printf("%.2f", d(r.MeasMatTemp)));
    EXPECT_EQ(row[17], "1.3951");
    EXPECT_EQ(row[20], Printf("%.3f", d(r.Info2)));
  });
  // The measurement ran under the progress window over the page.
  ASSERT_FALSE(host.modeless.empty());
  EXPECT_EQ(host.modeless[0].resourceId, CProgDlg::IDD);
  EXPECT_EQ(host.modeless[0].ownerId, CTestPage::IDD);
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(TestPageTest, NegativeMaterialTemperatureIsDecoded) {
  sim::Medium cold = sim::Medium::Material(10.0f);
  cold.temperature = -1.6f;
  probe->SetMedium(cold);
  RunPage([&](CTestPage& page) {
    ASSERT_TRUE(page.Click(CTestPage::IDC_SINGLE_MEASURE));
    // The probe sends -x as the 16-bit pattern of -10x, divided by 10.
    const float raw = ProbeRecord().CompMatTemp;
    ASSERT_GT(raw, 6000.0f);
    const long pattern = std::lround(raw * 10.0);
    const std::string expected = Printf("%.2f", -(65536 - pattern) / 10.0);
    const auto row = Row(page, 0);
    EXPECT_EQ(row[15], expected);
    EXPECT_EQ(row[16], expected);
    EXPECT_LT(std::atof(expected.c_str()), -1.0);
  });
}

TEST_F(TestPageTest, CycleStopsAfterStopCycleAndYesAndRebuildsTheListOnceMore) {
  uint64_t revisionAtStop = 0;
  RunPage([&](CTestPage& page) {
    // Each measurement handles the waiting messages twice (bar position, stop
    // check): the user presses "Stop Cycle" during the 2nd measurement and
    // answers No, then during the 4th and answers Yes.
    host.CancelAtWait(4);
    host.AnswerNext(ui::IDNO);
    host.AtWait(8, [&] {
      ui::Dialog* progress = host.TopModeless();
      ASSERT_NE(progress, nullptr);
      EXPECT_EQ(progress->GetDlgItemText(ui::IDCANCEL), "Stop Cycle");
      EXPECT_EQ(progress->FocusedControl(), ui::IDCANCEL);
      EXPECT_EQ(progress->GetDlgItemText(CProgDlg::IDC_PROGDLG_STATUS), "Now Measuring,Please Wait 5s ...");
      progress->Click(ui::IDCANCEL);
      revisionAtStop = page.List(CTestPage::IDC_LIST).Revision();
    });
    host.AnswerNext(ui::IDYES);
    ASSERT_TRUE(page.Click(CTestPage::IDC_CYCLE_MEASURE));
    EXPECT_FALSE(page.Cycling());
    // The 2nd measurement went on after No; the 4th was not taken.
    EXPECT_EQ(page.Lines().DisplayCount(), 3u);
    auto& list = page.List(CTestPage::IDC_LIST);
    EXPECT_NE(list.Revision(), revisionAtStop);
    ASSERT_EQ(list.GetItemCount(), 3);
    for (int row = 0; row < 3; ++row) {
      EXPECT_EQ(list.GetItemText(row, 0), std::to_string(row + 1));
      // Newest first: row 0 shows the 3rd line.
      EXPECT_EQ(list.GetItemText(row, 3), measline::SplitWords(page.Lines().DisplayText(2 - row))[3]);
    }
  });
  ASSERT_EQ(host.boxes.size(), 2u);
  for (const auto& box : host.boxes) {
    EXPECT_EQ(box.text, "Are you sure to stop?");
    EXPECT_EQ(box.buttons, ui::Buttons::YesNo);
    EXPECT_EQ(box.defaultAnswer, ui::IDNO);
  }
}

// "Stop Cycle" pressed in the middle of a reading, as the user does while the
// bus waits: the question is asked then, inside the exchange, and the reading
// goes on. Its answer is taken when the reading is over: given meanwhile, it
// counts at once; still open, the page waits for it (nothing runs on the bus
// then) and acts on it.
TEST_F(TestPageTest, StopCycleDuringAReadingAsksAtOnceAndTheReadingEndsBehindTheQuestion) {
  enum class During { Yes, No, Nothing };  // what the user answers during the reading
  struct Case {
    const char* what;
    During during;
    int atCheck;       // the answer given while the page waits for it (0: it does not wait)
    int presses;       // presses in a row during the reading (a second one while the question is open)
    size_t readings;   // readings made; after No, a press in the 4th reading answered Yes ends the cycle
    size_t questions;
  };
  const Case cases[] = {
      {"Yes given during the reading stops after it", During::Yes, 0, 1, 2, 1},
      {"No given during the reading lets the cycle go on", During::No, 0, 1, 4, 2},
      {"unanswered: the page waits, then Yes stops", During::Nothing, ui::IDYES, 1, 2, 1},
      {"unanswered: the page waits, then No goes on", During::Nothing, ui::IDNO, 1, 4, 2},
      {"a second press while the question is open asks nothing more", During::Nothing, ui::IDYES, 2, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.Clear();
    host.answerWaits = 0;
    struct Seen {
      int pressedIn = 0;            // the reading the first press was made in
      int repliesAfterPress = 0;    // replies of that reading after the press
      bool lastWasReply = false;    // the bus's last event was a reply
      size_t linesAtWait = 0;
      int rowsAtWait = 0;
      std::string statusAtWait;
    } seen;
    CTestPage* thePage = nullptr;
    const auto press = [&] {
      ui::Dialog* progress = host.TopModeless();
      ASSERT_NE(progress, nullptr);
      ASSERT_TRUE(progress->Click(ui::IDCANCEL));
    };
    const buslink::TrafficObserver previous = buslink::SetTrafficObserver([&](const buslink::TrafficEvent& e) {
      const int reading = host.TopModeless() ? static_cast<int>(host.modeless.size()) : 0;
      if (e.direction == buslink::TrafficDirection::Sent) {
        seen.lastWasReply = false;
        // The user presses in the 2nd reading once its first frame is out
        // (twice in a row for the case with a second press); the question
        // is left open, to be answered as the case says.
        if (reading == 2 && !seen.pressedIn) {
          seen.pressedIn = reading;
          host.LeaveNextQuestionOpen();
          for (int i = 0; i < c.presses; ++i) press();
          EXPECT_TRUE(host.QuestionOpen()) << "the question is on the screen while the reading goes on";
        }
        // After No the cycle runs on; a press in the 4th reading, answered
        // Yes at once, ends it.
        if (reading == 4 && c.readings == 4 && host.boxes.size() == 1) {
          host.AnswerNext(ui::IDYES);
          press();
        }
      } else if (e.direction == buslink::TrafficDirection::Verdict) {
        seen.lastWasReply = true;
        if (seen.pressedIn && reading == seen.pressedIn) {
          ++seen.repliesAfterPress;
          if (c.during != During::Nothing && host.QuestionOpen())
            host.AnswerOpenQuestion(c.during == During::Yes ? ui::IDYES : ui::IDNO);
        }
      }
    });
    host.whileWaitingForAnswer = [&] {
      EXPECT_TRUE(seen.lastWasReply) << "the page waits only once the reading is over";
      ASSERT_NE(thePage, nullptr);
      seen.linesAtWait = thePage->Lines().DisplayCount();
      seen.rowsAtWait = thePage->List(CTestPage::IDC_LIST).GetItemCount();
      if (ui::Dialog* progress = host.TopModeless())
        seen.statusAtWait = progress->GetDlgItemText(CProgDlg::IDC_PROGDLG_STATUS);
      if (c.atCheck) host.AnswerOpenQuestion(c.atCheck);
    };
    RunPage([&](CTestPage& page) {
      thePage = &page;
      ASSERT_TRUE(page.Click(CTestPage::IDC_CYCLE_MEASURE));
      EXPECT_FALSE(page.Cycling());
      EXPECT_EQ(page.Lines().DisplayCount(), c.readings);
      EXPECT_EQ(page.List(CTestPage::IDC_LIST).GetItemCount(), static_cast<int>(c.readings));
    });
    buslink::SetTrafficObserver(previous);
    host.whileWaitingForAnswer = nullptr;
    EXPECT_EQ(seen.pressedIn, 2);
    EXPECT_GT(seen.repliesAfterPress, 0) << "the reading went on after the press";
    EXPECT_EQ(host.boxes.size(), c.questions);
    for (const auto& box : host.boxes) {
      EXPECT_EQ(box.text, "Are you sure to stop?");
      EXPECT_EQ(box.buttons, ui::Buttons::YesNo);
      EXPECT_EQ(box.icon, ui::Icon::Question);
      EXPECT_EQ(box.defaultAnswer, ui::IDNO);
    }
    EXPECT_FALSE(host.QuestionOpen());
    EXPECT_EQ(host.questionsTakenAway, 0);
    if (c.atCheck) {
      EXPECT_EQ(host.answerWaits, 1);
      // The page waited with the reading's window still up and the pressed
      // reading's line already shown.
      EXPECT_EQ(seen.statusAtWait, "Now Measuring,Please Wait 5s ...");
      EXPECT_EQ(seen.linesAtWait, 2u);
      EXPECT_EQ(seen.rowsAtWait, 2);
    } else {
      EXPECT_EQ(host.answerWaits, 0) << "an answer given during the reading is not waited for";
    }
  }
}

TEST_F(TestPageTest, ZeroDensityRefusesTheLineAndStopsTheCycle) {
  RunPage([&](CTestPage& page) {
    ASSERT_TRUE(page.SetText(CTestPage::IDC_DENSITY, "0"));
    ASSERT_TRUE(page.Click(CTestPage::IDC_SINGLE_MEASURE));
    EXPECT_EQ(page.Lines().CsvCount(), 0u);
    host.CancelAtWait(20);  // would stop a cycle that went on anyway
    ASSERT_TRUE(page.Click(CTestPage::IDC_CYCLE_MEASURE));
    EXPECT_EQ(page.Lines().CsvCount(), 0u);
    EXPECT_LT(host.waits, 20);
  });
  EXPECT_EQ(host.Texts(),
            (std::vector<std::string>{"#1201,The density can not be zero!", "#1201,The density can not be zero!"}));
}

TEST_F(TestPageTest, ClearDataRestartsTheDisplayNumberingOnly) {
  const fs::path mes = dir / "TestMeas30000.mes";
  RunPage([&](CTestPage& page) {
    ASSERT_TRUE(page.Click(CTestPage::IDC_SINGLE_MEASURE));
    ASSERT_TRUE(page.Click(CTestPage::IDC_SINGLE_MEASURE));
    ASSERT_TRUE(page.Click(CTestPage::IDC_CLEAR_DATA));
    EXPECT_EQ(page.List(CTestPage::IDC_LIST).GetItemCount(), 0);
    ASSERT_TRUE(page.Click(CTestPage::IDC_SINGLE_MEASURE));
    EXPECT_EQ(page.List(CTestPage::IDC_LIST).GetItemCount(), 1);
    host.ChooseFile(mes.string());
    ASSERT_TRUE(page.Click(CTestPage::IDC_SAVE));
  });
  auto dataLines = [](const fs::path& p) {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(p));
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != ';' && line.rfind("No", 0) != 0) out.push_back(line);
    return out;
  };
  const auto display = dataLines(mes);
  const auto english = dataLines(dir / "TestMeas30000-EN.csv");
  const auto german = dataLines(dir / "TestMeas30000-DE.csv");
  ASSERT_EQ(display.size(), 1u);
  ASSERT_EQ(english.size(), 3u);
  ASSERT_EQ(german.size(), 3u);
  EXPECT_EQ(display[0].substr(0, 3), "1  ");
  EXPECT_EQ(english[2].substr(0, 3), "3, ");
  EXPECT_EQ(german[2].substr(0, 3), "3; ");
}

// The question on closing counts the lines the table shows that no save has
// taken: lines cleared from the table (by "Clear Data" or a new cycle) are
// not among them, lines saved before are not either.
TEST_F(TestPageTest, ClosingQuestionCountsTheTableLinesNotSaved) {
  struct Case {
    const char* name;
    std::function<void(CTestPage&)> steps;
    size_t tableRows;
    std::string unsaved;
  };
  auto measure = [](CTestPage& page, int times) {
    for (int i = 0; i < times; ++i) ASSERT_TRUE(page.Click(CTestPage::IDC_SINGLE_MEASURE));
  };
  const fs::path mes = dir / "TestMeas30000.mes";
  const Case cases[] = {
      {"a cycle after a single measurement",
       [&](CTestPage& page) {
         measure(page, 1);
         host.CancelAtWait(2 * 9 + 2);  // at the stop check of measurement 10
         host.AnswerNext(ui::IDYES);
         ASSERT_TRUE(page.Click(CTestPage::IDC_CYCLE_MEASURE));
       },
       9, "9 measurement lines are not saved."},
      {"one line after a save",
       [&](CTestPage& page) {
         measure(page, 2);
         host.ChooseFile(mes.string());
         ASSERT_TRUE(page.Click(CTestPage::IDC_SAVE));
         measure(page, 1);
       },
       3, "1 measurement line is not saved."},
      {"lines cleared from the table",
       [&](CTestPage& page) {
         measure(page, 2);
         ASSERT_TRUE(page.Click(CTestPage::IDC_CLEAR_DATA));
       },
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    bool stayed = false;
    RunPage([&](CTestPage& page) {
      c.steps(page);
      ASSERT_EQ(page.List(CTestPage::IDC_LIST).GetItemCount(), static_cast<int>(c.tableRows));
      EXPECT_EQ(page.UnsavedResults(), c.unsaved);
      host.Clear();
      if (!c.unsaved.empty()) host.AnswerNext(ui::IDCANCEL);  // the question is cancelled: the page stays
      page.Sheet()->PressEscape();
      stayed = !page.Sheet()->Ended();
    });
    if (c.unsaved.empty()) {
      EXPECT_TRUE(host.boxes.empty()) << host.Texts()[0];
      EXPECT_FALSE(stayed);
    } else {
      EXPECT_TRUE(stayed);
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].text.substr(0, c.unsaved.size() + 1), c.unsaved + "\n") << host.boxes[0].text;
    }
  }
}

// Closing with lines not saved offers to save them: Yes saves through the
// page's "Save" and closes once they are saved (a file dialog cancelled
// keeps the sheet open), No drops them, Cancel stays.
TEST_F(TestPageTest, ClosingWithUnsavedLinesOffersToSaveThem) {
  const fs::path mes = dir / "TestMeas30000.mes";
  const std::string question = ui::Dialog::SaveQuestion("2 measurement lines are not saved.");
  struct Case {
    const char* name;
    int answer;
    bool chooseFile;
    bool closed;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"Yes, file chosen", ui::IDYES, true, true, {question}},
      {"Yes, file dialog cancelled", ui::IDYES, false, false, {question, "#4102,Failed to get file name!"}},
      {"No", ui::IDNO, false, true, {question}},
      {"Cancel", ui::IDCANCEL, false, false, {question}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(mes);
    bool closed = false;
    RunPage([&](CTestPage& page) {
      ASSERT_TRUE(page.Click(CTestPage::IDC_SINGLE_MEASURE));
      ASSERT_TRUE(page.Click(CTestPage::IDC_SINGLE_MEASURE));
      host.Clear();
      host.AnswerNext(c.answer);
      if (c.answer == ui::IDYES) {
        if (c.chooseFile) host.ChooseFile(mes.string());
        else host.CancelFile();
      }
      page.Sheet()->PressEscape();
      closed = page.Sheet()->Ended();
    });
    EXPECT_EQ(closed, c.closed);
    EXPECT_EQ(host.Texts(), c.texts);
    ASSERT_FALSE(host.boxes.empty());
    EXPECT_EQ(host.boxes[0].buttons, ui::Buttons::YesNoCancel);
    EXPECT_EQ(fs::exists(mes), c.chooseFile);
  }
}

// The balancing page's measured points are results too: closing the sheet
// with points not in a saved coefficient set asks first. Yes calculates the
// set and writes Basic<serial>.bal, No drops the points, Cancel stays; a set
// that cannot be calculated keeps the sheet open. With lines of the test page
// not saved as well, the one question names both.
TEST_F(TestPageTest, ClosingWithMeasuredBalancingPointsAsksAndYesSavesTheSet) {
  config.BalancingCoefFolder = dir.string();
  const fs::path bal = dir / "Basic30000.bal";
  const fs::path mes = dir / "TestMeas30000.mes";
  const std::string two = "2 measured points are not saved in a coefficient file.";
  struct Case {
    const char* name;
    int points;       // measured on the balancing page, air then water
    bool savedFirst;  // "<Calculated> --> <In File>" before closing
    bool testLine;    // a line measured on the test page too
    int answer;       // to the question, where one comes
    bool closed;
    bool balWritten;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"Cancel stays", 2, false, false, ui::IDCANCEL, false, false, {ui::Dialog::SaveQuestion(two)}},
      {"No drops the points", 2, false, false, ui::IDNO, true, false, {ui::Dialog::SaveQuestion(two)}},
      {"Yes saves the set", 2, false, false, ui::IDYES, true, true, {ui::Dialog::SaveQuestion(two)}},
      {"saved: nothing to ask", 2, true, false, 0, true, true, {}},
      {"one point, no set: stays", 1, false, false, ui::IDYES, false, false,
       {ui::Dialog::SaveQuestion("1 measured point is not saved in a coefficient file."),
        CBalancingCore::kMsgTwoPoints}},
      {"both pages, Yes saves both", 2, false, true, ui::IDYES, true, true,
       {ui::Dialog::SaveQuestion(two + "\n1 measurement line is not saved.")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(bal);
    fs::remove(mes);
    host.Clear();
    bool closed = false;
    CTestSheet sheet(bus, kSerial, config);
    sheet.SetActivePage(0);
    host.ExpectModal(0, [&](ui::Dialog&) {
      CBasicBalancePage& page = sheet.m_BalancePage;
      ASSERT_TRUE(page.Select(CBasicBalancePage::IDC_PRESETS, 1));  // "air and water"
      const sim::Medium media[] = {sim::Medium::Air(), sim::Medium::Water()};
      for (int i = 0; i < c.points; ++i) {
        ASSERT_TRUE(page.ClickRow(CBasicBalancePage::IDC_REF_LIST, i));
        probe->SetMedium(media[i]);
        ASSERT_TRUE(page.Click(CBasicBalancePage::IDC_DO_MEASUREMENT));
      }
      if (c.savedFirst) {
        ASSERT_TRUE(page.Click(CBasicBalancePage::IDC_CALCULATE));
        ASSERT_TRUE(page.Click(CBasicBalancePage::IDC_CALC_TO_FILE));
      }
      if (c.testLine) {
        ASSERT_TRUE(sheet.SetActivePage(1));
        ASSERT_TRUE(sheet.m_TestPage.Click(CTestPage::IDC_SINGLE_MEASURE));
        host.ChooseFile(mes.string());
      }
      host.Clear();
      if (c.answer) host.AnswerNext(c.answer);
      sheet.PressEscape();
      closed = sheet.Ended();
    });
    sheet.DoModal();
    EXPECT_EQ(closed, c.closed);
    EXPECT_EQ(host.Texts(), c.texts);
    if (!host.boxes.empty()) {
      EXPECT_EQ(host.boxes[0].buttons, ui::Buttons::YesNoCancel);
    }
    EXPECT_EQ(fs::exists(bal), c.balWritten);
    EXPECT_EQ(fs::exists(mes), c.testLine && c.answer == ui::IDYES);
  }
}

TEST_F(TestPageTest, SaveWritesThreeFilesWithHeadersCrLfAndDecimalCommas) {
  const fs::path mes = dir / "TestMeas30000.mes";
  probe->SetMedium(sim::Medium::Material(22.0f));
  RunPage([&](CTestPage& page) {
    ASSERT_TRUE(page.Click(CTestPage::IDC_SINGLE_MEASURE));
    ASSERT_TRUE(page.Click(CTestPage::IDC_SINGLE_MEASURE));
    host.ChooseFile(mes.string());
    ASSERT_TRUE(page.Click(CTestPage::IDC_SAVE));
    EXPECT_EQ(page.Lines().CsvCount(), 2u);  // the lists stay as they are
  });
  ASSERT_EQ(host.fileDialogs.size(), 1u);
  EXPECT_FALSE(host.fileDialogs[0].open);
  EXPECT_EQ(host.fileDialogs[0].fileName, (dir / "TestMeas30000.mes").string());
  struct Expect {
    fs::path path;
    const char* header;
    char separator;
  } files[] = {
      {mes,
       "; No   Time   Date  MeasCount  CalcuCount CountASICTC  ASICTemp t  tp  StdMoist  MatMoist TempMoist Moist "
       "TDR  MeasMatTemp  CompMatTemp Density DryGravMoist WetGravMoist EC Info2",
       ' '},
      {dir / "TestMeas30000-EN.csv",
       "No, TimeDate, MeasCount, CalcuCount, CountASICTC, ASICTemp, t, tp, StdMoist, "
       "MatMoist,TempMoist,Moist,TDR,MeasMatTemp,CompMatTemp,Density,DryGravMoist,WetGravMoist,EC,Info2",
       ','},
      {dir / "TestMeas30000-DE.csv",
       "No; TimeDate; MeasCount; CalcuCount; CountASICTC; ASICTemp; t; tp; StdMoist; "
       "MatMoist;TempMoist;Moist;TDR;MeasMatTemp;CompMatTemp;Density;DryGravMoist;WetGravMoist;EC;Info2",
       ';'},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.path.string());
    const std::string text = ReadFile(f.path);
    // Every line ends in CR LF, and there is no other line end.
    size_t lf = 0, crlf = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') ++lf;
      if (text[i] == '\n' && i > 0 && text[i - 1] == '\r') ++crlf;
      if (text[i] == '\r') {
        EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n');
      }
    }
    EXPECT_EQ(lf, 10u);
    EXPECT_EQ(crlf, lf);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.size() - 1));
    ASSERT_EQ(lines.size(), 10u);
    // The header at the scripted host's time.
    files::testing::ExpectStandardHeader(lines, f.path.string(), "2025-12-12 12:00:00");
    EXPECT_EQ(lines[7], f.header);
    for (int i = 8; i < 10; ++i) {
      const std::string& line = lines[static_cast<size_t>(i)];
      EXPECT_EQ(line.substr(0, 1), std::to_string(i - 7));
      if (f.separator == ';') {
        EXPECT_EQ(line.find('.'), std::string::npos) << line;
        EXPECT_NE(line.find("; 1,3951; "), std::string::npos) << line;
      } else if (f.separator == ',') {
        EXPECT_NE(line.find(", 1.3951, "), std::string::npos) << line;
      } else {
        EXPECT_NE(line.find("  1.3951  "), std::string::npos) << line;
      }
    }
  }
}

TEST_F(TestPageTest, SaveStopsAtTheFirstFileThatFails) {
  RunPage([&](CTestPage& page) {
    ASSERT_TRUE(page.Click(CTestPage::IDC_SINGLE_MEASURE));
    host.CancelFile();
    ASSERT_TRUE(page.Click(CTestPage::IDC_SAVE));
  });
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{"#4102,Failed to get file name!"})) << "the cancel, once";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 0);
}

TEST_F(TestPageTest, CalculateFromTheCountRepeatsTheProbesChain) {
  probe->SetMedium(sim::Medium::Material(25.0f));
  // The calculation always divides by 1; so must the probe for the same chain.
  probe->Group(sim::kDeviceConfig).Set<uint8_t>(2, 1);
  RunPage([&](CTestPage& page) {
    ASSERT_TRUE(page.Click(CTestPage::IDC_SINGLE_MEASURE));
    const TMeasurePara r = ProbeRecord();
    ASSERT_LT(r.CompMatTemp, 6000.0f);
    // The same count, ASIC temperature and material temperature, exactly.
    ASSERT_TRUE(page.Click(CTestPage::IDC_RADIO_MEASCOUNT));
    ASSERT_TRUE(page.SetText(CTestPage::IDC_INPUT, std::to_string(r.MesCount)));
    ASSERT_TRUE(page.SetText(CTestPage::IDC_ASIC_TEMP, Printf("%.9g", static_cast<double>(r.ASICTemp))));
    ASSERT_TRUE(page.SetText(CTestPage::IDC_MAT_TEMP, Printf("%.9g", static_cast<double>(r.CompMatTemp))));
    ASSERT_TRUE(page.Click(CTestPage::IDC_CALCULATE));
    EXPECT_TRUE(page.CalibrationRead());
    ASSERT_EQ(page.Lines().DisplayCount(), 2u);
    const auto measured = measline::SplitWords(page.Lines().DisplayText(0));
    const auto calculated = measline::SplitWords(page.Lines().DisplayText(1));
    // MeasCount, CalcuCount, CountASICTC, ASICTemp, t, tp, StdMoist, MatMoist,
    // TempMoist, Moist, then CompMatTemp and the gravimetric moistures.
    for (int w : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 18}) {
      EXPECT_EQ(calculated[static_cast<size_t>(w)], measured[static_cast<size_t>(w)]) << "word " << w;
    }
    EXPECT_EQ(calculated[13], "0.0");   // TDR
    EXPECT_EQ(calculated[14], "0.00");  // MeasMatTemp
    // Newest first in the list.
    EXPECT_EQ(page.List(CTestPage::IDC_LIST).GetItemText(0, 5), calculated[5]);
  });
  EXPECT_TRUE(host.boxes.empty());
  // The calculation ran under "Please Wait...".
  ASSERT_EQ(host.modeless.size(), 2u);
  EXPECT_EQ(host.modeless[1].resourceId, 158);
}

TEST_F(TestPageTest, CalculateModesLeaveTheEarlierPlacesZero) {
  // A count divisor of 4 in the probe changes nothing: the calculation takes 1.
  probe->Group(sim::kDeviceConfig).Set<uint8_t>(2, 4);
  RunPage([&](CTestPage& page) {
    ASSERT_TRUE(page.SetText(CTestPage::IDC_INPUT, "5000.7"));
    ASSERT_TRUE(page.Click(CTestPage::IDC_CALCULATE));
    ASSERT_EQ(page.CalibrationRecord().CountDivisor, 1);
    ASSERT_TRUE(page.Click(CTestPage::IDC_RADIO_TP));
    ASSERT_TRUE(page.SetText(CTestPage::IDC_INPUT, "250"));
    ASSERT_TRUE(page.SetText(CTestPage::IDC_MAT_TEMP, "18.5"));
    ASSERT_TRUE(page.Click(CTestPage::IDC_CALCULATE));
    ASSERT_EQ(page.Lines().DisplayCount(), 2u);
    const auto count = measline::SplitWords(page.Lines().DisplayText(0));
    EXPECT_EQ(count[3], "5000");
    EXPECT_EQ(count[4], "5000.000");
    EXPECT_EQ(count[6], "50.00");
    EXPECT_EQ(count[15], "25.00");
    const auto tp = measline::SplitWords(page.Lines().DisplayText(1));
    const std::vector<std::string> zeros = {"0", "0.000", "0.000", "0.00", "0.000"};
    for (size_t w = 0; w < zeros.size(); ++w) EXPECT_EQ(tp[3 + w], zeros[w]) << "word " << 3 + w;
    EXPECT_EQ(tp[8], "250.000");
    EXPECT_EQ(tp[15], "18.50");
    EXPECT_NE(tp[9], "0.000");  // the standard polynomial of the probe
  });
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(TestPageTest, FailedCalibrationReadCalculatesNothingAndIsTriedAgain) {
  sim::FaultRule fault;
  fault.kind = sim::FaultKind::kNoReply;
  fault.command = 14;  // device calibration: the record breaks off after the count divisor
  fault.count = 1;
  simBus->AddFault(fault);
  RunPage([&](CTestPage& page) {
    ASSERT_TRUE(page.Click(CTestPage::IDC_CALCULATE));
    EXPECT_FALSE(page.CalibrationRead());
    EXPECT_EQ(page.Lines().CsvCount(), 0u);
    ASSERT_TRUE(page.Click(CTestPage::IDC_CALCULATE));
    EXPECT_TRUE(page.CalibrationRead());
    EXPECT_EQ(page.Lines().CsvCount(), 1u);
    EXPECT_NE(page.CalibrationRecord().tFactor, 0.0f);
  });
  EXPECT_EQ(host.Texts(), std::vector<std::string>{"#1202,Failed to get all calibration coefficients!"});
  EXPECT_FALSE(busMessages.empty());
}

TEST_F(TestPageTest, LongCycleKeepsTheListToTheNewestLinesAndSavesThemAll) {
  const int taken = CTestPage::kMaxListRows + 50;
  const fs::path mes = dir / "TestMeas30000.mes";
  RunPage([&](CTestPage& page) {
    host.CancelAtWait(2 * taken + 2);  // at the stop check of measurement taken + 1
    host.AnswerNext(ui::IDYES);
    ASSERT_TRUE(page.Click(CTestPage::IDC_CYCLE_MEASURE));
    ASSERT_EQ(page.Lines().DisplayCount(), static_cast<size_t>(taken));
    auto& list = page.List(CTestPage::IDC_LIST);
    ASSERT_EQ(list.GetItemCount(), CTestPage::kMaxListRows);
    const int last = CTestPage::kMaxListRows - 1;
    EXPECT_EQ(list.GetItemText(0, 0), "1");
    EXPECT_EQ(list.GetItemText(last, 0), std::to_string(CTestPage::kMaxListRows));
    EXPECT_EQ(list.GetItemText(0, 3), measline::SplitWords(page.Lines().DisplayText(taken - 1))[3]);
    for (int row : {0, 1, 500, last}) {
      const auto words = measline::SplitWords(page.Lines().DisplayText(static_cast<size_t>(taken - 1 - row)));
      EXPECT_EQ(list.GetItemText(row, 3), words[3]) << row;
      EXPECT_EQ(list.GetItemText(row, 7), words[7]) << row;
      EXPECT_EQ(list.GetItemText(row, 14), words[19]) << row;  // EC
    }
    host.ChooseFile(mes.string());
    ASSERT_TRUE(page.Click(CTestPage::IDC_SAVE));
  });
  const std::string text = ReadFile(mes);
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 8u + static_cast<size_t>(taken));
}

}  // namespace
