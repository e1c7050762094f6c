/*
 * Finds the main menu item for a pressed key and triggers it. An event filter on the application
 * turns the key event into a shortcut value, and FindItem() walks the menus for it. One key press
 * can arrive as two events: the ShortcutOverride only claims the key, and the KeyPress runs the
 * item.
 */
#include "platform/vcl/MenuShortcuts.h"

#include "platform/win/VirtualKeys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <array>
#include <utility>

namespace vcl {
namespace {

// Set on a window by KeepKeysFromMainMenu() and read by searches(); a window without it reads as
// false.
constexpr const char* OwnKeysProperty = "kadrinoOwnKeys";

// The symbols that Shift gives on a US keyboard, and the key they lie on.
constexpr std::array<std::pair<int, int>, 21> ShiftedSymbols{{
    {Qt::Key_Exclam, Qt::Key_1},
    {Qt::Key_At, Qt::Key_2},
    {Qt::Key_NumberSign, Qt::Key_3},
    {Qt::Key_Dollar, Qt::Key_4},
    {Qt::Key_Percent, Qt::Key_5},
    {Qt::Key_AsciiCircum, Qt::Key_6},
    {Qt::Key_Ampersand, Qt::Key_7},
    {Qt::Key_Asterisk, Qt::Key_8},
    {Qt::Key_ParenLeft, Qt::Key_9},
    {Qt::Key_ParenRight, Qt::Key_0},
    {Qt::Key_Underscore, Qt::Key_Minus},
    {Qt::Key_Plus, Qt::Key_Equal},
    {Qt::Key_BraceLeft, Qt::Key_BracketLeft},
    {Qt::Key_BraceRight, Qt::Key_BracketRight},
    {Qt::Key_Bar, Qt::Key_Backslash},
    {Qt::Key_Colon, Qt::Key_Semicolon},
    {Qt::Key_QuoteDbl, Qt::Key_Apostrophe},
    {Qt::Key_Less, Qt::Key_Comma},
    {Qt::Key_Greater, Qt::Key_Period},
    {Qt::Key_Question, Qt::Key_Slash},
    {Qt::Key_AsciiTilde, Qt::Key_QuoteLeft},
}};

// path holds the chain down to the item being tried. A miss pops that item again, so path leaves a
// failed search as it came in, while a hit returns at once and keeps the chain. An item is tested
// before its own submenu.
bool findIn(const QList<QAction*>& items, win::WORD shortcut, QList<QAction*>& path) {
    for (QAction* item : items) {
        path.push_back(item);
        if (!item->isSeparator() && ItemShortcut(item) == shortcut) {
            return true;
        }
        if (QMenu* menu = item->menu(); menu && findIn(menu->actions(), shortcut, path)) {
            return true;
        }
        path.pop_back();
    }
    return false;
}

} // namespace

win::WORD ItemShortcut(const QAction* item) {
    const QKeySequence keys = item->shortcut();
    // Only the first combination of a multi-key sequence counts.
    return keys.isEmpty() ? win::WORD{0} : win::ShortcutFromKeyCombination(keys[0]);
}

void SetItemShortcut(QAction* item, win::WORD shortcut) {
    item->setShortcutContext(Qt::WidgetShortcut);
    item->setShortcut(shortcut == 0 ? QKeySequence()
                                    : QKeySequence(win::KeyCombinationFromShortcut(shortcut)));
}

QList<QAction*> FindItem(const QList<QAction*>& items, win::WORD shortcut) {
    QList<QAction*> path;
    // Zero must not be searched for: items without a shortcut also yield 0, so the first of them
    // would match.
    if (shortcut == 0 || !findIn(items, shortcut, path)) {
        path.clear();
    }
    return path;
}

win::WORD ShortcutFromKeyEvent(const QKeyEvent& event) {
    int key = event.key();
    const Qt::KeyboardModifiers mods = event.modifiers();
    // Qt reports Shift+Tab as Key_Backtab; Shift itself stays in mods.
    if (key == Qt::Key_Backtab) {
        key = Qt::Key_Tab;
    } else if (mods.testFlag(Qt::ShiftModifier) && !mods.testFlag(Qt::KeypadModifier)) {
        // Shift+5 arrives as Key_Percent, is found here and becomes Key_5, while a letter is not
        // in the table and stays as it is. Keypad keys skip this, as their plus and asterisk are
        // not shifted symbols.
        const auto* shifted = std::find_if(ShiftedSymbols.begin(), ShiftedSymbols.end(),
                                           [key](auto pair) { return pair.first == key; });
        if (shifted != ShiftedSymbols.end()) {
            key = shifted->second;
        }
    }
    return win::ShortcutFromKeyCombination(QKeyCombination(mods, static_cast<Qt::Key>(key)));
}

// The mark belongs on a top-level window, since searches() asks the receiver's window() and not
// the receiver itself.
void KeepKeysFromMainMenu(QWidget* window) { window->setProperty(OwnKeysProperty, true); }

MainMenuKeys::MainMenuKeys(QMenuBar* menu) : QObject(menu), menu_(menu) {
    qApp->installEventFilter(this);
}

MainMenuKeys::~MainMenuKeys() { qApp->removeEventFilter(this); }

bool MainMenuKeys::IsShortCut(win::WORD shortcut) {
    if (!menu_) {
        return false;
    }
    const QList<QAction*> path = FindItem(menu_->actions(), shortcut);
    if (path.isEmpty()) {
        return false;
    }
    // Qt disables what it hides; a hidden item counts as enabled, as the hot-key items are.
    const auto enabled = [](QAction* a) { return a->isEnabled() || !a->isVisible(); };
    // The whole chain is tested, so a visible but disabled menu above an enabled item also stops
    // it from running.
    if (std::all_of(path.begin(), path.end(), enabled)) {
        path.back()->trigger();
    }
    return true;
}

// No search while a modal dialog or a pop-up menu has the keys, nor for windows that keep them.
bool MainMenuKeys::searches(QObject* receiver) const {
    // The filter also sees key events sent to objects that are not widgets, such as the QWindow
    // behind a window; the cast below needs a widget.
    if (!receiver->isWidgetType() || QApplication::activeModalWidget() ||
        QApplication::activePopupWidget()) {
        return false;
    }
    const QWidget* window = static_cast<QWidget*>(receiver)->window();
    return !window->property(OwnKeysProperty).toBool();
}

// Returning true ends delivery, so the focused widget does not get the key; false lets it go on as
// usual.
bool MainMenuKeys::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !searches(watched)) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const win::WORD shortcut = ShortcutFromKeyEvent(*key);
    // Nothing is triggered in this branch, or one press would run the item twice.
    if (type == QEvent::ShortcutOverride) {
        // Keeps the key from Qt's own shortcuts; the press that follows runs the item.
        const bool taken = menu_ && !FindItem(menu_->actions(), shortcut).isEmpty();
        if (taken) {
            key->accept();
        }
        return taken;
    }
    if (!IsShortCut(shortcut)) {
        return false;
    }
    key->accept();
    return true;
}

} // namespace vcl
