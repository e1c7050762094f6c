/*
 * Maps Qt keys to virtual-key codes and back, and packs a key with its modifiers into a 16-bit
 * shortcut. Digits, letters and function keys are converted by arithmetic on their ranges; other
 * keys are looked up in two tables, where the first match wins, so the order of entries matters.
 * The shortcut has no keypad bit: the keypad is expressed by the code itself and restored from it
 * on the way back.
 */
#include "platform/win/VirtualKeys.h"

#include <array>
#include <utility>

namespace win {
namespace {

// Keys whose code is not a letter, a digit or a function key.
constexpr std::array<std::pair<int, UINT>, 37> NamedKeys{{
    {Qt::Key_Backspace, VK_BACK},
    {Qt::Key_Tab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL},
    {Qt::Key_Alt, VK_MENU},
    {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_CapsLock, VK_CAPITAL},
    {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},
    {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},
    {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Print, VK_SNAPSHOT},
    {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},
    {Qt::Key_Help, VK_HELP},
    {Qt::Key_NumLock, VK_NUMLOCK},
    {Qt::Key_ScrollLock, VK_SCROLL},
    {Qt::Key_Semicolon, VK_OEM_1},
    {Qt::Key_Equal, VK_OEM_PLUS},
    {Qt::Key_Comma, VK_OEM_COMMA},
    {Qt::Key_Minus, VK_OEM_MINUS},
    {Qt::Key_Period, VK_OEM_PERIOD},
    {Qt::Key_Slash, VK_OEM_2},
    {Qt::Key_QuoteLeft, VK_OEM_3},
    {Qt::Key_BracketLeft, VK_OEM_4},
    {Qt::Key_Backslash, VK_OEM_5},
    {Qt::Key_BracketRight, VK_OEM_6},
    {Qt::Key_Apostrophe, VK_OEM_7},
    {Qt::Key_Plus, VK_OEM_PLUS},
}};

// Keys that the keypad gives with the keypad modifier.
constexpr std::array<std::pair<int, UINT>, 6> KeypadKeys{{
    {Qt::Key_Asterisk, VK_MULTIPLY},
    {Qt::Key_Plus, VK_ADD},
    {Qt::Key_Minus, VK_SUBTRACT},
    {Qt::Key_Period, VK_DECIMAL},
    {Qt::Key_Comma, VK_SEPARATOR},
    {Qt::Key_Slash, VK_DIVIDE},
}};

} // namespace

UINT VirtualKeyFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // Qt gives digits and letters their ASCII values, which are also their virtual-key codes.
    // Key_5 stays 0x35, and with the keypad modifier becomes 0x60 + 5 = 0x65.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
        return keypad ? VK_NUMPAD0 + static_cast<UINT>(qtKey - Qt::Key_0)
                      : static_cast<UINT>(qtKey);
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        return static_cast<UINT>(qtKey);
    }
    // Both ranges run without gaps, so the distance from F1 carries over: F5 gives 0x70 + 4 =
    // 0x74.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) {
        return VK_F1 + static_cast<UINT>(qtKey - Qt::Key_F1);
    }
    // This table has to come first because plus, minus, period, comma and slash are in both: plus
    // gives 0x6B on the keypad and 0xBB elsewhere. A keypad key not listed here, such as Enter,
    // falls through to the named keys.
    if (keypad) {
        for (auto [key, vk] : KeypadKeys) {
            if (key == qtKey) {
                return vk;
            }
        }
    }
    for (auto [key, vk] : NamedKeys) {
        if (key == qtKey) {
            return vk;
        }
    }
    return 0;
}

int QtKeyFromVirtualKey(UINT vk) {
    if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A)) {
        return static_cast<int>(vk);
    }
    // The digit comes back without a sign that it was on the keypad; KeyCombinationFromShortcut
    // adds the modifier itself.
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
        return Qt::Key_0 + static_cast<int>(vk - VK_NUMPAD0);
    }
    if (vk >= VK_F1 && vk <= VK_F24) {
        return Qt::Key_F1 + static_cast<int>(vk - VK_F1);
    }
    // Where two keys share a code, the earlier entry is returned: 0x0D gives Key_Return rather
    // than Key_Enter, and 0xBB gives Key_Equal rather than Key_Plus.
    for (auto [key, code] : NamedKeys) {
        if (code == vk) {
            return key;
        }
    }
    for (auto [key, code] : KeypadKeys) {
        if (code == vk) {
            return key;
        }
    }
    return Qt::Key_unknown;
}

WORD ShortcutFromKeyCombination(QKeyCombination combination) {
    const UINT vk = VirtualKeyFromQtKey(combination.key(), combination.keyboardModifiers());
    // A modifier pressed alone makes no shortcut; it counts only as a bit beside another key.
    if (vk == 0 || vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) {
        return 0;
    }
    // The codes returned above are at most 0xDE, so they fit the low byte and leave the modifier
    // bits clear. Ctrl+Shift+C becomes 0x43 | 0x2000 | 0x4000 = 0x6043.
    WORD value = static_cast<WORD>(vk);
    const auto mods = combination.keyboardModifiers();
    if (mods.testFlag(Qt::ShiftModifier)) {
        value |= ShortcutShift;
    }
    if (mods.testFlag(Qt::ControlModifier)) {
        value |= ShortcutCtrl;
    }
    if (mods.testFlag(Qt::AltModifier)) {
        value |= ShortcutAlt;
    }
    return value;
}

QKeyCombination KeyCombinationFromShortcut(WORD shortcut) {
    const UINT vk = shortcut & 0xFF;
    const int key = vk == 0 ? Qt::Key_unknown : QtKeyFromVirtualKey(vk);
    Qt::KeyboardModifiers mods;
    if (shortcut & ShortcutShift) {
        mods |= Qt::ShiftModifier;
    }
    if (shortcut & ShortcutCtrl) {
        mods |= Qt::ControlModifier;
    }
    if (shortcut & ShortcutAlt) {
        mods |= Qt::AltModifier;
    }
    // Codes 0x60 to 0x6F are the keypad digits and operators. Without the modifier, 0x6B would
    // come back as a plain Key_Plus and convert to 0xBB the next time.
    if (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE) {
        mods |= Qt::KeypadModifier;
    }
    return QKeyCombination(mods, static_cast<Qt::Key>(key));
}

} // namespace win
