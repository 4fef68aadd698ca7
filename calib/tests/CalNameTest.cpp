// The register of calibration IDs and names: "CalName.dat" byte for byte, and
// dialog 181 with its register and location lists.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "calib/BnrCalNameFile.h"
#include "calib/CalNameDlg.h"
#include "kit/Configuration.h"
#include "calib/TxtLocFile.h"
#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;
using files::testing::ReadBytes;
using files::testing::ReadFile;
using files::testing::WriteBytes;
using D = CCalNameDlg;

// Derives the German and Chinese names from the English one by suffix, and the three further IDs
// from mat. For example, Entry(9, "Peat", 90) gives "Peat-de", "Peat-cn", 90, 91 and 92, which the
// opening test reads in columns 2 to 7.
TCalNameEntry Entry(uint16_t id, const std::string& en = "", uint16_t mat = 0) {
  return {id, en, en + "-de", en + "-cn", mat, static_cast<uint16_t>(mat + 1), static_cast<uint16_t>(mat + 2)};
}

// Gathers one column's text row by row, so a whole list column is compared in one EXPECT_EQ.
Texts Column(ui::ReportList& list, int column) {
  Texts out;
  for (int r = 0; r < list.GetItemCount(); ++r) out.push_back(list.GetItemText(r, column));
  return out;
}

// The expected bytes are a four-byte little-endian count, then for each entry a two-byte ID, the
// three names each as a length byte and raw bytes, and three two-byte IDs. The 255-byte name is
// written as 0xff followed by the two-byte length 0x00ff. The empty Chinese name is a single 0,
// "\x80\xff" is 2 and its two bytes, and the six zeros are the second entry's IDs.
TEST(CalNameFileTest, WritesTheLayoutByteForByteAndReadsItBack) {
  ui::testing::ScriptedHost host;
  files::testing::TempDir dir;
  // A name of 255 bytes takes the three-byte length prefix; high bytes pass unchanged.
  const std::string longName(255, 'n');
  TCalNameRegister reg{{7, "Sand", "Sand\xe4", "", 1, 2, 65535}, {9, longName, "", "\x80\xff", 0, 0, 0}};
  // SaveCalNames and LoadCalNames report success as 1 and failure as 0.
  ASSERT_EQ(SaveCalNames(dir.Path().string(), reg), 1);
  Bytes expected{2, 0, 0, 0, 7, 0, 4, 'S', 'a', 'n', 'd', 5, 'S', 'a', 'n', 'd', 0xe4, 0, 1, 0, 2, 0, 0xff, 0xff,
                 9, 0, 0xff, 0xff, 0};
  expected.insert(expected.end(), longName.begin(), longName.end());
  expected.insert(expected.end(), {0, 2, 0x80, 0xff, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(ReadBytes(dir / "CalName.dat"), expected);

  TCalNameRegister back;
  ASSERT_EQ(LoadCalNames(dir.Path().string(), back), 1);
  EXPECT_EQ(back, reg);
  // A good round trip shows no message on the host.
  EXPECT_TRUE(host.Texts().empty());
}

// The three bytes before the count mark the wide form, and the count 3 is in characters of two
// bytes each. Each character comes back as one byte, so the result equals a name stored narrow, as
// in the first test. The two zeros that follow are the empty German and Chinese names, then IDs 5,
// 6 and 7.
TEST(CalNameFileTest, ReadsNamesInTheWideForm) {
  ui::testing::ScriptedHost host;
  files::testing::TempDir dir;
  // One entry whose English name another writer stored as UTF-16 ("Ton" with a-umlaut).
  WriteBytes(dir / "CalName.dat", {1, 0, 0, 0, 3, 0, 0xff, 0xfe, 0xff, 3, 'T', 0, 0xe4, 0, 'n', 0,
                                   0, 0, 5, 0, 6, 0, 7, 0});
  TCalNameRegister back;
  ASSERT_EQ(LoadCalNames(dir.Path().string(), back), 1);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], (TCalNameEntry{3, "T\xe4n", "", "", 5, 6, 7}));
}

// The cuts fall inside the count (2), inside the first entry's names (9) and one byte short of the
// end. Each load returns 0 and shows one box, so three boxes in all.
TEST(CalNameFileTest, RefusesTruncatedFilesAndWritesNoEmptyRegister) {
  ui::testing::ScriptedHost host;
  files::testing::TempDir dir;
  ASSERT_EQ(SaveCalNames(dir.Path().string(), {Entry(1, "A"), Entry(2, "B")}), 1);
  Bytes whole = ReadBytes(dir / "CalName.dat");
  for (size_t cut : {size_t{2}, size_t{9}, whole.size() - 1}) {
    // The cut is cast to a signed type for the iterator arithmetic.
    WriteBytes(dir / "CalName.dat", Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    TCalNameRegister back{Entry(42)};
    EXPECT_EQ(LoadCalNames(dir.Path().string(), back), 0) << cut;
    // The register passed in held Entry(42) and comes back empty, so a failed load replaces rather
    // than keeps the caller's data.
    EXPECT_TRUE(back.empty()) << cut;  // the file object's empty register, nothing from the file
  }
  EXPECT_EQ(host.boxes.size(), 3u);

  host.Clear();
  WriteBytes(dir / "CalName.dat", whole);
  // An empty register is refused with #1001 before anything is written, so the whole file from
  // before survives unchanged.
  EXPECT_EQ(SaveCalNames(dir.Path().string(), {}), 0);
  EXPECT_EQ(host.Texts(), Texts{"#1001,No Data in Array!"});
  EXPECT_EQ(ReadBytes(dir / "CalName.dat"), whole);
}

class CalNameDlgTest : public ::testing::Test {
 protected:
  // Points the name register and the text files at one temporary folder, and creates the
  // coefficient folder the configuration names.
  CalNameDlgTest() {
    config.CalNameFolder = dir.Path().string();
    config.MaterialCoefFolder = (dir / "coeffs");
    std::filesystem::create_directories(dir / "coeffs");
    CTxtFile::SetCurrentFolder(dir.Path().string());
  }
  void Seed(const TCalNameRegister& reg) {
    ASSERT_EQ(SaveCalNames(dir.Path().string(), reg), 1);
  }
  // Each Run builds a new dialog on the fixture's configuration, so it reloads "CalName.dat". The
  // script is registered to run while dialog D::IDD is modal, so its checks act on the open
  // dialog.
  void Run(const std::function<void(D&)>& script) {
    D dlg(config);
    host.ExpectModal(D::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }
  // Sets only the ID, English name and material ID; every other field keeps whatever text it
  // already holds.
  static void Fill(D& d, const std::string& id, const std::string& en = "x", const std::string& mat = "0") {
    d.SetText(D::IDC_CAL_ID, id);
    d.SetText(D::IDC_NAME_EN, en);
    d.SetText(D::IDC_MAT_ID, mat);
  }

  ui::testing::ScriptedHost host;
  files::testing::TempDir dir{"kavra-calname"};
  TConfiguration config;
};

// Column 0 is a 1-based row number and IDs are zero-padded to five digits. The location list has
// sixteen slots, 0 to 15, and an empty slot shows "00000". The fields are preset to one past the
// last entry's ID (9 gives 10), with that entry's names.
TEST_F(CalNameDlgTest, OpeningListsTheRegisterAndPresetsTheNextEntry) {
  Seed({Entry(3, "Clay", 30), Entry(7, "Loam", 70), Entry(9, "Peat", 90)});
  Run([&](D& d) {
    auto& reg = d.List(D::IDC_REGISTER_LIST);
    ASSERT_EQ(reg.GetColumnCount(), 8);
    EXPECT_EQ(reg.Columns()[2].title, "CalName_EN");
    EXPECT_EQ(reg.Columns()[2].width, 100);
    EXPECT_EQ(Column(reg, 0), (Texts{"1", "2", "3"}));
    EXPECT_EQ(Column(reg, 1), (Texts{"00003", "00007", "00009"}));
    EXPECT_EQ((Texts{reg.GetItemText(2, 2), reg.GetItemText(2, 3), reg.GetItemText(2, 4), reg.GetItemText(2, 5),
                     reg.GetItemText(2, 6), reg.GetItemText(2, 7)}),
              (Texts{"Peat", "Peat-de", "Peat-cn", "00090", "00091", "00092"}));
    auto& loc = d.List(D::IDC_LOC_LIST);
    ASSERT_EQ(loc.GetColumnCount(), 6);
    EXPECT_EQ(Column(loc, 0).back(), "15");
    EXPECT_EQ(loc.GetItemText(4, 1), "00000");
    EXPECT_EQ((Texts{d.GetDlgItemText(D::IDC_CAL_ID), d.GetDlgItemText(D::IDC_NAME_EN),
                     d.GetDlgItemText(D::IDC_NAME_DE), d.GetDlgItemText(D::IDC_NAME_CN)}),
              (Texts{"10", "Peat", "Peat-de", "Peat-cn"}));
  });
  EXPECT_TRUE(host.Texts().empty());
}

// Opening without a file shows #4001 with its path and presets ID 1 with default names. The save
// then hits the empty-register refusal, so no file is created.
TEST_F(CalNameDlgTest, AMissingRegisterOpensEmptyWithTheFirstPreset) {
  Run([&](D& d) {
    EXPECT_EQ(d.List(D::IDC_REGISTER_LIST).GetItemCount(), 0);
    EXPECT_EQ((Texts{d.GetDlgItemText(D::IDC_CAL_ID), d.GetDlgItemText(D::IDC_NAME_EN),
                     d.GetDlgItemText(D::IDC_NAME_DE), d.GetDlgItemText(D::IDC_NAME_CN)}),
              (Texts{"1", "material name", "Material Name", "????"}));
    // Nothing to write yet.
    d.Click(D::IDC_SAVE_FILE);
  });
  EXPECT_EQ(host.Texts(), (Texts{"#4001,Can not open the binary file!\n" + (dir / "CalName.dat"), "#1001,No Data in Array!"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "CalName.dat"));
}

// Add inserts at the ID's sorted place, so 5 goes between 3 and 7, and the row numbers in column 0
// follow.
TEST_F(CalNameDlgTest, AddKeepsTheRegisterSortedAndRefusesBadInput) {
  Seed({Entry(3, "Clay"), Entry(7, "Loam"), Entry(9, "Peat")});
  Run([&](D& d) {
    Fill(d, "5", "Sand");
    ASSERT_TRUE(d.Click(D::IDC_ADD));
    EXPECT_EQ(Column(d.List(D::IDC_REGISTER_LIST), 1), (Texts{"00003", "00005", "00007", "00009"}));
    EXPECT_EQ(Column(d.List(D::IDC_REGISTER_LIST), 0), (Texts{"1", "2", "3", "4"}));
    EXPECT_EQ(d.Register()[1].NameEN, "Sand");

    struct Case {
      int field;
      std::string text;
      const char* message;
    };
    // Each case spoils one field of an otherwise valid entry with ID 11. IDs above 65535, up to
    // the largest 32-bit value, count as bad IDs, and 33 characters is one too many for any name.
    // Each case must give exactly one message and add nothing.
    const Case cases[] = {
        {D::IDC_CAL_ID, "7", D::kMsgDuplicate},
        {D::IDC_CAL_ID, "65536", D::kMsgBadIds},
        {D::IDC_MAT_ID, "65536", D::kMsgBadIds},
        {D::IDC_TEM_ID, "70000", D::kMsgBadIds},
        {D::IDC_DEN_ID, "4294967295", D::kMsgBadIds},
        {D::IDC_NAME_EN, std::string(33, 'e'), D::kMsgLongName},
        {D::IDC_NAME_DE, std::string(33, 'd'), D::kMsgLongName},
        {D::IDC_NAME_CN, std::string(33, 'c'), D::kMsgLongName},
    };
    for (const Case& c : cases) {
      host.Clear();
      // Every field is reset on each pass so that the previous case's bad text does not carry
      // over.
      Fill(d, "11", "ok");
      d.SetText(D::IDC_NAME_DE, "ok");
      d.SetText(D::IDC_NAME_CN, "ok");
      d.SetText(D::IDC_TEM_ID, "0");
      d.SetText(D::IDC_DEN_ID, "0");
      d.SetText(c.field, c.text);
      d.Click(D::IDC_ADD);
      EXPECT_EQ(host.Texts(), Texts{c.message}) << c.field << " " << c.text;
      EXPECT_EQ(d.Register().size(), 4u) << c.field << " " << c.text;
    }
    // 32 characters and the highest ID are accepted, at the end.
    host.Clear();
    // Both limits are exactly at the edge. Temperature and density IDs are still "0" from the
    // loop. As the highest ID, 65535 lands last.
    Fill(d, "65535", std::string(32, 'n'), "65535");
    d.SetText(D::IDC_NAME_DE, std::string(32, 'd'));
    d.SetText(D::IDC_NAME_CN, "");
    ASSERT_TRUE(d.Click(D::IDC_ADD));
    EXPECT_TRUE(host.Texts().empty());
    ASSERT_EQ(d.Register().size(), 5u);
    EXPECT_EQ(d.Register().back(), (TCalNameEntry{65535, std::string(32, 'n'), std::string(32, 'd'), "", 65535, 0, 0}));
    d.Click(D::IDC_SAVE_FILE);
  });
  // Reloading after the dialog closes shows the save wrote all five entries in sorted order.
  TCalNameRegister saved;
  ASSERT_EQ(LoadCalNames(dir.Path().string(), saved), 1);
  ASSERT_EQ(saved.size(), 5u);
  EXPECT_EQ(saved[1].CalID, 5);
}

// Delete acts only on a row clicked since the last delete. Without one it shows kMsgChooseItem,
// which happens three times here. This keeps a repeated click from removing the entry that moved
// up into the deleted row's place.
TEST_F(CalNameDlgTest, DeleteNeedsAFreshClick) {
  Seed({Entry(3, "Clay"), Entry(7, "Loam"), Entry(9, "Peat")});
  Run([&](D& d) {
    d.Click(D::IDC_DELETE);
    EXPECT_EQ(host.Texts(), Texts{D::kMsgChooseItem});
    ASSERT_TRUE(d.ClickRow(D::IDC_REGISTER_LIST, 1));
    EXPECT_EQ(d.GetDlgItemText(D::IDC_NAME_EN), "Loam");
    EXPECT_EQ(d.GetDlgItemText(D::IDC_CAL_ID), "7");
    d.Click(D::IDC_DELETE);
    EXPECT_EQ(Column(d.List(D::IDC_REGISTER_LIST), 1), (Texts{"00003", "00009"}));
    // The old position now names another entry: it is not deleted without a click.
    d.Click(D::IDC_DELETE);
    EXPECT_EQ(d.Register().size(), 2u);
    // The last row, then a delete and a second one: nothing past the end goes.
    d.ClickRow(D::IDC_REGISTER_LIST, 1);
    d.Click(D::IDC_DELETE);
    d.Click(D::IDC_DELETE);
    EXPECT_EQ(Column(d.List(D::IDC_REGISTER_LIST), 1), Texts{"00003"});
  });
  EXPECT_EQ(host.Texts(), (Texts(3, D::kMsgChooseItem)));
}

// A calibration added (or deleted) and not saved is not lost to Escape: the
// dialog asks; Cancel stays, Yes saves the file and closes, No closes
// without; a saved list closes unasked.
TEST_F(CalNameDlgTest, EscapeWithAChangeNotSavedAsksFirst) {
  Seed({Entry(3, "Clay"), Entry(7, "Loam")});
  // The question text is built the same way the dialog builds it, so the host's texts can be
  // compared exactly.
  const std::string question = ui::Dialog::SaveQuestion(D::kMsgListNotSaved);
  Run([&](D& d) {
    Fill(d, "12", "Sand");
    d.Click(D::IDC_ADD);
    // AnswerNext sets the reply to the next box only; later boxes get the default again.
    host.AnswerNext(ui::IDCANCEL);
    d.PressEscape();
    EXPECT_FALSE(d.Ended()) << "Cancel keeps the dialog open";
    host.AnswerNext(ui::IDYES);
    d.PressEscape();
    EXPECT_TRUE(d.Ended()) << "Yes saves and closes";
  });
  EXPECT_EQ(host.Texts(), (Texts{question, question}));
  // A new Run reloads the file, so three entries prove that Yes saved. Deleting with the answer No
  // must leave that file alone, which the third Run confirms.
  Run([&](D& d) {
    ASSERT_EQ(d.Register().size(), 3u) << "the calibration added was saved";
    ASSERT_TRUE(d.ClickRow(D::IDC_REGISTER_LIST, 0));
    d.Click(D::IDC_DELETE);
    host.AnswerNext(ui::IDNO);
    d.PressEscape();
    EXPECT_TRUE(d.Ended());
  });
  Run([&](D& d) {
    EXPECT_EQ(d.Register().size(), 3u) << "No saved nothing";
    d.PressEscape();
    EXPECT_TRUE(d.Ended()) << "an unchanged list closes unasked";
  });
  // The host's texts gather across all Runs: two questions from the first, one from the second,
  // none from the unchanged third.
  EXPECT_EQ(host.Texts(), (Texts{question, question, question}));
}

// Save compares the file on disk with what was loaded. A file changed meanwhile brings a Yes/No
// box carrying #1002. No keeps the other writer's three entries; Yes replaces them with this
// dialog's two (3 and 4). After its own save the dialog takes the file as current and asks
// nothing.
TEST_F(CalNameDlgTest, SaveAsksBeforeReplacingAFileChangedSinceOpening) {
  Seed({Entry(3, "Clay")});
  Run([&](D& d) {
    Fill(d, "4", "Mine");
    d.Click(D::IDC_ADD);
    // Another station saves meanwhile.
    ASSERT_EQ(SaveCalNames(dir.Path().string(), {Entry(3, "Clay"), Entry(8, "Theirs"), Entry(12, "More")}), 1);
    host.Clear();
    d.Click(D::IDC_SAVE_FILE);  // answered No (the default)
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].buttons, ui::Buttons::YesNo);
    EXPECT_NE(host.boxes[0].text.find("#1002,"), std::string::npos);
    TCalNameRegister onDisk;
    LoadCalNames(dir.Path().string(), onDisk);
    EXPECT_EQ(onDisk.size(), 3u);
    host.AnswerNext(ui::IDYES);
    d.Click(D::IDC_SAVE_FILE);
    LoadCalNames(dir.Path().string(), onDisk);
    EXPECT_EQ(onDisk.size(), 2u);
    // Saved by this dialog: the next save asks nothing.
    host.Clear();
    d.Click(D::IDC_SAVE_FILE);
    EXPECT_TRUE(host.boxes.empty());
  });
}

// The header claims five entries but holds one byte, so the load fails and the list opens empty.
// The Add uses the preset fields, and the save then raises a box carrying #1003. Left at its
// default answer, the damaged bytes stay as they were.
TEST_F(CalNameDlgTest, ADamagedRegisterIsNotReplacedUnasked) {
  WriteBytes(dir / "CalName.dat", {5, 0, 0, 0, 1});
  Run([&](D& d) {
    EXPECT_EQ(d.List(D::IDC_REGISTER_LIST).GetItemCount(), 0);
    d.Click(D::IDC_ADD);
    host.Clear();
    d.Click(D::IDC_SAVE_FILE);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_NE(host.boxes[0].text.find("#1003,"), std::string::npos);
  });
  EXPECT_EQ(ReadBytes(dir / "CalName.dat"), (Bytes{5, 0, 0, 0, 1}));
}

// Location files hold sixteen slots taken from register rows. Saving one makes its folder the
// coefficient folder.
TEST_F(CalNameDlgTest, LocationFilesAreComposedFromTheRegister) {
  Seed({Entry(3, "Clay", 30), Entry(7, std::string(32, 'L'), 70)});
  Run([&](D& d) {
    // A new location file, saved: slot 0 "No Calibration", all IDs zero.
    d.Click(D::IDC_NEW_LOC);
    EXPECT_EQ(d.List(D::IDC_LOC_LIST).GetItemText(0, 2), "No Calibration");
    host.ChooseFile(dir / "plan/new.loc");
    std::filesystem::create_directories(dir / "plan");
    ASSERT_TRUE(d.Click(D::IDC_SAVE_LOC));
    EXPECT_EQ(d.CoefFolder(), (dir / "plan"));
    TCalibrationTable expected{};
    expected.Cal[0].SetName("No Calibration");
    // The text form writes one "[slot]=name" line per slot, ended by CR LF; empty slots have
    // nothing after "=".
    EXPECT_NE(ReadFile(dir / "plan/new.loc").find("[0]=No Calibration\r\n[1]=\r\n"), std::string::npos);

    // Slot 0 is the factory default.
    host.Clear();
    // Slot 0 is refused with kMsgSlotZero, even with no register row chosen.
    d.Click(D::IDC_TO_LOC);
    EXPECT_EQ(host.Texts(), Texts{D::kMsgSlotZero});

    // A register row to slot 5; typing into the fields alone places nothing.
    d.ClickRow(D::IDC_LOC_LIST, 5);
    d.ClickRow(D::IDC_REGISTER_LIST, 1);
    d.SetText(D::IDC_CAL_ID, "999");
    d.Click(D::IDC_TO_LOC);
    const TMatCalibration& c = d.Locations().Cal[5];
    EXPECT_EQ(c.CalID, 7);
    EXPECT_EQ(c.NameText(), std::string(32, 'L'));
    EXPECT_EQ((std::vector<int>{c.MatID, c.TempID, c.DenID}), (std::vector<int>{70, 71, 72}));
    EXPECT_EQ(d.List(D::IDC_LOC_LIST).GetItemText(5, 1), "00007");
    EXPECT_EQ(d.List(D::IDC_LOC_LIST).GetItemText(5, 4), "00071");

    // An added entry is placed too.
    d.SetText(D::IDC_CAL_ID, "20");
    d.SetText(D::IDC_NAME_EN, "Gravel");
    d.SetText(D::IDC_NAME_DE, "Kies");
    d.SetText(D::IDC_NAME_CN, "");
    ASSERT_TRUE(d.Click(D::IDC_ADD));
    EXPECT_EQ(d.Register().size(), 3u);
    d.ClickRow(D::IDC_LOC_LIST, 6);
    d.Click(D::IDC_TO_LOC);
    EXPECT_EQ(d.Locations().Cal[6].CalID, 20);
    EXPECT_EQ(d.Locations().Cal[6].NameText(), "Gravel");

    // Read back through "Open Loc File".
    host.ChooseFile(dir / "plan/two.loc");
    ASSERT_TRUE(d.Click(D::IDC_SAVE_LOC));
    d.Click(D::IDC_NEW_LOC);
    host.ChooseFile(dir / "plan/two.loc");
    ASSERT_TRUE(d.Click(D::IDC_OPEN_LOC));
    EXPECT_EQ(d.Locations().Cal[5].CalID, 7);
    EXPECT_EQ(d.List(D::IDC_LOC_LIST).GetItemText(6, 2), "Gravel");
  });
}

}  // namespace
