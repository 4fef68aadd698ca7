/*
 * Tests for dialogs driven without a real window: the data exchange between controls and typed
 * members, the layout builder, the user actions a script can perform, the modal run, property
 * sheets and the notifications sent to an attached view. Each test builds a dialog from a layout
 * and, where message boxes or modal runs matter, a ScriptedHost that records boxes and runs the
 * script registered for a dialog number while that dialog is open. UpdateData(true) reads controls
 * into members and returns false on a refused text. UpdateData(false) writes members back into the
 * controls.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <variant>

#include "ui/Dialog.h"
#include "ui/testing/ScriptedHost.h"

using namespace ui;
using ui::testing::ScriptedHost;

namespace {

// A dialog with one edit whose member type the test chooses.
template <typename T>
class OneField : public Dialog {
 public:
  // The single edit has id 100, which every exchange and check in the tests below uses.
  OneField() : Dialog(900, "One") { SetLayout(lay::Column({lay::Field("Value", lay::Edit(100))})); }
  // Value-initialised, so numeric members start at zero until a test sets them.
  T value{};
  // Optional extra validation. DoDataExchange calls it after Text has read the edit, so a range
  // check sees the freshly read value.
  std::function<void(DataExchange&)> check;

 protected:
  void DoDataExchange(DataExchange& dx) override {
    dx.Text(100, value);
    if (check) check(dx);
  }
};

// One row of the parse table. The type string picks the member type in the dispatch loop, and an
// empty message means the text must be accepted.
struct ParseCase {
  std::string type;
  std::string text;
  std::string message;  // empty: accepted
  // Held as a double so one field covers every tested type. Each expected value, up to 4294967295,
  // is exact in a double, so EXPECT_DOUBLE_EQ compares without rounding.
  double expected;      // the member after an accepted text
};

template <typename T>
void RunCase(const ParseCase& c) {
  // A fresh host per case keeps boxes from earlier cases out of the count of one warning.
  ScriptedHost host;
  OneField<T> dlg;
  // A value that no table row expects, so a refused text that still wrote the member would be
  // caught.
  dlg.value = T(7);
  dlg.SetDlgItemText(100, c.text);
  const bool ok = dlg.UpdateData(true);
  // Names the type and text in any failure message from the checks below.
  SCOPED_TRACE(c.type + " '" + c.text + "'");
  if (c.message.empty()) {
    EXPECT_TRUE(ok);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_DOUBLE_EQ(static_cast<double>(dlg.value), c.expected);
  } else {
    EXPECT_FALSE(ok);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, c.message);
    EXPECT_EQ(host.boxes[0].icon, Icon::Warning);
    EXPECT_EQ(host.boxes[0].buttons, Buttons::Ok);
    EXPECT_EQ(dlg.value, T(7)) << "a refused text leaves the member alone";
    EXPECT_EQ(dlg.FocusedControl(), 100) << "the refused field gets the focus";
  }
}

// The messages depend on the type. For int32, a non-number gets the plain integer message and an
// overflow gets the range message, as in 2147483648, which is INT32_MAX plus one. uint8 uses its
// range message for every refusal, even "x". uint16 and uint32 answer a minus sign or a non-number
// with the positive-integer message. float refuses 1e39, which is above its largest finite value
// of about 3.4e38, while double takes it. A comma is not a decimal point.
TEST(DataExchange, ReadsOrRefusesTextsWithTheStandardMessages) {
  const ParseCase cases[] = {
      {"int32", "42", "", 42},
      {"int32", "  -7 ", "", -7},
      {"int32", "+12", "", 12},
      {"int32", "abc", "Please enter an integer.", 0},
      {"int32", "12x", "Please enter an integer.", 0},
      {"int32", "", "Please enter an integer.", 0},
      {"int32", "1.5", "Please enter an integer.", 0},
      {"int32", "2147483648", "Please enter an integer between -2147483648 and 2147483647.", 0},
      {"int8", "-128", "", -128},
      {"int8", "128", "Please enter an integer between -128 and 127.", 0},
      {"uint8", "255", "", 255},
      {"uint8", "256", "Please enter an integer between 0 and 255.", 0},
      {"uint8", "-1", "Please enter an integer between 0 and 255.", 0},
      {"uint8", "x", "Please enter an integer between 0 and 255.", 0},
      {"int16", "-32768", "", -32768},
      {"int16", "-32769", "Please enter an integer between -32768 and 32767.", 0},
      {"uint16", "65535", "", 65535},
      {"uint16", "65536", "Please enter an integer between 0 and 65535.", 0},
      {"uint16", "-3", "Please enter a positive integer.", 0},
      {"uint32", "4294967295", "", 4294967295.0},
      {"uint32", "4294967296", "Please enter an integer between 0 and 4294967295.", 0},
      {"uint32", "-1", "Please enter a positive integer.", 0},
      {"uint32", "seven", "Please enter a positive integer.", 0},
      {"float", "1.5", "", 1.5},
      {"float", " -2.25e1 ", "", -22.5},
      {"float", "1e39", "Please enter a number.", 0},
      {"float", "abc", "Please enter a number.", 0},
      {"float", "nan", "Please enter a number.", 0},
      {"float", "", "Please enter a number.", 0},
      {"double", "1e39", "", 1e39},
      {"double", "2,5", "Please enter a number.", 0},
  };
  // Maps each type name onto a template instantiation. An unknown name fails the test instead of
  // being skipped.
  for (const auto& c : cases) {
    if (c.type == "int8") RunCase<int8_t>(c);
    else if (c.type == "uint8") RunCase<uint8_t>(c);
    else if (c.type == "int16") RunCase<int16_t>(c);
    else if (c.type == "uint16") RunCase<uint16_t>(c);
    else if (c.type == "int32") RunCase<int32_t>(c);
    else if (c.type == "uint32") RunCase<uint32_t>(c);
    else if (c.type == "float") RunCase<float>(c);
    else if (c.type == "double") RunCase<double>(c);
    else FAIL() << c.type;
  }
}

// Floats show six significant digits, so 123456789 becomes 1.23457e+08. Doubles show fifteen. The
// 8-bit types show as numbers.
TEST(DataExchange, ShowsMembersInTheClassicFormats) {
  OneField<float> f;
  f.value = 0.1f;
  f.UpdateData(false);
  EXPECT_EQ(f.GetDlgItemText(100), "0.1");
  f.value = 123456789.0f;
  f.UpdateData(false);
  EXPECT_EQ(f.GetDlgItemText(100), "1.23457e+08");
  OneField<double> d;
  d.value = 1.0 / 3.0;
  d.UpdateData(false);
  EXPECT_EQ(d.GetDlgItemText(100), "0.333333333333333");
  OneField<uint8_t> b;
  b.value = 200;
  b.UpdateData(false);
  EXPECT_EQ(b.GetDlgItemText(100), "200") << "a byte is a number, not a character";
  OneField<int8_t> s;
  s.value = -5;
  s.UpdateData(false);
  EXPECT_EQ(s.GetDlgItemText(100), "-5");
}

// Bounds are inclusive: 1 and 10 pass, while 0 and 11 get the range message built from the bounds.
TEST(DataExchange, RangeChecksUseTheRangeMessages) {
  struct Case {
    std::string text;
    std::string message;
  };
  {
    ScriptedHost host;
    OneField<int32_t> dlg;
    // Captures dlg by reference, so the check reads the member that Text has just filled.
    dlg.check = [&](DataExchange& dx) { dx.MinMax(100, dlg.value, 1, 10); };
    for (const Case& c : {Case{"1", ""}, Case{"10", ""}, Case{"0", "Please enter an integer between 1 and 10."},
                          Case{"11", "Please enter an integer between 1 and 10."}}) {
      // Empties the recorded boxes so each text is checked against its own message only.
      host.Clear();
      dlg.SetDlgItemText(100, c.text);
      EXPECT_EQ(dlg.UpdateData(true), c.message.empty()) << c.text;
      EXPECT_EQ(host.Texts(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    }
  }
  {
    ScriptedHost host;
    OneField<float> dlg;
    // The float bounds are printed as 0.5 and 2.5 in the message.
    dlg.check = [&](DataExchange& dx) { dx.MinMax(100, dlg.value, 0.5f, 2.5f); };
    dlg.SetDlgItemText(100, "3");
    EXPECT_FALSE(dlg.UpdateData(true));
    EXPECT_EQ(host.Texts(), std::vector<std::string>{"Please enter a number between 0.5 and 2.5."});
  }
  {
    ScriptedHost host;
    OneField<uint32_t> dlg;
    // The unsigned variant for a uint32 member. 16777216 is one past the upper bound.
    dlg.check = [&](DataExchange& dx) { dx.MinMaxUnsigned(100, dlg.value, 1, 16777215); };
    dlg.SetDlgItemText(100, "16777216");
    EXPECT_FALSE(dlg.UpdateData(true));
    EXPECT_EQ(host.Texts(), std::vector<std::string>{"Please enter an integer between 1 and 16777215."});
  }
  {
    ScriptedHost host;
    OneField<std::string> dlg;
    // "abcde" has five characters, one more than the limit of 4.
    dlg.check = [&](DataExchange& dx) { dx.MaxChars(100, dlg.value, 4); };
    dlg.SetDlgItemText(100, "abcde");
    EXPECT_FALSE(dlg.UpdateData(true));
    EXPECT_EQ(host.Texts(), std::vector<std::string>{"Please enter no more than 4 characters."});
  }
}

// A dialog with one control of every kind, as dialogs of the program use them.
class Sample : public Dialog {
 public:
  // The layout nests groups, radio sets and button rows. Controls are created in the order they
  // appear here, which is the order LayoutCreatesEveryControlInReadingOrder checks.
  Sample() : Dialog(901, "Sample") {
    using namespace lay;
    SetLayout(Column({
        Group("Serial Port", {
            Field("Port", DropList(1104).Items({"COM1", "COM2", "COM3"})),
            Radios({Radio(1286, "Use the selected port"), Radio(1287, "Automatically search the port")}),
        }),
        Group("Scanned Probes", {
            Field("First Serial Number", Edit(1005).WithSpin(1007, 0, 16777215, style::Wrap)),
            Field("Last Serial Number", Edit(1006).WithSpin(1008, 1, 16777215, style::Wrap)),
        }),
        RadiosInRow({Radio(1300, "A"), Radio(1301, "B"), Radio(1302, "C")}),
        Check(1400, "Graph").Style(style::PushLike),
        Static(1500, "status"),
        Report(1009).Style(style::FullRowSelect | style::GridLines),
        Tree(1048),
        Progress(1003),
        CanvasArea(1600),
        Button(1700, "Disabled").Disabled(),
        Button(1701, "Hidden").Hidden(),
        ButtonRow({DefButton(IDOK, "OK"), Button(IDCANCEL, "Cancel")}),
    }));
  }
  // Radio members hold an index within their group, counted from the group's first id. choice = 1
  // checks 1287 and letter = 2 checks 1302.
  int port = 0, choice = 1, letter = 2, graph = 0;
  // These are the values OnInitDialog shows. The tests use 30000 to see whether a run took the
  // typed text over.
  uint32_t first = 30000, last = 99999;

 protected:
  // The radio exchanges name the first id of each group and move the index held in the member.
  void DoDataExchange(DataExchange& dx) override {
    dx.ComboIndex(1104, port);
    dx.Radio(1286, choice);
    dx.Text(1005, first);
    dx.Text(1006, last);
    dx.Radio(1300, letter);
    dx.Check(1400, graph);
  }
};

// Each spin follows the edit it is paired with, and the button row comes last.
TEST(Dialog, LayoutCreatesEveryControlInReadingOrder) {
  Sample dlg;
  EXPECT_EQ(dlg.ControlOrder(), (std::vector<int>{1104, 1286, 1287, 1005, 1007, 1006, 1008, 1300, 1301, 1302, 1400,
                                                  1500, 1009, 1048, 1003, 1600, 1700, 1701, IDOK, IDCANCEL}));
  EXPECT_EQ(dlg.Ctl(1007).Kind(), ControlKind::Spin);
  EXPECT_EQ(dlg.Ctl(1007).Buddy(), 1005);
  // RadiosInRow starts its own group at 1300, so 1301 does not join the serial-port group.
  EXPECT_EQ(dlg.Ctl(1287).RadioGroup(), 1286);
  EXPECT_EQ(dlg.Ctl(1301).RadioGroup(), 1300) << "two radio groups stay apart";
  EXPECT_EQ(dlg.Ctl(1048).List().Images(), ImageSet::Expander);
  EXPECT_TRUE(dlg.Ctl(1009).List().Style() & style::GridLines);
  EXPECT_EQ(dlg.DefaultButton(), IDOK);
  EXPECT_TRUE(dlg.MissingControls().empty());
  // Controls the layout lacks: reported once each, harmless, and a stand-in
  // stays valid while others are asked for.
  Control& a = dlg.Ctl(4242);
  Control& b = dlg.Ctl(4243);
  a.SetText("x");
  b.SetText("y");
  EXPECT_EQ(dlg.Ctl(4242).Text(), "x");
  // Each unknown id is listed once, in the order it was first asked for, even though 4242 was
  // asked for twice.
  EXPECT_EQ(dlg.MissingControls(), (std::vector<int>{4242, 4243}));
}

// The script runs while the dialog is open, after OnInitDialog has shown the members.
TEST(Dialog, ModalRunExchangesMembersAndEndsWithOK) {
  ScriptedHost host;
  Sample dlg;
  host.ExpectModal(901, [](Dialog& d) {
    EXPECT_EQ(d.GetDlgItemText(1005), "30000") << "OnInitDialog shows the members";
    EXPECT_EQ(d.IsDlgButtonChecked(1287), 1);
    EXPECT_EQ(d.IsDlgButtonChecked(1302), 1);
    // Index 2 is "COM3", so port becomes 2 when the members are read back.
    EXPECT_TRUE(d.Select(1104, 2));
    EXPECT_TRUE(d.Click(1286));
    EXPECT_TRUE(d.Click(1300));
    EXPECT_TRUE(d.Click(1400));
    EXPECT_TRUE(d.SetText(1006, "123456"));
    // Enter presses the default OK button, which reads the controls into the members and ends the
    // run with IDOK.
    d.PressEnter();
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.port, 2);
  // 1286 is index 0 of its group.
  EXPECT_EQ(dlg.choice, 0);
  EXPECT_EQ(dlg.letter, 0);
  EXPECT_EQ(dlg.graph, 1);
  EXPECT_EQ(dlg.last, 123456u);
  // Control states outlive the run, so the radios can still be checked after DoModal returns.
  EXPECT_EQ(dlg.IsDlgButtonChecked(1287), 0) << "checking a radio clears the others of its group";
  EXPECT_EQ(dlg.IsDlgButtonChecked(1302), 0);
  ASSERT_EQ(host.modals.size(), 1u);
  EXPECT_TRUE(host.modals[0].scripted);
  EXPECT_FALSE(dlg.IsOpen());
}

// "-5" in the uint32 field gets the positive-integer message. OK then leaves the dialog open and
// moves the focus to the refused edit, and a valid text lets the next OK end the run.
TEST(Dialog, RefusedInputKeepsTheDialogOpenUntilCorrected) {
  ScriptedHost host;
  Sample dlg;
  host.ExpectModal(901, [&](Dialog& d) {
    d.SetText(1005, "-5");
    d.Click(IDOK);
    EXPECT_FALSE(d.Ended());
    EXPECT_EQ(host.Texts(), std::vector<std::string>{"Please enter a positive integer."});
    EXPECT_EQ(d.FocusedControl(), 1005);
    d.SetText(1005, "40000");
    d.Click(IDOK);
    EXPECT_TRUE(d.Ended());
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.first, 40000u);
}

// Escape ends the run with IDCANCEL without reading the controls, so the typed "1" never reaches
// first. A second run without a script also ends with IDCANCEL and is recorded as unscripted.
TEST(Dialog, EscapeAndUnscriptedRunsCancelWithoutTakingValues) {
  ScriptedHost host;
  Sample dlg;
  host.ExpectModal(901, [](Dialog& d) {
    d.SetText(1005, "1");
    d.PressEscape();
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.first, 30000u);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL) << "no script: closed by the user";
  EXPECT_FALSE(host.modals.back().scripted);
}

// 1700 starts disabled, 1701 is hidden and 9999 does not exist. The list holds three items, so
// index 3 is past the end, and the report has no rows yet.
TEST(Dialog, UserActionsRespectEnabledVisibleAndKind) {
  ScriptedHost host;
  Sample dlg;
  int clicks = 0;
  dlg.OnClick(1700, [&] { ++clicks; });
  dlg.OnClick(1701, [&] { ++clicks; });
  EXPECT_FALSE(dlg.Click(1700));
  EXPECT_FALSE(dlg.Click(1701));
  EXPECT_FALSE(dlg.Click(9999));
  EXPECT_FALSE(dlg.SetText(1104, "COM2")) << "a drop-down list has no edit field";
  EXPECT_FALSE(dlg.Select(1104, 3));
  EXPECT_FALSE(dlg.ClickRow(1009, 0)) << "no such row";
  dlg.EnableDlgItem(1700, true);
  EXPECT_TRUE(dlg.Click(1700));
  dlg.EnableWindow(false);
  // Only the click after EnableDlgItem ran a handler, which is why the count is 1.
  EXPECT_FALSE(dlg.Click(1700)) << "a disabled window takes no input";
  EXPECT_EQ(clicks, 1);
}

// A plain Dialog with no subclass. Enter goes to the button declared with DefButton.
TEST(Dialog, EnterPressesTheDefaultButtonAndHandlersDoNotReenter) {
  ScriptedHost host;
  Dialog dlg(902, "Keys");
  dlg.SetLayout(lay::Column({lay::Edit(10), lay::ButtonRow({lay::DefButton(20, "Go"), lay::Button(IDCANCEL, "Close")})}));
  int go = 0, inner = 0;
  dlg.OnClick(20, [&] {
    ++go;
    // Calling Click from inside the handler of the same button returns true but does not run the
    // handler a second time, so go stays 1.
    inner += dlg.Click(20) ? 1 : 0;  // the click is delivered but its handler does not run again
  });
  dlg.PressEnter();
  EXPECT_EQ(go, 1);
  EXPECT_EQ(inner, 1);
  dlg.EnableDlgItem(20, false);
  dlg.PressEnter();
  EXPECT_EQ(go, 1) << "Enter on a disabled default button does nothing";
  dlg.PressEscape();
  EXPECT_TRUE(dlg.Ended());
  EXPECT_EQ(dlg.Result(), IDCANCEL);
}

// The third ClickRow argument makes it a right click and the fourth marks a hit on the row's
// image, as the recorded strings show.
TEST(Dialog, ListClicksSelectTheRowAndCarryWhereTheyHit) {
  Sample dlg;
  ReportList& list = dlg.List(1009);
  list.InsertColumn(0, "No.", 40, Align::Right);
  for (int i = 0; i < 3; ++i) list.InsertItem(i, std::to_string(i + 1));
  std::vector<std::string> seen;
  dlg.On(1009, Event::ListClick, [&](const Notification& n) {
    seen.push_back("click " + std::to_string(n.row) + (n.onImage ? " image" : ""));
  });
  dlg.On(1009, Event::ListRightClick, [&](const Notification& n) { seen.push_back("right " + std::to_string(n.row)); });
  dlg.ClickRow(1009, 2, false, true);
  dlg.ClickRow(1009, 1, true);
  EXPECT_EQ(seen, (std::vector<std::string>{"click 2 image", "right 1"}));
  // The right click on row 1 moved both the selection and the focus away from row 2.
  EXPECT_EQ(list.GetNextItem(-1, state::Selected), 1);
  EXPECT_EQ(list.GetFocusedRow(), 1);
  EXPECT_EQ(list.GetSelectedCount(), 1);
  // Row -1 stands for a click beside the rows.
  dlg.ClickRow(1009, -1);
  EXPECT_EQ(list.GetSelectedCount(), 0) << "a click beside the rows clears the selection";
}

// A header click only counts when a handler is registered, the column exists and the list shows a
// header. Two columns exist, so 2 is past the end.
TEST(Dialog, HeaderClicksReachTheHandlerWithTheColumn) {
  Sample dlg;
  ReportList& list = dlg.List(1009);
  list.InsertColumn(0, "No.", 40);
  list.InsertColumn(1, "SerialNo", 70);
  EXPECT_FALSE(dlg.Handles(1009, Event::ListHeaderClick));
  EXPECT_FALSE(dlg.ClickHeader(1009, 1)) << "no handler: nothing happens";
  std::vector<int> columns;
  dlg.On(1009, Event::ListHeaderClick, [&](const Notification& n) { columns.push_back(n.column); });
  EXPECT_TRUE(dlg.Handles(1009, Event::ListHeaderClick));
  EXPECT_TRUE(dlg.ClickHeader(1009, 1));
  EXPECT_TRUE(dlg.ClickHeader(1009, 0));
  EXPECT_FALSE(dlg.ClickHeader(1009, 2)) << "no such column";
  list.SetStyle(list.Style() | style::NoHeader);
  EXPECT_FALSE(dlg.ClickHeader(1009, 1)) << "a list without a header";
  EXPECT_EQ(columns, (std::vector<int>{1, 0}));
}

// Stepping past 16777215 on spin 1008 wraps to its lower end of 1. Spin 1007 starts at 0, so
// stepping down from 0 wraps to 16777215.
TEST(Dialog, SpinStepsWithinItsRangeAndWraps) {
  Sample dlg;
  dlg.SetDlgItemText(1006, "16777215");
  EXPECT_TRUE(dlg.SpinBy(1008, 1));
  EXPECT_EQ(dlg.GetDlgItemText(1006), "1") << "wraps from the top to the lower end";
  EXPECT_TRUE(dlg.SpinBy(1008, -1));
  EXPECT_EQ(dlg.GetDlgItemText(1006), "16777215") << "and from 1 down to the top, never 0";
  dlg.SetDlgItemText(1005, "0");
  dlg.SpinBy(1007, -1);
  EXPECT_EQ(dlg.GetDlgItemText(1005), "16777215");
  dlg.SetDlgItemText(1005, "41");
  dlg.SpinBy(1007, 1);
  EXPECT_EQ(dlg.GetDlgItemText(1005), "42") << "starts from the number the user typed";
}

// Command runs a handler only for an id that is present in the menu and enabled. 32999 has a
// handler but no menu entry. EnableMenuItem returns false for an id not in the menu.
TEST(Dialog, MenuCommandsRunOnlyWhenPresentAndEnabled) {
  Dialog dlg(134, "Probe List");
  using namespace lay;
  dlg.SetMenu({Cmd("Exit", 32773), Popup("Operation", {Cmd("Event && Measure Mode", 32776), Separator(),
                                                      Cmd("Analog Output", 32778)})});
  std::vector<int> ran;
  // c is captured by value so that each handler records its own id, not the loop variable.
  for (int c : {32773, 32776, 32778, 32999}) dlg.OnCommand(c, [&ran, c] { ran.push_back(c); });
  EXPECT_TRUE(dlg.Command(32776));
  EXPECT_FALSE(dlg.Command(32999)) << "not in the menu";
  EXPECT_TRUE(dlg.EnableMenuItem(32778, false));
  EXPECT_FALSE(dlg.Command(32778));
  EXPECT_FALSE(dlg.EnableMenuItem(12345, false));
  EXPECT_TRUE(dlg.Command(32773));
  EXPECT_EQ(ran, (std::vector<int>{32776, 32773}));
}

// Records the id of every change reported to the view, in order.
class RecordingView : public DialogView {
 public:
  std::vector<int> changes;
  void Changed(int id) override { changes.push_back(id); }
};

// Program changes notify the view with the control's id, and the window title uses id 0. Setting
// the same text again sends nothing. Text that comes from the view is not echoed back to it. A
// list with drawing switched off stays quiet and reports once when drawing comes back on.
TEST(Dialog, ProgramChangesReachTheViewButUserInputDoesNotEcho) {
  Sample dlg;
  RecordingView view;
  dlg.SetView(&view);
  dlg.SetDlgItemText(1500, "Now Scanning");
  dlg.SetDlgItemText(1500, "Now Scanning");  // unchanged: no repaint
  dlg.Ctl(1003).SetPos(5);
  dlg.List(1009).InsertColumn(0, "No.", 40);
  dlg.SetWindowText("New");
  EXPECT_EQ(view.changes, (std::vector<int>{1500, 1003, 1009, 0}));
  view.changes.clear();
  dlg.Ctl(1005).SetTextFromView("12");
  dlg.List(1009).SetRedraw(false);
  dlg.List(1009).InsertItem(0, "a");
  dlg.List(1009).InsertItem(1, "b");
  EXPECT_TRUE(view.changes.empty()) << "input from the view and changes with drawing off stay quiet";
  dlg.List(1009).SetRedraw(true);
  EXPECT_EQ(view.changes, std::vector<int>{1009});
  // view is declared after dlg and is destroyed first, so clearing it here leaves dlg holding no
  // pointer to it.
  dlg.SetView(nullptr);
}

// ---- Property sheets ----

class Page : public PropertyPage {
 public:
  Page(int id, const std::string& caption) : PropertyPage(id, caption) {
    SetLayout(lay::Column({lay::Field("Value", lay::Edit(1000))}));
  }
  uint32_t value = 5;
  // Counts OnInitDialog calls, to show when a page is opened.
  int inits = 0;

 protected:
  bool OnInitDialog() override {
    ++inits;
    return PropertyPage::OnInitDialog();
  }
  void DoDataExchange(DataExchange& dx) override { dx.Text(1000, value); }
};

// A page opens when first shown. Leaving a page reads its controls into its members, and a refused
// text keeps that page active. Cancel keeps values that were taken over when a page was left. A
// later run opens the pages again, and OK reads the active page.
TEST(PropertySheet, PagesOpenWhenShownAndHandOverWhenLeft) {
  ScriptedHost host;
  Page a(132, "General"), b(151, "Basic Balancing"), c(152, "Standard Calibration");
  PropertySheet sheet(129, "Configuration");
  sheet.AddPage(&a);
  sheet.AddPage(&b);
  sheet.AddPage(&c);
  host.ExpectModal(129, [&](Dialog& d) {
    auto& s = static_cast<PropertySheet&>(d);
    EXPECT_EQ(a.inits, 1);
    EXPECT_EQ(b.inits, 0) << "a page opens when first shown";
    a.SetText(1000, "x");
    EXPECT_FALSE(s.SetActivePage(1)) << "a page with a refused value keeps the focus";
    EXPECT_EQ(host.Texts(), std::vector<std::string>{"Please enter a positive integer."});
    a.SetText(1000, "11");
    EXPECT_TRUE(s.SetActivePage(1));
    EXPECT_EQ(a.value, 11u) << "leaving a page takes its values over";
    // Page b shows its member when first shown. Its typed "22" is dropped by the Escape that
    // follows.
    EXPECT_EQ(b.GetDlgItemText(1000), "5");
    b.SetText(1000, "22");
    s.PressEscape();
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(a.value, 11u) << "Cancel keeps what leaving a page took over";
  EXPECT_EQ(b.value, 5u);

  // Set before the run and still in effect during it, so the Apply button cannot be clicked.
  sheet.ShowDlgItem(ID_APPLY_NOW, false);
  host.ExpectModal(129, [&](Dialog& d) {
    EXPECT_EQ(a.inits, 2) << "a new run opens the pages again";
    EXPECT_FALSE(d.Click(ID_APPLY_NOW)) << "hidden Apply";
    auto& s = static_cast<PropertySheet&>(d);
    s.SetActivePage(2);
    c.SetText(1000, "33");
    d.Click(IDOK);
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(c.value, 33u) << "OK takes the active page's values over";
}

// FindPage looks a page up by caption and returns an index for RemovePage. Index 5 is past the
// end. A removed page no longer refers to the sheet.
TEST(PropertySheet, RemovingPagesKeepsTheRestInOrder) {
  Page a(132, "General"), b(151, "Basic Balancing"), c(152, "Standard Calibration"), d(154, "Production");
  PropertySheet sheet(129, "Configuration");
  for (Page* p : {&a, &b, &c, &d}) sheet.AddPage(p);
  EXPECT_TRUE(sheet.RemovePage(sheet.FindPage("Standard Calibration")));
  EXPECT_TRUE(sheet.RemovePage(sheet.FindPage("Production")));
  EXPECT_FALSE(sheet.RemovePage(5));
  ASSERT_EQ(sheet.GetPageCount(), 2);
  EXPECT_EQ(sheet.GetPage(0), &a);
  EXPECT_EQ(sheet.GetPage(1), &b);
  EXPECT_EQ(d.Sheet(), nullptr);
}

}  // namespace
