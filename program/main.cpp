// kavratool: the Qt program. The main window shows the application's main
// frame (its menu "Bus" and the rest); every dialog is drawn by the generic
// renderer from its layout description.
#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <optional>
#include <string>

#include "shell/BusLinkMessages.h"
#include "shell/MainFrame.h"
#include "gui/Pictures.h"
#include "calib/ProbeMedia.h"
#include "program/ProgramSetup.h"
#include "gui/QtHost.h"
#include "gui/Renderer.h"
#include "serialcom/SerialPort.h"

namespace {

const char* const kUsage =
    "Usage: kavratool [--simulate]\n"
    "       kavratool --help | --version\n"
    "\n"
    "The service, calibration and production tool for TDR moisture probes on a QRB\n"
    "serial bus. Settings are kept in KavraTool.con (the program's folder, the\n"
    "working folder or ~/.config/KavraTool).\n"
    "\n"
    "Options:\n"
    "  --simulate    serve port COM1 from a simulated bus with probes 30000, 30001\n"
    "                and 45000 (firmware 2.200612) and 46000 (firmware 2.060608),\n"
    "                SDI-12 probes at addresses 1 and 5, and a bench of new probes\n"
    "                at serial number 0 (one at a time), so the probes can be\n"
    "                scanned without hardware; the menu \"Simulator\" stands them\n"
    "                in air, water, dry or wet glass beads\n"
    "  --help, -h    show this text\n"
    "  --version     show the program's version\n";

// What the command line asks before any window exists: the answers to --help
// and --version and the refusal of anything unknown need no display, so they
// come before QApplication. Returns the exit status when the program ends here.
std::optional<int> ReadArguments(int argc, char* argv[], bool& simulate) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("kavratool %s\n", KAVRA_VERSION);
      return 0;
    }
    if (arg == "--simulate") {
      simulate = true;
      continue;
    }
    std::fprintf(stderr, "kavratool: %s '%s'\n\n%s", arg.rfind('-', 0) == 0 ? "unknown option" : "unexpected argument",
                 arg.c_str(), kUsage);
    return 2;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
  bool simulate = false;
  if (const std::optional<int> status = ReadArguments(argc, argv, simulate)) return *status;
  QApplication app(argc, argv);
  if (simulate) {
    std::string error;
    if (!gui::ServeSimulatedBus(error)) {
      std::fprintf(stderr, "kavratool: simulated bus: %s\n", error.c_str());
      return 2;
    }
  }
  QApplication::setApplicationName(QStringLiteral("KavraTool"));
  // Every window, dialogs included, carries the program's icon: the installed
  // one of the icon theme (hicolor "kavratool"), or the same drawing painted
  // here when the program runs from its build folder.
  QIcon painted;
  for (int size : {16, 32, 48, 64}) painted.addPixmap(gui::ProgramIcon(size));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kavratool"), painted));

  gui::QtHost host;
  shell::BusLinkMessageRoute busLinkMessages;
  // While the bus waits, windows still repaint.
  serialcom::SetIdleHandler([&host] { host.PumpEvents(); });

  // The probe list enables a command once its dialog is registered.
  gui::RegisterProgramOperations();

  int rc = 0;
  {
    CMainFrame frame;
    if (simulate) gui::AddSimulatorMenu(frame);
    gui::FrameWindow window(frame);
    host.SetMainWindow(&window);
    // Start-up (finding and loading KavraTool.con) comes before the window shows.
    frame.OnCreate();
    if (!frame.Ended()) {
      window.ShowCentered();
      rc = QApplication::exec();
    }
    host.SetMainWindow(nullptr);
    calib::SetMediumSetter({});  // the simulator's refers to the frame
  }
  serialcom::SetIdleHandler({});
  return rc;
}
