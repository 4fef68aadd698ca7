#include "gui/RenderSupport.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStringDecoder>
#include <QWidget>

#include <algorithm>

namespace gui {

QString Q(const std::string& s) {
  // Texts are UTF-8 (file paths and program texts are); 8-bit texts from
  // probes and old files that are not valid UTF-8 (overlong and cut sequences,
  // surrogates included) are taken as Latin-1.
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  const QByteArrayView bytes(s.data(), static_cast<qsizetype>(s.size()));
  QString text = utf8.decode(bytes);
  return utf8.hasError() ? QString::fromLatin1(bytes) : text;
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
