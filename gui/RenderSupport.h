// Small helpers shared by the renderer's parts: text between the dialogs'
// 8-bit strings and Qt, layout sizes, and an event filter that forwards to a
// function.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>

#include "ui/Controls.h"

class QWidget;

namespace gui {

// Texts are UTF-8; an 8-bit text that is not is shown as Latin-1.
QString Q(const std::string& s);
std::string S(const QString& s);

// A layout size given for 96 dots per inch, in the screen's pixels.
int Px(int v);

// The classic multi-line edit keeps CR LF between lines; Qt uses LF.
QString ToWidgetText(const std::string& s);
std::string FromWidgetText(const QString& q);

Qt::Alignment AlignOf(ui::Align a);

// The width of an edit that holds `chars` digits.
int CharsWidth(const QWidget* w, int chars);

// Event filter that hands every event of the watched object to a function.
class Relay : public QObject {
 public:
  Relay(QObject* parent, std::function<bool(QObject*, QEvent*)> f) : QObject(parent), f_(std::move(f)) {}
  bool eventFilter(QObject* o, QEvent* e) override { return f_(o, e); }

 private:
  std::function<bool(QObject*, QEvent*)> f_;
};

}  // namespace gui
