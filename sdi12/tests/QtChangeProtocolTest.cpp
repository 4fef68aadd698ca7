// Dialog 213 through real widgets on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include "sdi12/ChangeProtocol.h"
#include "gui/testing/BoxRecordingHost.h"
#include "kit/testing/SimProbeBus.h"
#include "gui/tests/Shots.h"

namespace {

using kit::testing::SimProbeBus;

TEST(QtChangeProtocol, SwitchesByClicking) {
  SimProbeBus t;
  gui::testing::BoxRecordingHost host;
  CChangeProtocol dlg(t.bus, 30000);
  // The question before the switch is answered Yes.
  host.answerBox = [&](const ui::MessageBoxRequest& r) {
    host.boxes.push_back(r.text);
    return r.buttons == ui::Buttons::YesNo ? int(ui::IDYES) : int(ui::IDOK);
  };
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    // Every control the logic uses must have a real widget.
    for (int id : d.ControlOrder()) EXPECT_NE(w.Main().WidgetFor(id), nullptr) << id;
    gui::test::ExpectTidy(w);
    EXPECT_EQ(w.windowTitle().toStdString(), "Change to SDI-12");
    qobject_cast<QPushButton*>(w.Main().WidgetFor(CChangeProtocol::IDC_CHANGE))->click();
    // Lets the click's work and the message boxes it raises run before the screenshot is taken.
    QApplication::processEvents();
    gui::test::SaveShot(w, "dialog213-change-to-sdi12");
    // Closes the dialog so DoModal returns.
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  EXPECT_TRUE(t.Probe().Sdi12Pending());
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[0], CChangeProtocol::Question(30000));
  // rfind with position 0 is a starts-with check on the success text.
  EXPECT_EQ(host.boxes[1].rfind("The protocol has been changed to SDI-12.\n", 0), 0u);
}

}  // namespace
