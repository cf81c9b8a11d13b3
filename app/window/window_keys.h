#pragma once

#include <functional>

class QWidget;

namespace qm::app {

class TabControl;

// The keys of every tabbed program, wherever the focus is in `window`: Ctrl+Tab and
// Ctrl+PgDn go to the next tab, Ctrl+Shift+Tab and Ctrl+PgUp to the previous one, round
// the end; Alt+1 to Alt+9 go to that tab.
void AddTabKeys(QWidget* window, TabControl* tabs);

// Keys of a list while it has the focus: the Menu key or Shift+F10 opens the current row's
// menu, Return or Enter does what a double-click does.
void AddListKeys(QWidget* list, std::function<void()> openMenu, std::function<void()> activate);

}  // namespace qm::app
