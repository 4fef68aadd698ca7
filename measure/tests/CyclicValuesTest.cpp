// The values of the CS test (mode C, successive samples) against the replies
// the probe gave: every sample's moisture and TDR level as the list shows
// them, as the chart is handed them and as the log holds them. The replies
// are taken off the line by the traffic decoder, so the comparison does not
// rest on the dialog's own reading of the reply.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "buslink/BusLinkHooks.h"
#include "buslink/TrafficDecoder.h"
#include "files/testing/TestFiles.h"
#include "kit/QRBBus.h"
#include "measure/CyclicTest.h"
#include "sim/SimLine.h"
#include "sim/Wire.h"
#include "ui/Dialog.h"
#include "ui/testing/ScriptedHost.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSerial = 30000;
constexpr const char* kPort = "sim:30000;virtual";

// One successive sample as the probe sent it.
struct Sample {
  float moisture = 0, level = 0;
};

std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, sep);)
    if (sep != ' ' || !field.empty()) out.push_back(field);
  return out;
}

std::string Fixed(double v, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

// The data lines of the log (comment lines start with ";"), without line ends.
std::vector<std::string> DataLines(const fs::path& p) {
  std::vector<std::string> out;
  std::stringstream in(files::testing::ReadFile(p));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != ';') out.push_back(line);
  }
  return out;
}

class CyclicValues : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    sim::RegisterSimPortScheme();
    sim::ForgetSimBuses();
    config.MeasuringDataFolder = temp.Path().string();
    ASSERT_TRUE(bus.m_SerialPort.OpenSerialPort(kPort));
    simBus = sim::SimBusForPort(kPort);
    ASSERT_TRUE(simBus);
    probe = simBus->FindProbe(kSerial);
    ASSERT_NE(probe, nullptr);
    host.AnswerWhen(cyclic::kMsgSureToStop, ui::IDYES);
  }
  void TearDown() override {
    bus.m_SerialPort.CloseSerialPort();
    sim::ForgetSimBuses();
  }

  // The successive samples among the replies read: GetMeasurePara item 250,
  // received whole with both statuses 0. Bytes 4 to 7 of the data block are
  // the moisture, 8 to 11 the TDR level.
  std::vector<Sample> SamplesRead() const {
    std::vector<Sample> out;
    for (const buslink::TrafficFrame& f : frames) {
      if (f.direction != buslink::TrafficDirection::Received || f.echo || f.late || !f.verdictKnown ||
          f.rxStat != 0 || f.probeStat != 0 || f.command != sim::GroupGetCommand(sim::kMeasurePara) ||
          f.para != 250 || f.bytes.size() != 7 + cyclic::kSampleLength + 1)
        continue;
      Sample s;
      std::memcpy(&s.moisture, f.bytes.data() + 7 + 4, 4);
      std::memcpy(&s.level, f.bytes.data() + 7 + 8, 4);
      out.push_back(s);
    }
    return out;
  }

  ui::testing::ScriptedHost host;
  CQRBBus bus;
  TConfiguration config;
  std::shared_ptr<sim::Bus> simBus;
  sim::Probe* probe = nullptr;
  files::testing::TempDir temp{"kavra-cyclic-values"};
  std::vector<buslink::TrafficFrame> frames;
  buslink::TrafficDecoder decoder{[this](buslink::TrafficFrame&& f) { frames.push_back(std::move(f)); }};
  buslink::ScopedTrafficObserver observer{[this](const buslink::TrafficEvent& e) { decoder.Feed(e); }};
  std::function<void()> watch;
};

TEST_F(CyclicValues, EachCsSampleIsShownChartedAndLoggedAsTheProbeSentIt) {
  // A material of 25 % moisture: its moisture and its TDR level (about 90)
  // lie far apart, so a value taken from the other's field shows.
  probe->SetMedium(sim::Medium::Material(25.0f));
  const double trueLevel = probe->TrueMeasuringLevel();
  constexpr int kSamples = 3 * cyclic::kSuccessiveSamples;
  CCyclicTest dlg(cyclic::kCS, bus, kSerial, config);
  host.ExpectModal(cyclic::kCS.dialogId, [&](ui::Dialog&) {
    ASSERT_TRUE(dlg.Opened());
    watch = [&] {
      if (dlg.SampleCount() >= kSamples && host.TopModeless()) host.TopModeless()->Click(ui::IDCANCEL);
      else host.AtWait(1, watch);
    };
    host.AtWait(1, watch);
    // A reading every two seconds, the probe's cycle taking one: each reading
    // holds a new cycle's values. The probe has measured before the first.
    dlg.SetText(cyclic::kCS.intervalId, "2");
    bus.m_SerialPort.Delay(2500);
    frames.clear();
    ASSERT_TRUE(dlg.Click(cyclic::kCS.measureId));
    ASSERT_FALSE(dlg.Running());
    decoder.Flush();

    const std::vector<Sample> sent = SamplesRead();
    const int n = dlg.SampleCount();
    ASSERT_GE(n, kSamples);
    ASSERT_EQ(static_cast<int>(sent.size()), n) << "replies of item 250 read whole against samples shown";
    // The probe model's values, within its noise.
    for (const Sample& s : sent) {
      EXPECT_NEAR(s.moisture, 25.0, 2.0);
      EXPECT_NEAR(s.level, trueLevel, 3.0);
    }

    // Shown: the display lines of the run, and the list rows (newest on top,
    // the line's words from its time on in the columns from the second on).
    const std::vector<std::string> lines = dlg.DisplayLines();
    ASSERT_EQ(static_cast<int>(lines.size()), n);
    const auto& list = dlg.List(cyclic::kCS.listId);
    ASSERT_EQ(list.GetItemCount(), std::min(n, 30));
    // Charted: the two curves the chart draws.
    ASSERT_EQ(static_cast<int>(dlg.FirstCurve().size()), n);
    ASSERT_EQ(static_cast<int>(dlg.SecondCurve().size()), n);
    // Logged: one line per sample in the run's log.
    ASSERT_FALSE(dlg.LogPath().empty());
    const std::vector<std::string> logged = DataLines(dlg.LogPath());
    ASSERT_EQ(static_cast<int>(logged.size()), n) << dlg.LogPath();

    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE("sample " + std::to_string(i + 1));
      const Sample& s = sent[static_cast<size_t>(i)];
      const std::string moisture = Fixed(s.moisture, 2), level = Fixed(s.level, 1);
      const auto shown = Split(lines[static_cast<size_t>(i)].substr(0, lines[static_cast<size_t>(i)].size() - 1), ' ');
      ASSERT_EQ(shown.size(), 5u) << lines[static_cast<size_t>(i)];
      EXPECT_EQ(shown[0], std::to_string(i + 1));
      EXPECT_EQ(shown[3], moisture) << "moisture shown";
      EXPECT_EQ(shown[4], level) << "TDR level shown";
      const int row = n - 1 - i;
      if (row < list.GetItemCount()) {
        EXPECT_EQ(list.GetItemText(row, 1) + " " + list.GetItemText(row, 2), shown[1] + " " + shown[2]);
        EXPECT_EQ(list.GetItemText(row, 3), moisture) << "moisture in the list";
        EXPECT_EQ(list.GetItemText(row, 4), level) << "TDR level in the list";
      }
      EXPECT_EQ(dlg.FirstCurve()[static_cast<size_t>(i)], s.moisture) << "moisture charted";
      EXPECT_EQ(dlg.SecondCurve()[static_cast<size_t>(i)], s.level) << "TDR level charted";
      const auto log = Split(logged[static_cast<size_t>(i)], ' ');
      ASSERT_EQ(log.size(), 5u) << logged[static_cast<size_t>(i)];
      EXPECT_EQ(log[0], std::to_string(i + 1));
      EXPECT_EQ(log[3], moisture) << "moisture logged";
      EXPECT_EQ(log[4], level) << "TDR level logged";
    }
    dlg.EndDialog(ui::IDCANCEL);
  });
  dlg.DoModal();
}

}  // namespace
