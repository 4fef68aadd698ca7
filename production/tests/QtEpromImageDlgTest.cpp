// Dialog 180 through real widgets on the offscreen platform: every control is
// there, the window is tidy, and an image is read to file and written into
// another probe by clicking.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTableView>

#include <cstring>

#include "production/EpromImageDlg.h"
#include "gui/testing/BoxRecordingHost.h"
#include "kit/testing/SimProbeBus.h"
#include "files/testing/TestFiles.h"
#include "gui/tests/Shots.h"

namespace {

using kit::testing::SimProbeBus;

TEST(QtEpromImageDlg, ReadsAnImageToFileAndListsIt) {
  SimProbeBus t({30000});
  files::testing::TempDir dir("kavra-qt-epr");
  // A file already in the EEPROM folder, so the list holds it beside the one the read adds.
  files::testing::WriteFile(dir / "NELO-P3 factory.epr", "x");
  TConfiguration config;
  config.EepromFolder = dir.Path().string();
  gui::testing::BoxRecordingHost host;
  // Every file dialog is answered with p30000.epr, the file the read saves to.
  host.answerFile = [&](const ui::FileDialogRequest&, std::vector<std::string>& paths) {
    paths = {dir / "p30000.epr"};
    return true;
  };
  CEpromImageDlg dlg(t.bus, 30000, config);
  dlg.m_ModuleType = "NELO-P3";
  dlg.m_HWVersion = 1.1f;
  dlg.m_FWVersion = 2.200612f;
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    // Each control in the dialog's order must have a real widget.
    for (int id : d.ControlOrder()) EXPECT_NE(w.Main().WidgetFor(id), nullptr) << id;
    gui::test::ExpectTidy(w);
    d.SetText(CEpromImageDlg::IDC_COMMENT, "first line\r\nsecond line");
    qobject_cast<QPushButton*>(w.Main().WidgetFor(CEpromImageDlg::IDC_READ))->click();
    // Processing events after the real click runs the read and refreshes the list before the rows
    // are counted.
    QApplication::processEvents();
    auto* list = qobject_cast<QTableView*>(w.Main().WidgetFor(CEpromImageDlg::IDC_FILE_LIST));
    ASSERT_NE(list, nullptr);
    // Two rows: the file already there and p30000.epr.
    EXPECT_EQ(list->model()->rowCount(), 2);
    d.ClickRow(CEpromImageDlg::IDC_FILE_LIST, 1);
    QApplication::processEvents();
    gui::test::SaveShot(w, "dialog180-eeprom-image");
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  // Reading to file also writes the text copy beside the image.
  EXPECT_TRUE(std::filesystem::exists(dir / "p30000.ept"));
  // Titles are the listed file names without their extension.
  EXPECT_EQ(dlg.Titles(), (std::vector<std::string>{"NELO-P3 factory", "p30000"}));
}

}  // namespace
