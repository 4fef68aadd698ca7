#include "chart/GraphDC.h"

void CGraphDC::Reset(ui::Size size) {
  size_ = size;
  ops_.clear();
  polylines_.clear();
  texts_.clear();
  fonts_.clear();
  scales_.clear();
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
void CGraphDC::SetPixel(int x, int y, ui::Color color) { Add(Op::Pixel, x, y, 0, 0, color); }
void CGraphDC::SetPixels(const std::vector<ui::Point>& points, ui::Color color) {
  polylines_.push_back(points);
  Add(Op::Pixels, 0, 0, 0, 0, color, static_cast<uint32_t>(polylines_.size() - 1));
}
void CGraphDC::Rectangle(const ui::Rect& r) { Add(Op::Rect, r.left, r.top, r.right, r.bottom); }
void CGraphDC::FillRect(const ui::Rect& r, ui::Color color) { Add(Op::Fill, r.left, r.top, r.right, r.bottom, color); }
void CGraphDC::Ellipse(const ui::Rect& r) { Add(Op::Ellipse, r.left, r.top, r.right, r.bottom); }
void CGraphDC::TextOut(int x, int y, const std::string& text) {
  texts_.push_back(text);
  Add(Op::Text, x, y, 0, 0, 0, static_cast<uint32_t>(texts_.size() - 1));
}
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

void CGraphDC::Replay(ui::Canvas& t) const {
  for (const Record& r : ops_) {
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
      case Op::Text: t.TextOut(r.a, r.b, texts_[r.ref]); break;
      case Op::Clip: {
        const ui::Rect clip{r.a, r.b, r.c, r.d};
        t.SetClip(&clip);
        break;
      }
      case Op::NoClip: t.SetClip(nullptr); break;
      case Op::Scale: t.SetScale(scales_[r.ref].first, scales_[r.ref].second); break;
    }
  }
}
