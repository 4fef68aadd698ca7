// Module types: "ModuleType.dat" byte for byte, the recount, the summary
// "ModuleSum.txt" and dialog 161.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "production/BnrModuleTypFile.h"
#include "production/ModuleTyp.h"
#include "production/ModuleTypDlg.h"
#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"
#include "files/testing/TxtFileChecks.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;
using files::testing::ReadBytes;
using files::testing::ReadFile;
using files::testing::WriteBytes;

// Appends each pair in the order given, so a type's position in the list follows the initializer
// order; the recount, the dialog rows and the saved codes all depend on that order.
CModuleTyp Types(std::initializer_list<std::pair<uint8_t, std::string>> list) {
  CModuleTyp t;
  for (const auto& [code, name] : list) t.Append(code, name);
  return t;
}

// Each record gets a serial number counting up from 1000 and the given type code, with every text
// field empty; only the codes matter to Recount.
CSNData Records(std::initializer_list<uint8_t> codes) {
  CSNData d;
  uint32_t sn = 1000;
  for (uint8_t c : codes) d.Append({sn++, c, "", "", "", "", "", "", ""});
  return d;
}

TEST(ModuleTypFileTest, WritesTheLayoutReadsItBackAndResetsTheCounts) {
  ui::testing::ScriptedHost host;
  files::testing::TempDir dir;
  CModuleTyp t = Types({{3, "NELO-P3"}, {255, ""}});
  // The counts are set but not saved: the expected bytes hold no counts, so the loaded object
  // starts with zeros.
  t.m_Counts = {5, 7};
  ASSERT_EQ(SaveModuleTypes(dir.Path().string(), t), 1);
  // Layout traced: 2,0,0,0 is the entry count 2 in four bytes, low byte first; then each entry is
  // a code byte, a name-length byte and the name, so 3,7 precede the seven letters of "NELO-P3"
  // and 255,0 is code 255 with an empty name.
  EXPECT_EQ(ReadBytes(dir / "ModuleType.dat"),
            (Bytes{2, 0, 0, 0, 3, 7, 'N', 'E', 'L', 'O', '-', 'P', '3', 255, 0}));
  CModuleTyp back;
  ASSERT_EQ(LoadModuleTypes(dir.Path().string(), back), 1);
  EXPECT_EQ(back.m_Codes, t.m_Codes);
  EXPECT_EQ(back.m_Names, t.m_Names);
  EXPECT_EQ(back.m_Counts, (std::vector<uint32_t>{0, 0}));
  EXPECT_TRUE(host.Texts().empty());

  // Truncated: refused, the caller gets the empty list of a new file object.
  const Bytes whole = ReadBytes(dir / "ModuleType.dat");
  // Cutting three bytes off the fifteen leaves twelve, which ends inside the first name; the load
  // fails with one message box and also empties `back`, which was full before.
  WriteBytes(dir / "ModuleType.dat", Bytes(whole.begin(), whole.end() - 3));
  EXPECT_EQ(LoadModuleTypes(dir.Path().string(), back), 0);
  EXPECT_EQ(back.Count(), 0);
  ASSERT_EQ(host.boxes.size(), 1u);

  // An empty list is not written; the file stays.
  host.Clear();
  // The whole file is restored first, so the comparison below shows that the refused save left it
  // untouched.
  WriteBytes(dir / "ModuleType.dat", whole);
  EXPECT_EQ(SaveModuleTypes(dir.Path().string(), CModuleTyp{}), 0);
  EXPECT_EQ(host.Texts(), Texts{"#1701,No Data in Array!"});
  EXPECT_EQ(ReadBytes(dir / "ModuleType.dat"), whole);
}

TEST(ModuleTypTest, RecountCountsEachRecordForTheFirstTypeWithItsCode) {
  // The duplicate code 3 at position 2 and the unmatched code 9 both keep zero, and the earlier
  // 99s are overwritten rather than added to.
  CModuleTyp t = Types({{3, "A"}, {5, "B"}, {3, "A again"}, {9, "unused"}});
  t.m_Counts = {99, 99, 99, 99};
  Recount(t, Records({3, 5, 3, 3, 77}));
  // Records 3,5,3,3,77: the three records with code 3 go to position 0, the record with code 5 to
  // position 1, and 77 matches no type, so it is counted nowhere.
  EXPECT_EQ(t.m_Counts, (std::vector<uint32_t>{3, 1, 0, 0}));
}

TEST(ModuleTypTest, SummaryLinesAndFile) {
  CModuleTyp t = Types({{3, "NELO-P3"}, {42, "A-much-longer-type-name"}});
  t.m_Counts = {5, 0};
  // The name is right-aligned in sixteen columns after the code and three spaces, so the longer
  // name moves the count to the right instead of being cut off; the sum line, 5+0, is the only
  // line with no newline.
  EXPECT_EQ(ModuleSumLines(t), (Texts{"003            NELO-P3        5\n",
                                      "042   A-much-longer-type-name        0\n",
                                      "            Module Sum        5"}));

  ui::testing::ScriptedHost host;
  files::testing::TempDir dir;
  ASSERT_EQ(WriteModuleSum(dir.Path().string(), t), 1);
  const std::string text = ReadFile(dir / "ModuleSum.txt");
  std::vector<std::string> lines;
  // Splits on CRLF; `at <= size` also keeps the last piece, which here is the sum line, because
  // the file has no final line end.
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  files::testing::ExpectStandardHeader(lines, (dir / "ModuleSum.txt"), "2025-12-12 12:00:00");
  // Seven header lines, the column heading, two type lines and the sum.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[7], ";ModuleCode  ModuleType    ModuleCount");
  EXPECT_EQ(lines[8], "003            NELO-P3        5");
  EXPECT_EQ(lines[10], "            Module Sum        5");  // the file ends without a line end
  EXPECT_NE(text.substr(text.size() - 2), "\r\n");
}

class ModuleTypDlgTest : public ::testing::Test {
 protected:
  // The list is set before DoModal, so the dialog opens showing these three types in this order.
  ModuleTypDlgTest() : dlg(dir.Path().string()) {
    dlg.m_ModuleTyp = Types({{3, "NELO-P3"}, {7, "NELO-L7"}, {12, "MIVO"}});
  }
  int Run(const std::function<void(CModuleTypDlg&)>& script) {
    host.ExpectModal(CModuleTypDlg::IDD, [&](ui::Dialog&) { script(dlg); });
    return dlg.DoModal();
  }
  static Texts Column(ui::ReportList& list, int column) {
    Texts out;
    for (int r = 0; r < list.GetItemCount(); ++r) out.push_back(list.GetItemText(r, column));
    return out;
  }

  ui::testing::ScriptedHost host;
  files::testing::TempDir dir{"kavra-types"};
  CModuleTypDlg dlg;
};

TEST_F(ModuleTypDlgTest, OpensWithTheListAndEmptyFields) {
  Run([&](CModuleTypDlg& d) {
    auto& list = d.List(CModuleTypDlg::IDC_LIST);
    ASSERT_EQ(list.GetColumnCount(), 3);
    // Column 0 has width 0 and holds the one-based row position, as checked below.
    EXPECT_EQ(list.Columns()[0].width, 0);
    EXPECT_EQ(list.Columns()[1].title, "Module Code");
    EXPECT_EQ(list.Columns()[2].width, 160);
    EXPECT_EQ(Column(list, 0), (Texts{"1", "2", "3"}));
    EXPECT_EQ(Column(list, 1), (Texts{"3", "7", "12"}));
    EXPECT_EQ(Column(list, 2), (Texts{"NELO-P3", "NELO-L7", "MIVO"}));
    EXPECT_EQ(d.GetDlgItemText(CModuleTypDlg::IDC_CODE), "0");
    EXPECT_EQ(d.GetDlgItemText(CModuleTypDlg::IDC_NAME), "");
    // -1 means no row is chosen yet.
    EXPECT_EQ(d.SelectedPosition(), -1);
  });
}

TEST_F(ModuleTypDlgTest, AddAppendsNewCodesAndRefusesTakenOnes) {
  Run([&](CModuleTypDlg& d) {
    // Code 7 is already taken, so only the duplicate message appears and nothing is added.
    d.SetText(CModuleTypDlg::IDC_CODE, "7");
    d.SetText(CModuleTypDlg::IDC_NAME, "other");
    d.Click(CModuleTypDlg::IDC_ADD);
    EXPECT_EQ(host.Texts(), Texts{CModuleTypDlg::kMsgDuplicate});
    EXPECT_EQ(d.m_ModuleTyp.Count(), 3);
    d.SetText(CModuleTypDlg::IDC_CODE, "1");
    d.SetText(CModuleTypDlg::IDC_NAME, "NELO-X1");
    // The new code 1 goes to the end, not into code order; the saved codes below are 3,7,12,1.
    d.Click(CModuleTypDlg::IDC_ADD);
    EXPECT_EQ(Column(d.List(CModuleTypDlg::IDC_LIST), 2).back(), "NELO-X1");
    EXPECT_EQ(Column(d.List(CModuleTypDlg::IDC_LIST), 1).back(), "1");
    // A code is a byte: 256 gets the standard message.
    host.Clear();
    d.SetText(CModuleTypDlg::IDC_CODE, "256");
    // The name field still reads "NELO-X1" here, yet nothing more is added, as the four saved
    // codes show.
    d.Click(CModuleTypDlg::IDC_ADD);
    EXPECT_EQ(host.Texts(), Texts{"Please enter an integer between 0 and 255."});
    d.Click(CModuleTypDlg::IDC_SAVE_FILE);
  });
  CModuleTyp saved;
  ASSERT_EQ(LoadModuleTypes(dir.Path().string(), saved), 1);
  EXPECT_EQ(saved.m_Codes, (std::vector<uint8_t>{3, 7, 12, 1}));
  EXPECT_EQ(saved.m_Names.back(), "NELO-X1");
}

TEST_F(ModuleTypDlgTest, DeleteNeedsAClickAndClearsIt) {
  Run([&](CModuleTypDlg& d) {
    d.Click(CModuleTypDlg::IDC_DELETE);
    EXPECT_EQ(host.Texts(), Texts{CModuleTypDlg::kMsgChooseItem});
    d.ClickRow(CModuleTypDlg::IDC_LIST, 2);
    // Deleting row 2 also clears the selection, so the next Delete shows the message again; that
    // gives two messages in all.
    d.Click(CModuleTypDlg::IDC_DELETE);
    EXPECT_EQ(Column(d.List(CModuleTypDlg::IDC_LIST), 2), (Texts{"NELO-P3", "NELO-L7"}));
    EXPECT_EQ(d.m_ModuleTyp.m_Codes, (std::vector<uint8_t>{3, 7}));
    // The position past the end is not deleted again, nor anything else.
    d.Click(CModuleTypDlg::IDC_DELETE);
    EXPECT_EQ(d.m_ModuleTyp.Count(), 2);
  });
  EXPECT_EQ(host.Texts(), (Texts(2, CModuleTypDlg::kMsgChooseItem)));
  // Nothing is saved without "Save File".
  EXPECT_FALSE(std::filesystem::exists(dir / "ModuleType.dat"));
}

TEST_F(ModuleTypDlgTest, SelectHandsBackTheClickedRowOnly) {
  struct Case {
    std::vector<int> clicks;  // rows clicked (-1: beside the rows)
    bool selected;
    std::string name;
    uint8_t code;
  };
  const Case cases[] = {
      {{}, false, "", 0},
      {{1}, true, "NELO-L7", 7},
      {{2, -1}, true, "MIVO", 12},
      {{0, 2}, true, "MIVO", 12},
  };
  // Every case reuses the same dialog object, so each case's result comes only from its own
  // clicks.
  for (const Case& c : cases) {
    const int result = Run([&](CModuleTypDlg& d) {
      // In the case {2,-1}, a click beside the rows keeps the earlier choice; in {0,2}, the last
      // row clicked wins.
      for (int row : c.clicks) d.ClickRow(CModuleTypDlg::IDC_LIST, row);
      // The fields play no part in the selection.
      d.SetText(CModuleTypDlg::IDC_CODE, "99");
      d.SetText(CModuleTypDlg::IDC_NAME, "typed");
      d.PressEnter();
    });
    EXPECT_EQ(result, ui::IDOK);
    EXPECT_EQ(dlg.HasSelection(), c.selected);
    if (c.selected) {
      EXPECT_EQ(dlg.SelectedName(), c.name);
      EXPECT_EQ(dlg.SelectedCode(), c.code);
    }
  }
}

TEST_F(ModuleTypDlgTest, SaveIsOffWhenNotAllowed) {
  // Set before DoModal; the disabled button makes Click return false and nothing is written.
  dlg.AllowSave(false);
  Run([&](CModuleTypDlg& d) {
    EXPECT_FALSE(d.Ctl(CModuleTypDlg::IDC_SAVE_FILE).Enabled());
    EXPECT_FALSE(d.Click(CModuleTypDlg::IDC_SAVE_FILE));
  });
  EXPECT_FALSE(std::filesystem::exists(dir / "ModuleType.dat"));
}

}  // namespace
