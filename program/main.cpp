// kavratool: the Qt program. The main window shows the application's main
// frame (its menu "Bus" and the rest); every dialog is drawn by the generic
// renderer from its layout description.
#include <QApplication>
#include <QIcon>
#include <QStringList>

#include <cstdio>
#include <string>

#include "shell/BusLinkMessages.h"
#include "shell/MainFrame.h"
#include "gui/Pictures.h"
#include "program/ProgramSetup.h"
#include "gui/QtHost.h"
#include "gui/Renderer.h"
#include "serialcom/SerialPort.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const QStringList arguments = QApplication::arguments();
  if (arguments.contains(QStringLiteral("--help"))) {
    std::printf("Usage: kavratool [--simulate]\n\n"
                "  --simulate  serve port COM1 from a simulated bus with probes 30000, 30001,\n"
                "              45000 and 46000 (firmware 2.060608) and SDI-12 probes at\n"
                "              addresses 1 and 5, and a bench of new probes at serial\n"
                "              number 0 (one at a time), so the probes\n"
                "              can be scanned without hardware\n");
    return 0;
  }
  if (arguments.contains(QStringLiteral("--simulate"))) {
    std::string error;
    if (!gui::ServeSimulatedBus(error)) {
      std::fprintf(stderr, "kavratool: simulated bus: %s\n", error.c_str());
      return 2;
    }
  }
  QApplication::setApplicationName(QStringLiteral("KavraTool"));
  QIcon icon;
  for (int size : {16, 32, 48, 64}) icon.addPixmap(gui::ProgramIcon(size));
  QApplication::setWindowIcon(icon);

  gui::QtHost host;
  app::BusLinkMessageRoute busLinkMessages;
  // While the bus waits, windows still repaint.
  serialcom::SetIdleHandler([&host] { host.PumpEvents(); });

  // The probe list enables a command once its dialog is registered.
  gui::RegisterProgramOperations();

  int rc = 0;
  {
    CMainFrame frame;
    gui::FrameWindow window(frame);
    host.SetMainWindow(&window);
    // Start-up (finding and loading KavraTool.con) comes before the window shows.
    frame.OnCreate();
    if (!frame.Ended()) {
      window.ShowCentered();
      rc = QApplication::exec();
    }
    host.SetMainWindow(nullptr);
  }
  serialcom::SetIdleHandler({});
  return rc;
}
