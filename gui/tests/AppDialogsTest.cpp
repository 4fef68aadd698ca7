// Every dialog of the program built so far, opened through real widgets:
// each control its logic addresses exists, the window is tidy, and a
// screenshot is kept for a look.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <cstring>

#include "shell/AboutDlg.h"
#include "kit/Configuration.h"
#include "shell/MainFrame.h"
#include "shell/ModulelistDialog.h"
#include "kit/PageSheet.h"
#include "kit/ProgDlg.h"
#include "kit/QRBBus.h"
#include "gui/QtHost.h"
#include "gui/Renderer.h"
#include "kit/Tips.h"
#include "gui/tests/Shots.h"

namespace {

// The main window of a program started without configuration files, shown
// on the host as the program shows it; taken off the host at the end.
struct ShownMainWindow {
  // The window is put on the host before OnCreate runs, so anything start-up shows already has a
  // main window. The frame is declared before main, so it is built first even though the
  // initializer list names only host and main.
  explicit ShownMainWindow(gui::QtHost& h) : host(h), main(frame) {
    host.SetMainWindow(&main);
    frame.OnCreate();
    main.ShowCentered();
  }
  // Taking the window off the host before the members are destroyed means the host is never left
  // holding a destroyed window.
  ~ShownMainWindow() { host.SetMainWindow(nullptr); }
  gui::QtHost& host;
  // With a start-up path that does not exist, the frame starts without configuration files.
  CMainFrame frame{TStartupPaths{"/nonexistent/", {}, {}, {}}};
  gui::FrameWindow main;
};

// Opens `dlg` modally, checks it and its pages, keeps a screenshot, closes it.
void OpenAndCheck(gui::QtHost& host, ui::Dialog& dlg, const std::string& shot,
                  std::function<void(gui::DialogWindow&)> more = {}) {
  // The flag proves the hook ran. If DoModal returned without ever showing the dialog, the check
  // at the end fails.
  bool shown = false;
  // Every check runs inside this hook, while the dialog is up; the hook ends the dialog itself so
  // that DoModal returns.
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    shown = true;
    QApplication::setActiveWindow(&w);
    for (int id : d.ControlOrder()) EXPECT_NE(w.Main().WidgetFor(id), nullptr) << shot << ": control " << id;
    if (d.IsPropertySheet()) {
      auto& sheet = static_cast<ui::PropertySheet&>(d);
      for (int i = 0; i < sheet.GetPageCount(); ++i) {
        ui::Dialog* page = sheet.GetPage(i);
        gui::Binder* b = w.PageBinder(page);
        // An ASSERT in a lambda returns only from the lambda, so a page without a binder skips the
        // rest of the hook.
        ASSERT_NE(b, nullptr) << shot << ": page " << i;
        for (int id : page->ControlOrder()) EXPECT_NE(b->WidgetFor(id), nullptr) << shot << ": page control " << id;
      }
    }
    if (more) more(w);
    gui::test::ExpectTidy(w);
    gui::test::SaveShot(w, shot);
    // Page 0 is already covered by the shot above, so the loop starts at 1 and switches tabs. The
    // pages are saved as shot-1, shot-2 and so on.
    if (d.IsPropertySheet()) {
      // The other pages too.
      auto& sheet = static_cast<ui::PropertySheet&>(d);
      for (int i = 1; i < sheet.GetPageCount(); ++i) {
        w.Tabs()->setCurrentIndex(i);
        gui::test::ExpectTidy(w);
        gui::test::SaveShot(w, shot + "-" + std::to_string(i));
        EXPECT_TRUE(sheet.GetPage(i)->MissingControls().empty()) << shot << " page " << i;
      }
    }
    // Cancel closes the modal loop, so DoModal returns without applying anything.
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  // The hook is cleared so later modals on the same host are not checked by a lambda whose
  // captures are gone.
  host.onModalShown = nullptr;
  EXPECT_TRUE(shown) << shot;
  EXPECT_TRUE(dlg.MissingControls().empty()) << shot;
}

TEST(AppDialogs, ConfigurationSheetFullAndRestricted) {
  gui::QtHost host;
  // Any message box that opens, or the configuration shows, is answered with OK at once.
  host.answerBox = [](const ui::MessageBoxRequest&) { return ui::IDOK; };
  // The same sheet is run twice: full mode shows five tabs, restricted mode three.
  for (int restricted : {0, 1}) {
    TConfiguration config = TConfiguration::AtConstruction("/opt/kavratool/");
    config.RestrictedMode = restricted;
    config.PortIndex = 2;
    config.PortChoice = 1;
    CPageSheet sheet(config);
    OpenAndCheck(host, sheet, restricted ? "configuration-restricted" : "configuration",
                 [&](gui::DialogWindow& w) { EXPECT_EQ(w.Tabs()->count(), restricted ? 3 : 5); });
  }
}

TEST(AppDialogs, ProbeListWithProbes) {
  gui::QtHost host;
  host.answerBox = [](const ui::MessageBoxRequest&) { return ui::IDOK; };
  CQRBBus bus;
  TConfiguration config = TConfiguration::AtConstruction("/opt/kavratool/");
  const char* names[] = {"TRIME-PICO64", "TRIME-PICO32", "TRIME-PICO IPH"};
  for (int i = 0; i < 3; ++i) {
    TSysPara& p = bus.m_SysPara[i];
    // Three different serial numbers are made: 30001, 31235 and 32469.
    p.SerialNo = 30001u + static_cast<uint32_t>(i) * 1234u;
    p.HWVersion = 1.5f;
    p.FWVersion = 1.140604f;
    p.ResetBaudrate = 96;
    std::strncpy(p.ProbeName, names[i], sizeof p.ProbeName - 1);
  }
  bus.m_ProbeCount = 3;
  for (bool restricted : {false, true}) {
    CModulelistDialog list(bus, config);
    list.m_bRestricted = restricted;
    OpenAndCheck(host, list, restricted ? "probe-list-restricted" : "probe-list", [&](gui::DialogWindow& w) {
      ASSERT_NE(w.Menu(), nullptr) << "the menu attached to the probe list";
      // The list with id 1009 holds one row for each of the m_ProbeCount probes.
      EXPECT_EQ(list.List(1009).GetItemCount(), 3);
    });
  }
}

// The same dialog object is opened twice: Return in the probe table ends it with OK, Escape with
// Cancel.
TEST(AppDialogs, EnterInTheProbeListClosesItWithOK) {
  gui::QtHost host;
  CQRBBus bus;
  bus.m_SysPara[0].SerialNo = 30001;
  bus.m_ProbeCount = 1;
  TConfiguration config = TConfiguration::AtConstruction("/opt/kavratool/");
  CModulelistDialog list(bus, config);
  host.onModalShown = [&](ui::Dialog&, gui::DialogWindow& w) {
    QApplication::setActiveWindow(&w);
    auto* view = qobject_cast<QTableView*>(w.Main().WidgetFor(1009));
    ASSERT_NE(view, nullptr);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Return);
  };
  EXPECT_EQ(list.DoModal(), ui::IDOK);
  host.onModalShown = [&](ui::Dialog&, gui::DialogWindow& w) {
    QApplication::setActiveWindow(&w);
    QTest::keyClick(w.Main().WidgetFor(1009), Qt::Key_Escape);
  };
  EXPECT_EQ(list.DoModal(), ui::IDCANCEL);
  host.onModalShown = nullptr;
}

TEST(AppDialogs, MainWindowMenusAndAboutThroughTheMenu) {
  gui::QtHost host;
  host.answerBox = [](const ui::MessageBoxRequest&) { return ui::IDOK; };
  ShownMainWindow shown(host);
  gui::FrameWindow& main = shown.main;
  EXPECT_EQ(main.windowTitle(), "Kavra Tool");
  QStringList bar;
  for (QAction* a : main.menuBar()->actions()) bar << a->text();
  // The menu bar's order matters below: index 1 is Bus and index 2 is Help.
  EXPECT_EQ(bar, (QStringList{"&Exit", "Bus", "&Help"}));
  QStringList bus;
  for (QAction* a : main.menuBar()->actions()[1]->menu()->actions()) bus << a->text();
  // The empty text is a separator between the scan items and the traffic items.
  EXPECT_EQ(bus, (QStringList{"Configuration", "Scan Probes with QRB Protocol", "Scan Probes with SDI-12 Protocol", "",
                              "Bus Traffic", "Echo Recognition"}));
  int aboutShown = 0;
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    EXPECT_EQ(d.ResourceId(), 100);
    ++aboutShown;
    QApplication::setActiveWindow(&w);
    QTest::keyClick(&w, Qt::Key_Return);
  };
  // The first Help item opens the About box (resource 100); the hook closes it with Return.
  main.menuBar()->actions()[2]->menu()->actions()[0]->trigger();
  // Up to five passes of the event loop allow the dialog to open from a queued event rather than
  // from within trigger().
  for (int i = 0; i < 5 && !aboutShown; ++i) QApplication::processEvents();
  EXPECT_EQ(aboutShown, 1);
  host.onModalShown = nullptr;
  gui::test::SaveShot(main, "main-window");
}

// "Echo Recognition" shows its check mark, ticked at start, and each choice
// of it switches the mark and the program port's echo recognition.
TEST(AppDialogs, EchoRecognitionIsACheckItemOfTheBusMenu) {
  gui::QtHost host;
  host.answerBox = [](const ui::MessageBoxRequest&) { return ui::IDOK; };
  ShownMainWindow shown(host);
  CMainFrame& frame = shown.frame;
  gui::FrameWindow& main = shown.main;
  auto echoItem = [&]() -> QAction* {
    for (QAction* a : main.menuBar()->actions()[1]->menu()->actions())
      if (a->text() == "Echo Recognition") return a;
    return nullptr;
  };
  // The item starts ticked and each trigger toggles it, so the three rounds expect on, off, on.
  for (bool expected : {true, false, true}) {
    SCOPED_TRACE(expected ? "on" : "off");
    // Pending state is flushed to the widgets and events are run before the menu item is read.
    gui::Binder::FlushAll();
    QApplication::processEvents();
    QAction* item = echoItem();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_TRUE(item->isCheckable());
    EXPECT_EQ(item->isChecked(), expected);
    EXPECT_EQ(frame.m_Bus.m_SerialPort.EchoRecognition(), expected);
    item->trigger();
    // Up to five event passes let the toggle reach the serial port before the next round checks
    // it.
    for (int i = 0; i < 5 && frame.m_Bus.m_SerialPort.EchoRecognition() == expected; ++i) QApplication::processEvents();
  }
}

TEST(AppDialogs, AboutBox) {
  gui::QtHost host;
  CAboutDlg about;
  OpenAndCheck(host, about, "about");
}

TEST(AppDialogs, ProgressAndWaitWindows) {
  gui::QtHost host;
  // This main window is shown without OnCreate, unlike ShownMainWindow.
  CMainFrame frame(TStartupPaths{"/nonexistent/", {}, {}, {}});
  gui::FrameWindow main(frame);
  host.SetMainWindow(&main);
  main.ShowCentered();
  CProgDlg prog;
  // Create makes a window without a modal loop, so the test reaches it through WindowOf instead of
  // a modal hook.
  ASSERT_TRUE(prog.Create(&frame));
  prog.SetStatus("Now Scanning, Please Wait...");
  prog.SetRange(1, 10);
  prog.SetStep(2);
  prog.SetPos(1);
  // Range 1 to 10, step 2, position 1, then StepIt leaves the position at 3.
  prog.StepIt();
  gui::DialogWindow* pw = host.WindowOf(&prog);
  ASSERT_NE(pw, nullptr);
  // Flushing sends the status and position to the widgets before they are checked and
  // photographed.
  gui::Binder::FlushAll();
  for (int id : prog.ControlOrder()) EXPECT_NE(pw->Main().WidgetFor(id), nullptr) << "progress control " << id;
  gui::test::ExpectTidy(*pw);
  gui::test::SaveShot(*pw, "progress");
  prog.DestroyWindow();
  CTips tips;
  ASSERT_TRUE(tips.Create(&frame));
  gui::DialogWindow* tw = host.WindowOf(&tips);
  ASSERT_NE(tw, nullptr);
  gui::test::SaveShot(*tw, "please-wait");
  tips.DestroyWindow();
  // The missing-control record is read after DestroyWindow, so it covers the whole life of the
  // window.
  EXPECT_TRUE(prog.MissingControls().empty());
  // The window comes off the host before main and frame go out of scope.
  host.SetMainWindow(nullptr);
}

}  // namespace
