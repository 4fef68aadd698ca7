/*
 * Tests of the probe list dialog. Each test fills the fixture's bus table with TSysPara records
 * and opens the dialog through ScriptedHost, whose queued script acts on the open dialog and must
 * end it. It then checks the list, the selection, the menus, and what the registered command
 * runners received. Runners go into the kit operation registry, which persists until cleared, so
 * TearDown empties it after every test. The AddSerialNumberTest fixture plugs a scripted
 * ISerialNumberSession into the serial number operation, so flags drive the permit check, the
 * release and the rescan-and-continue path.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "shell/ModulelistDialog.h"
#include "kit/Operations.h"
#include "ui/testing/ScriptedHost.h"

namespace {

using L = CModulelistDialog;

// Builds a zeroed record with the given fields. strncpy copies at most the field's size, so a name
// as long as the field leaves no terminating zero, which the overrun test relies on.
TSysPara Record(uint32_t serial, float fw, const char* name = "NELO-P3", float hw = 1.1f, uint16_t baud = 96) {
  TSysPara p{};
  p.SerialNo = serial;
  p.FWVersion = fw;
  p.HWVersion = hw;
  p.ResetBaudrate = baud;
  std::strncpy(p.ProbeName, name, sizeof p.ProbeName);
  return p;
}

// Starts every test with three probes, so the list has rows 0 to 2 with serials 30000, 45000 and
// 99999.
class ModulelistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProbes({Record(30000, 2.200612f, "NELO-P3", 1.1f, 96), Record(45000, 1.120625f, "TRIME-PICO", 2.25f, 384),
               Record(99999, 0.180211f, "X", 1.0f, 12)});
    config.MaterialCoefFolder = "/data/coef";
  }
  // Registrations would otherwise leak into the next test and change which menu items are enabled.
  void TearDown() override { kit::ClearOperations(); }
  void SetProbes(std::vector<TSysPara> records) {
    // Zeroing the whole table keeps rows from an earlier call from lingering past m_ProbeCount;
    // the dialog lists only the first m_ProbeCount rows, as the empty-table test shows.
    std::memset(bus.m_SysPara, 0, sizeof bus.m_SysPara);
    for (size_t i = 0; i < records.size(); ++i) bus.m_SysPara[i] = records[i];
    bus.m_ProbeCount = static_cast<uint16_t>(records.size());
  }
  // Registers every command with a runner that records what it got.
  void RegisterAll() {
    for (int i = 0; i < kProbeCommandCount; ++i) {
      const int id = kProbeCommands[i].id;
      // Every runner returns IDOK; a test that needs a different answer registers its own runner
      // afterwards.
      kit::RegisterOperation(id, [this, id](TOperationContext& c) {
        // Compares addresses rather than contents, so sameBus and sameConfig prove the runner got
        // the fixture's own bus and configuration objects.
        calls.push_back({id, c.serialNo, c.selectedRow, c.title, &c.bus == &bus, &c.config == &config});
        // Gives a test a hook to change the bus while a command runs, as the serial number change
        // test does.
        if (onRun) onRun(id, c);
        return ui::IDOK;
      });
    }
  }
  // The script runs once the dialog with IDD goes modal, and DoModal returns the code it ended
  // with. The script must end the dialog (Escape, Enter or a command that ends it), or DoModal
  // would not return.
  int Run(L& dlg, std::function<void(L&)> script) {
    host.ExpectModal(L::IDD, [script](ui::Dialog& d) { script(static_cast<L&>(d)); });
    return dlg.DoModal();
  }
  // Reads only the first six columns; Event and Mode (columns 6 and 7) are checked separately.
  std::vector<std::string> Row(L& dlg, int row) {
    std::vector<std::string> texts;
    for (int c = 0; c < 6; ++c) texts.push_back(dlg.List(L::IDC_LIST_MODULE).GetItemText(row, c));
    return texts;
  }

  struct Call {
    int id;
    uint32_t serial;
    int row;
    std::string title;
    bool sameBus, sameConfig;
  };
  ui::testing::ScriptedHost host;
  CQRBBus bus;
  TConfiguration config;
  std::vector<Call> calls;
  std::function<void(int, TOperationContext&)> onRun;
};

TEST_F(ModulelistTest, ListsTheProbeTableWithItsColumnsAndFormats) {
  L dlg(bus, config);
  Run(dlg, [&](L& d) {
    const auto& list = d.List(L::IDC_LIST_MODULE);
    const std::vector<std::pair<std::string, int>> columns = {
        {"No.", 40},       {"SerialNo", 70}, {"ResetBaudrate", 90}, {"ProbeName", 130},
        {"HWVersion", 80}, {"FWVersion", 80}, {"Event", 50},        {"Mode", 80}};
    ASSERT_EQ(list.GetColumnCount(), 8);
    for (int c = 0; c < 8; ++c) {
      EXPECT_EQ(list.Columns()[c].title, columns[c].first);
      EXPECT_EQ(list.Columns()[c].width, columns[c].second);
      // Only the last column, Mode, is left-aligned; all seven others are right-aligned.
      EXPECT_EQ(list.Columns()[c].align, c == 7 ? ui::Align::Left : ui::Align::Right);
    }
    // No port: the probes' event and mode cannot be read.
    EXPECT_EQ(list.GetItemText(0, 6), "?");
    EXPECT_EQ(list.GetItemText(0, 7), "?");
    EXPECT_TRUE(list.Style() & ui::style::FullRowSelect);
    EXPECT_TRUE(list.Style() & ui::style::GridLines);
    // The baud column shows ResetBaudrate times 100 (96 gives "9600", 384 gives "38400", 12 gives
    // "1200"), HWVersion has two decimals (1.1 gives "1.10"), and FWVersion has six.
    EXPECT_EQ(Row(d, 0), (std::vector<std::string>{"1", "30000", "9600", "NELO-P3", "1.10", "2.200612"}));
    EXPECT_EQ(Row(d, 1), (std::vector<std::string>{"2", "45000", "38400", "TRIME-PICO", "2.25", "1.120625"}));
    EXPECT_EQ(Row(d, 2), (std::vector<std::string>{"3", "99999", "1200", "X", "1.00", "0.180211"}));
    // On opening, row 0 is both selected and focused, and its serial becomes m_SelectedSerialNo.
    EXPECT_EQ(list.GetNextItem(-1, ui::state::Selected), 0);
    EXPECT_EQ(list.GetFocusedRow(), 0);
    EXPECT_EQ(d.FocusedControl(), L::IDC_LIST_MODULE);
    EXPECT_EQ(d.m_SelectedSerialNo, 30000u);
    EXPECT_EQ(d.Title(), "Probe List");
    d.PressEscape();
  });
  // One object serves every rescan: opening it again builds the same columns.
  Run(dlg, [](L& d) {
    EXPECT_EQ(d.List(L::IDC_LIST_MODULE).GetColumnCount(), 8);
    d.PressEscape();
  });
}

TEST_F(ModulelistTest, AProbeNameFillingItsFieldIsShownWithoutOverrun) {
  TSysPara full = Record(1, 1.0f);
  std::memset(full.ProbeName, 'N', sizeof full.ProbeName);  // no terminating zero
  SetProbes({full});
  L dlg(bus, config);
  Run(dlg, [&](L& d) {
    // All 22 characters of the full field appear and nothing beyond it.
    EXPECT_EQ(d.List(L::IDC_LIST_MODULE).GetItemText(0, 3), std::string(22, 'N'));
    d.PressEscape();
  });
}

TEST_F(ModulelistTest, ClickingARowSelectsItsProbe) {
  L dlg(bus, config);
  Run(dlg, [&](L& d) {
    // A click also writes the row into bus.m_SelectedIndex, which the firmware 0.180 gate reads
    // later.
    ASSERT_TRUE(d.ClickRow(L::IDC_LIST_MODULE, 2));
    EXPECT_EQ(d.m_SelectedRow, 2);
    EXPECT_EQ(d.m_SelectedSerialNo, 99999u);
    EXPECT_EQ(bus.m_SelectedIndex, 2);
    // A click beside the rows selects none: the selection stays where it was.
    d.ClickRow(L::IDC_LIST_MODULE, -1);
    EXPECT_EQ(d.m_SelectedRow, 2);
    EXPECT_EQ(d.m_SelectedSerialNo, 99999u);
    EXPECT_EQ(d.List(L::IDC_LIST_MODULE).GetFocusedRow(), 2);
    d.PressEscape();
  });
  // After a rescan with fewer probes a row beyond the list falls back to the first.
  SetProbes({Record(1111, 2.0f)});
  Run(dlg, [&](L& d) {
    EXPECT_EQ(d.m_SelectedRow, 0);
    EXPECT_EQ(d.m_SelectedSerialNo, 1111u);
    d.PressEscape();
  });
}

TEST_F(ModulelistTest, EnterEndsWithOkEverythingElseWithCancel) {
  // Every way out except Enter ends with IDCANCEL, including both exit commands;
  // ID_EXIT_RESTRICTED is tried with m_bRestricted set, since it belongs to the short menu.
  struct Case {
    const char* what;
    bool restricted;
    std::function<void(L&)> act;
    int result;
  } cases[] = {
      {"Enter", false, [](L& d) { d.PressEnter(); }, ui::IDOK},
      {"Escape", false, [](L& d) { d.PressEscape(); }, ui::IDCANCEL},
      {"Close", false, [](L& d) { d.Click(ui::IDCANCEL); }, ui::IDCANCEL},
      {"Exit", false, [](L& d) { d.Command(L::ID_EXIT); }, ui::IDCANCEL},
      {"Exit of the short menu", true, [](L& d) { d.Command(L::ID_EXIT_RESTRICTED); }, ui::IDCANCEL},
  };
  for (const auto& c : cases) {
    L dlg(bus, config);
    dlg.m_bRestricted = c.restricted;
    EXPECT_EQ(Run(dlg, c.act), c.result) << c.what;
  }
}

// Flattens a menu into strings so two menus compare in one assertion. A top item shows "=id" only
// when it carries a command itself, and submenu items are indented by two spaces and always show
// their id.
std::vector<std::string> Flatten(const ui::Menu& menu) {
  std::vector<std::string> out;
  for (const auto& top : menu) {
    out.push_back(top.text + (top.command ? "=" + std::to_string(top.command) : ""));
    for (const auto& item : top.items) out.push_back("  " + item.text + "=" + std::to_string(item.command));
  }
  return out;
}

TEST_F(ModulelistTest, FullAndRestrictedMenus) {
  // Texts are compared verbatim, doubled ampersands and spacing included; the restricted "Basic
  // Balancing&&Test" has no spaces, unlike the full menu's entry.
  const std::vector<std::string> full = {
      "Exit=32773",
      "Operation",
      "  Event && Measure Mode=32776",
      "  Basic Balancing && Test=32777",
      "  Analog Output=32778",
      "  Material Property Calibration=32779",
      "  Calibration IDs and Names=32800",
      "  Change Protocol=32832",
      "Production",
      "  EEPROM=32782",
      "  Add Serial Number=32783",
      "  Change Serial Number=32784",
      "  ASIC TC=32786",
      "  TDR Scan=32787",
      "  Material Temperature Sensor =32793",
      "  End-of-Line Station=32840",
      "  Probe History=32841",
      "Commands",
      "  Parameters=32775",
      "  SelfTest=32791",
      "MivoConfig",
      "  Electronic Temperature Compensation=32815",
      "  Basic Balancing in Mode C=32816",
      "  Analog Output=32827",
      "  Measure Mode && Parameters=32817",
      "  Material Calibration=32818",
      "  Test in Mode CA=32819",
      "  Test in Mode CK=32820",
      "  Test in Mode CS=32821",
      "  Test in Mode CF=32822",
      "  Test in Mode CC=32823",
      "  Test in Mode CH=32824",
      "SDI12 Test",
      "  Test with Address 1=32835",
  };
  const std::vector<std::string> restricted = {
      "Exit=32808",
      "Operation",
      "  Event && Measure Mode=32776",
      "  Basic Balancing&&Test=32777",
      "  Analog Output=32778",
      "  Material Property Calibration=32779",
      "  Calibration IDs and Names=32800",
  };
  // BuildMenu is static, so the menu shape is checked before any dialog exists.
  EXPECT_EQ(Flatten(L::BuildMenu(false)), full);
  EXPECT_EQ(Flatten(L::BuildMenu(true)), restricted);

  // In restricted mode only the five "Operation" commands can be reached.
  RegisterAll();
  L dlg(bus, config);
  dlg.m_bRestricted = true;
  Run(dlg, [&](L& d) {
    EXPECT_EQ(Flatten(d.GetMenu()), restricted);
    std::set<int> reached;
    for (int i = 0; i < kProbeCommandCount; ++i)
      if (d.Command(kProbeCommands[i].id)) reached.insert(kProbeCommands[i].id);
    EXPECT_EQ(reached, (std::set<int>{32776, 32777, 32778, 32779, 32800}));
    d.PressEscape();
  });
}

TEST_F(ModulelistTest, CommandsWithoutTheirDialogAreDisabled) {
  // Registers only ID_EVENT_MODE, so every other command has no runner and must show up disabled.
  kit::RegisterOperation(L::ID_EVENT_MODE, [this](TOperationContext& c) {
    calls.push_back({L::ID_EVENT_MODE, c.serialNo, c.selectedRow, c.title, true, true});
    return ui::IDOK;
  });
  L dlg(bus, config);
  Run(dlg, [&](L& d) {
    for (int i = 0; i < kProbeCommandCount; ++i) {
      const int id = kProbeCommands[i].id;
      EXPECT_EQ(d.FindMenuItem(id)->enabled, id == L::ID_EVENT_MODE) << id;
    }
    // A disabled command returns false and runs nothing, which is why calls ends with a single
    // entry.
    EXPECT_FALSE(d.Command(L::ID_PARAMETERS));
    EXPECT_TRUE(d.Command(L::ID_EVENT_MODE));
    d.PressEscape();
  });
  ASSERT_EQ(calls.size(), 1u);
  // No row was clicked, so the runner got the serial of row 0, selected on opening.
  EXPECT_EQ(calls[0].serial, 30000u);
}

TEST_F(ModulelistTest, CommandsGetTheBusTheSelectedProbeAndTheConfiguration) {
  RegisterAll();
  L dlg(bus, config);
  Run(dlg, [&](L& d) {
    // Selecting row 1 must carry its serial (45000) and row index into every later command.
    d.ClickRow(L::IDC_LIST_MODULE, 1);
    d.Command(L::ID_PARAMETERS);
    d.Command(L::ID_MATERIAL_CALIBRATION);
    d.PressEscape();
  });
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].id, L::ID_PARAMETERS);
  EXPECT_EQ(calls[0].serial, 45000u);
  EXPECT_EQ(calls[0].row, 1);
  EXPECT_TRUE(calls[0].sameBus);
  EXPECT_TRUE(calls[0].sameConfig);
  // The title is built from the probe name and serial ("TRIME-PICO" followed by four spaces and
  // "45000").
  EXPECT_EQ(calls[1].title, "TRIME-PICO    45000");
}

TEST_F(ModulelistTest, EmptyProbeTableAddressesSerialNumberZero) {
  bus.m_SysPara[0] = Record(12345, 2.0f);  // left over from an earlier scan
  // With the count at zero, the leftover record must neither be listed nor selected.
  bus.m_ProbeCount = 0;
  RegisterAll();
  L dlg(bus, config);
  Run(dlg, [&](L& d) {
    EXPECT_EQ(d.List(L::IDC_LIST_MODULE).GetItemCount(), 0);
    EXPECT_EQ(d.m_SelectedSerialNo, 0u);
    // A command still runs on an empty list, and its runner gets serial 0.
    d.Command(L::ID_TDR_SCAN);
    d.PressEscape();
  });
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].serial, 0u);
}

TEST_F(ModulelistTest, FirmwareGatesAllowOrRefuseWithTheirMessages) {
  // The expected message box texts, compared verbatim; each case names the one it should see, or
  // nullptr when the command should run.
  const char* kA = "This function is valid for firmware version >=1.120625.";
  const char* kB = "This function is valid for firmware version >=1.120638,>=1.140604 and >=2.060606.";
  const char* kC = "This function is valid for firmware version >=2.060619.";
  const char* kD = "This function is not valid for firmware version 0.1801xx and 0.1802xx.";
  struct Case {
    int command;
    float fw;
    const char* refusal;  // nullptr: the dialog opens
  } cases[] = {
      {L::ID_MEASURE_MODE_PARAMETERS, 1.120625f, nullptr}, {L::ID_MEASURE_MODE_PARAMETERS, 1.120624f, kA},
      {L::ID_MEASURE_MODE_PARAMETERS, 0.5f, kA},           {L::ID_TEST_CC, 1.120637f, kB},
      {L::ID_TEST_CC, 1.120638f, nullptr},                 {L::ID_TEST_CC, 1.1406f, nullptr},
      {L::ID_TEST_CC, 1.140601f, kB},                      {L::ID_TEST_CC, 1.140602f, kB},
      {L::ID_TEST_CC, 1.140604f, nullptr},                 {L::ID_TEST_CC, 2.060606f, nullptr},
      {L::ID_TEST_CH, 2.060618f, kC},                      {L::ID_TEST_CH, 2.060619f, nullptr},
      {L::ID_MAT_TEMP_SENSOR, 0.180211f, kD},              {L::ID_MAT_TEMP_SENSOR, 0.180123f, kD},
      {L::ID_MAT_TEMP_SENSOR, 1.180100f, nullptr},         {L::ID_MAT_TEMP_SENSOR, 0.180300f, nullptr},
      {L::ID_TEST_CA, 0.0f, nullptr},
  };
  RegisterAll();
  for (const auto& c : cases) {
    SetProbes({Record(30000, c.fw)});
    // The 0.180 gate reads bus.m_SelectedIndex, which opening the dialog does not reset, so each
    // case points it at the only row itself.
    bus.m_SelectedIndex = 0;
    calls.clear();
    // Clearing the host's message boxes and the calls makes each case see only its own output.
    host.Clear();
    L dlg(bus, config);
    Run(dlg, [&](L& d) {
      d.Command(c.command);
      d.PressEscape();
    });
    if (c.refusal) {
      EXPECT_TRUE(calls.empty()) << c.command << " " << c.fw;
      EXPECT_EQ(host.Texts(), std::vector<std::string>{c.refusal}) << c.command << " " << c.fw;
    } else {
      EXPECT_EQ(calls.size(), 1u) << c.command << " " << c.fw;
      EXPECT_TRUE(host.boxes.empty()) << c.command << " " << c.fw;
    }
  }
}

// Shows that two gates read the selection from different places: one from the bus object's index,
// the other from the list's selected row.
TEST_F(ModulelistTest, TheFirmware0180GateLooksAtTheBusObjectsSelectedIndex) {
  RegisterAll();
  bus.m_SelectedIndex = 2;  // 0.180211, while the list selects row 0 (2.200612)
  L dlg(bus, config);
  Run(dlg, [&](L& d) {
    d.Command(L::ID_MAT_TEMP_SENSOR);
    // Row 0 has 2.200612, which is at least 2.060619.
    d.Command(L::ID_TEST_CH);  // the CH gate looks at the selected row: passes
    d.PressEscape();
  });
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, L::ID_TEST_CH);
  // Only the material temperature sensor command was refused, because bus index 2 holds firmware
  // 0.180211.
  EXPECT_EQ(host.Texts(),
            std::vector<std::string>{"This function is not valid for firmware version 0.1801xx and 0.1802xx."});
}

TEST_F(ModulelistTest, VersionKeys) {
  // Each key is four digits with leading zeros: 0.018 gives "0180" and 0 gives "0000", while
  // 1.1801 gives "1180" rather than "1801".
  const std::pair<float, const char*> cases[] = {{0.180123f, "1801"}, {1.120625f, "1120"}, {1.1801f, "1180"},
                                                 {0.018f, "0180"},    {12.5f, "1250"},     {0.0f, "0000"}};
  for (auto [fw, key] : cases) EXPECT_EQ(L::VersionKey(fw), key) << fw;
}

TEST_F(ModulelistTest, ChangeSerialNumberRefillsAndKeepsTheRow) {
  RegisterAll();
  onRun = [this](int id, TOperationContext& c) {
    // Writes the new serial into the row the command was given, as a serial number change on the
    // probe would.
    if (id == L::ID_CHANGE_SERIAL_NUMBER) bus.m_SysPara[c.selectedRow].SerialNo = 77777;
  };
  L dlg(bus, config);
  Run(dlg, [&](L& d) {
    d.ClickRow(L::IDC_LIST_MODULE, 2);
    d.Command(L::ID_CHANGE_SERIAL_NUMBER);
    // After the command the list is refilled from the bus, and the selection stays on row 2.
    EXPECT_EQ(d.List(L::IDC_LIST_MODULE).GetItemText(2, 1), "77777");
    EXPECT_EQ(d.List(L::IDC_LIST_MODULE).GetNextItem(-1, ui::state::Selected), 2);
    d.Command(L::ID_SELF_TEST);
    d.PressEscape();
  });
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].serial, 99999u);
  // The second command gets the new serial, so m_SelectedSerialNo was refreshed along with the
  // list.
  EXPECT_EQ(calls[1].serial, 77777u);
}

// "Add Serial Number" with a stand-in serial number dialog and permit file.
class AddSerialNumberTest : public ModulelistTest {
 protected:
  // The stand-in takes the permit when it runs (unless told it is refused)
  // and gives back only what it took.
  class Session : public ISerialNumberSession {
   public:
    Session(AddSerialNumberTest& t, TOperationContext& c) : t_(t), c_(c) {}
    // Counts each permit check; with permit 0 the reason is the holder text, which may be empty.
    bool PermitFree(std::string& why) override {
      ++t_.loads;
      if (t_.permit == 0) why = t_.holder;
      return t_.permit != 0;
    }
    int Run() override {
      t_.runs.push_back(c_.serialNo);
      t_.rows.push_back(c_.selectedRow);
      // When taking is refused, took_ stays false, so ReleasePermit later saves nothing and leaves
      // the other station's permit alone.
      if (t_.takeRefused) return t_.answer;  // another station got in first
      took_ = true;
      t_.permit = 0;
      // Writes 1000 into the selected row, so the tests can see which row the dialog got and that
      // the list is refilled afterwards.
      t_.bus.m_SysPara[c_.selectedRow].SerialNo = 1000;  // written into the probe
      return t_.answer;
    }
    bool ReleasePermit() override {
      // Releases only a permit this session took; with saveFails it reports failure and the permit
      // stays at 0.
      if (!took_) return true;
      t_.saves.push_back(1);
      if (t_.saveFails) return false;
      t_.permit = 1;
      return true;
    }

   private:
    AddSerialNumberTest& t_;
    TOperationContext& c_;
    bool took_ = false;
  };

  void SetUp() override {
    ModulelistTest::SetUp();
    // Row 0 is a new probe (serial 0) and row 1 already has a serial, so the default selection
    // qualifies for the operation.
    SetProbes({Record(0, 2.2f, "NEW"), Record(30000, 2.2f)});
    TSerialNumberOperation op;
    // Opens a fresh session for each run of the operation, bound to that run's context.
    op.open = [this](TOperationContext& c) { return std::make_unique<Session>(*this, c); };
    kit::RegisterSerialNumberOperation(op);
  }
  // Permit state: 1 is free and 0 is held. Run sets it to 0 when it takes the permit, and a
  // successful release sets it back to 1.
  uint8_t permit = 1;
  std::string holder;
  // The session's return value; IDOK makes the list dialog end and go on to the next module.
  int answer = ui::IDCANCEL;
  bool saveFails = false;
  bool takeRefused = false;
  int loads = 0;
  std::vector<uint32_t> runs;
  std::vector<int> rows;
  std::vector<uint8_t> saves;
};

TEST_F(AddSerialNumberTest, OnlyForANewProbe) {
  L dlg(bus, config);
  Run(dlg, [&](L& d) {
    d.ClickRow(L::IDC_LIST_MODULE, 1);
    // The command counts as reached even though it only shows a refusal.
    EXPECT_TRUE(d.Command(L::ID_ADD_SERIAL_NUMBER));
    d.PressEscape();
  });
  EXPECT_EQ(host.Texts(), std::vector<std::string>{"The serial number isn't 0!\nThis function is for new module!"});
  // The serial is checked before the permit, so the permit is never consulted for a probe that
  // already has a serial.
  EXPECT_EQ(loads, 0);
  EXPECT_TRUE(runs.empty());
}

TEST_F(AddSerialNumberTest, APermitOfZeroRefusesAndNamesItsHolder) {
  permit = 0;
  L dlg(bus, config);
  Run(dlg, [&](L& d) {
    // First run with an empty reason: the message has no second line.
    d.Command(L::ID_ADD_SERIAL_NUMBER);
    holder = "Held by kavratool (process 7) of user anna on host bench2 since 2026-12-12 14:02:11, 3 min ago.";
    // With a reason set, it is appended after a newline.
    d.Command(L::ID_ADD_SERIAL_NUMBER);
    d.PressEscape();
  });
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{"The serial file doesn't permit to be read!",
                                                    "The serial file doesn't permit to be read!\n" + holder}));
  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(saves.empty());
  EXPECT_EQ(permit, 0) << "another station's permit is left alone";
}

TEST_F(AddSerialNumberTest, ADialogThatCouldNotTakeThePermitReleasesNothing) {
  takeRefused = true;
  L dlg(bus, config);
  Run(dlg, [&](L& d) {
    d.Command(L::ID_ADD_SERIAL_NUMBER);
    // Another station took the permit between the check and the dialog.
    permit = 0;
    // ReleasePermit finds nothing taken, so the permit keeps the other station's 0 and no failure
    // is reported.
    d.PressEscape();
  });
  EXPECT_EQ(runs.size(), 1u);
  EXPECT_TRUE(saves.empty());
  EXPECT_EQ(permit, 0);
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(AddSerialNumberTest, TheDialogGetsTheSelectedRow) {
  SetProbes({Record(30000, 2.2f), Record(0, 2.2f, "NEW")});
  L dlg(bus, config);
  Run(dlg, [&](L& d) {
    d.ClickRow(L::IDC_LIST_MODULE, 1);
    d.Command(L::ID_ADD_SERIAL_NUMBER);
    d.PressEscape();
  });
  EXPECT_EQ(rows, std::vector<int>{1});
  // Only the selected row 1 receives the new serial; row 0 keeps its own.
  EXPECT_EQ(bus.m_SysPara[1].SerialNo, 1000u);
  EXPECT_EQ(bus.m_SysPara[0].SerialNo, 30000u);
}

TEST_F(AddSerialNumberTest, CloseRefillsTheListAndFreesThePermit) {
  L dlg(bus, config);
  const int result = Run(dlg, [&](L& d) {
    d.Command(L::ID_ADD_SERIAL_NUMBER);
    // A cancelled session leaves the list dialog open and refills it, so row 0 now shows 1000 and
    // the selection follows.
    EXPECT_FALSE(d.Ended());
    EXPECT_EQ(d.List(L::IDC_LIST_MODULE).GetItemText(0, 1), "1000");
    EXPECT_EQ(d.m_SelectedSerialNo, 1000u);
    d.PressEscape();
  });
  EXPECT_EQ(result, ui::IDCANCEL);
  EXPECT_EQ(runs, std::vector<uint32_t>{0});
  EXPECT_EQ(saves, std::vector<uint8_t>{1});
  EXPECT_EQ(permit, 1);
  // The session answered IDCANCEL, so no follow-on run is armed.
  EXPECT_FALSE(dlg.m_bNextModule);
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(AddSerialNumberTest, NextModuleRescansAndStartsTheNextAtOnce) {
  answer = ui::IDOK;
  L dlg(bus, config);
  // A session answer of IDOK ends the list dialog with IDOK and sets m_bNextModule, so the script
  // needs no key press.
  EXPECT_EQ(Run(dlg, [&](L& d) { d.Command(L::ID_ADD_SERIAL_NUMBER); }), ui::IDOK);
  EXPECT_TRUE(dlg.m_bNextModule);
  EXPECT_EQ(saves, std::vector<uint8_t>{1});
  // The rescan finds the next new probe; the list opens straight into the dialog.
  SetProbes({Record(0, 2.2f, "NEW")});
  answer = ui::IDCANCEL;
  host.ExpectModal(L::IDD, [](ui::Dialog& d) { d.PressEscape(); });
  // Because m_bNextModule is set, this DoModal runs the session again on opening. Its IDCANCEL
  // answer clears the flag, and the queued script then closes the list.
  EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
  EXPECT_EQ(runs.size(), 2u);
  EXPECT_FALSE(dlg.m_bNextModule);
  EXPECT_EQ(saves, (std::vector<uint8_t>{1, 1}));
}

TEST_F(AddSerialNumberTest, AFailedPermitSaveIsReported) {
  saveFails = true;
  L dlg(bus, config);
  Run(dlg, [&](L& d) {
    d.Command(L::ID_ADD_SERIAL_NUMBER);
    d.PressEscape();
  });
  // A failed permit release is the only message shown.
  EXPECT_EQ(host.Texts(), std::vector<std::string>{"write permit file failed!"});
}

TEST(OperationRegistry, ListsTheRegisteredCommandsInOrderWithoutTheRemovedOnes) {
  const OperationRunner run = [](TOperationContext&) { return int(ui::IDOK); };
  kit::ClearOperations();
  for (int id : {L::ID_TDR_SCAN, L::ID_PARAMETERS, L::ID_SELF_TEST, L::ID_EEPROM}) kit::RegisterOperation(id, run);
  // Registering an empty runner removes the id from the registry.
  kit::RegisterOperation(L::ID_SELF_TEST, {});
  // The registry lists ids in ascending order rather than registration order: 32775, 32782, 32787.
  EXPECT_EQ(kit::RegisteredOperations(), (std::vector<int>{L::ID_PARAMETERS, L::ID_EEPROM, L::ID_TDR_SCAN}));
  kit::ClearOperations();
  EXPECT_TRUE(kit::RegisteredOperations().empty());
}

}  // namespace
