// The generic renderer through real widgets: every control kind, both
// directions of state, keys, menus attached to dialogs and property sheets.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QPaintEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <set>
#include <string>
#include <utility>

#include "gui/Binder.h"
#include "ui/Dialog.h"
#include "gui/QtHost.h"
#include "gui/RenderSupport.h"
#include "gui/Renderer.h"
#include "gui/tests/Shots.h"

using namespace ui;

namespace {

// A dialog with one of each control kind the layout offers, a menu, and handlers that count or
// record what reaches them. Several tests open it modally and check both the widgets and these
// counters.
class Sample : public Dialog {
 public:
  Sample() : Dialog(901, "Sample Dialog") {
    using namespace lay;
    // The ids matter below. Radios 1286 and 1287 form one group, exchanged as one value. Spin 1007
    // rides on edit 1005, with the range 0 to 16777215 wrapping round. 1187 takes Enter as a new
    // line while 1188 does not. 1700 starts disabled and 1701 hidden.
    SetLayout(Column({
        Row({
            Column({
                Group("Serial Port", {
                    Field("Port", DropList(1104).Items({"COM1", "COM2", "COM3"})),
                    Radios({Radio(1286, "Use the selected port"), Radio(1287, "Automatically search the port")}),
                }),
                Group("Scanned Probes", {
                    Field("First Serial Number", Edit(1005).WithSpin(1007, 0, 16777215, style::Wrap).Chars(10)),
                    Field("Comment", Edit(1187).Style(style::Multiline | style::WantReturn).Lines(3)),
                    Field("Note", Edit(1188).Style(style::Multiline).Lines(2)),
                    Field("Count", Edit(1189).Style(style::Number).Chars(6)),
                    Field("Password", Edit(1592).Style(style::Password).Chars(12)),
                }),
                Check(1400, "Graph").Style(style::PushLike),
                Check(1401, "Reserve"),
                Static(1500, "Now Scanning, Please Wait...").Style(style::Sunken),
                Progress(1003),
                Picture(1800, 154),
            }),
            GroupBox(1900, "Lists", {
                Report(1009).Style(style::FullRowSelect | style::GridLines).Lines(5),
                Tree(1048).Lines(5),
            }),
        }),
        CanvasArea(1600).Size(300, 120),
        Row({Button(1700, "Disabled").Disabled(), Button(1701, "Hidden").Hidden(), Stretch()}),
        ButtonRow({DefButton(IDOK, "OK"), Button(IDCANCEL, "Cancel")}),
    }));
    // The command text keeps "&&" as written, which the menu bar test reads back.
    SetMenu({lay::Cmd("Exit", 32773), lay::Popup("Operation", {lay::Cmd("Event && Measure Mode", 32776)})});
    // Clicks from both lists go into one vector in the order they come, so tests read row, column,
    // event and image hits by position.
    On(1009, Event::ListClick, [this](const Notification& n) { clicks.push_back(n); });
    On(1048, Event::ListClick, [this](const Notification& n) { clicks.push_back(n); });
    On(1048, Event::ListRightClick, [this](const Notification& n) { clicks.push_back(n); });
    On(1009, Event::ListRightClick, [this](const Notification& n) { clicks.push_back(n); });
    On(1005, Event::Change, [this](const Notification&) { ++changes; });
    OnClick(1401, [this] { ++reserveClicks; });
    OnCommand(32776, [this] { ++commands; });
    On(1104, Event::SelChange, [this](const Notification&) { ++selChanges; });
  }
  // Put into the controls by DoDataExchange when the dialog opens: combo index 1, the second radio
  // (1287) and 30000 in the spin. After OK they hold what the user left.
  int port = 1, choice = 1;
  uint32_t first = 30000;
  std::vector<Notification> clicks;
  int changes = 0, reserveClicks = 0, commands = 0, selChanges = 0;
  // Set by the canvas painter, which runs only when the area is painted.
  bool drawn = false;

 protected:
  bool OnInitDialog() override {
    ReportList& l = List(1009);
    l.InsertColumn(0, "No.", 40, Align::Right);
    l.InsertColumn(1, "SerialNo", 70, Align::Right);
    l.InsertColumn(2, "ProbeName", 130, Align::Left);
    for (int i = 0; i < 3; ++i) {
      l.InsertItem(i, std::to_string(i + 1));
      l.SetItemText(i, 1, std::to_string(30001 + i));
      l.SetItemText(i, 2, "TRIME-PICO");
    }
    // Row 1 starts selected and focused, so the click test sees the selection move from it.
    l.SetItemState(1, state::Selected | state::Focused, state::Selected | state::Focused);
    ReportList& t = List(1048);
    t.InsertColumn(0, "Name", 180);
    t.InsertColumn(1, "Value", 100);
    // Row 0 gets image 0 and row 1 gets -1. The click test later hits row 0 near its left edge,
    // where its image is.
    t.InsertItem(0, "Offset[0]", 0);
    t.SetItemText(0, 1, "1");
    t.InsertItem(1, "Gain", -1);
    // Range 1 to 10 at 4. The first test reads 4, then 9 after a program change.
    Ctl(1003).SetRange(1, 10);
    Ctl(1003).SetPos(4);
    // The painter draws in the area's own size: a line from corner to corner and a title centred
    // at the top.
    Ctl(1600).SetPainter([this](Canvas& c) {
      drawn = true;
      c.SetPen(Rgb(0, 0, 255), 2);
      c.Line(0, 0, c.GetSize().cx, c.GetSize().cy);
      c.SetTextAlign(align::Center | align::Top);
      c.TextOut(c.GetSize().cx / 2, 4, "chart");
    });
    return Dialog::OnInitDialog();
  }
  // The same three links serve both ways: values go into the controls at opening and come back
  // when OK is accepted. choice counts from 1286, so 0 means the first radio.
  void DoDataExchange(DataExchange& dx) override {
    dx.ComboIndex(1104, port);
    dx.Radio(1286, choice);
    dx.Text(1005, first);
  }
};

// Casts the control's widget to the expected Qt class. When it is not one, it records a failure
// naming the id and returns null.
template <typename W>
W* Widget(gui::Binder& b, int id) {
  W* w = dynamic_cast<W*>(b.WidgetFor(id));
  EXPECT_NE(w, nullptr) << "control " << id;
  return w;
}

// Runs `body` inside the modal loop of `dlg` on the Qt host.
int RunModalWith(gui::QtHost& host, Dialog& dlg, std::function<void(gui::DialogWindow&)> body) {
  // The modal window is made active before the body runs, since only the active window gets focus
  // events.
  host.onModalShown = [body](Dialog&, gui::DialogWindow& w) {
    // Focus events reach only the active window.
    QApplication::setActiveWindow(&w);
    body(w);
  };
  // DoModal blocks while the body runs inside it. The bodies below end the dialog themselves, so
  // that it returns.
  int r = dlg.DoModal();
  // Clearing the hook keeps the body and its captured references from running in a later modal
  // loop.
  host.onModalShown = nullptr;
  return r;
}

TEST(Renderer, EveryControlKindGetsItsWidgetWithTheModelState) {
  gui::QtHost host;
  Sample dlg;
  RunModalWith(host, dlg, [&](gui::DialogWindow& w) {
    gui::Binder& b = w.Main();
    // Each control in the dialog's order needs a widget, the spin's own id included.
    for (int id : dlg.ControlOrder()) EXPECT_NE(b.WidgetFor(id), nullptr) << "control " << id;
    EXPECT_EQ(Widget<QComboBox>(b, 1104)->currentIndex(), 1);
    EXPECT_EQ(Widget<QComboBox>(b, 1104)->count(), 3);
    EXPECT_TRUE(Widget<QRadioButton>(b, 1287)->isChecked());
    EXPECT_FALSE(Widget<QRadioButton>(b, 1286)->isChecked());
    auto* spin = Widget<QAbstractSpinBox>(b, 1005);
    EXPECT_EQ(spin->text(), "30000");
    EXPECT_EQ(b.WidgetFor(1007), spin) << "the spin shares its edit's widget";
    EXPECT_NE(Widget<QPushButton>(b, 1400), nullptr);
    EXPECT_TRUE(Widget<QPushButton>(b, 1400)->isCheckable());
    EXPECT_EQ(Widget<QLabel>(b, 1500)->text(), "Now Scanning, Please Wait...");
    EXPECT_EQ(Widget<QProgressBar>(b, 1003)->value(), 4);
    EXPECT_EQ(Widget<QGroupBox>(b, 1900)->title(), "Lists");
    EXPECT_FALSE(b.WidgetFor(1700)->isEnabled());
    EXPECT_TRUE(b.WidgetFor(1701)->isHidden());
    EXPECT_TRUE(Widget<QPushButton>(b, IDOK)->isDefault());
    EXPECT_EQ(b.LabelFor(1104)->text(), "Port");

    auto* list = Widget<QTableView>(b, 1009);
    EXPECT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), "SerialNo");
    EXPECT_EQ(list->model()->index(2, 1).data().toString(), "30003");
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
              Qt::AlignRight);
    EXPECT_TRUE(list->showGrid());
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_GE(list->columnWidth(1), 70) << "never narrower than the width asked for the classic font";
    ASSERT_EQ(list->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(list->selectionModel()->selectedRows()[0].row(), 1);
    EXPECT_FALSE(Widget<QTableView>(b, 1048)->showGrid());

    // Program changes after opening reach the widgets at the next flush.
    dlg.SetDlgItemText(1500, "Done");
    dlg.ShowDlgItem(1701, true);
    dlg.EnableDlgItem(1700, true);
    dlg.Ctl(1003).SetPos(9);
    dlg.Combo(1104).SetCurSel(0);
    dlg.CheckRadioButton(1286, 1287, 1286);
    dlg.List(1009).DeleteItem(0);
    dlg.Ctl(1800).SetImage(154);
    // The model's CR LF line ends show as plain line feeds in the widget.
    dlg.SetDlgItemText(1187, "line one\r\nline two");
    dlg.SetWindowText("Renamed");
    gui::Binder::FlushAll();
    EXPECT_EQ(Widget<QLabel>(b, 1500)->text(), "Done");
    EXPECT_FALSE(b.WidgetFor(1701)->isHidden());
    EXPECT_TRUE(b.WidgetFor(1700)->isEnabled());
    EXPECT_EQ(Widget<QProgressBar>(b, 1003)->value(), 9);
    EXPECT_EQ(Widget<QComboBox>(b, 1104)->currentIndex(), 0);
    EXPECT_TRUE(Widget<QRadioButton>(b, 1286)->isChecked());
    EXPECT_FALSE(Widget<QRadioButton>(b, 1287)->isChecked());
    EXPECT_EQ(list->model()->rowCount(), 2);
    EXPECT_FALSE(Widget<QLabel>(b, 1800)->pixmap().isNull());
    EXPECT_EQ(Widget<QPlainTextEdit>(b, 1187)->toPlainText(), "line one\nline two");
    EXPECT_EQ(w.windowTitle(), "Renamed");
    gui::test::ExpectTidy(w);
    gui::test::SaveShot(w, "sample-dialog");
    // The canvas painter runs only when the window is shown and painted, so an invisible window
    // may leave drawn false.
    EXPECT_TRUE(dlg.drawn || !w.isVisible());
    // Escape ends the modal loop and lets DoModal return.
    dlg.PressEscape();
  });
}

TEST(Renderer, UserInputReachesTheControlsAndHandlers) {
  gui::QtHost host;
  Sample dlg;
  RunModalWith(host, dlg, [&](gui::DialogWindow& w) {
    gui::Binder& b = w.Main();
    // Typing reaches the widget only with focus. End puts the caret after 30000, so "7" makes
    // 300007.
    auto* spin = Widget<QAbstractSpinBox>(b, 1005);
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_End);
    QTest::keyClicks(spin, "7");
    EXPECT_EQ(dlg.GetDlgItemText(1005), "300007");
    EXPECT_EQ(dlg.changes, 1);
    // Up steps on from the typed 300007, not from the value the dialog opened with.
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(dlg.GetDlgItemText(1005), "300008") << "arrow keys step the spin from the typed number";
    EXPECT_EQ(spin->text(), "300008");
    EXPECT_EQ(dlg.FocusedControl(), 1005);

    auto* count = Widget<QLineEdit>(b, 1189);
    count->setFocus();
    // The letter is dropped from a number field; only the digits reach the model.
    QTest::keyClicks(count, "1a2");
    EXPECT_EQ(dlg.GetDlgItemText(1189), "12") << "a number field takes digits only";
    auto* password = Widget<QLineEdit>(b, 1592);
    password->setFocus();
    QTest::keyClicks(password, "kestrel");
    EXPECT_EQ(dlg.GetDlgItemText(1592), "kestrel");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // A password field shows a masked text while the model holds the typed one.
    EXPECT_NE(password->displayText(), "kestrel");

    QTest::mouseClick(Widget<QCheckBox>(b, 1401), Qt::LeftButton);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1401), 1);
    EXPECT_EQ(dlg.reserveClicks, 1);
    QTest::mouseClick(Widget<QRadioButton>(b, 1286), Qt::LeftButton);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1286), 1);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1287), 0);
    EXPECT_FALSE(Widget<QRadioButton>(b, 1287)->isChecked());

    auto* combo = Widget<QComboBox>(b, 1104);
    combo->setFocus();
    // Down moves the combo from index 1, set by DoDataExchange, to 2, and fires exactly one
    // selection change.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(dlg.Combo(1104).GetCurSel(), 2);
    EXPECT_EQ(dlg.selChanges, 1);

    auto* plain = Widget<QPlainTextEdit>(b, 1187);
    plain->setFocus();
    // Enter in 1187, which wants returns, makes a new line; the model holds the lines joined by CR
    // LF.
    QTest::keyClicks(plain, "a");
    QTest::keyClick(plain, Qt::Key_Return);
    QTest::keyClicks(plain, "b");
    EXPECT_EQ(dlg.GetDlgItemText(1187), "a\r\nb") << "lines of a multi-line edit end with CR LF";
    EXPECT_FALSE(dlg.Ended()) << "Enter in a multi-line edit that wants it makes a new line";

    // Radios unchecked by the program (none of the group checked).
    dlg.CheckRadioButton(1286, 1287, 0);
    gui::Binder::FlushAll();
    EXPECT_FALSE(Widget<QRadioButton>(b, 1286)->isChecked());
    EXPECT_FALSE(Widget<QRadioButton>(b, 1287)->isChecked());
    // Clicking 1286 again leaves the first radio checked, which OK turns into choice 0.
    QTest::mouseClick(Widget<QRadioButton>(b, 1286), Qt::LeftButton);

    auto* list = Widget<QTableView>(b, 1009);
    // The click goes to the viewport at the centre of row 2, column 1. The list's selection and
    // focus move there from row 1.
    const QRect r2 = list->visualRect(list->model()->index(2, 1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r2.center());
    // Delivers whatever the click queued before the recorded clicks are counted.
    QApplication::processEvents();
    ASSERT_EQ(dlg.clicks.size(), 1u);
    EXPECT_EQ(dlg.clicks[0].row, 2);
    EXPECT_EQ(dlg.List(1009).GetNextItem(-1, state::Selected), 2);
    EXPECT_EQ(dlg.List(1009).GetFocusedRow(), 2);

    // The tree control is shown by a table view as well.
    auto* tree = Widget<QTableView>(b, 1048);
    const QRect t0 = tree->visualRect(tree->model()->index(0, 0));
    // Two left clicks on row 0: 8 pixels in from its left edge (on its image), then 60 in (on its
    // text). A right click on row 1, column 1 follows.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(t0.left() + 8, t0.center().y()));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(t0.left() + 60, t0.center().y()));
    QApplication::processEvents();
    const QRect t1 = tree->visualRect(tree->model()->index(1, 1));
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, t1.center());
    QApplication::processEvents();
    // So far one click on the list, then two left clicks and one right click on the tree.
    ASSERT_EQ(dlg.clicks.size(), 4u);
    EXPECT_TRUE(dlg.clicks[1].onImage) << "a click on the expander image";
    EXPECT_FALSE(dlg.clicks[2].onImage) << "a click on the text";
    EXPECT_EQ(dlg.clicks[3].event, Event::ListRightClick);
    EXPECT_EQ(dlg.clicks[3].row, 1);
    EXPECT_EQ(dlg.List(1048).GetNextItem(-1, state::Selected), 1) << "a right click selects its row";
    EXPECT_EQ(dlg.List(1048).GetFocusedRow(), 1);
    const QRect r0 = list->visualRect(list->model()->index(0, 2));
    // A right click on the list's row 0, column 2 moves the single selection there from row 2.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, r0.center());
    QApplication::processEvents();
    ASSERT_EQ(dlg.clicks.size(), 5u);
    EXPECT_EQ(dlg.clicks[4].event, Event::ListRightClick);
    EXPECT_EQ(dlg.clicks[4].row, 0);
    EXPECT_EQ(dlg.clicks[4].column, 2);
    EXPECT_EQ(dlg.List(1009).GetNextItem(-1, state::Selected), 0);
    EXPECT_EQ(dlg.List(1009).GetNextItem(0, state::Selected), -1) << "one row selected in a single-selection list";
    EXPECT_EQ(dlg.List(1009).GetFocusedRow(), 0);
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(dlg.FocusedControl(), 1009) << "the clicked list takes the focus";

    // The menu attached to the dialog.
    QMenuBar* bar = w.Menu();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[1]->text(), "Operation");
    // The first command of the second top-level menu, Operation.
    QAction* cmd = bar->actions()[1]->menu()->actions()[0];
    EXPECT_EQ(cmd->text(), "Event && Measure Mode");
    // The handler runs once the events the trigger queued are processed.
    cmd->trigger();
    QApplication::processEvents();
    EXPECT_EQ(dlg.commands, 1);

    // Ctrl+Enter makes a new line in a multi-line edit without WantReturn;
    // Enter there presses the default button (OK): the values are taken over.
    auto* note = Widget<QPlainTextEdit>(b, 1188);
    note->setFocus();
    QTest::keyClicks(note, "x");
    QTest::keyClick(note, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(dlg.GetDlgItemText(1188), "x\r\n");
    EXPECT_FALSE(dlg.Ended());
    // Plain Enter here presses OK, which exchanges the values back and ends the dialog.
    QTest::keyClick(note, Qt::Key_Return);
  });
  // After OK the members hold the spin's 300008, combo index 2 and the first radio.
  EXPECT_EQ(dlg.Result(), IDOK);
  EXPECT_EQ(dlg.first, 300008u);
  EXPECT_EQ(dlg.port, 2);
  EXPECT_EQ(dlg.choice, 0);
}

// Column widths are given for the classic 8-point dialog font: with the
// program's own (wider) font, the texts they were made for still fit, the
// columns keep their proportions, a column never gets narrower than its
// title, and width 0 hides a column.
class Columns : public Dialog {
 public:
  Columns() : Dialog(902, "Columns") {
    // List 1010 gets a fixed size of 200x80 in the classic units, which its three columns of 60
    // are meant to fill.
    SetLayout(lay::Column({lay::Report(1009).Lines(3), lay::Report(1010).Size(200, 80)}));
  }

 protected:
  bool OnInitDialog() override {
    ReportList& l = List(1009);
    l.InsertColumn(0, "Time", 55);
    l.InsertColumn(1, "Location", 60);
    // Width 10 is below the width of its title. Column 3's 0 hides it, and 55 against 110 gives
    // the ratio of 2 that the font test checks.
    l.InsertColumn(2, "Serial Number", 10);
    l.InsertColumn(3, "Hidden", 0);
    l.InsertColumn(4, "Name", 110);
    l.InsertColumn(5, "Rest", 40);
    l.InsertItem(0, "13:53:27");
    l.SetItemText(0, 1, "EPRDevice");
    l.SetItemText(0, 4, "MoistRangeMax[10]");
    // Columns that fill the list's width in the classic font.
    for (int c = 0; c < 3; ++c) List(1010).InsertColumn(c, "C" + std::to_string(c), 60);
    return Dialog::OnInitDialog();
  }
};

// A list that grows at its end and loses rows at its top (the bus traffic):
// the view adds and takes away those rows without reading the list anew, and
// shows the same rows as the list; any other change reads it anew.
TEST(Renderer, ListGrowingAtItsEndIsFollowedWithoutAResetOfItsView) {
  gui::QtHost host;
  Columns dlg;
  RunModalWith(host, dlg, [&](gui::DialogWindow& w) {
    auto* view = Widget<QTableView>(w.Main(), 1009);
    ReportList& list = dlg.List(1009);
    // Counts of the model's own signals. A reset means the view read the list anew; inserted and
    // removed count single rows.
    int resets = 0, inserted = 0, removed = 0;
    QObject::connect(view->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(view->model(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
    QObject::connect(view->model(), &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int first, int last) { removed += last - first + 1; });
    auto add = [&](int n) {
      // With redraw off the inserts are collected. The view sees them once redraw is on again and
      // the binders are flushed.
      list.SetRedraw(false);
      for (int i = 0; i < n; ++i) {
        const int r = list.InsertItem(list.GetItemCount(), "t" + std::to_string(list.GetItemCount()));
        list.SetItemText(r, 1, "row");
      }
      // Keeps the newest row in sight, so the view must scroll as the rows come.
      list.EnsureVisible(list.GetItemCount() - 1);
      list.SetRedraw(true);
      gui::Binder::FlushAll();
      QApplication::processEvents();
    };
    auto same = [&](const char* when) {
      // The view must show as many rows as the list holds, each with the list's first-column text.
      ASSERT_EQ(view->model()->rowCount(), list.GetItemCount()) << when;
      for (int r = 0; r < list.GetItemCount(); ++r)
        ASSERT_EQ(view->model()->index(r, 0).data().toString().toStdString(), list.GetItemText(r, 0)) << when;
    };
    // 40 then 3 rows: 43 rows in a list three lines high, so the vertical bar shows.
    add(40);
    add(3);
    // The scroll bar follows rows that came: the range the table's own layout
    // gives, and only the part of the bar where the handle was and is painted.
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible()) << "40 rows in a list of 3 lines";
    std::vector<QRect> painted;
    // Records the rectangle of each paint of the bar, so a repaint of the whole bar can be told
    // from one of its handle's part.
    bar->installEventFilter(new gui::Relay(bar, [&](QObject*, QEvent* e) {
      if (e->type() == QEvent::Paint) painted.push_back(static_cast<QPaintEvent*>(e)->rect());
      return false;
    }));
    // Three more rows, 46 in all. The bar must follow with partial paints only.
    add(3);
    same("after rows came at the end");
    // Kept, so the table's own full layout can be compared with them below.
    const int followedMax = bar->maximum(), followedPage = bar->pageStep();
    EXPECT_EQ(bar->value(), followedMax) << "the newest row in sight";
    ASSERT_FALSE(painted.empty()) << "the handle moved but the bar was not painted";
    for (const QRect& r : painted)
      EXPECT_LT(r.height(), bar->height()) << "the whole bar was painted for rows that came";
    view->doItemsLayout();  // the table's own layout of all rows
    // The same range and page step: following the rows gave the bar what a full layout gives.
    EXPECT_EQ(bar->maximum(), followedMax);
    EXPECT_EQ(bar->pageStep(), followedPage);
    list.SetRedraw(false);
    // Five rows off the top turn 46 into 41; the two added next make 43.
    for (int i = 0; i < 5; ++i) list.DeleteItem(0);
    list.SetRedraw(true);
    add(2);
    same("after rows left at the top");
    // An older row that changes is shown changed.
    list.SetItemText(1, 0, "changed");
    gui::Binder::FlushAll();
    EXPECT_EQ(view->model()->index(1, 0).data().toString(), "changed");
    // No reset for rows at either end or for a changed text. 40+3+3+2 = 48 rows came and 5 left.
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(inserted, 48);
    EXPECT_EQ(removed, 5);
    const QModelIndex last = view->model()->index(list.GetItemCount() - 1, 0);
    EXPECT_TRUE(view->viewport()->rect().intersects(view->visualRect(last))) << "the newest row in sight";
    // A row put in between: the view reads the list anew.
    list.InsertItem(0, "first");
    gui::Binder::FlushAll();
    // Exactly one reset, for the row put in at the top.
    EXPECT_EQ(resets, 1);
    same("after a row was put at the top");
    dlg.PressEscape();
  });
}

TEST(Renderer, ListColumnsFollowTheFontAndFitTheirTitles) {
  // Kept so the application font can be put back once both sizes are done.
  const QFont before = QApplication::font();
  std::vector<int> timeWidths;
  // Once at the application's own size, once at 14 points; the widths of column 0 are compared
  // after the loop.
  for (double points : {before.pointSizeF(), 14.0}) {
    QFont f = before;
    f.setPointSizeF(points);
    QApplication::setFont(f);
    // A new host and dialog per size, so the list is built with the font just set.
    gui::QtHost host;
    Columns dlg;
    RunModalWith(host, dlg, [&](gui::DialogWindow& w) {
      auto* list = Widget<QTableView>(w.Main(), 1009);
      const QFontMetrics fm = list->fontMetrics();
      // The same test the list uses for showing a cut cell's tooltip.
      for (int c : {0, 1, 4}) {
        // Columns 0, 1 and 4 hold the row's texts; each text's advance plus 8 must fit its column.
        const QString text = list->model()->index(0, c).data().toString();
        EXPECT_LE(fm.horizontalAdvance(text) + 8, list->columnWidth(c)) << text.toStdString() << " at " << points;
      }
      // Column 2 asked for only 10, yet it must show its whole title.
      EXPECT_GE(list->columnWidth(2), list->horizontalHeader()->fontMetrics().horizontalAdvance("Serial Number"));
      EXPECT_TRUE(list->isColumnHidden(3));
      // 110/55 = 2, and the widths must keep that ratio within 0.05 at either size.
      EXPECT_NEAR(list->columnWidth(4) / double(list->columnWidth(0)), 110.0 / 55.0, 0.05) << "proportions kept";
      timeWidths.push_back(list->columnWidth(0));
      // Three columns of 60 fill list 1010's classic width of 200. Its size hint must cover all
      // three plus its frame on both sides.
      auto* sized = Widget<QTableView>(w.Main(), 1010);
      // Three equal columns (the last one stretches to the list's edge).
      EXPECT_LE(3 * sized->columnWidth(0) + 2 * sized->frameWidth(),
                sized->sizeHint().width())
          << "a list sized for its columns in the classic font asks for room to show them whole";
      dlg.PressEscape();
    });
  }
  // Puts the font back, so later tests see the usual size.
  QApplication::setFont(before);
  ASSERT_EQ(timeWidths.size(), 2u);
  EXPECT_GT(timeWidths[1], timeWidths[0]) << "a larger font makes the columns wider";
}

// The widgets of one window that get paint events while it lives: a new
// count or a moved scroll bar handle should repaint that widget alone, not
// the widgets under it as well.
class PaintWatch {
 public:
  // The relay has no parent and is a member, so it lives exactly as long as the watch. Installed
  // on the application, it sees paint events of every widget and keeps those whose top-level
  // window is the watched one.
  explicit PaintWatch(QWidget* window) : window_(window), relay_(nullptr, [this](QObject* o, QEvent* e) {
    if (e->type() == QEvent::Paint && o->isWidgetType() && static_cast<QWidget*>(o)->window() == window_)
      painted_.insert(static_cast<QWidget*>(o));
    return false;
  }) {
    // Installed in the constructor's body, after every member exists, so the lambda can reach
    // painted_ from the first event.
    qApp->installEventFilter(&relay_);
  }
  // Taken off the application when the watch ends, so paints after that are not counted.
  ~PaintWatch() { qApp->removeEventFilter(&relay_); }
  // The widgets painted since the last call, emptied.
  std::set<QWidget*> Take() { return std::exchange(painted_, {}); }
  // Their kinds and names, for a failure's message.
  static std::string Named(const std::set<QWidget*>& widgets) {
    // Joins each widget's class name and object name, separated by commas, for a readable failure
    // message.
    std::string out;
    for (const QWidget* p : widgets)
      out += std::string(out.empty() ? "" : ", ") + p->metaObject()->className() + " " + p->objectName().toStdString();
    return out;
  }

 private:
  // The window whose widgets are counted; widgets of other windows are ignored.
  QWidget* window_;
  gui::Relay relay_;
  std::set<QWidget*> painted_;
};

// A one-line text stretched over its row (a count beside buttons) takes its
// width from the row: a new text that fits is only painted (the label alone,
// in the window's colour), the dialog is not laid out again; a text too long
// for its place gets the room it needs.
TEST(Renderer, StretchedTextChangesLayOutTheDialogOnlyWhenTheyOutgrowTheirPlace) {
  gui::QtHost host;
  Dialog dlg(904, "Count");
  // The text has stretch 1 in its row beside the button, so its width comes from the row, not from
  // its text.
  dlg.SetLayout(lay::Column({lay::Row({lay::Static(1005, "0 frames").Stretch(1), lay::Button(1002, "Pause")})}));
  RunModalWith(host, dlg, [&](gui::DialogWindow& w) {
    struct Closer {
      Dialog& d;
      ~Closer() { d.PressEscape(); }  // also when an assertion ends the test early
    } closer{dlg};
    QWidget* text = w.Main().WidgetFor(1005);
    ASSERT_NE(text, nullptr);
    // The control's widget may hold a label inside it or be the label itself.
    auto* label = text->findChild<QLabel*>();
    if (!label) label = dynamic_cast<QLabel*>(text);
    ASSERT_NE(label, nullptr);
    // Lets the first layout settle before layout requests are counted.
    QApplication::processEvents();
    int layouts = 0;
    QWidget* body = text->parentWidget();
    // Counts layout requests on the control's parent, the widget whose layout a longer text would
    // redo.
    body->installEventFilter(new gui::Relay(body, [&](QObject*, QEvent* e) {
      if (e->type() == QEvent::LayoutRequest) ++layouts;
      return false;
    }));
    // The place the row gave the text; texts that fit must leave it unchanged.
    const QRect place = text->geometry();
    PaintWatch watch(&w);
    // Three texts of growing length, the last still fitting the stretched place. Each must keep
    // the geometry and repaint only the label.
    for (const char* t : {"1 frame", "145 frames", "9999 frames, paused"}) {
      dlg.SetDlgItemText(1005, t);
      gui::Binder::FlushAll();
      QApplication::processEvents();
      EXPECT_EQ(label->text().toStdString(), t);
      EXPECT_EQ(text->geometry(), place) << t;
      // The label fills its own background: nothing under it is painted again.
      const std::set<QWidget*> painted = watch.Take();
      EXPECT_EQ(painted, std::set<QWidget*>{label}) << t << ": painted " << PaintWatch::Named(painted);
    }
    // In the window's own colour, as the dialog under it.
    const QImage picture = w.grab().toImage();
    // The label's top-right pixel, mapped into the window's picture, must have the window's
    // colour.
    const QPoint corner = label->mapTo(&w, QPoint(label->width() - 1, 0));
    EXPECT_EQ(picture.pixelColor(corner), w.palette().color(QPalette::Window));
    EXPECT_EQ(layouts, 0) << "texts that fit laid the dialog out again";
    // 200 characters cannot fit the row's place, so this text must ask for a new layout.
    const std::string longer(200, 'x');
    dlg.SetDlgItemText(1005, longer);
    gui::Binder::FlushAll();
    QApplication::processEvents();
    EXPECT_GT(layouts, 0);
    EXPECT_GE(text->sizeHint().width(), label->fontMetrics().horizontalAdvance(label->text()))
        << "the long text asks for less room than it needs";
  });
}

TEST(Renderer, PushButtonsKeepRoomBesideTheirTexts) {
  // The widest button of a stack sets the stack's width: its text must not
  // touch the frame.
  gui::QtHost host;
  Dialog dlg(903, "Buttons");
  // 1001 and 1002 stand in one column, so they share the width of the long 1002; 1003 and 1004 sit
  // side by side in a row.
  dlg.SetLayout(lay::Column({lay::Button(1001, "Ack"), lay::Button(1002, "Get Concurrent Measurement with CRC"),
                             lay::Row({lay::Button(1003, "Get Ack for SN Range"), lay::Button(1004, "OK")})}));
  RunModalWith(host, dlg, [&](gui::DialogWindow& w) {
    for (int id : {1001, 1002, 1003, 1004}) {
      auto* b = Widget<QPushButton>(w.Main(), id);
      ASSERT_NE(b, nullptr);
      // Each button's width leaves at least 12 pixels beyond its text's advance, both sides
      // together.
      EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 12) << b->text().toStdString();
    }
    EXPECT_EQ(Widget<QPushButton>(w.Main(), 1001)->width(), Widget<QPushButton>(w.Main(), 1002)->width())
        << "a stack shares the widest width";
    dlg.PressEscape();
  });
}

TEST(Renderer, AListRefilledByItsSelectionHandlerStaysConsistent) {
  gui::QtHost host;
  Sample dlg;
  int refills = 0;
  dlg.On(1009, Event::ListSelChange, [&](const Notification&) {
    // Refill the whole list from inside the view's own selection handling.
    ReportList& l = dlg.List(1009);
    // The row selected when the handler runs, or -1 when none is.
    const int picked = l.GetNextItem(-1, state::Selected);
    l.DeleteAllItems();
    // Rows 1 to 3, with "*" on the picked one, so the view's texts show which row the handler saw.
    for (int i = 0; i < 3; ++i) l.InsertItem(i, std::to_string(i + 1) + (i == picked ? "*" : ""));
    // Selects the picked row again after the refill, so the view's selection must survive the
    // rebuild.
    if (picked >= 0) l.SetItemState(picked, state::Selected | state::Focused, state::Selected | state::Focused);
    ++refills;
  });
  RunModalWith(host, dlg, [&](gui::DialogWindow& w) {
    auto* list = Widget<QTableView>(w.Main(), 1009);
    // Clicking row 2 makes the handler refill the list while the view is still handling the click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(2, 0)).center());
    QApplication::processEvents();
    EXPECT_GE(refills, 1);
    EXPECT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(list->model()->index(2, 0).data().toString(), "3*");
    ASSERT_EQ(list->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(list->selectionModel()->selectedRows()[0].row(), 2);
    // Up moves the selection to row 1 by keyboard, which must reach the model and run the refill
    // again.
    QTest::keyClick(list, Qt::Key_Up);
    QApplication::processEvents();
    EXPECT_EQ(dlg.List(1009).GetNextItem(-1, state::Selected), 1) << "keyboard selection reaches the model";
    EXPECT_EQ(list->model()->index(1, 0).data().toString(), "2*");
    dlg.PressEscape();
  });
}

TEST(Renderer, ARowMarkedInAColourShowsItAndLaterChangesFollow) {
  gui::QtHost host;
  Sample dlg;
  RunModalWith(host, dlg, [&](gui::DialogWindow& w) {
    ReportList& l = dlg.List(1009);
    // Puts a column in front of the three from OnInitDialog, and three rows before the three rows
    // there.
    l.InsertColumn(0, "Frame", 80);
    for (int i = 0; i < 3; ++i) l.InsertItem(i, std::to_string(i));
    // Marks row 1; the view must give it this background.
    l.SetItemColor(1, Rgb(255, 196, 196));
    gui::Binder::FlushAll();
    auto* list = Widget<QTableView>(w.Main(), 1009);
    EXPECT_EQ(list->model()->index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 196, 196));
    EXPECT_FALSE(list->model()->index(0, 0).data(Qt::BackgroundRole).isValid());  // the list's own colours
    // kDefaultRowColor takes the mark away: the row falls back to the list's own colours, an
    // invalid background.
    l.SetItemColor(1, kDefaultRowColor);
    l.SetItemColor(2, Rgb(255, 236, 170));
    gui::Binder::FlushAll();
    EXPECT_FALSE(list->model()->index(1, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(list->model()->index(2, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 236, 170));
    dlg.PressEscape();
  });
}

// The list's own cell painting (texts laid out once and kept) gives the
// picture the standard item delegate gives, pixel for pixel: texts aligned
// left and right, a row in a colour of its own, empty cells, a text too long
// for its column (elided), a text of two lines, a selected row; painted
// twice, so the second picture comes from the texts kept.
TEST(Renderer, ListCellsLookAsTheStandardDelegatePaintsThem) {
  gui::QtHost host;
  Columns dlg;
  RunModalWith(host, dlg, [&](gui::DialogWindow& w) {
    auto* view = Widget<QTableView>(w.Main(), 1009);
    // The list paints its cells itself only under the Fusion style; under any other style the test
    // stops here.
    ASSERT_EQ(view->style()->name().toLower(), "fusion") << "the style whose cells the list paints itself";
    ReportList& list = dlg.List(1009);
    // Rows for the cases compared: empty cells in columns 2 and 3, a text too long for column 4, a
    // text with a line break, a row marked in colour (1) and a selected row (3).
    const std::vector<std::vector<std::string>> rows = {
        {"0", "sent", "", "", "GetLongAck", "written"},
        {"1422", "read", "", "", "para 255 item 0 and more than the column holds", "#0207,CRC error"},
        {"13:53:27", "", "", "", "two\nlines", ""},
        {"99999", "read", "", "", "SN 45000", "ok"},
    };
    for (const auto& texts : rows) {
      const int r = list.InsertItem(list.GetItemCount(), texts[0]);
      for (int c = 1; c < static_cast<int>(texts.size()); ++c) list.SetItemText(r, c, texts[static_cast<size_t>(c)]);
    }
    list.SetItemColor(1, Rgb(255, 196, 196));
    list.SetItemState(3, state::Selected, state::Selected);
    gui::Binder::FlushAll();
    QApplication::processEvents();
    // Two grabs with the list's own delegate: the first lays the texts out, the second paints from
    // what was kept.
    const QImage first = view->grab().toImage();
    const QImage own = view->grab().toImage();
    // The view does not take ownership of a delegate, so the list's own one is kept and put back
    // after the standard delegate's grab. The standard one is parented to the view.
    QAbstractItemDelegate* ownDelegate = view->itemDelegate();
    view->setItemDelegate(new QStyledItemDelegate(view));
    const QImage standard = view->grab().toImage();
    view->setItemDelegate(ownDelegate);
    ASSERT_EQ(own.size(), standard.size());
    // Counts the pixels that differ from the standard picture, in an image of the same size.
    auto differing = [&](const QImage& a) {
      int n = 0;
      for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != standard.pixel(x, y);
      return n;
    };
    EXPECT_EQ(differing(first), 0) << "pixels painted otherwise than by the standard delegate";
    EXPECT_EQ(differing(own), 0) << "pixels painted otherwise from the texts kept";
    // The pictures show the rows: the row colour and dark text.
    int marked = 0, dark = 0;
    // More than 100 pixels in the row colour and more than 100 dark ones show that the pictures
    // hold rows, not two equal blank views.
    for (int y = 0; y < standard.height(); ++y) {
      for (int x = 0; x < standard.width(); ++x) {
        const QColor c = standard.pixelColor(x, y);
        marked += c == QColor(255, 196, 196);
        dark += c.lightness() < 80;
      }
    }
    EXPECT_GT(marked, 100);
    EXPECT_GT(dark, 100);
    // On failure both pictures are saved in the shot folder, to compare by eye.
    if (HasFailure()) {
      QDir().mkpath(QStringLiteral(KAVRA_SHOT_DIR));
      own.save(QStringLiteral(KAVRA_SHOT_DIR "/list-cells-own.png"));
      standard.save(QStringLiteral(KAVRA_SHOT_DIR "/list-cells-standard.png"));
    }
    dlg.PressEscape();
  });
}

// The list's scroll bar keeps its groove and arrows painted and paints its
// handle over them: the bar looks as a plain scroll bar of the same range and
// position, at either end and between, painted anew and from what it kept;
// it fills its own background, so a moved handle repaints nothing under it.
TEST(Renderer, ListScrollBarLooksAsAPlainScrollBar) {
  gui::QtHost host;
  Columns dlg;
  RunModalWith(host, dlg, [&](gui::DialogWindow& w) {
    auto* view = Widget<QTableView>(w.Main(), 1009);
    ReportList& list = dlg.List(1009);
    // 40 rows scrolled to the last one give the bar a range well above 10.
    for (int i = 0; i < 40; ++i) list.InsertItem(i, std::to_string(i));
    list.EnsureVisible(39);
    gui::Binder::FlushAll();
    QApplication::processEvents();
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_GT(bar->maximum(), 10);
    QScrollBar plain(Qt::Vertical, view->parentWidget());  // in the same window, so in the same state
    // Same size, range and page step as the list's bar, so only their painting can differ.
    plain.resize(bar->size());
    plain.setRange(bar->minimum(), bar->maximum());
    plain.setPageStep(bar->pageStep());
    // The top and bottom ends, the middle and one past it, each set on both bars.
    for (const int at : {bar->maximum(), bar->minimum(), bar->maximum() / 2, bar->maximum() / 2 + 1}) {
      bar->setValue(at);
      plain.setValue(at);
      // Compared as pixels: the list's bar fills its own background, so its
      // picture comes without an alpha channel.
      const auto pixels = [](QWidget& shown) { return shown.grab().toImage().convertToFormat(QImage::Format_RGB32); };
      const QImage expected = pixels(plain);
      EXPECT_EQ(pixels(*bar), expected) << "at " << at;
      EXPECT_EQ(pixels(*bar), expected) << "at " << at << ", painted from the groove kept";
    }
    // A moved handle repaints the bar (and the rows scrolled into sight), not
    // the bar's container, the list's frame or the dialog under it.
    QApplication::processEvents();
    PaintWatch watch(&w);
    // Moves the handle to a third of the range, scrolling other rows into sight.
    bar->setValue(bar->maximum() / 3);
    QApplication::processEvents();
    const std::set<QWidget*> painted = watch.Take();
    EXPECT_EQ(painted.count(bar), 1u) << "painted " << PaintWatch::Named(painted);
    // Only the bar and the viewport showing the scrolled rows may be painted.
    for (QWidget* p : painted) EXPECT_TRUE(p == bar || p == view->viewport()) << "painted " << PaintWatch::Named(painted);
    dlg.PressEscape();
  });
}

TEST(Renderer, RefusedInputShowsTheMessageAndKeepsTheWindow) {
  gui::QtHost host;
  std::vector<std::string> boxes;
  // Answers every message box with IDOK without showing it, and records its text.
  host.answerBox = [&](const MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return IDOK;
  };
  Sample dlg;
  int rounds = 0;
  RunModalWith(host, dlg, [&](gui::DialogWindow& w) {
    auto* spin = Widget<QAbstractSpinBox>(w.Main(), 1005);
    // Emptied first, so the typed "12a" is the field's whole text.
    dlg.SetDlgItemText(1005, "");
    gui::Binder::FlushAll();
    spin->setFocus();
    QTest::keyClicks(spin, "12a");
    // OK must refuse the text, show exactly one message and keep the dialog and the spin's focus.
    QTest::mouseClick(Widget<QPushButton>(w.Main(), IDOK), Qt::LeftButton);
    ++rounds;
    EXPECT_FALSE(dlg.Ended());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(spin->hasFocus() || QApplication::focusWidget() == spin ||
                spin->isAncestorOf(QApplication::focusWidget()));
    // Escape on the Cancel button ends the dialog with IDCANCEL.
    QTest::keyClick(w.Main().WidgetFor(IDCANCEL), Qt::Key_Escape);
  });
  // The body ran once; the refusal did not end the modal loop and start it again.
  EXPECT_EQ(rounds, 1);
  EXPECT_EQ(boxes, std::vector<std::string>{"Please enter a positive integer."});
  EXPECT_EQ(dlg.Result(), IDCANCEL);
  // first keeps 30000: the refused text followed by Cancel stored nothing.
  EXPECT_EQ(dlg.first, 30000u);
}

TEST(Renderer, TabOrderFollowsReadingOrder) {
  gui::QtHost host;
  Sample dlg;
  RunModalWith(host, dlg, [&](gui::DialogWindow& w) {
    gui::Binder& b = w.Main();
    QWidget* combo = b.WidgetFor(1104);
    // Walk the chain from the combo and record the controls met.
    std::vector<int> seen;
    QWidget* cur = combo;
    // At most 60 steps, stopping once six controls are met. A control counts when the chain is at
    // its widget or inside it, and one met twice in a row counts once.
    for (int i = 0; i < 60 && seen.size() < 6; ++i) {
      for (int id : {1104, 1286, 1287, 1005, 1187, 1400}) {
        QWidget* wid = b.WidgetFor(id);
        if ((cur == wid || (wid && wid->isAncestorOf(cur))) && (seen.empty() || seen.back() != id)) seen.push_back(id);
      }
      cur = cur->nextInFocusChain();
    }
    EXPECT_EQ(seen, (std::vector<int>{1104, 1286, 1287, 1005, 1187, 1400}));
    dlg.PressEscape();
  });
}

// ---- Property sheets ----

class Page : public PropertyPage {
 public:
  // Each page holds a disabled edit with the given id and a File button at id+1; value is
  // exchanged with that edit.
  Page(int id, const std::string& caption, int field) : PropertyPage(id, caption), field_(field) {
    using namespace lay;
    SetLayout(Column({Group("Folder", {Field("Path of Files", Row({Edit(field).Disabled().Chars(30), Button(field + 1, "File")}))})}));
  }
  // Shown as "5" when the page opens.
  uint32_t value = 5;

 protected:
  void DoDataExchange(DataExchange& dx) override { dx.Text(field_, value); }

 private:
  int field_;
};

TEST(Renderer, PropertySheetShowsPagesInTabsAndRefusesToLeaveABadPage) {
  gui::QtHost host;
  std::vector<std::string> boxes;
  host.answerBox = [&](const MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return IDOK;
  };
  Page a(132, "General", 1000), b(151, "Basic Balancing", 1100), c(152, "Standard Calibration", 1200);
  PropertySheet sheet(129, "Configuration");
  sheet.AddPage(&a);
  sheet.AddPage(&b);
  sheet.AddPage(&c);
  // Hidden before the sheet opens; its widget must start hidden.
  sheet.ShowDlgItem(ID_APPLY_NOW, false);
  RunModalWith(host, sheet, [&](gui::DialogWindow& w) {
    QTabWidget* tabs = w.Tabs();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(1), "Basic Balancing");
    EXPECT_TRUE(w.Main().WidgetFor(ID_APPLY_NOW)->isHidden());
    // Each page has its own binder, holding the widgets of that page's controls.
    gui::Binder* pa = w.PageBinder(&a);
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(Widget<QLineEdit>(*pa, 1000)->text(), "5");
    EXPECT_FALSE(pa->WidgetFor(1000)->isEnabled());
    gui::test::ExpectTidy(w);
    gui::test::SaveShot(w, "property-sheet");

    // A text the exchange refuses, so leaving the page must fail.
    a.Ctl(1000).SetText("bad");
    // Asking for the third tab runs the page's exchange first; the refusal shows the message and
    // keeps tab 0.
    tabs->setCurrentIndex(2);
    EXPECT_EQ(tabs->currentIndex(), 0) << "a refused value keeps its page";
    EXPECT_EQ(boxes, std::vector<std::string>{"Please enter a positive integer."});
    // A good value lets the tab change go through and stores 8 in the page.
    a.Ctl(1000).SetText("8");
    tabs->setCurrentIndex(2);
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
    EXPECT_EQ(a.value, 8u);
    // Removing the second page leaves two tabs, and the shown page, Standard Calibration, moves to
    // index 1.
    sheet.RemovePage(1);
    gui::Binder::FlushAll();
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(1), "Standard Calibration");
    EXPECT_EQ(tabs->currentIndex(), 1);
    // A page whose handler runs a loop (its owner disabled under a progress
    // window) holds the whole sheet.
    c.EnableWindow(false);
    gui::Binder::FlushAll();
    // With the shown page disabled the tabs are disabled too, and neither OK nor Escape ends the
    // sheet.
    QTest::mouseClick(Widget<QPushButton>(w.Main(), IDOK), Qt::LeftButton);
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(sheet.Ended());
    EXPECT_FALSE(tabs->isEnabled());
    c.EnableWindow(true);
    gui::Binder::FlushAll();
    // Once the page is enabled again, OK ends the sheet with IDOK.
    QTest::mouseClick(Widget<QPushButton>(w.Main(), IDOK), Qt::LeftButton);
  });
  EXPECT_EQ(sheet.Result(), IDOK);
}

// Tab walks from the tabs through the page shown, then to OK and Cancel:
// the page's fields are what the user came for.
TEST(Renderer, PropertySheetTabOrderReachesThePageBeforeOkAndCancel) {
  gui::QtHost host;
  Page a(132, "General", 1000), b(151, "Basic Balancing", 1100);
  // The field is enabled here, unlike in Page's layout, so the walk can meet it between the tabs
  // and File.
  a.EnableDlgItem(1000, true);
  PropertySheet sheet(129, "Configuration");
  sheet.AddPage(&a);
  sheet.AddPage(&b);
  RunModalWith(host, sheet, [&](gui::DialogWindow& w) {
    gui::Binder* pa = w.PageBinder(&a);
    ASSERT_NE(pa, nullptr);
    const std::vector<std::pair<const char*, QWidget*>> named = {
        {"tabs", w.Tabs()->tabBar()},        {"field", pa->WidgetFor(1000)},  {"File", pa->WidgetFor(1001)},
        {"OK", w.Main().WidgetFor(IDOK)},    {"Cancel", w.Main().WidgetFor(IDCANCEL)}};
    std::vector<std::string> seen;
    QWidget* cur = w.Tabs()->tabBar();
    // At most 80 steps from the tab bar. Widgets hidden in the window or taking no focus are
    // skipped, and a named widget met twice in a row counts once.
    for (int i = 0; i < 80 && seen.size() < named.size(); ++i, cur = cur->nextInFocusChain()) {
      if (!cur->isVisibleTo(&w) || cur->focusPolicy() == Qt::NoFocus) continue;
      for (const auto& [name, widget] : named)
        if (widget == cur && (seen.empty() || seen.back() != name)) seen.push_back(name);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"tabs", "field", "File", "OK", "Cancel"}));
    sheet.PressEscape();
  });
}

}  // namespace
