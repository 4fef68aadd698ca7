// Every operation the program offers, opened once through the program's own
// main frame and closed again: the frame scans the bus of "--simulate" (on
// virtual time, so a loaded machine does not slow the probes' answers into
// time-outs), and from the probe list each command with a registered dialog
// is started for a probe that passes the command's firmware check, then the
// "Add Serial Number" dialog for a new probe and the SDI-12 probe list of the
// "Bus" menu. The commands come from the registry, so a dialog registered
// later is covered without a change here. Each must open a window with a
// caption, close on Escape (or its Close/Cancel button), show no message box,
// and leave its probe in event 0 as the simulator sees it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTest>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "files/DataFolders.h"
#include "shell/BusLinkMessages.h"
#include "shell/MainFrame.h"
#include "shell/ModulelistDialog.h"
#include "kit/Operations.h"
#include "program/ProgramSetup.h"
#include "gui/QtHost.h"
#include "gui/Renderer.h"
#include "serialcom/SerialPort.h"
#include "sim/SimLine.h"

namespace fs = std::filesystem;

namespace {

// The one box a dialog may show on opening: the program runs here as on a
// fresh installation, where the data folders do not exist yet; the first use
// of each makes it and says so in one line (its missing files are expected).
bool IsFirstUseBox(const std::string& box) {
  const std::string made = files::FolderCreatedText("");
  const std::string start = "\"" + made.substr(0, made.find(" is new")) ;
  return box.rfind(start, 0) == 0 && box.find(" is new: ") != std::string::npos;
}

// What one operation did between being started and being closed.
struct Visit {
  std::string what;                  // command number and menu text
  uint32_t probe = 0;                // serial number it was started for (0: none)
  bool menuEnabled = false;          // its menu item, as the widget shows it
  std::vector<std::string> windows;  // captions of the modal windows it opened
  std::vector<std::string> closedBy; // per window: "Escape", "Cancel" or what went wrong
  std::vector<std::string> boxes;    // message boxes and file dialogs it showed
  int eventAfter = -1;               // the probe's event afterwards (-1: not read)
  std::string eventProblem;          // why the event could not be read

  std::string Describe() const {
    std::ostringstream out;
    out << what << " for probe " << probe << ": menu item " << (menuEnabled ? "enabled" : "disabled");
    if (windows.empty()) out << ", opened no window";
    for (size_t i = 0; i < windows.size(); ++i)
      out << ", window \"" << windows[i] << "\" closed by " << (i < closedBy.size() ? closedBy[i] : "?");
    for (const auto& b : boxes) out << ", box \"" << b << "\"";
    if (eventAfter >= 0) out << ", event afterwards " << eventAfter;
    if (!eventProblem.empty()) out << ", event not read: " << eventProblem;
    return out.str();
  }
};

// The menu bar's action of a command: the bar is built from the dialog's
// menu item by item, separators included.
QAction* FindAction(const std::vector<ui::MenuItem>& items, const QList<QAction*>& actions, int command) {
  for (qsizetype i = 0; i < actions.size() && i < static_cast<qsizetype>(items.size()); ++i) {
    const ui::MenuItem& item = items[static_cast<size_t>(i)];
    if (!item.items.empty()) {
      if (QMenu* sub = actions[i]->menu())
        if (QAction* a = FindAction(item.items, sub->actions(), command)) return a;
    } else if (!item.separator && item.command == command) {
      return actions[i];
    }
  }
  return nullptr;
}

QAction* FindAction(QMenuBar* bar, const ui::Dialog& dialog, int command) {
  return bar ? FindAction(dialog.GetMenu(), bar->actions(), command) : nullptr;
}

class OperationsSmoke : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(gui::ServeSimulatedBus(error, ";virtual")) << error;
    kit::ClearOperations();
    gui::RegisterProgramOperations();
    // The configuration the program ships (no settings yet): COM1 with
    // automatic search, serial numbers 30000 to 99999, folders under the
    // program folder.
    folder_ = fs::temp_directory_path() / ("kavra-operations-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    fs::copy_file(KAVRA_DEFAULT_CONFIG, folder_ / "KavraTool.con", fs::copy_options::overwrite_existing);
    serialcom::SetIdleHandler([this] { host_.PumpEvents(); });
    host_.answerBox = [this](const ui::MessageBoxRequest& r) {
      Record("\"" + r.text + "\"");
      // The answer that changes nothing: Cancel, else No, else OK.
      switch (r.buttons) {
        case ui::Buttons::OkCancel:
        case ui::Buttons::YesNoCancel: return int(ui::IDCANCEL);
        case ui::Buttons::YesNo: return int(ui::IDNO);
        default: return int(ui::IDOK);
      }
    };
    host_.answerFile = [this](const ui::FileDialogRequest& r, std::vector<std::string>&) {
      Record("file dialog \"" + r.title + "\"");
      return false;
    };
  }

  void TearDown() override {
    serialcom::SetIdleHandler({});
    kit::ClearOperations();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  Visit& NewVisit(const std::string& what) {
    visits_.emplace_back();
    visits_.back().what = what;
    return visits_.back();
  }

  void Record(const std::string& box) {
    if (visit_) visit_->boxes.push_back(box);
    else outside_.push_back(box);
  }

  // A modal window of an operation: note its caption and close it as the
  // user would, with Escape, else with its Close/Cancel button.
  void Close(ui::Dialog& d, gui::DialogWindow& w) {
    Visit* v = visit_;
    std::vector<std::string> dummy;
    (v ? v->windows : dummy).push_back(w.windowTitle().toStdString());
    std::string how;
    QApplication::setActiveWindow(&w);
    QTest::keyClick(&w, Qt::Key_Escape);
    if (d.Ended()) {
      how = "Escape";
    } else {
      QWidget* cancel = w.Main().WidgetFor(ui::IDCANCEL);
      if (cancel && cancel->isVisible() && cancel->isEnabled()) QTest::mouseClick(cancel, Qt::LeftButton);
      if (d.Ended()) {
        how = "Cancel";
      } else {
        how = cancel ? "neither Escape nor its Cancel button" : "no Escape and no Cancel button";
        d.EndDialog(ui::IDCANCEL);
      }
    }
    if (v) v->closedBy.push_back(how);
    else outside_.push_back("window \"" + w.windowTitle().toStdString() + "\" closed by " + how);
  }

  // The probe's event as the simulator holds it.
  void ReadEvent(CMainFrame& frame, Visit& v) {
    auto* line = dynamic_cast<sim::SimLine*>(frame.m_Bus.m_SerialPort.Line());
    if (!line) {
      v.eventProblem = "the port is not the simulated line";
      return;
    }
    sim::Probe* probe = line->GetBus().FindProbe(v.probe);
    if (!probe) {
      v.eventProblem = "no probe with that serial number on the bus";
      return;
    }
    v.eventAfter = probe->EventByte() & 0x0F;
  }

  // Clicks the list's row through its view, as the technician selects a
  // probe. The list hears of the click at the next turn of the event loop;
  // the loop turns until it has (a few turns at most).
  static void ClickRow(gui::DialogWindow& w, CModulelistDialog& list, int row, uint32_t serialNo) {
    auto* view = qobject_cast<QTableView*>(w.Main().WidgetFor(CModulelistDialog::IDC_LIST_MODULE));
    ASSERT_NE(view, nullptr);
    const QModelIndex index = view->model()->index(row, 1);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    for (int turn = 0; turn < 100 && list.m_SelectedSerialNo != serialNo; ++turn) QApplication::processEvents();
  }

  // Runs every registered command from the probe list.
  void RunCommands(CModulelistDialog& list, gui::DialogWindow& w, CMainFrame& frame) {
    CQRBBus& bus = frame.m_Bus;
    ASSERT_GT(bus.m_ProbeCount, 0) << "the scan found no probe";
    for (int i = 0; i < kProbeCommandCount; ++i) {
      const TProbeCommand& c = kProbeCommands[i];
      const bool registered = c.id == CModulelistDialog::ID_ADD_SERIAL_NUMBER
                                  ? kit::FindSerialNumberOperation() != nullptr
                                  : kit::FindOperation(c.id) != nullptr;
      QAction* action = FindAction(w.Menu(), list, c.id);
      ASSERT_NE(action, nullptr) << "no menu item for command " << c.id << " " << c.text;
      EXPECT_EQ(action->isEnabled(), registered) << c.id << " " << c.text;
    }
    for (int id : kit::RegisteredOperations()) {
      const TProbeCommand* c = CModulelistDialog::FindCommand(id);
      const std::string what = std::to_string(id) + " \"" + (c ? c->text : "not a command of the probe list") + "\"";
      // Each probe that passes the command's firmware check.
      std::vector<int> rows;
      for (int r = 0; c && r < bus.m_ProbeCount; ++r)
        if (CModulelistDialog::PassesGate(c->gate, bus.m_SysPara[r].FWVersion)) rows.push_back(r);
      if (rows.empty()) {
        NewVisit(what).eventProblem =
            c ? "no probe on the simulated bus passes its firmware check" : "no menu item starts it";
        continue;
      }
      for (int row : rows) {
        Visit& v = NewVisit(what);
        v.probe = bus.m_SysPara[row].SerialNo;
        ClickRow(w, list, row, v.probe);
        EXPECT_EQ(list.m_SelectedSerialNo, v.probe) << what << ": the click on row " << row << " selected another probe";
        QAction* action = FindAction(w.Menu(), list, id);
        v.menuEnabled = action && action->isEnabled();
        visit_ = &v;
        list.Command(id);
        visit_ = nullptr;
        gui::Binder::FlushAll();
        ReadEvent(frame, v);
      }
    }
    if (kit::FindSerialNumberOperation()) {
      // A new probe carries serial number 0 and is not found in the scanned
      // range: the list without probes addresses it. The serial number
      // folder is there, without a permit file yet: the permit is free.
      Visit& v = NewVisit(std::to_string(CModulelistDialog::ID_ADD_SERIAL_NUMBER) + " \"Add Serial Number\"");
      const uint16_t count = bus.m_ProbeCount;
      std::error_code made;
      fs::create_directories(frame.m_Config.SerialNumberFolder, made);
      EXPECT_FALSE(made) << "serial number folder " << frame.m_Config.SerialNumberFolder << ": " << made.message();
      bus.m_ProbeCount = 0;
      list.FillList();
      QAction* action = FindAction(w.Menu(), list, CModulelistDialog::ID_ADD_SERIAL_NUMBER);
      v.menuEnabled = action && action->isEnabled();
      visit_ = &v;
      list.Command(CModulelistDialog::ID_ADD_SERIAL_NUMBER);
      visit_ = nullptr;
      bus.m_ProbeCount = count;
      list.FillList();
    }
  }

  fs::path folder_;
  gui::QtHost host_;
  std::vector<Visit> visits_;
  Visit* visit_ = nullptr;           // the operation running now
  std::vector<std::string> outside_; // boxes and windows outside any operation
};

TEST_F(OperationsSmoke, EveryOperationOpensForASimulatedProbeAndClosesLeavingItInEventZero) {
  shell::BusLinkMessageRoute messages;
  TStartupPaths paths;
  paths.programFolder = folder_.string() + "/";
  paths.searchFolders = {paths.programFolder};
  CMainFrame frame(paths);
  gui::FrameWindow window(frame);
  host_.SetMainWindow(&window);
  frame.OnCreate();
  window.ShowCentered();

  int lists = 0;
  host_.onModalShown = [&](ui::Dialog& d, gui::DialogWindow& w) {
    if (d.ResourceId() == CModulelistDialog::IDD && !visit_) {
      // The probe list of the scan: run the commands once, then close it.
      if (lists++ == 0) RunCommands(static_cast<CModulelistDialog&>(d), w, frame);
      QApplication::setActiveWindow(&w);
      QTest::keyClick(&w, Qt::Key_Escape);
      if (!d.Ended()) d.EndDialog(ui::IDCANCEL);
      return;
    }
    Close(d, w);
  };

  QAction* scan = FindAction(window.menuBar(), frame, CMainFrame::ID_BUS_SCAN_QRB);
  ASSERT_NE(scan, nullptr);
  ASSERT_TRUE(scan->isEnabled());
  frame.Command(CMainFrame::ID_BUS_SCAN_QRB);
  EXPECT_EQ(lists, 1) << "the probe list after the scan";

  if (kit::FindSdi12ProbeList()) {
    // "Scan Probes with SDI-12 Protocol" wants the selected port.
    Visit& v = NewVisit("Bus menu \"Scan Probes with SDI-12 Protocol\"");
    frame.m_Config.PortChoice = 0;
    frame.m_Config.PortIndex = 0;  // COM1
    QAction* sdi12 = FindAction(window.menuBar(), frame, CMainFrame::ID_BUS_SCAN_SDI12);
    v.menuEnabled = sdi12 && sdi12->isEnabled();
    visit_ = &v;
    frame.Command(CMainFrame::ID_BUS_SCAN_SDI12);
    visit_ = nullptr;
  }
  host_.onModalShown = nullptr;
  host_.SetMainWindow(nullptr);

  EXPECT_FALSE(visits_.empty()) << "no operation is registered";
  std::string all;
  for (const Visit& v : visits_) {
    all += "\n  " + v.Describe();
    const bool opened = !v.windows.empty() && !v.windows.front().empty();
    bool closed = !v.closedBy.empty();
    for (const auto& how : v.closedBy) closed = closed && (how == "Escape" || how == "Cancel");
    const bool eventOk = v.probe == 0 || v.eventAfter == 0;
    bool boxesOk = true;
    for (const auto& b : v.boxes) boxesOk = boxesOk && IsFirstUseBox(b);
    if (!v.menuEnabled || !opened || !closed || !boxesOk || !eventOk) ADD_FAILURE() << v.Describe();
  }
  EXPECT_TRUE(outside_.empty()) << "outside the operations: " << ::testing::PrintToString(outside_);
  // The whole walk, for the log.
  std::printf("operations visited:%s\n", all.c_str());
}

}  // namespace
