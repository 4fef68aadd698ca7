// The host's message boxes: a box set up for a request with its answers,
// shown and waited for (MessageBox) or shown at once and answered later
// (Ask, a question the user can answer while the bus waits).
#include <QAbstractButton>
#include <QEventLoop>
#include <QMessageBox>
#include <QScreen>

#include "gui/InputHold.h"
#include "gui/QtHost.h"
#include "gui/Renderer.h"

namespace gui {

namespace {
// The caption of boxes that name none: the program's title.
constexpr const char* kAppTitle = "Kavra Tool";

struct BoxButton {
  QMessageBox::StandardButton q;
  int answer;
};

// Sets a box up for a request (caption, text, icon, buttons, the default and
// the Escape button); returns its buttons with their answers.
std::vector<BoxButton> SetUpBox(QMessageBox& box, const ui::MessageBoxRequest& r) {
  if (box.parentWidget()) box.setWindowModality(Qt::WindowModal);
  box.setWindowTitle(Q(r.caption.empty() ? std::string(kAppTitle) : r.caption));
  box.setText(Q(r.text));
  box.setTextFormat(Qt::PlainText);
  switch (r.icon) {
    case ui::Icon::Information: box.setIcon(QMessageBox::Information); break;
    case ui::Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case ui::Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case ui::Icon::Question: box.setIcon(QMessageBox::Question); break;
    default: break;
  }
  std::vector<BoxButton> buttons;
  switch (r.buttons) {
    case ui::Buttons::Ok: buttons = {{QMessageBox::Ok, ui::IDOK}}; break;
    case ui::Buttons::OkCancel: buttons = {{QMessageBox::Ok, ui::IDOK}, {QMessageBox::Cancel, ui::IDCANCEL}}; break;
    case ui::Buttons::YesNo: buttons = {{QMessageBox::Yes, ui::IDYES}, {QMessageBox::No, ui::IDNO}}; break;
    case ui::Buttons::YesNoCancel:
      buttons = {{QMessageBox::Yes, ui::IDYES}, {QMessageBox::No, ui::IDNO}, {QMessageBox::Cancel, ui::IDCANCEL}};
      break;
  }
  QMessageBox::StandardButtons set;
  for (const auto& b : buttons) set |= b.q;
  box.setStandardButtons(set);
  QMessageBox::StandardButton def = buttons.front().q;
  for (const auto& b : buttons) {
    if (b.answer == r.defaultAnswer) def = b.q;
  }
  box.setDefaultButton(def);
  // Escape answers Cancel where there is one and OK in a box with OK alone;
  // in a Yes/No box it answers No (Qt's choice; the safe answer to the
  // program's questions, which ask before stopping or overwriting).
  if (set & QMessageBox::Cancel) box.setEscapeButton(QMessageBox::Cancel);
  else if (r.buttons == ui::Buttons::Ok) box.setEscapeButton(QMessageBox::Ok);
  return buttons;
}

// The answer to a box closed with `pressed` (NoButton: closed without one).
int AnswerOf(const std::vector<BoxButton>& buttons, int pressed, ui::Buttons kind) {
  for (const auto& b : buttons) {
    if (pressed == b.q) return b.answer;
  }
  return kind == ui::Buttons::YesNo ? ui::IDNO : ui::IDCANCEL;
}

// A question shown with open(): the answer is kept when the box is finished.
class QtQuestion : public ui::PendingQuestion {
 public:
  QtQuestion(QMessageBox* box, std::vector<BoxButton> buttons, ui::Buttons kind) : box_(box), kind_(kind) {
    finished_ = QObject::connect(box, &QDialog::finished, box, [this, buttons = std::move(buttons)] {
      QAbstractButton* clicked = box_ ? box_->clickedButton() : nullptr;
      SetAnswer(AnswerOf(buttons, clicked ? box_->standardButton(clicked) : 0, kind_));
    });
  }
  ~QtQuestion() override {
    QObject::disconnect(finished_);
    if (box_) {
      box_->hide();
      box_->deleteLater();
    }
  }
  int Wait() override {
    if (!Answered() && box_ && box_->isVisible()) {
      QEventLoop loop;
      QObject::connect(box_, &QDialog::finished, &loop, &QEventLoop::quit);
      QObject::connect(box_, &QObject::destroyed, &loop, &QEventLoop::quit);
      loop.exec();
    }
    // A box that went without an answer (its window closed under it) counts as its safe answer.
    if (!Answered()) SetAnswer(AnswerOf({}, 0, kind_));
    return Answer();
  }

 private:
  QPointer<QMessageBox> box_;
  ui::Buttons kind_;
  QMetaObject::Connection finished_;
};

}  // namespace

int QtHost::MessageBox(const ui::MessageBoxRequest& r) {
  Binder::FlushAll();
  if (answerBox) {
    int a = answerBox(r);
    if (a >= 0) return a;
  }
  QMessageBox box(TopWindow());
  const std::vector<BoxButton> buttons = SetUpBox(box, r);
  if (onWindowShown) {
    box.winId();
    onWindowShown(box);
  }
  return AnswerOf(buttons, box.exec(), r.buttons);
}

std::unique_ptr<ui::PendingQuestion> QtHost::Ask(const ui::MessageBoxRequest& r) {
  Binder::FlushAll();
  if (answerBox) {
    int a = answerBox(r);
    if (a >= 0) return std::make_unique<ui::PendingQuestion>(a);
  }
  // Shown with open(), which returns at once: no event loop of its own runs
  // inside the bus wait that may be going on. The box takes its input while
  // the bus waits (InputHold lets it through).
  auto* box = new QMessageBox(TopWindow());
  box->setProperty(kActsDuringWaits, true);
  std::vector<BoxButton> buttons = SetUpBox(*box, r);
  if (onWindowShown) {
    box->winId();
    onWindowShown(*box);
  }
  auto question = std::make_unique<QtQuestion>(box, std::move(buttons), r.buttons);
  box->open();
  // Beside the window it is asked over (a progress window), so that the
  // work going on behind it stays in sight.
  if (QWidget* over = box->parentWidget(); over && over->isVisible()) {
    const QSize frame = box->size() + (over->frameGeometry().size() - over->size());
    const QRect area = over->screen() ? over->screen()->availableGeometry() : QRect();
    box->move(PlaceModeless(over->frameGeometry(), frame, area, true));
  }
  box->raise();
  box->activateWindow();
  return question;
}

}  // namespace gui
