// The generic renderer: builds Qt widgets from a ui::Dialog's layout
// description and keeps widgets and control state in step both ways.
// Program changes reach the widgets through ui::DialogView (collected and
// applied on Flush); user input is stored into the controls and delivered to
// the dialog's handlers.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Dialog.h"

class QBoxLayout;
class QButtonGroup;
class QFormLayout;
class QLabel;
class QMenuBar;
class QTabWidget;
class QTableView;

namespace gui {

class ListModel;

QString Q(const std::string& s);
std::string S(const QString& s);

// The widgets of one ui::Dialog (a dialog body or a property page).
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
  // that takes the focus (or the one the dialog asked for).
  void ApplyTabOrder();
  void ApplyFocusRequest();

 private:
  struct Bound {
    QWidget* widget = nullptr;
    QLabel* label = nullptr;
    std::vector<std::string> items;  // combo items as shown
    uint64_t revision = ~0ull;       // list revision shown
    uint64_t paints = 0;
  };

  void AddItems(QBoxLayout* box, const std::vector<ui::Item>& items);
  void AddItem(QBoxLayout* box, const ui::Item& item);
  QWidget* MakeControl(const ui::Item& item);
  QWidget* MakeList(ui::Control& c, const ui::Item& item);
  void Apply(int id);
  void ApplyList(int id, Bound& b);
  void ApplyLabels();
  void ApplyStacks();
  void Dispatch(const ui::Notification& n);
  void DispatchClick(int id);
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

// A top-level window for a dialog: QDialog with the body, the menu attached
// to the dialog, and for property sheets the pages in tabs.
class DialogWindow : public QDialog {
 public:
  DialogWindow(ui::Dialog& dialog, QWidget* parent);
  ~DialogWindow() override;

  ui::Dialog& Dlg() { return dlg_; }
  Binder& Main() { return *binder_; }
  // The binder of a property page, nullptr if the dialog has no such page.
  Binder* PageBinder(ui::Dialog* page);
  QTabWidget* Tabs() { return tabs_; }
  QMenuBar* Menu() { return menuBar_; }

  // Runs modally until the dialog ends; returns its result.
  int RunModal();
  // The host has shown the modeless window: from now on it follows the
  // dialog's ShowWindow.
  void MarkShown() { shown_ = true; }
  void FitToContents();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
  void accept() override {}
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void DialogChanged();
  void SyncPages();
  void SyncMenu();

  ui::Dialog& dlg_;
  QWidget* body_ = nullptr;
  Binder* binder_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  std::vector<std::pair<ui::Dialog*, Binder*>> pages_;
  QMenuBar* menuBar_ = nullptr;
  QWidget* captionlessFrame_ = nullptr;
  std::string menuShown_;
  bool modal_ = false;
  bool syncingTabs_ = false;
  bool shown_ = false;
  bool blocked_ = false;  // the window or one of its pages is disabled
};

// The main window for a ui::Frame: its title, menu bar and an empty view.
class FrameWindow : public QMainWindow {
 public:
  explicit FrameWindow(ui::Frame& frame);
  ~FrameWindow() override;
  ui::Frame& Frame() { return frame_; }
  // Shows the window centred on the screen.
  void ShowCentered();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void FrameChanged();
  ui::Frame& frame_;
  Binder* binder_ = nullptr;
  std::string menuShown_;
};

// The program's icon at a size in pixels.
QPixmap ProgramIcon(int size);

// Fills a menu bar from a ui::Menu; commands go to `dialog`.
void BuildMenu(QMenuBar* bar, ui::Dialog& dialog);
// A text form of a menu, to see whether it changed.
std::string MenuKey(const ui::Menu& menu);

}  // namespace gui
