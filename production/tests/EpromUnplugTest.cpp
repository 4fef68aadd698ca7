// Dialog 180 on kavra-probesim behind a simulated USB adapter that is pulled
// out while an image is written into a probe: the write is not reported as
// done, the port is named as removed, the files are whole or untouched, and
// once the adapter is back the next operation works on the same bus object.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "buslink/BusLinkHooks.h"
#include "files/testing/TestFiles.h"
#include "kit/QRBBus.h"
#include "production/BnrEPRImageFile.h"
#include "production/EpromImageDlg.h"
#include "shell/MainFrame.h"
#include "sim/testing/ProbeSimProcess.h"
#include "ui/testing/ScriptedHost.h"

namespace {

namespace fs = std::filesystem;
using Dlg = CEpromImageDlg;
using Texts = std::vector<std::string>;

constexpr uint8_t kSetEpr = 61;
constexpr int kCom = 206;

class EpromUnplug : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    config.EepromFolder = dir.Path().string();
    bus.m_ProbeCount = 2;
    for (int i = 0; i < 2; ++i) {
      TSysPara& p = bus.m_SysPara[i];
      p.SerialNo = 30000u + static_cast<uint32_t>(i);
      p.HWVersion = 1.1f;
      p.FWVersion = 2.200612f;
      std::strcpy(p.ProbeName, "NELO-P3");
    }
  }

  // Opens com206 at the probes' rate, as after a scan to 38400 baud.
  bool Open() {
    if (!bus.m_SerialPort.OpenSerialPort(("com" + std::to_string(kCom)).c_str()) ||
        !bus.m_SerialPort.SetBaudRate(38400))
      return false;
    bus.m_Protocol.SetDelayTimePerByte(1);
    // 50 ms beyond the default allowance for the scheduling of a loaded machine.
    bus.m_SerialPort.SetReceiveTimeout(CSerialPort::kDefaultReceiveTimeoutMs + 50);
    return true;
  }

  void Run(uint32_t sn, const std::function<void(Dlg&)>& script) {
    Dlg dlg(bus, sn, config);
    dlg.m_SerialNo = sn;
    dlg.m_ModuleType = "NELO-P3";
    dlg.m_HWVersion = 1.1f;
    dlg.m_FWVersion = 2.200612f;
    host.ExpectModal(Dlg::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }

  void ReadToFile(uint32_t sn, const std::string& title) {
    host.ChooseFile(dir / (title + ".epr"));
    Run(sn, [&](Dlg& d) { ASSERT_TRUE(d.Click(Dlg::IDC_READ)); });
  }

  std::vector<uint8_t> ImageIn(const std::string& path) {
    TEprImage file;
    if (CBnrEPRImageFile().Load(path, file) != 1) return {};
    return std::vector<uint8_t>(file.Image, file.Image + file.Length);
  }

  files::testing::TempDir runtime{"kavra-unplug-run"};
  files::testing::TempDir dir{"kavra-unplug-epr"};
  ui::testing::ScriptedHost host;
  TConfiguration config;
  CQRBBus bus;
  // As the program shows them: BusLink's messages and the lost port's.
  buslink::ScopedMessageHandler messages{[](const std::string& text, const std::string& caption) {
    ui::MessageBox(text, ui::Buttons::Ok, ui::Icon::None, caption);
  }};
  serialcom::ScopedPortLostHandler lost{
      [](const std::string& name, const std::string& reason) { ui::MessageBox(PortLostText(name, reason)); }};
};

TEST_F(EpromUnplug, AWriteCutByTheUnplugIsNotDoneAndTheNextOperationAfterReplugWorks) {
  sim::testing::ProbeSimProcess sim(KAVRA_PROBESIM_PATH,
                                    {"--probes", "30000,30001", "--baud", "38400", "--adapter", "latency=16,jitter=4",
                                     "--com", std::to_string(kCom)},
                                    {}, /*commands=*/true);
  ASSERT_FALSE(sim.Path().empty());
  ASSERT_TRUE(Open()) << bus.m_SerialPort.LastOpenError().text;
  ReadToFile(30000, "golden");
  ReadToFile(30001, "before");
  ASSERT_TRUE(host.Texts().empty()) << host.Texts()[0];
  const std::vector<uint8_t> golden = ImageIn(dir / "golden.epr"), before = ImageIn(dir / "before.epr");
  ASSERT_FALSE(golden.empty());
  ASSERT_FALSE(before.empty());
  const std::vector<uint8_t> goldenFile = files::testing::ReadBytes(dir / "golden.epr");

  // The adapter goes the moment the first block of the image is sent.
  int blocksSent = 0;
  buslink::ScopedTrafficObserver pull{[&](const buslink::TrafficEvent& e) {
    if (e.direction == buslink::TrafficDirection::Sent && e.length > 1 && e.data[1] == kSetEpr && blocksSent++ == 0)
      sim.Command("unplug");
  }};
  host.AnswerWhen("back into the probe?", ui::IDNO);  // the adapter is gone
  std::string backup;
  const auto start = std::chrono::steady_clock::now();
  Run(30001, [&](Dlg& d) {
    const auto& titles = d.Titles();
    const auto it = std::find(titles.begin(), titles.end(), "golden");
    ASSERT_NE(it, titles.end());
    const int row = static_cast<int>(it - titles.begin());
    ASSERT_TRUE(d.ClickRow(Dlg::IDC_FILE_LIST, row));
    host.AnswerWhen("Write the image file " + d.PathOf(row) + "\n", ui::IDYES);
    ASSERT_TRUE(d.Click(Dlg::IDC_WRITE));
    backup = d.LastBackupPath();
  });
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_GE(blocksSent, 1) << "the write never started";

  const Texts texts = host.Texts();
  std::string all;
  for (const auto& t : texts) all += t + "\n---\n";
  const std::string removed = PortLostText("com" + std::to_string(kCom), "the device was removed (unplugged or hung up)");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), removed), 1) << all;
  EXPECT_EQ(std::count(texts.begin(), texts.end(), Dlg::kMsgWriteDone), 0) << all;
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("#1414,", 0) == 0; }))
      << "the write is reported as failed and maybe partly written:\n" << all;
  // A generous bound for a loaded machine: the write ends at its first
  // unanswered block, not after retries of every block.
  EXPECT_LT(took, std::chrono::seconds(20)) << all;

  // The files: the image written from is untouched, the backup taken before
  // the write is whole, and nothing half-written lies about.
  EXPECT_EQ(files::testing::ReadBytes(dir / "golden.epr"), goldenFile);
  ASSERT_FALSE(backup.empty());
  EXPECT_EQ(ImageIn(backup), before);
  for (const auto& e : fs::recursive_directory_iterator(dir.Path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

  // Plugged in again: the same bus object reads the probe without a restart.
  ASSERT_TRUE(sim.Command("replug"));
  for (int i = 0; i < 50 && !fs::exists(runtime / ("kavra-ports/com" + std::to_string(kCom))); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  host.Clear();
  ReadToFile(30001, "after");
  EXPECT_TRUE(host.Texts().empty()) << host.Texts()[0];
  EXPECT_EQ(ImageIn(dir / "after.epr").size(), before.size());
  EXPECT_FALSE(bus.m_SerialPort.Lost());
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
