// The "Bus Traffic" window on the simulated bus and the scripted host.
#include "shell/BusTrafficDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/testing/SimProbeBus.h"
#include "files/testing/TestFiles.h"

namespace {

using kit::testing::SimProbeBus;

constexpr int kList = CBusTrafficDlg::IDC_TRAFFIC_LIST;

// One long acknowledgement on the bus.
void Ack(SimProbeBus& sim, uint32_t serialNo = 30000) {
  uint8_t rx = 0, st = 0;
  sim.bus.m_Protocol.GetLongAck(&sim.bus.m_SerialPort, serialNo, rx, st);
}

// Hands an event to whatever observer is installed now.
void Observe(const buslink::TrafficEvent& e) {
  auto current = buslink::SetTrafficObserver(nullptr);
  buslink::SetTrafficObserver(current);
  if (current) current(e);
}

TEST(BusTrafficDlg, ListensOnlyWhileShownAndLeavesEarlierObserversTheirEvents) {
  SimProbeBus sim;  // installs its own observer: it keeps every frame sent
  CBusTrafficDlg traffic;
  Ack(sim);
  ASSERT_TRUE(traffic.Open(nullptr));
  EXPECT_TRUE(traffic.Listening());
  EXPECT_EQ(sim.host.TopModeless(), &traffic);
  Ack(sim);
  Ack(sim, 45000);  // no such probe: no answer
  const ui::ReportList& list = traffic.List(kList);
  ASSERT_EQ(list.GetItemCount(), 4);
  EXPECT_EQ(list.GetItemText(0, 1), "sent");
  EXPECT_EQ(list.GetItemText(0, 3), "GetLongAck");
  EXPECT_EQ(list.GetItemText(1, 1), "read");
  EXPECT_EQ(list.GetItemText(1, 9), "#0200,No error");
  EXPECT_EQ(list.GetItemText(3, 4), "SN 45000");
  EXPECT_EQ(list.GetItemText(3, 9), "#0201,No answer");
  EXPECT_EQ(list.GetItemColor(1), ui::kDefaultRowColor);
  EXPECT_EQ(list.GetItemColor(3), CBusTrafficDlg::kErrorColor);
  EXPECT_EQ(traffic.GetDlgItemText(CBusTrafficDlg::IDC_TRAFFIC_COUNT), "4 frames");
  EXPECT_EQ(sim.sent.size(), 3u);  // the earlier observer heard every frame

  // Closed (Escape, Close or the close box): hidden, no longer listening; the
  // earlier observer is back in place.
  traffic.PressEscape();
  EXPECT_FALSE(traffic.IsWindowVisible());
  EXPECT_FALSE(traffic.Listening());
  Ack(sim);
  EXPECT_EQ(list.GetItemCount(), 4);
  EXPECT_EQ(sim.sent.size(), 4u);

  // Opened again: the same window with its frames, listening again.
  ASSERT_TRUE(traffic.Open(nullptr));
  EXPECT_TRUE(traffic.IsWindowVisible());
  Ack(sim);
  EXPECT_EQ(list.GetItemCount(), 6);
  EXPECT_EQ(sim.sent.size(), 5u);
  traffic.DestroyWindow();
  EXPECT_FALSE(traffic.Listening());
}

TEST(BusTrafficDlg, PauseAndClear) {
  SimProbeBus sim;
  CBusTrafficDlg traffic;
  ASSERT_TRUE(traffic.Open(nullptr));
  Ack(sim);
  ASSERT_TRUE(traffic.Click(CBusTrafficDlg::IDC_TRAFFIC_PAUSE));
  EXPECT_TRUE(traffic.Paused());
  EXPECT_EQ(traffic.GetDlgItemText(CBusTrafficDlg::IDC_TRAFFIC_PAUSE), "Resume");
  EXPECT_EQ(traffic.GetDlgItemText(CBusTrafficDlg::IDC_TRAFFIC_COUNT), "2 frames, paused");
  Ack(sim);
  EXPECT_EQ(traffic.List(kList).GetItemCount(), 2);  // nothing recorded while paused
  ASSERT_TRUE(traffic.Click(CBusTrafficDlg::IDC_TRAFFIC_PAUSE));
  EXPECT_EQ(traffic.GetDlgItemText(CBusTrafficDlg::IDC_TRAFFIC_PAUSE), "Pause");
  Ack(sim);
  EXPECT_EQ(traffic.List(kList).GetItemCount(), 4);
  EXPECT_EQ(traffic.Frames().size(), 4u);
  ASSERT_TRUE(traffic.Click(CBusTrafficDlg::IDC_TRAFFIC_CLEAR));
  EXPECT_EQ(traffic.List(kList).GetItemCount(), 0);
  EXPECT_TRUE(traffic.Frames().empty());
  EXPECT_EQ(traffic.GetDlgItemText(CBusTrafficDlg::IDC_TRAFFIC_COUNT), "0 frames");
}

// A late reply to an earlier request, dropped by the receiver, is a row of
// its own, marked as a warning, and counted under the list until Clear.
TEST(BusTrafficDlg, CountsLateRepliesToEarlierRequests) {
  ui::testing::ScriptedHost host;
  CBusTrafficDlg traffic;
  ASSERT_TRUE(traffic.Open(nullptr));
  using buslink::TrafficDirection;
  // The event read of 30000, FD 14 03 30 75 00 44 03 00 55; the late
  // acknowledgement of an event write comes before the reply.
  const uint8_t request[10] = {0xFD, 0x14, 0x03, 0x30, 0x75, 0x00, 0x44, 0x03, 0x00, 0x55};
  const uint8_t late[7] = {0x00, 0x15, 0x00, 0x30, 0x75, 0x00, 0x39};
  const uint8_t header[7] = {0x00, 0x14, 0x02, 0x30, 0x75, 0x00, 0xF3};
  const uint8_t data[2] = {0x80, 0x8C};
  for (int exchange = 0; exchange < 2; ++exchange) {
    Observe({TrafficDirection::Sent, 0, request, 10, 10, 0, 0});
    Observe({TrafficDirection::Received, 20, late, 7, 7, 0, 0});
    Observe({TrafficDirection::Received, 20, header, 7, 7, 0, 0});
    Observe({TrafficDirection::Received, 22, data, 2, 2, 0, 0});
    Observe({TrafficDirection::Verdict, 22, nullptr, 0, 0, 0, 0});
  }
  const ui::ReportList& list = traffic.List(kList);
  ASSERT_EQ(list.GetItemCount(), 6);
  EXPECT_EQ(list.GetItemText(1, 3), "SetActionPara");
  EXPECT_EQ(list.GetItemText(1, 9), "late reply to an earlier request (dropped)");
  EXPECT_EQ(list.GetItemColor(1), CBusTrafficDlg::kWarningColor);
  EXPECT_EQ(list.GetItemText(2, 3), "GetActionPara");
  EXPECT_EQ(list.GetItemText(2, 9), "#0200,No error");
  EXPECT_EQ(traffic.GetDlgItemText(CBusTrafficDlg::IDC_TRAFFIC_COUNT),
            "6 frames, 2 late replies to an earlier request dropped");
  ASSERT_TRUE(traffic.Click(CBusTrafficDlg::IDC_TRAFFIC_CLEAR));
  EXPECT_EQ(traffic.GetDlgItemText(CBusTrafficDlg::IDC_TRAFFIC_COUNT), "0 frames");
}

TEST(BusTrafficDlg, KeepsTheNewestFramesOnly) {
  ui::testing::ScriptedHost host;
  CBusTrafficDlg traffic;
  ASSERT_TRUE(traffic.Open(nullptr));
  const uint8_t frame[7] = {0xFD, 0x02, 0x00, 0x30, 0x75, 0x00, 0x2C};
  const int total = static_cast<int>(CBusTrafficDlg::kMaxFrames) + 25;
  for (int i = 0; i < total; ++i)
    Observe(buslink::TrafficEvent{buslink::TrafficDirection::Sent, static_cast<uint64_t>(i), frame, 7, 7, 0, 0});
  const ui::ReportList& list = traffic.List(kList);
  ASSERT_EQ(list.GetItemCount(), static_cast<int>(CBusTrafficDlg::kMaxFrames));
  EXPECT_EQ(traffic.Frames().size(), CBusTrafficDlg::kMaxFrames);
  EXPECT_EQ(list.GetItemText(0, 0), "25");
  EXPECT_EQ(list.GetItemText(list.GetItemCount() - 1, 0), std::to_string(total - 1));
  EXPECT_EQ(list.VisibleRequest(), list.GetItemCount() - 1);  // the newest row in sight
  EXPECT_EQ(traffic.GetDlgItemText(CBusTrafficDlg::IDC_TRAFFIC_COUNT), "10000 frames (the newest 10000)");
}

TEST(BusTrafficDlg, FramesReachTheListInBatchesAtMostTenTimesASecondAndAllAreKept) {
  ui::testing::ScriptedHost host;
  host.holdLaterCalls = true;  // the event loop's later calls run when the test says
  host.AdvanceTicks(5000);
  CBusTrafficDlg traffic;
  ASSERT_TRUE(traffic.Open(nullptr));
  const ui::ReportList& list = traffic.List(kList);
  const uint8_t frame[7] = {0xFD, 0x02, 0x00, 0x30, 0x75, 0x00, 0x2C};
  auto send = [&frame](uint64_t ms) {
    Observe(buslink::TrafficEvent{buslink::TrafficDirection::Sent, ms, frame, 7, 7, 0, 0});
  };
  // After a quiet spell a frame shows at once.
  send(1);
  EXPECT_EQ(list.GetItemCount(), 1);
  EXPECT_EQ(traffic.GetDlgItemText(CBusTrafficDlg::IDC_TRAFFIC_COUNT), "1 frame");
  EXPECT_TRUE(host.laterCalls.empty());
  // Frames within the next 100 ms wait for one later update, asked for once.
  for (uint64_t t = 2; t <= 5; ++t) {
    host.AdvanceTicks(10);
    send(t);
  }
  EXPECT_EQ(list.GetItemCount(), 1);
  EXPECT_EQ(traffic.FramesWaiting(), 4u);
  EXPECT_EQ(traffic.GetDlgItemText(CBusTrafficDlg::IDC_TRAFFIC_COUNT), "1 frame");
  ASSERT_EQ(host.laterCalls.size(), 1u);
  EXPECT_EQ(host.laterCalls[0].first, 90u) << "100 ms after the last update";
  // Save has every frame, shown or not.
  const std::string csv = traffic.Csv();
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6) << csv;
  host.RunLaterCalls();
  ASSERT_EQ(list.GetItemCount(), 5);
  EXPECT_EQ(list.GetItemText(4, 0), "4") << "times from the first frame listed (port clock 1)";
  EXPECT_EQ(list.VisibleRequest(), 4);
  EXPECT_EQ(traffic.FramesWaiting(), 0u);
  EXPECT_EQ(traffic.GetDlgItemText(CBusTrafficDlg::IDC_TRAFFIC_COUNT), "5 frames");

  // Frames dropped at the top while a batch waits leave the list as the
  // frames kept: the newest kMaxFrames, in order.
  host.AdvanceTicks(20);
  const int more = static_cast<int>(CBusTrafficDlg::kMaxFrames);
  for (int i = 0; i < more; ++i) send(static_cast<uint64_t>(100 + i));
  EXPECT_EQ(list.GetItemCount(), 5);
  host.RunLaterCalls();
  ASSERT_EQ(list.GetItemCount(), more);
  EXPECT_EQ(list.GetItemText(0, 0), "99");
  EXPECT_EQ(list.GetItemText(more - 1, 0), std::to_string(99 + more - 1));
  EXPECT_EQ(traffic.FramesWaiting(), 0u);

  // A batch asked for by a window that is gone does nothing.
  traffic.PressEscape();
  host.AdvanceTicks(20);
  auto gone = std::make_unique<CBusTrafficDlg>();
  ASSERT_TRUE(gone->Open(nullptr));
  host.AdvanceTicks(200);
  send(1);
  send(2);
  ASSERT_EQ(host.laterCalls.size(), 1u);
  gone.reset();
  host.RunLaterCalls();
}

// A bus operation (frames that keep coming) is listed at the busy interval
// once it has run for a second; a quiet spell brings back the quick first
// row. Every frame reaches the list, the newest in sight.
TEST(BusTrafficDlg, ALongRunOfTrafficIsListedAtTheBusyInterval) {
  ui::testing::ScriptedHost host;
  host.holdLaterCalls = true;
  host.AdvanceTicks(5000);
  CBusTrafficDlg traffic;
  ASSERT_TRUE(traffic.Open(nullptr));
  const ui::ReportList& list = traffic.List(kList);
  const uint8_t frame[7] = {0xFD, 0x02, 0x00, 0x30, 0x75, 0x00, 0x2C};
  uint64_t sent = 0;
  // Frames every 20 ms for `ms`; the later calls asked for run when due.
  // Returns the delays asked for, in order.
  auto traffic20 = [&](uint64_t ms) {
    std::vector<uint32_t> delays;
    uint64_t dueIn = UINT64_MAX;
    for (uint64_t t = 0; t < ms; t += 20) {
      Observe(buslink::TrafficEvent{buslink::TrafficDirection::Sent, sent++, frame, 7, 7, 0, 0});
      if (!host.laterCalls.empty() && dueIn == UINT64_MAX) {
        delays.push_back(host.laterCalls.back().first);
        dueIn = host.laterCalls.back().first;
      }
      host.AdvanceTicks(20);
      if (dueIn != UINT64_MAX) {
        dueIn = dueIn > 20 ? dueIn - 20 : 0;
        if (dueIn == 0) {
          host.RunLaterCalls();
          dueIn = UINT64_MAX;
        }
      }
    }
    return delays;
  };
  // A frame every 20 ms until two busy intervals have nearly passed after
  // the run's first second: the first shows at once, the next batch 100 ms
  // later, then every 100 ms until the run is a second old, then twice at
  // the busy interval.
  const uint64_t runMs = CBusTrafficDlg::kBusyAfterMs + 2 * CBusTrafficDlg::kBusyIntervalMs - 100;
  const int frames = static_cast<int>(runMs / 20);
  const std::vector<uint32_t> first = traffic20(runMs);
  std::vector<uint32_t> expected{CBusTrafficDlg::kUpdateIntervalMs - 20};
  expected.insert(expected.end(), 9, CBusTrafficDlg::kUpdateIntervalMs);
  expected.insert(expected.end(), 2, CBusTrafficDlg::kBusyIntervalMs);
  EXPECT_EQ(first, expected);
  // The frames of the last busy interval wait for the batch asked for.
  EXPECT_GT(traffic.FramesWaiting(), 0u);
  ASSERT_EQ(host.laterCalls.size(), 1u);
  host.RunLaterCalls();
  EXPECT_EQ(traffic.FramesWaiting(), 0u);
  ASSERT_EQ(list.GetItemCount(), frames);
  EXPECT_EQ(list.GetItemText(frames - 1, 0), std::to_string(frames - 1));
  EXPECT_EQ(list.VisibleRequest(), frames - 1);
  EXPECT_EQ(traffic.GetDlgItemText(CBusTrafficDlg::IDC_TRAFFIC_COUNT), std::to_string(frames) + " frames");

  // After a quiet spell a frame shows at once and the next batch is quick again.
  host.AdvanceTicks(CBusTrafficDlg::kQuietMs);
  EXPECT_EQ(traffic20(100), std::vector<uint32_t>{CBusTrafficDlg::kUpdateIntervalMs - 20});
  EXPECT_EQ(list.GetItemCount(), frames + 5);
  EXPECT_EQ(traffic.FramesWaiting(), 0u);
}

// The time column counts from the first frame the window lists, not from
// the port clock's start (hours of uptime), in the list and in the CSV; a
// cleared window starts at 0 again.
TEST(BusTrafficDlg, TimesCountFromTheFirstFrameListed) {
  ui::testing::ScriptedHost host;
  CBusTrafficDlg traffic;
  ASSERT_TRUE(traffic.Open(nullptr));
  const uint8_t frame[7] = {0xFD, 0x02, 0x00, 0x30, 0x75, 0x00, 0x2C};
  auto send = [&frame](uint64_t ms) {
    Observe(buslink::TrafficEvent{buslink::TrafficDirection::Sent, ms, frame, 7, 7, 0, 0});
  };
  const uint64_t uptime = 7ull * 24 * 3600 * 1000;  // the clock after a week
  send(uptime);
  send(uptime + 322);
  send(uptime + 1422);
  const ui::ReportList& list = traffic.List(kList);
  ASSERT_EQ(list.GetItemCount(), 3);
  EXPECT_EQ(list.GetItemText(0, 0), "0");
  EXPECT_EQ(list.GetItemText(1, 0), "322");
  EXPECT_EQ(list.GetItemText(2, 0), "1422");
  const std::string csv = traffic.Csv();
  EXPECT_NE(csv.find("\r\n322,sent,"), std::string::npos) << csv;
  EXPECT_EQ(csv.find(std::to_string(uptime)), std::string::npos) << csv;
  ASSERT_TRUE(traffic.Click(CBusTrafficDlg::IDC_TRAFFIC_CLEAR));
  send(uptime + 90000);
  send(uptime + 90050);
  ASSERT_EQ(list.GetItemCount(), 2);
  EXPECT_EQ(list.GetItemText(0, 0), "0");
  EXPECT_EQ(list.GetItemText(1, 0), "50");
}

TEST(BusTrafficDlg, SavesTheFramesAsCsv) {
  files::testing::TempDir dir("kavra-traffic");
  SimProbeBus sim;
  CBusTrafficDlg traffic;
  ASSERT_TRUE(traffic.Open(nullptr));
  Ack(sim);
  const std::string path = dir / "traffic.csv";
  sim.host.ChooseFile(path);
  ASSERT_TRUE(traffic.Click(CBusTrafficDlg::IDC_TRAFFIC_SAVE));
  const std::string csv = files::testing::ReadFile(path);
  const ui::ReportList& list = traffic.List(kList);
  ASSERT_EQ(list.GetItemCount(), 2);
  std::string expected = "Time (ms),Dir,Bytes,Command,Address,Item,Length,Header CRC,Data CRC,Status\r\n";
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 10; ++c) {
      std::string text = list.GetItemText(r, c);
      if (text.find(',') != std::string::npos) text = "\"" + text + "\"";  // "#0200,No error"
      expected += (c ? "," : "") + text;
    }
    expected += "\r\n";
  }
  EXPECT_EQ(csv, expected);
  EXPECT_NE(csv.find(",sent,FD 02 00 30 75 00 2C,GetLongAck,SN 30000,,0,ok,,written\r\n"), std::string::npos) << csv;
  EXPECT_TRUE(sim.host.boxes.empty());

  // A cancelled dialog writes nothing; a folder that is not there says so.
  sim.host.CancelFile();
  ASSERT_TRUE(traffic.Click(CBusTrafficDlg::IDC_TRAFFIC_SAVE));
  EXPECT_TRUE(sim.host.boxes.empty());
  const std::string missing = dir / "none/traffic.csv";
  sim.host.ChooseFile(missing);
  ASSERT_TRUE(traffic.Click(CBusTrafficDlg::IDC_TRAFFIC_SAVE));
  EXPECT_EQ(sim.host.Texts(), std::vector<std::string>{"The bus traffic could not be saved to " + missing + "."});
}

}  // namespace
