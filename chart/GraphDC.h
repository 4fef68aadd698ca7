// CGraphDC: the chart's picture. A drawing records its operations here once;
// every paint replays them onto the window's canvas, so a repaint (moving the
// dialog, uncovering it) costs one replay and never walks the samples again.
//
// It is a ui::Canvas itself: the drawings draw on it as on any canvas. Long
// curves arrive as polylines already reduced to what their pixels need.
//
// Texts can give way. How wide a label is depends on the fonts of the canvas
// the picture is drawn on (screen, PNG, PDF, another machine's substitute
// for the named face), so only a replay knows whether two texts meet. A
// replay measures every text on its target and places those that may move
// before it draws anything: each text that may move, in drawing order, moves
// its way by the least amount that clears the boxes of all other texts; the
// rest keep their places. A label moved up or down goes at most its own
// height (farther it would stand by another grid line); a text moved left
// goes at most to the picture's left edge. Where that does not clear, a
// spare text is left out; any other goes as far as it may, and spare texts
// still under it are left out. A picture whose texts do not meet replays
// exactly as it was drawn.
//
// A picture may end a layer (EndLayerHere): what it drew up to there covers
// the picture whole and goes to canvases that keep pixels as one layer
// (ui::Canvas::RestoreLayer), described by those operations and where the
// replay places their texts. A window then redraws only what follows the
// layer as long as the layer stays the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/Canvas.h"

class CGraphDC : public ui::Canvas {
 public:
  // Which way a text moves where it would cover another (see above).
  enum class Way : uint8_t { Stay, Up, Down, Left };
  struct Give {
    Way way = Way::Stay;
    bool spare = false;  // may be left out where the others leave it no room
  };
  // Where a text lands and whether it is drawn, in picture coordinates.
  struct PlacedText {
    int x = 0, y = 0;
    ui::Rect box;
    bool shown = true;
  };

  // Forgets the recorded picture and takes the size of the next one.
  void Reset(ui::Size size);
  bool Empty() const { return ops_.empty(); }
  // Draws the recorded picture onto `target`.
  void Replay(ui::Canvas& target) const;
  // Number of recorded operations (a measure of the picture's cost).
  size_t OperationCount() const { return ops_.size(); }
  // Ends the layer with the operations recorded so far; they must cover the
  // picture whole (start with a fill of it). At most once per picture.
  void EndLayerHere();
  // Whether the first thing the picture draws is a fill covering `size`
  // from the origin: a paint need not clear the canvas first.
  bool CoversFrom(ui::Size size) const;

  ui::Size GetSize() const override { return size_; }
  void SetPen(ui::Color color, int width = 1, ui::PenStyle style = ui::PenStyle::Solid) override;
  void SetBrush(ui::Color color) override;
  void SetNullBrush() override;
  void SetFont(const ui::Font& font) override;
  void SetTextColor(ui::Color color) override;
  void SetBkColor(ui::Color color, bool opaque) override;
  void SetTextAlign(unsigned flags) override;
  void Line(int x1, int y1, int x2, int y2) override;
  void Polyline(const std::vector<ui::Point>& points) override;
  // The same, taking the points over instead of copying them.
  void Polyline(std::vector<ui::Point>&& points);
  void SetPixel(int x, int y, ui::Color color) override;
  void SetPixels(const std::vector<ui::Point>& points, ui::Color color) override;
  void Rectangle(const ui::Rect& r) override;
  void FillRect(const ui::Rect& r, ui::Color color) override;
  void Ellipse(const ui::Rect& r) override;
  void TextOut(int x, int y, const std::string& text) override;
  // A text that may give way to the others on the canvas it is replayed on.
  void TextOut(int x, int y, const std::string& text, const Give& give);
  // The texts of the picture as a replay onto `target` places them, in
  // drawing order (measured with the target's fonts; its font changes).
  std::vector<PlacedText> PlaceTexts(ui::Canvas& target) const;
  // The box a text covers when drawn at `at` with the alignment flags, the
  // escapement (tenths of a degree) and the metrics of its font, the way
  // canvases place text: aligned unrotated about the reference point, then
  // turned about it.
  static ui::Rect TextBox(ui::Point at, unsigned align, int escapement, ui::Size extent, int ascent);
  // An estimate (the picture has no fonts of its own): 0.55 of the height per character.
  ui::Size GetTextExtent(const std::string& text) override;
  void SetClip(const ui::Rect* r) override;
  void SetScale(double sx, double sy) override;

 private:
  enum class Op : uint8_t {
    Pen, Brush, NullBrush, Font, TextColor, BkColor, Align, Line, Polyline, Pixel, Pixels, Rect, Fill, Ellipse, Text,
    Clip, NoClip, Scale
  };
  // One operation; its arguments are a, b, c, d (and e, f), its points and
  // texts live in side tables at index `ref`.
  struct Record {
    Op op;
    int a = 0, b = 0, c = 0, d = 0;
    uint32_t e = 0;
    uint32_t ref = 0;
  };
  void Add(Op op, int a = 0, int b = 0, int c = 0, int d = 0, uint32_t e = 0, uint32_t ref = 0);
  void Play(ui::Canvas& t, const Record& r, const std::vector<PlacedText>& placed) const;

  ui::Size size_;
  std::vector<Record> ops_;
  std::vector<std::vector<ui::Point>> polylines_;  // polylines and pixel sets
  std::vector<std::string> texts_;
  std::vector<Give> gives_;  // one per text
  bool anyGives_ = false;    // some text may move: replays place the texts first
  std::vector<ui::Font> fonts_;
  std::vector<std::pair<double, double>> scales_;
  // The layer: operations [0, layerOps_) and texts [0, layerTexts_); 0 for
  // none. layerKey_ describes those operations with their points, texts,
  // fonts and scales written out.
  size_t layerOps_ = 0;
  size_t layerTexts_ = 0;
  std::string layerKey_;
};
