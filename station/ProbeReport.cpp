/*
 * Writes one probe's result as a single PDF page through the host. WriteProbeReport builds the
 * file path and lets an off-screen CGraphCtl draw the TDR curve at the report's chart size. It
 * then hands the host a paint callback that lays out wrapped text top to bottom in fixed page
 * units, scaled to whatever canvas the host supplies. Last, it replays the chart's recorded
 * picture through ShiftedCanvas so the curve lands below the text. Wrap measures words in the
 * canvas's current font, and TimeText formats the probe's time as local time.
 */
#include "station/ProbeReport.h"

#include <algorithm>
#include <vector>

#include "chart/GraphCtl.h"
#include "ui/Host.h"

namespace station {

namespace {

// strftime returns the count of characters written (19 for this format), so the string takes
// exactly those; a return of zero gives an empty text.
std::string TimeText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[32];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local));
}

// Draws a picture moved down and right by an offset: the chart's picture,
// recorded at its own origin, below the report's text.
class ShiftedCanvas : public ui::Canvas {
 public:
  // Only calls that take coordinates add dx and dy; state, size, text measurement and scale pass
  // straight through, so the target's scale also applies to the shifted coordinates.
  ShiftedCanvas(ui::Canvas& to, int dx, int dy) : to_(to), dx_(dx), dy_(dy) {}
  ui::Size GetSize() const override { return to_.GetSize(); }
  int DotsPerInch() const override { return to_.DotsPerInch(); }
  void SetPen(ui::Color color, int width, ui::PenStyle style) override { to_.SetPen(color, width, style); }
  void SetBrush(ui::Color color) override { to_.SetBrush(color); }
  void SetNullBrush() override { to_.SetNullBrush(); }
  void SetFont(const ui::Font& font) override { to_.SetFont(font); }
  void SetTextColor(ui::Color color) override { to_.SetTextColor(color); }
  void SetBkColor(ui::Color color, bool opaque) override { to_.SetBkColor(color, opaque); }
  void SetTextAlign(unsigned flags) override { to_.SetTextAlign(flags); }
  void Line(int x1, int y1, int x2, int y2) override { to_.Line(x1 + dx_, y1 + dy_, x2 + dx_, y2 + dy_); }
  void Polyline(const std::vector<ui::Point>& points) override { to_.Polyline(Moved(points)); }
  void SetPixel(int x, int y, ui::Color color) override { to_.SetPixel(x + dx_, y + dy_, color); }
  void SetPixels(const std::vector<ui::Point>& points, ui::Color color) override { to_.SetPixels(Moved(points), color); }
  void Rectangle(const ui::Rect& r) override { to_.Rectangle(Moved(r)); }
  void FillRect(const ui::Rect& r, ui::Color color) override { to_.FillRect(Moved(r), color); }
  void Ellipse(const ui::Rect& r) override { to_.Ellipse(Moved(r)); }
  void TextOut(int x, int y, const std::string& text) override { to_.TextOut(x + dx_, y + dy_, text); }
  ui::Size GetTextExtent(const std::string& text) override { return to_.GetTextExtent(text); }
  int GetTextAscent() override { return to_.GetTextAscent(); }
  // A null clip is passed on as null, which keeps its meaning on the target; a given rectangle is
  // moved like any other shape.
  void SetClip(const ui::Rect* r) override {
    if (!r) return to_.SetClip(nullptr);
    const ui::Rect moved = Moved(*r);
    to_.SetClip(&moved);
  }
  void SetScale(double sx, double sy) override { to_.SetScale(sx, sy); }

 private:
  ui::Rect Moved(const ui::Rect& r) const { return {r.left + dx_, r.top + dy_, r.right + dx_, r.bottom + dy_}; }
  // Takes the points by value and moves that copy, so the caller's vector is left as it was.
  std::vector<ui::Point> Moved(std::vector<ui::Point> points) const {
    for (ui::Point& p : points) p = {p.x + dx_, p.y + dy_};
    return points;
  }
  ui::Canvas& to_;
  int dx_, dy_;
};

// Splits a text into lines no wider than `width` in the canvas's font; a
// word wider than a line (a path) is broken where it must be.
std::vector<std::string> Wrap(ui::Canvas& canvas, const std::string& text, int width) {
  // Worked case: at width 100, if "aa bb" measures 90 and "aa bb cc" measures 130, the result is
  // "aa bb" then "cc".
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    const size_t space = text.find(' ', i);
    const std::string word = text.substr(i, space == std::string::npos ? std::string::npos : space - i);
    i = space == std::string::npos ? text.size() : space + 1;
    const std::string longer = line.empty() ? word : line + " " + word;
    if (canvas.GetTextExtent(longer).cx <= width) {
      line = longer;
      continue;
    }
    // A word that no longer fits starts a fresh line and is filled in character by character, so
    // an over-wide word is cut at the width; its last part stays in line so the next words can
    // join it.
    if (!line.empty()) lines.push_back(line);
    line.clear();
    for (char ch : word) {
      if (!line.empty() && canvas.GetTextExtent(line + ch).cx > width) {
        lines.push_back(line);
        line.clear();
      }
      line += ch;
    }
  }
  // An empty text still yields one empty line, so the caller moves down once for it.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

bool WriteProbeReport(const std::string& folder, const TProbeResult& r, const std::string& recipe,
                      const std::string& stationName, std::string& path, std::string& error) {
  // A slash is added only when the folder lacks one, and an empty folder gives a bare file name:
  // folder "out" with serial 1234 gives "out/Probe1234.pdf"; serial 0 with number 7 gives
  // "out/Probe-7.pdf".
  const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  path = dir + (r.serialNo ? "Probe" + std::to_string(r.serialNo) : "Probe-" + std::to_string(r.number)) + ".pdf";
  // The chart draws the curve once; its recorded picture goes on the page
  // below the text, within the margins.
  const ui::Size chartSize{kReportPage.cx - 2 * kReportMargin, 360};
  // The chart is drawn at 680 by 360 page units: the page width 794 minus two margins of 57.
  CGraphCtl chart;
  chart.OnSize(chartSize);
  TTDRScanCurve curve = r.curve;
  // r is const, so the chart draws a local copy of the curve. drawn stays false when there is no
  // curve or DrawTdrCurve returns zero, and the page then says "No TDR curve" instead.
  const bool drawn = r.hasCurve && chart.DrawTdrCurve(curve) != 0;
  const ui::Size page = kReportPage;
  ui::PrintJob job;
  job.title = "KavraTool";
  // The callback captures locals by reference, so it may only run while this function is still
  // running, as it does inside the WritePdf call below.
  job.paint = [&](ui::Canvas& canvas, int) {
    const ui::Size real = canvas.GetSize();
    // Maps the fixed 794-unit layout onto the real canvas width: a 1588-pixel canvas gives s = 2,
    // and a width of zero keeps the scale at 1.
    const double s = real.cx > 0 ? double(real.cx) / page.cx : 1.0;
    canvas.SetScale(s, s);
    canvas.FillRect({0, 0, page.cx, page.cy}, ui::Rgb(255, 255, 255));
    canvas.SetTextColor(ui::Rgb(0, 0, 0));
    canvas.SetBkColor(ui::Rgb(255, 255, 255), false);
    const int width = page.cx - 2 * kReportMargin;
    int y = kReportMargin;
    // Each text wraps at the right margin, its further lines indented; nothing
    // runs off the page.
    constexpr int kIndent = 24;
    // Each wrapped part moves y down by its height plus 6 (20 for the 14-high font), and the whole
    // text by 2 more. Wrapping at width minus the indent keeps the indented further lines inside
    // the right margin too.
    const auto line = [&](const std::string& text, int height, int weight) {
      canvas.SetFont(ui::Font{"Arial", height, weight});
      int indent = 0;
      for (const std::string& part : Wrap(canvas, text, width - kIndent)) {
        canvas.TextOut(kReportMargin + indent, y, part);
        y += height + 6;
        indent = kIndent;
      }
      y += 2;
    };
    // passed is checked before cancelled, and any other result reads FAIL.
    line("End-of-line report: " + std::string(r.passed ? "PASS" : r.cancelled ? "CANCELLED" : "FAIL"), 28, 700);
    line("Serial number " + (r.serialNo ? std::to_string(r.serialNo) : std::string("none")) + "    station " +
             stationName + "    " + TimeText(r.when), 14, 400);
    line("Recipe " + recipe, 14, 400);
    if (!r.label.empty()) line("Label " + r.label, 14, 400);
    // Only a probe that did not pass gets the first-failing-step line, set in bold (weight 700).
    if (!r.passed)
      line("First failing step " + std::to_string(r.failedStep) + " " + r.failedName + ": " + r.reason, 14, 700);
    if (!drawn) line("No TDR curve", 14, 400);
    y += 8;
    // Steps are numbered from 1, and failed steps are set in bold.
    for (size_t i = 0; i < r.steps.size(); ++i) {
      const TStepResult& st = r.steps[i];
      line(std::to_string(i + 1) + ". " + st.name + "  " + (st.passed ? "PASS" : "FAIL") + "   value: " + st.value +
               "   limit: " + st.limit,
           13, st.passed ? 400 : 700);
    }
    if (drawn) {
      // The chart's top sits 12 units below the text, but never lower than 706 (1123 - 57 - 360),
      // so its bottom always stays at or above the lower margin.
      ShiftedCanvas below(canvas, kReportMargin, std::min(y + 12, page.cy - kReportMargin - chartSize.cy));
      chart.Picture().Replay(below);
      // SetScale from the replayed picture reaches the real canvas unchanged through
      // ShiftedCanvas, so the page scale s is set again afterwards.
      canvas.SetScale(s, s);
    }
  };
  // path is already set when this fails, so the error can name the file.
  if (!ui::CurrentHost().WritePdf(path, page, job)) {
    error = "cannot write the report " + path;
    return false;
  }
  return true;
}

}  // namespace station
