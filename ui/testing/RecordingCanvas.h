// A canvas that records what is drawn on it, for tests of charts and printouts.
#pragma once

#include <string>
#include <vector>

#include "ui/Canvas.h"

namespace ui::testing {

class RecordingCanvas : public Canvas {
 public:
  explicit RecordingCanvas(Size size = {800, 600}) : size_(size) {}

  struct TextRecord {
    int x, y;
    std::string text;
    unsigned align;
    Font font;
    Color color;
  };
  // One line per call, e.g. "line 0,0,10,10", "rect 1,2,3,4", "pen 255,1,0".
  std::vector<std::string> ops;
  std::vector<TextRecord> texts;

  Size GetSize() const override { return size_; }
  void SetPen(Color color, int width = 1, PenStyle style = PenStyle::Solid) override;
  void SetBrush(Color color) override;
  void SetNullBrush() override;
  void SetFont(const Font& font) override;
  void SetTextColor(Color color) override { textColor_ = color; }
  void SetBkColor(Color color, bool opaque) override;
  void SetTextAlign(unsigned flags) override { align_ = flags; }
  void Line(int x1, int y1, int x2, int y2) override;
  void Polyline(const std::vector<Point>& points) override;
  void SetPixel(int x, int y, Color color) override;
  // Records "pixels N,COLOR", then a "pixel" line for each point.
  void SetPixels(const std::vector<Point>& points, Color color) override;
  void Rectangle(const Rect& r) override;
  void FillRect(const Rect& r, Color color) override;
  void Ellipse(const Rect& r) override;
  void TextOut(int x, int y, const std::string& text) override;
  // An estimate: 0.55 of the font height per character, the height as line.
  Size GetTextExtent(const std::string& text) override;
  void SetClip(const Rect* r) override;
  void SetScale(double sx, double sy) override;

  // Texts drawn, in order.
  std::vector<std::string> Strings() const;

 private:
  Size size_;
  Font font_;
  Color textColor_ = 0;
  unsigned align_ = 0;
};

}  // namespace ui::testing
