// Dialogs 209 to 212 and 191 through real widgets on the offscreen platform:
// every control the logic uses has its widget, nothing overlaps, and a click
// on a real button does its work. Screenshots go to the build's shots folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>

#include <functional>

#include "sdi12/SDI12Command.h"
#include "sdi12/SDI12ExtCommand.h"
#include "sdi12/SDI12ProbeList.h"
#include "sdi12/SDI12Test.h"
#include "sdi12/SDI12AddressOneTest.h"
#include "sdi12/tests/Sdi12Bench.h"
#include "gui/testing/BoxRecordingHost.h"
#include "gui/tests/Shots.h"

namespace {

using sdi12::testing::Sdi12Bench;

// Runs a dialog under a recording host. While it is shown, the hook checks that each control has a
// widget, that the layout is tidy and that the title matches. It then clicks clickId (0 means no
// click), runs check and saves the shot before closing with IDCANCEL. Afterwards the hook must
// have run and no message box may have appeared.
void Show(ui::Dialog& dlg, const std::string& title, const std::string& shot, int clickId,
          const std::function<void(ui::Dialog&)>& check) {
  gui::testing::BoxRecordingHost host;
  bool shown = false;
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    shown = true;
    for (int id : d.ControlOrder()) EXPECT_NE(w.Main().WidgetFor(id), nullptr) << shot << " control " << id;
    gui::test::ExpectTidy(w);
    EXPECT_EQ(w.windowTitle().toStdString(), title);
    if (clickId != 0) {
      auto* button = qobject_cast<QAbstractButton*>(w.Main().WidgetFor(clickId));
      EXPECT_NE(button, nullptr) << shot;
      if (button) button->click();
      QApplication::processEvents();
    }
    check(d);
    gui::test::SaveShot(w, shot);
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  EXPECT_TRUE(shown) << shot;
  // Shows the first box text when there is one, to explain the failure.
  EXPECT_TRUE(host.boxes.empty()) << shot << ": " << (host.boxes.empty() ? "" : host.boxes.front());
}

TEST(QtSdi12Dialogs, EachDialogRendersAndItsButtonsWork) {
  // Two probes, serial 31001 at address 1 and serial 31005 at address 5.
  Sdi12Bench t({"31001@1", "31005@5"});
  t.config.PortIndex = 2;
  {
    CSDI12ProbeList list(t.config, t.bus);
    Show(list, "Probe List with SDI-12", "dialog211-sdi12-probe-list", CSDI12ProbeList::IDC_SCAN, [](ui::Dialog& d) {
      // The scan lists both probes.
      EXPECT_EQ(d.List(CSDI12ProbeList::IDC_LIST).GetItemCount(), 2);
      EXPECT_TRUE(d.HasMenu());
    });
  }
  // The remaining dialogs run with the bench's SDI-12 port opened.
  t.OpenSdi12();
  {
    CSDI12Command cmd(t.bus, t.config, '5');
    Show(cmd, "SDI-12 Command", "dialog209-sdi12-command", CSDI12Command::IDC_SEND_ID, [](ui::Dialog& d) {
      // Identification of the probe at 5 shows its serial.
      EXPECT_NE(d.GetDlgItemText(CSDI12Command::IDC_ID_RESULT).find("31005"), std::string::npos);
    });
  }
  {
    CSDI12ExtCommand ext(t.bus, t.config, '5');
    Show(ext, "SDI-12 Extended Command", "dialog210-sdi12-extended-command", CSDI12ExtCommand::IDC_GET_PROTOCOL,
         [](ui::Dialog& d) { EXPECT_EQ(d.GetDlgItemText(CSDI12ExtCommand::IDC_PROTOCOL_RESULT), "SDI-12"); });
  }
  {
    CSDI12Test test(t.bus, t.config);
    Show(test, "SDI-12 Test", "dialog212-sdi12-test", CSDI12Test::IDC_SINGLE, [](ui::Dialog& d) {
      EXPECT_EQ(d.List(CSDI12Test::IDC_LIST).GetItemCount(), 2);
      // Both probes are listed after a single measurement, in nine columns.
      EXPECT_EQ(d.List(CSDI12Test::IDC_LIST).GetColumnCount(), 9);
    });
  }
  {
    t.bus.m_SysPara[0].ProbeName[18] = '1';
    CSDI12AddressOneTest addr1(t.bus, t.config);
    Show(addr1, "SDI12 Test with Address 1", "dialog191-sdi12-test-address1", CSDI12AddressOneTest::IDC_MEASURE,
         [](ui::Dialog& d) { EXPECT_EQ(d.List(CSDI12AddressOneTest::IDC_RESULT).GetItemCount(), 1); });
  }
}

}  // namespace
