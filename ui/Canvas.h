// ui::Canvas: the 2-D drawing surface that charts draw on, for the screen and
// the printer alike. Coordinates are device pixels with the origin at the top
// left corner, y growing downwards. Colours are packed like the classic
// COLORREF (red in the low byte). The Qt program implements it over QPainter;
// ui::testing::RecordingCanvas records the calls for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ui {

using Color = uint32_t;
constexpr Color Rgb(unsigned r, unsigned g, unsigned b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }
constexpr unsigned RedOf(Color c) { return c & 0xFF; }
constexpr unsigned GreenOf(Color c) { return (c >> 8) & 0xFF; }
constexpr unsigned BlueOf(Color c) { return (c >> 16) & 0xFF; }

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  int cx = 0, cy = 0;
  bool operator==(const Size&) const = default;
};
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool operator==(const Rect&) const = default;
};

enum class PenStyle { Solid, Dash, Dot, DashDot, Null };

struct Font {
  std::string face = "Arial";
  int height = 13;      // character height in pixels
  int weight = 400;     // 1 to 1000: 300 light, 400 normal, 700 bold; 0 the default
  bool italic = false;
  int escapement = 0;   // text angle in tenths of a degree, counter-clockwise (900: bottom to top)
  bool operator==(const Font&) const = default;
};

// Text alignment flags, as the classic TA_ values: one horizontal and one
// vertical choice, or-ed together. The reference point is the point given to
// TextOut; a rotated text turns about it.
namespace align {
constexpr unsigned Left = 0, Right = 2, Center = 6;
constexpr unsigned Top = 0, Bottom = 8, Baseline = 24;
constexpr unsigned VCenter = 0x100;  // vertical centre (no classic flag; used by axis labels)
}  // namespace align

class Canvas {
 public:
  virtual ~Canvas() = default;

  // Size of the drawing area in pixels (client area, or printable page).
  virtual Size GetSize() const = 0;
  // Pixels per inch of the device (96 on the screen, the printer's resolution when printing).
  virtual int DotsPerInch() const { return 96; }

  virtual void SetPen(Color color, int width = 1, PenStyle style = PenStyle::Solid) = 0;
  virtual void SetBrush(Color color) = 0;
  virtual void SetNullBrush() = 0;
  virtual void SetFont(const Font& font) = 0;
  virtual void SetTextColor(Color color) = 0;
  // Text background: transparent (the default) or filled with a colour.
  virtual void SetBkColor(Color color, bool opaque) = 0;
  virtual void SetTextAlign(unsigned flags) = 0;

  virtual void Line(int x1, int y1, int x2, int y2) = 0;
  virtual void Polyline(const std::vector<Point>& points) = 0;
  virtual void SetPixel(int x, int y, Color color) = 0;
  // Sets many pixels of one colour in one call (a dotted grid); the same
  // pixels as SetPixel on each point, which is what this default does.
  virtual void SetPixels(const std::vector<Point>& points, Color color) {
    for (const Point& p : points) SetPixel(p.x, p.y, color);
  }
  // Outline with the pen, fill with the brush (none with the null brush).
  virtual void Rectangle(const Rect& r) = 0;
  virtual void FillRect(const Rect& r, Color color) = 0;
  virtual void Ellipse(const Rect& r) = 0;
  // Draws text at the reference point with the current alignment, font
  // (including its escapement) and text colour.
  virtual void TextOut(int x, int y, const std::string& text) = 0;
  // Width and height of a text in the current font, unrotated.
  virtual Size GetTextExtent(const std::string& text) = 0;
  // The part of that height above the baseline. This default is an
  // estimate (four fifths of the height) for canvases without font metrics.
  virtual int GetTextAscent() { return GetTextExtent(std::string()).cy * 4 / 5; }
  // Restricts drawing to a rectangle; nullptr lifts the restriction.
  virtual void SetClip(const Rect* r) = 0;
  // Scales all later drawing (a picture laid out for a window, drawn on a
  // page); 1, 1 is the device's own pixels. Sizes and extents stay in the
  // scaled units.
  virtual void SetScale(double sx, double sy) = 0;

  // A layer: the first part of a picture, drawn before anything else on the
  // canvas and covering it whole (a chart's frame, grid and labels). A
  // canvas that keeps its pixels between paints (a window's) may keep the
  // layer's pixels and put them back when a later paint draws the same
  // layer. `key` describes everything the layer's pixels depend on apart
  // from the canvas itself (its size, resolution and fonts are the canvas'
  // own business). True when the canvas put the layer back: the caller skips
  // its drawing (not its pen, font and other settings). False: the caller
  // draws the layer and then calls EndLayer. This default keeps nothing.
  virtual bool RestoreLayer(const std::string& key) {
    (void)key;
    return false;
  }
  virtual void EndLayer() {}

  // Current position, for code written as MoveTo/LineTo pairs.
  void MoveTo(int x, int y) { pos_ = {x, y}; }
  void LineTo(int x, int y) {
    Line(pos_.x, pos_.y, x, y);
    pos_ = {x, y};
  }
  Point CurrentPosition() const { return pos_; }

 private:
  Point pos_;
};

// One printout: the host asks the user for the printer (or a PDF file), then
// calls paint once per page with a canvas of the printable page.
struct PrintJob {
  std::string title;       // document name shown in the printer queue
  int pageCount = 1;
  bool landscape = false;
  std::function<void(Canvas& canvas, int page)> paint;  // page from 0
};

}  // namespace ui
