// What the "Bus Traffic" window costs a scan: the program's own scan (Bus,
// Scan Probes with QRB Protocol) on a simulated bus at real line timing, with
// the window closed and open in turn; wall time and the process's CPU time of
// each scan. The window is opened and painted before its scan starts (opening
// it is the user's act, not the scan's). Then the floor of any window that
// shows every frame: the CPU of painting the rows of one scan once each, page
// by page into a picture, in a window opened afresh (no text laid out before).
// Reports; exits 1 when a scan did not find the probes or the open window
// listed nothing.
//
//   kavra_traffic_bench [ROUNDS] [--shot FILE]
//
// --shot: the system parameters of probe 30000 (the first probe the scan reads)
// come back with a wrong data CRC, and a picture of the window is taken during
// the scan once the bad frame is listed (run on a real X server, e.g. under
// xvfb-run).
#include <sys/resource.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "shell/BnrConfigFile.h"
#include "shell/BusLinkMessages.h"
#include "shell/BusTrafficDlg.h"
#include "shell/MainFrame.h"
#include "shell/ModulelistDialog.h"
#include "gui/Renderer.h"
#include "serialcom/SerialPort.h"
#include "sim/SimLine.h"
#include "gui/testing/BoxRecordingHost.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QWidget* WindowTitled(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == title) return w;
  return nullptr;
}

// Lets the windows show and paint what they have, as the idle bus would.
void Settle(gui::testing::BoxRecordingHost& host) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < until) {
    host.PumpEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The CPU seconds of painting every row of the traffic list once: a page of
// rows at a time into a picture the size of the list. 0 when the window or
// its rows are not there.
double PaintEveryRowOnce(int& rowsPainted) {
  rowsPainted = 0;
  QWidget* w = WindowTitled(QStringLiteral("Bus Traffic"));
  auto* view = w ? w->findChild<QTableView*>() : nullptr;
  if (!view || view->model()->rowCount() == 0) return 0;
  QWidget* port = view->viewport();
  QImage picture(port->size() * port->devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(port->devicePixelRatio());
  const int rows = view->model()->rowCount();
  const double cpu0 = CpuSeconds();
  for (int top = 0;;) {
    view->verticalScrollBar()->setValue(top);
    port->render(&picture);
    const int first = view->rowAt(0), last = view->rowAt(port->height() - 1);
    if (last < 0 || last >= rows - 1) {
      rowsPainted = rows;
      break;
    }
    // The row cut at the page's foot heads the next page.
    if (last <= first) break;
    top = last;
    rowsPainted = last;
  }
  return CpuSeconds() - cpu0;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  int rounds = 2;
  std::string shot;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--shot" && i + 1 < argc) shot = argv[++i];
    else rounds = std::max(1, std::atoi(a.c_str()));
  }

  std::string error;
  const std::string probes =
      std::string("30000,30001,45000") + (shot.empty() ? "" : ";fault=datacrc:cmd=10,sn=30000");
  if (!sim::ServeComPort("com1", probes, error)) {
    std::fprintf(stderr, "simulated bus: %s\n", error.c_str());
    return 2;
  }
  // A program folder of its own with a configuration: COM1 as the selected
  // port, 9600 baud, serial numbers 30000 to 99999.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kavra-traffic-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string programFolder = folder.string() + "/";
  gui::testing::BoxRecordingHost host;
  {
    TConfiguration c = TConfiguration::WithoutSettings(0, 1, programFolder);
    c.PortChoice = 0;
    c.PortIndex = 0;
    c.BaudIndex = 3;
    CBnrConfigFile file(programFolder);
    file.Save(programFolder + "KavraTool.con", c);
  }
  shell::BusLinkMessageRoute busLinkMessages;
  // While the bus waits the windows repaint, as in the program; with --shot the
  // waits also look for the bad frame (the wait after a spoilt reply comes
  // while the scan still runs).
  std::function<void()> duringWaits;
  serialcom::SetIdleHandler([&host, &duringWaits] {
    host.PumpEvents();
    if (duringWaits) duringWaits();
  });

  int result = 0;
  {
    CMainFrame frame(TStartupPaths{programFolder, {programFolder}, {}, {}});
    gui::FrameWindow window(frame);
    host.SetMainWindow(&window);
    frame.OnCreate();
    window.ShowCentered();
    // The probe list is closed as soon as it shows: one scan per command.
    host.onModalShown = [](ui::Dialog& d, gui::DialogWindow&) {
      if (d.ResourceId() == CModulelistDialog::IDD) QTimer::singleShot(0, [&d] { d.PressEscape(); });
    };

    double cpuOpen = 0, cpuClosed = 0;  // CPU seconds of the scans in each state
    bool keepFrames = false;            // the last open scan leaves its frames listed
    auto scan = [&](bool open, const char* label) {
      if (open) {
        frame.Command(CMainFrame::ID_BUS_TRAFFIC);
        Settle(host);
      }
      const double cpu0 = CpuSeconds();
      const auto t0 = std::chrono::steady_clock::now();
      frame.OnScanQrb();
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      const double cpu = CpuSeconds() - cpu0;
      const size_t frames = frame.TrafficWindow() ? frame.TrafficWindow()->Frames().size() : 0;
      (open ? cpuOpen : cpuClosed) += cpu;
      std::printf("%-28s wall %7.3f s  cpu %6.3f s  probes %d  frames listed %zu\n", label, wall, cpu,
                  frame.m_Bus.m_ProbeCount, frames);
      std::fflush(stdout);
      // A scan that found no probes, or a window that listed nothing,
      // measured nothing.
      if (frame.m_Bus.m_ProbeCount != 3 || (open && frames == 0)) {
        std::fprintf(stderr, "kavra_traffic_bench: %s: %d of 3 probes found, %zu frames listed; no figures\n", label,
                     frame.m_Bus.m_ProbeCount, frames);
        result = 1;
      }
      if (open && !keepFrames) {
        frame.TrafficWindow()->Click(CBusTrafficDlg::IDC_TRAFFIC_CLEAR);
        frame.TrafficWindow()->PressEscape();
      }
    };

    if (!shot.empty()) {
      frame.Command(CMainFrame::ID_BUS_TRAFFIC);
      bool taken = false;
      duringWaits = [&] {
        const CBusTrafficDlg* traffic = frame.TrafficWindow();
        // The bad frame kept and shown: the list holds every frame kept (it
        // takes them in batches).
        if (taken || !traffic || traffic->FramesWaiting() > 0) return;
        for (const auto& f : traffic->Frames()) {
          if (buslink::TrafficDecoder::Severity(f) != buslink::FrameSeverity::Error || f.command != 10) continue;
          QWidget* w = WindowTitled(QStringLiteral("Bus Traffic"));
          if (!w) return;
          taken = true;
          QApplication::processEvents();
          // The window as drawn on the screen, without the windows above it.
          const QPixmap picture = w->grab();
          if (picture.save(QString::fromStdString(shot))) std::printf("picture of the window: %s\n", shot.c_str());
          else result = 1;
          return;
        }
      };
      // The message about the spoilt reply comes while the scan still runs.
      host.answerBox = [&](const ui::MessageBoxRequest&) {
        duringWaits();
        return int(ui::IDOK);
      };
      frame.OnScanQrb();
      duringWaits = nullptr;
      if (!taken) {
        std::fprintf(stderr, "no bad frame was listed during the scan (%zu frames listed, %d probes)\n",
                     frame.TrafficWindow() ? frame.TrafficWindow()->Frames().size() : 0, frame.m_Bus.m_ProbeCount);
        if (frame.TrafficWindow())
          for (const auto& f : frame.TrafficWindow()->Frames())
            if (f.command == 10) std::fprintf(stderr, "%s\n", buslink::TrafficDecoder::TraceLine(f).c_str());
        result = 1;
      }
    } else {
      for (int r = 0; r < rounds && result == 0; ++r) {
        scan(false, "scan, window closed");
        keepFrames = r + 1 == rounds;
        scan(true, "scan, window open");
      }
      if (result == 0 && cpuClosed > 0) {
        const double ratio = cpuOpen / cpuClosed;
        std::printf("CPU with the window open / closed: %.3f s / %.3f s = %.2f x (%.1f ms more a scan); target <= 1.02 x: %s\n",
                    cpuOpen, cpuClosed, ratio, (cpuOpen - cpuClosed) * 1000 / rounds, ratio <= 1.02 ? "met" : "MISSED");
        // The same frames in a window opened afresh: its rows painted once
        // (the least of three tries, each in a new window).
        CBusTrafficDlg* traffic = frame.TrafficWindow();
        double paint = 0;
        int rows = 0;
        for (int t = 0; t < 3 && result == 0; ++t) {
          traffic->DestroyWindow();
          frame.Command(CMainFrame::ID_BUS_TRAFFIC);
          Settle(host);
          const double once = PaintEveryRowOnce(rows);
          if (rows == 0 || rows != static_cast<int>(traffic->Frames().size())) {
            std::fprintf(stderr, "kavra_traffic_bench: %d of %zu rows painted; no floor\n", rows, traffic->Frames().size());
            result = 1;
          }
          paint = t == 0 ? once : std::min(paint, once);
        }
        if (result == 0)
          std::printf("painting the %d rows of one scan once: %.1f ms of CPU = %.1f %% of a scan with the window closed "
                      "(a window that shows every frame costs at least %.2f x)\n",
                      rows, paint * 1000, paint * 100 * rounds / cpuClosed, 1 + paint * rounds / cpuClosed);
      }
    }
    host.SetMainWindow(nullptr);
  }
  serialcom::SetIdleHandler({});
  std::filesystem::remove_all(folder);
  return result;
}
