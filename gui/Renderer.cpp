#include "gui/Renderer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace gui {

// ---- DialogWindow ----

DialogWindow::DialogWindow(ui::Dialog& dialog, QWidget* parent) : QDialog(parent), dlg_(dialog) {
  auto* outer = new QVBoxLayout(this);
  outer->setSizeConstraint(QLayout::SetMinimumSize);
  if (dlg_.Title().empty() && !dlg_.IsFrame()) {
    // A window without caption (the "Please Wait..." window): a framed panel.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setGeometry(rect());
    frame->lower();
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    captionlessFrame_ = frame;
    outer->setContentsMargins(Px(24), Px(18), Px(24), Px(18));
  } else {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  }
  setAttribute(Qt::WA_DeleteOnClose, false);
  if (dlg_.IsPropertySheet()) {
    tabs_ = new QTabWidget(this);
    tabs_->setUsesScrollButtons(false);
    tabs_->setDocumentMode(false);
    outer->addWidget(tabs_, 1);
    QObject::connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
      if (syncingTabs_) return;
      auto& sheet = static_cast<ui::PropertySheet&>(dlg_);
      if (!sheet.SetActivePage(index)) {
        // The page refused to be left: stay on it.
        syncingTabs_ = true;
        tabs_->setCurrentIndex(sheet.GetActiveIndex());
        syncingTabs_ = false;
      }
      Binder::FlushAll();
    });
  }
  body_ = new QWidget(this);
  outer->addWidget(body_, tabs_ ? 0 : 1);
  binder_ = new Binder(dlg_, body_);
  binder_->onDialogChanged = [this] { DialogChanged(); };
  if (tabs_) SyncPages();
  SyncMenu();
  setWindowTitle(Q(dlg_.Title()));
  if (tabs_) ApplySheetTabOrder();
  else binder_->ApplyTabOrder();
}

void DialogWindow::ApplySheetTabOrder() {
  // Tab goes from the tabs through the page shown (the others are hidden
  // and skipped), then to the sheet's own buttons (OK, Cancel, Apply).
  QWidget* last = tabs_->tabBar();
  for (auto& p : pages_) last = p.binder->ApplyTabOrder(last);
  binder_->ApplyTabOrder(last);
}

DialogWindow::~DialogWindow() {
  // The page binders go before their bodies (the tab widget's children).
  for (auto& p : pages_) p.binder.reset();
  pages_.clear();
  delete binder_;
  binder_ = nullptr;
}

Binder* DialogWindow::PageBinder(ui::Dialog* page) {
  for (auto& p : pages_) {
    if (p.dialog == page) return p.binder.get();
  }
  return nullptr;
}

void DialogWindow::SyncPages() {
  auto& sheet = static_cast<ui::PropertySheet&>(dlg_);
  std::vector<ui::Dialog*> want;
  for (int i = 0; i < sheet.GetPageCount(); ++i) want.push_back(sheet.GetPage(i));
  std::vector<ui::Dialog*> have;
  for (auto& p : pages_) have.push_back(p.dialog);
  syncingTabs_ = true;
  if (want != have) {
    // Rebuild the tabs, keeping the widgets of pages that stay.
    std::vector<Page> next;
    while (tabs_->count()) tabs_->removeTab(0);
    for (ui::Dialog* page : want) {
      auto kept = std::find_if(pages_.begin(), pages_.end(), [page](const Page& p) { return p.dialog == page; });
      Page made;
      if (kept != pages_.end()) {
        made = std::move(*kept);
        pages_.erase(kept);
      } else {
        made.dialog = page;
        made.tab = new QWidget;
        auto* wrap = new QVBoxLayout(made.tab);
        auto* inner = new QWidget(made.tab);
        wrap->addWidget(inner);
        wrap->addStretch(1);
        made.binder = std::make_unique<Binder>(*page, inner);
        made.binder->onDialogChanged = [this] { DialogChanged(); };
      }
      tabs_->addTab(made.tab, Q(page->Title()));
      next.push_back(std::move(made));
    }
    // Pages that went: their binders, then their widgets.
    for (auto& gone : pages_) {
      gone.binder.reset();
      delete gone.tab;
    }
    pages_ = std::move(next);
    if (binder_) ApplySheetTabOrder();
  }
  if (sheet.GetActiveIndex() >= 0) tabs_->setCurrentIndex(sheet.GetActiveIndex());
  syncingTabs_ = false;
}

void DialogWindow::SyncMenu() {
  if (!menuBar_) {
    // Dialogs often attach their menu when they open.
    if (!dlg_.HasMenu()) return;
    menuBar_ = new QMenuBar(this);
    menuBar_->setNativeMenuBar(false);
    layout()->setMenuBar(menuBar_);
  }
  std::string key = MenuKey(dlg_.GetMenu());
  if (key == menuShown_) return;
  menuShown_ = key;
  BuildMenu(menuBar_, dlg_);
}

void DialogWindow::DialogChanged() {
  setWindowTitle(Q(dlg_.Title()));
  SyncMenu();
  if (tabs_) SyncPages();
  // A disabled window takes no input; its own child windows (a progress
  // window over it) still do. A disabled page (a loop runs in one of its
  // handlers) holds the whole sheet, so it cannot be closed under the loop.
  bool enabled = dlg_.IsWindowEnabled();
  for (auto& p : pages_) enabled = enabled && p.dialog->IsWindowEnabled();
  body_->setEnabled(enabled);
  if (menuBar_) menuBar_->setEnabled(enabled);
  if (tabs_) tabs_->setEnabled(enabled);
  blocked_ = !enabled;
  ui::Point to;
  if (dlg_.MoveRequested(to)) move(to.x, to.y);
  binder_->ApplyFocusRequest();
  for (auto& p : pages_) p.binder->ApplyFocusRequest();
  if (!modal_ && isVisible() != dlg_.IsWindowVisible() && (dlg_.IsOpen() && shown_)) setVisible(dlg_.IsWindowVisible());
  if (dlg_.Ended() && modal_) done(dlg_.Result());
}

void DialogWindow::FitToContents() {
  // Lists ask for their columns' width; the layout does the rest.
  QSize want = sizeHint().expandedTo(QSize(captionlessFrame_ ? 0 : Px(240), 0));
  if (QScreen* s = screen()) {
    QSize avail = s->availableGeometry().size() * 0.95;
    want = want.boundedTo(avail);
  }
  resize(want.expandedTo(minimumSizeHint()));
}

int DialogWindow::RunModal() {
  modal_ = true;
  Binder::FlushAll();
  if (dlg_.Ended()) return dlg_.Result();
  FitToContents();
  binder_->ApplyFocusRequest();
  const int r = exec();
  modal_ = false;
  return dlg_.Ended() ? dlg_.Result() : r;
}

void DialogWindow::keyPressEvent(QKeyEvent* e) {
  if (blocked_) return;
  if (e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) return QDialog::keyPressEvent(e);
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      dlg_.PressEnter();
      Binder::FlushAll();
      return;
    case Qt::Key_Escape:
      dlg_.PressEscape();
      Binder::FlushAll();
      return;
    default: QDialog::keyPressEvent(e);
  }
}

void DialogWindow::closeEvent(QCloseEvent* e) {
  // The close box presses Cancel; the dialog decides whether it ends.
  e->ignore();
  if (blocked_) return;
  dlg_.PressEscape();
  Binder::FlushAll();
}

void DialogWindow::reject() {
  if (blocked_) return;
  dlg_.PressEscape();
  Binder::FlushAll();
}

void DialogWindow::moveEvent(QMoveEvent* e) {
  QDialog::moveEvent(e);
  // The dialog keeps its window rectangle; MoveWindow asks for a new one.
  const QRect g = frameGeometry();
  dlg_.SetRectFromView({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
}

void DialogWindow::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  if (captionlessFrame_) captionlessFrame_->setGeometry(rect());
  const QRect g = frameGeometry();
  dlg_.SetRectFromView({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
}

// ---- FrameWindow ----

FrameWindow::FrameWindow(ui::Frame& frame) : frame_(frame) {
  setWindowTitle(Q(frame_.Title()));
  menuBar()->setNativeMenuBar(false);
  auto* view = new QWidget(this);
  view->setAutoFillBackground(true);
  QPalette pal = view->palette();
  pal.setColor(QPalette::Window, Qt::white);
  view->setPalette(pal);
  setCentralWidget(view);
  auto* body = new QWidget(this);
  body->hide();
  binder_ = new Binder(frame_, body);
  binder_->onDialogChanged = [this] { FrameChanged(); };
  FrameChanged();
}

FrameWindow::~FrameWindow() { delete binder_; }

void FrameWindow::FrameChanged() {
  setWindowTitle(Q(frame_.Title()));
  std::string key = MenuKey(frame_.GetMenu());
  if (key != menuShown_) {
    menuShown_ = key;
    BuildMenu(menuBar(), frame_);
  }
  menuBar()->setEnabled(frame_.IsWindowEnabled());
  if (frame_.Ended()) {
    QTimer::singleShot(0, this, [this] { close(); });
  }
}

void FrameWindow::ShowCentered() {
  resize(Px(800), Px(560));
  if (QScreen* s = screen()) {
    QRect avail = s->availableGeometry();
    move(avail.center() - QPoint(width() / 2, height() / 2));
  }
  show();
}

void FrameWindow::closeEvent(QCloseEvent* e) {
  // The program ends when its main window closes, but not in the middle of
  // a scan (the frame is disabled under its progress window then).
  if (!frame_.Ended() && !frame_.IsWindowEnabled()) {
    e->ignore();
    return;
  }
  if (!frame_.Ended()) frame_.Close();
  e->accept();
  QApplication::quit();
}

}  // namespace gui
