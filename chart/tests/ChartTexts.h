// The texts of a chart as a canvas draws them: a canvas that passes every
// call on and notes each text with the font and alignment it was drawn in,
// the box each covers by that canvas' own font metrics, and the pairs of
// texts whose boxes meet. Shared by the chart tests on the recording canvas
// and on Qt.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "chart/GraphCtl.h"
#include "ui/Canvas.h"
#include "ui/testing/ForwardingCanvas.h"

namespace chart_testing {

struct DrawnText {
  int x = 0, y = 0;
  std::string text;
  unsigned align = 0;
  ui::Font font;
};

class TextTap : public ui::testing::ForwardingCanvas {
 public:
  // A sizeless tap tells whoever measures through it that texts have no
  // size: a picture replayed through it leaves every text where it was drawn.
  explicit TextTap(ui::Canvas& to, bool sizeless = false) : ForwardingCanvas(to), sizeless_(sizeless) {}
  std::vector<DrawnText> texts;

  void SetFont(const ui::Font& font) override {
    font_ = font;
    to_.SetFont(font);
  }
  void SetTextAlign(unsigned flags) override {
    align_ = flags;
    to_.SetTextAlign(flags);
  }
  void TextOut(int x, int y, const std::string& text) override {
    texts.push_back({x, y, text, align_, font_});
    to_.TextOut(x, y, text);
  }
  ui::Size GetTextExtent(const std::string& text) override {
    return sizeless_ ? ui::Size{0, 0} : to_.GetTextExtent(text);
  }

  // The box of a text drawn here, by the metrics of the canvas below: the
  // text's advance by its line height, placed by its alignment about the
  // reference point, turned a quarter counter-clockwise for a title that
  // runs upward (the chart turns no text otherwise).
  ui::Rect Box(const DrawnText& t) {
    to_.SetFont(t.font);
    const ui::Size size = to_.GetTextExtent(t.text);
    const int w = size.cx, h = size.cy, ascent = to_.GetTextAscent();
    int left = 0;
    if ((t.align & 6u) == ui::align::Center) left = -w / 2;
    else if ((t.align & 6u) == ui::align::Right) left = -w;
    int top = 0;  // top aligned
    if (t.align & ui::align::VCenter) top = -h / 2;
    else if ((t.align & ui::align::Baseline) == ui::align::Baseline) top = -ascent;
    else if (t.align & ui::align::Bottom) top = -h;
    if (t.font.escapement == 900)  // along the text: up the screen; its top faces left
      return {t.x + top, t.y - left - w, t.x + top + h, t.y - left};
    return {t.x + left, t.y + top, t.x + left + w, t.y + top + h};
  }
  std::vector<ui::Rect> Boxes() {
    std::vector<ui::Rect> out;
    for (const DrawnText& t : texts) out.push_back(Box(t));
    return out;
  }

 private:
  bool sizeless_;
  ui::Font font_;
  unsigned align_ = 0;
};

inline bool Meet(const ui::Rect& a, const ui::Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

inline std::string Describe(const DrawnText& t, const ui::Rect& b) {
  return "\"" + t.text + "\" at " + std::to_string(t.x) + "," + std::to_string(t.y) + " [" + std::to_string(b.left) +
         "," + std::to_string(b.top) + " .. " + std::to_string(b.right) + "," + std::to_string(b.bottom) + ")";
}

// Each pair of texts whose boxes meet, described; empty when none do.
inline std::vector<std::string> Overlaps(TextTap& tap) {
  const std::vector<ui::Rect> boxes = tap.Boxes();
  std::vector<std::string> out;
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j)
      if (Meet(boxes[i], boxes[j]))
        out.push_back(Describe(tap.texts[i], boxes[i]) + " meets " + Describe(tap.texts[j], boxes[j]));
  return out;
}

// What is wrong with the texts of `laid` against the same picture drawn
// where no text meets another (`asDrawn`, e.g. on a canvas whose texts have
// no size): a text moved off its axis or farther than it needed (one pixel
// back toward its place it would meet another text), a text left out that
// is not a value label or had room at its place. Empty when the layout only
// moved or left out what it had to.
inline std::vector<std::string> LayoutFaults(const TextTap& asDrawn, TextTap& laid) {
  std::vector<std::string> faults;
  const std::vector<ui::Rect> boxes = laid.Boxes();
  auto meetsOther = [&](const ui::Rect& b, size_t self) {
    for (size_t j = 0; j < boxes.size(); ++j)
      if (j != self && Meet(b, boxes[j])) return true;
    return false;
  };
  size_t k = 0;
  for (const DrawnText& d : asDrawn.texts) {
    const bool kept = k < laid.texts.size() && laid.texts[k].text == d.text && laid.texts[k].font == d.font &&
                      laid.texts[k].align == d.align;
    if (!kept) {
      const bool number = d.text.find_first_not_of("0123456789.-") == std::string::npos;
      if (!number) faults.push_back("\"" + d.text + "\" is left out");
      else if (!meetsOther(laid.Box(d), boxes.size())) faults.push_back("\"" + d.text + "\" is left out with room at its place");
      continue;
    }
    const DrawnText& t = laid.texts[k];
    const ui::Rect b = boxes[k];
    const int dx = t.x - d.x, dy = t.y - d.y;
    if (dx != 0 || dy != 0) {
      const std::string what = Describe(t, b) + ", drawn at " + std::to_string(d.x) + "," + std::to_string(d.y);
      if (dx != 0 && dy != 0) faults.push_back(what + ": moved off its axis");
      else if (dx > 0) faults.push_back(what + ": moved right");
      else if (dx < 0 && d.font.escapement != 900) faults.push_back(what + ": moved left though not a turned title");
      else if (dy != 0 && std::abs(dy) > b.Height()) faults.push_back(what + ": moved farther than its height");
      // One pixel back toward its place it meets another text, unless it
      // went as far as it could: to the picture's left edge.
      const int sx = dx < 0 ? 1 : 0, sy = dy > 0 ? -1 : (dy < 0 ? 1 : 0);
      const ui::Rect back{b.left + sx, b.top + sy, b.right + sx, b.bottom + sy};
      const bool atEdge = dx < 0 && b.left == 0;
      if (!atEdge && !meetsOther(back, k)) faults.push_back(what + ": moved farther than it needed");
    }
    ++k;
  }
  return faults;
}

// The charts of the program whose texts met before they could give way:
// each dialog's chart at the size of the list it lies over, with ranges and
// titles as the dialogs draw them.
struct ChartCase {
  const char* name;
  ui::Size client;
  std::function<void(CGraphCtl&)> draw;
};

inline TTDRScanCurve LineCurve(int level0, int time0, int level1, int time1) {
  TTDRScanCurve c;
  c.Count = 5;
  for (int i = 0; i < 5; ++i) {
    c.TDRLevel[i] = static_cast<uint8_t>(level0 + (level1 - level0) * i / 4);
    c.TransitTime[i] = time0 + (time1 - time0) * i / 4;
  }
  c.ReflectTime = -1;
  c.SetFileName("TDRScan30000.trp");
  return c;
}

inline std::vector<ChartCase> CollidingCharts() {
  auto timeChart = [](int64_t tmax, int moistMax, int secondMax, int kind, int unit) {
    return [=](CGraphCtl& g) {
      const std::vector<int64_t> t{0, tmax / 2};
      const std::vector<float> moist{40, 43.8f}, second{6, 7};
      g.DrawTimeChart(2, t.data(), moist.data(), second.data(), 0, tmax, 0, moistMax, 0, secondMax, kind, unit);
    };
  };
  auto compensation = [](double lo, double hi) {
    return [=](CGraphCtl& g) {
      const double T[] = {0, 20, 30, 40, 50, 60};
      const double m[] = {0, lo, lo + (hi - lo) * 0.3, lo + (hi - lo) * 0.55, lo + (hi - lo) * 0.8, hi};
      g.DrawCompensation(5, m, T, m, CGraphCtl::TPolyCoeffs{lo - (hi - lo) / 2, (hi - lo) / 40, 0, 0, 0, 0});
    };
  };
  return {
      // The cyclic tests: the probe's moisture range on the left, conductivity or TDR level on the right.
      {"cyclic test, 0..50 %, 0..20 mS/cm, 240 s", {880, 360}, timeChart(240, 50, 20, 2, 0)},
      {"cyclic test CS, 0..50 %, TDR level 0..127, 240000 ms", {880, 360}, timeChart(240000, 50, 127, 1, 1)},
      {"cyclic test, 0..100 %, 0..50 mS/cm, 240 s", {880, 360}, timeChart(240, 100, 50, 2, 0)},
      // The TDR scan: one curve whose middle level has three digits, and loaded curves over 0..127.
      {"TDR scan, one curve, levels 20..230",
       {640, 420},
       [](CGraphCtl& g) {
         TTDRScanCurve c = LineCurve(20, 1000, 230, 5000);
         g.DrawTdrCurve(c);
       }},
      {"TDR scan, loaded curves, levels 0..127",
       {640, 420},
       [](CGraphCtl& g) {
         std::vector<TTDRScanCurve> curves{LineCurve(0, 1000, 127, 5009), LineCurve(5, 1100, 120, 4900)};
         g.DrawTdrCurves(curves.data(), 2, 1000, 5009, 0, 127);
       }},
      // The ASIC temperature compensation: the counter's top label under "TDR Counter".
      {"ASIC TC, counter 29500..31200", {540, 300}, compensation(29500, 31200)},
      {"ASIC TC, counter 980..1010", {540, 300}, compensation(980, 1010)},
  };
}

}  // namespace chart_testing
