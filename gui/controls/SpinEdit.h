// An edit with an attached up-down control: the text stays free (data
// exchange checks it), the arrows, arrow keys and wheel step through the
// spin's range.
#pragma once

#include <QAbstractSpinBox>
#include <QLineEdit>

#include <functional>

namespace gui {

class SpinEdit : public QAbstractSpinBox {
 public:
  explicit SpinEdit(QWidget* parent = nullptr) : QAbstractSpinBox(parent) {}
  QLineEdit* Edit() const { return lineEdit(); }
  std::function<void(int)> onStep;
  void stepBy(int steps) override {
    if (onStep) onStep(steps);
  }
  QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }

 protected:
  StepEnabled stepEnabled() const override { return isReadOnly() ? StepNone : (StepUpEnabled | StepDownEnabled); }
};

}  // namespace gui
