#include "RenderSupport.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace gui {

namespace {
// Whether bytes form valid UTF-8 (file paths and program texts do; 8-bit
// texts from probes and old files may not).
bool IsUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (n < 0 || i + static_cast<size_t>(n) >= s.size()) return false;
    for (int k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) >> 6) != 0x2) return false;
    }
    i += static_cast<size_t>(n) + 1;
  }
  return true;
}
}  // namespace

QString Q(const std::string& s) {
  const auto n = static_cast<qsizetype>(s.size());
  return IsUtf8(s) ? QString::fromUtf8(s.data(), n) : QString::fromLatin1(s.data(), n);
}
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

int Px(int v) {
  static const double scale = [] {
    QScreen* screen = QGuiApplication::primaryScreen();
    double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return std::max(1.0, dpi / 96.0);
  }();
  return static_cast<int>(v * scale + 0.5);
}

QString ToWidgetText(const std::string& s) {
  QString q = Q(s);
  q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return q;
}

std::string FromWidgetText(const QString& q) {
  QString t = q;
  t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return S(t);
}

Qt::Alignment AlignOf(ui::Align a) {
  switch (a) {
    case ui::Align::Center: return Qt::AlignHCenter;
    case ui::Align::Right: return Qt::AlignRight;
    default: return Qt::AlignLeft;
  }
}

int CharsWidth(const QWidget* w, int chars) {
  return w->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + Px(14);
}

}  // namespace gui
