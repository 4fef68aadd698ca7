#include "gui/QtCanvas.h"

#include <QFontMetrics>
#include <QPolygon>

#include "gui/Renderer.h"

namespace gui {

QColor ToQColor(ui::Color c) { return QColor(ui::RedOf(c), ui::GreenOf(c), ui::BlueOf(c)); }

QtCanvas::QtCanvas(QPainter& painter, ui::Size size, int dpi, KeptLayer* kept)
    : p_(painter), size_(size), deviceSize_(size), dpi_(dpi), widths_(kept ? kept->widths : ownWidths_),
      kept_(kept && kept->image ? kept : nullptr) {
  p_.setPen(QPen(Qt::black, 1));
  p_.setBrush(Qt::white);
  SetFont(font_);
}

void QtCanvas::SetPen(ui::Color color, int width, ui::PenStyle style) {
  Qt::PenStyle s = Qt::SolidLine;
  switch (style) {
    case ui::PenStyle::Dash: s = Qt::DashLine; break;
    case ui::PenStyle::Dot: s = Qt::DotLine; break;
    case ui::PenStyle::DashDot: s = Qt::DashDotLine; break;
    case ui::PenStyle::Null: s = Qt::NoPen; break;
    default: break;
  }
  QPen pen(ToQColor(color), std::max(1, width), s);
  pen.setCapStyle(Qt::FlatCap);
  p_.setPen(pen);
}

void QtCanvas::SetBrush(ui::Color color) { p_.setBrush(ToQColor(color)); }
void QtCanvas::SetNullBrush() { p_.setBrush(Qt::NoBrush); }

void QtCanvas::SetFont(const ui::Font& font) {
  font_ = font;
  qfont_ = QFont(Q(font.face));
  // A font's height is its character cell (ascent and descent), as the
  // classic positive font heights are; the toolkit's pixel size is the em,
  // which is smaller. A substitute face with a taller cell than the named one
  // would otherwise write wider labels into room measured for the original.
  const int height = std::max(1, font.height);
  qfont_.setPixelSize(height);
  const QFontMetrics fm(qfont_);
  const int cell = fm.ascent() + fm.descent();
  if (cell > height) qfont_.setPixelSize(std::max(1, (height * height + cell / 2) / cell));
  qfont_.setWeight(font.weight <= 0 ? QFont::Normal : static_cast<QFont::Weight>(std::min(font.weight, 1000)));
  qfont_.setItalic(font.italic);
  p_.setFont(qfont_);
  metrics_.reset();
  fontKey_ = font.face + '\x1f' + std::to_string(height) + '\x1f' + std::to_string(font.weight) + '\x1f' +
             (font.italic ? "i" : "") + '\x1f';
}

const QFontMetrics& QtCanvas::Metrics() {
  if (!metrics_) metrics_.emplace(qfont_, p_.device());
  return *metrics_;
}

int QtCanvas::Width(const std::string& text, const QString& q) {
  const std::string key = fontKey_ + text;
  const auto it = widths_.find(key);
  if (it != widths_.end()) return it->second;
  const int w = Metrics().horizontalAdvance(q);
  // A window's widths outlive its paints; new values' texts come with every
  // drawing, so the store starts over now and then instead of growing.
  if (widths_.size() >= 4096) widths_.clear();
  widths_.emplace(key, w);
  return w;
}

void QtCanvas::SetBkColor(ui::Color color, bool opaque) {
  bkColor_ = color;
  bkOpaque_ = opaque;
}

void QtCanvas::FillBlank() {
  if (!blank_) return;
  const QColor c = *blank_;
  blank_.reset();
  p_.save();
  p_.resetTransform();
  p_.setClipping(false);
  p_.fillRect(0, 0, deviceSize_.cx, deviceSize_.cy, c);
  p_.restore();
}

bool QtCanvas::RestoreLayer(const std::string& key) {
  if (!kept_) return false;
  const QImage& layer = kept_->layer;
  if (!layer.isNull() && kept_->key == key && layer.size() == kept_->image->size() &&
      layer.devicePixelRatio() == kept_->image->devicePixelRatio()) {
    blank_.reset();
    p_.save();
    p_.resetTransform();
    p_.setClipping(false);
    p_.setCompositionMode(QPainter::CompositionMode_Source);
    p_.drawImage(0, 0, layer);
    p_.restore();
    return true;
  }
  layerKey_ = key;
  return false;
}

void QtCanvas::EndLayer() {
  if (!kept_ || !layerKey_) return;
  Draw();
  kept_->layer = kept_->image->copy();
  kept_->key = std::move(*layerKey_);
  layerKey_.reset();
}

void QtCanvas::Line(int x1, int y1, int x2, int y2) {
  Draw();
  p_.drawLine(x1, y1, x2, y2);
}

namespace {
void CopyPoints(const std::vector<ui::Point>& from, QPolygon& to) {
  to.resize(static_cast<qsizetype>(from.size()));
  QPoint* out = to.data();
  for (const ui::Point& pt : from) *out++ = QPoint(pt.x, pt.y);
}
}  // namespace

void QtCanvas::Polyline(const std::vector<ui::Point>& points) {
  Draw();
  CopyPoints(points, points_);
  p_.drawPolyline(points_.constData(), static_cast<int>(points_.size()));
}

void QtCanvas::SetPixel(int x, int y, ui::Color color) {
  Draw();
  QPen old = p_.pen();
  p_.setPen(QPen(ToQColor(color), 1));
  p_.drawPoint(x, y);
  p_.setPen(old);
}

// One pen change and one call for all points: a dotted grid is about 1,900
// pixels, each of which would otherwise set and restore the pen.
void QtCanvas::SetPixels(const std::vector<ui::Point>& points, ui::Color color) {
  if (points.empty()) return;
  Draw();
  CopyPoints(points, points_);
  QPen old = p_.pen();
  p_.setPen(QPen(ToQColor(color), 1));
  p_.drawPoints(points_.constData(), static_cast<int>(points_.size()));
  p_.setPen(old);
}

void QtCanvas::Rectangle(const ui::Rect& r) {
  Draw();
  // The classic rectangle covers left..right-1, top..bottom-1.
  p_.drawRect(r.left, r.top, r.Width() - 1, r.Height() - 1);
}

void QtCanvas::FillRect(const ui::Rect& r, ui::Color color) {
  // A fill of the whole canvas leaves nothing of the blank to show.
  if (blank_ && r.left <= 0 && r.top <= 0 && r.right >= size_.cx && r.bottom >= size_.cy && !p_.hasClipping() &&
      p_.transform().type() == QTransform::TxNone)
    blank_.reset();
  Draw();
  p_.fillRect(r.left, r.top, r.Width(), r.Height(), ToQColor(color));
}

void QtCanvas::Ellipse(const ui::Rect& r) {
  Draw();
  p_.drawEllipse(r.left, r.top, r.Width() - 1, r.Height() - 1);
}

void QtCanvas::TextOut(int x, int y, const std::string& text) {
  Draw();
  const QString t = Q(text);
  const QFontMetrics& fm = Metrics();
  const int w = Width(text, t);
  int dx = 0, dy = 0;  // offset of the baseline start from the reference point
  const unsigned h = align_ & 6u;
  if (h == ui::align::Center) dx = -w / 2;
  else if (h == ui::align::Right) dx = -w;
  if (align_ & ui::align::VCenter) dy = (fm.ascent() - fm.descent()) / 2;
  else if ((align_ & ui::align::Baseline) == ui::align::Baseline) dy = 0;
  else if (align_ & ui::align::Bottom) dy = -fm.descent();
  else dy = fm.ascent();
  if (!font_.escapement) {
    // Level text needs no turned coordinates: only the pen changes and comes back.
    if (bkOpaque_) p_.fillRect(QRect(x + dx, y + dy - fm.ascent(), w, fm.height()), ToQColor(bkColor_));
    const QPen pen = p_.pen();
    p_.setPen(ToQColor(textColor_));
    p_.drawText(x + dx, y + dy, t);
    p_.setPen(pen);
    return;
  }
  p_.save();
  p_.translate(x, y);
  p_.rotate(-font_.escapement / 10.0);
  if (bkOpaque_) p_.fillRect(QRect(dx, dy - fm.ascent(), w, fm.height()), ToQColor(bkColor_));
  p_.setPen(ToQColor(textColor_));
  p_.drawText(dx, dy, t);
  p_.restore();
}

ui::Size QtCanvas::GetTextExtent(const std::string& text) { return {Width(text, Q(text)), Metrics().height()}; }

int QtCanvas::GetTextAscent() { return Metrics().ascent(); }

void QtCanvas::SetScale(double sx, double sy) {
  if (sx <= 0 || sy <= 0) return;
  p_.resetTransform();
  p_.scale(sx, sy);
  size_ = {static_cast<int>(deviceSize_.cx / sx), static_cast<int>(deviceSize_.cy / sy)};
}

void QtCanvas::SetClip(const ui::Rect* r) {
  if (r) p_.setClipRect(r->left, r->top, r->Width(), r->Height());
  else p_.setClipping(false);
}

}  // namespace gui
