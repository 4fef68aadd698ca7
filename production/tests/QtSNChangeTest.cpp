// Dialog 163 through real widgets on the offscreen platform: every control is
// there, the window is tidy, and a new number is set by typing and clicking.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "production/SNChange.h"
#include "gui/testing/BoxRecordingHost.h"
#include "kit/testing/SimProbeBus.h"
#include "gui/tests/Shots.h"

namespace {

using kit::testing::SimProbeBus;

// The only box recorded is the success notice, so an error box from any step would make the final
// comparison fail.
TEST(QtSNChange, SetsTheNumberByTypingAndClicking) {
  SimProbeBus t;
  gui::testing::BoxRecordingHost host;
  int row = 0;
  CSNChange dlg(t.bus, 30000, row);
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    for (int id : d.ControlOrder()) EXPECT_NE(w.Main().WidgetFor(id), nullptr) << id;
    gui::test::ExpectTidy(w);
    auto* now = qobject_cast<QLineEdit*>(w.Main().WidgetFor(CSNChange::IDC_NOW_SN));
    auto* edit = qobject_cast<QLineEdit*>(w.Main().WidgetFor(CSNChange::IDC_NEW_SN));
    ASSERT_TRUE(now && edit);
    // The current number is shown in a disabled edit, so only the new-number edit takes input.
    EXPECT_FALSE(now->isEnabled());
    edit->setText(QStringLiteral("31337"));
    // Qt emits textEdited only for edits made by the user, not for setText, so the test emits it
    // to let the dialog see the text as typed.
    emit edit->textEdited(edit->text());
    qobject_cast<QPushButton*>(w.Main().WidgetFor(CSNChange::IDC_SET_SN))->click();
    QApplication::processEvents();
    // After the click the disabled edit shows the number just written.
    EXPECT_EQ(now->text().toStdString(), "31337");
    gui::test::SaveShot(w, "dialog163-change-serial-number");
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  EXPECT_EQ(t.Probe().SerialNo(), 31337u);
  EXPECT_EQ(host.boxes, (std::vector<std::string>{"Serial number is set successfully!"}));
}

}  // namespace
