// Cost of one cycled measurement on the test page as the cycle grows: the
// simulated probe answers in virtual time, so what is measured is the page's
// own work per measurement (line, list update, stop check). It should stay
// flat once the list holds its most rows.
//
// Each run cycles exactly LINES measurements (stopped by "Stop Cycle" during
// the next one) and checks that the page holds them; a run that did not take
// its measurements ends the benchmark with exit status 1 and the page's messages.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/QRBBus.h"
#include "sim/SimLine.h"
#include "measure/TestPage.h"
#include "ui/testing/ScriptedHost.h"

namespace {

[[noreturn]] void Fail(int lines, size_t taken, const ui::testing::ScriptedHost& host) {
  std::fprintf(stderr, "kavra_measure_bench: a cycle of %d measurements took %zu; no figures\n", lines, taken);
  for (const auto& t : host.Texts()) std::fprintf(stderr, "  message: %s\n", t.c_str());
  std::exit(1);
}

void BM_CycleMeasure(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  sim::RegisterSimPortScheme();
  for (auto _ : state) {
    state.PauseTiming();
    sim::ForgetSimBuses();
    ui::testing::ScriptedHost host;
    CQRBBus bus;
    TConfiguration config;
    bus.m_SerialPort.OpenSerialPort("sim:30000;virtual");
    CTestSheet sheet(bus, 30000, config);
    sheet.SetActivePage(1);  // the test page: its fields get their values when it opens
    size_t taken = 0;
    host.ExpectModal(0, [&](ui::Dialog&) {
      // Each measurement pumps the waiting messages twice: "Stop Cycle" is
      // pressed during measurement lines + 1 and the question answered Yes.
      host.CancelAtWait(2 * lines + 2);
      host.AnswerNext(ui::IDYES);
      state.ResumeTiming();
      sheet.m_TestPage.Click(CTestPage::IDC_CYCLE_MEASURE);
      state.PauseTiming();
      taken = sheet.m_TestPage.Lines().DisplayCount();
    });
    sheet.DoModal();
    bus.m_SerialPort.CloseSerialPort();
    if (taken != static_cast<size_t>(lines)) Fail(lines, taken, host);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * lines);
  sim::ForgetSimBuses();
}
BENCHMARK(BM_CycleMeasure)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
