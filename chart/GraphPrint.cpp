/*
 * Prints a time chart on one landscape page by drawing it again from the samples held in
 * CGraphPrint. PrintChart copies the four range bytes onto the chart. It then hands the host a
 * print job whose paint callback calls DrawPage with the host's current time. DrawPage records the
 * chart into a CGraphDC picture sized to the chart window, scales the page so those window pixels
 * fill the printable area, and replays the picture there. DrawPicture works in the chart's plot
 * rectangle: frame, dotted grid, both curves clipped to the frame, nine labels per axis, titles
 * and the print date.
 */
#include "chart/GraphPrint.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <ctime>
#include <vector>

namespace {

// A text of the page that gives way where the page's fonts make it meet
// another, as on screen.
void Text(CGraphDC& c, int x, int y, unsigned align, ui::Color color, const std::string& s,
          CGraphDC::Give give = {}) {
  c.SetTextAlign(align);
  c.SetTextColor(color);
  c.TextOut(x, y, s, give);
}

std::string Format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

}  // namespace

void CGraphPrint::PrintChart(CGraphCtl& chart, int secondKind, int timeUnit) {
  chart.m_firstMin = m_firstMin;
  chart.m_firstMax = m_firstMax;
  chart.m_secondMin = m_secondMin;
  chart.m_secondMax = m_secondMax;
  ui::PrintJob job;
  job.title = kDocName;
  job.pageCount = 1;
  job.landscape = true;
  ui::Host& host = ui::CurrentHost();
  // The page index is ignored because the job has one page; each paint reads the host's time
  // afresh for the date label.
  job.paint = [this, &chart, &host, secondKind, timeUnit](ui::Canvas& page, int) {
    DrawPage(chart, page, secondKind, timeUnit, host.Now());
  };
  host.Print(job);
}

void CGraphPrint::DrawPage(const CGraphCtl& chart, ui::Canvas& page, int secondKind, int timeUnit,
                           std::time_t now) const {
  const ui::Size client = chart.ClientSize();
  const ui::Size paper = page.GetSize();
  // The chart window's pixels stretched over the printable page.
  if (client.cx > 0 && client.cy > 0 && paper.cx > 0 && paper.cy > 0)
    page.SetScale(static_cast<double>(paper.cx) / client.cx, static_cast<double>(paper.cy) / client.cy);
  // Drawn as a picture first, so that its texts are placed with the page's
  // own fonts when it is put on the page.
  CGraphDC picture;
  picture.Reset(client);
  DrawPicture(chart, picture, secondKind, timeUnit, now);
  picture.Replay(page);
}

void CGraphPrint::DrawPicture(const CGraphCtl& chart, CGraphDC& page, int secondKind, int timeUnit,
                              std::time_t now) const {
  const ui::Rect plot = chart.PlotRect();
  const int l = plot.left, t = plot.top, r = plot.right, b = plot.bottom;

  page.SetPen(CGraphCtl::kAxisColor, 1, ui::PenStyle::Solid);
  // The frame's right and bottom edges lie one pixel past r and b; a plot spanning 10..90 gets its
  // right edge at 91.
  page.Polyline({{l, t}, {r + 1, t}, {r + 1, b + 1}, {l, b + 1}, {l, t}});
  page.SetPen(CGraphCtl::kAxisColor, 1, ui::PenStyle::Dot);
  for (int i = 1; i <= 7; ++i) {
    // Seven inner lines split each side into eighths; with t=0 and b=80, the horizontal lines fall
    // at y=10, 20, ..., 70.
    const int y = t + (b - t) * i / 8, x = l + (r - l) * i / 8;
    page.Line(l, y, r, y);
    page.Line(x, t, x, b);
  }

  const int64_t tmin = chart.m_axisTimeMin;
  // A zero-width range is widened by one so mapping and labels never divide by zero; min=max=50
  // becomes 50..51.
  const int64_t tmax = chart.m_axisTimeMax == tmin ? tmin + 1 : chart.m_axisTimeMax;
  const int fmin = m_firstMin, fmax = m_firstMax == m_firstMin ? m_firstMin + 1 : m_firstMax;
  const int smin = m_secondMin, smax = m_secondMax == m_secondMin ? m_secondMin + 1 : m_secondMax;
  // Curves are drawn only when all three arrays are set and there are at least two samples;
  // otherwise only frame, grid and labels appear.
  const int n = (m_count > 0 && m_time && m_curve1 && m_curve2) ? m_count : 0;
  // As on screen: a reading beyond its axis' range runs along the frame's edge.
  const ui::Rect inside{l, t, r + 2, b + 2};
  page.SetClip(&inside);
  if (n >= 2) {
    std::vector<ui::Point> pts1, pts2;
    CGraphCtl::MapTimeCurves(plot, n, m_time, tmin, tmax, m_curve1, fmin, fmax, m_curve2, smin, smax, pts1, pts2);
    page.SetPen(CGraphCtl::kFirstColor, 1, ui::PenStyle::Solid);
    page.Polyline(std::move(pts1));
    page.SetPen(CGraphCtl::kSecondColor, 1, ui::PenStyle::Solid);
    page.Polyline(std::move(pts2));
  }
  page.SetClip(nullptr);

  page.SetFont(CGraphCtl::LabelFont());
  auto value = [](double min, double max, int i) {
    const float a = static_cast<float>(min), z = static_cast<float>(max);
    // The label for index i is min plus i eighths of the range, worked in float; 0..100 at i=3
    // gives 37.5.
    return static_cast<double>(a + (z - a) * static_cast<float>(i) * 0.125f);
  };
  for (int i = 0; i <= 8; ++i) {
    // Value labels climb from the bottom (i=0) to the top and are raised 4 pixels; the i=0 pair,
    // at the bottom corners beside the first time label, give way as corner labels.
    const int y = b + (t - b) * i / 8 - 4;
    const CGraphDC::Give side = i == 0 ? CGraphCtl::kCornerLabel : CGraphCtl::kValueLabel;
    Text(page, l - 4, y, ui::align::Right, CGraphCtl::kFirstColor, Format("%.1f", value(fmin, fmax, i)), side);
    Text(page, l + (r - l) * i / 8, b + 4, ui::align::Center, CGraphCtl::kAxisColor,
         Format("%.1f", value(static_cast<double>(tmin), static_cast<double>(tmax), i)));
    Text(page, r + 4, y, ui::align::Left, CGraphCtl::kSecondColor, Format("%.1f", value(smin, smax, i)), side);
  }
  Text(page, (l + r) / 2, b + 20, ui::align::Center, CGraphCtl::kAxisColor, CGraphCtl::TimeTitle(timeUnit));
  char date[64] = "";
  std::tm tmNow{};
  // localtime_r is the POSIX reentrant form, filling tmNow without shared static storage.
  localtime_r(&now, &tmNow);
  std::strftime(date, sizeof date, "Date: %H:%M:%S  %d-%m-%Y", &tmNow);
  Text(page, (l + r) * 7 / 8, b + 20, ui::align::Center, CGraphCtl::kAxisColor, date);

  page.SetFont(CGraphCtl::TitleFont());
  // The turned titles sit midway between the picture's left edge and the plot, 8 pixels further
  // left; the first title is placed two thirds down and the second one third down.
  const int tx = (0 + l) / 2 - 8;
  Text(page, tx, 2 * (t + b) / 3, ui::align::Center | ui::align::Baseline, CGraphCtl::kFirstColor, "Moist(%)",
       CGraphCtl::kTurnedTitle);
  Text(page, tx, (t + b) / 3, ui::align::Center | ui::align::Baseline, CGraphCtl::kSecondColor,
       CGraphCtl::SecondTitle(secondKind), CGraphCtl::kTurnedTitle);
}
