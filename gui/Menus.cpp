#include "gui/Menus.h"

#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <functional>

#include "gui/Binder.h"
#include "gui/RenderSupport.h"

namespace gui {

std::string MenuKey(const ui::Menu& menu) {
  std::string key;
  std::function<void(const std::vector<ui::MenuItem>&)> walk = [&](const std::vector<ui::MenuItem>& items) {
    for (const auto& m : items) {
      key += m.text + '\x1f' + std::to_string(m.command) + (m.separator ? "S" : "") + (m.enabled ? "E" : "D") +
             (m.checkable ? "K" : "") + (m.checked ? "C" : "") + '{';
      walk(m.items);
      key += '}';
    }
  };
  walk(menu);
  return key;
}

namespace {
// Commands run from the event loop once the menu has closed; the menu bar
// (which lives as long as its window) keeps the call from outliving it.
void AddMenuItems(QMenu* menu, const std::vector<ui::MenuItem>& items, ui::Dialog& dialog, QObject* bar) {
  for (const auto& m : items) {
    if (m.separator) {
      menu->addSeparator();
    } else if (!m.items.empty() || m.command == 0) {
      QMenu* sub = menu->addMenu(Q(m.text));
      sub->setEnabled(m.enabled);
      AddMenuItems(sub, m.items, dialog, bar);
    } else {
      QAction* a = menu->addAction(Q(m.text));
      a->setEnabled(m.enabled);
      if (m.checkable || m.checked) {
        a->setCheckable(true);
        a->setChecked(m.checked);
      }
      const int cmd = m.command;
      QObject::connect(a, &QAction::triggered, menu, [&dialog, cmd, bar] {
        // Let the menu close and repaint before a long command runs.
        QTimer::singleShot(0, bar, [&dialog, cmd] {
          dialog.Command(cmd);
          Binder::FlushAll();
        });
      });
    }
  }
}
}  // namespace

void BuildMenu(QMenuBar* bar, ui::Dialog& dialog) {
  bar->clear();
  for (const auto& top : dialog.GetMenu()) {
    if (top.items.empty() && top.command) {
      // A command directly on the bar.
      QAction* a = bar->addAction(Q(top.text));
      a->setEnabled(top.enabled);
      const int cmd = top.command;
      QObject::connect(a, &QAction::triggered, bar, [&dialog, cmd, bar] {
        QTimer::singleShot(0, bar, [&dialog, cmd] {
          dialog.Command(cmd);
          Binder::FlushAll();
        });
      });
      continue;
    }
    QMenu* m = bar->addMenu(Q(top.text));
    m->setEnabled(top.enabled);
    AddMenuItems(m, top.items, dialog, bar);
  }
}

}  // namespace gui
