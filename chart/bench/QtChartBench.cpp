// What a long time chart costs, beside Qt Charts and QCustomPlot 2.1 drawing
// the same samples (reports, never fails the build; exits non-zero when a
// workload did not run).
//
// Per sample count (10 k, 100 k, 1 M, 10 M), in CPU time of this process:
//   update   new samples shown: ours DrawTimeChart into the chart's picture
//            and one paint of the chart's real window (never shown) onto a
//            window-sized image. Qt Charts
//            replace() of both series, QCustomPlot setData() of both graphs
//            (already sorted) and replot(), each from lists made beforehand
//            (so no peer is charged for converting our arrays), then one
//            render of the peer onto the same image.
//   repaint  the window uncovered: one paint of what is already drawn (our
//            window and QCustomPlot's copy the pixels they kept).
//   PDF      the printout as one landscape PDF page at the printer's high
//            resolution: ours CGraphPrint::PrintChart through the Qt host;
//            each peer its chart of the window's size stretched over the
//            same page of the same printer settings (QCustomPlot through
//            its QCPPainter in vector mode, as its own PDF export does).
// Each side's picture is checked for both curves (pixels of their colours),
// each PDF for the line segments of both curves in their colours.
//
// The samples are an hour-long noisy moisture curve and a slow conductivity
// curve, many samples to each pixel column, as a long cyclic test gives them.
// All charts are the size the chart has in the cyclic test dialogs (880 x 360),
// with two value axes and a dotted grid, 1-pixel lines without antialiasing,
// no animation, no legend. QCustomPlot keeps its defaults otherwise (adaptive
// sampling, cached tick labels).
//
//   kavra_chart_bench [--counts 10000,100000,...] [--min-cpu SECONDS]
//
// Targets: ours faster than both peers in every row (ratio ours/peer < 1),
// and our 100 k update under 8 ms of CPU.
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
#include <qcustomplot.h>
#include <time.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chart/GraphCtl.h"
#include "chart/GraphPrint.h"
#include "gui/QtCanvas.h"
#include "gui/QtHost.h"
#include "gui/Renderer.h"

namespace {

constexpr ui::Size kChartSize{880, 360};

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Mean CPU time of one run of `work`: runs it until minCpu seconds have been
// spent (at least once, at most 500 times), after one run not counted.
double CpuPerRun(double minCpu, const std::function<void()>& work) {
  work();
  int runs = 0;
  const double start = CpuSeconds();
  double spent = 0;
  while (runs < 1 || (spent < minCpu && runs < 500)) {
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

// The line segments a PDF strokes in each colour: its page streams
// inflated, then the operators of their paths counted under the stroke colour
// in force ("r g b RG" or "r g b SCN"). Empty when the file cannot be read.
std::optional<std::map<QRgb, long>> PdfSegments(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray pdf = f.readAll();
  if (!pdf.startsWith("%PDF")) return std::nullopt;
  std::map<QRgb, long> segments;
  qsizetype at = 0;
  while ((at = pdf.indexOf("stream", at)) >= 0) {
    qsizetype begin = at + 6;
    if (begin < pdf.size() && pdf[begin] == '\r') ++begin;
    if (begin < pdf.size() && pdf[begin] == '\n') ++begin;
    const qsizetype end = pdf.indexOf("endstream", begin);
    if (end < 0) break;
    at = end + 9;
    // Only deflated streams; fonts and images inflate too but hold no
    // stroke operators.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) continue;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pdf.constData() + begin));
    z.avail_in = static_cast<uInt>(end - begin);
    QByteArray text;
    char buf[1 << 16];
    int rc = Z_OK;
    while (rc == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      rc = inflate(&z, Z_NO_FLUSH);
      text.append(buf, static_cast<qsizetype>(sizeof buf - z.avail_out));
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) continue;
    QRgb stroke = qRgb(0, 0, 0);
    double num[3] = {0, 0, 0};
    for (const QByteArray& tok : text.simplified().split(' ')) {
      if (tok == "RG" || tok == "SCN") {
        stroke = qRgb(static_cast<int>(std::lround(num[0] * 255)), static_cast<int>(std::lround(num[1] * 255)),
                      static_cast<int>(std::lround(num[2] * 255)));
      } else if (tok == "l") {
        ++segments[stroke & 0xFFFFFF];
      } else {
        bool ok = false;
        const double v = tok.toDouble(&ok);
        if (ok) {
          num[0] = num[1];
          num[1] = num[2];
          num[2] = v;
        }
      }
    }
  }
  return segments;
}

// A painter on a printer as the program's host sets one up for a printout
// to a PDF file, and the size of the printable page in its pixels.
template <class Painter>
void OnPdfPage(const QString& path, const std::function<void(Painter&, QSize)>& draw) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(QStringLiteral("KavraTool"));
  printer.setPageOrientation(QPageLayout::Landscape);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  Painter p;
  if (!p.begin(&printer)) return;
  draw(p, printer.pageLayout().paintRectPixels(printer.resolution()).size());
  p.end();
}

// ---- Ours ----

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "kavra_chart_bench: %s: the workload did not run, no figures\n", why.c_str());
  std::exit(1);
}


constexpr int kList = 1484, kChart = 1900;

// A dialog with a list and the chart laid over it, as the cyclic tests have.
class ChartDialog : public ui::Dialog {
 public:
  ChartDialog() : ui::Dialog(900, "Chart") {
    using namespace ui::lay;
    SetLayout(Column({Report(kList).Size(kChartSize.cx, kChartSize.cy), ChartOver(kChart, kList)}));
  }
};

// Our chart in its dialog's window (never shown): painting is what the
// window does when it is uncovered.
struct Ours {
  const Samples& s;
  gui::QtHost host;  // prints to a PDF file
  ChartDialog dlg;
  CGraphCtl chart;
  std::unique_ptr<gui::DialogWindow> window;
  QWidget* view = nullptr;
  QImage img{kChartSize.cx, kChartSize.cy, QImage::Format_RGB32};
  explicit Ours(const Samples& samples) : s(samples) {
    if (chart.CreateOver(dlg, kList) != 1) Fail("the chart found no list to lie over");
    window = std::make_unique<gui::DialogWindow>(dlg, nullptr);
    view = window->Main().WidgetFor(kChart);
    if (!view) Fail("the chart has no window");
    view->setFixedSize(kChartSize.cx, kChartSize.cy);
    chart.OnSize(kChartSize);
  }
  void Update() {
    const int n = s.Count();
    chart.DrawTimeChart(n, s.time.data(), s.moist.data(), s.ec.data(), 0, n, 0, 100, 0, 20, 2, 0);
  }
  void Paint() { view->render(&img, QPoint(), QRegion(), QWidget::RenderFlags()); }
  bool Drawn() const { return CountColour(img, qRgb(255, 0, 0)) > 500 && CountColour(img, qRgb(0, 255, 0)) > 500; }
  // The printout of the chart's samples over its axis time range.
  void Pdf(const QString& path) {
    host.printToPdf = path;
    chart.m_axisTimeMin = 0;
    CGraphPrint print;
    print.m_count = s.Count();
    print.m_time = s.time.data();
    print.m_curve1 = s.moist.data();
    print.m_curve2 = s.ec.data();
    print.m_firstMax = 100;
    print.m_secondMax = 20;
    print.PrintChart(chart, 2, 0);
  }
};

// ---- Qt Charts ----

struct ChartsPeer {
  QGraphicsScene scene;
  QChart* chart = new QChart;  // owned by the scene
  QLineSeries* moist = new QLineSeries;
  QLineSeries* ec = new QLineSeries;
  QList<QPointF> moistPoints, ecPoints;
  QImage img{kChartSize.cx, kChartSize.cy, QImage::Format_RGB32};

  explicit ChartsPeer(const Samples& s) {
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
  // The chart stretched over the printable page, as ours is.
  void Pdf(const QString& path) {
    OnPdfPage<QPainter>(path, [&](QPainter& p, QSize page) {
      scene.render(&p, QRectF(0, 0, page.width(), page.height()), QRectF(0, 0, kChartSize.cx, kChartSize.cy),
                   Qt::IgnoreAspectRatio);
    });
  }
};

// ---- QCustomPlot ----

struct CustomPlotPeer {
  QCustomPlot plot;
  QCPGraph* moist = nullptr;
  QCPGraph* ec = nullptr;
  QVector<double> keys, moistValues, ecValues;
  QImage img{kChartSize.cx, kChartSize.cy, QImage::Format_RGB32};

  explicit CustomPlotPeer(const Samples& s) {
    const int n = s.Count();
    keys.reserve(n);
    moistValues.reserve(n);
    ecValues.reserve(n);
    for (int i = 0; i < n; ++i) {
      keys.append(static_cast<double>(s.time[i]));
      moistValues.append(s.moist[i]);
      ecValues.append(s.ec[i]);
    }
    plot.resize(kChartSize.cx, kChartSize.cy);
    plot.setViewport(QRect(0, 0, kChartSize.cx, kChartSize.cy));
    plot.setBackground(Qt::black);
    // 1-pixel lines without antialiasing, as ours and Qt Charts draw them.
    plot.setNotAntialiasedElements(QCP::aeAll);
    plot.yAxis2->setVisible(true);
    moist = plot.addGraph(plot.xAxis, plot.yAxis);
    ec = plot.addGraph(plot.xAxis, plot.yAxis2);
    moist->setPen(QPen(Qt::red, 1));
    ec->setPen(QPen(Qt::green, 1));
    plot.xAxis->setRange(0, n);
    plot.yAxis->setRange(0, 100);
    plot.yAxis2->setRange(0, 20);
    for (QCPAxis* a : {plot.xAxis, plot.yAxis, plot.yAxis2}) {
      a->ticker()->setTickCount(8);
      a->grid()->setPen(QPen(Qt::cyan, 1, Qt::DotLine));
      a->setBasePen(QPen(Qt::cyan, 1));
      a->setTickPen(QPen(Qt::cyan, 1));
      a->setSubTickPen(QPen(Qt::cyan, 1));
      a->setTickLabelColor(Qt::cyan);
    }
  }
  // Replots into its buffers; the widget is never shown, so the refresh
  // that replot asks for paints nothing: Paint does the painting.
  void Update() {
    moist->setData(keys, moistValues, true);
    ec->setData(keys, ecValues, true);
    plot.replot(QCustomPlot::rpQueuedRefresh);
  }
  void Paint() { plot.render(&img, QPoint(), QRegion(), QWidget::RenderFlags()); }
  bool Drawn() const { return CountColour(img, qRgb(255, 0, 0)) > 500 && CountColour(img, qRgb(0, 255, 0)) > 500; }
  // What its savePdf draws (vector mode, no caching), the plot of the
  // window's size stretched over the printable page.
  void Pdf(const QString& path) {
    OnPdfPage<QCPPainter>(path, [&](QCPPainter& p, QSize page) {
      p.setMode(QCPPainter::pmVectorized);
      p.setMode(QCPPainter::pmNoCaching);
      p.scale(static_cast<double>(page.width()) / kChartSize.cx, static_cast<double>(page.height()) / kChartSize.cy);
      plot.toPainter(&p, kChartSize.cx, kChartSize.cy);
    });
  }
};

struct Row {
  std::string what;
  double ours = 0, charts = 0, qcp = 0;
};

std::string Count(int n) {
  if (n >= 1000000 && n % 1000000 == 0) return std::to_string(n / 1000000) + " M";
  if (n >= 1000 && n % 1000 == 0) return std::to_string(n / 1000) + " k";
  return std::to_string(n);
}

// The printout's CPU time per run, after checking that the last one wrote a
// page that strokes both curves (a curve over hundreds of pixel columns is
// hundreds of segments at the least).
template <class Chart>
double PdfCost(Chart& chart, const QString& path, const std::string& who, int n, double minCpu) {
  const double cost = CpuPerRun(minCpu, [&] { chart.Pdf(path); });
  const auto segments = PdfSegments(path);
  if (!segments) Fail(who + "'s PDF of " + Count(n) + " samples " + path.toStdString() + " is missing or no PDF");
  const auto count = [&](QRgb rgb) {
    const auto it = segments->find(rgb & 0xFFFFFF);
    return it == segments->end() ? 0L : it->second;
  };
  const long red = count(qRgb(255, 0, 0)), green = count(qRgb(0, 255, 0));
  if (red < 300 || green < 300)
    Fail(who + "'s PDF of " + Count(n) + " samples " + path.toStdString() + " strokes " + std::to_string(red) +
         " red and " + std::to_string(green) + " green segments, not both curves");
  std::fprintf(stderr, "  %s PDF: %lld bytes, %ld red and %ld green segments\n", who.c_str(),
               static_cast<long long>(QFile(path).size()), red, green);
  return cost;
}

// Update, repaint and PDF of one chart; fails when its picture or page lacks a curve.
template <class Chart>
void Measure(Chart& chart, const std::string& who, int n, double minCpu, const QString& pdf, double Row::*field,
             Row& update, Row& repaint, Row& print) {
  update.*field = CpuPerRun(minCpu, [&] {
    chart.Update();
    chart.Paint();
  });
  repaint.*field = CpuPerRun(minCpu, [&] { chart.Paint(); });
  if (!chart.Drawn()) Fail(who + "'s chart of " + Count(n) + " samples shows no curves");
  print.*field = PdfCost(chart, pdf, who, n, minCpu);
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  std::vector<int> counts{10000, 100000, 1000000, 10000000};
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
    } else if (a == "--min-cpu" && i + 1 < argc) {
      minCpu = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: kavra_chart_bench [--counts N,N,...] [--min-cpu SECONDS]\n");
      return 2;
    }
  }

  QTemporaryDir dir;
  if (!dir.isValid()) Fail("no temporary folder for the PDF files");
  std::vector<Row> rows;
  double ours100kUpdate = -1;
  for (int n : counts) {
    if (n < 2) Fail("a sample count below 2 (" + std::to_string(n) + ")");
    const Samples s(n);
    Row update{"update  " + Count(n)}, repaint{"repaint " + Count(n)}, print{"PDF     " + Count(n)};
    {
      Ours ours(s);
      Measure(ours, "our", n, minCpu, dir.filePath("ours.pdf"), &Row::ours, update, repaint, print);
    }
    {
      ChartsPeer peer(s);
      Measure(peer, "Qt Charts", n, minCpu, dir.filePath("qtcharts.pdf"), &Row::charts, update, repaint, print);
    }
    {
      CustomPlotPeer peer(s);
      Measure(peer, "QCustomPlot", n, minCpu, dir.filePath("qcustomplot.pdf"), &Row::qcp, update, repaint, print);
    }
    if (n == 100000) ours100kUpdate = update.ours;
    rows.push_back(update);
    rows.push_back(repaint);
    rows.push_back(print);
    std::fprintf(stderr, "%s samples measured\n", Count(n).c_str());
  }

  std::printf("Time chart %dx%d, CPU time per run (ms); target: ours/peer < 1 in every row\n", kChartSize.cx,
              kChartSize.cy);
  std::printf("%-12s %10s %10s %12s %10s %10s  %s\n", "", "ours", "Qt Charts", "QCustomPlot", "/QtCharts", "/QCP",
              "target");
  bool allAhead = true;
  for (const Row& r : rows) {
    const double toCharts = r.ours / r.charts, toQcp = r.ours / r.qcp;
    const bool met = toCharts < 1 && toQcp < 1;
    allAhead = allAhead && met;
    std::printf("%-12s %10.3f %10.3f %12.3f %10.3f %10.3f  %s\n", r.what.c_str(), r.ours * 1e3, r.charts * 1e3,
                r.qcp * 1e3, toCharts, toQcp, met ? "met" : "MISSED");
  }
  if (ours100kUpdate >= 0)
    std::printf("ours, update 100 k: %.3f ms CPU against 8 ms: %s\n", ours100kUpdate * 1e3,
                ours100kUpdate < 0.008 ? "met" : "MISSED");
  std::printf("ahead of Qt Charts and QCustomPlot in every row: %s\n", allAhead ? "yes" : "no");
  return 0;
}
