// The parameters console (dialog 141) on the simulated bus, driven as a user
// would through the scripted host.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "params/GetSetPara.h"
#include "shell/ModulelistDialog.h"
#include "kit/Operations.h"
#include "params/Operations.h"
#include "kit/testing/SimProbeBus.h"

namespace {

using kit::testing::SimProbeBus;

// The bus holds the listed probes, 30000 by default. Run opens the parameter console for t.Probe()
// and runs the script while the console is modal.
class ConsoleTest : public ::testing::Test {
 protected:
  explicit ConsoleTest(std::vector<uint32_t> serialNos = {30000}) : t(std::move(serialNos)) {}

  // Opens the console modally and runs the script inside it.
  void Run(const std::function<void(CGetSetPara&)>& script) {
    CGetSetPara dlg(t.bus, t.Probe().SerialNo());
    t.host.ExpectModal(CGetSetPara::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }

  // Returns the first row whose first column equals the name, or -1 when there is none. list is
  // the ID of a report list control.
  static int FindRow(CGetSetPara& d, int list, const std::string& name) {
    const ui::ReportList& l = d.List(list);
    for (int r = 0; r < l.GetItemCount(); ++r)
      if (l.GetItemText(r, 0) == name) return r;
    return -1;
  }
  // Returns "<missing>" for an absent row, so a failed comparison prints readable text.
  static std::string Value(CGetSetPara& d, const std::string& name) {
    const int r = FindRow(d, CGetSetPara::IDC_VALUE_LIST, name);
    return r < 0 ? "<missing>" : d.List(CGetSetPara::IDC_VALUE_LIST).GetItemText(r, 1);
  }

  SimProbeBus t;
};

class NegativeAckTest : public ConsoleTest {
 protected:
  // Uses serial 0x030201, whose three distinct bytes make the serial number row of the negative
  // acknowledgement easy to check.
  NegativeAckTest() : ConsoleTest({0x030201}) {}
};

// Builds a table entry with the given number, type code, name and length in bytes. The other
// fields keep their defaults.
sim::ParaDef Def(uint8_t number, uint8_t type, const std::string& name, uint16_t length) {
  sim::ParaDef d;
  d.number = number;
  d.type = type;
  d.name = name;
  d.length = length;
  return d;
}

TEST_F(ConsoleTest, OpensUnlockedWithColumnsAndEmptyBoxes) {
  Run([&](CGetSetPara& d) {
    // The console unlocks the probe when it opens, and the probe and the dialog agree on that
    // state.
    EXPECT_TRUE(t.Probe().Unlocked());
    EXPECT_TRUE(d.Unlocked());
    const auto& comm = d.List(CGetSetPara::IDC_COMM_LIST).Columns();
    ASSERT_EQ(comm.size(), 3u);
    EXPECT_EQ(comm[1].title, "Sent Data");
    EXPECT_EQ(comm[2].width, 85);
    ASSERT_EQ(d.List(CGetSetPara::IDC_TABLE_LIST).GetColumnCount(), 7);
    EXPECT_EQ(d.List(CGetSetPara::IDC_TABLE_LIST).Columns()[2].title, "Name");
    EXPECT_EQ(d.List(CGetSetPara::IDC_TABLE_LIST).Columns()[2].width, 160);
    ASSERT_EQ(d.List(CGetSetPara::IDC_VALUE_LIST).GetColumnCount(), 2);
    EXPECT_EQ(d.List(CGetSetPara::IDC_VALUE_LIST).Columns()[0].width, 180);
    // Before a group is chosen, the item box holds 0 and none of the 11 groups is selected.
    EXPECT_EQ(d.GetDlgItemText(CGetSetPara::IDC_ITEM), "0");
    EXPECT_EQ(d.Combo(CGetSetPara::IDC_GROUP).GetCurSel(), -1);
    EXPECT_EQ(d.Combo(CGetSetPara::IDC_GROUP).GetCount(), 11);
    EXPECT_EQ(d.Combo(CGetSetPara::IDC_GROUP).GetLBText(8), "ApplPara");
  });
  EXPECT_TRUE(t.host.Texts().empty());
}

TEST_F(ConsoleTest, ReadChangeWriteAndReadBackOneElement) {
  Run([&](CGetSetPara& d) {
    ASSERT_TRUE(d.Select(CGetSetPara::IDC_GROUP, 1));  // "DeviceConfiguration"
    const size_t entries = t.Probe().Group(sim::kDeviceConfig).Defs().size();
    ASSERT_EQ(d.List(CGetSetPara::IDC_TABLE_LIST).GetItemCount(), static_cast<int>(entries));
    const std::vector<std::string> first = {"1", "1", "MeasureMode", "UInt8", "RAM", "WR", "1"};
    for (int c = 0; c < 7; ++c) EXPECT_EQ(d.List(CGetSetPara::IDC_TABLE_LIST).GetItemText(0, c), first[static_cast<size_t>(c)]);
    // Reading the table sets the item to 255, the value that reads every item of the group in one
    // transfer.
    EXPECT_EQ(d.GetDlgItemText(CGetSetPara::IDC_ITEM), "255");
    // The table travelled in several frames: header of the last reply, then the table bytes.
    EXPECT_EQ(d.List(CGetSetPara::IDC_COMM_LIST).GetItemCount(), static_cast<int>(entries * 26 + 7));
    // Each table entry takes 26 rows. The entry's number is its first byte (row 7), and its name
    // starts four bytes later (row 11).
    EXPECT_EQ(d.List(CGetSetPara::IDC_COMM_LIST).GetItemText(7, 2), "1");      // Number of entry 0
    EXPECT_EQ(d.List(CGetSetPara::IDC_COMM_LIST).GetItemText(11, 2), "77,M");  // first letter of "MeasureMode"

    ASSERT_TRUE(d.Click(CGetSetPara::IDC_GET_PARAMETER));
    EXPECT_EQ(Value(d, "MoistRangeMax"), std::to_string(t.Probe().Group(sim::kDeviceConfig).Get<uint8_t>(5)));
    const int row = FindRow(d, CGetSetPara::IDC_VALUE_LIST, "MoistRangeMax");
    ASSERT_GE(row, 0);
    // A right click on a value row copies that row's value into the set data box.
    ASSERT_TRUE(d.ClickRow(CGetSetPara::IDC_VALUE_LIST, row, /*right=*/true));
    EXPECT_EQ(d.GetDlgItemText(CGetSetPara::IDC_SET_DATA), Value(d, "MoistRangeMax"));
    ASSERT_TRUE(d.SetText(CGetSetPara::IDC_SET_DATA, "55"));
    ASSERT_TRUE(d.Click(CGetSetPara::IDC_INPUT));
    // Input changes only the console's copy; nothing is sent until Set Parameter.
    EXPECT_EQ(Value(d, "MoistRangeMax"), "55");
    ASSERT_TRUE(d.Click(CGetSetPara::IDC_SET_PARAMETER));
    EXPECT_EQ(t.Probe().Group(sim::kDeviceConfig).Get<uint8_t>(5), 55);
    EXPECT_EQ(d.List(CGetSetPara::IDC_COMM_LIST).GetItemCount(), 260);  // a write shows the frames themselves

    t.Probe().Group(sim::kDeviceConfig).Set<uint8_t>(6, 7);  // changed on the probe meanwhile
    ASSERT_TRUE(d.Click(CGetSetPara::IDC_GET_PARAMETER));
    // The second read shows both the written 55 and the 7 changed on the probe, so the values come
    // from the probe and not from the console's buffer.
    EXPECT_EQ(Value(d, "MoistRangeMax"), "55");
    EXPECT_EQ(Value(d, "MoistRangeMin"), "7");
  });
  EXPECT_TRUE(t.host.Texts().empty()) << t.host.Texts().front();
}

TEST_F(ConsoleTest, ArrayElementIsEditedInPlaceAndTheWholeBlockIsSent) {
  Run([&](CGetSetPara& d) {
    d.Select(CGetSetPara::IDC_GROUP, 1);
    d.Click(CGetSetPara::IDC_GET_PARAMETER);
    const int top = FindRow(d, CGetSetPara::IDC_VALUE_LIST, "FilterValues[0]");
    ASSERT_GE(top, 0);
    const int shown = d.List(CGetSetPara::IDC_VALUE_LIST).GetItemCount();
    EXPECT_EQ(FindRow(d, CGetSetPara::IDC_VALUE_LIST, "FilterValues[1]"), -1);  // arrays start closed
    // Clicking the row's image opens the array. It adds five element rows below FilterValues[0],
    // each indented one level.
    ASSERT_TRUE(d.ClickRow(CGetSetPara::IDC_VALUE_LIST, top, false, /*onImage=*/true));
    EXPECT_EQ(d.List(CGetSetPara::IDC_VALUE_LIST).GetItemCount(), shown + 5);
    const int third = FindRow(d, CGetSetPara::IDC_VALUE_LIST, "FilterValues[2]");
    ASSERT_EQ(third, top + 2);
    EXPECT_EQ(d.List(CGetSetPara::IDC_VALUE_LIST).GetItemIndent(third), 1);

    d.ClickRow(CGetSetPara::IDC_VALUE_LIST, third, true);
    d.SetText(CGetSetPara::IDC_SET_DATA, "1.25");
    ASSERT_TRUE(d.Click(CGetSetPara::IDC_INPUT));
    EXPECT_EQ(d.List(CGetSetPara::IDC_VALUE_LIST).GetItemCount(), shown + 5);  // still open
    EXPECT_EQ(Value(d, "FilterValues[2]"), "1.25");
    float stored;
    const auto& rows = d.Rows();
    size_t offset = 0;  // FilterValues lies behind the items before it
    for (const auto& def : t.Probe().Group(sim::kDeviceConfig).Defs()) {
      if (def.number == 17) break;
      offset += def.length;
    }
    // The buffer holds the group's items in table order. Element 2 of the 4-byte floats lies 8
    // bytes past the start of FilterValues.
    std::memcpy(&stored, d.ValueBuffer().data() + offset + 8, 4);
    EXPECT_EQ(stored, 1.25f);
    EXPECT_EQ(rows.values[static_cast<size_t>(d.SelectedValuePlace())], "1.25");

    t.sent.clear();
    ASSERT_TRUE(d.Click(CGetSetPara::IDC_SET_PARAMETER));
    EXPECT_EQ(t.Probe().Group(sim::kDeviceConfig).Get<float>(17, 2), 1.25f);
    // The whole group goes out as one command 13 write with item 255, and the edited element
    // travels inside that block.
    EXPECT_EQ(t.Requests({13}), (std::vector<std::pair<int, int>>{{13, 255}}));
  });
  EXPECT_TRUE(t.host.Texts().empty());
}

TEST_F(ConsoleTest, AfterAGroupChangeOnlyValuesOfTheNewGroupAreUsed) {
  Run([&](CGetSetPara& d) {
    d.Select(CGetSetPara::IDC_GROUP, 1);
    d.Click(CGetSetPara::IDC_GET_PARAMETER);
    const int row = FindRow(d, CGetSetPara::IDC_VALUE_LIST, "MoistRangeMax");
    d.ClickRow(CGetSetPara::IDC_VALUE_LIST, row, true);
    // Both the selected value row and the typed item belong to the old group, and neither may
    // carry over to the new one.
    d.SetText(CGetSetPara::IDC_ITEM, "5");

    d.Select(CGetSetPara::IDC_GROUP, 7);  // "TpMoistPara"
    EXPECT_EQ(d.GetDlgItemText(CGetSetPara::IDC_ITEM), "255");
    EXPECT_EQ(d.List(CGetSetPara::IDC_VALUE_LIST).GetItemCount(), 0);
    d.SetText(CGetSetPara::IDC_SET_DATA, "9");
    d.Click(CGetSetPara::IDC_INPUT);
    t.sent.clear();
    d.Click(CGetSetPara::IDC_SET_PARAMETER);
    // Input without a selected row and Set without values read for the new group both refuse, and
    // no command 25 write reaches the probe.
    EXPECT_TRUE(t.Requests({25}).empty());  // nothing of the old group's buffer is written

    // An unreadable item box stops the group change before anything is read,
    // and the previous group's table is gone.
    d.SetText(CGetSetPara::IDC_ITEM, "300");
    t.sent.clear();
    d.Select(CGetSetPara::IDC_GROUP, 1);
    EXPECT_TRUE(t.sent.empty());
    EXPECT_EQ(d.EntryCount(), 0);
    EXPECT_EQ(d.List(CGetSetPara::IDC_TABLE_LIST).GetItemCount(), 0);
    d.SetText(CGetSetPara::IDC_ITEM, "0");
    d.Select(CGetSetPara::IDC_GROUP, 7);
    EXPECT_EQ(d.GetDlgItemText(CGetSetPara::IDC_ITEM), "255");

    t.sent.clear();
    ASSERT_TRUE(d.Click(CGetSetPara::IDC_GET_PARAMETER));
    // All items in one transfer: 1065 bytes in five read blocks.
    EXPECT_EQ(t.Requests({24}), (std::vector<std::pair<int, int>>(5, {24, 255})));
    // The comm list shows seven header rows and then every one of the 1065 value bytes.
    EXPECT_EQ(d.List(CGetSetPara::IDC_COMM_LIST).GetItemCount(), 1065 + 7);
    EXPECT_NE(FindRow(d, CGetSetPara::IDC_VALUE_LIST, "TpMin"), -1);
  });
  // The texts come in this order: Input without a selection, Set without read values, and the
  // range message for item 300.
  const auto texts = t.host.Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "#3103,Please select an item in list!");
  EXPECT_EQ(texts[1], "#3108,Please get the parameter values of the selected group and item first!");
  EXPECT_EQ(texts[2], ui::ddx::UnsignedRange(0, 255));
}

// Arrow keys in the group list change the selection on every press; the
// table is read once the selection has rested, not behind every key. A
// command that needs the table reads it at once; a read still due when the
// console closes is dropped.
TEST_F(ConsoleTest, GroupTableIsReadOnceTheSelectionHasRested) {
  // Delayed calls are held back, so the test decides when the 300 delay has run out.
  t.host.holdLaterCalls = true;
  const auto tableReads = [&] { return t.Requests({12, 14, 16}); };
  Run([&](CGetSetPara& d) {
    t.sent.clear();
    t.host.Clear();
    for (int group : {1, 2, 3}) ASSERT_TRUE(d.Select(CGetSetPara::IDC_GROUP, group));  // three presses of Down
    EXPECT_TRUE(t.sent.empty()) << "read before the selection rested";
    EXPECT_TRUE(t.host.modeless.empty()) << "a wait window stood in the way of the next key";
    EXPECT_EQ(d.List(CGetSetPara::IDC_TABLE_LIST).GetItemCount(), 0);
    // Each key press queued its own delayed call with the value 300. Running all of them still
    // reads only the last group.
    ASSERT_EQ(t.host.laterCalls.size(), 3u);
    for (const auto& call : t.host.laterCalls) EXPECT_EQ(call.first, 300u);
    t.host.RunLaterCalls();
    // Only the group the selection rested on ("ProbeConfiguration", get command 16).
    EXPECT_EQ(tableReads(), (std::vector<std::pair<int, int>>{{16, 252}, {16, 253}}));
    EXPECT_EQ(d.EntryCount(), t.Probe().Group(sim::kProbeConfig).Defs().size());
    EXPECT_EQ(d.GetDlgItemText(CGetSetPara::IDC_ITEM), "255");

    // "Get Parameter" before the selection rested reads the table first.
    ASSERT_TRUE(d.Select(CGetSetPara::IDC_GROUP, 1));
    t.sent.clear();
    ASSERT_TRUE(d.Click(CGetSetPara::IDC_GET_PARAMETER));
    // The table is read first, by command 12 with 252, and the values only after it.
    EXPECT_EQ(tableReads().front(), (std::pair<int, int>{12, 252}));
    EXPECT_NE(FindRow(d, CGetSetPara::IDC_VALUE_LIST, "MoistRangeMax"), -1);
    t.sent.clear();
    t.host.RunLaterCalls();
    EXPECT_TRUE(t.sent.empty()) << "the table was read twice";

    // This selection leaves a call pending when the console closes. Running it afterwards must
    // send nothing.
    ASSERT_TRUE(d.Select(CGetSetPara::IDC_GROUP, 2));
    t.sent.clear();
  });
  t.host.RunLaterCalls();  // after the console closed
  EXPECT_TRUE(tableReads().empty());
  EXPECT_TRUE(t.host.Texts().empty()) << t.host.Texts().front();
}

TEST_F(ConsoleTest, ThreeHundredBytesShowSevenHeaderRowsThenEveryByte) {
  // The 300-byte array's chosen bytes, 65, 32, 126, 127 and a final 33, test how the received
  // column shows characters.
  std::vector<sim::ParaDef> defs = {Def(1, sim::kArrUInt8, "Text", 300)};
  t.Probe().Group(sim::kApplPara) = sim::ParaGroup(40, defs);
  auto& block = t.Probe().Group(sim::kApplPara).Block();
  block[0] = 65;
  block[1] = 32;
  block[2] = 126;
  block[3] = 127;
  block[299] = 33;
  Run([&](CGetSetPara& d) {
    d.Select(CGetSetPara::IDC_GROUP, 8);
    ASSERT_TRUE(d.Click(CGetSetPara::IDC_GET_PARAMETER));
    const ui::ReportList& l = d.List(CGetSetPara::IDC_COMM_LIST);
    // 300 value bytes after seven header rows make 307 rows, numbered from 1 in column 0.
    ASSERT_EQ(l.GetItemCount(), 307);
    for (int r = 0; r < 7; ++r) EXPECT_EQ(l.GetItemText(r, 2).find(','), std::string::npos) << r;
    EXPECT_EQ(l.GetItemText(2, 2), "49");  // length byte of the last reply (48 data bytes + CRC), shown plainly
    // 65, 126 and 33 are shown with their character after a comma, while 32 and 127 are shown as
    // bare numbers.
    EXPECT_EQ(l.GetItemText(7, 2), "65,A");
    EXPECT_EQ(l.GetItemText(8, 2), "32");
    EXPECT_EQ(l.GetItemText(9, 2), "126,~");
    EXPECT_EQ(l.GetItemText(10, 2), "127");
    EXPECT_EQ(l.GetItemText(306, 2), "33,!");
    EXPECT_EQ(l.GetItemText(306, 0), "307");
    EXPECT_NE(l.GetItemText(259, 1), "");
    EXPECT_EQ(l.GetItemText(260, 1), "");  // no sent byte beyond the frame buffer
    EXPECT_EQ(Value(d, "Text[0]"), "65");
  });
}

TEST_F(ConsoleTest, ShortTransfersShowBothFrameBuffersWhole) {
  Run([&](CGetSetPara& d) {
    d.Select(CGetSetPara::IDC_GROUP, 0);
    d.SetText(CGetSetPara::IDC_ITEM, "1");  // SerialNo, 4 bytes
    ASSERT_TRUE(d.Click(CGetSetPara::IDC_GET_PARAMETER));
    const ui::ReportList& l = d.List(CGetSetPara::IDC_COMM_LIST);
    // A transfer shorter than the frame buffers shows both buffers whole: 260 rows for the sent
    // and the received frame.
    ASSERT_EQ(l.GetItemCount(), 260);
    EXPECT_EQ(l.GetItemText(0, 1), "253");  // start byte of the request
    EXPECT_EQ(l.GetItemText(1, 1), "10");
    EXPECT_EQ(l.GetItemText(7, 1), "1");    // parameter number
    EXPECT_EQ(l.GetItemText(7, 2), "48,0");  // 30000 = 0x7530, least significant first
    EXPECT_EQ(l.GetItemText(8, 2), "117,u");
    EXPECT_EQ(l.GetItemText(259, 2), "0");
    EXPECT_EQ(Value(d, "SerialNo"), "30000");
  });
}

TEST_F(ConsoleTest, WholeGroupWriteIsRefusedForActionAndMeasureParameters) {
  Run([&](CGetSetPara& d) {
    // Groups 5 and 6 refuse a whole-group write with #3105 and send no command 21 or 23. The comm
    // list still shows 260 rows.
    for (int group : {5, 6}) {
      d.Select(CGetSetPara::IDC_GROUP, group);
      ASSERT_TRUE(d.Click(CGetSetPara::IDC_GET_PARAMETER));
      t.sent.clear();
      d.Click(CGetSetPara::IDC_SET_PARAMETER);
      EXPECT_TRUE(t.Requests({21, 23}).empty()) << group;
      EXPECT_EQ(d.List(CGetSetPara::IDC_COMM_LIST).GetItemCount(), 260);
    }
    // Groups 3 and 7 are written whole, with item 255, through their group's set command.
    for (int group : {3, 7}) {
      d.Select(CGetSetPara::IDC_GROUP, group);
      ASSERT_TRUE(d.Click(CGetSetPara::IDC_GET_PARAMETER));
      t.sent.clear();
      d.Click(CGetSetPara::IDC_SET_PARAMETER);
      const int setCommand = buslink::SetCommandOf(group);
      ASSERT_FALSE(t.Requests({setCommand}).empty()) << group;
      EXPECT_EQ(t.Requests({setCommand}).front().second, 255);
    }
  });
  EXPECT_EQ(t.host.Texts(), (std::vector<std::string>(2, "#3105,The parameter item is not valid!")));
}

TEST_F(ConsoleTest, ItemNotInTheTableIsNotRead) {
  Run([&](CGetSetPara& d) {
    d.Select(CGetSetPara::IDC_GROUP, 1);
    d.SetText(CGetSetPara::IDC_ITEM, "99");
    t.sent.clear();
    // Item 99 is not in the table, so nothing is sent, and two messages follow: #3201 and then
    // #3101.
    d.Click(CGetSetPara::IDC_GET_PARAMETER);
    EXPECT_TRUE(t.sent.empty());
    d.SetText(CGetSetPara::IDC_ITEM, "300");  // not a byte: the standard message, nothing read
    d.Click(CGetSetPara::IDC_GET_PARAMETER);
    EXPECT_TRUE(t.sent.empty());
  });
  // The third message is the standard range message for 300.
  ASSERT_EQ(t.host.Texts().size(), 3u);
  EXPECT_EQ(t.host.Texts()[0], "#3201,The parameter item is not valid!");
  EXPECT_EQ(t.host.Texts()[1], "#3101,Failed to get Parameter Table Data!");
}

TEST_F(ConsoleTest, CodesOutsideTheCodeTablesAreShownAsNumbers) {
  // Type code 9, location 7 and access 0 lie outside the console's code tables.
  sim::ParaDef odd = Def(4, 9, "Odd", 1);
  odd.location = 7;
  odd.access = 0;
  t.Probe().Group(sim::kErrorPara) = sim::ParaGroup(44, {Def(1, sim::kUInt8, "A", 1), odd});
  Run([&](CGetSetPara& d) {
    d.Select(CGetSetPara::IDC_GROUP, 10);
    ASSERT_EQ(d.List(CGetSetPara::IDC_TABLE_LIST).GetItemCount(), 2);
    EXPECT_EQ(d.List(CGetSetPara::IDC_TABLE_LIST).GetItemText(0, 3), "UInt8");
    // Unknown codes are shown as their numbers rather than as names.
    EXPECT_EQ(d.List(CGetSetPara::IDC_TABLE_LIST).GetItemText(1, 3), "9");
    EXPECT_EQ(d.List(CGetSetPara::IDC_TABLE_LIST).GetItemText(1, 4), "7");
    EXPECT_EQ(d.List(CGetSetPara::IDC_TABLE_LIST).GetItemText(1, 5), "0");
    d.Click(CGetSetPara::IDC_GET_PARAMETER);  // a type the console does not know cannot be shown
  });
  EXPECT_EQ(t.host.Texts(), (std::vector<std::string>{"#3102,Failed to dissect Parameter Table Data!"}));
}

TEST_F(ConsoleTest, ClickInTheTableListTakesTheItemNumber) {
  Run([&](CGetSetPara& d) {
    d.Select(CGetSetPara::IDC_GROUP, 1);
    d.ClickRow(CGetSetPara::IDC_TABLE_LIST, -1);  // no row ever selected: the item stays
    EXPECT_EQ(d.GetDlgItemText(CGetSetPara::IDC_ITEM), "255");
    ASSERT_EQ(d.List(CGetSetPara::IDC_TABLE_LIST).GetItemText(16, 2), "FilterValues");
    d.ClickRow(CGetSetPara::IDC_TABLE_LIST, 16);
    // Row 16 holds FilterValues, so its number 17 becomes the item.
    EXPECT_EQ(d.GetDlgItemText(CGetSetPara::IDC_ITEM), "17");
    d.Click(CGetSetPara::IDC_GET_PARAMETER);
    EXPECT_EQ(d.List(CGetSetPara::IDC_VALUE_LIST).GetItemText(0, 0), "FilterValues[0]");
    // Only item 17 is read, and its array row starts closed.
    EXPECT_EQ(d.List(CGetSetPara::IDC_VALUE_LIST).GetItemCount(), 1);
  });
}

TEST_F(ConsoleTest, TablesAndBlocksBeyondTheConsoleBuffersAreRefused) {
  std::vector<sim::ParaDef> many;
  // StatisPara gets 151 entries, one beyond the console's 150, and ErrorPara exactly 150. ApplPara
  // gets 4001 bytes, one beyond 4000, and TpMoist exactly 4000.
  for (int i = 1; i <= 151; ++i) many.push_back(Def(static_cast<uint8_t>(i), sim::kUInt8, "P" + std::to_string(i), 1));
  t.Probe().Group(sim::kStatisPara) = sim::ParaGroup(42, many);
  many.pop_back();
  t.Probe().Group(sim::kErrorPara) = sim::ParaGroup(44, many);  // 150 entries fit
  t.Probe().Group(sim::kApplPara) = sim::ParaGroup(40, {Def(1, sim::kArrUInt8, "Big", 4001)});
  t.Probe().Group(sim::kTpMoist) = sim::ParaGroup(24, {Def(1, sim::kArrUInt8, "Fits", 4000)});
  Run([&](CGetSetPara& d) {
    d.Select(CGetSetPara::IDC_GROUP, 10);
    EXPECT_EQ(d.List(CGetSetPara::IDC_TABLE_LIST).GetItemCount(), 150);
    ASSERT_TRUE(d.Click(CGetSetPara::IDC_GET_PARAMETER));
    EXPECT_EQ(d.List(CGetSetPara::IDC_VALUE_LIST).GetItemCount(), 150);

    t.sent.clear();
    d.Select(CGetSetPara::IDC_GROUP, 9);
    EXPECT_EQ(d.EntryCount(), 0);
    EXPECT_EQ(d.List(CGetSetPara::IDC_TABLE_LIST).GetItemCount(), 0);
    // Only the count request (42, 252) is sent, because a count above 150 leaves no table.
    EXPECT_EQ(t.Requests({42}), (std::vector<std::pair<int, int>>{{42, 252}}));  // the table is not read

    d.Select(CGetSetPara::IDC_GROUP, 8);
    t.sent.clear();
    d.Click(CGetSetPara::IDC_GET_PARAMETER);
    // The 4001-byte group is refused before any value read is sent.
    EXPECT_TRUE(t.sent.empty());

    d.Select(CGetSetPara::IDC_GROUP, 7);
    ASSERT_TRUE(d.Click(CGetSetPara::IDC_GET_PARAMETER));
    // 4000 bytes plus seven header rows give 4007 rows.
    EXPECT_EQ(d.List(CGetSetPara::IDC_COMM_LIST).GetItemCount(), 4007);
  });
  EXPECT_EQ(t.host.Texts(), (std::vector<std::string>{
                                "#3106,The probe reports 151 parameter items; the console can hold only 150!",
                                "#3107,The parameter values take 4001 bytes; the console can hold only 4000!"}));
}

TEST_F(ConsoleTest, TextThatIsNotANumberIsRefusedAndNothingChanges) {
  Run([&](CGetSetPara& d) {
    d.Select(CGetSetPara::IDC_GROUP, 1);
    d.Click(CGetSetPara::IDC_GET_PARAMETER);
    const int row = FindRow(d, CGetSetPara::IDC_VALUE_LIST, "MoistRangeMax");
    d.ClickRow(CGetSetPara::IDC_VALUE_LIST, row, true);
    const std::string before = Value(d, "MoistRangeMax");
    const auto buffer = d.ValueBuffer();
    // Letters, trailing letters and an empty box are each refused, and both the buffer and the
    // shown value stay as they were.
    for (const char* text : {"abc", "12x", ""}) {
      d.SetText(CGetSetPara::IDC_SET_DATA, text);
      d.Click(CGetSetPara::IDC_INPUT);
      EXPECT_EQ(d.ValueBuffer(), buffer) << text;
      EXPECT_EQ(Value(d, "MoistRangeMax"), before) << text;
    }
  });
  EXPECT_EQ(t.host.Texts(),
            (std::vector<std::string>(3, "#3109,The set data is not a valid number for this parameter!")));
}

TEST_F(ConsoleTest, FailedReadsAreReportedAndLeaveNothingToWrite) {
  sim::FaultRule silent;
  silent.kind = sim::FaultKind::kNoReply;
  silent.command = 12;
  silent.count = 1;
  // The first command 12 goes unanswered, which is the count read of the first group selection.
  t.simBus->AddFault(silent);
  Run([&](CGetSetPara& d) {
    d.Select(CGetSetPara::IDC_GROUP, 1);  // the count gets no answer
    EXPECT_EQ(d.List(CGetSetPara::IDC_TABLE_LIST).GetItemCount(), 0);
    // A failed count leaves the table empty and the item box at 0.
    EXPECT_EQ(d.GetDlgItemText(CGetSetPara::IDC_ITEM), "0");
    d.Select(CGetSetPara::IDC_GROUP, 1);
    ASSERT_EQ(d.List(CGetSetPara::IDC_TABLE_LIST).GetItemCount(), static_cast<int>(t.Probe().Group(sim::kDeviceConfig).Defs().size()));
    ASSERT_TRUE(d.Click(CGetSetPara::IDC_GET_PARAMETER));
    const int shown = d.List(CGetSetPara::IDC_VALUE_LIST).GetItemCount();
    // The same one-shot rule is added again, so the next value read gets no answer.
    t.simBus->AddFault(silent);
    d.Click(CGetSetPara::IDC_GET_PARAMETER);  // the values get no answer
    EXPECT_EQ(d.List(CGetSetPara::IDC_VALUE_LIST).GetItemCount(), shown);
    t.sent.clear();
    d.Click(CGetSetPara::IDC_SET_PARAMETER);  // the buffer holds what the failed read left: not written
    EXPECT_TRUE(t.Requests({13}).empty());
  });
  // The bus reports two no-answer errors, then the console shows its own messages for the failed
  // value read and the refused write.
  EXPECT_EQ(t.host.Texts(), (std::vector<std::string>{
                                "Kavr Error: #0201,No answer",
                                "Kavr Error: #0201,No answer",
                                "#3101,Failed to get Parameter Table Data!",
                                "#3108,Please get the parameter values of the selected group and item first!"}));
}

TEST_F(NegativeAckTest, AnswerIsShownAsSerialNumberRow) {
  Run([&](CGetSetPara& d) {
    d.Select(CGetSetPara::IDC_GROUP, 1);
    d.Click(CGetSetPara::IDC_GET_PARAMETER);
    ASSERT_TRUE(d.Click(CGetSetPara::IDC_NEGATIVE_ACK));
    ASSERT_EQ(d.List(CGetSetPara::IDC_VALUE_LIST).GetItemCount(), 1);
    EXPECT_EQ(d.List(CGetSetPara::IDC_VALUE_LIST).GetItemText(0, 0), "Serial Number:");
    // The serial 0x030201 reads as 3 * 65536 + 2 * 256 + 1 = 197121.
    EXPECT_EQ(d.List(CGetSetPara::IDC_VALUE_LIST).GetItemText(0, 1), std::to_string(3 * 65536 + 2 * 256 + 1));
    EXPECT_EQ(d.List(CGetSetPara::IDC_COMM_LIST).GetItemCount(), 260);
    // The negative acknowledgement frame has a length byte of 8.
    EXPECT_EQ(d.List(CGetSetPara::IDC_COMM_LIST).GetItemText(1, 1), "8");
    EXPECT_EQ(d.List(CGetSetPara::IDC_COMM_LIST).GetItemText(7, 2), "1");
    // The old rows are gone: nothing is selected for Input.
    d.Click(CGetSetPara::IDC_INPUT);
  });
  EXPECT_EQ(t.host.Texts(), (std::vector<std::string>{"#3103,Please select an item in list!"}));
}

TEST_F(ConsoleTest, AcknowledgementsShowTheirFramesAndAnswerBytes) {
  Run([&](CGetSetPara& d) {
    d.Select(CGetSetPara::IDC_GROUP, 1);  // fills the received column with a reply first
    ASSERT_TRUE(d.Click(CGetSetPara::IDC_SHORT_ACK));
    const ui::ReportList& l = d.List(CGetSetPara::IDC_COMM_LIST);
    ASSERT_EQ(l.GetItemCount(), 260);
    EXPECT_EQ(l.GetItemText(1, 1), "4");
    EXPECT_EQ(l.GetItemText(1, 2), "151");  // CRC-8 of 30 75 00
    // Every other received byte is 0, so the acknowledgement cleared the reply the table read left
    // behind.
    for (int r = 0; r < 260; ++r)
      if (r != 1) {
        ASSERT_EQ(l.GetItemText(r, 2), "0") << r;
      }

    ASSERT_TRUE(d.Click(CGetSetPara::IDC_RANGE_ACK));
    // The range acknowledgement frame has a length byte of 6.
    EXPECT_EQ(l.GetItemText(1, 1), "6");
    EXPECT_EQ(l.GetItemText(5, 1), "64");  // range code 0x400000
    EXPECT_EQ(l.GetItemText(6, 1), "226");
    EXPECT_NE(l.GetItemText(1, 2), "");

    ASSERT_TRUE(d.Click(CGetSetPara::IDC_LONG_ACK));
    EXPECT_EQ(l.GetItemCount(), 260);
    // The long acknowledgement frame has a length byte of 2, and it also empties the value list.
    EXPECT_EQ(l.GetItemText(1, 1), "2");
    EXPECT_EQ(d.List(CGetSetPara::IDC_VALUE_LIST).GetItemCount(), 0);
  });
  EXPECT_TRUE(t.host.Texts().empty());
}

TEST_F(ConsoleTest, WithoutTheUnlockTheConsoleReadsButDoesNotWrite) {
  sim::FaultRule silent;
  silent.kind = sim::FaultKind::kNoReply;
  silent.command = 21;
  silent.count = 1;
  // The reply to the unlock, command 21, is lost.
  t.simBus->AddFault(silent);
  Run([&](CGetSetPara& d) {
    EXPECT_FALSE(d.Unlocked());  // the reply to the unlock was lost
    EXPECT_FALSE(d.Ctl(CGetSetPara::IDC_SET_PARAMETER).Enabled());
    EXPECT_FALSE(d.Ctl(CGetSetPara::IDC_INPUT).Enabled());
    // Set Parameter and Input are disabled, and clicking Set does nothing.
    EXPECT_FALSE(d.Click(CGetSetPara::IDC_SET_PARAMETER));
    ASSERT_TRUE(d.Select(CGetSetPara::IDC_GROUP, 1));
    ASSERT_TRUE(d.Click(CGetSetPara::IDC_GET_PARAMETER));
    EXPECT_NE(FindRow(d, CGetSetPara::IDC_VALUE_LIST, "MeasureMode"), -1);
  });
  const auto texts = t.host.Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts.front(), "Kavr Error: #0201,No answer");
  EXPECT_EQ(texts.back(), "#3110,The probe could not be unlocked: parameters can be read but not written.");
}

// The technician's way: probe list, "Parameters", "DeviceConfiguration", read
// all items, change one element, write it, read it back changed.
TEST(ConsoleFromProbeList, ReadChangeWriteReadBack) {
  SimProbeBus t;
  // The probe list shows one probe, 30000.
  t.bus.m_ProbeCount = 1;
  t.bus.m_SysPara[0].SerialNo = 30000;
  TConfiguration config;
  // Operations are cleared and the params ones registered, so command 32775 of the list opens this
  // folder's Parameters dialog. They are cleared again at the end so later tests start without
  // them.
  kit::ClearOperations();
  params::RegisterOperations();
  CModulelistDialog list(t.bus, config);
  t.host.ExpectModal(CModulelistDialog::IDD, [&](ui::Dialog& d) {
    // The command opens the console modally, and the expectation below runs inside it. Escape
    // closes the list only after the console has ended.
    ASSERT_TRUE(d.Command(32775));
    d.PressEscape();
  });
  std::string readBack;
  t.host.ExpectModal(CGetSetPara::IDD, [&](ui::Dialog& d) {
    ASSERT_TRUE(d.SelectText(CGetSetPara::IDC_GROUP, "DeviceConfiguration"));
    ASSERT_TRUE(d.Click(CGetSetPara::IDC_GET_PARAMETER));
    const ui::ReportList& values = d.List(CGetSetPara::IDC_VALUE_LIST);
    int row = -1;
    for (int r = 0; r < values.GetItemCount(); ++r)
      if (values.GetItemText(r, 0) == "SleepTimeModeC") row = r;
    ASSERT_GE(row, 0);
    d.ClickRow(CGetSetPara::IDC_VALUE_LIST, row, true);
    // 86400 goes into SleepTimeModeC, which is parameter 3 of the device configuration.
    d.SetText(CGetSetPara::IDC_SET_DATA, "86400");
    d.Click(CGetSetPara::IDC_INPUT);
    d.Click(CGetSetPara::IDC_SET_PARAMETER);
    d.Click(CGetSetPara::IDC_GET_PARAMETER);
    readBack = d.List(CGetSetPara::IDC_VALUE_LIST).GetItemText(row, 1);
    d.PressEscape();
  });
  list.DoModal();
  kit::ClearOperations();
  EXPECT_EQ(readBack, "86400");
  EXPECT_EQ(t.Probe().Group(sim::kDeviceConfig).Get<uint32_t>(3), 86400u);
  EXPECT_TRUE(t.host.Texts().empty());
}

}  // namespace
