// The widgets of one ui::Dialog (a dialog body or a property page): built
// from the dialog's layout description, kept in step with its controls both
// ways. Program changes reach the widgets through ui::DialogView (collected
// and applied on Flush); user input is stored into the controls and
// delivered to the dialog's handlers.
#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "ui/Dialog.h"

class QBoxLayout;
class QButtonGroup;
class QLabel;

namespace gui {

class Binder : public ui::DialogView {
 public:
  Binder(ui::Dialog& dialog, QWidget* body);
  ~Binder() override;
  Binder(const Binder&) = delete;
  Binder& operator=(const Binder&) = delete;

  ui::Dialog& Dlg() { return dlg_; }
  QWidget* Body() { return body_; }
  // The widget that shows a control; nullptr when the layout has none.
  QWidget* WidgetFor(int id) const;
  // The binder showing a dialog (or page); nullptr when it is not shown.
  static Binder* Of(const ui::Dialog& dialog);
  // The label beside a control in a field row; nullptr if none.
  QLabel* LabelFor(int id) const;

  void Changed(int id) override;
  // Applies the collected changes to the widgets.
  void Flush();
  // Flushes every binder of the program (after a handler ran, before a pump).
  static void FlushAll();

  // Called on dialog-level changes (title, menu, end, ...), after the
  // controls were flushed.
  std::function<void()> onDialogChanged;

  // Sets the Tab order to the reading order and focuses the first control
  // that takes the focus (or the one the dialog asked for). The chain starts
  // after `after` when given; returns its last widget (else `after`).
  QWidget* ApplyTabOrder(QWidget* after = nullptr);
  void ApplyFocusRequest();

  // ---- for the control kits ----
  // Parent of the connections and timers of the widgets: it goes with the body.
  QObject* Guard() const { return guard_; }
  // True while the binder writes control state into widgets: the widgets'
  // change signals then are not the user's input.
  bool Applying() const { return applying_; }
  // Hands a notification to the dialog, then shows what its handler changed.
  void Dispatch(const ui::Notification& n);
  // The button group of a radio group (made on first use).
  QButtonGroup* RadioGroup(int group);
  // A control shown by another control's widget (a spin by its edit's).
  void ShowAlsoIn(int id, QWidget* w);

 private:
  struct Bound {
    QWidget* widget = nullptr;
    QLabel* label = nullptr;
  };

  void AddItems(QBoxLayout* box, const std::vector<ui::Item>& items);
  void AddItem(QBoxLayout* box, const ui::Item& item);
  QWidget* MakeControl(const ui::Item& item);
  // The control's widget, or a cell holding it and the charts laid over it.
  QWidget* WithCharts(QWidget* w, int id);
  void Apply(int id);
  void ApplyLabels();
  void ApplyStacks();
  void WatchFocus(QWidget* w, int id);

  ui::Dialog& dlg_;
  QWidget* body_;
  std::map<int, Bound> bound_;
  std::map<int, QButtonGroup*> radioGroups_;
  QLabel* lastLabel_ = nullptr;
  std::vector<std::pair<QLabel*, std::vector<int>>> labelled_;
  std::vector<std::vector<QWidget*>> stacks_;  // buttons stacked in a column
  std::vector<std::vector<QLabel*>> labelSets_;  // field labels that line up
  std::vector<QLabel*>* currentLabels_ = nullptr;
  std::vector<QLabel*>* inheritLabels_ = nullptr;
  std::set<int> dirty_;
  bool dialogDirty_ = false;
  bool scheduled_ = false;
  bool applying_ = false;
  int focusApplied_ = 0;
  QObject* guard_;  // lives with the body; timers bound to it die with it
};

}  // namespace gui
