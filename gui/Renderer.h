// The generic renderer: the windows of dialogs and of the main frame. A
// Binder (Binder.h) builds each dialog body from its layout description with
// the control kits (ControlKit.h, controls/) and keeps widgets and control
// state in step both ways.
#pragma once

#include <QDialog>
#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

#include "gui/Binder.h"
#include "ui/Dialog.h"
#include "gui/Menus.h"
#include "gui/Pictures.h"
#include "gui/RenderSupport.h"

class QMenuBar;
class QTabWidget;

namespace gui {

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
  void ApplySheetTabOrder();
  void SyncMenu();

  ui::Dialog& dlg_;
  QWidget* body_ = nullptr;
  Binder* binder_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  // A property page: its tab's widget and the binder of the page's body.
  struct Page {
    ui::Dialog* dialog = nullptr;
    QWidget* tab = nullptr;  // owned by the tab widget while shown
    std::unique_ptr<Binder> binder;
  };
  std::vector<Page> pages_;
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

}  // namespace gui
