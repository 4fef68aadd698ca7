/*
 * Records a chart as a list of operations, with side tables for points, texts, gives, fonts and
 * scales, and plays them back onto any canvas. Each setter or draw call appends one Record whose
 * ref indexes its side table, so the tables only grow until Reset starts a new picture. A replay
 * first measures and moves the give-way texts on its target when any exist (PlaceTexts). It then
 * either restores the layer ended by EndLayerHere from the target's stored pixels or plays the
 * layer and hands it over with EndLayer. Last, it plays the remaining operations.
 */
#include "chart/GraphDC.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Clears the layer too, so a picture drawn after this never reuses the previous layer's count or
// key.
void CGraphDC::Reset(ui::Size size) {
  size_ = size;
  ops_.clear();
  polylines_.clear();
  texts_.clear();
  gives_.clear();
  anyGives_ = false;
  fonts_.clear();
  scales_.clear();
  layerOps_ = 0;
  layerTexts_ = 0;
  layerKey_.clear();
}

namespace {
// Appends the raw bytes of v, so equal keys mean byte-equal arguments.
template <class T>
void Put(std::string& key, const T& v) {
  key.append(reinterpret_cast<const char*>(&v), sizeof v);
}
// The length goes first, so the texts "ab","c" and "a","bc" write different keys.
void PutText(std::string& key, const std::string& s) {
  Put(key, s.size());
  key += s;
}
}  // namespace

// The key writes out every layered operation with its side-table contents, not its indexes. Two
// pictures drawn alike therefore share a key, and the target can recognise the pixels it kept.
void CGraphDC::EndLayerHere() {
  layerOps_ = ops_.size();
  layerTexts_ = texts_.size();
  layerKey_.clear();
  for (size_t i = 0; i < layerOps_; ++i) {
    const Record& r = ops_[i];
    Put(layerKey_, r.op);
    for (int v : {r.a, r.b, r.c, r.d}) Put(layerKey_, v);
    Put(layerKey_, r.e);
    switch (r.op) {
      case Op::Polyline:
      case Op::Pixels: {
        const std::vector<ui::Point>& pts = polylines_[r.ref];
        Put(layerKey_, pts.size());
        for (const ui::Point& p : pts) {
          Put(layerKey_, p.x);
          Put(layerKey_, p.y);
        }
        break;
      }
      case Op::Text:
        PutText(layerKey_, texts_[r.ref]);
        Put(layerKey_, gives_[r.ref].way);
        Put(layerKey_, gives_[r.ref].spare);
        break;
      case Op::Font: {
        const ui::Font& f = fonts_[r.ref];
        PutText(layerKey_, f.face);
        for (int v : {f.height, f.weight, f.escapement}) Put(layerKey_, v);
        Put(layerKey_, f.italic);
        break;
      }
      case Op::Scale:
        Put(layerKey_, scales_[r.ref].first);
        Put(layerKey_, scales_[r.ref].second);
        break;
      default: break;
    }
  }
}

// Setting-only operations draw nothing, so they are skipped. The first drawing operation decides,
// and an empty picture gives false.
bool CGraphDC::CoversFrom(ui::Size size) const {
  for (const Record& r : ops_) {
    switch (r.op) {
      case Op::Pen: case Op::Brush: case Op::NullBrush: case Op::Font: case Op::TextColor: case Op::BkColor:
      case Op::Align:
        continue;
      // For example, a fill {0,0,400,300} covers a size of 400x300, but {1,0,400,300} leaves
      // column 0 to the old canvas.
      case Op::Fill: return r.a <= 0 && r.b <= 0 && r.c >= size.cx && r.d >= size.cy;
      default: return false;
    }
  }
  return false;
}

void CGraphDC::Add(Op op, int a, int b, int c, int d, uint32_t e, uint32_t ref) {
  ops_.push_back(Record{op, a, b, c, d, e, ref});
}

void CGraphDC::SetPen(ui::Color color, int width, ui::PenStyle style) {
  Add(Op::Pen, width, static_cast<int>(style), 0, 0, color);
}
void CGraphDC::SetBrush(ui::Color color) { Add(Op::Brush, 0, 0, 0, 0, color); }
void CGraphDC::SetNullBrush() { Add(Op::NullBrush); }
void CGraphDC::SetFont(const ui::Font& font) {
  fonts_.push_back(font);
  Add(Op::Font, 0, 0, 0, 0, 0, static_cast<uint32_t>(fonts_.size() - 1));
}
void CGraphDC::SetTextColor(ui::Color color) { Add(Op::TextColor, 0, 0, 0, 0, color); }
void CGraphDC::SetBkColor(ui::Color color, bool opaque) { Add(Op::BkColor, opaque ? 1 : 0, 0, 0, 0, color); }
void CGraphDC::SetTextAlign(unsigned flags) { Add(Op::Align, 0, 0, 0, 0, flags); }
void CGraphDC::Line(int x1, int y1, int x2, int y2) { Add(Op::Line, x1, y1, x2, y2); }
void CGraphDC::Polyline(const std::vector<ui::Point>& points) {
  polylines_.push_back(points);
  Add(Op::Polyline, 0, 0, 0, 0, 0, static_cast<uint32_t>(polylines_.size() - 1));
}
void CGraphDC::Polyline(std::vector<ui::Point>&& points) {
  polylines_.push_back(std::move(points));
  Add(Op::Polyline, 0, 0, 0, 0, 0, static_cast<uint32_t>(polylines_.size() - 1));
}
void CGraphDC::SetPixel(int x, int y, ui::Color color) { Add(Op::Pixel, x, y, 0, 0, color); }
void CGraphDC::SetPixels(const std::vector<ui::Point>& points, ui::Color color) {
  polylines_.push_back(points);
  Add(Op::Pixels, 0, 0, 0, 0, color, static_cast<uint32_t>(polylines_.size() - 1));
}
void CGraphDC::Rectangle(const ui::Rect& r) { Add(Op::Rect, r.left, r.top, r.right, r.bottom); }
void CGraphDC::FillRect(const ui::Rect& r, ui::Color color) { Add(Op::Fill, r.left, r.top, r.right, r.bottom, color); }
void CGraphDC::Ellipse(const ui::Rect& r) { Add(Op::Ellipse, r.left, r.top, r.right, r.bottom); }
void CGraphDC::TextOut(int x, int y, const std::string& text) { TextOut(x, y, text, Give{}); }
// anyGives_ lets Replay skip measuring when every text stays and none is spare.
void CGraphDC::TextOut(int x, int y, const std::string& text, const Give& give) {
  texts_.push_back(text);
  gives_.push_back(give);
  if (give.way != Way::Stay || give.spare) anyGives_ = true;
  Add(Op::Text, x, y, 0, 0, 0, static_cast<uint32_t>(texts_.size() - 1));
}
// Uses the most recently set font's height, since each SetFont appends. For example, "100" at
// height 14 gives 3*14*55/100 = 23 by 14; with no font, the height is 13.
ui::Size CGraphDC::GetTextExtent(const std::string& text) {
  int height = 13;
  if (!fonts_.empty()) height = fonts_.back().height;
  return {static_cast<int>(text.size()) * height * 55 / 100, height};
}
void CGraphDC::SetClip(const ui::Rect* r) {
  if (r) Add(Op::Clip, r->left, r->top, r->right, r->bottom);
  else Add(Op::NoClip);
}
void CGraphDC::SetScale(double sx, double sy) {
  scales_.emplace_back(sx, sy);
  Add(Op::Scale, 0, 0, 0, 0, 0, static_cast<uint32_t>(scales_.size() - 1));
}

// Works in (u, v) offsets from the reference point, with v downward. For example, top alignment
// with ascent 11 and height 14 gives dy = 11 and v from 0 to 14, so the box hangs below the point.
ui::Rect CGraphDC::TextBox(ui::Point at, unsigned align, int escapement, ui::Size extent, int ascent) {
  const int w = extent.cx, h = extent.cy, descent = h - ascent;
  int dx = 0, dy = 0;  // the baseline's start from the reference point
  // Only the horizontal bits of align are compared; the vertical ones are tested separately below.
  const unsigned horizontal = align & 6u;
  if (horizontal == ui::align::Center) dx = -w / 2;
  else if (horizontal == ui::align::Right) dx = -w;
  if (align & ui::align::VCenter) dy = (ascent - descent) / 2;
  else if ((align & ui::align::Baseline) == ui::align::Baseline) dy = 0;
  else if (align & ui::align::Bottom) dy = -descent;
  else dy = ascent;
  const int u0 = dx, u1 = dx + w, v0 = dy - ascent, v1 = dy - ascent + h;
  // Whole turns keep the unturned box exactly, without trigonometry.
  if (escapement % 3600 == 0) return {at.x + u0, at.y + v0, at.x + u1, at.y + v1};
  // Turned counter-clockwise on the screen: (u, v) lands at
  // (u cos a + v sin a, v cos a - u sin a).
  const double a = escapement / 10.0 * 3.14159265358979323846 / 180.0, c = std::cos(a), sn = std::sin(a);
  // The box is the bounds of the four turned corners. At 900 tenths (c = 0, sn = 1), x = v and y =
  // -u, so a w-wide text spans w pixels upward from its reference point.
  double left = 1e18, top = 1e18, right = -1e18, bottom = -1e18;
  for (int u : {u0, u1})
    for (int v : {v0, v1}) {
      const double x = u * c + v * sn, y = v * c - u * sn;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  // Whole pixels outward; the 1e-9 keeps exact quarter turns exact.
  return {at.x + static_cast<int>(std::floor(left + 1e-9)), at.y + static_cast<int>(std::floor(top + 1e-9)),
          at.x + static_cast<int>(std::ceil(right - 1e-9)), at.y + static_cast<int>(std::ceil(bottom - 1e-9))};
}

namespace {
// Strict comparisons: boxes that only touch along an edge do not meet, which lets a move stop
// exactly at the other text's edge.
bool Meet(const ui::Rect& a, const ui::Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
}  // namespace

std::vector<CGraphDC::PlacedText> CGraphDC::PlaceTexts(ui::Canvas& target) const {
  std::vector<PlacedText> placed(texts_.size());
  // Every text's box at its own place, measured on the target.
  int font = -1;
  bool fontSet = false;
  unsigned align = 0;
  // Walks the operations to know the font and alignment current at each text. The target font is
  // set lazily, once per font change that a text follows.
  for (const Record& r : ops_) {
    if (r.op == Op::Font) {
      font = static_cast<int>(r.ref);
      fontSet = false;
    } else if (r.op == Op::Align) {
      align = r.e;
    } else if (r.op == Op::Text) {
      if (font >= 0 && !fontSet) {
        target.SetFont(fonts_[static_cast<size_t>(font)]);
        fontSet = true;
      }
      const std::string& text = texts_[r.ref];
      // A text drawn before any Font record is measured in the target's current font, unturned.
      const int escapement = font >= 0 ? fonts_[static_cast<size_t>(font)].escapement : 0;
      PlacedText& p = placed[r.ref];
      p.x = r.a;
      p.y = r.b;
      p.box = TextBox({r.a, r.b}, align, escapement, target.GetTextExtent(text), target.GetTextAscent());
    }
  }
  // The texts that may move, in drawing order.
  for (size_t i = 0; i < placed.size(); ++i) {
    const Give& give = gives_[i];
    // Texts hidden by an earlier mover are not moved and do not block others.
    if (give.way == Way::Stay || !placed[i].shown) continue;
    PlacedText& me = placed[i];
    const ui::Rect home = me.box;
    int farthest = 0;
    switch (give.way) {
      // Up and down are capped at the text's own height and at the picture's edge; left is capped
      // at x = 0.
      case Way::Up: farthest = std::min(home.Height(), home.top); break;
      case Way::Down: farthest = std::min(home.Height(), size_.cy - home.bottom); break;
      case Way::Left: farthest = home.left; break;
      case Way::Stay: break;
    }
    // A text already past the edge gets 0, so it is tested only at its home place.
    farthest = std::max(farthest, 0);
    auto at = [&](int d) {
      ui::Rect b = home;
      const int dx = give.way == Way::Left ? -d : 0;
      const int dy = give.way == Way::Up ? -d : (give.way == Way::Down ? d : 0);
      return ui::Rect{b.left + dx, b.top + dy, b.right + dx, b.bottom + dy};
    };
    // Each step clears the text it meets by the least amount; the first
    // place that meets none is the least move that clears them all.
    int d = 0;
    bool clear = false;
    // Other texts are checked in their current boxes: earlier movers where they moved to, later
    // ones at home.
    while (d <= farthest) {
      const ui::Rect b = at(d);
      const PlacedText* hit = nullptr;
      for (size_t j = 0; j < placed.size() && !hit; ++j)
        if (j != i && placed[j].shown && Meet(b, placed[j].box)) hit = &placed[j];
      if (!hit) {
        clear = true;
        break;
      }
      // Steps by the overlap, so the sides just touch. For example, a bottom at 100 against a top
      // at 95 adds 5.
      if (give.way == Way::Up) d += b.bottom - hit->box.top;
      else if (give.way == Way::Down) d += hit->box.bottom - b.top;
      else d += b.right - hit->box.left;
    }
    // A spare text with no clear place within reach is dropped rather than left overlapping.
    if (!clear && give.spare) {
      me.shown = false;
      continue;
    }
    // A text that is not spare still moves its full reach, then hides the spare texts it covers
    // there.
    if (!clear) d = farthest;
    me.box = at(d);
    if (give.way == Way::Up) me.y -= d;
    else if (give.way == Way::Down) me.y += d;
    else me.x -= d;
    if (!clear)
      for (size_t j = 0; j < placed.size(); ++j)
        if (j != i && gives_[j].spare && placed[j].shown && Meet(me.box, placed[j].box)) placed[j].shown = false;
  }
  return placed;
}

// Without gives, placed stays empty, and Play then draws every text at its recorded place.
void CGraphDC::Replay(ui::Canvas& t) const {
  std::vector<PlacedText> placed;
  if (anyGives_) placed = PlaceTexts(t);
  size_t first = 0;
  if (layerOps_ > 0) {
    // The layer's pixels follow from its operations and where its texts land.
    std::string key = layerKey_;
    // The layer's text placements join the key. A target whose fonts move or hide a layered label
    // then misses the stored layer and draws it afresh.
    for (size_t i = 0; i < layerTexts_ && !placed.empty(); ++i) {
      Put(key, placed[i].x);
      Put(key, placed[i].y);
      Put(key, placed[i].shown);
    }
    if (t.RestoreLayer(key)) {
      // The layer's pixels are back: only its settings are made again.
      int font = -1;
      // The state left after the layer must match a full playback, so the following operations
      // draw with the same pen, clip and scale. Only the last font matters, as setting one draws
      // nothing.
      for (size_t i = 0; i < layerOps_; ++i) {
        const Record& r = ops_[i];
        switch (r.op) {
          case Op::Pen: case Op::Brush: case Op::NullBrush: case Op::TextColor: case Op::BkColor: case Op::Align:
          case Op::Clip: case Op::NoClip: case Op::Scale:
            Play(t, r, placed);
            break;
          case Op::Font: font = static_cast<int>(r.ref); break;
          default: break;
        }
      }
      if (font >= 0) t.SetFont(fonts_[static_cast<size_t>(font)]);
    } else {
      // EndLayer lets the target keep these pixels under the key passed to RestoreLayer.
      for (size_t i = 0; i < layerOps_; ++i) Play(t, ops_[i], placed);
      t.EndLayer();
    }
    first = layerOps_;
  }
  for (size_t i = first; i < ops_.size(); ++i) Play(t, ops_[i], placed);
}

// Pen records keep the width in a, the style in b and the colour in e; colours of other records
// are in e.
void CGraphDC::Play(ui::Canvas& t, const Record& r, const std::vector<PlacedText>& placed) const {
  switch (r.op) {
    case Op::Pen: t.SetPen(r.e, r.a, static_cast<ui::PenStyle>(r.b)); break;
    case Op::Brush: t.SetBrush(r.e); break;
    case Op::NullBrush: t.SetNullBrush(); break;
    case Op::Font: t.SetFont(fonts_[r.ref]); break;
    case Op::TextColor: t.SetTextColor(r.e); break;
    case Op::BkColor: t.SetBkColor(r.e, r.a != 0); break;
    case Op::Align: t.SetTextAlign(r.e); break;
    case Op::Line: t.Line(r.a, r.b, r.c, r.d); break;
    case Op::Polyline: t.Polyline(polylines_[r.ref]); break;
    case Op::Pixel: t.SetPixel(r.a, r.b, r.e); break;
    case Op::Pixels: t.SetPixels(polylines_[r.ref], r.e); break;
    case Op::Rect: t.Rectangle({r.a, r.b, r.c, r.d}); break;
    case Op::Fill: t.FillRect({r.a, r.b, r.c, r.d}, r.e); break;
    case Op::Ellipse: t.Ellipse({r.a, r.b, r.c, r.d}); break;
    // placed, when not empty, is indexed by text number, as PlaceTexts fills it.
    case Op::Text:
      if (placed.empty()) t.TextOut(r.a, r.b, texts_[r.ref]);
      else if (placed[r.ref].shown) t.TextOut(placed[r.ref].x, placed[r.ref].y, texts_[r.ref]);
      break;
    case Op::Clip: {
      const ui::Rect clip{r.a, r.b, r.c, r.d};
      t.SetClip(&clip);
      break;
    }
    case Op::NoClip: t.SetClip(nullptr); break;
    case Op::Scale: t.SetScale(scales_[r.ref].first, scales_[r.ref].second); break;
  }
}
