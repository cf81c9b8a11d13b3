/*
 * Binds keys to tab changes and list actions through QShortcut objects. The context decides their
 * reach: tab keys work anywhere in the window, list keys only while the list itself has the focus,
 * so Return keeps its meaning in other widgets.
 */
#include "app/window/window_keys.h"

#include <QKeySequence>
#include <QShortcut>

#include "app/window/tab_control.h"

namespace qm::app {
namespace {

// Each key gets its own shortcut and its own copy of `call`. The owner is their parent and deletes
// them.
template <typename Call>
void AddKeys(QWidget* owner, std::initializer_list<QKeySequence> keys, Qt::ShortcutContext context, Call call)
{
    for (const QKeySequence& key : keys) {
        new QShortcut(key, owner, call, context);
    }
}

}  // namespace

void AddTabKeys(QWidget* window, TabControl* tabs)
{
    // X11 sends Shift+Tab as Backtab; both spellings are bound.
    AddKeys(window, {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)},
            Qt::WindowShortcut, [tabs] { tabs->Step(1); });
    AddKeys(window,
            {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
             QKeySequence(Qt::CTRL | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
            Qt::WindowShortcut, [tabs] { tabs->Step(-1); });
    // Alt+1 gives index 0 and Alt+9 index 8; Go ignores an index with no tab.
    for (int index = 0; index < 9; ++index) {
        AddKeys(window, {QKeySequence(Qt::ALT | static_cast<Qt::Key>(Qt::Key_1 + index))}, Qt::WindowShortcut,
                [tabs, index] { tabs->Go(index); });
    }
}

void AddListKeys(QWidget* list, std::function<void()> openMenu, std::function<void()> activate)
{
    AddKeys(list, {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}, Qt::WidgetShortcut,
            std::move(openMenu));
    // Key_Return is the main key, Key_Enter the one on the keypad.
    AddKeys(list, {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}, Qt::WidgetShortcut, std::move(activate));
}

}  // namespace qm::app
