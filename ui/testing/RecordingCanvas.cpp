/*
 * Turns each drawing call into one text line in ops, plus a TextRecord for each text drawn, so
 * tests can compare a picture call by call. The font, text color and alignment are also kept as
 * state and copied into each later TextOut record. The font also drives the text measure.
 */
#include "ui/testing/RecordingCanvas.h"

#include <cstdio>

namespace ui::testing {

namespace {
// Always passes four ints; a format with fewer conversions ignores the rest, which is why callers
// pad with 0. Output longer than the 96-byte buffer is cut off.
std::string Fmt(const char* fmt, int a, int b, int c, int d) {
  char buf[96];
  std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
  return buf;
}
}  // namespace

void RecordingCanvas::SetPen(Color color, int width, PenStyle st) {
  ops.push_back(Fmt("pen %d,%d,%d", static_cast<int>(color), width, static_cast<int>(st), 0));
}
void RecordingCanvas::SetBrush(Color color) { ops.push_back(Fmt("brush %d", static_cast<int>(color), 0, 0, 0)); }
void RecordingCanvas::SetNullBrush() { ops.push_back("brush none"); }
void RecordingCanvas::SetFont(const Font& font) {
  font_ = font;
  ops.push_back("font " + font.face + Fmt(" %d,%d,%d,%d", font.height, font.weight, font.italic, font.escapement));
}
void RecordingCanvas::SetBkColor(Color color, bool opaque) {
  ops.push_back(Fmt("bk %d,%d", static_cast<int>(color), opaque, 0, 0));
}
void RecordingCanvas::Line(int x1, int y1, int x2, int y2) { ops.push_back(Fmt("line %d,%d,%d,%d", x1, y1, x2, y2)); }
void RecordingCanvas::Polyline(const std::vector<Point>& points) {
  std::string s = "polyline";
  for (const auto& p : points) s += Fmt(" %d,%d", p.x, p.y, 0, 0);
  ops.push_back(s);
}
void RecordingCanvas::SetPixel(int x, int y, Color color) {
  ops.push_back(Fmt("pixel %d,%d,%d", x, y, static_cast<int>(color), 0));
}
void RecordingCanvas::Rectangle(const Rect& r) { ops.push_back(Fmt("rect %d,%d,%d,%d", r.left, r.top, r.right, r.bottom)); }
void RecordingCanvas::FillRect(const Rect& r, Color color) {
  ops.push_back(Fmt("fill %d,%d,%d,%d", r.left, r.top, r.right, r.bottom) + Fmt(" %d", static_cast<int>(color), 0, 0, 0));
}
void RecordingCanvas::Ellipse(const Rect& r) {
  ops.push_back(Fmt("ellipse %d,%d,%d,%d", r.left, r.top, r.right, r.bottom));
}
void RecordingCanvas::TextOut(int x, int y, const std::string& text) {
  // The alignment, font and text color in effect at the call are stored, so SetFont and
  // SetTextAlign must come before TextOut for them to show.
  ops.push_back(Fmt("text %d,%d,%d ", x, y, static_cast<int>(align_), 0) + text);
  texts.push_back({x, y, text, align_, font_, textColor_});
}
void RecordingCanvas::SetPixels(const std::vector<Point>& points, Color color) {
  ops.push_back(Fmt("pixels %d,%d", static_cast<int>(points.size()), static_cast<int>(color), 0, 0));
  // Each point goes through SetPixel, so three points add four lines to ops.
  for (const auto& p : points) SetPixel(p.x, p.y, color);
}
Size RecordingCanvas::GetTextExtent(const std::string& text) {
  // Integer arithmetic with truncation: "Hello" at font height 20 is 5*20*55/100 = 55 wide and 20
  // high; before any SetFont it uses a default Font's height.
  return {static_cast<int>(text.size()) * font_.height * 55 / 100, font_.height};
}
void RecordingCanvas::SetClip(const Rect* r) {
  ops.push_back(r ? Fmt("clip %d,%d,%d,%d", r->left, r->top, r->right, r->bottom) : std::string("clip none"));
}
void RecordingCanvas::SetScale(double sx, double sy) {
  char buf[64];
  // %g prints the shortest form, e.g. SetScale(1.5, 2) records "scale 1.5,2".
  std::snprintf(buf, sizeof buf, "scale %g,%g", sx, sy);
  ops.push_back(buf);
}
std::vector<std::string> RecordingCanvas::Strings() const {
  std::vector<std::string> out;
  for (const auto& t : texts) out.push_back(t.text);
  return out;
}

}  // namespace ui::testing
