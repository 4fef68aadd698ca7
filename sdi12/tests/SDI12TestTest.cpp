// Dialog 212 "SDI-12 Test" (rows, runs, "Stop Cycle", the cycle log and Save)
// and dialog 191 "SDI12 Test with Address 1".
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <sstream>

#include "kit/Operations.h"
#include "sdi12/Operations.h"
#include "sdi12/SDI12Test.h"
#include "sdi12/SDI12AddressOneTest.h"
#include "sdi12/tests/Sdi12Bench.h"
#include "files/testing/TestFiles.h"
#include "files/testing/TxtFileChecks.h"

namespace {

using sdi12::testing::Sdi12Bench;

// Lines splits a file on CR LF. A tail without CR LF is reported as a failure and dropped:
// "a\r\nb" gives {"a"} and one failure.
std::vector<std::string> Lines(const std::filesystem::path& path) {
  const std::string text = files::testing::ReadFile(path);
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "every line ends in CR LF: " << path;
    if (end == std::string::npos) break;
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// Expected stamps are built in local time so they can be compared with file names and rows. The
// 64-byte buffer holds every format used here.
std::string LocalTime(std::time_t t, const char* format) {
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &local);
  return buf;
}

class SDI12TestTest : public ::testing::Test {
 protected:
  // The constructor opens com3 for SDI-12 and fills three table entries the way the probe list
  // leaves them: the address at ProbeName[18], the serial number, and a count of 3.
  SDI12TestTest() {
    t.OpenSdi12();
    // The probe table as the SDI-12 probe list fills it.
    const char addresses[] = {'1', '5', '7'};
    const uint32_t serials[] = {31001, 31005, 31007};
    for (int i = 0; i < 3; ++i) {
      t.bus.m_SysPara[i].ProbeName[18] = addresses[i];
      t.bus.m_SysPara[i].SerialNo = serials[i];
    }
    t.bus.m_ProbeCount = 3;
  }
  void Run(const std::function<void(CSDI12Test&)>& script) {
    CSDI12Test dlg(t.bus, t.config);
    t.host.ExpectModal(CSDI12Test::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }
  // Presses "Stop Cycle" once the run has `rows` text rows and answers Yes.
  void StopAt(CSDI12Test& d, size_t rows, std::function<void()> before = {}) {
    // The stop question is answered Yes every time it appears.
    t.host.AnswerWhen(CSDI12Test::kMsgSureToStop, ui::IDYES);
    // All the wait callbacks share pressed, so Escape is pressed once although thousands of
    // callbacks are registered.
    auto pressed = std::make_shared<bool>(false);
    for (int i = 1; i < 5000; ++i)
      t.host.AtWait(i, [this, &d, rows, pressed, before] {
        // Every wait before the row count is reached does nothing.
        if (*pressed || d.TextRows().size() < rows) return;
        *pressed = true;
        if (before) before();
        // Escape goes to the topmost modeless window, which is the one that leads to
        // kMsgSureToStop.
        if (ui::Dialog* progress = t.host.TopModeless()) progress->PressEscape();
      });
  }
  // Logs lists everything in the measuring data folder, so its size is the number of files the
  // runs wrote.
  std::vector<std::filesystem::path> Logs() {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(t.folder)) out.push_back(e.path());
    return out;
  }
  Sdi12Bench t{{"31001@1", "31005@5", "31007@7"}};
};

TEST_F(SDI12TestTest, TwoCyclesNumberSixRowsAndOneLogHoldsThemAll) {
  Run([&](CSDI12Test& d) {
    EXPECT_EQ(d.Title(), "SDI-12 Test");
    EXPECT_FALSE(d.Ctl(CSDI12Test::IDC_START_COMPARE).Visible());
    // Six rows are three probes times two cycles.
    StopAt(d, 6);
    ASSERT_TRUE(d.Click(CSDI12Test::IDC_MEASURE));
    ASSERT_EQ(d.TextRows().size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(d.TextRows()[i].rfind(std::to_string(i + 1) + "  ", 0), 0u);
    const ui::ReportList& list = d.List(CSDI12Test::IDC_LIST);
    ASSERT_EQ(list.GetItemCount(), 6);
    EXPECT_EQ(list.GetItemText(0, 0), "1");
    // The list shows the newest row first. Row 0 is the sixth measurement (the third probe,
    // address 7) and row 5 is the first.
    EXPECT_EQ(list.GetItemText(0, 3), "7");  // the newest row: the third probe
    EXPECT_EQ(list.GetItemText(0, 4), "31007");
    EXPECT_EQ(list.GetItemText(5, 3), "1");
    EXPECT_EQ(list.GetItemText(0, 8), "");   // "Result" stays empty
    // The stop question is the only message; the log is written without asking.
    EXPECT_EQ(t.host.Texts(), std::vector<std::string>{CSDI12Test::kMsgSureToStop});

    // One file for the run, with every row of it.
    const auto logs = Logs();
    ASSERT_EQ(logs.size(), 1u);
    const std::string stamp = LocalTime(t.host.Now(), "-%Y%m%d%H%M%S");
    // The log name joins the first probe's serial number and the time of the run.
    EXPECT_EQ(logs[0].filename(), "SDI12Test31001" + stamp + ".mes");
    const auto lines = Lines(logs[0]);
    files::testing::ExpectStandardHeader(lines, logs[0].string(), LocalTime(t.host.Now(), "%Y-%m-%d %H:%M:%S"));
    ASSERT_EQ(lines.size(), 7u + 1u + 6u);
    EXPECT_EQ(lines[7], "; No   Time   Date  Moist MatTemp  EC-Kavra");
    EXPECT_EQ(lines[13] + "\n", d.TextRows()[5]);

    // "Single Measure" starts the text rows again; the CSV rows count on.
    t.host.Clear();
    // "Single Measure" starts the text rows at 1 again for the three probes. The English and
    // German CSV rows keep counting, from 7 to 9, and no file is written.
    ASSERT_TRUE(d.Click(CSDI12Test::IDC_SINGLE));
    ASSERT_EQ(d.TextRows().size(), 3u);
    EXPECT_EQ(d.TextRows()[0].rfind("1  ", 0), 0u);
    ASSERT_EQ(d.EnglishRows().size(), 9u);
    EXPECT_EQ(d.EnglishRows()[6].rfind("7, ", 0), 0u);
    EXPECT_EQ(d.GermanRows()[8].rfind("9; ", 0), 0u);
    EXPECT_EQ(Logs().size(), 1u);  // no file
  });
}

TEST_F(SDI12TestTest, RowFormsAndTheGermanDecimalCommas) {
  Run([&](CSDI12Test& d) {
    const std::time_t when = t.host.Now();
    // AppendRows adds one row in each form. Numbers get two decimals, so 12.5 shows as 12.50. The
    // address character, even 'a', passes through unchanged.
    d.AppendRows(when, '5', 31005, 12.5f, 23.45f, 0.5f);
    d.AppendRows(when, 'a', 31001, -1.6f, -0.004f, 100.0f);
    const std::string hms = LocalTime(when, "%H:%M:%S"), dmy = LocalTime(when, "%d-%m-%Y");
    EXPECT_EQ(d.TextRows()[0], "1  " + hms + "  " + dmy + "  5  31005  12.50  23.45  0.50\n");
    EXPECT_EQ(d.EnglishRows()[0], "1, " + hms + ", " + dmy + ", 5, 31005, 12.50, 23.45, 0.50\n");
    EXPECT_EQ(d.GermanRows()[0], "1; " + hms + "; " + dmy + "; 5; 31005; 12,50; 23,45; 0,50\n");
    // German rows use semicolons and decimal commas, and -0.004 rounds to "-0,00".
    EXPECT_EQ(d.GermanRows()[1], "2; " + hms + "; " + dmy + "; a; 31001; -1,60; -0,00; 100,00\n");
  });
}

TEST_F(SDI12TestTest, FortyRowsShowAsThirtyDuringTheRunAndAllFortyAfterIt) {
  // With one probe each cycle gives one row, so 40 rows take 40 cycles.
  t.bus.m_ProbeCount = 1;
  Run([&](CSDI12Test& d) {
    int shownDuringRun = -1;
    // Each row gets its own second, so the order can be seen.
    const std::time_t base = t.host.Now();
    // At each wait the clock is set to the start time plus the current row count, so each row gets
    // its own second and the time column shows their order.
    for (int i = 1; i < 5000; ++i) t.host.AtWait(i, [&, base] { t.host.SetNow(base + static_cast<std::time_t>(d.TextRows().size())); });
    // The before hook reads the list at the moment of stopping: during a run the list holds only
    // 30 rows.
    StopAt(d, 40, [&] { shownDuringRun = d.List(CSDI12Test::IDC_LIST).GetItemCount(); });
    ASSERT_TRUE(d.Click(CSDI12Test::IDC_CONCURRENT));
    EXPECT_EQ(shownDuringRun, 30);
    const ui::ReportList& list = d.List(CSDI12Test::IDC_LIST);
    ASSERT_EQ(list.GetItemCount(), 40);
    EXPECT_EQ(list.GetItemText(0, 0), "1");
    EXPECT_EQ(list.GetItemText(39, 0), "40");
    EXPECT_GT(list.GetItemText(0, 1), list.GetItemText(39, 1));  // newest first
    ASSERT_EQ(Logs().size(), 1u);
    // Eight lines of header and column line, followed by all 40 rows.
    EXPECT_EQ(Lines(Logs()[0]).size(), 8u + 40u);
  });
}

TEST_F(SDI12TestTest, FailuresEndTheCycleWithTheirMessages) {
  struct Case {
    int button;
    const char* message;
  } cases[] = {
      {CSDI12Test::IDC_SINGLE, "Failed to get mesurement!"},
      {CSDI12Test::IDC_MEASURE, "Failed to get mesurement!"},
      {CSDI12Test::IDC_CONCURRENT, "Failed to start concurrent measurement!"},
  };
  // Nothing on the simulated bus listens at address 9. The first probe, at 1, still answers.
  t.bus.m_SysPara[1].ProbeName[18] = '9';  // nobody there
  for (const auto& c : cases) {
    t.host.Clear();
    Run([&](CSDI12Test& d) {
      const uint64_t start = t.Now();
      // Each button ends its run with exactly one message and leaves the dialog not running.
      ASSERT_TRUE(d.Click(c.button));
      EXPECT_EQ(t.host.Texts(), std::vector<std::string>{c.message});
      EXPECT_FALSE(d.Running());
      if (c.button != CSDI12Test::IDC_CONCURRENT) {
        // Single and cycled measuring keep the first probe's row from before the failure; the
        // concurrent case is not checked for rows or time.
        EXPECT_EQ(d.TextRows().size(), 1u);  // the first probe's row
        // Five attempts at the silent address after the first probe's 6.5 s.
        EXPECT_GE(t.Now() - start, 6500u + 5u * 450u);
      }
    });
  }
}

TEST_F(SDI12TestTest, SaveWritesTheTextAndTwoCsvFilesBesideTheChosenName) {
  for (const char* chosen : {"run.mes", "run.txt"}) {
    // The folder is emptied before each chosen name, so the count of 3 below means the text file
    // and its two CSV files only.
    std::filesystem::remove_all(t.folder);
    std::filesystem::create_directories(t.folder);
    Run([&](CSDI12Test& d) {
      d.AppendRows(t.host.Now(), '5', 31005, 12.5f, 23.45f, 0.5f);
      // The file to choose must be set before Save opens its dialog.
      t.host.ChooseFile((t.folder / chosen).string());
      ASSERT_TRUE(d.Click(CSDI12Test::IDC_SAVE));
    });
    ASSERT_FALSE(t.host.fileDialogs.empty());
    const auto& dialog = t.host.fileDialogs.back();
    // open false marks a save dialog.
    EXPECT_FALSE(dialog.open);
    // Proposed: the first probe's serial number and the time.
    EXPECT_EQ(std::filesystem::path(dialog.fileName).filename().string(),
              "SDI12Test31001" + LocalTime(t.host.Now(), "-%Y%m%d%H%M%S") + ".mes");
    EXPECT_EQ(dialog.filter, "SDI12Test Files(*.mes)|*.mes|All(*.*)|*.*||");
    const auto text = Lines(t.folder / chosen);
    // Seven header lines, the column line, and the one appended row.
    ASSERT_EQ(text.size(), 9u) << chosen;
    EXPECT_EQ(text[7], "; No   Time   Date  Address  SN  Moist  MatTemp  EC-Kavra");
    // The CSV names come from the chosen name with its extension replaced, so run.mes and run.txt
    // both give run-EN.csv and run-DE.csv.
    const auto en = Lines(t.folder / "run-EN.csv");
    ASSERT_EQ(en.size(), 9u);
    // The first CSV line names that CSV's own path.
    EXPECT_EQ(en[0], "; " + (t.folder / "run-EN.csv").string());
    EXPECT_EQ(en[7], "No, Time, Date, Address, SN, Moist, MatTemp, EC-Kavra");
    EXPECT_NE(en[8].find(", 12.50, 23.45, 0.50"), std::string::npos);
    const auto de = Lines(t.folder / "run-DE.csv");
    ASSERT_EQ(de.size(), 9u);
    EXPECT_EQ(de[7], "No; Time; Date; Address; SN; Moist; MatTemp; EC-Kavra");
    EXPECT_NE(de[8].find("; 12,50; 23,45; 0,50"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.folder), {}), 3);
  }
  // A cancelled dialog writes nothing and says so once, as a notice: the
  // cancel is no error, and no file was chosen that could have failed.
  t.host.Clear();
  Run([&](CSDI12Test& d) {
    t.host.CancelFile();
    d.Click(CSDI12Test::IDC_SAVE);
  });
  EXPECT_EQ(t.host.Texts(), (std::vector<std::string>{CTxtFile::kMsgNoFileName}));
  ASSERT_EQ(t.host.boxes.size(), 1u);
  // The single box is an information box, not an error.
  EXPECT_EQ(t.host.boxes[0].icon, ui::Icon::Information);
}

TEST(SDI12TestCsvNames, TheExtensionOfTheChosenFileIsReplaced) {
  // Only the extension of the last path part is replaced. A dot in a folder is left alone, a name
  // without an extension just gets the suffix, and ".mes" alone counts as a name.
  const std::pair<const char*, const char*> cases[] = {
      {"/d/x.mes", "/d/x-EN.csv"}, {"/d/x.txt", "/d/x-EN.csv"}, {"/d/x", "/d/x-EN.csv"}, {"/d.e/x", "/d.e/x-EN.csv"},
      {"/d/.mes", "/d/.mes-EN.csv"}};
  for (const auto& [path, csv] : cases) EXPECT_EQ(CTxtSDI12TestFile::CsvPath(path, "-EN.csv"), csv) << path;
}

// A line that answers one SDI-12 probe at address 1 with a fixed moisture.
class FixedProbeLine : public serialcom::ISerialLine {
 public:
  explicit FixedProbeLine(std::string moist) : moist_(std::move(moist)) {}
  // Configure stores the settings, and Write answers only under 1200 baud, 7 data bits and even
  // parity. Before the dialog switches the line to those settings, nothing answers.
  bool Configure(const DCB& dcb) override {
    dcb_ = dcb;
    return true;
  }
  // Read hands out the queued bytes. When fewer than count are queued, it spends the whole timeout
  // on the virtual clock, the way a silent line would.
  int Read(uint8_t* buf, int count, uint32_t timeoutMs) override {
    int got = 0;
    while (got < count && !out_.empty()) {
      buf[got++] = out_.front();
      out_.pop_front();
    }
    if (got < count) clock_.SleepMs(timeoutMs);
    return got;
  }
  int Write(const uint8_t* buf, int count) override {
    const std::string text(reinterpret_cast<const char*>(buf), static_cast<size_t>(count));
    std::string answer;
    if (dcb_.BaudRate == 1200 && dcb_.ByteSize == 7 && dcb_.Parity == EVENPARITY) {
      // Only address 1 gets replies, and moist_ is the first value of the data reply. Every other
      // text gets no reply, which is why address 4 below stays silent.
      if (text == "1M!") answer = "10013\r\n";
      if (text == "1D0!") answer = "1+" + moist_ + "+22.50+0.10\r\n";
    }
    out_.insert(out_.end(), answer.begin(), answer.end());
    return count;
  }
  // Purge drops reply bytes that were never read.
  void Purge(unsigned) override { out_.clear(); }
  bool Healthy() const override { return true; }
  serialcom::IClock& Clock() override { return clock_; }

 private:
  std::string moist_;
  DCB dcb_;
  std::deque<uint8_t> out_;
  serialcom::VirtualClock clock_;
};

TEST(SDI12AddressOneTest, MoistureFrom42To47IsGreenAndThePortReturnsToQrb) {
  struct Case {
    const char* moist;
    const char* shown;
    ui::Color color;
  } cases[] = {
      {"47.00", "   47.00", ui::Rgb(0, 255, 0)}, {"47.01", "   47.01", ui::Rgb(255, 0, 0)},
      {"42.00", "   42.00", ui::Rgb(0, 255, 0)}, {"41.99", "   41.99", ui::Rgb(255, 0, 0)},
  };
  for (const auto& c : cases) {
    ui::testing::ScriptedHost host;
    CQRBBus bus;
    TConfiguration config;
    // Attach puts the fake line on the port directly, without going through a port scheme.
    bus.m_SerialPort.Attach(std::make_unique<FixedProbeLine>(c.moist), "fixed");
    CSDI12AddressOneTest dlg(bus, config);
    EXPECT_EQ(dlg.Address(), '1');  // a QRB probe table carries no address
    host.ExpectModal(CSDI12AddressOneTest::IDD, [&](ui::Dialog&) {
      ASSERT_TRUE(dlg.Click(CSDI12AddressOneTest::IDC_MEASURE));
      const ui::ReportList& list = dlg.List(CSDI12AddressOneTest::IDC_RESULT);
      ASSERT_EQ(list.GetItemCount(), 1);
      // The moisture is right-aligned in eight characters.
      EXPECT_EQ(list.GetItemText(0, 0), c.shown);
      EXPECT_EQ(dlg.ResultColor(), c.color) << c.moist;
      EXPECT_EQ(list.GetItemColor(0), c.color) << "the list shows the verdict: " << c.moist;
      EXPECT_EQ(dlg.ResultFont().face, "Arial");
      EXPECT_EQ(dlg.ResultFont().height, 14);
      EXPECT_EQ(dlg.ResultFont().weight, 300);
    });
    dlg.DoModal();
    // A successful measurement raises no message, and closing the dialog puts the port back at
    // 9600 8O2.
    EXPECT_TRUE(host.Texts().empty());
    DCB dcb;
    ASSERT_TRUE(bus.m_SerialPort.GetCommState(dcb));
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, ODDPARITY);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
  }
}

TEST(SDI12AddressOneTest, NoAnswerAfterFiveAttemptsLeavesTheListAndStillRestoresTheLine) {
  ui::testing::ScriptedHost host;
  CQRBBus bus;
  TConfiguration config;
  bus.m_SysPara[0].ProbeName[18] = '4';  // nobody answers at 4
  bus.m_SerialPort.Attach(std::make_unique<FixedProbeLine>("45.00"), "fixed");
  CSDI12AddressOneTest dlg(bus, config);
  host.ExpectModal(CSDI12AddressOneTest::IDD, [&](ui::Dialog&) {
    ASSERT_TRUE(dlg.Click(CSDI12AddressOneTest::IDC_MEASURE));
    // A failed measurement adds no row.
    EXPECT_EQ(dlg.List(CSDI12AddressOneTest::IDC_RESULT).GetItemCount(), 0);
  });
  dlg.DoModal();
  EXPECT_EQ(host.Texts(), std::vector<std::string>{"Failed to get measurement!"});
  DCB dcb;
  ASSERT_TRUE(bus.m_SerialPort.GetCommState(dcb));
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, ODDPARITY);
  // Registering the address-one operation makes its command id findable. Clearing before and after
  // keeps the registry empty for other tests.
  kit::ClearOperations();
  sdi12::RegisterSdi12TestAddr1Operation();
  EXPECT_NE(kit::FindOperation(32835), nullptr);
  kit::ClearOperations();
}

}  // namespace
