// Dialog 212 "SDI-12 Test" on kavra-probesim behind a simulated USB adapter
// that is pulled out during a run: the run ends, the port is named as
// removed, the run's log keeps its whole cycles, and once the adapter is back
// a measurement works on the same bus object.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "buslink/BusLinkHooks.h"
#include "files/testing/TestFiles.h"
#include "kit/Configuration.h"
#include "kit/QRBBus.h"
#include "sdi12/SDI12Test.h"
#include "shell/MainFrame.h"
#include "sim/testing/ProbeSimProcess.h"
#include "ui/testing/ScriptedHost.h"

namespace {

namespace fs = std::filesystem;
constexpr int kCom = 207;

TEST(Sdi12Unplug, ARunEndsWhenTheAdapterIsPulledOutAndAMeasurementWorksAfterReplug) {
  files::testing::TempDir runtime{"kavra-unplug-run"}, folder{"kavra-unplug-sdi12"};
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  sim::testing::ProbeSimProcess sim(KAVRA_PROBESIM_PATH,
                                    {"--probe", "31001@1", "--adapter", "latency=16,jitter=4", "--com",
                                     std::to_string(kCom)},
                                    {}, /*commands=*/true);
  ASSERT_FALSE(sim.Path().empty());
  ui::testing::ScriptedHost host;
  buslink::ScopedMessageHandler messages{[](const std::string& text, const std::string& caption) {
    ui::MessageBox(text, ui::Buttons::Ok, ui::Icon::None, caption);
  }};
  serialcom::ScopedPortLostHandler lost{
      [](const std::string& name, const std::string& reason) { ui::MessageBox(PortLostText(name, reason)); }};
  CQRBBus bus;
  const std::string port = "com" + std::to_string(kCom);
  ASSERT_TRUE(bus.m_SerialPort.OpenSerialPort_SDI12(port.c_str())) << bus.m_SerialPort.LastOpenError().text;
  bus.m_SysPara[0].ProbeName[18] = '1';
  bus.m_SysPara[0].SerialNo = 31001;
  bus.m_ProbeCount = 1;
  TConfiguration config;
  config.MeasuringDataFolder = folder.Path().string();

  CSDI12Test dlg(bus, config);
  host.ExpectModal(CSDI12Test::IDD, [&](ui::Dialog&) {
    // The adapter goes once the first cycle has its row.
    auto pulled = std::make_shared<bool>(false);
    for (int i = 1; i < 20000; ++i)
      host.AtWait(i, [&, pulled] {
        if (*pulled || dlg.TextRows().empty()) return;
        *pulled = true;
        sim.Command("unplug");
      });
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(dlg.Click(CSDI12Test::IDC_MEASURE));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(*pulled) << "the first cycle never ended";
    EXPECT_FALSE(dlg.Running());
    const std::vector<std::string> texts = host.Texts();
    std::string all;
    for (const auto& t : texts) all += t + "\n---\n";
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], PortLostText(port, "the device was removed (unplugged or hung up)")) << all;
    EXPECT_EQ(std::count(texts.begin(), texts.end(), texts[0]), 1) << all;
    // One cycle (a measurement of a few seconds), the pause, and the
    // attempts that find no port: generous for a loaded machine.
    EXPECT_LT(took, std::chrono::seconds(40)) << all;

    // The run's log holds its one whole cycle.
    const fs::path log = dlg.LogPath();
    ASSERT_TRUE(fs::exists(log));
    const std::string text = files::testing::ReadFile(log);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_NE(text.find("\r\n1  "), std::string::npos) << text;
    EXPECT_EQ(text.find("\r\n2  "), std::string::npos) << text;
    for (const auto& e : fs::directory_iterator(folder.Path()))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

    // Plugged in again: "Single Measure" opens the port again by its name.
    ASSERT_TRUE(sim.Command("replug"));
    for (int i = 0; i < 50 && !fs::exists(runtime / ("kavra-ports/" + port)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    host.Clear();
    ASSERT_TRUE(dlg.Click(CSDI12Test::IDC_SINGLE));
    EXPECT_TRUE(host.Texts().empty()) << host.Texts()[0];
    EXPECT_EQ(dlg.TextRows().size(), 1u);
    EXPECT_FALSE(bus.m_SerialPort.Lost());
  });
  dlg.DoModal();
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
