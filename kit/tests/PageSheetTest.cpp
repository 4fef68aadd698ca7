/*
 * Drives the configuration property sheet through the scripted host. Each test opens the sheet
 * with Run, whose script works inside the modal loop and closes the sheet with Escape, OK or a
 * click. The test then checks what the sheet wrote back into the shared configuration and what the
 * host recorded. File dialogs are answered beforehand with ChooseFile or CancelFile on the host,
 * and host.fileDialogs and host.boxes keep every dialog asked for and every box shown, so they can
 * be checked after Run returns.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/PageSheet.h"
#include "serialcom/PortBindings.h"
#include "serialcom/SerialDevices.h"
#include "ui/testing/ScriptedHost.h"

namespace {

class PageSheetTest : public ::testing::Test {
 protected:
  // The configuration is rebuilt without stored settings before every test, so no change carries
  // from one test to the next. The same call serves as the expected value wherever a test wants
  // the configuration unchanged.
  void SetUp() override { config = TConfiguration::WithoutSettings(0, 1, "/opt/kavra/"); }
  // Opens the sheet and runs the script on it; returns the sheet's result.
  int Run(std::function<void(CPageSheet&)> script) {
    // The sheet works on the fixture's configuration, so whatever it takes on OK or from a file
    // button is read from config after Run returns.
    CPageSheet sheet(config);
    // The script is registered before DoModal so the host has it ready when the dialog with the
    // sheet's IDD comes up. The cast holds because that dialog is this sheet.
    host.ExpectModal(CPageSheet::IDD, [script](ui::Dialog& d) { script(static_cast<CPageSheet&>(d)); });
    // The result is the button that closed the sheet, for example IDCANCEL after Escape.
    return sheet.DoModal();
  }
  ui::testing::ScriptedHost host;
  TConfiguration config;
};

TEST_F(PageSheetTest, FivePagesWithOkAndCancelButNoApply) {
  Run([](CPageSheet& s) {
    EXPECT_EQ(s.Title(), "Configuration");
    // Resource ids and titles, in the order the sheet must hold its pages.
    const std::vector<std::pair<int, std::string>> pages = {{132, "General"},
                                                            {151, "Basic Balancing"},
                                                            {152, "Standard Calibration"},
                                                            {153, "Material Property Calibration"},
                                                            {154, "Production"}};
    ASSERT_EQ(s.GetPageCount(), 5);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(s.GetPage(i)->ResourceId(), pages[i].first);
      EXPECT_EQ(s.GetPage(i)->Title(), pages[i].second);
    }
    EXPECT_FALSE(s.Ctl(ui::ID_APPLY_NOW).Visible());
    EXPECT_EQ(s.Ctl(ui::IDOK).Text(), "OK");
    EXPECT_EQ(s.Ctl(ui::IDCANCEL).Text(), "Cancel");
    // Each script closes the sheet itself, so that DoModal returns to Run.
    s.PressEscape();
  });
}

TEST_F(PageSheetTest, GeneralPageShowsTheValues) {
  struct Case {
    int32_t portIndex;
    std::string portText;
  } cases[] = {{2, "COM3"}, {14, "COM15"}, {-1, ""}, {19, ""}};
  for (const auto& c : cases) {
    config.PortIndex = c.portIndex;
    // PortChoice 1 must check the search radio and leave the selected-port radio clear, and
    // BaudIndex 4 must show 19200.
    config.PortChoice = 1;
    config.BaudIndex = 4;
    config.FirstSerialNo = 30000;
    config.LastSerialNo = 99999;
    // Captured by reference, c is the case of the current loop pass while the script runs.
    Run([&](CPageSheet& s) {
      ui::Dialog& g = *s.GetActivePage();
      EXPECT_EQ(g.Ctl(CPageGeneral::IDC_COMBO_PORT).Text(), c.portText) << c.portIndex;
      EXPECT_EQ(g.Ctl(CPageGeneral::IDC_COMBO_PORT).GetCount(), 15);
      EXPECT_EQ(g.IsDlgButtonChecked(CPageGeneral::IDC_RADIO_SEARCH_PORT), 1);
      EXPECT_EQ(g.IsDlgButtonChecked(CPageGeneral::IDC_RADIO_SELECTED_PORT), 0);
      EXPECT_EQ(g.Ctl(CPageGeneral::IDC_COMBO_BAUDRATE).Text(), "19200");
      EXPECT_EQ(g.GetDlgItemText(CPageGeneral::IDC_EDIT_FIRST_SN), "30000");
      EXPECT_EQ(g.GetDlgItemText(CPageGeneral::IDC_EDIT_LAST_SN), "99999");
      s.PressEscape();
    });
  }
}

// The page lists the serial devices with what identifies them; here two
// recorded ones, one of them bound to com4 by its stable name.
TEST_F(PageSheetTest, GeneralPageListsTheSerialDevices) {
  // Feeds the page two fixed records in place of the system's listing. The first is a USB serial
  // adapter with path, by-id link, vendor, model and serial properties, and the second is a plain
  // port with only a name and path. The second field of each record is the driver.
  class Recorded : public serialcom::IDeviceSource {
   public:
    bool Records(std::vector<serialcom::DeviceRecord>& records, std::string&) override {
      records = {{{{"DEVNAME", "/dev/ttyUSB0"},
                   {"DEVPATH", "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0"},
                   {"DEVLINKS", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"},
                   {"ID_VENDOR_ENC", "FTDI"}, {"ID_VENDOR_ID", "0403"}, {"ID_MODEL_ENC", "FT232R\\x20USB\\x20UART"},
                   {"ID_MODEL_ID", "6001"}, {"ID_SERIAL_SHORT", "A10K1234"}},
                  "ftdi_sio"},
                 {{{"DEVNAME", "/dev/ttyS0"}, {"DEVPATH", "/devices/pnp0/00:04/tty/ttyS0"}}, "serial"}};
      return true;
    }
  };
  // mkdtemp fills in the XXXXXX in place, so folder then names the new directory. Both XDG
  // variables point there, and the folder is removed at the end, so what BindPort stores lands in
  // it.
  char folder[] = "/tmp/kavra-page-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  setenv("XDG_CONFIG_HOME", folder, 1);
  setenv("XDG_RUNTIME_DIR", folder, 1);
  std::string error;
  // Binds COM4 to the adapter's by-id link name, so the adapter's row must list COM4 next to COM1.
  ASSERT_TRUE(serialcom::BindPort(4, "usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0", error)) << error;
  // SetDeviceSource returns the source it replaces, which is put back after the run.
  auto previous = serialcom::SetDeviceSource(std::make_shared<Recorded>());
  Run([](CPageSheet& s) {
    ui::ReportList& list = s.GetActivePage()->List(CPageGeneral::IDC_LIST_DEVICES);
    ASSERT_EQ(list.GetItemCount(), 2);
    // Rows come with ttyS0 first, although the source lists it second. The model's escaped \x20
    // shows as spaces, vendor and model ids are joined by a colon, and the by-id link appears only
    // for the bound device.
    const std::vector<std::vector<std::string>> rows = {
        {"/dev/ttyS0", "COM129", "serial", "", "", "", "", ""},
        {"/dev/ttyUSB0", "COM1, COM4", "ftdi_sio", "0403:6001", "FTDI", "FT232R USB UART", "A10K1234",
         "usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"}};
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 8; ++c) EXPECT_EQ(list.GetItemText(r, c), rows[r][c]) << r << "," << c;
    s.PressEscape();
  });
  serialcom::SetDeviceSource(previous);
  unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(folder);
}

// The first serial number runs over 0..16777215 and the last over 1..16777215. One step past
// either end wraps to the other end, and 29999 up one step gives 30000.
TEST_F(PageSheetTest, SpinsWrapWithinTheirRanges) {
  struct Case {
    int edit, spin;
    const char* from;
    int steps;
    const char* to;
  } cases[] = {
      {CPageGeneral::IDC_EDIT_FIRST_SN, CPageGeneral::IDC_SPIN_FIRST_SN, "1", -1, "0"},
      {CPageGeneral::IDC_EDIT_FIRST_SN, CPageGeneral::IDC_SPIN_FIRST_SN, "0", -1, "16777215"},
      {CPageGeneral::IDC_EDIT_FIRST_SN, CPageGeneral::IDC_SPIN_FIRST_SN, "16777215", 1, "0"},
      {CPageGeneral::IDC_EDIT_FIRST_SN, CPageGeneral::IDC_SPIN_FIRST_SN, "29999", 1, "30000"},
      {CPageGeneral::IDC_EDIT_LAST_SN, CPageGeneral::IDC_SPIN_LAST_SN, "2", -1, "1"},
      {CPageGeneral::IDC_EDIT_LAST_SN, CPageGeneral::IDC_SPIN_LAST_SN, "1", -1, "16777215"},
      {CPageGeneral::IDC_EDIT_LAST_SN, CPageGeneral::IDC_SPIN_LAST_SN, "16777215", 1, "1"},
  };
  for (const auto& c : cases) {
    Run([&](CPageSheet& s) {
      ui::Dialog& g = *s.GetActivePage();
      // The edit text is set first, so the step starts from the value typed there.
      g.SetText(c.edit, c.from);
      EXPECT_TRUE(g.SpinBy(c.spin, c.steps));
      EXPECT_EQ(g.GetDlgItemText(c.edit), c.to) << c.spin << " from " << c.from;
      s.PressEscape();
    });
  }
}

// 20000000 lies above the spin's top of 16777215, yet OK stores it as typed and shows no box.
TEST_F(PageSheetTest, SerialNumbersAboveTheSpinRangeAreTakenAsTyped) {
  Run([](CPageSheet& s) {
    s.GetActivePage()->SetText(CPageGeneral::IDC_EDIT_LAST_SN, "20000000");
    s.Click(ui::IDOK);
  });
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(config.LastSerialNo, 20000000u);
}

// Text that is not a number blocks both leaving the page and OK. Each of the two attempts shows
// one box, two in all, the sheet stays open, and Escape leaves the first serial number at 30000.
TEST_F(PageSheetTest, UnreadableSerialNumberKeepsThePageOpen) {
  const int result = Run([](CPageSheet& s) {
    s.GetActivePage()->SetText(CPageGeneral::IDC_EDIT_FIRST_SN, "abc");
    EXPECT_FALSE(s.SetActivePage(1));
    s.Click(ui::IDOK);
    EXPECT_FALSE(s.Ended());
    s.PressEscape();
  });
  EXPECT_EQ(result, ui::IDCANCEL);
  EXPECT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(config.FirstSerialNo, 30000u);
}

// Each row names a page, a file button, the disabled edit that shows its folder, the extension and
// filter the file dialog must get, and the configuration field that takes the folder.
TEST_F(PageSheetTest, EveryFileButtonStoresTheFolderOfTheChosenFile) {
  struct Case {
    const char* page;
    int button, edit;
    const char* ext;
    const char* filter;
    std::string TConfiguration::*folder;
  } cases[] = {
      {"Basic Balancing", 1212, 1209, "trs", "ReferenceFiles(*.trs)|*.trs|All(*.*)|*.*||",
       &TConfiguration::ReferenceFolder},
      {"Basic Balancing", 1213, 1210, "bal", "BalancingCoefFiles(*.bal)|*.bal|All(*.*)|*.*||",
       &TConfiguration::BalancingCoefFolder},
      {"Standard Calibration", 1221, 1217, "std", "StandardCoefFiles(*.std)|*.std|All(*.*)|*.*||",
       &TConfiguration::StandardCoefFolder},
      {"Standard Calibration", 1060, 1144, "tpm", "TpMoistFiles(*.tpm)|*.tpm|All(*.*)|*.*||",
       &TConfiguration::TpMoistFolder},
      {"Material Property Calibration", 1220, 1223, "cal",
       "CoefFiles(*.cal)|*.cal|LinkOfCoefFiles(*.loc)|*.loc|TemperatureDriftCoefFiles(*.tdc)|*.tdc|All(*.*)|*.*||",
       &TConfiguration::MaterialCoefFolder},
      {"Material Property Calibration", 1060, 1195, "dat", "Material Name Files(*.dat)|*.dat|All(*.*)|*.*||",
       &TConfiguration::CalNameFolder},
      {"Material Property Calibration", 1221, 1224, "mes", "Measuring Data Files(*.mes)|*.mes|All(*.*)|*.*||",
       &TConfiguration::MeasuringDataFolder},
      {"Material Property Calibration", 1219, 1222, "mpf", "MeasuringPointFiles(*.mpf)|*.mpf|All(*.*)|*.*||",
       &TConfiguration::MeasuringPointFolder},
      {"Production", 1291, 1289, "atc", "ASIC TC CoefFiles(*.atc)|*.atc|All(*.*)|*.*||",
       &TConfiguration::AsicTcFolder},
      {"Production", 1540, 1520, "epr", "EEPROMFiles(*.epr)|*.epr|All(*.*)|*.*||", &TConfiguration::EepromFolder},
      {"Production", 1560, 1561, "dat", "SerialNumFiles(*.dat)|*.dat|All(*.*)|*.*||",
       &TConfiguration::SerialNumberFolder},
      {"Production", 1614, 1613, "trp", "TDR Scan Files(*.trp)|*.trp|All(*.*)|*.*||", &TConfiguration::TdrScanFolder},
      {"Production", 1616, 1615, "mts", "Material Temperature Sensor Files(*.mts)|*.mts|All(*.*)|*.*||",
       &TConfiguration::MatTempSensorFolder},
  };
  for (const auto& c : cases) {
    // Reset on each pass, since the previous pass left its chosen folder in config.
    config = TConfiguration::WithoutSettings(0, 1, "/opt/kavra/");
    const TConfiguration before = config;
    host.Clear();
    // The chosen file lies in a folder whose name holds a space, and only that folder, without the
    // file name, must be stored.
    host.ChooseFile(std::string("/data/my files/") + c.ext + "/probe1." + c.ext);
    Run([&](CPageSheet& s) {
      ASSERT_TRUE(s.SetActivePage(s.FindPage(c.page))) << c.page;
      ui::Dialog& page = *s.GetActivePage();
      EXPECT_FALSE(page.Ctl(c.edit).Enabled()) << c.edit;
      // Before the click, the edit shows the folder already held in the configuration.
      EXPECT_EQ(page.GetDlgItemText(c.edit), before.*c.folder) << c.edit;
      ASSERT_TRUE(page.Click(c.button)) << c.button;
      EXPECT_EQ(page.GetDlgItemText(c.edit), std::string("/data/my files/") + c.ext) << c.edit;
      s.PressEscape();  // the folder is in effect already
    });
    // Exactly one dialog per button: opened for reading, with the overwrite prompt set and the
    // stored folder given as the file name.
    ASSERT_EQ(host.fileDialogs.size(), 1u) << c.button;
    const auto& r = host.fileDialogs[0];
    EXPECT_TRUE(r.open);
    EXPECT_EQ(r.defaultExt, c.ext);
    EXPECT_EQ(r.filter, c.filter);
    EXPECT_EQ(r.fileName, before.*c.folder);
    EXPECT_TRUE(r.overwritePrompt);
    // Only the one member may change, because the whole configuration is compared with the fresh
    // one plus that folder.
    TConfiguration expected = before;
    expected.*c.folder = std::string("/data/my files/") + c.ext;
    EXPECT_EQ(config, expected) << c.button;
  }
}

// With the dialog cancelled, the balancing-coefficient button (1213 on page 1) followed by OK must
// leave the configuration exactly as freshly built.
TEST_F(PageSheetTest, CancelledFileDialogChangesNothing) {
  host.CancelFile();
  Run([](CPageSheet& s) {
    s.SetActivePage(1);
    s.GetActivePage()->Click(1213);
    s.Click(ui::IDOK);
  });
  EXPECT_EQ(config, TConfiguration::WithoutSettings(0, 1, "/opt/kavra/"));
}

// Buttons beside hidden fields must refuse the click, and host.fileDialogs staying empty shows
// that no file dialog was reached through them.
TEST_F(PageSheetTest, HiddenFieldsStayOutOfReach) {
  Run([](CPageSheet& s) {
    s.SetActivePage(s.FindPage("Material Property Calibration"));
    ui::Dialog& m = *s.GetActivePage();
    EXPECT_FALSE(m.Ctl(1225).Visible());
    EXPECT_FALSE(m.Ctl(1225).Enabled());
    EXPECT_FALSE(m.Click(1226));
    s.SetActivePage(s.FindPage("Production"));
    ui::Dialog& p = *s.GetActivePage();
    EXPECT_FALSE(p.Ctl(1562).Visible());
    EXPECT_FALSE(p.Click(1564));
    s.PressEscape();
  });
  EXPECT_TRUE(host.fileDialogs.empty());
}

// Only RestrictedMode 1 drops the Standard Calibration and Production pages, while 0 and -1 keep
// all five.
TEST_F(PageSheetTest, RestrictedModeRemovesStandardAndProductionPages) {
  for (int32_t restricted : {1, 0, -1}) {
    config.RestrictedMode = restricted;
    std::vector<std::string> pages;
    Run([&](CPageSheet& s) {
      for (int i = 0; i < s.GetPageCount(); ++i) pages.push_back(s.GetPage(i)->Title());
      s.PressEscape();
    });
    if (restricted == 1)
      EXPECT_EQ(pages, (std::vector<std::string>{"General", "Basic Balancing", "Material Property Calibration"}));
    else
      EXPECT_EQ(pages.size(), 5u) << restricted;
  }
}

// The folder is everything before the last slash. A file at the root keeps "/", an empty path or a
// bare name gives an empty folder, and a trailing slash is dropped.
TEST(PageSheetFolders, FolderOfAChosenFile) {
  const std::pair<const char*, const char*> cases[] = {
      {"/Data/Cal/probe1.bal", "/Data/Cal"}, {"/probe1.bal", "/"}, {"", ""}, {"probe1.bal", ""},
      {"/a/b/", "/a/b"}};
  for (auto [path, folder] : cases) EXPECT_EQ(kit::FolderOfFile(path), folder) << path;
}

}  // namespace
