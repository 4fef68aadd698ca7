// A canvas that passes every call on to another canvas: the base of test
// canvases that watch or leave out some of what a picture draws.
#pragma once

#include <string>
#include <vector>

#include "ui/Canvas.h"

namespace ui::testing {

// Every override passes its arguments on unchanged and returns the target's result; a test canvas
// overrides the calls it watches or drops and calls the ForwardingCanvas version to pass the rest
// on.
class ForwardingCanvas : public ui::Canvas {
 public:
  explicit ForwardingCanvas(ui::Canvas& to) : to_(to) {}

  ui::Size GetSize() const override { return to_.GetSize(); }
  int DotsPerInch() const override { return to_.DotsPerInch(); }
  void SetPen(ui::Color color, int width, ui::PenStyle style) override { to_.SetPen(color, width, style); }
  void SetBrush(ui::Color color) override { to_.SetBrush(color); }
  void SetNullBrush() override { to_.SetNullBrush(); }
  void SetFont(const ui::Font& font) override { to_.SetFont(font); }
  void SetTextColor(ui::Color color) override { to_.SetTextColor(color); }
  void SetBkColor(ui::Color color, bool opaque) override { to_.SetBkColor(color, opaque); }
  void SetTextAlign(unsigned flags) override { to_.SetTextAlign(flags); }
  void Line(int x1, int y1, int x2, int y2) override { to_.Line(x1, y1, x2, y2); }
  void Polyline(const std::vector<ui::Point>& points) override { to_.Polyline(points); }
  void SetPixel(int x, int y, ui::Color color) override { to_.SetPixel(x, y, color); }
  void SetPixels(const std::vector<ui::Point>& points, ui::Color color) override { to_.SetPixels(points, color); }
  void Rectangle(const ui::Rect& r) override { to_.Rectangle(r); }
  void FillRect(const ui::Rect& r, ui::Color color) override { to_.FillRect(r, color); }
  void Ellipse(const ui::Rect& r) override { to_.Ellipse(r); }
  void TextOut(int x, int y, const std::string& text) override { to_.TextOut(x, y, text); }
  // Measurements come from the target too, so text laid out through this canvas fits what the
  // target would draw.
  ui::Size GetTextExtent(const std::string& text) override { return to_.GetTextExtent(text); }
  int GetTextAscent() override { return to_.GetTextAscent(); }
  void SetClip(const ui::Rect* r) override { to_.SetClip(r); }
  void SetScale(double sx, double sy) override { to_.SetScale(sx, sy); }

 protected:
  // Held by reference: the target must outlive this canvas, and the reference member makes the
  // class non-assignable.
  ui::Canvas& to_;
};

}  // namespace ui::testing
