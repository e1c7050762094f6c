#include "platform/vcl/HotKeyField.h"

#include "platform/vcl/MenuShortcuts.h"
#include "platform/vcl/ShortcutText.h"
#include "platform/win/VirtualKeys.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace vcl {
namespace {

bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr;
}

// Keys that stay with the dialog when pressed without Ctrl or Alt.
bool belongsToTheDialog(const QKeyEvent* e) {
    const auto mods = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    const int key = e->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        return mods == Qt::NoModifier;
    }
    const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    return plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape);
}

} // namespace

HotKeyField::HotKeyField(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true); // no typing, pasting or editing menu; keys still arrive
    setContextMenuPolicy(Qt::NoContextMenu);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    showValue();
}

void HotKeyField::SetShortCut(win::WORD shortcut) {
    shortcut_ = shortcut;
    showValue();
}

bool HotKeyField::event(QEvent* e) {
    // Menu shortcuts must not take the key that the user is setting.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (!belongsToTheDialog(key)) {
            key->accept();
            return true;
        }
    }
    return QLineEdit::event(e);
}

void HotKeyField::keyPressEvent(QKeyEvent* e) {
    if (belongsToTheDialog(e)) {
        e->ignore();
        return;
    }
    e->accept();
    if (isModifierKey(e->key())) {
        return;
    }
    if (e->key() == Qt::Key_Backspace && e->modifiers() == Qt::NoModifier) {
        SetShortCut(0);
        Q_EMIT OnChange();
        return;
    }
    // The same value the main menu's search forms, so every key it matches can be set here.
    const win::WORD value = ShortcutFromKeyEvent(*e);
    if (value == 0) {
        return; // a key without a virtual-key code
    }
    SetShortCut(value);
    Q_EMIT OnChange();
}

void HotKeyField::showValue() {
    QString text = ShortCutToText(shortcut_);
    if (text.isEmpty() && shortcut_ != 0) {
        text = QKeySequence(win::KeyCombinationFromShortcut(shortcut_))
                   .toString(QKeySequence::NativeText);
    }
    setText(text.isEmpty() ? QStringLiteral("None") : text);
}

} // namespace vcl
