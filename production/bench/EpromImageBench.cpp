// Reading and writing a probe's whole EEPROM image through dialog 180
// ("Read EEPROM to File" on probe 30000, "Write File to EEPROM" of that file
// into probe 30001, which also saves 30001's old image, reads the written
// image back and restores the serial number), against kavra-probesim over a
// pseudo-terminal at real timing, set against the floor of the same
// operations: the transmit waits of the per-byte delay in use plus the line
// time that the waits do not cover. The floor is measured on the in-process
// bus in virtual time with probes that answer without a turn-around; the
// model adds the simulator's turn-around.
//
// Usage: kavra_eeprom_bench [--probesim PATH] [--runs N]
// Reports only; it is not a test.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "production/EpromImageDlg.h"
#include "sim/testing/ProbeSimProcess.h"
#include "kit/QRBBus.h"
#include "sim/SimLine.h"
#include "ui/testing/ScriptedHost.h"
#include "files/testing/TestFiles.h"

namespace {

struct Figures {
  bool ok = false;
  double readMs = 0, writeMs = 0;
};

// The two operations through the dialog; `now` gives milliseconds.
Figures RunDialog(CQRBBus& bus, const std::string& folder, const std::function<double()>& now) {
  ui::testing::ScriptedHost host;
  TConfiguration config;
  config.EepromFolder = folder;
  Figures f;
  host.ChooseFile(folder + "/bench.epr");
  host.AnswerWhen("into the probe with serial number", ui::IDYES);
  {
    CEpromImageDlg dlg(bus, 30000, config);
    dlg.m_ModuleType = "NELO-P3";
    host.ExpectModal(CEpromImageDlg::IDD, [&](ui::Dialog& d) {
      const double t0 = now();
      d.Click(CEpromImageDlg::IDC_READ);
      f.readMs = now() - t0;
    });
    dlg.DoModal();
  }
  {
    CEpromImageDlg dlg(bus, 30001, config);
    dlg.m_ModuleType = "NELO-P3";
    host.ExpectModal(CEpromImageDlg::IDD, [&](ui::Dialog& d) {
      d.ClickRow(CEpromImageDlg::IDC_FILE_LIST, 0);
      const double t0 = now();
      d.Click(CEpromImageDlg::IDC_WRITE);
      f.writeMs = now() - t0;
    });
    dlg.DoModal();
  }
  const auto texts = host.Texts();
  f.ok = !texts.empty() && texts.back() == CEpromImageDlg::kMsgWriteDone;
  if (!f.ok)
    for (const auto& t : texts) std::fprintf(stderr, "  message: %s\n", t.c_str());
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::string probesim = KAVRA_PROBESIM_PATH;
  int runs = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--probesim")) probesim = argv[i + 1];
    else if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  for (uint32_t baud : {9600u, 38400u}) {
    const uint16_t rate100 = static_cast<uint16_t>(baud / 100);
    const uint16_t delay = static_cast<uint16_t>(600 / rate100);

    // Floor and model on virtual time: the same operations on the in-process
    // bus at the same rate and per-byte delay. Without the probes' turn-around
    // the virtual time is the transmit waits plus the line time they do not
    // cover: the floor. With it, the model of what a real line can give.
    size_t imageBytes = 0;
    auto virtualRun = [&](bool turnaround) {
      auto simBus = std::make_shared<sim::Bus>(1);
      if (!turnaround) simBus->SetTurnaroundUs(0);
      for (uint32_t sn : {30000u, 30001u}) {
        sim::ProbeSetup s;
        s.serialNo = sn;
        s.baud100 = rate100;
        simBus->AddProbe(s);
      }
      imageBytes = simBus->Probes()[0]->EepromImage().size();
      files::testing::TempDir dir("kavra-eeprom-bench");
      CQRBBus bus;
      bus.m_SerialPort.Attach(std::make_unique<sim::SimLine>(simBus, sim::Timing::kVirtual), "sim:bench");
      bus.m_SerialPort.SetBaudRate(baud);
      bus.m_Protocol.SetDelayTimePerByte(delay);
      return RunDialog(bus, dir.Path().string(),
                       [&] { return static_cast<double>(bus.m_SerialPort.Clock().NowMs()); });
    };
    const Figures floor = virtualRun(false);
    const Figures model = virtualRun(true);
    std::printf("EEPROM image of %zu bytes at %u baud, %u ms a byte transmit wait\n", imageBytes, baud, delay);
    if (!model.ok || !floor.ok) {
      std::printf("  in-process run FAILED\n");
      return 1;
    }
    std::printf("  floor (transmit waits + uncovered line time): read %8.3f s, write %8.3f s\n", floor.readMs / 1000.0,
                floor.writeMs / 1000.0);
    std::printf("  in-process model (floor + turn-arounds):   read %8.3f s, write %8.3f s\n", model.readMs / 1000.0,
                model.writeMs / 1000.0);

    for (int r = 0; r < runs; ++r) {
      sim::testing::ProbeSimProcess sim(probesim, {"--probes", "30000,30001", "--baud", std::to_string(baud)});
      if (sim.Path().empty()) {
        std::fprintf(stderr, "cannot start %s\n", probesim.c_str());
        return 1;
      }
      CQRBBus bus;
      if (!bus.m_SerialPort.OpenSerialPort(sim.Path().c_str()) || !bus.m_SerialPort.SetBaudRate(baud)) {
        std::fprintf(stderr, "cannot open %s\n", sim.Path().c_str());
        return 1;
      }
      bus.m_Protocol.SetDelayTimePerByte(delay);
      files::testing::TempDir dir("kavra-eeprom-bench");
      const auto start = std::chrono::steady_clock::now();
      auto wall = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      };
      const Figures real = RunDialog(bus, dir.Path().string(), wall);
      std::printf("  pseudo-terminal run %d: %s  read %8.3f s (%.3f x floor), write %8.3f s (%.3f x floor)\n", r + 1,
                  real.ok ? "ok" : "FAILED", real.readMs / 1000.0, real.readMs / floor.readMs, real.writeMs / 1000.0,
                  real.writeMs / floor.writeMs);
      if (!real.ok) {
        std::fprintf(stderr, "kavra_eeprom_bench: the image was not read and written over %s at %u baud\n",
                     sim.Path().c_str(), baud);
        return 1;
      }
    }
  }
  return 0;
}
