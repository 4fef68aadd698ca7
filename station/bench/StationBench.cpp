// Throughput of the end-of-line station: probes per hour of a whole recipe
// (find, serial number, record, parameter set, full TDR scan, two self tests,
// three readings, event 0) at real line timing against kavra-probesim's bench
// of new probes over a pseudo-terminal, set against the floor of the same
// recipe: the fixed waits of its steps (transmit waits, the probes' settling
// and measuring times) plus the line time they do not cover, measured on the
// in-process bus in virtual time with probes that answer without a
// turn-around. The model adds the simulator's turn-around.
//
// Usage: kavra_station_bench [--probesim PATH] [--probes N]
// Reports only; it is not a test. It fails (exit 1) only when its workload did
// not run: a probe that did not pass, or fewer probes than asked.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/testing/TestFiles.h"
#include "kit/QRBBus.h"
#include "production/SNDatabase.h"
#include "sim/SimLine.h"
#include "sim/testing/ProbeSimProcess.h"
#include "station/Station.h"
#include "ui/testing/ScriptedHost.h"

namespace {

const char* kRecipe =
    "[probe]\nmodule_code = 3\nname = \"PICO64\"\n"
    "[[step]]\nkind = \"find\"\n"
    "[[step]]\nkind = \"serial_number\"\n"
    "[[step]]\nkind = \"record\"\n"
    "[[step]]\nkind = \"parameters\"\nfile = \"set.txt\"\n"
    "[[step]]\nkind = \"tdr_scan\"\nreflect_level = [50, 120]\n"
    "[[step]]\nkind = \"self_test\"\ntests = [1, 2]\nvoltage = [5, 40]\n"
    "[[step]]\nkind = \"measure\"\nreadings = 3\n"
    "[[step]]\nkind = \"event_zero\"\n";

struct Figures {
  int passed = 0;
  double ms = 0;
  std::string why;  // what went wrong; empty when every probe passed
  std::vector<std::pair<std::string, double>> stepMs;  // each step's time over all probes
};

// N probes of the bench through the recipe; `now` gives milliseconds.
Figures RunBench(CQRBBus& bus, int probes, const std::function<double()>& now) {
  files::testing::TempDir dir("kavra-station-bench");
  std::ofstream(dir / "set.txt") << "ApplPara 3 0 u16 300\nApplPara 16 0 u8 4\n";
  std::ofstream(dir / "r.toml") << kRecipe;
  Figures f;
  station::TRecipe recipe;
  if (!station::LoadRecipe(dir / "r.toml", recipe, f.why)) return f;
  std::filesystem::create_directory(dir / "sn");
  ui::testing::ScriptedHost host;
  auto db = OpenFolderSNDatabase(dir / "sn");
  station::Station st(bus, *db, recipe, "bench");
  station::StationLog log(dir / "station");
  for (const auto& step : recipe.steps) f.stepMs.emplace_back(step.name, 0.0);
  double began = 0;
  st.SetStepObserver([&](size_t i, const station::TStepResult* done) {
    if (!done) began = now();
    else f.stepMs[i].second += now() - began;
  });
  const double t0 = now();
  const station::TRunSummary sum = station::RunStation(st, *db, probes, log);
  f.ms = now() - t0;
  f.passed = sum.passed;
  if (!sum.error.empty()) f.why = sum.error;
  for (const auto& p : sum.probes)
    if (!p.passed && f.why.empty())
      f.why = "probe " + std::to_string(p.number) + " failed at step " + std::to_string(p.failedStep) + " " +
              p.failedName + ": " + p.reason;
  if (f.why.empty() && sum.passed != probes)
    f.why = std::to_string(sum.passed) + " of " + std::to_string(probes) + " probes ran";
  return f;
}

double PerHour(const Figures& f, int probes) { return f.ms > 0 ? probes * 3600000.0 / f.ms : 0; }

}  // namespace

int main(int argc, char** argv) {
  std::string probesim = KAVRA_PROBESIM_PATH;
  int probes = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--probesim")) probesim = argv[i + 1];
    else if (!std::strcmp(argv[i], "--probes")) probes = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::string bench = std::to_string(probes) + ":3:PICO64";

  // Floor and model on virtual time, on the in-process bench.
  auto virtualRun = [&](bool turnaround) {
    auto simBus = std::make_shared<sim::Bus>(1);
    if (!turnaround) simBus->SetTurnaroundUs(0);
    std::vector<sim::ProbeSetup> setups;
    std::string error;
    if (!sim::ParseNewProbes(bench, setups, error)) {
      Figures refused;
      refused.why = error;
      return refused;
    }
    simBus->QueueNewProbes(setups);
    CQRBBus bus;
    bus.m_SerialPort.Attach(std::make_unique<sim::SimLine>(simBus, sim::Timing::kVirtual), "sim:bench");
    return RunBench(bus, probes, [&] { return static_cast<double>(bus.m_SerialPort.Clock().NowMs()); });
  };
  const Figures floor = virtualRun(false);
  const Figures model = virtualRun(true);
  std::printf("End-of-line station, %d new probes, 9600 baud, recipe of 8 steps\n", probes);
  if (!floor.why.empty() || !model.why.empty()) {
    std::fprintf(stderr, "kavra_station_bench: the in-process run FAILED: %s\n",
                 (floor.why.empty() ? model.why : floor.why).c_str());
    return 1;
  }
  std::printf("  floor (fixed waits + uncovered line time): %8.3f s a probe, %7.1f probes/h\n",
              floor.ms / probes / 1000.0, PerHour(floor, probes));
  std::printf("  in-process model (floor + turn-arounds):   %8.3f s a probe, %7.1f probes/h\n",
              model.ms / probes / 1000.0, PerHour(model, probes));

  sim::testing::ProbeSimProcess sim(probesim, {"--new-probes", bench}, "/dev/null");
  if (sim.Path().empty()) {
    std::fprintf(stderr, "kavra_station_bench: cannot start %s\n", probesim.c_str());
    return 1;
  }
  CQRBBus bus;
  if (!bus.m_SerialPort.OpenSerialPort(sim.Path().c_str())) {
    std::fprintf(stderr, "kavra_station_bench: cannot open %s\n", sim.Path().c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const Figures real = RunBench(bus, probes, [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  });
  if (!real.why.empty()) {
    std::fprintf(stderr, "kavra_station_bench: the run over %s FAILED: %s\n", sim.Path().c_str(), real.why.c_str());
    return 1;
  }
  std::printf("  kavra-probesim, pseudo-terminal:           %8.3f s a probe, %7.1f probes/h\n",
              real.ms / probes / 1000.0, PerHour(real, probes));
  std::printf("  a probe's steps, floor / kavra-probesim:\n");
  for (size_t i = 0; i < real.stepMs.size(); ++i)
    std::printf("    %-14s %8.3f s  %8.3f s\n", real.stepMs[i].first.c_str(), floor.stepMs[i].second / probes / 1000.0,
                real.stepMs[i].second / probes / 1000.0);
  std::printf("  ratio real / floor: %.3f (the floor allows %.1f probes/h, the line gives %.1f)\n", real.ms / floor.ms,
              PerHour(floor, probes), PerHour(real, probes));
  return 0;
}
