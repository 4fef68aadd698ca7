// What a long time chart costs (reports, never fails).
//
//   DrawAndPaint   DrawTimeChart of n samples into the chart's picture, then one
//                  paint of the picture onto a window-sized image: what the
//                  user waits for after each reading (aim: 100,000 samples in
//                  under 16 ms, one frame).
//   Draw, Paint    the two halves apart: a repaint (moving or uncovering the
//                  window) costs the paint only, whatever n is.
//   PrintToPdf     CGraphPrint::PrintChart of n samples through the Qt host's
//                  printer to a PDF file (aim: 1,000,000 samples in under 2 s),
//                  with the file's size as a counter.
//
// The samples are an hour-long noisy moisture curve and a slow conductivity
// curve, many samples to each pixel column, as a long cyclic test gives them.
// The chart is the size it has in the cyclic test dialogs (880 x 360).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "chart/GraphCtl.h"
#include "chart/GraphPrint.h"
#include "gui/QtCanvas.h"
#include "gui/QtHost.h"

namespace {

constexpr ui::Size kChartSize{880, 360};

struct Samples {
  std::vector<int64_t> time;
  std::vector<float> moist, ec;
  explicit Samples(int n) {
    uint32_t seed = 12345;
    for (int i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = (seed >> 8) / double(1 << 24) * 6 - 3;
      time.push_back(i);
      moist.push_back(static_cast<float>(40 + 25 * std::sin(i * 6.0 / n) + noise));
      ec.push_back(static_cast<float>(8 + 4 * std::cos(i * 3.0 / n)));
    }
  }
};

void Draw(CGraphCtl& chart, const Samples& s) {
  const int n = static_cast<int>(s.time.size());
  chart.DrawTimeChart(n, s.time.data(), s.moist.data(), s.ec.data(), 0, n, 0, 100, 0, 20, 2, 0);
}

void BM_DrawAndPaint(benchmark::State& state) {
  const Samples s(static_cast<int>(state.range(0)));
  CGraphCtl chart;
  chart.OnSize(kChartSize);
  QImage img(kChartSize.cx, kChartSize.cy, QImage::Format_RGB32);
  for (auto _ : state) {
    Draw(chart, s);
    QPainter p(&img);
    gui::QtCanvas canvas(p, kChartSize, 96);
    chart.OnPaint(canvas);
  }
  state.counters["picture_ops"] = static_cast<double>(chart.Picture().OperationCount());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DrawAndPaint)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_Draw(benchmark::State& state) {
  const Samples s(static_cast<int>(state.range(0)));
  CGraphCtl chart;
  chart.OnSize(kChartSize);
  for (auto _ : state) Draw(chart, s);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Draw)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Paint(benchmark::State& state) {
  const Samples s(static_cast<int>(state.range(0)));
  CGraphCtl chart;
  chart.OnSize(kChartSize);
  Draw(chart, s);
  QImage img(kChartSize.cx, kChartSize.cy, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&img);
    gui::QtCanvas canvas(p, kChartSize, 96);
    chart.OnPaint(canvas);
  }
}
BENCHMARK(BM_Paint)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PrintToPdf(benchmark::State& state) {
  const Samples s(static_cast<int>(state.range(0)));
  const int n = static_cast<int>(s.time.size());
  QTemporaryDir dir;
  gui::QtHost host;
  host.printToPdf = dir.filePath("chart.pdf");
  CGraphCtl chart;
  chart.OnSize(kChartSize);
  Draw(chart, s);
  chart.m_axisTimeMin = 0;
  CGraphPrint print;
  print.m_count = n;
  print.m_time = s.time.data();
  print.m_curve1 = s.moist.data();
  print.m_curve2 = s.ec.data();
  print.m_firstMax = 100;
  print.m_secondMax = 20;
  for (auto _ : state) print.PrintChart(chart, 2, 0);
  state.counters["pdf_bytes"] = static_cast<double>(QFile(host.printToPdf).size());
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PrintToPdf)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
