// A technician's first day on a fresh installation: a new user (an empty home
// folder) starts the program with the configuration it ships, sets the first
// scanned serial number to 0, scans the simulated bus with its bench of new
// probes and issues a serial number from the probe list's "Add Serial Number",
// without creating any folder by hand. The data folders appear under the
// user's data folder, each said once; no box reports a missing file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/DataFolders.h"
#include "kit/Operations.h"
#include "kit/PageSheet.h"
#include "kit/ProgramPaths.h"
#include "production/SerialNum.h"
#include "program/ProgramSetup.h"
#include "shell/BusLinkMessages.h"
#include "shell/MainFrame.h"
#include "shell/ModulelistDialog.h"
#include "ui/testing/ScriptedHost.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the life of the object (unset: null).
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvVar() {
    if (had_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

class FirstRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kavra-first-run-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    // An installed program: <prefix>/bin holds it, <prefix>/share/kavratool
    // the configuration it ships; the user's home is empty.
    fs::create_directories(root_ / "prefix/bin");
    fs::create_directories(root_ / "prefix/share/kavratool");
    fs::create_directories(root_ / "home");
    fs::copy_file(KAVRA_DEFAULT_CONFIG, root_ / "prefix/share/kavratool/KavraTool.con");
    std::string error;
    ASSERT_TRUE(gui::ServeSimulatedBus(error, ";virtual")) << error;
    kit::ClearOperations();
    gui::RegisterProgramOperations();
  }
  void TearDown() override {
    kit::ClearOperations();
    fs::remove_all(root_);
  }

  TStartupPaths Paths() const {
    TStartupPaths p;
    p.programFolder = (root_ / "prefix/bin/").string();
    p.userConfigFolder = kit::UserConfigFolder();
    p.searchFolders = {p.programFolder, p.userConfigFolder};
    p.dataFolder = kit::UserDataFolder();
    return p;
  }

  fs::path root_;
  ui::testing::ScriptedHost host;
  shell::BusLinkMessageRoute busLinkMessages;
};

TEST_F(FirstRun, ANewUserIssuesASerialNumberWithoutMakingAFolder) {
  const std::string home = (root_ / "home").string();
  EnvVar h("HOME", home.c_str()), data("XDG_DATA_HOME", nullptr), config("XDG_CONFIG_HOME", nullptr);
  const fs::path dataRoot = root_ / "home/.local/share/KavraTool";
  const fs::path serialFolder = dataRoot / "MatFile";

  CMainFrame frame(Paths());
  frame.OnCreate();
  EXPECT_TRUE(host.boxes.empty()) << host.Texts().front();
  EXPECT_EQ(frame.m_Config.SerialNumberFolder, serialFolder.string());
  EXPECT_FALSE(fs::exists(dataRoot)) << "nothing is created before it is used";

  // Bus, Configuration: the bench's new probes carry serial number 0.
  host.ExpectModal(CPageSheet::IDD, [](ui::Dialog& d) {
    auto& sheet = static_cast<CPageSheet&>(d);
    sheet.GetActivePage()->SetText(CPageGeneral::IDC_EDIT_FIRST_SN, "0");
    d.Click(ui::IDOK);
  });
  frame.OnBusConfiguration();
  ASSERT_TRUE(host.boxes.empty()) << host.Texts().front();
  ASSERT_EQ(frame.m_Config.FirstSerialNo, 0u);

  // Scan, pick the new probe, "Add Serial Number", "Add a Serial Number", "Close".
  std::vector<std::string> addColumns;
  bool addEnabled = false;
  host.ExpectModal(CModulelistDialog::IDD, [&](ui::Dialog& list) {
    const ui::ReportList& rows = list.List(CModulelistDialog::IDC_LIST_MODULE);
    int row = -1;
    for (int r = 0; r < rows.GetItemCount(); ++r)
      if (rows.GetItemText(r, 1) == "0") row = r;
    ASSERT_GE(row, 0) << "no new probe found";
    list.ClickRow(CModulelistDialog::IDC_LIST_MODULE, row);
    host.ExpectModal(CSerialNum::IDD, [&](ui::Dialog& d) {
      addEnabled = d.Ctl(CSerialNum::IDC_ADD).Enabled();
      d.SetText(CSerialNum::IDC_TESTER, "anna");
      d.Click(CSerialNum::IDC_ADD);
      const ui::ReportList& sn = d.List(CSerialNum::IDC_LIST);
      if (sn.GetItemCount() == 1)
        for (int c = 1; c < 3; ++c) addColumns.push_back(sn.GetItemText(0, c));
      d.Click(ui::IDCANCEL);
    });
    list.Command(CModulelistDialog::ID_ADD_SERIAL_NUMBER);
    list.PressEscape();
  });
  frame.OnScanQrb();

  EXPECT_TRUE(addEnabled);
  EXPECT_EQ(addColumns, (std::vector<std::string>{"1000", "PICO64"}));
  for (const char* f : {"SerialNum.dat", "SerialNum.txt", "ModuleSum.txt", "SerialNum1.bak", "SerialNum.pmt"})
    EXPECT_TRUE(fs::is_regular_file(serialFolder / f)) << f;
  // One line for the folder that was made; no error box for its missing files.
  EXPECT_EQ(host.Texts(), std::vector<std::string>{files::FolderCreatedText(serialFolder.string())});
  EXPECT_EQ(frame.m_Bus.m_SysPara[0].SerialNo, 1000u) << "the probe table follows the probe";
}

}  // namespace
