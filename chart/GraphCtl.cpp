#include "chart/GraphCtl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

const ui::Color CGraphCtl::kPalette[kPaletteSize] = {
    ui::Rgb(0, 255, 0),     ui::Rgb(0, 0, 255),     ui::Rgb(255, 0, 255), ui::Rgb(0, 255, 255),
    ui::Rgb(200, 200, 0),   ui::Rgb(200, 0, 100),   ui::Rgb(100, 100, 0), ui::Rgb(0, 100, 100),
    ui::Rgb(0, 200, 0),     ui::Rgb(0, 0, 200),     ui::Rgb(200, 0, 200), ui::Rgb(0, 150, 150),
    ui::Rgb(150, 0, 150),   ui::Rgb(150, 150, 0),   ui::Rgb(0, 150, 0),   ui::Rgb(100, 100, 100),
    ui::Rgb(255, 255, 255),
};

namespace {

ui::Font MakeFont(int height, int weight, int escapement) {
  ui::Font f;
  f.face = "Arial";
  f.height = height;
  f.weight = weight;
  f.escapement = escapement;
  return f;
}

std::string Format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

std::string FormatInt(long long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", v);
  return buf;
}

// A real truncated toward zero to an integer, clamped into int's range
// (a NaN gives 0).
long long TruncClamped(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<long long>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Largest and smallest of v[1..n] (n >= 1), the places of the calibration arrays.
double MaxAt(int n, const double* v) { return *std::max_element(v + 1, v + n + 1); }
double MinAt(int n, const double* v) { return *std::min_element(v + 1, v + n + 1); }

double Poly(double x, const CGraphCtl::TPolyCoeffs& c) {
  return ((((c[5] * x + c[4]) * x + c[3]) * x + c[2]) * x + c[1]) * x + c[0];
}

void Text(ui::Canvas& c, int x, int y, unsigned align, ui::Color color, const std::string& s) {
  c.SetTextAlign(align);
  c.SetTextColor(color);
  c.TextOut(x, y, s);
}

// A text of the picture that gives way where it would cover another.
void Text(CGraphDC& c, int x, int y, unsigned align, ui::Color color, const std::string& s, CGraphDC::Give give) {
  c.SetTextAlign(align);
  c.SetTextColor(color);
  c.TextOut(x, y, s, give);
}

}  // namespace

ui::Font CGraphCtl::LabelFont() { return MakeFont(14, 300, 0); }
ui::Font CGraphCtl::TitleFont() { return MakeFont(14, 300, 900); }
ui::Font CGraphCtl::ValueFont() { return MakeFont(15, 0, 0); }
ui::Font CGraphCtl::PopupFont() { return MakeFont(25, 1, 0); }

const char* CGraphCtl::TimeTitle(int timeUnit) {
  switch (timeUnit) {
    case 1: return "Time(ms)";
    case 2: return "Time(m)";
    default: return "Time(s)";
  }
}

const char* CGraphCtl::SecondTitle(int secondKind) {
  switch (secondKind) {
    case 0: return "Temp(C)";
    case 1: return "TDRLevel";
    default: return "EC-Kavra(mS/cm)";
  }
}

int CGraphCtl::MapInt(int64_t v, int64_t min, int64_t max, int span) {
  const int64_t range = max - min;
  if (range == 0) return 0;
  // Times and levels of a TDR curve are 32-bit; their products fit 64 bits.
  const int64_t q = (v - min) * span / range;
  return static_cast<int>(std::clamp<int64_t>(q, -static_cast<int64_t>(kPixelLimit),
                                              static_cast<int64_t>(kPixelLimit)));
}

namespace {

// One curve of a time chart, reduced a run of samples (one pixel column) at
// a time. A run feeds its reducer only the samples the reducer would keep of
// it: the first, the first to reach the lowest pixel, the first to reach the
// highest pixel and the last, in their order. The reducer keeps the same of
// those as of all samples, so the line is the same point for point; the
// samples in between are only compared, never mapped.
class RunCurve {
 public:
  RunCurve(const float* v, int32_t min, int32_t max, int top, int bottom, std::vector<ui::Point>& out)
      : v_(v), map_(min, max, bottom - top), top_(top), bottom_(bottom), reduce_(out) {
    const double range = static_cast<double>(max) - min;
    pixel_ = range / (bottom - top);
    // Values beyond these stand on the frame's edge (the mapping clamps).
    topEdge_ = max;
    bottomEdge_ = min - pixel_;
    exactOnly_ = !(pixel_ > 0 && std::isfinite(pixel_));
  }
  // Pixel row of value v, held to the frame.
  int Y(float v) const { return std::clamp(bottom_ - map_(v), top_, bottom_ + 1); }
  // The run [i0, i1) of column x.
  void Close(int x, int i0, int i1) {
    // Lowest and highest value in a loop of their own (no stores between
    // samples); a NaN anywhere sends the run the exact way.
    float low = v_[i0], high = v_[i0];
    bool nan = false;
    for (int i = i0; i < i1; ++i) {
      const float v = v_[i];
      low = v < low ? v : low;
      high = v > high ? v : high;
      nan |= v != v;
    }
    low_ = low;
    high_ = high;
    if (exactOnly_ || nan || low_ != low_ || high_ != high_) {
      for (int i = i0; i < i1; ++i) reduce_.Add({x, Y(v_[i])});
      return;
    }
    // The highest value is the lowest pixel row. A sample reaches that row
    // only within a few pixels' worth of values of it (or beyond the frame's
    // top edge where the rows are clamped): only those are mapped.
    const int yTop = Y(high_), yBottom = Y(low_);
    const double nearTop = std::min<double>(high_, topEdge_) - 3 * pixel_;
    const double nearBottom = std::max<double>(low_, bottomEdge_) + 3 * pixel_;
    int iTop = -1, iBottom = -1;
    for (int i = i0; i < i1 && (iTop < 0 || iBottom < 0); ++i) {
      const float v = v_[i];
      if (iTop < 0 && v >= nearTop && Y(v) == yTop) iTop = i;
      if (iBottom < 0 && v <= nearBottom && Y(v) == yBottom) iBottom = i;
    }
    int keep[4] = {i0, iTop, iBottom, i1 - 1};
    if (keep[1] > keep[2]) std::swap(keep[1], keep[2]);
    int fed = -1;
    for (int i : keep)
      if (i > fed) {
        reduce_.Add({x, Y(v_[i])});
        fed = i;
      }
  }
  void Finish() { reduce_.Finish(); }

 private:
  const float* v_;
  CGraphCtl::Mapper map_;
  int top_, bottom_;
  double pixel_ = 0, topEdge_ = 0, bottomEdge_ = 0;
  bool exactOnly_ = false;
  CGraphCtl::ColumnReducer reduce_;
  float low_ = 0, high_ = 0;
};

}  // namespace

void CGraphCtl::MapTimeCurves(const ui::Rect& plot, int n, const int64_t* time, int64_t timeMin, int64_t timeMax,
                              const float* curve1, int32_t min1, int32_t max1, const float* curve2, int32_t min2,
                              int32_t max2, std::vector<ui::Point>& out1, std::vector<ui::Point>& out2) {
  const int l = plot.left, t = plot.top, r = plot.right, b = plot.bottom;
  if (n <= 0) return;
  const Mapper mapX(static_cast<double>(timeMin), static_cast<double>(timeMax), r - l);
  // At most four points per column and a few outside the plot: no growing.
  const size_t room = 4 * static_cast<size_t>(std::max(r - l + 3, 1)) + 16;
  out1.reserve(out1.size() + std::min(room, static_cast<size_t>(n)));
  out2.reserve(out2.size() + std::min(room, static_cast<size_t>(n)));
  RunCurve c1(curve1, min1, max1, t, b, out1), c2(curve2, min2, max2, t, b, out2);
  // Each time is mapped once for both curves, and only where it may leave
  // the run's column: every time in [t0, t1) lies in it (the mapping never
  // falls as the time rises), t0 being the time that opened the run.
  const double perColumn = (static_cast<double>(timeMax) - static_cast<double>(timeMin)) / (r - l);
  int x = 0, i0 = 0;
  int64_t t0 = 0, t1 = 0;
  auto open = [&](int i, int column) {
    i0 = i;
    x = column;
    t0 = time[i];
    t1 = t0 + 1;
    // The first time past the column, estimated, then checked.
    const double guess = std::ceil(static_cast<double>(timeMin) + (column - l + 1) * perColumn);
    if (guess > static_cast<double>(t0) + 1 && guess < 4e18) {
      int64_t end = static_cast<int64_t>(guess);
      for (int step = 0; step < 4 && end > t0 + 1; ++step, --end)
        if (l + mapX(static_cast<double>(end - 1)) == column) {
          t1 = end;
          break;
        }
    }
  };
  open(0, l + mapX(static_cast<double>(time[0])));
  int i = 1;
  while (i < n) {
    // The run goes on over the times inside [t0, t1) unmapped, and over
    // any other time that maps to its column.
    while (i < n && time[i] >= t0 && time[i] < t1) ++i;
    if (i == n) break;
    const int xi = l + mapX(static_cast<double>(time[i]));
    if (xi == x) {
      ++i;
      continue;
    }
    c1.Close(x, i0, i);
    c2.Close(x, i0, i);
    open(i, xi);
    ++i;
  }
  c1.Close(x, i0, n);
  c2.Close(x, i0, n);
  c1.Finish();
  c2.Finish();
}

// ---- ColumnReducer ----

void CGraphCtl::ColumnReducer::Emit(ui::Point p) {
  if (out_.empty() || !(out_.back() == p)) out_.push_back(p);
}

void CGraphCtl::ColumnReducer::Finish() {
  if (!open_) return;
  open_ = false;
  Emit(first_.p);
  const Seen& a = low_.seq <= high_.seq ? low_ : high_;
  const Seen& b = low_.seq <= high_.seq ? high_ : low_;
  if (a.seq != first_.seq && a.seq != last_.seq) Emit(a.p);
  if (b.seq != first_.seq && b.seq != last_.seq) Emit(b.p);
  if (last_.seq != first_.seq) Emit(last_.p);
}

// ---- Window ----

CGraphCtl::CGraphCtl() { OnSize({0, 0}); }

CGraphCtl::~CGraphCtl() = default;

void CGraphCtl::Recreate() {
  m_dc.Reset(m_client);
  m_popupShown = false;
  if (window_) window_->Invalidate();
}

void CGraphCtl::ShowWindow(bool show) {
  if (window_) window_->Show(show);
}

void CGraphCtl::OnSize(ui::Size size) {
  m_client = size;
  m_left = kLeft;
  m_top = kTop;
  m_right = size.cx - kRightMargin;
  m_bottom = size.cy - kBottomMargin;
}

void CGraphCtl::ReplayOnBackground(ui::Canvas& canvas, ui::Size size) const {
  // A drawing starts with a fill of its background: no need to fill twice.
  if (!m_dc.CoversFrom(size)) canvas.FillRect({0, 0, size.cx, size.cy}, kBackColor);
  m_dc.Replay(canvas);
}

void CGraphCtl::OnPaint(ui::Canvas& canvas) const {
  ReplayOnBackground(canvas, m_client);
  if (m_popupShown) {
    // The coordinate box: a framed text box in the popup font.
    canvas.SetPen(ui::Rgb(0, 0, 0));
    canvas.SetBrush(ui::Rgb(240, 240, 240));
    canvas.Rectangle(m_popupRect);
    // The box keeps its place and size; a toolkit font wider than the
    // classic thin one is made smaller until the text fits it.
    ui::Font font = PopupFont();
    canvas.SetFont(font);
    const int room = m_popupRect.Width() - 4;
    const int wide = canvas.GetTextExtent(m_popupText).cx;
    if (wide > room && room > 0) {
      font.height = std::max(8, font.height * room / wide);
      canvas.SetFont(font);
    }
    canvas.SetBkColor(ui::Rgb(240, 240, 240), false);
    Text(canvas, m_popupRect.left + 2, m_popupRect.top, ui::align::Left | ui::align::Top, ui::Rgb(0, 0, 0),
         m_popupText);
  }
}

void CGraphCtl::OnLButtonDown(ui::Point at) {
  if (window_) {
    const ui::Size real = window_->ClientSize();
    if (!(real == m_client) && real.cx > 0 && real.cy > 0) OnSize(real);
  }
  if (at.x < m_left || at.x > m_right || at.y < m_top || at.y > m_bottom || m_right == m_left ||
      m_bottom == m_top) {
    m_popupText = kOutOfRange;
  } else {
    const float tmin = static_cast<float>(m_popupOnDataRange ? m_dataTimeMin : m_axisTimeMin);
    const float tmax = static_cast<float>(m_popupOnDataRange ? m_dataTimeMax : m_axisTimeMax);
    const float fmin = static_cast<float>(m_firstMin), fmax = static_cast<float>(m_firstMax);
    const float x = tmin + (tmax - tmin) * static_cast<float>(at.x - m_left) / static_cast<float>(m_right - m_left);
    const float y = fmin + (fmax - fmin) * static_cast<float>(m_bottom - at.y) / static_cast<float>(m_bottom - m_top);
    char buf[96];
    std::snprintf(buf, sizeof buf, "x=%.1f,y=%.1f", static_cast<double>(x), static_cast<double>(y));
    m_popupText = buf;
  }
  if (m_right - at.x < 131) m_popupRect = {at.x - 140, at.y, at.x - 10, at.y + 22};
  else m_popupRect = {at.x + 10, at.y, at.x + 140, at.y + 22};
  m_popupShown = true;
  if (window_) window_->Invalidate();
}

void CGraphCtl::OnLButtonUp() {
  if (!m_popupShown) return;
  m_popupShown = false;
  if (window_) window_->Invalidate();
}

void CGraphCtl::SavePicture(bool pdf) {
  ui::Host& host = ui::CurrentHost();
  ui::FileDialogRequest req;
  req.open = false;
  req.defaultExt = pdf ? "pdf" : "png";
  req.fileName = pdf ? "Chart.pdf" : "Chart.png";
  req.filter = pdf ? "PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*||" : "PNG Files (*.png)|*.png|All Files (*.*)|*.*||";
  std::string path;
  if (!host.FileDialog(req, path)) return;
  const ui::Size size = m_client;
  bool ok;
  if (pdf) {
    ui::PrintJob job;
    job.title = "KavraTool";
    job.landscape = size.cx >= size.cy;
    job.paint = [this, size](ui::Canvas& canvas, int) {
      const ui::Size page = canvas.GetSize();
      if (size.cx > 0 && size.cy > 0) canvas.SetScale(double(page.cx) / size.cx, double(page.cy) / size.cy);
      ReplayOnBackground(canvas, size);
    };
    ok = host.WritePdf(path, size, job);
  } else {
    ok = host.WriteImage(path, size, [this, size](ui::Canvas& canvas) {
      ReplayOnBackground(canvas, size);
    });
  }
  if (!ok) ui::MessageBox("Failed to save the chart as " + path + "!", ui::Buttons::Ok, ui::Icon::Error);
}

// ---- Drawing ----

void CGraphCtl::Prepare(bool eighths) {
  if (window_) {
    const ui::Size real = window_->ClientSize();
    if (!(real == m_client) && real.cx > 0 && real.cy > 0) OnSize(real);
  }
  m_dc.Reset(m_client);
  m_dc.SetBkColor(kBackColor, true);
  m_dc.FillRect({0, 0, m_client.cx, m_client.cy}, kBackColor);
  DrawFrameAndGrid(m_dc, eighths);
}

void CGraphCtl::DrawFrameAndGrid(ui::Canvas& c, bool eighths) const {
  const int l = m_left, t = m_top, r = m_right, b = m_bottom;
  c.SetPen(kAxisColor, 1, ui::PenStyle::Solid);
  c.Polyline({{l, t}, {r + 1, t}, {r + 1, b + 1}, {l, b + 1}, {l, t}});
  // The dots of all grid lines go to the canvas in one call.
  std::vector<ui::Point> dots;
  auto hline = [&](int y) {
    for (int x = l; x < r; x += 4) dots.push_back({x, y});
  };
  auto vline = [&](int x) {
    for (int y = t; y < b; y += 4) dots.push_back({x, y});
  };
  if (eighths) {
    for (int i = 1; i <= 7; ++i) {
      hline(t + (b - t) * i / 8);
      vline(l + (r - l) * i / 8);
    }
  } else {
    const int mid = (t + b) / 2, q = (b - t) / 4, cx = (l + r) / 2, qx = (r - l) / 4;
    for (int k = -1; k <= 1; ++k) {
      hline(mid + k * q);
      vline(cx + k * qx);
    }
  }
  c.SetPixels(dots, kAxisColor);
}

int CGraphCtl::DrawTimeChart(int n, const int64_t* time, const float* curve1, const float* curve2, int64_t timeMin,
                             int64_t timeMax, int firstMin, int firstMax, int secondMin, int secondMax, int secondKind,
                             int timeUnit) {
  if (timeMax == timeMin) timeMax = timeMin + 1;
  if (firstMax == firstMin) firstMax = firstMin + 1;
  if (secondMax == secondMin) secondMax = secondMin + 1;
  m_axisTimeMin = timeMin;
  m_axisTimeMax = timeMax;
  m_firstMin = firstMin;
  m_firstMax = firstMax;
  m_secondMin = secondMin;
  m_secondMax = secondMax;
  if (n < 0 || !time || !curve1 || !curve2) n = 0;
  m_popupOnDataRange = false;

  Prepare(true);
  const int l = m_left, t = m_top, r = m_right, b = m_bottom;
  // Frame, grid, labels and titles are the picture's layer: a window keeps
  // their pixels while the axes stay and redraws only the curves and the
  // last values. The labels stand outside the frame and the curves are held
  // inside it, so drawing the labels first changes no pixel.
  m_dc.SetFont(LabelFont());
  auto value = [](double min, double max, int i) {
    const float fmin = static_cast<float>(min), fmax = static_cast<float>(max);
    return static_cast<double>(fmin + (fmax - fmin) * static_cast<float>(i) * 0.125f);
  };
  for (int i = 0; i <= 8; ++i) {
    const int y = b - 4 + (t - b) * i / 8;
    const CGraphDC::Give side = i == 0 ? kCornerLabel : kValueLabel;
    Text(m_dc, l - 4, y, ui::align::Right, kAxisColor, Format("%.1f", value(m_firstMin, m_firstMax, i)), side);
    Text(m_dc, l + (r - l) * i / 8, b + 4, ui::align::Center, kAxisColor,
         Format("%.1f", value(static_cast<double>(timeMin), static_cast<double>(timeMax), i)));
    Text(m_dc, r + 4, y, ui::align::Left, kFirstColor, Format("%.1f", value(m_secondMin, m_secondMax, i)), side);
  }
  Text(m_dc, (l + r) / 2, b + 20, ui::align::Center, kAxisColor, TimeTitle(timeUnit));
  // The turned titles stand right beside the left labels and move left off
  // them where the fonts make them meet; drawn without a background, they
  // never wipe out a label's first digit either way.
  m_dc.SetBkColor(kBackColor, false);
  m_dc.SetFont(TitleFont());
  const int tx = (0 + l) / 2 - 8;
  Text(m_dc, tx, 2 * (t + b) / 3, ui::align::Center | ui::align::Baseline, kAxisColor, "Moist(%)", kTurnedTitle);
  Text(m_dc, tx, (t + b) / 3, ui::align::Center | ui::align::Baseline, kFirstColor, SecondTitle(secondKind),
       kTurnedTitle);

  m_dc.EndLayerHere();

  // Nothing of a curve leaves the frame.
  const ui::Rect inside{l, t, r + 2, b + 2};
  m_dc.SetClip(&inside);
  if (n >= 2) {
    // A reading beyond its axis' range runs along the frame's edge: still
    // seen (a moisture above the probe's output range would otherwise leave
    // no line at all) and never over the labels.
    std::vector<ui::Point> pts1, pts2;
    MapTimeCurves({l, t, r, b}, n, time, timeMin, timeMax, curve1, m_firstMin, m_firstMax, curve2, m_secondMin,
                  m_secondMax, pts1, pts2);
    m_dc.SetPen(kFirstColor, 1, ui::PenStyle::Solid);
    m_dc.Polyline(std::move(pts1));
    m_dc.SetPen(kSecondColor, 1, ui::PenStyle::Solid);
    m_dc.Polyline(std::move(pts2));
  }
  m_dc.SetClip(nullptr);

  m_dc.SetFont(ValueFont());
  const double last1 = n > 0 ? static_cast<double>(curve1[n - 1]) : 0.0;
  const double last2 = n > 0 ? static_cast<double>(curve2[n - 1]) : 0.0;
  Text(m_dc, l + 30, t + 10, ui::align::Center, kFirstColor, Format("%.2f", last1));
  Text(m_dc, r - 30, t + 10, ui::align::Center, kSecondColor, Format("%.2f", last2));
  if (window_) window_->Invalidate();
  return 1;
}

int CGraphCtl::DrawCompensation(int n, const double* m, const double* T, const double* f, const TPolyCoeffs& c) {
  if (n < 0 || !m || !T || !f) n = 0;
  // Scale: the largest measured or fitted value becomes 10000. A scale of 0
  // (or one that is not finite) would turn every value into NaN: take 1.
  double C = n > 0 ? std::max(MaxAt(n, m), MaxAt(n, f)) : 1.0;
  if (C == 0 || !std::isfinite(C)) C = 1.0;
  std::vector<double> ms(static_cast<size_t>(n) + 1), fs(static_cast<size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) {
    ms[i] = m[i] / C * 10000;
    fs[i] = f[i] / C * 10000;
  }

  Prepare(false);
  m_popupOnDataRange = true;
  const int l = m_left, t = m_top, r = m_right, b = m_bottom;
  if (n > 0) {
    m_dataTimeMin = static_cast<int32_t>(TruncClamped(std::floor(T[1])));
    m_dataTimeMax = static_cast<int32_t>(TruncClamped(std::ceil(T[n])));
    m_firstMin = static_cast<int32_t>(TruncClamped(std::min(MinAt(n, ms.data()), MinAt(n, fs.data()))));
    m_firstMax = static_cast<int32_t>(TruncClamped(std::max(MaxAt(n, ms.data()), MaxAt(n, fs.data()))));
    // One temperature or one value only: an empty range would divide by zero.
    if (m_dataTimeMax == m_dataTimeMin) m_dataTimeMax = m_dataTimeMin + 1;
    if (m_firstMax == m_firstMin) m_firstMax = m_firstMin + 1;
  }
  const double tmin = m_dataTimeMin, tmax = m_dataTimeMax, vmin = m_firstMin, vmax = m_firstMax;
  auto px = [&](double v) { return l + MapDouble(v, tmin, tmax, r - l); };
  auto py = [&](double v) { return b - MapDouble(v, vmin, vmax, b - t); };

  if (n > 0) {
    std::vector<ui::Point> pts;
    pts.push_back({px(T[1]), py(fs[1])});
    for (int j = 0; j <= 30; ++j) {
      const double temp = T[1] + (T[n] - T[1]) * j / 30;
      pts.push_back({px(temp), py(Poly(temp, c) / C * 10000)});
    }
    m_dc.SetPen(kSecondColor, 1, ui::PenStyle::Solid);
    m_dc.Polyline(pts);
    m_dc.SetPen(kFirstColor, 1, ui::PenStyle::Solid);
    m_dc.SetBrush(kMarkerFill);
    for (int i = 1; i <= n; ++i) {
      const int x = px(T[i]), y = py(ms[i]);
      m_dc.Rectangle({x - 3, y - 3, x + 3, y + 3});
    }
  }

  m_dc.SetFont(LabelFont());
  const int mid = (t + b) / 2, q = (b - t) / 4, cx = (l + r) / 2, qx = (r - l) / 4;
  const float hi = static_cast<float>(m_firstMax * C / 10000), lo = static_cast<float>(m_firstMin * C / 10000);
  auto count = [&](float v) { return FormatInt(TruncClamped(v)); };
  Text(m_dc, l, t - 4, ui::align::Right, kAxisColor, count(hi), kTopLabel);
  Text(m_dc, l, mid - q - 4, ui::align::Right, kAxisColor, count(lo + 0.75f * (hi - lo)), kValueLabel);
  Text(m_dc, l, mid - 4, ui::align::Right, kAxisColor, count(lo + 0.5f * (hi - lo)), kValueLabel);
  Text(m_dc, l, mid + q - 4, ui::align::Right, kAxisColor, count(lo + 0.25f * (hi - lo)), kValueLabel);
  Text(m_dc, l, b + 4, ui::align::Right | ui::align::Baseline, kAxisColor, count(lo), kValueLabel);
  const float smin = static_cast<float>(m_dataTimeMin), smax = static_cast<float>(m_dataTimeMax);
  auto temp = [&](float v) { return Format("%.2f", v); };
  Text(m_dc, l, b + 4, ui::align::Left, kAxisColor, temp(smin));
  Text(m_dc, cx - qx, b + 4, ui::align::Center, kAxisColor, temp(smin + 0.25f * (smax - smin)));
  Text(m_dc, cx, b + 4, ui::align::Center, kAxisColor, temp(smin + 0.5f * (smax - smin)));
  Text(m_dc, cx + qx, b + 4, ui::align::Center, kAxisColor, temp(smin + 0.75f * (smax - smin)));
  Text(m_dc, r, b + 4, ui::align::Right, kAxisColor, temp(smax));
  Text(m_dc, (l + r) / 2, b + 20, ui::align::Center, kAxisColor, std::string("ASIC Temperature") + "(degree)");
  Text(m_dc, l + 8, 0, ui::align::Center, kAxisColor, "TDR Counter");
  if (window_) window_->Invalidate();
  return 1;
}

// ---- TDR curves ----

void CGraphCtl::DrawWalkMarks(const TTDRScanCurve& curve, const tdr::TCurveWalk& walk, size_t& nextReflect,
                              int segment, int64_t tmin, int64_t tmax, int vmin, int vmax) {
  const int l = m_left, t = m_top, r = m_right, b = m_bottom;
  auto square = [&](int64_t time, int level) {
    const int x = l + MapInt(time, tmin, tmax, r - l), y = b - MapInt(level, vmin, vmax, b - t);
    m_dc.SetPen(kMarkerPen, 1, ui::PenStyle::Solid);
    m_dc.SetBrush(kMarkerFill);
    m_dc.Rectangle({x - 5, y - 5, x + 5, y + 5});
  };
  if (walk.measureSegment == segment) square(curve.MeasTime, curve.MeasLevel);
  while (nextReflect < walk.reflects.size() && walk.reflects[nextReflect].segment == segment) {
    square(walk.reflects[nextReflect].reflectTime, curve.ReflectLevel);
    ++nextReflect;
  }
}

int CGraphCtl::DrawTdrCurve(TTDRScanCurve& curve) {
  Prepare(false);
  m_popupOnDataRange = true;
  const int l = m_left, t = m_top, r = m_right, b = m_bottom;
  const int n = std::min<int>(curve.Count, tdr::kMaxPoints);
  if (n > 0) {
    m_dataTimeMin = curve.TransitTime[0];
    m_dataTimeMax = curve.TransitTime[n - 1];
    m_firstMin = curve.TDRLevel[0];
    m_firstMax = curve.TDRLevel[n - 1];
    if (m_dataTimeMax == m_dataTimeMin || m_firstMax == m_firstMin) {
      if (window_) window_->Invalidate();
      ui::MessageBox(kMsgTdrFailed);
      return 0;
    }
    const int64_t tmin = m_dataTimeMin, tmax = m_dataTimeMax;
    const int vmin = m_firstMin, vmax = m_firstMax;
    const tdr::TCurveWalk walk = tdr::WalkCurve(curve);
    size_t nextReflect = 0;
    m_dc.MoveTo(l, b);
    for (int i = 0; i < n; ++i) {
      const int x = l + MapInt(curve.TransitTime[i], tmin, tmax, r - l);
      const int y = b - MapInt(curve.TDRLevel[i], vmin, vmax, b - t);
      m_dc.SetPen(kSecondColor, 1, ui::PenStyle::Solid);
      m_dc.LineTo(x, y);
      m_dc.SetPen(kFirstColor, 1, ui::PenStyle::Solid);
      m_dc.SetBrush(kMarkerFill);
      m_dc.Ellipse({x - 4, y - 4, x + 4, y + 4});
      DrawWalkMarks(curve, walk, nextReflect, i, tmin, tmax, vmin, vmax);
    }
  }

  m_dc.SetFont(LabelFont());
  const int mid = (t + b) / 2, cx = (l + r) / 2, qx = (r - l) / 4;
  const long long tmin = m_dataTimeMin, tmax = m_dataTimeMax, vmin = m_firstMin, vmax = m_firstMax;
  Text(m_dc, l - 4, t - 4, ui::align::Right, kAxisColor, FormatInt(vmax), kValueLabel);
  Text(m_dc, l - 4, mid - 4, ui::align::Right, kAxisColor, FormatInt(vmin + (vmax - vmin) / 2), kValueLabel);
  Text(m_dc, l - 4, b + 4, ui::align::Right | ui::align::Baseline, kAxisColor, FormatInt(vmin), kValueLabel);
  Text(m_dc, l, b + 4, ui::align::Left, kAxisColor, FormatInt(tmin));
  Text(m_dc, cx - qx, b + 4, ui::align::Center, kAxisColor, FormatInt(tmin + (tmax - tmin) / 4));
  Text(m_dc, cx, b + 4, ui::align::Center, kAxisColor, FormatInt(tmin + (tmax - tmin) / 2));
  Text(m_dc, cx + qx, b + 4, ui::align::Center, kAxisColor, FormatInt(tmin + 3 * (tmax - tmin) / 4));
  Text(m_dc, r, b + 4, ui::align::Right, kAxisColor, FormatInt(tmax));
  Text(m_dc, (l + r) / 2, b + 20, ui::align::Center, kAxisColor, "Trans time(psecond)");
  m_dc.SetFont(TitleFont());
  Text(m_dc, (0 + l) / 2, (t + b) / 2, ui::align::Center | ui::align::Baseline, kAxisColor, "TDR", kTurnedTitle);
  if (window_) window_->Invalidate();
  return 1;
}

int CGraphCtl::DrawTdrCurves(TTDRScanCurve* curves, int count, int timeMin, int timeMax, int levelMin,
                             int levelMax) {
  Prepare(true);
  m_popupOnDataRange = false;
  m_axisTimeMin = timeMin;
  m_axisTimeMax = timeMax;
  m_firstMin = levelMin;
  m_firstMax = levelMax;
  const int l = m_left, t = m_top, r = m_right, b = m_bottom;
  if (!curves) count = 0;
  count = std::clamp(count, 0, kMaxCurves);
  for (int k = 0; k < count; ++k) {
    TTDRScanCurve& curve = curves[k];
    const ui::Color color = kPalette[k];
    const int n = std::min<int>(curve.Count, tdr::kMaxPoints);
    if (n > 0 && (timeMax == timeMin || levelMax == levelMin)) {
      if (window_) window_->Invalidate();
      ui::MessageBox(kMsgTdrFailed);
      return 0;
    }
    const tdr::TCurveWalk walk = tdr::WalkCurve(curve);
    size_t nextReflect = 0;
    for (int i = 0; i < n; ++i) {
      const int x = l + MapInt(curve.TransitTime[i], timeMin, timeMax, r - l);
      const int y = b - MapInt(curve.TDRLevel[i], levelMin, levelMax, b - t);
      m_dc.SetPen(color, 1, ui::PenStyle::Solid);
      if (i == 0) m_dc.MoveTo(x, y);
      else m_dc.LineTo(x, y);
      DrawWalkMarks(curve, walk, nextReflect, i, timeMin, timeMax, levelMin, levelMax);
    }
    const int y = t + (b - t) * (8 + k) / 16;
    const int x1 = l + 12 * (r - l) / 16, x2 = l + 13 * (r - l) / 16;
    m_dc.SetPen(color, 1, ui::PenStyle::Solid);
    m_dc.Line(x1, y, x2, y);
    m_dc.SetFont(LabelFont());
    Text(m_dc, x2, y, ui::align::Left | ui::align::Baseline, color, curve.FileNameText());
  }

  m_dc.SetFont(LabelFont());
  for (int i = 0; i <= 8; ++i) {
    const float lmin = static_cast<float>(levelMin), lmax = static_cast<float>(levelMax);
    const float tmn = static_cast<float>(timeMin), tmx = static_cast<float>(timeMax);
    const float level = lmin + (lmax - lmin) * static_cast<float>(i) * 0.125f;
    const float time = tmn + (tmx - tmn) * static_cast<float>(i) * 0.125f;
    Text(m_dc, l - 4, b + (t - b) * i / 8 - 4, ui::align::Right, kAxisColor, Format("%.1f", level),
         i == 0 ? kCornerLabel : kValueLabel);
    Text(m_dc, l + (r - l) * i / 8, b + 4, ui::align::Center, kAxisColor, FormatInt(TruncClamped(time)));
  }
  Text(m_dc, (l + r) / 2, b + 20, ui::align::Center, kAxisColor, "Trans time(psecond)");
  m_dc.SetFont(TitleFont());
  Text(m_dc, (0 + l) / 2 - 8, (t + b) / 2, ui::align::Center | ui::align::Baseline, kAxisColor, "TDR", kTurnedTitle);
  if (window_) window_->Invalidate();
  return 1;
}
