// The chart through Qt (offscreen platform): its pixels on a QImage, the
// per-column reduction against the full line, the chart in its list's place
// in a real window, and the PDF and PNG files it is written to.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "chart/GraphCtl.h"
#include "chart/GraphPrint.h"
#include "chart/tests/ChartTexts.h"
#include "ui/testing/ForwardingCanvas.h"
#include "gui/QtCanvas.h"
#include "gui/QtHost.h"
#include "gui/Renderer.h"
#include "gui/testing/BoxRecordingHost.h"

namespace {

constexpr int kList = 1484;
constexpr int kChart = 1900;

class ChartDlg : public ui::Dialog {
 public:
  ChartDlg() : ui::Dialog(900, "Chart") {
    using namespace ui::lay;
    SetLayout(Column({Report(kList).Size(400, 300), ChartOver(kChart, kList), Button(ui::IDCANCEL, "Close")}));
  }
};

QImage Render(const ui::Dialog& dlg, int id, ui::Size size) {
  QImage img(size.cx, size.cy, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  gui::QtCanvas canvas(p, size, 96);
  dlg.Find(id)->GetPainter()(canvas);
  return img;
}

QRgb Rgb(ui::Color c) { return qRgb(ui::RedOf(c), ui::GreenOf(c), ui::BlueOf(c)); }

TEST(QtChart, TimeChartPixels) {
  gui::testing::BoxRecordingHost host;
  ChartDlg dlg;
  CGraphCtl chart;
  ASSERT_EQ(chart.CreateOver(dlg, kList), 1);
  // Moisture 40 of 0..100 at y = 255 - 96 = 159, conductivity 6 of 0..20 at y = 255 - 72 = 183.
  const std::vector<int64_t> t{0, 240};
  const std::vector<float> moist{40, 40}, ec{6, 6};
  chart.DrawTimeChart(2, t.data(), moist.data(), ec.data(), 0, 240, 0, 100, 0, 20, 2, 0);
  const QImage img = Render(dlg, kChart, {400, 300});
  const QRgb cyan = Rgb(CGraphCtl::kAxisColor), black = qRgb(0, 0, 0);
  struct Case {
    const char* what;
    int x, y;
    QRgb rgb;
  } cases[] = {
      {"frame top left", 45, 15, cyan},
      {"frame top right", 361, 15, cyan},
      {"frame bottom right", 361, 256, cyan},
      {"frame bottom left", 45, 256, cyan},
      {"grid dot", 49, 45, cyan},
      {"gap after it", 50, 45, black},
      {"gap before the next", 52, 45, black},
      {"next grid dot", 53, 45, cyan},
      {"inside the plot", 100, 100, black},
      {"curve 1", 100, 159, Rgb(CGraphCtl::kFirstColor)},
      {"curve 2", 100, 183, Rgb(CGraphCtl::kSecondColor)},
      {"outside the frame", 362, 100, black},
  };
  for (const auto& c : cases)
    EXPECT_EQ(img.pixel(c.x, c.y), c.rgb) << c.what << " at " << c.x << "," << c.y << ": " << std::hex
                                          << img.pixel(c.x, c.y);
}

TEST(QtChart, ReadingsBeyondTheRangeEndAtTheFrame) {
  gui::testing::BoxRecordingHost host;
  ChartDlg dlg;
  CGraphCtl chart;
  ASSERT_EQ(chart.CreateOver(dlg, kList), 1);
  // Moisture 60 on a 0..50 axis, then 1e30: the line leaves the plot upward.
  const std::vector<int64_t> t{0, 120, 240};
  const std::vector<float> moist{25, 60, 1e30f}, ec{-5, -5, -5};
  chart.DrawTimeChart(3, t.data(), moist.data(), ec.data(), 0, 240, 0, 50, 0, 20, 2, 0);
  const QImage img = Render(dlg, kChart, {400, 300});
  const QRgb red = Rgb(CGraphCtl::kFirstColor), green = Rgb(CGraphCtl::kSecondColor);
  int redInside = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) {
      const bool inside = x >= 45 && x <= 362 && y >= 15 && y <= 257;
      if (img.pixel(x, y) == red && inside) ++redInside;
      if (!inside && x > 70 && x < 330) {
        // Outside the plot only labels and titles: no curve colour above or below the frame.
        EXPECT_NE(img.pixel(x, y), green) << x << "," << y;
        if (y < 15 || (y > 257 && y < 262)) {
          EXPECT_NE(img.pixel(x, y), red) << x << "," << y;
        }
      }
    }
  EXPECT_GT(redInside, 50) << "the curve rises to the top of the frame";
  // A run wholly above its range still shows: along the frame's top edge.
  const std::vector<float> high{60, 61, 62};
  chart.DrawTimeChart(3, t.data(), high.data(), ec.data(), 0, 240, 0, 50, 0, 20, 2, 0);
  const QImage above = Render(dlg, kChart, {400, 300});
  int redOnTop = 0;
  for (int x = 45; x <= 360; ++x)
    if (above.pixel(x, 15) == red) ++redOnTop;
  EXPECT_GT(redOnTop, 300);
}

TEST(QtChart, ReducedCurveDrawsTheSamePixelsAsTheFullLine) {
  // 100,000 noisy samples over 315 columns: hundreds of samples per column.
  const int n = 100000;
  const ui::Size size{400, 300};
  std::vector<ui::Point> full, reduced;
  CGraphCtl::ColumnReducer reduce(reduced);
  uint32_t seed = 12345;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = (seed >> 8) / double(1 << 24) * 20 - 10;
    const double v = 50 + 35 * std::sin(i * 0.0003) + noise;
    const ui::Point p{45 + CGraphCtl::MapDouble(i, 0, n, 315), 255 - CGraphCtl::MapDouble(v, 0, 100, 240)};
    full.push_back(p);
    reduce.Add(p);
  }
  reduce.Finish();
  EXPECT_LT(reduced.size(), full.size() / 50);
  auto draw = [&](const std::vector<ui::Point>& pts) {
    QImage img(size.cx, size.cy, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    gui::QtCanvas canvas(p, size, 96);
    canvas.SetPen(CGraphCtl::kFirstColor, 1, ui::PenStyle::Solid);
    canvas.Polyline(pts);
    return img;
  };
  const QImage a = draw(full), b = draw(reduced);
  int differ = 0, lit = 0;
  for (int y = 0; y < size.cy; ++y)
    for (int x = 0; x < size.cx; ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) ++differ;
      if (a.pixel(x, y) != qRgb(0, 0, 0)) ++lit;
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(lit, 3000) << "the curve covers many pixels";
}

TEST(QtChart, SitsInItsListsPlaceAtItsSize) {
  gui::testing::BoxRecordingHost host;
  ChartDlg dlg;
  CGraphCtl chart;
  ASSERT_EQ(chart.CreateOver(dlg, kList), 1);
  host.onModalShown = [&](ui::Dialog&, gui::DialogWindow& w) {
    QApplication::processEvents();
    gui::Binder& b = w.Main();
    QWidget* list = b.WidgetFor(kList);
    QWidget* canvas = b.WidgetFor(kChart);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(canvas->isHidden());
    EXPECT_FALSE(list->isHidden());
    const QRect listGeometry = list->geometry();
    dlg.ShowDlgItem(kList, false);
    chart.ShowWindow(true);
    gui::Binder::FlushAll();
    QApplication::processEvents();
    EXPECT_FALSE(canvas->isHidden());
    EXPECT_TRUE(list->isHidden());
    EXPECT_EQ(canvas->geometry(), listGeometry) << "same place, same size";
    EXPECT_EQ(list->geometry(), listGeometry) << "the hidden list keeps its place";
    // The control learns its real size; the plot rectangle follows it at the next drawing.
    const ui::Size real = dlg.Ctl(kChart).ClientSize();
    EXPECT_EQ(real, (ui::Size{canvas->width(), canvas->height()}));
    chart.DrawTimeChart(0, nullptr, nullptr, nullptr, 0, 240, 0, 100, 0, 20, 2, 0);
    EXPECT_EQ(chart.PlotRect(), (ui::Rect{45, 15, real.cx - 40, real.cy - 45}));
    dlg.EndDialog(ui::IDCANCEL);
  };
  dlg.DoModal();
  host.onModalShown = nullptr;
}

TEST(QtChart, PrintsOneLandscapePdfPage) {
  QTemporaryDir dir;
  gui::testing::BoxRecordingHost host;
  host.printToPdf = dir.filePath("chart.pdf");
  ChartDlg dlg;
  CGraphCtl chart;
  ASSERT_EQ(chart.CreateOver(dlg, kList), 1);
  std::vector<int64_t> t;
  std::vector<float> m, e;
  for (int i = 0; i <= 720; ++i) {
    t.push_back(i);
    m.push_back(static_cast<float>(40 + 10 * std::sin(i * 0.05)));
    e.push_back(5);
  }
  chart.DrawTimeChart(1, &t[720], &m[720], &e[720], 480, 720, 0, 100, 0, 20, 2, 0);
  chart.m_axisTimeMin = 0;
  CGraphPrint print;
  print.m_count = static_cast<int32_t>(t.size());
  print.m_time = t.data();
  print.m_curve1 = m.data();
  print.m_curve2 = e.data();
  print.m_firstMax = 100;
  print.m_secondMax = 20;
  print.PrintChart(chart, 2, 0);
  QFile f(host.printToPdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray pdf = f.readAll();
  EXPECT_TRUE(pdf.startsWith("%PDF"));
  const auto match = QRegularExpression(R"(/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\])").match(QString::fromLatin1(pdf));
  ASSERT_TRUE(match.hasMatch());
  EXPECT_GT(match.captured(1).toDouble(), match.captured(2).toDouble()) << "landscape";
  EXPECT_TRUE(host.boxes.empty());

  // The same page on an A4 landscape image at 96 dpi: the chart's pixels
  // stretched over it, the whole run from time 0 in the first-curve colour.
  const ui::Size a4{1123, 794};
  QImage page(a4.cx, a4.cy, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    QPainter p(&page);
    gui::QtCanvas canvas(p, a4, 96);
    print.DrawPage(chart, canvas, 2, 0, 0);
  }
#ifdef KAVRA_SHOT_DIR
  QDir().mkpath(KAVRA_SHOT_DIR);
  page.save(QStringLiteral(KAVRA_SHOT_DIR "/printed-page.png"));
#endif
  const ui::Rect plot = chart.PlotRect();
  const double sx = double(a4.cx) / chart.ClientSize().cx;
  int redLeft = 0, redRight = 0;
  for (int y = 0; y < a4.cy; ++y) {
    for (int x = int(plot.left * sx); x < int((plot.left + 20) * sx); ++x) redLeft += page.pixel(x, y) == Rgb(CGraphCtl::kFirstColor);
    for (int x = int((plot.right - 20) * sx); x < int(plot.right * sx); ++x) redRight += page.pixel(x, y) == Rgb(CGraphCtl::kFirstColor);
  }
  EXPECT_GT(redLeft, 0) << "samples from time 0 at the page's left";
  EXPECT_GT(redRight, 0) << "up to the window's end at its right";
}

TEST(QtChart, SavesThePictureAsPngAndPdf) {
  QTemporaryDir dir;
  gui::testing::BoxRecordingHost host;
  ChartDlg dlg;
  CGraphCtl chart;
  ASSERT_EQ(chart.CreateOver(dlg, kList), 1);
  chart.DrawTimeChart(0, nullptr, nullptr, nullptr, 0, 240, 0, 100, 0, 20, 2, 0);
  const std::string png = dir.filePath("chart.png").toStdString();
  ASSERT_TRUE(host.WriteImage(png, {400, 300}, [&](ui::Canvas& c) { chart.OnPaint(c); }));
  QImage img(QString::fromStdString(png));
  ASSERT_EQ(img.size(), QSize(400, 300));
  EXPECT_EQ(img.pixel(45, 15), Rgb(CGraphCtl::kAxisColor));
  EXPECT_EQ(img.pixel(100, 100), qRgb(0, 0, 0));

  const std::string pdfPath = dir.filePath("chart.pdf").toStdString();
  ui::PrintJob job;
  job.title = "KavraTool";
  job.paint = [&](ui::Canvas& c, int) { chart.OnPaint(c); };
  ASSERT_TRUE(host.WritePdf(pdfPath, {400, 300}, job));
  QFile f(QString::fromStdString(pdfPath));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().startsWith("%PDF"));
  EXPECT_FALSE(host.WriteImage(dir.filePath("missing/chart.png").toStdString(), {400, 300}, [](ui::Canvas&) {}));
}

// The program's charts whose texts met, drawn with this machine's fonts: no
// two text boxes meet, and only the texts that met moved or were left out
// (against the same picture replayed where texts have no size). The picture
// is saved in the shots folder for a look.
TEST(QtChart, NoTwoTextsMeetWithTheMachinesFonts) {
  gui::testing::BoxRecordingHost host;
  QDir().mkpath(KAVRA_SHOT_DIR);
  int shot = 0;
  for (const chart_testing::ChartCase& c : chart_testing::CollidingCharts()) {
    CGraphCtl chart;
    chart.OnSize(c.client);
    c.draw(chart);
    QImage img(c.client.cx, c.client.cy, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    gui::QtCanvas canvas(p, c.client, 96);
    chart_testing::TextTap laid(canvas), asDrawn(canvas, true);
    chart.OnPaint(asDrawn);
    chart.OnPaint(laid);
    ASSERT_GE(laid.texts.size(), 10u) << c.name;
    for (const std::string& o : chart_testing::Overlaps(laid)) ADD_FAILURE() << c.name << ": " << o;
    for (const std::string& f : chart_testing::LayoutFaults(asDrawn, laid)) ADD_FAILURE() << c.name << ": " << f;
    p.end();
    img.save(QDir(KAVRA_SHOT_DIR).filePath(QString("chart-texts-%1.png").arg(++shot)));
  }
}

// The printed time chart of the same cyclic tests, stretched over an A4
// landscape page at 96 dpi: its texts give way as on screen.
TEST(QtChart, PrintedPageTextsDoNotMeetWithTheMachinesFonts) {
  gui::testing::BoxRecordingHost host;
  const ui::Size a4{1123, 794};
  int shot = 0;
  for (const chart_testing::ChartCase& c : chart_testing::CollidingCharts()) {
    if (std::string(c.name).rfind("cyclic test", 0) != 0) continue;
    CGraphCtl chart;
    chart.OnSize(c.client);
    c.draw(chart);
    CGraphPrint print;
    print.m_firstMin = chart.m_firstMin;
    print.m_firstMax = chart.m_firstMax;
    print.m_secondMin = chart.m_secondMin;
    print.m_secondMax = chart.m_secondMax;
    const int kind = std::string(c.name).find("TDR level") != std::string::npos ? 1 : 2;
    const int unit = std::string(c.name).find(" ms") != std::string::npos ? 1 : 0;
    // Each page on a canvas of its own: the page's scale is set on it.
    QImage img(a4.cx, a4.cy, QImage::Format_RGB32), spare(a4.cx, a4.cy, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img), q(&spare);
    gui::QtCanvas canvas(p, a4, 96), sizeless(q, a4, 96);
    chart_testing::TextTap laid(canvas), asDrawn(sizeless, true);
    print.DrawPage(chart, asDrawn, kind, unit, 0);
    print.DrawPage(chart, laid, kind, unit, 0);
    ASSERT_GE(laid.texts.size(), 10u) << c.name;
    for (const std::string& o : chart_testing::Overlaps(laid)) ADD_FAILURE() << c.name << ", printed: " << o;
    for (const std::string& f : chart_testing::LayoutFaults(asDrawn, laid)) ADD_FAILURE() << c.name << ", printed: " << f;
    p.end();
    q.end();
    QDir().mkpath(KAVRA_SHOT_DIR);
    img.save(QDir(KAVRA_SHOT_DIR).filePath(QString("printed-chart-texts-%1.png").arg(++shot)));
  }
  EXPECT_EQ(shot, 3) << "the three cyclic test charts were printed";
}

}  // namespace

// ---- Pixels kept through changes of the drawing code ----
//
// Fixed time charts (screen, and the printout on a page at a scale that is no
// whole number) drawn through Qt and compared bit for bit with images made by
// an earlier drawing path and kept in tests/data. Texts are left out of both,
// so the comparison holds whatever fonts the machine has. Set
// KAVRA_CHART_REFERENCE_OUT to a folder to write the images anew there.

// Draws everything but text on the canvas it wraps.
class NoTextCanvas : public ui::testing::ForwardingCanvas {
 public:
  using ForwardingCanvas::ForwardingCanvas;
  void TextOut(int, int, const std::string&) override {}
};

// Samples of a fixed chart: a noisy moisture curve that leaves its axis at
// both ends now and then (and one NaN), and a slow conductivity curve, at
// times that start well above 0 and do not step evenly.
struct FixedSamples {
  std::vector<int64_t> time;
  std::vector<float> moist, ec;
  FixedSamples(int n, int64_t t0) {
    uint32_t seed = 777;
    int64_t t = t0;
    for (int i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = (seed >> 8) / double(1 << 24) * 8 - 4;
      t += 1 + (seed >> 29);
      time.push_back(t);
      moist.push_back(static_cast<float>(45 + 50 * std::sin(i * 9.0 / n) + noise));
      ec.push_back(static_cast<float>(9 + 6 * std::cos(i * 4.0 / n)));
    }
    if (n > 10) moist[static_cast<size_t>(n / 3)] = std::nanf("");
  }
};

QImage RenderScreen(const CGraphCtl& chart, ui::Size size) {
  QImage img(size.cx, size.cy, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  gui::QtCanvas canvas(p, size, 96);
  NoTextCanvas noText(canvas);
  chart.OnPaint(noText);
  return img;
}

struct ReferenceCase {
  const char* file;
  int n;
  ui::Size client;
  ui::Size page;  // {0, 0}: the screen; else the printout on a page of this size
};

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.file; }

class QtChartReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(QtChartReference, DrawsTheSamePixelsAsTheReferenceImage) {
  const ReferenceCase& c = GetParam();
  const FixedSamples s(c.n, 5000);
  const int64_t tmin = c.n > 0 ? s.time.front() - 3 : 0, tmax = c.n > 0 ? s.time.back() + 11 : 100;
  CGraphCtl chart;
  chart.OnSize(c.client);
  chart.DrawTimeChart(c.n, s.time.data(), s.moist.data(), s.ec.data(), tmin, tmax, 10, 90, 2, 17, 2, 0);
  QImage img;
  if (c.page.cx == 0) {
    img = RenderScreen(chart, c.client);
  } else {
    CGraphPrint print;
    print.m_count = c.n;
    print.m_time = s.time.data();
    print.m_curve1 = s.moist.data();
    print.m_curve2 = s.ec.data();
    print.m_firstMin = 10;
    print.m_firstMax = 90;
    print.m_secondMin = 2;
    print.m_secondMax = 17;
    img = QImage(c.page.cx, c.page.cy, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    gui::QtCanvas canvas(p, c.page, 300);
    NoTextCanvas noText(canvas);
    print.DrawPage(chart, noText, 2, 0, 0);
  }
  if (const char* out = std::getenv("KAVRA_CHART_REFERENCE_OUT")) {
    ASSERT_TRUE(img.save(QDir(out).filePath(c.file))) << "cannot write " << c.file << " in " << out;
    return;
  }
  const QString path = QDir(KAVRA_CHART_DATA_DIR).filePath(c.file);
  QImage ref(path);
  ASSERT_FALSE(ref.isNull()) << "cannot read " << path.toStdString();
  ref = ref.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(ref.size(), img.size()) << c.file;
  int differ = 0, lit = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb now = img.pixel(x, y);
      if (now != qRgb(0, 0, 0) && now != qRgb(255, 255, 255)) ++lit;
      if (now != ref.pixel(x, y) && differ++ == 0) firstX = x, firstY = y;
    }
  EXPECT_EQ(differ, 0) << c.file << ": " << differ << " pixels differ, the first at " << firstX << "," << firstY
                       << " (now " << std::hex << img.pixel(firstX < 0 ? 0 : firstX, firstY < 0 ? 0 : firstY)
                       << ", was " << ref.pixel(firstX < 0 ? 0 : firstX, firstY < 0 ? 0 : firstY) << ")";
  EXPECT_GT(lit, 500) << c.file << ": the frame, grid and curves are drawn";
}

INSTANTIATE_TEST_SUITE_P(
    FixedCharts, QtChartReference,
    ::testing::Values(ReferenceCase{"screen-axes-only.png", 0, {400, 300}, {0, 0}},
                      ReferenceCase{"screen-700.png", 700, {880, 360}, {0, 0}},
                      ReferenceCase{"screen-200000.png", 200000, {880, 360}, {0, 0}},
                      ReferenceCase{"print-200000.png", 200000, {880, 360}, {1650, 1123}}),
    [](const ::testing::TestParamInfo<ReferenceCase>& param) {
      std::string name = param.param.file;
      name = name.substr(0, name.find('.'));
      for (char& ch : name)
        if (ch == '-') ch = '_';
      return name;
    });

// ---- The layer a window keeps ----

// Pixels where two images differ, with the first place for the message.
std::string Differences(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return "sizes differ";
  int differ = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y) && differ++ == 0) firstX = x, firstY = y;
  if (differ == 0) return "";
  return std::to_string(differ) + " pixels differ, the first at " + std::to_string(firstX) + "," +
         std::to_string(firstY);
}

// What one update of a time chart shows.
struct Update {
  int64_t timeMax = 240;
  int firstMax = 100, secondMax = 20, secondKind = 2, timeUnit = 0;
  float last = 40;
  ui::Size size{400, 300};
};

// A time chart in its dialog's window (never shown), painted through the
// window as the screen shows it: the window keeps the chart's layer.
struct WindowChart {
  ChartDlg dlg;
  CGraphCtl chart;
  std::unique_ptr<gui::DialogWindow> window;
  QWidget* view = nullptr;
  WindowChart() {
    EXPECT_EQ(chart.CreateOver(dlg, kList), 1);
    window = std::make_unique<gui::DialogWindow>(dlg, nullptr);
    view = window->Main().WidgetFor(kChart);
    EXPECT_NE(view, nullptr);
  }
  QImage Show(const Update& u) {
    view->setFixedSize(u.size.cx, u.size.cy);
    chart.OnSize(u.size);
    const std::vector<int64_t> t{0, 60, 120, 200};
    const std::vector<float> moist{10, 70, 30, u.last}, ec{5, 12, 8, u.last / 5};
    chart.DrawTimeChart(4, t.data(), moist.data(), ec.data(), 0, u.timeMax, 0, u.firstMax, 0, u.secondMax,
                        u.secondKind, u.timeUnit);
    QImage img(u.size.cx, u.size.cy, QImage::Format_RGB32);
    img.fill(Qt::blue);
    view->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    return img;
  }
};

TEST(QtChart, WindowDrawsItsKeptLayerAnewOnEveryChangeThatShowsInIt) {
  gui::testing::BoxRecordingHost host;
  struct Case {
    const char* what;
    void (*change)(Update&);
  } cases[] = {
      {"new samples only (the layer stays)", [](Update& u) { u.last = 85; }},
      {"time axis range", [](Update& u) { u.timeMax = 480; }},
      {"left axis range", [](Update& u) { u.firstMax = 80; }},
      {"right axis range", [](Update& u) { u.secondMax = 30; }},
      {"right axis title", [](Update& u) { u.secondKind = 0; }},
      {"time axis title", [](Update& u) { u.timeUnit = 1; }},
      {"window size", [](Update& u) { u.size = {520, 260}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Update before, after;
    c.change(after);
    WindowChart updated;
    const QImage first = updated.Show(before);
    const QImage shown = updated.Show(after);
    WindowChart fresh;
    const QImage expected = fresh.Show(after);
    EXPECT_EQ(Differences(shown, expected), "");
    EXPECT_NE(Differences(first, shown), "") << "the change shows";
    // The window's picture is the chart's picture replayed on a plain canvas.
    EXPECT_EQ(Differences(shown, Render(fresh.dlg, kChart, after.size)), "");
  }
}

// A canvas over another that counts the layers put back.
class LayerCounter : public ui::testing::ForwardingCanvas {
 public:
  using ForwardingCanvas::ForwardingCanvas;
  bool RestoreLayer(const std::string& key) override {
    const bool back = to_.RestoreLayer(key);
    restored += back ? 1 : 0;
    return back;
  }
  void EndLayer() override { to_.EndLayer(); }
  int restored = 0;
};

// What a picture's layer is drawn with.
struct LayerLook {
  ui::Color frame = ui::Rgb(0, 255, 255), text = ui::Rgb(255, 255, 0);
  int gridStep = 4;
  int fontHeight = 14;
  std::string label = "12.5";
  qreal ratio = 1;
};

// A picture with a layer (background, frame, grid dots, a label) and a curve.
void DrawLayered(CGraphDC& dc, const LayerLook& look, int curveY) {
  dc.Reset({200, 120});
  dc.FillRect({0, 0, 200, 120}, ui::Rgb(0, 0, 0));
  dc.SetPen(look.frame, 1, ui::PenStyle::Solid);
  dc.Rectangle({20, 10, 180, 90});
  std::vector<ui::Point> dots;
  for (int x = 20; x < 180; x += look.gridStep) dots.push_back({x, 50});
  dc.SetPixels(dots, look.frame);
  ui::Font font;
  font.height = look.fontHeight;
  dc.SetFont(font);
  dc.SetTextColor(look.text);
  dc.TextOut(30, 95, look.label);
  dc.EndLayerHere();
  dc.SetPen(ui::Rgb(255, 0, 0), 1, ui::PenStyle::Solid);
  dc.Polyline({{20, curveY}, {100, 30}, {180, curveY}});
}

QImage PaintKept(const CGraphDC& dc, gui::KeptLayer& kept, QImage& image, int* restored) {
  kept.image = &image;
  QPainter p(&image);
  gui::QtCanvas canvas(p, {200, 120}, 96, &kept);
  canvas.SetBlank(Qt::white);
  LayerCounter counter(canvas);
  dc.Replay(counter);
  canvas.FillBlank();
  *restored = counter.restored;
  return image.copy();
}

QImage PaintFresh(const CGraphDC& dc, qreal ratio) {
  QImage image(static_cast<int>(200 * ratio), static_cast<int>(120 * ratio), QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::white);
  QPainter p(&image);
  gui::QtCanvas canvas(p, {200, 120}, 96);
  dc.Replay(canvas);
  return image;
}

TEST(QtChart, CanvasPutsBackOnlyTheSameLayerOnTheSameImage) {
  struct Case {
    const char* what;
    void (*change)(LayerLook&);
    bool restored;
  } cases[] = {
      {"nothing but the curve", [](LayerLook&) {}, true},
      {"frame colour", [](LayerLook& l) { l.frame = ui::Rgb(0, 128, 255); }, false},
      {"text colour", [](LayerLook& l) { l.text = ui::Rgb(255, 255, 255); }, false},
      {"grid spacing", [](LayerLook& l) { l.gridStep = 8; }, false},
      {"font", [](LayerLook& l) { l.fontHeight = 18; }, false},
      {"label", [](LayerLook& l) { l.label = "13.5"; }, false},
      {"device pixel ratio", [](LayerLook& l) { l.ratio = 2; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerLook before, after;
    c.change(after);
    gui::KeptLayer kept;
    CGraphDC dc;
    QImage image(200, 120, QImage::Format_RGB32);
    int restored = -1;
    DrawLayered(dc, before, 60);
    PaintKept(dc, kept, image, &restored);
    EXPECT_EQ(restored, 0) << "nothing kept yet";
    if (after.ratio != before.ratio) {
      // The window makes a new image of the same pixels at another ratio.
      image = QImage(static_cast<int>(200 * after.ratio), static_cast<int>(120 * after.ratio), QImage::Format_RGB32);
      image.setDevicePixelRatio(after.ratio);
    }
    DrawLayered(dc, after, 80);
    const QImage shown = PaintKept(dc, kept, image, &restored);
    EXPECT_EQ(restored, c.restored ? 1 : 0);
    EXPECT_EQ(Differences(shown, PaintFresh(dc, after.ratio)), "");
  }
}
