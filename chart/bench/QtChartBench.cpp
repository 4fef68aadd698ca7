// What a long time chart costs, beside Qt Charts drawing the same samples
// (reports, never fails the build; exits non-zero when a workload did not run).
//
// Per sample count (10 k, 100 k, 1 M, 10 M), in CPU time of this process:
//   update   new samples shown: ours DrawTimeChart into the chart's picture
//            and one paint of it onto a window-sized image; Qt Charts
//            replace() of both series (from point lists made beforehand, so
//            the peer is not charged for converting our arrays) and one
//            render of its scene onto the same image.
//   repaint  the window uncovered: one paint of what is already drawn.
// And the printout of 1 M samples as a PDF page (landscape, the printer's
// high resolution): ours CGraphPrint::PrintChart through the Qt host, Qt
// Charts its scene rendered on the same printer.
//
// The samples are an hour-long noisy moisture curve and a slow conductivity
// curve, many samples to each pixel column, as a long cyclic test gives them.
// Both charts are the size the chart has in the cyclic test dialogs (880 x 360),
// with two value axes and a dotted grid, no animation, no legend.
//
//   kavra_chart_bench [--counts 10000,100000,...] [--min-cpu SECONDS]
//
// Targets: ours faster than Qt Charts in every row (ratio ours/peer < 1), and
// our 100 k update under 8 ms of CPU.
#include <QApplication>
#include <QChart>
#include <QFile>
#include <QGraphicsScene>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QValueAxis>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chart/GraphCtl.h"
#include "chart/GraphPrint.h"
#include "gui/QtCanvas.h"
#include "gui/QtHost.h"

namespace {

constexpr ui::Size kChartSize{880, 360};

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Mean CPU time of one run of `work`: runs it until minCpu seconds have been
// spent (at least twice, at most 500 times), after one run not counted.
double CpuPerRun(double minCpu, const std::function<void()>& work) {
  work();
  int runs = 0;
  const double start = CpuSeconds();
  double spent = 0;
  while (runs < 2 || (spent < minCpu && runs < 500)) {
    work();
    ++runs;
    spent = CpuSeconds() - start;
  }
  return spent / runs;
}

struct Samples {
  std::vector<int64_t> time;
  std::vector<float> moist, ec;
  explicit Samples(int n) {
    time.reserve(static_cast<size_t>(n));
    moist.reserve(static_cast<size_t>(n));
    ec.reserve(static_cast<size_t>(n));
    uint32_t seed = 12345;
    for (int i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = (seed >> 8) / double(1 << 24) * 6 - 3;
      time.push_back(i);
      moist.push_back(static_cast<float>(40 + 25 * std::sin(i * 6.0 / n) + noise));
      ec.push_back(static_cast<float>(8 + 4 * std::cos(i * 3.0 / n)));
    }
  }
  int Count() const { return static_cast<int>(time.size()); }
};

// Pixels of a colour in an image: proof that a curve was drawn.
int CountColour(const QImage& img, QRgb rgb) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if ((line[x] & 0xFFFFFF) == (rgb & 0xFFFFFF)) ++n;
  }
  return n;
}

// ---- Ours ----

struct Ours {
  const Samples& s;
  CGraphCtl chart;
  QImage img{kChartSize.cx, kChartSize.cy, QImage::Format_RGB32};
  explicit Ours(const Samples& samples) : s(samples) { chart.OnSize(kChartSize); }
  void Draw() {
    const int n = s.Count();
    chart.DrawTimeChart(n, s.time.data(), s.moist.data(), s.ec.data(), 0, n, 0, 100, 0, 20, 2, 0);
  }
  void Paint() {
    QPainter p(&img);
    gui::QtCanvas canvas(p, kChartSize, 96);
    chart.OnPaint(canvas);
  }
  bool Drawn() const { return CountColour(img, qRgb(255, 0, 0)) > 500 && CountColour(img, qRgb(0, 255, 0)) > 500; }
};

// ---- Qt Charts ----

struct Peer {
  QGraphicsScene scene;
  QChart* chart = new QChart;  // owned by the scene
  QLineSeries* moist = new QLineSeries;
  QLineSeries* ec = new QLineSeries;
  QList<QPointF> moistPoints, ecPoints;
  QImage img{kChartSize.cx, kChartSize.cy, QImage::Format_RGB32};

  explicit Peer(const Samples& s) {
    const int n = s.Count();
    moistPoints.reserve(n);
    ecPoints.reserve(n);
    for (int i = 0; i < n; ++i) {
      moistPoints.append(QPointF(static_cast<double>(s.time[i]), s.moist[i]));
      ecPoints.append(QPointF(static_cast<double>(s.time[i]), s.ec[i]));
    }
    scene.addItem(chart);
    chart->setGeometry(0, 0, kChartSize.cx, kChartSize.cy);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->hide();
    chart->setBackgroundBrush(Qt::black);
    chart->addSeries(moist);
    chart->addSeries(ec);
    moist->setPen(QPen(Qt::red, 1));
    ec->setPen(QPen(Qt::green, 1));
    auto* x = new QValueAxis;
    auto* y1 = new QValueAxis;
    auto* y2 = new QValueAxis;
    x->setRange(0, n);
    y1->setRange(0, 100);
    y2->setRange(0, 20);
    for (QValueAxis* a : {x, y1, y2}) {
      a->setTickCount(9);
      a->setGridLinePen(QPen(Qt::cyan, 1, Qt::DotLine));
      a->setLabelsColor(Qt::cyan);
    }
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y1, Qt::AlignLeft);
    chart->addAxis(y2, Qt::AlignRight);
    moist->attachAxis(x);
    moist->attachAxis(y1);
    ec->attachAxis(x);
    ec->attachAxis(y2);
  }
  void Update() {
    moist->replace(moistPoints);
    ec->replace(ecPoints);
  }
  void Paint() {
    QPainter p(&img);
    scene.render(&p, QRectF(0, 0, kChartSize.cx, kChartSize.cy), QRectF(0, 0, kChartSize.cx, kChartSize.cy));
  }
  bool Drawn() const { return CountColour(img, qRgb(255, 0, 0)) > 500 && CountColour(img, qRgb(0, 255, 0)) > 500; }
};

struct Row {
  std::string what;
  double ours = 0, peer = 0;
};

std::string Count(int n) {
  if (n >= 1000000 && n % 1000000 == 0) return std::to_string(n / 1000000) + " M";
  if (n >= 1000 && n % 1000 == 0) return std::to_string(n / 1000) + " k";
  return std::to_string(n);
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "kavra_chart_bench: %s: the workload did not run, no figures\n", why.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  std::vector<int> counts{10000, 100000, 1000000, 10000000};
  int pdfCount = 1000000;
  double minCpu = 0.5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--counts" && i + 1 < argc) {
      counts.clear();
      for (const char* p = argv[++i]; *p;) {
        counts.push_back(std::atoi(p));
        p = std::strchr(p, ',');
        if (!p) break;
        ++p;
      }
    } else if (a == "--pdf" && i + 1 < argc) {
      pdfCount = std::atoi(argv[++i]);
    } else if (a == "--min-cpu" && i + 1 < argc) {
      minCpu = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: kavra_chart_bench [--counts N,N,...] [--pdf N] [--min-cpu SECONDS]\n");
      return 2;
    }
  }

  std::vector<Row> rows;
  double ours100kUpdate = -1;
  for (int n : counts) {
    if (n < 2) Fail("a sample count below 2 (" + std::to_string(n) + ")");
    const Samples s(n);
    Ours ours(s);
    Peer peer(s);
    Row update{"update  " + Count(n)}, repaint{"repaint " + Count(n)};
    update.ours = CpuPerRun(minCpu, [&] {
      ours.Draw();
      ours.Paint();
    });
    repaint.ours = CpuPerRun(minCpu, [&] { ours.Paint(); });
    if (!ours.Drawn()) Fail("our chart of " + Count(n) + " samples shows no curves");
    update.peer = CpuPerRun(minCpu, [&] {
      peer.Update();
      peer.Paint();
    });
    repaint.peer = CpuPerRun(minCpu, [&] { peer.Paint(); });
    if (!peer.Drawn()) Fail("the Qt Charts chart of " + Count(n) + " samples shows no curves");
    if (n == 100000) ours100kUpdate = update.ours;
    rows.push_back(update);
    rows.push_back(repaint);
    std::fprintf(stderr, "%s samples measured\n", Count(n).c_str());
  }

  if (pdfCount >= 2) {
    const Samples s(pdfCount);
    QTemporaryDir dir;
    if (!dir.isValid()) Fail("no temporary folder for the PDF files");
    gui::QtHost host;
    host.printToPdf = dir.filePath("ours.pdf");
    Ours ours(s);
    ours.Draw();
    ours.chart.m_axisTimeMin = 0;
    CGraphPrint print;
    print.m_count = s.Count();
    print.m_time = s.time.data();
    print.m_curve1 = s.moist.data();
    print.m_curve2 = s.ec.data();
    print.m_firstMax = 100;
    print.m_secondMax = 20;
    Row pdf{"PDF     " + Count(pdfCount)};
    pdf.ours = CpuPerRun(minCpu, [&] { print.PrintChart(ours.chart, 2, 0); });
    const qint64 oursBytes = QFile(host.printToPdf).size();
    if (oursBytes < 1000) Fail("our PDF " + host.printToPdf.toStdString() + " is missing or empty");

    Peer peer(s);
    peer.Update();
    const QString peerPath = dir.filePath("peer.pdf");
    pdf.peer = CpuPerRun(minCpu, [&] {
      QPrinter printer(QPrinter::HighResolution);
      printer.setPageOrientation(QPageLayout::Landscape);
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(peerPath);
      QPainter p;
      if (!p.begin(&printer)) return;
      const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
      peer.scene.render(&p, QRectF(page), QRectF(0, 0, kChartSize.cx, kChartSize.cy), Qt::IgnoreAspectRatio);
      p.end();
    });
    const qint64 peerBytes = QFile(peerPath).size();
    if (peerBytes < 1000) Fail("the Qt Charts PDF " + peerPath.toStdString() + " is missing or empty");
    rows.push_back(pdf);
    std::fprintf(stderr, "PDF: ours %lld bytes, Qt Charts %lld bytes\n", static_cast<long long>(oursBytes),
                 static_cast<long long>(peerBytes));
  }

  std::printf("Time chart %dx%d, CPU time per run (ms); target: ours/peer < 1 in every row\n", kChartSize.cx,
              kChartSize.cy);
  std::printf("%-14s %12s %12s %10s  %s\n", "", "ours", "Qt Charts", "ours/peer", "target");
  bool allAhead = true;
  for (const Row& r : rows) {
    const double ratio = r.ours / r.peer;
    allAhead = allAhead && ratio < 1;
    std::printf("%-14s %12.3f %12.3f %10.3f  %s\n", r.what.c_str(), r.ours * 1e3, r.peer * 1e3, ratio,
                ratio < 1 ? "met" : "MISSED");
  }
  if (ours100kUpdate >= 0)
    std::printf("ours, update 100 k: %.3f ms CPU against 8 ms: %s\n", ours100kUpdate * 1e3,
                ours100kUpdate < 0.008 ? "met" : "MISSED");
  std::printf("ahead of Qt Charts in every row: %s\n", allAhead ? "yes" : "no");
  return 0;
}
