// Cost of one cycled measurement on the test page as the cycle grows: the
// simulated probe answers in virtual time, so what is measured is the page's
// own work per measurement (line, list update, stop check). It should stay
// flat once the list holds its most rows.
#include <benchmark/benchmark.h>

#include "kit/QRBBus.h"
#include "sim/SimLine.h"
#include "measure/TestPage.h"
#include "ui/testing/ScriptedHost.h"

namespace {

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
    host.ExpectModal(0, [&](ui::Dialog&) {
      host.CancelAtWait(2 * lines + 2);
      host.AnswerNext(ui::IDYES);
      state.ResumeTiming();
      sheet.m_TestPage.Click(CTestPage::IDC_CYCLE_MEASURE);
      state.PauseTiming();
    });
    sheet.DoModal();
    bus.m_SerialPort.CloseSerialPort();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * lines);
  sim::ForgetSimBuses();
}
BENCHMARK(BM_CycleMeasure)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
