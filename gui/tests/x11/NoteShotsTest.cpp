// Pictures of the program's first-day fixes as a user sees them on an X
// server, each window taken by its id with ImageMagick's import, and what
// each picture must show checked on the widgets: the line of a serial number
// folder's first use, the box and read-only view where no text editor starts,
// the EEPROM dialog's read-only module fields, and the question before a
// probe is switched to SDI-12.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/TextViewDlg.h"
#include "files/TxtFile.h"
#include "params/GetSetPara.h"
#include "gui/QtHost.h"
#include "gui/Renderer.h"
#include "kit/Configuration.h"
#include "kit/QRBBus.h"
#include "production/EpromImageDlg.h"
#include "production/SNDatabase.h"
#include "sdi12/ChangeProtocol.h"
#include "shell/ModulelistDialog.h"
#include "sim/Bus.h"
#include "sim/SimLine.h"
#include "gui/tests/x11/XServer.h"

namespace {

namespace fs = std::filesystem;
using gui::xtest::ImportShot;

// A host without a text editor, whose message boxes are shown, taken by
// their id and then answered with `answer` (the box's default when 0).
class ShotHost : public gui::QtHost {
 public:
  ShotHost() {
    onWindowShown = [this](QWidget& w) {
      auto* box = dynamic_cast<QMessageBox*>(&w);
      if (!box || names.empty()) return;
      const std::string name = names.front();
      names.erase(names.begin());
      QTimer::singleShot(300, box, [this, box, name] {
        texts.push_back(box->text().toStdString());
        ImportShot(*box, name);
        QAbstractButton* b = answer ? box->button(answer) : box->defaultButton();
        if (b) b->click();
        else box->reject();
      });
    };
  }
  bool OpenInEditor(const std::string&) override { return false; }
  std::vector<std::string> names;  // shot names of the next boxes
  std::vector<std::string> texts;  // the boxes taken
  QMessageBox::StandardButton answer = QMessageBox::NoButton;
};

struct VirtualBus {
  explicit VirtualBus(std::vector<uint32_t> probes) {
    for (uint32_t sn : probes) {
      sim::ProbeSetup setup;
      setup.serialNo = sn;
      simBus->AddProbe(setup);
    }
    bus.m_SerialPort.Attach(std::make_unique<sim::SimLine>(simBus, sim::Timing::kVirtual), "sim:shots");
  }
  std::shared_ptr<sim::Bus> simBus = std::make_shared<sim::Bus>(1);
  CQRBBus bus;
};

std::string TempFolder(const std::string& what) {
  const std::string folder = "/tmp/kavra-xshots-" + what + "-" + std::to_string(getpid());
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Item 1: an existing, empty serial number folder says once that its files
// come with the first number, and no "#4001" box.
TEST(NoteShots, EmptySerialNumberFolderSaysItsFilesComeWithTheFirstNumber) {
  ShotHost host;
  const std::string folder = TempFolder("sn");
  host.names = {"item1-serial-number-folder-first-use"};
  auto db = OpenFolderSNDatabase(folder);
  const TSNContent c = db->Load();
  EXPECT_TRUE(c.Readable());
  EXPECT_EQ(host.texts, std::vector<std::string>{ISNDatabase::FirstUseText(folder)});
  fs::remove_all(folder);
}

// Item 4: no editor: a box names the file, then the text is shown read-only.
TEST(NoteShots, NoEditorShowsABoxAndTheTextReadOnly) {
  ShotHost host;
  const std::string folder = TempFolder("view");
  const std::string path = folder + "/Basic30000.bal";
  std::ofstream(path) << ";Basic balancing of probe 30000\n0.000000e+00\n1.000000e+00\n";
  host.names = {"item4-no-editor-box"};
  bool readOnly = false;
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    QWidget* text = w.Main().WidgetFor(CTextViewDlg::IDC_TEXT);
    ASSERT_NE(text, nullptr);
    readOnly = text->property("readOnly").toBool();
    ImportShot(w, "item4-read-only-text-view");
    d.EndDialog(ui::IDCANCEL);
  };
  OpenFileInEditorOrView(path);
  EXPECT_EQ(host.texts, std::vector<std::string>{NoEditorText(path)});
  EXPECT_TRUE(readOnly);
  fs::remove_all(folder);
}

// Item 9: the EEPROM dialog's module fields are read-only and look it: the
// window's face behind their text, not the white of a field to type in.
TEST(NoteShots, EepromModuleInfoLooksReadOnly) {
  ShotHost host;
  VirtualBus v({30000});
  TConfiguration config = TConfiguration::AtConstruction("/tmp/");
  config.EepromFolder = TempFolder("epr");
  CEpromImageDlg dlg(v.bus, 30000, config);
  dlg.m_SerialNo = 30000;
  dlg.m_ModuleType = "NELO-P3";
  dlg.m_HWVersion = 1.1f;
  dlg.m_FWVersion = 2.200612f;
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    auto* shown = qobject_cast<QLineEdit*>(w.Main().WidgetFor(CEpromImageDlg::IDC_SERIAL));
    auto* typed = qobject_cast<QLineEdit*>(w.Main().WidgetFor(CEpromImageDlg::IDC_FOLDER));
    ASSERT_TRUE(shown && typed);
    EXPECT_TRUE(shown->isReadOnly());
    EXPECT_NE(shown->palette().color(QPalette::Base), typed->palette().color(QPalette::Base))
        << "a read-only field looks like one to type in";
    EXPECT_EQ(shown->palette().color(QPalette::Base), w.palette().color(QPalette::Window));
    ImportShot(w, "item9-eeprom-read-only-module-info");
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  fs::remove_all(config.EepromFolder);
}

// Item 9: "Change to SDI-12" asks first; No leaves the probe on the bus.
TEST(NoteShots, ChangeToSdi12AsksFirst) {
  ShotHost host;
  VirtualBus v({30000});
  host.names = {"item9-change-to-sdi12-question"};
  host.answer = QMessageBox::No;
  CChangeProtocol dlg(v.bus, 30000);
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    qobject_cast<QPushButton*>(w.Main().WidgetFor(CChangeProtocol::IDC_CHANGE))->click();
    d.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  EXPECT_EQ(host.texts, std::vector<std::string>{CChangeProtocol::Question(30000)});
  EXPECT_FALSE(v.simBus->Probes()[0]->Sdi12Pending());
}

// Items 6 and 7: the probe list shows each probe's event and mode in full
// at its first size, beside the columns it always had.
TEST(NoteShots, ProbeListShowsEventAndModeColumnsInFull) {
  ShotHost host;
  VirtualBus v({30000, 30001});
  v.simBus->Probes()[1]->Group(sim::kDeviceConfig).Set<uint8_t>(1, 2);  // mode C
  uint16_t count = 0;
  ASSERT_TRUE(v.bus.m_Protocol.ScanModul(&v.bus.m_SerialPort, 96, 30000, 30001, &count, v.bus.m_SysPara));
  v.bus.m_ProbeCount = count;
  TConfiguration config = TConfiguration::AtConstruction("/tmp/");
  CModulelistDialog list(v.bus, config);
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    auto* view = w.findChild<QTableView*>();
    ASSERT_NE(view, nullptr);
    QApplication::processEvents();
    const int columns = view->model()->columnCount();
    ASSERT_GE(columns, 8);
    const int lastRight = view->horizontalHeader()->sectionViewportPosition(columns - 1) +
                          view->horizontalHeader()->sectionSize(columns - 1);
    EXPECT_LE(lastRight, view->viewport()->width()) << "the Mode column is cut off";
    EXPECT_EQ(d.List(CModulelistDialog::IDC_LIST_MODULE).GetItemCount(), 2);
    ImportShot(w, "item6-probe-list-event-and-mode");
    d.EndDialog(ui::IDCANCEL);
  };
  list.DoModal();
}

// Enter typed in the console's Set Data field presses its "Set Parameter"
// (which, with no item chosen, says so): the console stays open with the
// value.
TEST(NoteShots, EnterInTheConsolesSetDataFieldSetsItAndKeepsTheValue) {
  ShotHost host;
  host.names = {"item2-console-enter-sets-data"};
  VirtualBus v({30000});
  CGetSetPara console(v.bus, 30000);
  bool ended = true;
  std::string value;
  host.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    QApplication::setActiveWindow(&w);
    QWidget* field = w.Main().WidgetFor(CGetSetPara::IDC_SET_DATA);
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QApplication::processEvents();
    if (std::system("xdotool type --delay 50 1250 && xdotool key Return") != 0) ADD_FAILURE() << "xdotool";
    // The keys come through the X server: wait for them (a loaded machine may be slow).
    for (int i = 0; i < 100 && d.GetDlgItemText(CGetSetPara::IDC_SET_DATA) != "1250"; ++i) QTest::qWait(50);
    QTest::qWait(200);
    ended = d.Ended();
    value = d.GetDlgItemText(CGetSetPara::IDC_SET_DATA);
    ImportShot(w, "item2-console-enter-keeps-set-data");
    if (!d.Ended()) d.EndDialog(ui::IDCANCEL);
  };
  console.DoModal();
  EXPECT_FALSE(ended) << "Enter closed the console";
  EXPECT_EQ(value, "1250");
  EXPECT_EQ(host.texts, std::vector<std::string>{"#3105,The parameter item is not valid!"});
}

// Item 9: a cancelled file dialog is said once, as a notice.
TEST(NoteShots, CancelledFileDialogIsSaidOnce) {
  ShotHost host;
  host.names = {"item9-cancelled-file-dialog-one-box"};
  host.answerFile = [](const ui::FileDialogRequest&, std::vector<std::string>&) { return false; };
  CTxtFile file;
  file.SetAskFlag(1);
  EXPECT_EQ(file.AppendLine("x\n"), 0);
  EXPECT_EQ(host.texts, std::vector<std::string>{CTxtFile::kMsgNoFileName});
}

}  // namespace
