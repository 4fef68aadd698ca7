/*
 * Drives CMainFrame through whole scenarios, using a scripted UI host and simulated COM ports. It
 * covers loading the KavraTool.con configuration from the search folders at start, the Bus
 * Configuration sheet, QRB scans with their progress window, cancellation and probe list, the
 * SDI-12 and Bus Traffic commands, the menu bar, and the echo-recognition settings file. A typical
 * test writes any configuration first, then constructs a frame and calls OnCreate, which loads it,
 * before it issues commands. Expected dialogs are queued on the host with ExpectModal before the
 * command that opens them, and their handlers record what the dialog shows and then press its
 * buttons. Buses are added to SimComPorts before a scan, and fault rules on a bus make probes
 * echo, go silent or return bad data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "files/AtomicSave.h"
#include "shell/BnrConfigFile.h"
#include "shell/BusLinkMessages.h"
#include "shell/BusTrafficDlg.h"
#include "shell/MainFrame.h"
#include "shell/ModulelistDialog.h"
#include "kit/Operations.h"
#include "kit/PageSheet.h"
#include "shell/ProgramSettings.h"
#include "kit/ProgDlg.h"
#include "shell/tests/SimPorts.h"
#include "sim/Wire.h"
#include "kit/testing/ProgressWatch.h"
#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"

using namespace shelltest;
using files::testing::ReadBytes;
using files::testing::TempDir;
using files::testing::WriteBytes;

namespace {

// Fixture shared by the tests here: a fresh temporary tree, one scripted host that receives the
// frame's boxes and dialogs, and simulated COM ports. Its helpers write and read the configuration
// file in any of the three folders.
class MainFrameTest : public ::testing::Test {
 protected:
  // Creates prog, work and user under the temporary folder before the test body runs, so the
  // config helpers and the settings file have somewhere to write.
  void SetUp() override {
    for (const char* f : {"prog", "work", "user"}) std::filesystem::create_directories(dir.Path() / f);
  }
  // Runs after every test, even a failed one, so the kit's operations are cleared before the next
  // test starts.
  void TearDown() override { kit::ClearOperations(); }

  std::string Prog() const { return dir.Folder() + "prog/"; }
  // Search order is prog, then work, then user, and the loader takes the first folder that holds
  // the file. With files in work and user only, the one in work wins. The user folder also holds
  // the program settings file.
  TStartupPaths Paths() const {
    TStartupPaths p;
    p.programFolder = Prog();
    p.searchFolders = {Prog(), dir.Folder() + "work/", dir.Folder() + "user/"};
    p.userConfigFolder = dir.Folder() + "user/";
    return p;
  }
  // Every folder's configuration uses the same file name, so one test can place competing copies
  // in several folders.
  std::string ConfigPath(const char* folder = "prog") const { return dir.Folder() + folder + "/KavraTool.con"; }
  // Writes the short eight-byte form: the first byte is the restriction value and the rest are
  // zero. Loading it gives WithoutSettings(restricted, 0, ...), the defaults with no settings
  // present, which the automatic-search tests start from.
  void WriteEightBytes(int32_t restricted, const char* folder = "prog") {
    WriteBytes(ConfigPath(folder), {static_cast<uint8_t>(restricted), 0, 0, 0, 0, 0, 0, 0});
  }
  // Saves through CBnrConfigFile itself, so the file has exactly the layout the program reads. The
  // local quiet host takes any output of the save for its lifetime, as the local hosts in the loop
  // tests below do. Save must return 1.
  void WriteConfig(const TConfiguration& c, const char* folder = "prog") {
    ui::testing::ScriptedHost quiet;
    CBnrConfigFile f(Prog());
    ASSERT_EQ(f.Save(ConfigPath(folder), c), 1);
  }
  // Loads with a program folder that does not exist. The load's result is not checked, so a
  // missing or short file shows up as a TConfiguration that differs from the one expected.
  TConfiguration ReadConfig(const char* folder = "prog") {
    ui::testing::ScriptedHost quiet;
    CBnrConfigFile f("/unused/");
    TConfiguration c;
    f.Load(ConfigPath(folder), c);
    return c;
  }
  // A configuration with settings: the given port choice and index, 9600 baud,
  // serial numbers 30000 to 99999, no restriction.
  TConfiguration Settings(int32_t choice, int32_t index, int32_t baudIndex = 3) {
    // Starts from WithoutSettings(0, 1, ...), so the restriction is 0 and SettingsPresent is set.
    // The default baudIndex 3 gives the scan rate of 96 hundred baud seen in the scan tests.
    TConfiguration c = TConfiguration::WithoutSettings(0, 1, Prog());
    c.PortChoice = choice;
    c.PortIndex = index;
    c.BaudIndex = baudIndex;
    return c;
  }
  // Rows of the probe list as "serial name fw" texts, taken when it opens.
  struct ListSeen {
    // Text of column 1, the serial number, for each row in display order.
    std::vector<std::string> serials;
    // Menu resource the list dialog was given, compared with the restricted and full menu ids.
    int menu = 0;
    bool frameEnabled = true;
  };
  // Queues one probe-list modal on the fixture host. The handler clears and refills seen each time
  // it runs, so a reused ListSeen holds only the last list. then runs after the rows are read,
  // letting a test press a button or change the bus while the list is open. seen is captured by
  // reference and must outlive the scan.
  void SeeList(ListSeen& seen, std::function<void(ui::Dialog&)> then = {}) {
    host.ExpectModal(CModulelistDialog::IDD, [&seen, then](ui::Dialog& d) {
      auto& list = static_cast<CModulelistDialog&>(d);
      seen.serials.clear();
      for (int r = 0; r < d.List(CModulelistDialog::IDC_LIST_MODULE).GetItemCount(); ++r) seen.serials.push_back(d.List(CModulelistDialog::IDC_LIST_MODULE).GetItemText(r, 1));
      seen.menu = list.MenuResource();
      if (then) then(d);
    });
  }

  // Members are built in declaration order: the temporary tree first, then the host and the
  // simulated ports, all before the test body constructs a frame.
  TempDir dir{"kavra-app"};
  ui::testing::ScriptedHost host;
  shell::BusLinkMessageRoute busLinkMessages;
  SimComPorts ports;
};

// With no file in any folder, the start shows two boxes and keeps the construction values.
// Confirming the sheet sets SettingsPresent in memory, but the same two boxes follow and no folder
// gets a file.
TEST_F(MainFrameTest, StartWithoutConfigFileRunsOnConstructionValuesAndCannotSave) {
  CMainFrame frame(Paths());
  frame.OnCreate();
  EXPECT_EQ(host.Texts(),
            (std::vector<std::string>{"#0401,Can not find config file!", "#4001,Can not open the binary file!"}));
  EXPECT_EQ(frame.m_Config, TConfiguration::AtConstruction(Prog()));
  EXPECT_EQ(frame.Title(), "Kavra Tool");

  // Cleared so the second check sees only the boxes raised by the confirm.
  host.Clear();
  host.ExpectModal(CPageSheet::IDD, [](ui::Dialog& d) { d.Click(ui::IDOK); });
  frame.OnBusConfiguration();
  EXPECT_EQ(host.Texts(),
            (std::vector<std::string>{"#0401,Can not find config file!", "#4001,Can not open the binary file!"}));
  EXPECT_EQ(frame.m_Config.SettingsPresent, 1);
  for (const char* f : {"prog", "work", "user"}) EXPECT_FALSE(std::filesystem::exists(ConfigPath(f))) << f;
}

// An eight-byte file loads silently as the defaults with no settings present.
TEST_F(MainFrameTest, StartWithEightByteFileGivesTheDefaults) {
  WriteEightBytes(0);
  CMainFrame frame(Paths());
  frame.OnCreate();
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(frame.m_Config, TConfiguration::WithoutSettings(0, 0, Prog()));
}

// Work holds PortIndex 6 and user holds 4, and the frame takes 6 because work comes first in
// search order. Once prog holds PortIndex 1, that copy takes precedence over both.
TEST_F(MainFrameTest, ConfigFileIsTakenFromTheFirstFolderOfTheSearchPath) {
  WriteConfig(Settings(0, 4), "user");
  WriteConfig(Settings(0, 6), "work");
  {
    CMainFrame frame(Paths());
    frame.OnCreate();
    EXPECT_EQ(frame.m_Config.PortIndex, 6);
  }
  WriteConfig(Settings(0, 1), "prog");
  CMainFrame frame(Paths());
  frame.OnCreate();
  EXPECT_EQ(frame.m_Config.PortIndex, 1);
  EXPECT_TRUE(host.boxes.empty());
}

// Each sheet page is driven through its controls. The page values reach m_Config on OK and are
// saved, and a second frame then loads an equal configuration.
TEST_F(MainFrameTest, ConfirmedConfigurationWritesAll21ValuesAndReloads) {
  WriteEightBytes(0);
  CMainFrame frame(Paths());
  frame.OnCreate();
  host.ExpectModal(CPageSheet::IDD, [](ui::Dialog& d) {
    auto& sheet = static_cast<CPageSheet&>(d);
    ui::Dialog& general = *sheet.GetActivePage();
    general.Select(CPageGeneral::IDC_COMBO_PORT, 2);
    // The selected-port radio gives PortChoice 0, the value every Settings(0, ...) configuration
    // uses.
    general.Click(CPageGeneral::IDC_RADIO_SELECTED_PORT);
    general.Select(CPageGeneral::IDC_COMBO_BAUDRATE, 4);
    general.SetText(CPageGeneral::IDC_EDIT_FIRST_SN, "1000");
    general.SetText(CPageGeneral::IDC_EDIT_LAST_SN, "200000");
    // Switches to the Production page by its title. The click on its control asks the host for a
    // file, which ChooseFile answers below.
    sheet.SetActivePage(sheet.FindPage("Production"));
    // The EEPROM folder from a chosen file.
    d.Click(0);  // nothing happens for a number the sheet lacks
    sheet.GetActivePage()->Click(1540);
    sheet.Click(ui::IDOK);
  });
  // The answer must be queued before OnBusConfiguration opens the sheet. Only the folder of the
  // chosen file is kept: /data/images/p42.epr gives EepromFolder /data/images.
  host.ChooseFile("/data/images/p42.epr");
  frame.OnBusConfiguration();
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(frame.m_Config.PortIndex, 2);
  EXPECT_EQ(frame.m_Config.PortChoice, 0);
  EXPECT_EQ(frame.m_Config.BaudIndex, 4);
  EXPECT_EQ(frame.m_Config.FirstSerialNo, 1000u);
  EXPECT_EQ(frame.m_Config.LastSerialNo, 200000u);
  EXPECT_EQ(frame.m_Config.EepromFolder, "/data/images");
  EXPECT_EQ(frame.m_Config.SettingsPresent, 1);
  // The file on disk equals the in-memory configuration, so every field was written.
  EXPECT_EQ(ReadConfig(), frame.m_Config);

  CMainFrame again(Paths());
  again.OnCreate();
  EXPECT_EQ(again.m_Config, frame.m_Config);
}

// The file starts at eight bytes with restriction 1. Pressing Enter confirms the unchanged values,
// yet the file grows past eight bytes into the full layout and reads back as WithoutSettings(1, 1,
// ...).
TEST_F(MainFrameTest, ConfirmingWithoutChangeStillWritesTheWholeFile) {
  WriteEightBytes(1);
  CMainFrame frame(Paths());
  frame.OnCreate();
  host.ExpectModal(CPageSheet::IDD, [](ui::Dialog& d) { d.PressEnter(); });
  frame.OnBusConfiguration();
  TConfiguration expected = TConfiguration::WithoutSettings(1, 1, Prog());
  EXPECT_EQ(ReadConfig(), expected);
  EXPECT_GT(ReadBytes(ConfigPath()).size(), 8u);
}

// Cancel leaves the file at its eight bytes and SettingsPresent at 0. Values already taken from a
// page the user left stay in m_Config, so FirstSerialNo becomes 4242.
TEST_F(MainFrameTest, CancelSavesNothingButKeepsValuesOfLeftPages) {
  WriteEightBytes(0);
  CMainFrame frame(Paths());
  frame.OnCreate();
  host.ExpectModal(CPageSheet::IDD, [](ui::Dialog& d) {
    auto& sheet = static_cast<CPageSheet&>(d);
    sheet.GetActivePage()->SetText(CPageGeneral::IDC_EDIT_FIRST_SN, "4242");
    sheet.SetActivePage(1);  // leaving General takes its values over
    sheet.GetActivePage();
    d.Click(ui::IDCANCEL);
  });
  frame.OnBusConfiguration();
  EXPECT_EQ(frame.m_Config.FirstSerialNo, 4242u);
  EXPECT_EQ(frame.m_Config.SettingsPresent, 0);
  EXPECT_EQ(ReadBytes(ConfigPath()).size(), 8u);
}

// Probes are listed in ascending serial order although the bus holds them as 45000, 30000, 99999,
// 100000. 100000 lies above the configured last serial number 99999 and is not listed. Selected
// index 2 opens com3.
TEST_F(MainFrameTest, ScanOnTheSelectedPortListsTheProbesInScanOrder) {
  ports.AddBus(3, {SimComPorts::Probe(45000), SimComPorts::Probe(30000), SimComPorts::Probe(99999),
                   SimComPorts::Probe(100000)});
  WriteConfig(Settings(0, 2));
  CMainFrame frame(Paths());
  frame.OnCreate();
  ListSeen seen;
  // Read inside the list handler: by the time the list opens, the frame is enabled again.
  bool frameEnabled = false;
  SeeList(seen, [&](ui::Dialog&) { frameEnabled = frame.IsWindowEnabled(); });
  frame.OnScanQrb();
  EXPECT_EQ(seen.serials, (std::vector<std::string>{"30000", "45000", "99999"}));
  EXPECT_EQ(frame.m_Bus.m_ProbeCount, 3);
  // The rate is kept in hundreds of baud, so 96 means 9600.
  EXPECT_EQ(frame.m_Bus.m_Baudrate, 96);
  EXPECT_TRUE(frame.m_bPortOpened);
  EXPECT_EQ(frame.m_PortName, "com3");
  EXPECT_EQ(frame.m_Bus.m_SerialPort.PortName(), "com3");
  // The scan ran under the progress window, with the frame disabled meanwhile.
  ASSERT_EQ(host.modeless.size(), 1u);
  EXPECT_EQ(host.modeless[0].resourceId, CProgDlg::IDD);
  EXPECT_EQ(host.modeless[0].title, "Progress");
  EXPECT_TRUE(frameEnabled);
  EXPECT_TRUE(frame.IsWindowEnabled());
  // No progress window is left open once the scan ends.
  EXPECT_EQ(host.TopModeless(), nullptr);
  EXPECT_TRUE(host.boxes.empty()) << host.Texts()[0];
}

// Reads the progress window's status at its first wait, while the scan is still running, and
// records whether the frame is disabled at that moment.
TEST_F(MainFrameTest, ProgressWindowShowsTheScanText) {
  ports.AddBus(3, {SimComPorts::Probe(30000)});
  WriteConfig(Settings(0, 2));
  CMainFrame frame(Paths());
  frame.OnCreate();
  std::string status, percent;
  bool ownerDisabled = false;
  // The first wait of the scan is the progress window's step.
  host.AtWait(1, [&] {
    ui::Dialog* p = host.TopModeless();
    ASSERT_NE(p, nullptr);
    status = p->GetDlgItemText(CProgDlg::IDC_PROGDLG_STATUS);
    ownerDisabled = !frame.IsWindowEnabled();
  });
  frame.OnScanQrb();
  EXPECT_EQ(status, "Now Scanning, Please Wait...");
  EXPECT_TRUE(ownerDisabled);
  ASSERT_EQ(host.modals.size(), 1u);
}

using kit::testing::WatchProgress;

TEST_F(MainFrameTest, ScanBarClimbsWithTheRangeSearch) {
  ports.AddBus(3, {SimComPorts::Probe(30000), SimComPorts::Probe(45000)});
  WriteConfig(Settings(0, 2));
  CMainFrame frame(Paths());
  frame.OnCreate();
  std::vector<int> positions;
  std::vector<std::string> percents;
  // The watch callback runs on each progress step, and returning false lets the scan go on. Only
  // changes of position are recorded, so several steps at one position count once.
  WatchProgress(host, [&](CProgDlg& p) {
    if (positions.empty() || positions.back() != p.Pos()) {
      positions.push_back(p.Pos());
      percents.push_back(p.GetDlgItemText(CProgDlg::IDC_PROGDLG_PERCENT));
    }
    return false;
  });
  ListSeen seen;
  SeeList(seen);
  frame.OnScanQrb();
  EXPECT_EQ(seen.serials, (std::vector<std::string>{"30000", "45000"}));
  // Opened at 1, then from the first step (22 %) over every position of the bar to 88 %.
  EXPECT_EQ(positions, (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 9}));
  ASSERT_EQ(percents.size(), 8u);
  EXPECT_EQ(percents[1], "22%");
  EXPECT_EQ(percents.back(), "88%");
}

TEST_F(MainFrameTest, CancelInTheScanWindowListsTheProbesFoundSoFar) {
  struct Case {
    const char* name;
    int cancelAt;     // position of the bar when Cancel is pressed...
    int seenThere;    // ...the how-manieth time the program looks there
    std::vector<std::string> listed;
  } cases[] = {
      {"in the baud-rate change", 3, 2, {}},
      {"in the range search", 6, 1, {}},
      {"before the first serial number", 9, 1, {}},
      {"after the first pair", 9, 2, {"30000"}},
  };
  // Each case declares its own host and ports inside the loop, so its frame reports to them and
  // nothing carries over from the previous case. The watch returns true, pressing Cancel, only at
  // the seenThere-th look at position cancelAt. In the last case that is the second look at 9,
  // after 30000 was read, so one row is listed.
  for (const auto& c : cases) {
    ui::testing::ScriptedHost scripted;
    SimComPorts simPorts;
    simPorts.AddBus(3, {SimComPorts::Probe(30000), SimComPorts::Probe(45000)});
    WriteConfig(Settings(0, 2));
    CMainFrame frame(Paths());
    frame.OnCreate();
    int seen = 0;
    WatchProgress(scripted, [&](CProgDlg& p) { return p.Pos() == c.cancelAt && ++seen == c.seenThere; });
    ListSeen list;
    scripted.ExpectModal(CModulelistDialog::IDD, [&list](ui::Dialog& d) {
      for (int r = 0; r < d.List(CModulelistDialog::IDC_LIST_MODULE).GetItemCount(); ++r) list.serials.push_back(d.List(CModulelistDialog::IDC_LIST_MODULE).GetItemText(r, 1));
    });
    frame.OnScanQrb();
    EXPECT_EQ(seen, c.seenThere) << c.name;
    ASSERT_EQ(scripted.modals.size(), 1u) << c.name;
    EXPECT_EQ(list.serials, c.listed) << c.name;
    // The probe count matches the rows listed. It is zero when Cancel came before any serial
    // number was read.
    EXPECT_EQ(frame.m_Bus.m_ProbeCount, c.listed.size()) << c.name;
    EXPECT_TRUE(scripted.boxes.empty()) << c.name;
    // The port is left at the scan's rate, ready for the probe list's work.
    DCB dcb;
    // GetCommState fills a Windows DCB. After a cancel the port stays at 9600, the rate that
    // BaudIndex 3 gives the scan.
    ASSERT_TRUE(frame.m_Bus.m_SerialPort.GetCommState(dcb)) << c.name;
    EXPECT_EQ(dcb.BaudRate, 9600u) << c.name;
  }
}

// The list shows each probe's event and mode as the probe reports them.
TEST_F(MainFrameTest, TheListShowsEachProbesEventAndMode) {
  // Two probes sit on com3, and one has changed values in three of its parameter groups. Columns 6
  // and 7 of the list show event and mode, and the unchanged probe shows 0 and A.
  sim::Bus& bus = ports.AddBus(3, {SimComPorts::Probe(30000), SimComPorts::Probe(45000)});
  sim::Probe& changed = *bus.FindProbe(45000);
  changed.Group(sim::kActionPara).Set<uint8_t>(3, 4);
  changed.Group(sim::kDeviceConfig).Set<uint8_t>(1, 2);
  changed.Group(sim::kApplPara).Set<uint8_t>(1, 2);
  WriteConfig(Settings(0, 2));
  CMainFrame frame(Paths());
  frame.OnCreate();
  std::vector<std::vector<std::string>> rows;
  host.ExpectModal(CModulelistDialog::IDD, [&](ui::Dialog& d) {
    const ui::ReportList& list = d.List(CModulelistDialog::IDC_LIST_MODULE);
    for (int r = 0; r < list.GetItemCount(); ++r)
      rows.push_back({list.GetItemText(r, 1), list.GetItemText(r, 6), list.GetItemText(r, 7)});
  });
  frame.OnScanQrb();
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"30000", "0", "A"}, {"45000", "4", "C CS"}}));
  EXPECT_TRUE(host.boxes.empty()) << host.Texts()[0];
}

// A cancelled scan says so in the list's title; a cancelled rescan keeps the
// list of the scan before it instead of emptying it.
TEST_F(MainFrameTest, ACancelledRescanKeepsTheEarlierListAndSaysSo) {
  ports.AddBus(3, {SimComPorts::Probe(30000), SimComPorts::Probe(45000)});
  WriteConfig(Settings(0, 2));
  CMainFrame frame(Paths());
  frame.OnCreate();
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> rows;
  // Records the title and the serial column of each list shown.
  auto see = [&](ui::Dialog& d) {
    titles.push_back(d.Title());
    rows.emplace_back();
    for (int r = 0; r < d.List(CModulelistDialog::IDC_LIST_MODULE).GetItemCount(); ++r)
      rows.back().push_back(d.List(CModulelistDialog::IDC_LIST_MODULE).GetItemText(r, 1));
  };
  // The first scan runs to its end; the rescan is cancelled after the first probe.
  int looks = 0;
  // The watch is installed only inside the first list's handler. The first scan therefore runs to
  // its end, and only the rescan started by Enter is cancelled, on its second look at position 9,
  // after one probe.
  host.ExpectModal(CModulelistDialog::IDD, [&](ui::Dialog& d) {
    see(d);
    WatchProgress(host, [&looks](CProgDlg& p) { return p.Pos() == 9 && ++looks == 2; });
    d.PressEnter();
  });
  // This second list opens after the cancelled rescan. It keeps both earlier rows, and the frame's
  // probe count stays 2.
  host.ExpectModal(CModulelistDialog::IDD, [&](ui::Dialog& d) { see(d); });
  frame.OnScanQrb();
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0], "Probe List");
  EXPECT_EQ(rows[0], (std::vector<std::string>{"30000", "45000"}));
  EXPECT_EQ(titles[1], "Probe List - from the earlier scan (the new scan was cancelled after finding 1 probe)");
  EXPECT_EQ(rows[1], (std::vector<std::string>{"30000", "45000"}));
  EXPECT_EQ(frame.m_Bus.m_ProbeCount, 2);
  EXPECT_TRUE(host.boxes.empty()) << host.Texts()[0];

  // Without an earlier list the probes found so far are listed, and the title says so.
  CMainFrame fresh(Paths());
  // A new frame has no earlier list, so the same cancel lists the one probe found.
  fresh.OnCreate();
  titles.clear();
  rows.clear();
  // looks is shared with the watch lambda and must start at 0 again for the second-look count.
  looks = 0;
  WatchProgress(host, [&looks](CProgDlg& p) { return p.Pos() == 9 && ++looks == 2; });
  host.ExpectModal(CModulelistDialog::IDD, [&](ui::Dialog& d) { see(d); });
  fresh.OnScanQrb();
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0], "Probe List - the scan was cancelled after finding 1 probe");
  EXPECT_EQ(rows[0], std::vector<std::string>{"30000"});
}

TEST_F(MainFrameTest, AutomaticSearchStoresTheIndexOfThePortThatAnswers) {
  struct Case {
    int port;
    const char* name;
  } cases[] = {{1, "com1"}, {3, "com3"}, {12, "\\\\.\\com12"}, {200, "\\\\.\\com200"}};
  for (const auto& c : cases) {
    SimComPorts local;  // replaces the fixture's buses for this case
    local.AddBus(c.port, {SimComPorts::Probe(30000)});
    local.AddBus(c.port + 1, {});  // a port without probes further up
    // Each case rewrites the eight-byte file, so PortIndex starts at 0 and the search, not the
    // stored value, chooses the port.
    WriteEightBytes(0);
    CMainFrame frame(Paths());
    frame.OnCreate();
    ListSeen seen;
    SeeList(seen);
    frame.OnScanQrb();
    EXPECT_EQ(frame.m_Config.PortIndex, c.port - 1) << c.name;
    EXPECT_EQ(frame.m_PortName, c.name);
    EXPECT_EQ(seen.serials, std::vector<std::string>{"30000"}) << c.name;
    EXPECT_EQ(local.Opens(c.port + 1), 0) << c.name;  // the search stops at the first answer
  }
}

// Port 2 has a bus but no probe, so it is opened, finds nothing and is passed over. The probe on
// com5 answers, PortIndex becomes 4, and the sheet then shows that port.
TEST_F(MainFrameTest, AutomaticSearchFindsProbesOnlyOnAPortWhereOneAnswers) {
  ports.AddBus(2, {});                                  // a port with nothing on it
  ports.AddBus(5, {SimComPorts::Probe(0x900000)});      // answers the upper half only
  WriteEightBytes(0);
  CMainFrame frame(Paths());
  frame.OnCreate();
  host.ExpectModal(CModulelistDialog::IDD, [](ui::Dialog& d) { d.PressEscape(); });
  frame.OnScanQrb();
  EXPECT_EQ(frame.m_Config.PortIndex, 4);
  EXPECT_GE(ports.Opens(2), 1);  // tried and closed again
  // The sheet then shows the port found.
  host.ExpectModal(CPageSheet::IDD, [](ui::Dialog& d) {
    auto& general = *static_cast<CPageSheet&>(d).GetActivePage();
    EXPECT_EQ(general.Ctl(CPageGeneral::IDC_COMBO_PORT).Text(), "COM5");
    d.PressEscape();
  });
  frame.OnBusConfiguration();
}

// With no answering port anywhere, one box says so, no list opens, no port stays open, and
// PortIndex keeps its 0.
TEST_F(MainFrameTest, AutomaticSearchWithoutAnyProbeShowsNoList) {
  ports.AddBus(1, {});
  ports.AddBus(7, {});
  WriteEightBytes(0);
  CMainFrame frame(Paths());
  frame.OnCreate();
  frame.OnScanQrb();
  EXPECT_EQ(host.Texts(), std::vector<std::string>{"No probe is connected!"});
  EXPECT_TRUE(host.modals.empty());
  EXPECT_FALSE(frame.m_bPortOpened);
  EXPECT_EQ(frame.m_Config.PortIndex, 0);
}

// BaudIndex 3 and 9 both give 96, 4 gives 192 and 0 gives 12. Every probe on the bus ends at that
// rate, so both probes still answer and report it.
TEST_F(MainFrameTest, BaudIndexSetsTheScanRateOfEveryProbe) {
  const std::pair<int32_t, uint16_t> cases[] = {{3, 96}, {9, 96}, {4, 192}, {0, 12}};
  for (auto [index, rate] : cases) {
    SimComPorts local;
    sim::Bus& bus = local.AddBus(3, {SimComPorts::Probe(30000), SimComPorts::Probe(30001)});
    WriteConfig(Settings(0, 2, index));
    CMainFrame frame(Paths());
    frame.OnCreate();
    ListSeen seen;
    SeeList(seen);
    frame.OnScanQrb();
    EXPECT_EQ(frame.m_Bus.m_Baudrate, rate) << index;
    EXPECT_EQ(seen.serials.size(), 2u) << index;
    for (const auto& p : bus.Probes()) EXPECT_EQ(p->Baud100(), rate) << index;
  }
}

// Enter in the list starts a new scan with a new progress window. The fault added just before
// makes that scan find nothing, and the second list opens empty instead of being skipped.
TEST_F(MainFrameTest, EnterInTheListRescansAndSilentProbesGiveAnEmptyList) {
  sim::Bus& bus = ports.AddBus(3, {SimComPorts::Probe(30000), SimComPorts::Probe(45000)});
  WriteConfig(Settings(0, 2));
  CMainFrame frame(Paths());
  frame.OnCreate();
  ListSeen first, second;
  SeeList(first, [&bus](ui::Dialog& d) {
    sim::FaultRule silent;  // every probe goes quiet before the rescan
    bus.AddFault(silent);
    d.PressEnter();
  });
  SeeList(second, [](ui::Dialog& d) { d.Click(ui::IDCANCEL); });
  frame.OnScanQrb();
  EXPECT_EQ(first.serials, (std::vector<std::string>{"30000", "45000"}));
  EXPECT_TRUE(second.serials.empty());
  EXPECT_EQ(frame.m_Bus.m_ProbeCount, 0);
  ASSERT_EQ(host.modals.size(), 2u);
  EXPECT_EQ(host.modals[0].result, ui::IDOK);
  EXPECT_EQ(host.modals[1].result, ui::IDCANCEL);
  EXPECT_EQ(host.modeless.size(), 2u);  // one progress window per scan
}

// Two scans on the same port open it only once. Changing PortIndex to 3 names com4, which the
// frame then opens and scans.
TEST_F(MainFrameTest, SelectedPortIsOpenedOnceAndReopenedForAnotherName) {
  ports.AddBus(3, {SimComPorts::Probe(30000)});
  ports.AddBus(4, {SimComPorts::Probe(40000)});
  WriteConfig(Settings(0, 2));
  CMainFrame frame(Paths());
  frame.OnCreate();
  frame.OnScanQrb();
  frame.OnScanQrb();
  EXPECT_EQ(ports.Opens(3), 1);
  frame.m_Config.PortIndex = 3;
  ListSeen seen;
  SeeList(seen);
  frame.OnScanQrb();
  EXPECT_EQ(frame.m_PortName, "com4");
  EXPECT_EQ(seen.serials, std::vector<std::string>{"40000"});
}

TEST_F(MainFrameTest, SelectedPortOutsideTheListIsRefused) {
  // -1 and 15 both lie outside the port list, so OnScanQrb shows kMsgNoPortSelected and opens no
  // dialog. host.Clear keeps each case's text check to its own box.
  for (int32_t index : {-1, 15}) {
    host.Clear();
    TConfiguration c = Settings(0, index);
    WriteConfig(c);
    CMainFrame frame(Paths());
    frame.OnCreate();
    frame.OnScanQrb();
    EXPECT_EQ(host.Texts(), std::vector<std::string>{kMsgNoPortSelected}) << index;
    EXPECT_TRUE(host.modals.empty());
  }
}

// A port that does not open is said once, with its cause; no scan runs on
// it, so neither the scan's message about the port nor an empty list follows.
TEST_F(MainFrameTest, MissingPortGivesOneBoxNamingTheCauseAndNoList) {
  WriteConfig(Settings(0, 5));  // nothing behind COM6
  CMainFrame frame(Paths());
  frame.OnCreate();
  frame.OnScanQrb();
  EXPECT_TRUE(host.modals.empty()) << "a probe list was shown: " << host.modals[0].title;
  ASSERT_EQ(host.boxes.size(), 1u) << host.Texts().back();
  // rfind with position 0 checks that the text starts with the port message, and the cause follows
  // after a colon.
  EXPECT_EQ(host.boxes[0].text.rfind("#0403,Can not open the port com6:\n", 0), 0u) << host.boxes[0].text;
  EXPECT_NE(host.boxes[0].text.find(": no such device"), std::string::npos) << host.boxes[0].text;
  EXPECT_TRUE(host.modeless.empty()) << "a scan window was opened";
  EXPECT_FALSE(frame.m_bPortOpened);

  // Once the device is there, the same menu command opens it and scans.
  ports.AddBus(6, {SimComPorts::Probe(30000)});
  host.Clear();
  ListSeen seen;
  SeeList(seen);
  frame.OnScanQrb();
  EXPECT_TRUE(frame.m_bPortOpened);
  EXPECT_EQ(seen.serials, std::vector<std::string>{"30000"});
  EXPECT_TRUE(host.Texts().empty()) << host.Texts()[0];
}

// A probe that answers but whose record cannot be read gets no row: the list
// shows no phantom probe with serial number 0, and the message names it.
TEST_F(MainFrameTest, ProbeWhoseRecordCannotBeReadGetsNoRow) {
  // The fault spoils the data check of the record reply for 45000 only. The other two probes still
  // get rows, and a message lists the serial number whose record failed.
  sim::Bus& bus = ports.AddBus(3, {SimComPorts::Probe(30000), SimComPorts::Probe(45000), SimComPorts::Probe(50000)});
  sim::FaultRule rule;
  std::string error;
  ASSERT_TRUE(sim::ParseFault("datacrc:cmd=10,sn=45000", rule, error)) << error;
  bus.AddFault(rule);
  WriteConfig(Settings(0, 2));
  CMainFrame frame(Paths());
  frame.OnCreate();
  ListSeen seen;
  SeeList(seen);
  frame.OnScanQrb();
  EXPECT_EQ(seen.serials, (std::vector<std::string>{"30000", "50000"}));
  EXPECT_EQ(frame.m_Bus.m_ProbeCount, 2);
  const std::vector<std::string> texts = host.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "#0309,These probes answered, but their system parameters could not be read: 45000"),
            texts.end());
}

// A port lost under the program is said so; the next operation reopens it.
TEST_F(MainFrameTest, LostPortIsReported) {
  CMainFrame frame(Paths());
  // After construction a port-lost handler is installed. Swapping in an empty one returns it, so
  // the test can call it directly and then put it back. No OnCreate is needed for this.
  serialcom::PortLostHandler handler = serialcom::SetPortLostHandler({});
  ASSERT_TRUE(handler);
  handler("com3", "the device was removed (unplugged or hung up)");
  serialcom::SetPortLostHandler(handler);
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{"#0404,The port com3 was lost: the device was removed (unplugged or "
                                                    "hung up).\nThe next operation on the bus opens it again."}));
}

// RestrictedMode 1 gives the restricted list menu and a sheet of three named pages.
TEST_F(MainFrameTest, RestrictedModeGivesTheShortMenuAndThreePages) {
  ports.AddBus(3, {SimComPorts::Probe(30000)});
  TConfiguration c = Settings(0, 2);
  c.RestrictedMode = 1;
  WriteConfig(c);
  CMainFrame frame(Paths());
  frame.OnCreate();
  ListSeen seen;
  SeeList(seen);
  frame.OnScanQrb();
  EXPECT_EQ(seen.menu, CModulelistDialog::IDR_MENU_MODULE_RESTRICTED);
  std::vector<std::string> pages;
  host.ExpectModal(CPageSheet::IDD, [&](ui::Dialog& d) {
    auto& sheet = static_cast<CPageSheet&>(d);
    for (int i = 0; i < sheet.GetPageCount(); ++i) pages.push_back(sheet.GetPage(i)->Title());
    d.PressEscape();
  });
  frame.OnBusConfiguration();
  EXPECT_EQ(pages, (std::vector<std::string>{"General", "Basic Balancing", "Material Property Calibration"}));

  frame.m_Config.RestrictedMode = 2;  // any other value: the long menu and five pages
  SeeList(seen);
  frame.OnScanQrb();
  EXPECT_EQ(seen.menu, CModulelistDialog::IDR_MENU_MODULE);
  pages.clear();
  host.ExpectModal(CPageSheet::IDD, [&](ui::Dialog& d) {
    auto& sheet = static_cast<CPageSheet&>(d);
    for (int i = 0; i < sheet.GetPageCount(); ++i) pages.push_back(sheet.GetPage(i)->Title());
    d.PressEscape();
  });
  frame.OnBusConfiguration();
  EXPECT_EQ(pages.size(), 5u);
}

// The registered SDI-12 list counts its calls and is reached only when PortChoice is 0. With the
// automatic search of the eight-byte defaults, the command shows one box instead.
TEST_F(MainFrameTest, Sdi12ScanIsRefusedWithAutomaticSearch) {
  int shown = 0;
  kit::RegisterSdi12ProbeList([&](TConfiguration&, CQRBBus&) {
    ++shown;
    return ui::IDCANCEL;
  });
  WriteEightBytes(0);  // automatic search
  CMainFrame frame(Paths());
  frame.OnCreate();
  // Registering a list enables the menu item, which the menu test shows disabled without one.
  EXPECT_TRUE(frame.FindMenuItem(CMainFrame::ID_BUS_SCAN_SDI12)->enabled);
  frame.Command(CMainFrame::ID_BUS_SCAN_SDI12);
  EXPECT_EQ(host.Texts(), std::vector<std::string>{
                              "Only the option Use the selected port can be used on the Bus Configuration for SDI-12!"});
  EXPECT_EQ(shown, 0);
  // PortChoice 0 is the selected-port option. Setting it on the live frame, without saving, is
  // enough for the next command.
  frame.m_Config.PortChoice = 0;
  host.Clear();
  frame.Command(CMainFrame::ID_BUS_SCAN_SDI12);
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(shown, 1);
}

// The traffic window, opened before the scan, collects the scan's frames. Its rows are searched
// for the two record reads: the one for 45000 shows bad with the CRC message in the error colour,
// and the one for 30000 shows ok in the default colour.
TEST_F(MainFrameTest, BusTrafficWindowListsTheScanAndMarksTheBadFrame) {
  // The system parameters of 45000 come back with a wrong data CRC.
  sim::Bus& bus = ports.AddBus(3, {SimComPorts::Probe(30000), SimComPorts::Probe(45000)});
  sim::FaultRule rule;
  std::string error;
  ASSERT_TRUE(sim::ParseFault("datacrc:cmd=10,sn=45000", rule, error)) << error;
  bus.AddFault(rule);
  WriteConfig(Settings(0, 2));
  CMainFrame frame(Paths());
  frame.OnCreate();
  ASSERT_TRUE(frame.Command(CMainFrame::ID_BUS_TRAFFIC));
  CBusTrafficDlg* traffic = frame.TrafficWindow();
  ASSERT_NE(traffic, nullptr);
  EXPECT_TRUE(traffic->IsWindowVisible());
  EXPECT_EQ(host.modeless.at(0).resourceId, CBusTrafficDlg::IDD);
  EXPECT_EQ(host.modeless.at(0).title, "Bus Traffic");
  ListSeen seen;
  SeeList(seen);
  frame.OnScanQrb();

  // Columns read here: 0 time, 1 direction, 3 command, 4 serial, 5 parameter, 8 status, 9 error
  // text.
  const ui::ReportList& list = traffic->List(CBusTrafficDlg::IDC_TRAFFIC_LIST);
  ASSERT_EQ(list.GetColumnCount(), 10);
  ASSERT_GT(list.GetItemCount(), 10);
  int bad = -1, good = -1;
  for (int r = 0; r < list.GetItemCount(); ++r) {
    if (list.GetItemText(r, 1) != "read" || list.GetItemText(r, 3) != "GetSysPara") continue;
    (list.GetItemText(r, 4) == "SN 45000" ? bad : good) = r;
  }
  ASSERT_GE(bad, 0);
  ASSERT_GE(good, 0);
  EXPECT_EQ(list.GetItemText(bad, 5), "para 255 item 0");
  EXPECT_EQ(list.GetItemText(bad, 8), "bad");
  EXPECT_EQ(list.GetItemText(bad, 9), "#0207,CRC error in received data block");
  EXPECT_EQ(list.GetItemColor(bad), CBusTrafficDlg::kErrorColor);
  EXPECT_EQ(list.GetItemText(good, 4), "SN 30000");
  EXPECT_EQ(list.GetItemText(good, 8), "ok");
  EXPECT_EQ(list.GetItemColor(good), ui::kDefaultRowColor);
  // The list keeps the order of the bus, with the port clock's times.
  for (int r = 1; r < list.GetItemCount(); ++r)
    EXPECT_LE(std::stoull(list.GetItemText(r - 1, 0)), std::stoull(list.GetItemText(r, 0))) << r;
}

// Checks the three menus with their items and command ids. The echo item starts checked, About
// opens one modal, and Exit ends the frame.
TEST_F(MainFrameTest, MenuBarAndAbout) {
  CMainFrame frame(Paths());
  frame.OnCreate();
  const ui::Menu& menu = frame.GetMenu();
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].text, "&Exit");
  EXPECT_EQ(menu[0].items[0].text, "E&xit");
  EXPECT_EQ(menu[1].text, "Bus");
  ASSERT_EQ(menu[1].items.size(), 6u);
  EXPECT_EQ(menu[1].items[0].command, 32771);
  EXPECT_EQ(menu[1].items[1].text, "Scan Probes with QRB Protocol");
  EXPECT_EQ(menu[1].items[1].command, 32772);
  EXPECT_EQ(menu[1].items[2].text, "Scan Probes with SDI-12 Protocol");
  EXPECT_EQ(menu[1].items[2].command, 32833);
  EXPECT_FALSE(menu[1].items[2].enabled);  // no SDI-12 probe list registered
  EXPECT_TRUE(menu[1].items[3].separator);
  EXPECT_EQ(menu[1].items[4].text, "Bus Traffic");
  EXPECT_EQ(menu[1].items[4].command, CMainFrame::ID_BUS_TRAFFIC);
  EXPECT_EQ(menu[1].items[5].text, "Echo Recognition");
  EXPECT_EQ(menu[1].items[5].command, CMainFrame::ID_BUS_ECHO_RECOGNITION);
  EXPECT_TRUE(menu[1].items[5].checkable);
  EXPECT_TRUE(menu[1].items[5].checked);
  EXPECT_EQ(menu[2].text, "&Help");
  EXPECT_EQ(menu[2].items[0].text, "&About");
  // Cleared first so the About dialog is the only recorded modal.
  host.Clear();
  EXPECT_TRUE(frame.Command(CMainFrame::ID_APP_ABOUT));
  ASSERT_EQ(host.modals.size(), 1u);
  EXPECT_EQ(host.modals[0].resourceId, 100);
  EXPECT_TRUE(frame.Command(CMainFrame::ID_APP_EXIT));
  EXPECT_TRUE(frame.Ended());
}

// ---- Echo recognition: the Bus menu's check item and the program's settings file ----

class EchoSettingTest : public MainFrameTest {
 protected:
  // The settings file lives in the user configuration folder, apart from the KavraTool.con files.
  std::string SettingsFile() const { return dir.Folder() + "user/" + TProgramSettings::kFileName; }
  std::string ReadSettings() const {
    std::ifstream in(SettingsFile());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Binary mode, so the test's bytes, CR, LF and NUL included, reach the file unchanged.
  void WriteSettings(const std::string& text) const { std::ofstream(SettingsFile(), std::ios::binary) << text; }
  // Returns false when the item is missing as well as when it is unchecked.
  static bool Checked(CMainFrame& frame) {
    const ui::MenuItem* item = frame.FindMenuItem(CMainFrame::ID_BUS_ECHO_RECOGNITION);
    return item && item->checked;
  }
};

// The item switches what the program's port takes for a reply: behind an
// adapter that echoes every request, an absent probe answers nothing with
// recognition on, and its own echo seems to answer with it off. A scan
// behind the echo lists exactly the probes on the bus.
TEST_F(EchoSettingTest, MenuItemSwitchesTheEchoRecognitionOfTheProgramsPort) {
  // The echo fault makes the bus return each request as well, as an echoing adapter would. With
  // recognition on, the scan still lists only 30000.
  sim::Bus& bus = ports.AddBus(3, {SimComPorts::Probe(30000)});
  sim::FaultRule rule;
  std::string error;
  ASSERT_TRUE(sim::ParseFault("echo", rule, error)) << error;
  bus.AddFault(rule);
  WriteConfig(Settings(0, 2));
  CMainFrame frame(Paths());
  frame.OnCreate();
  EXPECT_TRUE(Checked(frame));
  EXPECT_TRUE(frame.m_Bus.m_SerialPort.EchoRecognition());
  ListSeen seen;
  SeeList(seen);
  frame.OnScanQrb();
  EXPECT_EQ(seen.serials, (std::vector<std::string>{"30000"}));
  CSerialPort* port = &frame.m_Bus.m_SerialPort;
  uint8_t rx = 0, st = 0;
  // There is no probe 30002, so with recognition on no acknowledgement comes back.
  EXPECT_FALSE(frame.m_Bus.m_Protocol.GetLongAck(port, 30002, rx, st)) << "no probe 30002 on the bus";

  host.Clear();
  // Switching off takes effect on the open port at once, and the echoed request is then read as
  // the acknowledgement from 30002.
  EXPECT_TRUE(frame.Command(CMainFrame::ID_BUS_ECHO_RECOGNITION));
  EXPECT_FALSE(Checked(frame));
  EXPECT_FALSE(port->EchoRecognition());
  EXPECT_TRUE(frame.m_Bus.m_Protocol.GetLongAck(port, 30002, rx, st)) << "the echo is taken for the reply";

  EXPECT_TRUE(frame.Command(CMainFrame::ID_BUS_ECHO_RECOGNITION));
  EXPECT_TRUE(Checked(frame));
  EXPECT_FALSE(frame.m_Bus.m_Protocol.GetLongAck(port, 30002, rx, st));
  EXPECT_TRUE(host.boxes.empty()) << ::testing::PrintToString(host.Texts());
}

// The choice outlives the program: the next start reads it back, and a
// start after switching on again has it on.
TEST_F(EchoSettingTest, ChoiceIsKeptInTheSettingsFileAcrossStarts) {
  // The frames are scoped, so each is destroyed before the next start reads the settings file.
  WriteEightBytes(0);
  {
    CMainFrame frame(Paths());
    frame.OnCreate();
    EXPECT_FALSE(std::filesystem::exists(SettingsFile())) << "starting writes nothing";
    frame.Command(CMainFrame::ID_BUS_ECHO_RECOGNITION);
  }
  // The saved value sits on its own line after the header line, hence the leading newline in the
  // search.
  EXPECT_NE(ReadSettings().find("\nEchoRecognition=0\n"), std::string::npos) << ReadSettings();
  {
    CMainFrame frame(Paths());
    frame.OnCreate();
    EXPECT_FALSE(Checked(frame));
    EXPECT_FALSE(frame.m_Bus.m_SerialPort.EchoRecognition());
    // Switched back on, so the third start must read on again.
    frame.Command(CMainFrame::ID_BUS_ECHO_RECOGNITION);
  }
  CMainFrame frame(Paths());
  frame.OnCreate();
  EXPECT_TRUE(Checked(frame));
  EXPECT_TRUE(frame.m_Bus.m_SerialPort.EchoRecognition());
  EXPECT_TRUE(host.boxes.empty()) << ::testing::PrintToString(host.Texts());
  // The save left no temporary file beside the settings.
  for (const auto& e : std::filesystem::directory_iterator(dir.Path() / "user"))
    EXPECT_FALSE(files::AtomicSave::IsTemporaryName(e.path().filename().string())) << e.path();
}

// Whatever the file holds, a value the program cannot take gives the default;
// lines it does not know are kept when it saves.
TEST_F(EchoSettingTest, MissingOrBadFileGivesTheDefault) {
  // Each case starts one frame from the given text. Only a recognised off value turns recognition
  // off, and anything unreadable falls back to on.
  const struct {
    const char* what;
    std::string text;
    bool on;
  } cases[] = {
      {"empty", "", true},
      {"binary rubbish", std::string("\xff\x00\x13=\x01\nEcho", 10), true},
      {"unknown value", "EchoRecognition=maybe\n", true},
      {"no value", "EchoRecognition\n", true},
      {"off", "# comment\nEchoRecognition=0\n", false},
      {"off with blanks and CRLF", "  EchoRecognition = off \r\n", false},
      {"on", "EchoRecognition=1\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSettings(c.text);
    CMainFrame frame(Paths());
    frame.OnCreate();
    EXPECT_EQ(Checked(frame), c.on);
    EXPECT_EQ(frame.m_Bus.m_SerialPort.EchoRecognition(), c.on);
  }
  // A folder where the file should be: the default, and saving says why.
  std::filesystem::remove(SettingsFile());
  // A directory with the file's name cannot be read as the settings, and the start still gives the
  // default.
  std::filesystem::create_directory(SettingsFile());
  CMainFrame frame(Paths());
  frame.OnCreate();
  EXPECT_TRUE(Checked(frame));
  host.Clear();
  frame.Command(CMainFrame::ID_BUS_ECHO_RECOGNITION);
  EXPECT_FALSE(frame.m_Bus.m_SerialPort.EchoRecognition()) << "the setting holds for this run";
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{CannotSaveSettingsText(SettingsFile(), "it is not a regular file")}));
  EXPECT_TRUE(std::filesystem::is_directory(SettingsFile()));
}

TEST_F(EchoSettingTest, SavingKeepsTheLinesOfOtherSettings) {
  // The unknown TrafficColumns line must survive the save. The file is rewritten as the header,
  // the echo line, then the kept line in its original order.
  WriteSettings("EchoRecognition=1\nTrafficColumns=5,3\n");
  CMainFrame frame(Paths());
  frame.OnCreate();
  frame.Command(CMainFrame::ID_BUS_ECHO_RECOGNITION);
  EXPECT_EQ(ReadSettings(), std::string(TProgramSettings::kHeader) + "\nEchoRecognition=0\nTrafficColumns=5,3\n");
}

}  // namespace
