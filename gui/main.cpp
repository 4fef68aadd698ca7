// kavratool: the Qt program. The main window shows the application's main
// frame (its menu "Bus" and the rest); every dialog is drawn by the generic
// renderer from its layout description.
#include <QApplication>
#include <QIcon>
#include <QStringList>

#include <cstdio>
#include <string>

#include "BusLinkMessages.h"
#include "CalibOperations.h"
#include "ChangeProtocol.h"
#include "MainFrame.h"
#include "MeasureOperations.h"
#include "QtHost.h"
#include "Registration.h"
#include "Renderer.h"
#include "EpromImageDlg.h"
#include "SDI12ProbeList.h"
#include "SDI12TestAddr1.h"
#include "SNChange.h"
#include "SelfTestDlg.h"
#include "TDRScanDlg.h"
#include "SerialPort.h"
#include "SimLine.h"

namespace {

// "--simulate": port com1 becomes an in-process simulated bus of four QRB
// probes (46000 with the older firmware 2.060608, which offers fewer cyclic
// measuring parameters) and two SDI-12 probes (addresses 1 and 5, silent on QRB) at real line
// timing, found by the ordinary port choice and automatic search.
constexpr const char* kSimulatedPort = "com1";
// The probes sit in the demonstration medium, as kavractl's "sim:" probes do.
const std::string kSimulatedProbes = std::string("30000,30001,45000,46000/2.060608,31001@1,31005@5;medium=") + sim::kDemoMedium;

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const QStringList arguments = QApplication::arguments();
  if (arguments.contains(QStringLiteral("--help"))) {
    std::printf("Usage: kavratool [--simulate]\n\n"
                "  --simulate  serve port COM1 from a simulated bus with probes 30000, 30001,\n"
                "              45000 and 46000 (firmware 2.060608) and SDI-12 probes at\n"
                "              addresses 1 and 5, so the probes\n"
                "              can be scanned without hardware\n");
    return 0;
  }
  if (arguments.contains(QStringLiteral("--simulate"))) {
    std::string error;
    if (!sim::ServeComPort(kSimulatedPort, kSimulatedProbes, error)) {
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

  // The probe list enables a command once its dialog is registered here.
  params::RegisterOperations();
  production::RegisterSNChangeOperation();
  production::RegisterSelfTestOperation();
  production::RegisterEpromImageOperation();
  production::RegisterTDRScanOperation();
  sdi12::RegisterChangeProtocolOperation();
  sdi12::RegisterSdi12ProbeList();
  sdi12::RegisterSdi12TestAddr1Operation();
  measure::RegisterOperations();
  calib::RegisterOperations();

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
