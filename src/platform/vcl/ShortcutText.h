#pragma once
// The text form of a shortcut value, as profiles store it: the key's name after "Shift+",
// "Ctrl+" and "Alt+" for each modifier present.

#include "platform/win/Types.h"

#include <QString>

namespace vcl {

// The name of a virtual key: BkSp, Tab, Enter, Esc, Space, PgUp ... Del, the digits (also for
// the keypad's), the letters, F1 to F24, and for any other key its one-character name under the
// keyboard layout. Empty for a key without such a name.
QString KeyName(win::UINT virtualKey);

// Empty for 0 and for a key without a name, modifiers and all.
QString ShortCutToText(win::WORD shortcut);
// The prefixes "Shift+", "Ctrl+", "^" and "Alt+" in any order and any case, then a key name;
// the first key code from 8 to 255 with that name wins. 0 when nothing is left or nothing
// matches.
win::WORD TextToShortCut(const QString& text);

} // namespace vcl
