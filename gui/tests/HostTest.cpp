// The Qt host: message boxes, filters, modeless windows, printing, canvas.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QCursor>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ui/Dialog.h"
#include "gui/QtCanvas.h"
#include "gui/QtHost.h"
#include "gui/Renderer.h"

using namespace ui;

namespace {

// Where a modeless window opens on a 1280x1000 screen: centred over its
// owner where that fits, pushed inside the screen where it does not (an owner
// hanging over an edge), and a window of values beside its owner on the side
// with room, never over it while the screen has room elsewhere.
TEST(QtHost, ModelessWindowsOpenOverOrBesideTheirOwnerInsideTheScreen) {
  // Every case shares this screen, and each expected point keeps a 300x120 window on it, so the
  // farthest a window can start is 980,880.
  const QRect screen(0, 0, 1280, 1000);
  const QSize size(300, 120);
  struct Case {
    const char* what;
    QRect owner;
    bool beside;
    QPoint expected;
  };
  // The expected points follow from this data. Centred over the owner 300,200,600,400: its QRect
  // centre 599,399 less half the window (150,60) gives 449,339. With no owner, the screen centre
  // 639,499 gives 489,439. Beside cases leave 8 pixels: 100+600+8 = 708 on the right, 700-8-300 =
  // 392 on the left, 450+8 = 458 below and 500-8-120 = 372 above.
  const Case cases[] = {
      {"centred over an owner in the middle", QRect(300, 200, 600, 400), false, QPoint(449, 339)},
      {"owner over the top-left edge", QRect(-400, -300, 600, 400), false, QPoint(0, 0)},
      {"owner over the bottom-right edge", QRect(1100, 900, 600, 400), false, QPoint(980, 880)},
      {"no owner on the screen: the screen's middle", QRect(), false, QPoint(489, 439)},
      {"beside: right of the owner", QRect(100, 100, 600, 400), true, QPoint(708, 100)},
      {"beside: left when the right has no room", QRect(700, 100, 560, 400), true, QPoint(392, 100)},
      {"beside: below when neither side has room", QRect(0, 50, 1280, 400), true, QPoint(0, 458)},
      {"beside: above when only that has room", QRect(0, 500, 1280, 500), true, QPoint(0, 372)},
      {"beside: slid up along the owner's edge to stay inside", QRect(100, 900, 600, 100), true, QPoint(708, 880)},
      {"beside: no room anywhere, on the right inside the screen", QRect(0, 0, 1280, 1000), true, QPoint(980, 0)},
  };
  for (const Case& c : cases) {
    // A false beside asks for centring over the owner; a true one asks for a place next to it.
    const QPoint at = gui::PlaceModeless(c.owner, size, screen, c.beside);
    EXPECT_EQ(at, c.expected) << c.what << ": at " << at.x() << "," << at.y();
    // Besides the exact point, each result must keep the whole window on screen. That is why the
    // owner at y 900 slides the window to 880 (900+120 would pass 1000).
    EXPECT_TRUE(screen.contains(QRect(at, size))) << c.what;
  }
}

// A bus wait the user notices (pumped for longer than a moment) shows the
// wait cursor; a short exchange does not; it goes as soon as the program
// waits for the user again.
TEST(QtHost, BusWaitsShowTheWaitCursorUntilTheProgramWaitsForTheUser) {
  gui::QtHost host;
  // Reads the override cursor's shape, taking no override as the plain arrow, so the comparison
  // works whether or not one is set.
  const auto cursor = [] { return QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor; };
  // Runs a local event loop for 30 ms: the program sitting in its event loop, waiting for input,
  // which is what must take the wait cursor away.
  const auto idle = [] {
    QEventLoop loop;
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
  };
  // Starts idle, so no override left over from an earlier moment can make the first check fail.
  idle();
  ASSERT_EQ(QApplication::overrideCursor(), nullptr);
  // A single pump right after idling is the short exchange that must not change the cursor.
  host.PumpEvents();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "a short exchange keeps the arrow";
  // Pumps until the host's tick count has moved 600 past the start, as a long wait on the bus
  // does.
  const uint64_t start = host.TickCount();
  while (host.TickCount() - start < 600) host.PumpEvents();  // as the bus pumps while it waits
  EXPECT_EQ(cursor(), Qt::WaitCursor);
  idle();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor stays after the wait";
}

TEST(QtHost, ClassicFiltersBecomeQtNameFilters) {
  struct Case {
    std::string classic;
    QStringList qt;
  };
  // Each classic filter is a run of description|pattern pairs closed by an extra bar. The expected
  // lists show a space put before the parenthesis, "*.*" becoming "*", and patterns split by ';'
  // joined by spaces. A description with no patterns gets them appended in parentheses, and an
  // empty filter gives no name filters.
  const Case cases[] = {
      {"ReferenceFiles(*.trs)|*.trs|All(*.*)|*.*||", {"ReferenceFiles (*.trs)", "All (*)"}},
      {"CoefFiles(*.cal)|*.cal|LinkOfCoefFiles(*.loc)|*.loc|TemperatureDriftCoefFiles(*.tdc)|*.tdc|All(*.*)|*.*||",
       {"CoefFiles (*.cal)", "LinkOfCoefFiles (*.loc)", "TemperatureDriftCoefFiles (*.tdc)", "All (*)"}},
      {"Text (*.txt)|*.txt||", {"Text (*.txt)"}},
      {"Data|*.loc;*.cal|", {"Data (*.loc *.cal)"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(gui::ConvertFilter(c.classic), c.qt) << c.classic;
}

TEST(QtHost, TextsAreUtf8OrElseLatin1) {
  // Q decodes bytes that are valid UTF-8 as UTF-8 and takes anything else as Latin-1, byte by
  // byte. No character is lost, even when a text is cut or malformed.
  EXPECT_EQ(gui::Q("Probe \xc3\xa9t\xc3\xa9"), QString::fromUtf8("Probe \xc3\xa9t\xc3\xa9"));
  EXPECT_EQ(gui::Q("Probe \xe9t\xe9"), QString::fromLatin1("Probe \xe9t\xe9")) << "an 8-bit probe name";
  EXPECT_EQ(gui::Q("cut \xc3"), QString::fromLatin1("cut \xc3")) << "a cut sequence is no UTF-8";
  EXPECT_EQ(gui::Q("slash \xc0\xaf"), QString::fromLatin1("slash \xc0\xaf")) << "an overlong form is no UTF-8";
  EXPECT_EQ(gui::Q("\xed\xa0\x80"), QString::fromLatin1("\xed\xa0\x80")) << "a surrogate is no UTF-8";
  // S turns a text decoded from valid UTF-8 back into the same bytes, so a path survives the round
  // trip.
  EXPECT_EQ(gui::S(gui::Q("/home/j\xc3\xb6rg/KavraTool.con")), "/home/j\xc3\xb6rg/KavraTool.con");
}

// Looks at the message box that is open, then presses `key` in it.
void InspectBox(std::function<void(QMessageBox&)> look, int key) {
  // A zero-time timer fires only once control is back in an event loop, here the message box's own
  // modal loop. So it must be set up before the call that blocks.
  QTimer::singleShot(0, [look, key] {
    // The box is found as the active modal widget. A failed ASSERT returns from this lambda only,
    // not from the test.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    look(*box);
    // The key press closes the box, which lets the blocking MessageBox call return its answer.
    QTest::keyClick(box, static_cast<Qt::Key>(key));
  });
}

TEST(QtHost, MessageBoxesShowTextCaptionIconAndDefaultButton) {
  gui::QtHost host;
  // Scheduled first because ui::MessageBox does not return until the box is closed.
  InspectBox(
      [](QMessageBox& b) {
        EXPECT_EQ(b.text(), "Are you sure to stop?");
        EXPECT_EQ(b.windowTitle(), "Kavra Tool");
        EXPECT_EQ(b.icon(), QMessageBox::Question);
        EXPECT_EQ(b.defaultButton(), b.button(QMessageBox::Yes));
        // YesNo shows no Cancel button at all.
        EXPECT_EQ(b.button(QMessageBox::Cancel), nullptr);
      },
      Qt::Key_Return);
  EXPECT_EQ(ui::MessageBox("Are you sure to stop?", Buttons::YesNo, Icon::Question), IDYES)
      << "without a default answer the first button is the default";
  MessageBoxRequest r;
  r.text = "#0401,Can not find config file!";
  r.caption = "BusLink DLL";
  r.buttons = Buttons::YesNo;
  r.icon = Icon::Warning;
  // defaultAnswer picks the button that Return presses: the same key that gave IDYES above now
  // gives IDNO.
  r.defaultAnswer = IDNO;
  InspectBox(
      [](QMessageBox& b) {
        EXPECT_EQ(b.windowTitle(), "BusLink DLL");
        EXPECT_EQ(b.icon(), QMessageBox::Warning);
      },
      Qt::Key_Return);
  EXPECT_EQ(host.MessageBox(r), IDNO);
  r.buttons = Buttons::OkCancel;
  // With defaultAnswer back at 0 and Escape pressed, OkCancel answers IDCANCEL.
  r.defaultAnswer = 0;
  InspectBox([](QMessageBox&) {}, Qt::Key_Escape);
  EXPECT_EQ(host.MessageBox(r), IDCANCEL);
}

// "folder/*.epr" proposes the folder, not "*.epr" as the name to save under.
TEST(QtHost, FileDialogOpensAPatternsFolderWithTheNameEmpty) {
  // A real temporary folder, so the dialog has a directory it can open.
  QTemporaryDir dir;
  gui::QtHost host;
  FileDialogRequest r;
  r.open = false;
  r.defaultExt = "epr";
  r.filter = "EEPROM Files(*.epr)|*.epr|All(*.*)|*.*||";
  // The pattern stands where a file name would be; the dialog must open its folder and leave the
  // name empty.
  r.fileName = gui::S(dir.path()) + "/*.epr";
  QString shownDir;
  QStringList shownName;
  QTimer::singleShot(0, [&] {
    auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(fd, nullptr);
    shownDir = fd->directory().absolutePath();
    // "fileNameEdit" is the object name Qt gives the name field of its own file dialog widget.
    // Where the dialog is not that widget, the lookup fails and the assertion ends the lambda.
    auto* nameEdit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameEdit, nullptr);
    shownName << nameEdit->text();
    // Rejecting makes FileDialog return false.
    fd->reject();
  });
  std::string path;
  EXPECT_FALSE(host.FileDialog(r, path));
  EXPECT_EQ(shownDir, dir.path());
  // Exactly one text was collected, and it is empty: the pattern was not proposed as the name.
  EXPECT_EQ(shownName, QStringList{QString()});
}

TEST(QtHost, FileDialogTakesFilterDefaultExtensionAndProposedName) {
  QTemporaryDir dir;
  gui::QtHost host;
  const std::string folder = gui::S(dir.path());
  FileDialogRequest r;
  r.open = false;
  r.defaultExt = "bal";
  r.filter = "BalancingCoefFiles(*.bal)|*.bal|All(*.*)|*.*||";
  // A proposed name without an extension, in the temporary folder that the dialog must show.
  r.fileName = folder + "/probe1";
  QStringList filters;
  QString suffix, shownDir;
  QTimer::singleShot(0, [&] {
    auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(fd, nullptr);
    filters = fd->nameFilters();
    suffix = fd->defaultSuffix();
    shownDir = fd->directory().absolutePath();
    // Picks another name, again without an extension; the host must add "bal" to it.
    fd->selectFile(QStringLiteral("probe7"));
    static_cast<QDialog*>(fd)->accept();  // as the Save button does
  });
  std::string path;
  ASSERT_TRUE(host.FileDialog(r, path));
  EXPECT_EQ(filters, (QStringList{"BalancingCoefFiles (*.bal)", "All (*)"}));
  EXPECT_EQ(suffix, "bal");
  EXPECT_EQ(shownDir, dir.path());
  EXPECT_EQ(path, folder + "/probe7.bal") << "the default extension is added to a name without one";

  // A second run is cancelled. The null check keeps the lambda from touching a widget when no file
  // dialog is active.
  QTimer::singleShot(0, [] {
    if (auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) fd->reject();
  });
  // Preset so the check can show that a cancelled dialog leaves the path as it was.
  path = "unchanged";
  EXPECT_FALSE(host.FileDialog(r, path));
  EXPECT_EQ(path, "unchanged");
}

// A small progress dialog for the modeless tests: a text (1005), a progress bar (1003) and a
// Cancel button. The tests open it with Create, as a modeless window.
class ProgressWindow : public Dialog {
 public:
  ProgressWindow() : Dialog(102, "Progress") {
    SetLayout(lay::Column({lay::Static(1005, "Now Scanning, Please Wait..."), lay::Progress(1003),
                           lay::ButtonRow({lay::Button(IDCANCEL, "Cancel")})}));
  }
  // Set by OnCancel, so a test can see that Cancel reached the dialog object.
  int cancel = 0;

 protected:
  // Cancel only sets the flag, so pressing it leaves the window open, as the first modeless test
  // checks.
  void OnCancel() override { cancel = 1; }
};

TEST(QtHost, ModelessWindowTakesInputWhileItsOwnerIsDisabled) {
  gui::QtHost host;
  Dialog owner(134, "Probe List");
  owner.SetLayout(lay::Column({lay::Report(1009), lay::ButtonRow({lay::Button(IDCANCEL, "Close")})}));
  int ownerClicks = 0;
  owner.OnClick(IDCANCEL, [&] { ++ownerClicks; });
  ProgressWindow prog;
  // The hook runs once the owner's modal window is up, inside its modal loop, so the whole
  // exchange happens while DoModal blocks.
  host.onModalShown = [&](Dialog& d, gui::DialogWindow& w) {
    // Created with the running owner as its owner, which makes the owner's window the parent of
    // the progress window.
    ASSERT_TRUE(prog.Create(&d));
    // Disabling the owner mirrors a program running a loop under a progress window.
    d.EnableWindow(false);
    gui::DialogWindow* pw = host.WindowOf(&prog);
    ASSERT_NE(pw, nullptr);
    EXPECT_TRUE(pw->isVisible());
    EXPECT_EQ(pw->parentWidget(), &w);
    // Lets the host handle what is waiting before the simulated clicks.
    host.HandleWaitingMessages();
    QTest::mouseClick(w.Main().WidgetFor(IDCANCEL), Qt::LeftButton);
    EXPECT_EQ(ownerClicks, 0) << "the disabled owner takes no clicks";
    QTest::mouseClick(pw->Main().WidgetFor(IDCANCEL), Qt::LeftButton);
    EXPECT_EQ(prog.cancel, 1);
    EXPECT_TRUE(pw->isVisible()) << "Cancel leaves the progress window open";
    // DestroyWindow takes the window away: WindowOf finds none for prog afterwards.
    prog.DestroyWindow();
    EXPECT_EQ(host.WindowOf(&prog), nullptr);
    d.EnableWindow(true);
    // The owner is enabled again first; EndDialog(IDOK) then makes DoModal return IDOK.
    d.EndDialog(IDOK);
  };
  EXPECT_EQ(owner.DoModal(), IDOK);
}

// A value list window: "Close" only hides it; the next values show it again.
class ValueList : public Dialog {
 public:
  ValueList() : Dialog(184, "Measuring Value List") {
    SetLayout(lay::Column({lay::Report(1225).Style(style::FullRowSelect | style::GridLines),
                           lay::ButtonRow({lay::Button(IDCANCEL, "Close")})}));
  }

 protected:
  bool OnInitDialog() override {
    // Column 0 gets width 0, so the view hides it; the values go in columns 1 and 2.
    List(1225).InsertColumn(0, "", 0);
    List(1225).InsertColumn(1, "No", 60, Align::Right);
    List(1225).InsertColumn(2, "Measuring Value", 100, Align::Right);
    return true;
  }
  // Close only hides: the dialog stays open and keeps its rows for the next ShowWindow.
  void OnCancel() override { ShowWindow(false); }
};

TEST(QtHost, ModelessWindowHidesAndShowsAgainWithItsRows) {
  gui::QtHost host;
  ValueList list;
  // Created without an owner, as a free modeless window.
  ASSERT_TRUE(list.Create(nullptr));
  gui::DialogWindow* w = host.WindowOf(&list);
  ASSERT_NE(w, nullptr);
  auto* view = qobject_cast<QTableView*>(w->Main().WidgetFor(1225));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isColumnHidden(0)) << "a column of width 0 is not shown";
  EXPECT_FALSE(view->isColumnHidden(1));
  // A row added after opening reaches the view only at the flush that follows.
  list.List(1225).InsertItem(0, "");
  list.List(1225).SetItemText(0, 1, "Average");
  gui::Binder::FlushAll();
  EXPECT_TRUE(w->isVisible());
  QTest::mouseClick(w->Main().WidgetFor(IDCANCEL), Qt::LeftButton);
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(list.IsOpen());
  // ShowWindow reaches the widget at the flush, and the row added earlier is still there.
  list.ShowWindow(true);
  gui::Binder::FlushAll();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(view->model()->rowCount(), 1);
  list.DestroyWindow();
  EXPECT_FALSE(list.IsWindowVisible());
}

TEST(QtHost, AModelessWindowClosesWithItsDialogObject) {
  gui::QtHost host;
  // QPointer turns null when its widget is deleted, so it can tell whether the window outlived the
  // dialog object.
  QPointer<gui::DialogWindow> w;
  {
    // prog lives only in this block; its end must take its window along.
    ProgressWindow prog;
    ASSERT_TRUE(prog.Create(nullptr));
    w = host.WindowOf(&prog);
    ASSERT_FALSE(w.isNull());
  }
  EXPECT_TRUE(w.isNull()) << "the window went with the dialog object";
  gui::Binder::FlushAll();  // no binder of the gone dialog is left to flush
}

TEST(QtHost, AModelessWindowOutlivesTheModalOneItWasOpenedOver) {
  gui::QtHost host;
  Dialog owner(134, "Probe List");
  owner.SetLayout(lay::ButtonRow({lay::Button(IDCANCEL, "Close")}));
  ProgressWindow prog;
  host.onModalShown = [&](Dialog& d, gui::DialogWindow&) {
    ASSERT_TRUE(prog.Create(&d));
    // Ending the owner from inside its own modal hook makes DoModal return at once, with the
    // progress window still open.
    d.EndDialog(IDCANCEL);  // the owner ends while the progress window stays
  };
  owner.DoModal();
  // Clearing the hook keeps it, and the references it captured, from running in another modal loop
  // on this host.
  host.onModalShown = nullptr;
  QPointer<gui::DialogWindow> w = host.WindowOf(&prog);
  ASSERT_FALSE(w.isNull());
  EXPECT_TRUE(w->isVisible());
  // A text set after the owner has gone still reaches the window at the flush.
  prog.Ctl(1005).SetText("still here");
  gui::Binder::FlushAll();
  QTest::mouseClick(w->Main().WidgetFor(IDCANCEL), Qt::LeftButton);
  EXPECT_EQ(prog.cancel, 1);
  prog.DestroyWindow();
  EXPECT_TRUE(w.isNull());
}

TEST(QtHost, AModelessWindowThatGoesWithTheMainWindowIsClosedForItsDialog) {
  // The main window goes first at the program's end, taking a modeless
  // window over it along; the dialog object is closed and its own end later
  // finds nothing to delete.
  gui::QtHost host;
  // prog is declared outside the block, so it outlives the main widget and sees its window go
  // first.
  ProgressWindow prog;
  QPointer<gui::DialogWindow> w;
  {
    QWidget main;
    // With a main window set, a modeless window created without an owner gets the main window as
    // its parent.
    host.SetMainWindow(&main);
    main.show();
    ASSERT_TRUE(prog.Create(nullptr));
    w = host.WindowOf(&prog);
    ASSERT_FALSE(w.isNull());
    EXPECT_EQ(w->parentWidget(), &main);
    // The main window is unset before it is destroyed at the block's end. Qt then deletes its
    // child windows with it, the progress window among them.
    host.SetMainWindow(nullptr);
  }
  EXPECT_TRUE(w.isNull());
  // The dialog object notices its window went and counts as closed.
  EXPECT_FALSE(prog.IsOpen());
  EXPECT_EQ(host.WindowOf(&prog), nullptr);
  prog.DestroyWindow();  // nothing left: no crash
  gui::Binder::FlushAll();
}

TEST(QtHost, PrintsPagesToPdf) {
  QTemporaryDir dir;
  gui::QtHost host;
  // printToPdf sends the job to this file instead of a printer, so the output can be read back.
  host.printToPdf = dir.filePath("chart.pdf");
  PrintJob job;
  job.title = "Chart";
  job.pageCount = 2;
  job.landscape = true;
  std::vector<Size> sizes;
  // Called once per page with a zero-based page number; the sizes show what the canvas reports for
  // each page.
  job.paint = [&](Canvas& c, int page) {
    sizes.push_back(c.GetSize());
    // The font's second value is DotsPerInch()/4, so it scales with the resolution of the surface.
    c.SetFont({"Arial", c.DotsPerInch() / 4, 700, false, 0});
    c.TextOut(100, 100, "Page " + std::to_string(page + 1));
    c.Rectangle({50, 50, c.GetSize().cx - 50, c.GetSize().cy - 50});
  };
  ASSERT_TRUE(host.Print(job));
  ASSERT_EQ(sizes.size(), 2u);
  // A landscape page is wider than tall.
  EXPECT_GT(sizes[0].cx, sizes[0].cy) << "landscape";
  QFile f(host.printToPdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray pdf = f.readAll();
  EXPECT_TRUE(pdf.startsWith("%PDF"));
  // Counting "/Type /Page" followed by a line end or a space counts page objects only. It leaves
  // out "/Type /Pages", whose next character is 's'.
  EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 2);
}

// The extent of non-white pixels in an image.
QRect Ink(const QImage& img) {
  // Starts null. Uniting a null rectangle with a pixel gives that pixel, and an all-white image
  // returns the null rectangle.
  QRect r;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != qRgb(255, 255, 255)) r |= QRect(x, y, 1, 1);
  return r;
}

TEST(QtCanvas, TextAlignsAndTurnsAboutItsReferencePoint) {
  struct Case {
    unsigned align;
    int escapement;
    std::function<void(const QRect&)> check;
  };
  // Each case writes at 100,100 of a white 200x200 image and checks where the ink falls. Left-top
  // puts the text right of and below the point, right-bottom left of and above it, and centred
  // alignment around it.
  const Case cases[] = {
      {align::Left | align::Top, 0, [](const QRect& r) { EXPECT_GE(r.left(), 100); EXPECT_GE(r.top(), 100); }},
      {align::Right | align::Bottom, 0, [](const QRect& r) { EXPECT_LE(r.right(), 100); EXPECT_LE(r.bottom(), 100); }},
      {align::Center | align::VCenter, 0,
       [](const QRect& r) {
         EXPECT_LT(r.left(), 100);
         EXPECT_GT(r.right(), 100);
         EXPECT_LT(r.top(), 100);
         EXPECT_GT(r.bottom(), 100);
       }},
      {align::Left | align::Bottom, 900,
       [](const QRect& r) {
         EXPECT_GT(r.height(), r.width()) << "turned upright";
         EXPECT_LE(r.bottom(), 101);
         EXPECT_LE(r.right(), 101);
       }},
  };
  for (const auto& c : cases) {
    QImage img(200, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
      // The painter lives in a block, so painting ends before Ink reads the image.
      QPainter p(&img);
      // The canvas gets the painter, the surface size and 96 dots per inch.
      gui::QtCanvas canvas(p, {200, 200}, 96);
      canvas.SetFont({"Arial", 16, 400, false, c.escapement});
      canvas.SetTextAlign(c.align);
      canvas.TextOut(100, 100, "Moisture");
    }
    // Names the alignment of a failing case in its message.
    SCOPED_TRACE(c.align);
    c.check(Ink(img));
  }
}

TEST(QtCanvas, ScaleMapsAWindowPictureOntoALargerSurface) {
  QImage img(400, 300, QImage::Format_RGB32);
  img.fill(Qt::white);
  Size scaled;
  {
    QPainter p(&img);
    gui::QtCanvas canvas(p, {400, 300}, 96);
    // Scaling 2 by 1.5 on a 400x300 image leaves a 200x200 picture in window units. The rectangle
    // 10..110 then lands at 20..220 across and 15..165 down.
    canvas.SetScale(2.0, 1.5);
    scaled = canvas.GetSize();
    canvas.SetPen(Rgb(0, 0, 0), 1);
    // With no brush only the outline is ink, so Ink's extent is the rectangle's edges.
    canvas.SetNullBrush();
    canvas.Rectangle({10, 10, 110, 110});
  }
  EXPECT_EQ(scaled, (Size{200, 200})) << "the picture keeps drawing in window units";
  const QRect ink = Ink(img);
  EXPECT_NEAR(ink.left(), 20, 1);
  // The right and bottom edges get 2 pixels of leeway for where a scaled one-pixel pen falls.
  EXPECT_NEAR(ink.right(), 220, 2);
  EXPECT_NEAR(ink.top(), 15, 1);
  EXPECT_NEAR(ink.bottom(), 165, 2);
}

}  // namespace
