/*
 * Converts between a shortcut value, a key code in the low byte combined with modifier flags, and
 * its text. Both directions rest on KeyName: ShortCutToText puts the modifiers in front of the
 * name, while TextToShortCut strips them and searches the key codes for one with that name. The
 * keyboard layout is asked last, so the text of such a key can stand for another code under
 * another layout.
 */
#include "platform/vcl/ShortcutText.h"

#include "platform/win/VirtualKeys.h"

#include <array>

namespace vcl {
namespace {

using win::UINT;

// Indexed by the key code less VK_SPACE, so the order must follow the codes: VK_LEFT is 0x25,
// which gives entry 5, "Left".
constexpr std::array<const char*, 9> SpaceToDown{"Space", "PgUp", "PgDn",  "End", "Home",
                                                 "Left",  "Up",   "Right", "Down"};

// The layout's name of a key outside the fixed table: the character it types, when that is
// one printable character. The keypad's operators have longer names ("Num *"), so none here.
QString layoutName(UINT vk) {
    if (vk >= win::VK_NUMPAD0 && vk <= win::VK_DIVIDE) {
        return {};
    }
    const int key = win::QtKeyFromVirtualKey(vk);
    // Qt gives printable keys their character code and special keys values far above this range,
    // so Shift or a media key ends up without a name.
    if (key > 0x20 && key < 0x7F) {
        return QString(QChar(key));
    }
    return {};
}

struct Prefix {
    QLatin1StringView text;
    win::WORD modifier;
};

// "^" is a second spelling of Ctrl that is read but not written.
constexpr std::array<Prefix, 4> Prefixes{{{QLatin1StringView("Shift+"), win::ShortcutShift},
                                          {QLatin1StringView("Ctrl+"), win::ShortcutCtrl},
                                          {QLatin1StringView("^"), win::ShortcutCtrl},
                                          {QLatin1StringView("Alt+"), win::ShortcutAlt}}};

} // namespace

QString KeyName(UINT vk) {
    switch (vk) {
    case win::VK_BACK:
        return QStringLiteral("BkSp");
    case win::VK_TAB:
        return QStringLiteral("Tab");
    case win::VK_RETURN:
        return QStringLiteral("Enter");
    case win::VK_ESCAPE:
        return QStringLiteral("Esc");
    case win::VK_INSERT:
        return QStringLiteral("Ins");
    case win::VK_DELETE:
        return QStringLiteral("Del");
    default:
        break;
    }
    if (vk >= win::VK_SPACE && vk <= win::VK_DOWN) {
        return QLatin1StringView(SpaceToDown[vk - win::VK_SPACE]).toString();
    }
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) {
        return QString(QChar(static_cast<char16_t>(vk)));
    }
    // Keypad 5 (0x65) becomes "5" like the main key, so reading that text back gives the main
    // key's code, 0x35.
    if (vk >= win::VK_NUMPAD0 && vk <= win::VK_NUMPAD0 + 9) {
        return QString(QChar(static_cast<char16_t>('0' + (vk - win::VK_NUMPAD0))));
    }
    if (vk >= win::VK_F1 && vk <= win::VK_F24) {
        return QStringLiteral("F%1").arg(vk - win::VK_F1 + 1);
    }
    return layoutName(vk);
}

QString ShortCutToText(win::WORD shortcut) {
    const QString name = KeyName(shortcut & 0xFF);
    if (name.isEmpty()) {
        return {};
    }
    QString text;
    if (shortcut & win::ShortcutShift) {
        text += QStringLiteral("Shift+");
    }
    if (shortcut & win::ShortcutCtrl) {
        text += QStringLiteral("Ctrl+");
    }
    if (shortcut & win::ShortcutAlt) {
        text += QStringLiteral("Alt+");
    }
    return text + name;
}

win::WORD TextToShortCut(const QString& text) {
    QStringView rest(text);
    win::WORD modifiers = 0;
    // Passes repeat until one strips nothing, which is what allows any order: "Alt+Ctrl+X" loses
    // "Alt+" in the first pass and "Ctrl+" in the second.
    for (bool found = true; found;) {
        found = false;
        for (const Prefix& p : Prefixes) {
            if (rest.startsWith(p.text, Qt::CaseInsensitive)) {
                rest = rest.mid(p.text.size());
                modifiers |= p.modifier;
                found = true;
            }
        }
    }
    if (rest.isEmpty()) {
        return 0;
    }
    for (UINT vk = 8; vk <= 255; ++vk) {
        const QString name = KeyName(vk);
        if (!name.isEmpty() && rest.compare(name, Qt::CaseInsensitive) == 0) {
            return static_cast<win::WORD>(vk | modifiers);
        }
    }
    return 0;
}

} // namespace vcl
