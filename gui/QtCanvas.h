// ui::Canvas over a QPainter: the screen (canvas controls) and the printer.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QFontMetrics>

#include <optional>
#include <string>
#include <unordered_map>

#include "ui/Canvas.h"

namespace gui {

// What a window keeps between paints of its canvas onto its own image: the
// pixels of the picture's layer with the key that describes them, and the
// widths of the texts measured on that image. The window forgets them when
// its image changes (size, pixel ratio, resolution).
struct KeptLayer {
  QImage* image = nullptr;  // the image the canvas paints on
  QImage layer;             // its pixels when the layer was done
  std::string key;
  std::unordered_map<std::string, int> widths;
  void Forget() {
    layer = QImage();
    key.clear();
    widths.clear();
  }
};

class QtCanvas : public ui::Canvas {
 public:
  // With `kept`, the canvas keeps layers and text widths there (its painter
  // paints on kept->image).
  QtCanvas(QPainter& painter, ui::Size size, int dpi, KeptLayer* kept = nullptr);

  // The canvas starts blank in this colour: it is filled with it before the
  // first drawing, unless that drawing fills it whole or puts a layer back.
  void SetBlank(QColor color) { blank_ = color; }
  // Fills a canvas still blank (nothing was drawn).
  void FillBlank();

  ui::Size GetSize() const override { return size_; }
  int DotsPerInch() const override { return dpi_; }
  void SetPen(ui::Color color, int width = 1, ui::PenStyle style = ui::PenStyle::Solid) override;
  void SetBrush(ui::Color color) override;
  void SetNullBrush() override;
  void SetFont(const ui::Font& font) override;
  void SetTextColor(ui::Color color) override { textColor_ = color; }
  void SetBkColor(ui::Color color, bool opaque) override;
  void SetTextAlign(unsigned flags) override { align_ = flags; }
  void Line(int x1, int y1, int x2, int y2) override;
  void Polyline(const std::vector<ui::Point>& points) override;
  void SetPixel(int x, int y, ui::Color color) override;
  void SetPixels(const std::vector<ui::Point>& points, ui::Color color) override;
  void Rectangle(const ui::Rect& r) override;
  void FillRect(const ui::Rect& r, ui::Color color) override;
  void Ellipse(const ui::Rect& r) override;
  void TextOut(int x, int y, const std::string& text) override;
  ui::Size GetTextExtent(const std::string& text) override;
  int GetTextAscent() override;
  void SetClip(const ui::Rect* r) override;
  void SetScale(double sx, double sy) override;
  bool RestoreLayer(const std::string& key) override;
  void EndLayer() override;

 private:
  // Before any drawing: fills a blank canvas.
  void Draw() {
    if (blank_) FillBlank();
  }
  QPainter& p_;
  ui::Size size_;
  ui::Size deviceSize_;
  int dpi_;
  ui::Font font_;
  QFont qfont_;
  ui::Color textColor_ = 0;
  ui::Color bkColor_ = 0xFFFFFF;
  bool bkOpaque_ = false;
  unsigned align_ = 0;
  QPolygon points_;  // reused by Polyline and SetPixels
  // The current font's metrics on the painter's device, made once per font.
  std::optional<QFontMetrics> metrics_;
  const QFontMetrics& Metrics();
  // Widths of texts measured during this paint (or, with a KeptLayer, on
  // its image), by font and text: a picture that places its texts measures
  // each and then draws it.
  std::string fontKey_;
  std::unordered_map<std::string, int> ownWidths_;
  std::unordered_map<std::string, int>& widths_;
  KeptLayer* kept_;
  std::optional<QColor> blank_;
  std::optional<std::string> layerKey_;  // the layer being drawn
  int Width(const std::string& text, const QString& q);
};

QColor ToQColor(ui::Color c);

}  // namespace gui
