#pragma once
// The main menu's shortcut search. A key pressed in any window of the program that is not modal
// forms a shortcut value, and the main menu is searched for an item with that shortcut before
// the focused control sees the key. Items work whether they are visible or not.

#include "platform/win/Types.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QKeyEvent;
class QMenuBar;
class QWidget;

namespace vcl {

// 0 for an item without a shortcut.
win::WORD ItemShortcut(const QAction* item);
// Only the main menu's search runs the item on its key, never Qt's own shortcuts, so two items
// on one key are not refused as ambiguous and no item runs twice.
void SetItemShortcut(QAction* item, win::WORD shortcut);

// The first item, depth first in menu order, whose shortcut is the value; its chain of menus
// from the top-level item down, the item last. Empty when no item holds it (or for 0).
QList<QAction*> FindItem(const QList<QAction*>& items, win::WORD shortcut);

// The key as the virtual-key code of its place on a US keyboard, with Shift, Ctrl and Alt:
// Shift+5 is 5 with Shift, not a percent sign.
win::WORD ShortcutFromKeyEvent(const QKeyEvent& event);

// A window that keeps every key for itself, such as the help viewer.
void KeepKeysFromMainMenu(QWidget* window);

class MainMenuKeys : public QObject {
    Q_OBJECT
public:
    // Watches the keys of the whole application while it lives.
    explicit MainMenuKeys(QMenuBar* menu);
    ~MainMenuKeys() override;

    // The item found for a key: it runs when it and the menus above it are enabled. The key is
    // taken either way. False when no item has the key.
    bool IsShortCut(win::WORD shortcut);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool searches(QObject* receiver) const;

    QPointer<QMenuBar> menu_;
};

} // namespace vcl
