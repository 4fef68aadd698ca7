// Dialog 160 "Serial Number" on the simulated bus with a bench of new
// probes, a scripted user and a real serial number folder: opening and its
// prefill, Add (probe, probe table, database, export, summary and copies),
// the list's click, sort, Change and Delete, the service password, the
// permit, and what the dialog does when files cannot be read or written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "production/Operations.h"
#include "production/BnrModuleTypFile.h"
#include "production/BnrSNFile.h"
#include "files/BnrSNPermitFile.h"
#include "shell/ModulelistDialog.h"
#include "kit/Operations.h"
#include "production/SNFiles.h"
#include "production/SNPassword.h"
#include "production/SerialNum.h"
#include "production/testing/SNRecords.h"
#include "files/ServicePassword.h"
#include "kit/testing/SimProbeBus.h"
#include "files/testing/TestFiles.h"
#include "files/testing/TxtFileChecks.h"

namespace {

using Texts = std::vector<std::string>;
using S = CSerialNum;
using files::testing::ReadBytes;
using files::testing::ReadFile;
using production::testing::Column;
using production::testing::Records;


// The data lines of a text file written with the standard header.
Texts DataLines(const std::string& path) {
  // Splits on CR LF and keeps the lines that are neither empty nor comments, so the header lines
  // starting with ';' and the empty piece after the last CR LF are dropped.
  Texts out;
  for (const std::string& line : files::testing::SplitCrLf(ReadFile(path)))
    if (!line.empty() && line[0] != ';') out.push_back(line);
  return out;
}

// Each test has a fresh temporary folder as the serial number folder and a bus with probe 30000,
// behind which a bench of three new PICO64 probes is queued.
class SerialNumTest : public ::testing::Test {
 protected:
  // The module type file is saved before the first scan so that type code 3 is known. TZ is set to
  // UTC and tzset is called so the dialog's local date and time equal the host clock in UTC on any
  // machine.
  SerialNumTest() {
    std::vector<sim::ProbeSetup> bench;
    std::string error;
    EXPECT_TRUE(sim::ParseNewProbes("3:3:PICO64", bench, error)) << error;
    t.simBus->QueueNewProbes(bench);
    config.SerialNumberFolder = dir.Path().string();
    SaveTypes();
    Rescan();
    t.host.SetNow(1796112000);  // 2026-12-01 08:00:00 UTC
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // The scan the main frame makes from serial number 0.
  void Rescan() {
    uint16_t count = 0;
    ASSERT_TRUE(t.bus.m_Protocol.ScanModul(&t.bus.m_SerialPort, 96, 0, 99999, &count, t.bus.m_SysPara));
    t.bus.m_ProbeCount = count;
  }
  std::string Path(const char* name) const { return (dir / name); }
  // The one line of a folder whose database does not exist yet (no error box).
  std::string MissingDatabase() const { return ISNDatabase::FirstUseText(dir.Path().string()); }
  void SaveTypes() {
    CModuleTyp types;
    types.Append(3, "PICO64");
    ASSERT_EQ(SaveModuleTypes(dir.Path().string(), types), 1);
  }
  // Returns the single byte of SerialNum.pmt, or -1 if the file has any other size. The tests
  // expect 0 while a holder has the permit and 1 when it is free.
  int Permit() const {
    const auto bytes = ReadBytes(Path("SerialNum.pmt"));
    return bytes.size() == 1 ? bytes[0] : -1;
  }
  // Runs dialog 160 for the probe in row `row` of the probe table.
  int Run(const std::function<void(S&)>& script, int row = 0) {
    S dlg(t.bus, 0, config, row);
    dlg.m_PasswordFile = Path("ServicePassword");
    t.host.ExpectModal(S::IDD, [&](ui::Dialog&) { script(dlg); });
    const int result = dlg.DoModal();
    dlg.ReleasePermit();
    return result;
  }
  // The password dialog opens modally from the Service click, so its script must be queued before
  // the click; the script types the password and presses Enter.
  void EnterService(S& d, const std::string& password = "kestrel") {
    t.host.ExpectModal(CSNPassword::IDD, [password](ui::Dialog& p) {
      ASSERT_TRUE(p.SetText(CSNPassword::IDC_PASSWORD, password));
      p.PressEnter();
    });
    ASSERT_TRUE(d.Click(S::IDC_SERVICE));
  }
  // Returns only the texts shown since the previous call and moves seen_ past them. A call whose
  // result is ignored simply discards what came before.
  std::vector<std::string> NewTexts() {
    std::vector<std::string> all = t.host.Texts();
    std::vector<std::string> out(all.begin() + static_cast<long>(seen_), all.end());
    seen_ = all.size();
    return out;
  }

  kit::testing::SimProbeBus t{{30000}};
  files::testing::TempDir dir{"kavra-sn"};
  TConfiguration config;

 private:
  // The number of host texts already handed out by NewTexts.
  size_t seen_ = 0;
};

TEST_F(SerialNumTest, OpeningTakesThePermitAndPrefillsFromTheSelectedProbe) {
  // The fixture's scan found the new probe (serial 0) in row 0 as well as probe 30000, so the
  // dialog opens for the unnumbered probe.
  ASSERT_EQ(t.bus.m_ProbeCount, 2);
  ASSERT_EQ(t.bus.m_SysPara[0].SerialNo, 0u);
  Run([&](S& d) {
    EXPECT_EQ(Permit(), 0) << "the permit is taken while the dialog is open";
    EXPECT_FALSE(CSNPermit::Inspect(config.SerialNumberFolder).Free());
    auto& list = d.List(S::IDC_LIST);
    ASSERT_EQ(list.GetColumnCount(), 10);
    const Texts titles{"No", "SerialNum", "ModulTyp", "ModulCode", "HW", "FW", "Date", "Time", "Tester", "User"};
    const int widths[] = {0, 80, 120, 0, 50, 60, 80, 70, 100, 180};
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(list.Columns()[i].title, titles[i]);
      EXPECT_EQ(list.Columns()[i].width, widths[i]);
      EXPECT_EQ(list.Columns()[i].align, ui::Align::Right);
    }
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(d.GetDlgItemText(S::IDC_SERIAL_NO), "1000") << "an empty database starts at 1000";
    EXPECT_EQ(d.GetDlgItemText(S::IDC_MODULE_TYPE), "PICO64");
    EXPECT_EQ(d.GetDlgItemText(S::IDC_MODULE_CODE), "3") << "byte 16 of ProbeName";
    EXPECT_EQ(d.GetDlgItemText(S::IDC_HW), "1.10");
    EXPECT_EQ(d.GetDlgItemText(S::IDC_FW), "2.200612");
    EXPECT_EQ(d.GetDlgItemText(S::IDC_DATE), "01.12.2026");
    EXPECT_EQ(d.GetDlgItemText(S::IDC_TIME), "08:00:00");
    EXPECT_EQ(d.GetDlgItemText(S::IDC_TESTER), "");
    // Service mode is off: its controls are hidden or disabled.
    for (int id : {S::IDC_MODULE_CODE, S::IDC_MODULE_TYPE_DLG, S::IDC_DELETE, S::IDC_SAVE})
      EXPECT_FALSE(d.Ctl(id).Visible()) << id;
    for (int id : {S::IDC_SERIAL_NO, S::IDC_MODULE_TYPE, S::IDC_HW, S::IDC_FW, S::IDC_DATE, S::IDC_TIME})
      EXPECT_FALSE(d.Ctl(id).Enabled()) << id;
    EXPECT_TRUE(d.Ctl(S::IDC_TESTER).Enabled());
    EXPECT_TRUE(d.Ctl(S::IDC_ADD).Enabled());
    // "Reserve Serial Number" opens the number for typing while pressed.
    ASSERT_TRUE(d.Click(S::IDC_RESERVE));
    EXPECT_TRUE(d.Ctl(S::IDC_SERIAL_NO).Enabled());
    ASSERT_TRUE(d.Click(S::IDC_RESERVE));
    EXPECT_FALSE(d.Ctl(S::IDC_SERIAL_NO).Enabled());
  });
  EXPECT_EQ(Permit(), 1);
  EXPECT_TRUE(CSNPermit::Inspect(config.SerialNumberFolder).Free());
  // A missing database is only reported: it starts empty and can be saved.
  EXPECT_EQ(t.host.Texts(), Texts{MissingDatabase()});
}

// A line break or tab typed into a field would split the record's line of
// SerialNum.txt: Add refuses it naming the field, with the focus there, and
// nothing reaches the probe, the note or the database.
TEST_F(SerialNumTest, AddRefusesALineBreakTabOrControlCharacterNamingTheField) {
  const struct {
    int id;
    std::string text;
    std::string message;
  } cases[] = {
      {S::IDC_TESTER, "an\nna", "The tester holds a line break (LF), which a record of SerialNum.txt cannot hold."},
      {S::IDC_TESTER, "an\tna", "The tester holds a tab (TAB), which a record of SerialNum.txt cannot hold."},
      {S::IDC_USER, "Lab\r\nNord", "The user holds a carriage return (CR), which a record of SerialNum.txt cannot hold."},
      {S::IDC_USER, std::string("Lab\x1b") + "Nord",
       "The user holds a control character (0x1B), which a record of SerialNum.txt cannot hold."},
      {S::IDC_MODULE_TYPE, "PICO\t64", "The module type holds a tab (TAB), which a record of SerialNum.txt cannot hold."},
  };
  Run([&](S& d) {
    EnterService(d);  // the module type is typed in service mode
    ASSERT_TRUE(d.ServiceMode());
    NewTexts();
    // Before each case all three fields are reset to accepted values, so only the field under test
    // holds a bad character. The tester's non-ASCII UTF-8 letters are not refused.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.message);
      ASSERT_TRUE(d.SetText(S::IDC_MODULE_TYPE, "PICO64"));
      ASSERT_TRUE(d.SetText(S::IDC_TESTER, "J\xc3\xbcrgen"));
      ASSERT_TRUE(d.SetText(S::IDC_USER, "Lab Nord"));
      ASSERT_TRUE(d.SetText(c.id, c.text));
      ASSERT_TRUE(d.Click(S::IDC_ADD));
      // LastWritten stays 0: no refused Add brings a number to the probe.
      EXPECT_EQ(d.LastWritten(), 0u);
      // Exactly one message for each refused Add, naming the field and the character, and the
      // focus moves to that field.
      EXPECT_EQ(NewTexts(), Texts{c.message});
      EXPECT_EQ(d.FocusedControl(), c.id);
      EXPECT_EQ(d.List(S::IDC_LIST).GetItemCount(), 0);
    }
    d.PressEscape();
  });
  EXPECT_EQ(t.Probe(1).SerialNo(), 0u) << "nothing was written into the probe";
  for (const char* f : {"SerialNum.dat", "SerialNum.txt", "SerialNum.note"})
    EXPECT_FALSE(std::filesystem::exists(Path(f))) << f;
}

TEST_F(SerialNumTest, AddWritesTheProbeTheTableTheDatabaseAndEveryCopy) {
  Run([&](S& d) {
    d.SetText(S::IDC_TESTER, "anna");
    d.SetText(S::IDC_USER, "Lab Nord");
    ASSERT_TRUE(d.Click(S::IDC_ADD));
    EXPECT_EQ(Column(d.List(S::IDC_LIST), S::colSerialNo), Texts{"1000"});
    EXPECT_FALSE(d.Unsaved());
    EXPECT_EQ(d.LastWritten(), 1000u);
    d.PressEscape();
  });
  EXPECT_EQ(NewTexts(), Texts{MissingDatabase()}) << "the database is new";
  EXPECT_EQ(t.Probe(1).SerialNo(), 1000u) << "the bench probe carries the number";
  EXPECT_EQ(t.bus.m_SysPara[0].SerialNo, 1000u) << "and the probe table shows it";
  CSNData saved;
  ASSERT_EQ(LoadSNDatabase(dir.Path().string(), saved), 1);
  // The fields in order are number, type code, type, HW, FW, date, time, tester and user; tester
  // and user are kept as typed.
  EXPECT_EQ(saved.At(0), (TSNRecord{1000, 3, "PICO64", "1.10", "2.200612", "01.12.2026", "08:00:00", "anna", "Lab Nord"}));
  EXPECT_EQ(DataLines(Path("SerialNum.txt")),
            Texts{" 1000            PICO64  1.10  2.200612  01.12.2026  08:00:00              anna   Lab Nord"});
  // The summary counts the number for a type only once the type is listed.
  EXPECT_EQ(DataLines(Path("ModuleSum.txt")),
            (Texts{"003             PICO64        1", "            Module Sum        1"}));
  // The copies equal their sources, times included; no note is left.
  const std::pair<const char*, const char*> copies[] = {{"SerialNum.dat", "SerialNum1.bak"},
                                                        {"SerialNum.dat", "SerialNum2.bak"},
                                                        {"SerialNum.txt", "SerialNum3.bak"},
                                                        {"SerialNum.txt", "SerialNum4.bak"}};
  // Each copy must equal its source byte for byte and carry the same modification time down to the
  // nanosecond.
  for (const auto& [source, copy] : copies) {
    SCOPED_TRACE(copy);
    EXPECT_EQ(ReadBytes(Path(copy)), ReadBytes(Path(source)));
    struct stat a {}, b {};
    ASSERT_EQ(::stat(Path(source).c_str(), &a), 0);
    ASSERT_EQ(::stat(Path(copy).c_str(), &b), 0);
    EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec);
    EXPECT_EQ(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec);
  }
  EXPECT_FALSE(std::filesystem::exists(Path(CSNIssueNote::kFileName)));
  // The next opening proposes the next number with the last tester and user.
  Run([&](S& d) {
    EXPECT_EQ(d.GetDlgItemText(S::IDC_SERIAL_NO), "1001");
    EXPECT_EQ(d.GetDlgItemText(S::IDC_TESTER), "anna");
    EXPECT_EQ(d.GetDlgItemText(S::IDC_USER), "Lab Nord");
    // The reopened list holds the one record, and its last row, here row 0, is selected.
    EXPECT_NE(d.List(S::IDC_LIST).GetItemState(0, ui::state::Selected), 0u) << "the last row is selected";
  });
  EXPECT_TRUE(NewTexts().empty());
}

TEST_F(SerialNumTest, AddFindsThePlaceAndRefusesWhatCannotBeIssued) {
  // The number proposed is 1006: one above the highest saved number, not the first gap at 1002.
  ASSERT_EQ(SaveSNDatabase(dir.Path().string(), Records({1000, 1001, 1005})), 1);
  struct Case {
    const char* number;
    bool reserve;
    const char* message;
  };
  // 16777215 is just above the accepted range and 4294967295 is the largest uint32_t; both get the
  // same message as 0.
  const Case refused[] = {
      {"1001", false, "#1501,There has been this serial number!"},
      {"1003", true, "#1502,Please click Reserve Serial Number to reserve!"},
      {"0", false, "Please enter an integer between 1 and 16777214."},
      {"16777215", false, "Please enter an integer between 1 and 16777214."},
      {"4294967295", false, "Please enter an integer between 1 and 16777214."},
  };
  Run([&](S& d) {
    auto& list = d.List(S::IDC_LIST);
    EXPECT_EQ(d.GetDlgItemText(S::IDC_SERIAL_NO), "1006");
    // In the reserve cases the Reserve button stays pressed during Add, which is then refused with
    // #1502. Otherwise the number is typed with Reserve pressed, and Reserve is released before
    // Add. t.sent is cleared so any bus traffic from a refused Add would show.
    for (const Case& c : refused) {
      SCOPED_TRACE(c.number);
      d.Click(S::IDC_RESERVE);
      d.SetText(S::IDC_SERIAL_NO, c.number);
      if (!c.reserve) d.Click(S::IDC_RESERVE);
      t.sent.clear();
      d.Click(S::IDC_ADD);
      if (c.reserve) d.Click(S::IDC_RESERVE);
      EXPECT_EQ(NewTexts(), Texts{c.message});
      EXPECT_TRUE(t.sent.empty()) << "nothing reached the probe";
      EXPECT_EQ(list.GetItemCount(), 3);
    }
    // 1003 is free and lies between 1001 and 1005, so Add inserts it as the third row and selects
    // it.
    d.Click(S::IDC_RESERVE);
    d.SetText(S::IDC_SERIAL_NO, "1003");
    d.Click(S::IDC_RESERVE);
    ASSERT_TRUE(d.Click(S::IDC_ADD));
    EXPECT_EQ(Column(list, S::colSerialNo), (Texts{"1000", "1001", "1003", "1005"}));
    EXPECT_EQ(Column(list, S::colNo), (Texts{"1", "2", "3", "3"})) << "rows after the place keep their numbers";
    EXPECT_NE(list.GetItemState(2, ui::state::Selected), 0u);
  });
  EXPECT_TRUE(NewTexts().empty());
  EXPECT_EQ(t.Probe(1).SerialNo(), 1003u);
  CSNData saved;
  ASSERT_EQ(LoadSNDatabase(dir.Path().string(), saved), 1);
  EXPECT_EQ(saved.m_SerialNo, (std::vector<uint32_t>{1000, 1001, 1003, 1005}));
}

// A third table row copied from row 0 gives two probes with serial 0; Add then refuses with #1514
// before anything is sent to a probe.
TEST_F(SerialNumTest, TwoNewProbesInTheListAreNotNumbered) {
  t.bus.m_ProbeCount = 3;
  t.bus.m_SysPara[2] = t.bus.m_SysPara[0];
  Run([&](S& d) {
    t.sent.clear();
    d.Click(S::IDC_ADD);
    EXPECT_TRUE(t.sent.empty());
    EXPECT_EQ(d.List(S::IDC_LIST).GetItemCount(), 0);
  });
  const Texts texts = NewTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], MissingDatabase());
  EXPECT_EQ(texts[1].substr(0, 6), "#1514,") << texts[1];
  EXPECT_EQ(t.Probe(1).SerialNo(), 0u);
}

// The records are stored in the order 1005, 1000, 1002, so row 1 is 1000 and any change of order
// made by sorting can be seen.
TEST_F(SerialNumTest, ClickSortChangeAndDeleteWorkOnTheRowShown) {
  // 1000 was recorded by another tester.
  CSNData records = Records({1005});
  records.Append({1000, 3, "PICO64", "1.10", "2.200612", "01.12.2026", "08:00:00", "otto", "Lab Nord"});
  records.Append(Records({1002}).At(0));
  ASSERT_EQ(SaveSNDatabase(dir.Path().string(), records), 1);
  Run([&](S& d) {
    auto& list = d.List(S::IDC_LIST);
    EXPECT_EQ(d.GetDlgItemText(S::IDC_SERIAL_NO), "1006") << "above the highest, not a number in the list";
    // A click copies the row into the fields.
    ASSERT_TRUE(d.ClickRow(S::IDC_LIST, 1));
    EXPECT_EQ(d.SelectedPosition(), 1);
    EXPECT_EQ(d.GetDlgItemText(S::IDC_SERIAL_NO), "1000");
    EXPECT_EQ(d.GetDlgItemText(S::IDC_TESTER), "otto");
    EXPECT_EQ(d.GetDlgItemText(S::IDC_DATE), "01.12.2026");
    // Other columns keep the order; "SerialNum" sorts by the rows' own records.
    ASSERT_TRUE(d.ClickHeader(S::IDC_LIST, S::colTester));
    EXPECT_EQ(Column(list, S::colSerialNo), (Texts{"1005", "1000", "1002"}));
    ASSERT_TRUE(d.ClickHeader(S::IDC_LIST, S::colSerialNo));
    EXPECT_EQ(Column(list, S::colSerialNo), (Texts{"1000", "1002", "1005"}));
    EXPECT_EQ(Column(list, S::colNo), (Texts{"2", "3", "1"})) << "the numbers move with their rows";
    EXPECT_EQ(d.SelectedPosition(), 0) << "the selection follows its row";

    // Change onto a taken number puts the record back where it stood.
    d.Click(S::IDC_RESERVE);
    d.SetText(S::IDC_SERIAL_NO, "1005");
    d.Click(S::IDC_RESERVE);
    ASSERT_TRUE(d.Click(S::IDC_CHANGE));
    EXPECT_EQ(NewTexts(), Texts{"#1501,There has been this serial number!"});
    EXPECT_EQ(Column(list, S::colSerialNo), (Texts{"1000", "1002", "1005"}));
    EXPECT_EQ(list.GetItemText(0, S::colTester), "otto");
    EXPECT_EQ(d.SelectedPosition(), -1);
    d.Click(S::IDC_CHANGE);
    EXPECT_EQ(NewTexts(), Texts{"#1510,Please choose an item in the list!"}) << "the selection is cleared";

    // Change onto a free number moves the row and saves in the order shown.
    d.ClickRow(S::IDC_LIST, 0);
    d.Click(S::IDC_RESERVE);
    d.SetText(S::IDC_SERIAL_NO, "1007");
    d.Click(S::IDC_RESERVE);
    t.sent.clear();
    ASSERT_TRUE(d.Click(S::IDC_CHANGE));
    EXPECT_TRUE(t.sent.empty()) << "Change does not write the probe";
    EXPECT_EQ(Column(list, S::colSerialNo), (Texts{"1002", "1005", "1007"}));
    EXPECT_EQ(list.GetItemText(2, S::colTester), "otto");
    EXPECT_FALSE(d.Unsaved());
    d.Click(S::IDC_CHANGE);
    EXPECT_EQ(NewTexts(), Texts{"#1510,Please choose an item in the list!"});
  });
  CSNData saved;
  ASSERT_EQ(LoadSNDatabase(dir.Path().string(), saved), 1);
  // The saved order is the order shown, with otto's record now last as 1007; the export and the
  // first copy follow this save.
  EXPECT_EQ(saved.m_SerialNo, (std::vector<uint32_t>{1002, 1005, 1007}));
  EXPECT_EQ(saved.m_Tester[2], "otto");
  EXPECT_EQ(DataLines(Path("SerialNum.txt")).size(), 3u);
  EXPECT_EQ(ReadBytes(Path("SerialNum1.bak")), ReadBytes(Path("SerialNum.dat")));
}

// The wrong passwords include one that differs only in case and an empty one. Each gives an error
// box, and Escape with the right password typed enters nothing.
TEST_F(SerialNumTest, ServiceModeNeedsThePasswordAndOffersDeleteSaveAndTypes) {
  ASSERT_EQ(SaveSNDatabase(dir.Path().string(), Records({1000, 1001, 1002})), 1);
  CModuleTyp types;
  types.Append(3, "PICO64");
  types.Append(9, "MIVO-9");
  ASSERT_EQ(SaveModuleTypes(dir.Path().string(), types), 1);
  std::string error;
  ASSERT_TRUE(files::SetServicePassword("Falke-7", Path("ServicePassword"), error)) << error;
  Run([&](S& d) {
    for (const char* wrong : {"kestrel", "falke-7", ""}) {
      EnterService(d, wrong);
      EXPECT_FALSE(d.ServiceMode()) << wrong;
    }
    t.host.ExpectModal(CSNPassword::IDD, [](ui::Dialog& p) {
      p.SetText(CSNPassword::IDC_PASSWORD, "Falke-7");
      p.PressEscape();
    });
    d.Click(S::IDC_SERVICE);
    EXPECT_FALSE(d.ServiceMode()) << "Cancel checks nothing";
    EXPECT_FALSE(d.Ctl(S::IDC_DELETE).Visible());
    // Three boxes, one for each wrong password; the cancelled attempt shows none.
    ASSERT_EQ(t.host.boxes.size(), 3u);
    for (const auto& box : t.host.boxes) {
      EXPECT_EQ(box.text, "#1509,Wrong password!");
      EXPECT_EQ(box.caption, "ERROR");
      EXPECT_EQ(box.icon, ui::Icon::Error);
    }
    // Drops the texts of the wrong attempts so that later checks see only new messages.
    NewTexts();

    EnterService(d, "Falke-7");
    ASSERT_TRUE(d.ServiceMode());
    for (int id : {S::IDC_MODULE_CODE, S::IDC_MODULE_TYPE_DLG, S::IDC_DELETE, S::IDC_SAVE})
      EXPECT_TRUE(d.Ctl(id).Visible()) << id;
    for (int id : {S::IDC_SERIAL_NO, S::IDC_MODULE_TYPE, S::IDC_HW, S::IDC_FW, S::IDC_DATE, S::IDC_TIME})
      EXPECT_TRUE(d.Ctl(id).Enabled()) << id;

    // Delete needs a row; it is saved only by "Save to File".
    d.Click(S::IDC_DELETE);
    EXPECT_EQ(NewTexts(), Texts{"#1510,Please choose an item in the list!"});
    d.ClickRow(S::IDC_LIST, 1);
    ASSERT_TRUE(d.Click(S::IDC_DELETE));
    // Delete changes only the list; the database is untouched until Save.
    EXPECT_EQ(Column(d.List(S::IDC_LIST), S::colSerialNo), (Texts{"1000", "1002"}));
    EXPECT_TRUE(d.Unsaved());
    d.Click(S::IDC_DELETE);
    EXPECT_EQ(NewTexts(), Texts{"#1510,Please choose an item in the list!"}) << "no second delete without a click";

    // "Module Type" hands the clicked type to the fields.
    t.host.ExpectModal(CModuleTypDlg::IDD, [](ui::Dialog& m) {
      // The type dialog lists both saved types. Row 1 is MIVO-9 with code 9, which Enter hands
      // back to the fields.
      EXPECT_EQ(m.List(CModuleTypDlg::IDC_LIST).GetItemCount(), 2);
      m.ClickRow(CModuleTypDlg::IDC_LIST, 1);
      m.PressEnter();
    });
    ASSERT_TRUE(d.Click(S::IDC_MODULE_TYPE_DLG));
    EXPECT_EQ(d.GetDlgItemText(S::IDC_MODULE_TYPE), "MIVO-9");
    EXPECT_EQ(d.GetDlgItemText(S::IDC_MODULE_CODE), "9");
    ASSERT_TRUE(d.Click(S::IDC_SAVE));
    EXPECT_FALSE(d.Unsaved());
  });
  EXPECT_TRUE(NewTexts().empty());
  CSNData saved;
  ASSERT_EQ(LoadSNDatabase(dir.Path().string(), saved), 1);
  EXPECT_EQ(saved.m_SerialNo, (std::vector<uint32_t>{1000, 1002}));
  // The summary lists every saved type, MIVO-9 with a count of 0, and the total counts the two
  // records left after Delete.
  EXPECT_EQ(DataLines(Path("ModuleSum.txt")),
            (Texts{"003             PICO64        2", "009             MIVO-9        0", "            Module Sum        2"}));
}

// Another station holds the database: the dialog shows who and since when,
// shows an empty list, writes nothing, and leaves that station's permit alone.
TEST_F(SerialNumTest, ARefusedPermitWritesNothingAndReleasesNothing) {
  // The other holder lives in this test process, so the refusal names the test's own pid. The
  // dialog shows no records, and Add and Change do nothing.
  ASSERT_EQ(SaveSNDatabase(dir.Path().string(), Records({1000})), 1);
  const auto before = ReadBytes(Path("SerialNum.dat"));
  CSNPermit other(config.SerialNumberFolder);
  ASSERT_EQ(other.Take(), CSNPermit::ETake::Taken);
  Run([&](S& d) {
    EXPECT_EQ(d.List(S::IDC_LIST).GetItemCount(), 0);
    EXPECT_FALSE(d.Writable());
    for (int id : {S::IDC_ADD, S::IDC_CHANGE}) EXPECT_FALSE(d.Click(id)) << id;
    EXPECT_EQ(Permit(), 0);
  });
  const Texts texts = NewTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("#1507,The serial number file doesn't permit to be read!\nIt is held by ", 0), 0u) << texts[0];
  EXPECT_NE(texts[0].find("(process " + std::to_string(::getpid()) + ")"), std::string::npos) << texts[0];
  EXPECT_EQ(Permit(), 0) << "the other station's permit stays";
  EXPECT_TRUE(other.Held());
  // The database bytes are unchanged and the bench probe keeps serial 0.
  EXPECT_EQ(ReadBytes(Path("SerialNum.dat")), before);
  EXPECT_EQ(t.Probe(1).SerialNo(), 0u);
}

TEST_F(SerialNumTest, PermitByteZeroUnreadableFilesAndAFailedPermitWriteLeaveNothingWritable) {
  // messages holds the texts expected in order, and is empty for the cases checked by their
  // two-message pattern. emptyList tells whether the database fails to load, which leaves no rows
  // and proposes 1000 instead of 1001.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    Texts messages;
    bool emptyList;
  };
  const std::string folder = dir.Path().string();
  // A permit byte of 0 with no running holder is refused with a message on how to free it. A
  // read-only permit file makes writing the permit fail and shows three messages. A database cut
  // by three bytes, or a type file cut short, ends in a read message followed by #1511.
  const Case cases[] = {
      {"byte 0 without a holder", [&] { SavePermit(folder, 0); },
       {"#1507,The serial number file doesn't permit to be read!\nNo running program is named as its holder. If no "
        "station has the database open, free the permit with: kavractl permit free " + folder},
       true},
      {"permit not writable",
       [&] {
         SavePermit(folder, 1);
         ::chmod(Path("SerialNum.pmt").c_str(), 0444);
       },
       {"#4001,Can not open the binary file!\n" + Path("SerialNum.pmt") + ": is read-only",
        "#1503,Failed to write the permit file!",
        "#1508,Failed to write the permit file!"},
       true},
      {"database cut short",
       [&] {
         auto bytes = ReadBytes(Path("SerialNum.dat"));
         bytes.resize(bytes.size() - 3);
         files::testing::WriteBytes(Path("SerialNum.dat"), bytes);
       },
       {},
       true},
      {"type file cut short", [&] { files::testing::WriteBytes(Path("ModuleType.dat"), {1, 0, 0, 0, 3, 9}); }, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh folder that holds the database {1000} and the type file,
    // before its own preparation runs.
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directories(dir.Path());
    ASSERT_EQ(SaveSNDatabase(folder, Records({1000})), 1);
    SaveTypes();
    c.prepare();
    const auto before = ReadBytes(Path("SerialNum.dat"));
    NewTexts();
    Run([&](S& d) {
      EXPECT_FALSE(d.Writable());
      EXPECT_FALSE(d.Click(S::IDC_ADD));
      EXPECT_FALSE(d.SaveAll());
      // A cut type file still lets the database load, so the list holds 1000 and 1001 is proposed.
      // The other cases show an empty list and propose 1000.
      EXPECT_EQ(d.List(S::IDC_LIST).GetItemCount(), c.emptyList ? 0 : 1);
      EXPECT_EQ(d.GetDlgItemText(S::IDC_SERIAL_NO), c.emptyList ? "1000" : "1001");
    });
    const Texts texts = NewTexts();
    if (!c.messages.empty()) {
      EXPECT_EQ(texts, c.messages);
    } else {
      // The base's read message, then which file keeps the dialog from writing.
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_EQ(texts[1].rfind("#1511,Nothing can be written to the serial number database: ", 0), 0u) << texts[1];
    }
    // In every case the database is unchanged, no export is made and the probe keeps serial 0.
    EXPECT_EQ(ReadBytes(Path("SerialNum.dat")), before);
    EXPECT_FALSE(std::filesystem::exists(Path("SerialNum.txt")));
    EXPECT_EQ(t.Probe(1).SerialNo(), 0u);
    ::chmod(Path("SerialNum.pmt").c_str(), 0644);
  }
}

// A number that reached the probe stays known: a failed save keeps the row
// and says so, closing asks, and the note makes the next opening report it
// and propose a number above it.
TEST_F(SerialNumTest, AFailedSaveKeepsTheRowAndTheNextOpeningSkipsTheNumber) {
  // The database is made read-only after {999} is saved, so Add writes 1000 into the probe but its
  // save fails.
  ASSERT_EQ(SaveSNDatabase(dir.Path().string(), Records({999})), 1);
  ::chmod(Path("SerialNum.dat").c_str(), 0444);
  Run([&](S& d) {
    d.Click(S::IDC_RESERVE);
    d.SetText(S::IDC_SERIAL_NO, "1000");
    d.Click(S::IDC_RESERVE);
    ASSERT_TRUE(d.Click(S::IDC_ADD));
    EXPECT_EQ(Column(d.List(S::IDC_LIST), S::colSerialNo), (Texts{"999", "1000"}));
    EXPECT_TRUE(d.Unsaved());
    // Each Escape with an unsaved list asks #1516. No keeps the dialog open and Yes closes it, so
    // the question appears twice in the texts.
    t.host.AnswerNext(ui::IDNO);
    d.PressEscape();
    EXPECT_FALSE(d.Ended()) << "No keeps the dialog open";
    t.host.AnswerNext(ui::IDYES);
    d.PressEscape();
    EXPECT_TRUE(d.Ended());
  });
  // The database that cannot be written is named by the save's "#4001", with why.
  EXPECT_EQ(NewTexts(), (Texts{"#4001,Can not open the binary file!\n" + Path("SerialNum.dat") + ": is read-only",
                               "#1515,Serial number 1000 has been written into the probe, but the database could not be "
                               "saved.\nThe record stays in the list, unsaved.",
                               "#1516,The list holds records that are not saved in the database.\nClose all the same?",
                               "#1516,The list holds records that are not saved in the database.\nClose all the same?"}));
  EXPECT_EQ(t.Probe(1).SerialNo(), 1000u);
  EXPECT_EQ(t.bus.m_SysPara[0].SerialNo, 1000u);
  EXPECT_FALSE(std::filesystem::exists(Path("SerialNum.txt"))) << "no export or copies of a database not saved";
  EXPECT_FALSE(std::filesystem::exists(Path("SerialNum1.bak")));
  // The issue note keeps the number that was written but not saved, one per line with CR LF.
  EXPECT_EQ(ReadFile(Path(CSNIssueNote::kFileName)), "1000\r\n");

  ::chmod(Path("SerialNum.dat").c_str(), 0644);
  Rescan();  // the numbered probe leaves, the next comes
  // The database is writable again. The next opening reads the note, reports 1000 with #1512 and
  // proposes 1001, one above the noted number, and its Add records 1001.
  Run([&](S& d) {
    EXPECT_EQ(d.GetDlgItemText(S::IDC_SERIAL_NO), "1001") << "above the number noted";
    ASSERT_TRUE(d.Click(S::IDC_ADD));
  });
  Texts texts = NewTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("#1512,Serial number 1000 was written into a probe but is missing in the database.", 0), 0u)
      << texts[0];
  // Recording its own number leaves the other noted numbers noted (a station
  // may be about to record them); the service's Save settles what was reported.
  EXPECT_EQ(ReadFile(Path(CSNIssueNote::kFileName)), "1000\r\n") << "a record of 1001 settled 1000";
  std::string error;
  ASSERT_TRUE(files::SetServicePassword("kestrel", Path("ServicePassword"), error)) << error;
  Run([&](S& d) {
    EnterService(d);
    ASSERT_TRUE(d.ServiceMode());
    ASSERT_TRUE(d.Click(S::IDC_SAVE));
  });
  texts = NewTexts();
  ASSERT_EQ(texts.size(), 1u) << "1000 is reported again until it is settled";
  EXPECT_EQ(texts[0].rfind("#1512,Serial number 1000 was written", 0), 0u) << texts[0];
  EXPECT_FALSE(std::filesystem::exists(Path(CSNIssueNote::kFileName))) << "the service's save settles the note";
}

TEST_F(SerialNumTest, AProbeThatIsNotWrittenKeepsItsNumberAndNothingIsSaved) {
  // Three lost replies to the unlock keep Add from writing the probe, so the row stays unsaved and
  // LastWritten stays 0.
  sim::FaultRule silent;
  silent.kind = sim::FaultKind::kNoReply;
  silent.command = 21;  // the unlock
  silent.count = 3;
  t.simBus->AddFault(silent);
  Run([&](S& d) {
    d.Click(S::IDC_ADD);
    // Queued for the close question that the Escape below raises, not for Add.
    t.host.AnswerNext(ui::IDYES);
    EXPECT_EQ(d.List(S::IDC_LIST).GetItemCount(), 1) << "the row stays, unsaved";
    EXPECT_EQ(d.LastWritten(), 0u);
    d.PressEscape();
    EXPECT_TRUE(d.Ended());
  });
  EXPECT_EQ(t.Probe(1).SerialNo(), 0u);
  EXPECT_EQ(t.bus.m_SysPara[0].SerialNo, 0u);
  // No database file is written for a number that never reached the probe.
  EXPECT_FALSE(std::filesystem::exists(Path("SerialNum.dat")));
  EXPECT_EQ(t.host.Texts().back(),
            "#1516,The list holds records that are not saved in the database.\nClose all the same?");
}

TEST_F(SerialNumTest, WatchTxtFileShowsTheChosenFileInTheEditor) {
  files::testing::WriteFile(Path("SerialNum.txt"), "x\r\n");
  // The host returns this path from the file dialog. The test checks that the dialog was opened
  // with the .txt filter and that the chosen file went to the editor.
  t.host.ChooseFile(Path("SerialNum.txt"));
  Run([&](S& d) { ASSERT_TRUE(d.Click(S::IDC_WATCH_TXT)); });
  ASSERT_EQ(t.host.fileDialogs.size(), 1u);
  EXPECT_EQ(t.host.fileDialogs[0].filter, "Serial Number Files(*.txt)|*.txt|All(*.*)|*.*||");
  EXPECT_TRUE(t.host.fileDialogs[0].open);
  EXPECT_EQ(t.host.editedFiles, Texts{Path("SerialNum.txt")});
}

// From the probe list: "Add Serial Number", Add, "Next Module" (rescan, and
// the list opens straight into the dialog for the next new probe), Close.
TEST_F(SerialNumTest, NextModuleRunsLikeABench) {
  // Only the serial number operation is registered, so the list's command opens dialog 160.
  // ClearOperations at the end leaves no registration behind for other tests.
  kit::ClearOperations();
  production::RegisterSerialNumberOperation();
  CModulelistDialog list(t.bus, config);
  std::vector<int> permits;
  // Builds a script for dialog 160 that records the permit byte while the dialog is open, adds
  // with tester anna, and leaves with Enter (Next Module) or with Escape.
  auto issue = [&](int result) {
    return [&, result](ui::Dialog& d) {
      permits.push_back(Permit());
      d.SetText(S::IDC_TESTER, "anna");
      ASSERT_TRUE(d.Click(S::IDC_ADD));
      if (result == ui::IDOK) d.PressEnter();
      else d.PressEscape();
    };
  };
  t.host.ExpectModal(CModulelistDialog::IDD, [&](ui::Dialog& d) { ASSERT_TRUE(d.Command(32783)); });
  t.host.ExpectModal(S::IDD, issue(ui::IDOK));
  // In the first round the list runs the command, dialog 160 numbers the probe 1000, Enter sets
  // m_bNextModule, and the list returns IDOK.
  EXPECT_EQ(list.DoModal(), ui::IDOK);
  EXPECT_EQ(Permit(), 1);
  EXPECT_TRUE(list.m_bNextModule);
  Rescan();
  EXPECT_EQ(t.bus.m_SysPara[0].SerialNo, 0u) << "the next new probe";
  // With m_bNextModule set, this round numbers the rescanned probe 1001 and closes with Escape.
  // The list is refilled afterwards, so row 0 shows 1001, and Escape ends the list with IDCANCEL.
  t.host.ExpectModal(CModulelistDialog::IDD, [&](ui::Dialog& d) {
    EXPECT_EQ(d.List(CModulelistDialog::IDC_LIST_MODULE).GetItemText(0, 1), "1001") << "refilled after Close";
    d.PressEscape();
  });
  t.host.ExpectModal(S::IDD, issue(ui::IDCANCEL));
  EXPECT_EQ(list.DoModal(), ui::IDCANCEL);
  kit::ClearOperations();
  // The permit byte was 0 inside both dialogs and is 1 again after each one.
  EXPECT_EQ(permits, (std::vector<int>{0, 0}));
  EXPECT_EQ(Permit(), 1);
  EXPECT_EQ(t.simBus->ProbesLeft(), std::vector<uint32_t>{1000});
  EXPECT_EQ(t.Probe(1).SerialNo(), 1001u);
  CSNData saved;
  ASSERT_EQ(LoadSNDatabase(dir.Path().string(), saved), 1);
  EXPECT_EQ(saved.m_SerialNo, (std::vector<uint32_t>{1000, 1001}));
  EXPECT_EQ(t.host.Texts(), Texts{MissingDatabase()}) << "only the new database at the first";
}

}  // namespace
