// CGraphCtl: the program's chart window. A dialog lays a chart control over
// one of its lists (ui::lay::ChartOver) and lets the chart take it with
// CreateOver; it then switches between list and chart by showing one and
// hiding the other.
//
// Four drawings, each drawing the whole chart anew into the off-screen
// picture (CGraphDC), which every paint replays:
//
//   DrawTimeChart     two sampled curves over time, left and right value axis (cyclic-mode tests)
//   DrawTdrCurve      one TDR scan curve with point markers, measuring and reflect point
//   DrawTdrCurves     up to ten TDR scan curves in palette colours with a legend
//   DrawCompensation  measured points and the fitted ASIC compensation polynomial
//
// Geometry: the plot rectangle is left 45, top 15, right = client width - 40,
// bottom = client height - 45. A value v of an axis [min, max] lands on
// x = left + (v - min)(right - left)/(max - min) and
// y = bottom - (v - min)(bottom - top)/(max - min), the quotient truncated
// toward zero: in double precision for the time chart and the compensation,
// in integers (multiplication first) for the TDR drawings. Quotients are
// clamped before they become pixels, so a NaN or a huge reading draws at the
// edge of the coordinate space instead of overflowing; the time chart's
// curves run along the frame's edge where a reading lies beyond its axis.
//
// Labels and titles stand where the drawings put them unless the fonts of
// the canvas the picture is shown on make two of them meet; then only the
// one that meets gives way, by the least amount (CGraphDC): a turned axis
// title moves left off the value labels, the lowest value labels move up off
// the time axis' end labels in the corners, the compensation chart's top
// label moves down from under "TDR Counter". A value label that a title
// cannot clear within the window is left out; its grid line stays.
//
// Holding the left button shows the value under the pointer in a small box
// (control 226 of the classic chart, drawn over the picture here); the right
// button offers "Save Chart as PNG..." and "Save Chart as PDF...".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/Canvas.h"
#include "ui/Dialog.h"
#include "chart/GraphDC.h"
#include "probemath/TDRScanCurve.h"

class CGraphCtl {
 public:
  // Colours of the chart.
  static constexpr ui::Color kAxisColor = ui::Rgb(0, 255, 255);
  static constexpr ui::Color kSecondColor = ui::Rgb(0, 255, 0);
  static constexpr ui::Color kFirstColor = ui::Rgb(255, 0, 0);
  static constexpr ui::Color kBackColor = ui::Rgb(0, 0, 0);
  static constexpr ui::Color kMarkerFill = ui::Rgb(255, 255, 255);  // the picture's standard fill
  static constexpr ui::Color kMarkerPen = ui::Rgb(0, 0, 0);         // the picture's standard pen
  // One colour per curve of DrawTdrCurves (the first ten are used).
  static constexpr int kPaletteSize = 17;
  static const ui::Color kPalette[kPaletteSize];
  static constexpr int kMaxCurves = 10;

  // Fonts, all "Arial".
  static ui::Font LabelFont();  // 14, light: axis labels, horizontal titles, legend
  static ui::Font TitleFont();  // 14, light, turned by 90°: vertical axis titles
  static ui::Font ValueFont();  // 15: last values of the time chart
  static ui::Font PopupFont();  // 25, weight 1: the coordinate box

  // Plot margins.
  static constexpr int kLeft = 45, kTop = 15, kRightMargin = 40, kBottomMargin = 45;

  // How the chart's texts give way where the canvas' fonts make them meet: the
  // value labels beside the plot may be left out under an axis title that has
  // no room to clear them; the lowest of them moves up off the time axis'
  // first and last label in the corners, and the compensation chart's top one
  // moves down out from under its title; the turned axis titles move left off
  // the value labels.
  static constexpr CGraphDC::Give kValueLabel{CGraphDC::Way::Stay, true};
  static constexpr CGraphDC::Give kCornerLabel{CGraphDC::Way::Up, true};
  static constexpr CGraphDC::Give kTopLabel{CGraphDC::Way::Down, true};
  static constexpr CGraphDC::Give kTurnedTitle{CGraphDC::Way::Left, false};

  // The coordinate box.
  static constexpr int kPopupId = 226;
  static constexpr const char* kOutOfRange = "out of range!";

  // Right-button menu.
  static constexpr int kCmdSavePng = 32900;
  static constexpr int kCmdSavePdf = 32901;
  static constexpr const char* kMenuSavePng = "Save Chart as PNG...";
  static constexpr const char* kMenuSavePdf = "Save Chart as PDF...";

  static constexpr const char* kMsgTdrFailed = "#2401,Failed to scan TDR curve,\nCheck parameter and scan again!";

  CGraphCtl();
  ~CGraphCtl();
  CGraphCtl(const CGraphCtl&) = delete;
  CGraphCtl& operator=(const CGraphCtl&) = delete;

  // Takes the chart control that the owner's layout lays over control
  // `controlId` (hidden until shown): paints it and answers its mouse. 0 when
  // the owner has no such control.
  int CreateOver(ui::Dialog& owner, int controlId);
  // The chart control's own number; 0 before CreateOver.
  int ChartId() const { return id_; }
  // Forgets the picture, as a chart destroyed and created again over the
  // same control (the time window of a cyclic test moved on).
  void Recreate();
  void ShowWindow(bool show);

  // Draws n samples (time[i], curve1[i], curve2[i]); the arrays start at the
  // first sample to show. A range whose max equals its min is widened to
  // min + 1. Second-axis kind: 0 "Temp(C)", 1 "TDRLevel", other
  // "EC-Kavra(mS/cm)"; time unit: 1 "Time(ms)", 2 "Time(m)", other "Time(s)".
  // n <= 0 draws axes only. Returns 1.
  int DrawTimeChart(int n, const int64_t* time, const float* curve1, const float* curve2, int64_t timeMin,
                    int64_t timeMax, int firstMin, int firstMax, int secondMin, int secondMax, int secondKind,
                    int timeUnit);

  // One TDR curve: its points joined by lines and circled, the measuring
  // point's square and a square at each reflect point the walk finds (the
  // curve takes the reflect time). The ranges are those of the first and the
  // last point; an empty one shows "#2401" and fails (frame and grid drawn).
  // A curve without points draws the axes of the previous ranges.
  int DrawTdrCurve(TTDRScanCurve& curve);
  // Up to ten curves in palette colours with a legend of their file names,
  // over the given time and level ranges; each curve takes its reflect time.
  // An empty range shows "#2401" and fails.
  int DrawTdrCurves(TTDRScanCurve* curves, int count, int timeMin, int timeMax, int levelMin, int levelMax);

  // Measured values m, ASIC temperatures T (rising) and fitted values f at
  // places 1..n; the fitted polynomial has the coefficients c0..c5 of
  // y = c0 + c1 x + ... + c5 x^5 (the calibration's double coefficient set).
  // Returns 1.
  using TPolyCoeffs = std::array<double, 6>;
  int DrawCompensation(int n, const double* m, const double* T, const double* f, const TPolyCoeffs& c);

  // ---- Window events (bound by CreateOver; tests may call them) ----
  // A new client size: the plot rectangle follows.
  void OnSize(ui::Size size);
  void OnLButtonDown(ui::Point at);
  void OnLButtonUp();
  void OnRButtonDown(ui::Point at);
  // Paints the picture (the background where it has none) and the coordinate box.
  void OnPaint(ui::Canvas& canvas) const;

  // ---- State ----
  ui::Rect PlotRect() const { return {m_left, m_top, m_right, m_bottom}; }
  ui::Size ClientSize() const { return m_client; }
  const CGraphDC& Picture() const { return m_dc; }
  bool PopupShown() const { return m_popupShown; }
  const std::string& PopupText() const { return m_popupText; }
  ui::Rect PopupRect() const { return m_popupRect; }

  // Time titles and right-axis titles shared with the printout.
  static const char* TimeTitle(int timeUnit);
  static const char* SecondTitle(int secondKind);

  // Ranges kept by the last drawing that set them (the printout reads and
  // sets them too).
  int32_t m_dataTimeMin = 0, m_dataTimeMax = 10000;   // DrawTdrCurve, DrawCompensation
  int64_t m_axisTimeMin = 0, m_axisTimeMax = 10000;   // DrawTimeChart, DrawTdrCurves, popup, printout
  int32_t m_firstMin = 0, m_firstMax = 10000;         // left axis of every drawing
  int32_t m_secondMin = 0, m_secondMax = 10000;       // right axis of the time chart

  // Pixel offsets beyond this are drawn at it: far outside any window, and far
  // inside the range of int.
  static constexpr double kPixelLimit = 1e6;
  // Pixel helpers of the mapping (also used by the printout): the quotient
  // (v - min) * span / (max - min), truncated toward zero and clamped; an
  // empty range or a NaN gives 0. MapDouble runs for every sample of a time
  // chart, so it is inline and checks the range only where a loop cannot
  // hoist it.
  static int MapDouble(double v, double min, double max, int span) {
    const double range = max - min;
    if (range == 0 || range != range) return 0;
    double q = (v - min) * span / range;
    if (q != q) return 0;
    q = q < -kPixelLimit ? -kPixelLimit : (q > kPixelLimit ? kPixelLimit : q);
    return static_cast<int>(q);
  }
  static int MapInt(int64_t v, int64_t min, int64_t max, int span);
  // Appends the polyline of a curve reduced per pixel column: the first, the
  // lowest, the highest and the last point of each column, in their order.
  // The mapping truncates to whole pixels, so the reduced line covers the
  // same pixels as the full one.
  // The two curves of a time chart in the plot rectangle (right and bottom
  // the last pixels inside): each sample mapped, the values held to the
  // frame (t .. b + 1), each curve reduced per pixel column.
  static void MapTimeCurves(const ui::Rect& plot, int n, const int64_t* time, int64_t timeMin, int64_t timeMax,
                            const float* curve1, int32_t min1, int32_t max1, const float* curve2, int32_t min2,
                            int32_t max2, std::vector<ui::Point>& out1, std::vector<ui::Point>& out2);
  class ColumnReducer {
   public:
    explicit ColumnReducer(std::vector<ui::Point>& out) : out_(out) {}
    // Runs for every sample of a time chart: inline.
    void Add(ui::Point p) {
      if (open_ && p.x == first_.p.x) {
        ++seq_;
        if (p.y < low_.p.y) low_ = {p, seq_};
        else if (p.y > high_.p.y) high_ = {p, seq_};
        last_ = {p, seq_};
        return;
      }
      Finish();
      open_ = true;
      first_ = low_ = high_ = last_ = {p, ++seq_};
    }
    void Finish();

   private:
    struct Seen {
      ui::Point p;
      size_t seq;
    };
    void Emit(ui::Point p);
    std::vector<ui::Point>& out_;
    bool open_ = false;
    size_t seq_ = 0;
    Seen first_{}, low_{}, high_{}, last_{};
  };
  // MapDouble for many values of one range: a multiplication instead of the
  // division where both truncate alike, the division itself where the
  // product lies within a rounding error of a whole number or beyond the
  // pixel limit (and for NaN). The same pixels as MapDouble, always.
  class Mapper {
   public:
    Mapper(double min, double max, int span)
        : min_(min), max_(max), span_(span), factor_(span / (max - min)) {}
    int operator()(double v) const {
      const double q = (v - min_) * factor_;
      if (q > -kPixelLimit && q < kPixelLimit) {
        // Product and quotient differ by a few units in the last place of
        // at most 1e6, far below 1e-6.
        const double frac = q - static_cast<double>(static_cast<int>(q));
        const double away = frac < 0 ? -frac : frac;
        if (away > 1e-6 && away < 1 - 1e-6) return static_cast<int>(q);
      }
      return MapDouble(v, min_, max_, span_);
    }

   private:
    double min_, max_;
    int span_;
    double factor_;
  };

 private:
  void Prepare(bool eighths);
  void DrawFrameAndGrid(ui::Canvas& c, bool eighths) const;
  // The picture over the background of a canvas of `size`.
  void ReplayOnBackground(ui::Canvas& canvas, ui::Size size) const;
  void SavePicture(bool pdf);
  // The squares of segment i of a walk: measuring point, reflect points.
  void DrawWalkMarks(const TTDRScanCurve& curve, const tdr::TCurveWalk& walk, size_t& nextReflect, int segment,
                     int64_t tmin, int64_t tmax, int vmin, int vmax);

  CGraphDC m_dc;
  // The dialog's chart control it was created over (CreateOver); null before.
  // Reached only through its virtual table, so that a program drawing charts
  // without windows (the station's report pages) links no dialog code.
  class Window {
   public:
    virtual ~Window() = default;
    virtual void Invalidate() = 0;
    virtual ui::Size ClientSize() = 0;
    virtual void Show(bool show) = 0;
    virtual int PopupMenu(ui::Point at, const std::vector<ui::MenuItem>& items) = 0;
  };
  std::unique_ptr<Window> window_;
  int id_ = 0;
  ui::Size m_client;
  int m_left = kLeft, m_top = kTop, m_right = 0, m_bottom = 0;
  // The time range the coordinate box reads: the axis time range after a
  // time chart or several TDR curves, the data time range after one TDR
  // curve or a compensation chart (the drawing on display).
  bool m_popupOnDataRange = false;
  bool m_popupShown = false;
  std::string m_popupText;
  ui::Rect m_popupRect;
};
