#include "shell/OnionKeys.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QSpinBox>

#include <functional>

namespace shell {

// '=' and '-' for the count (the '+' without Shift), V for the view, '.' and ',' for the fade,
// N for the pin to the number marker: free of the 16 hot keys' first keys, and no digit, which
// the picture size is typed in.
const std::array<OnionKeyRow, OnionKeyCount> OnionKeyRows{{
    {"Onion More Frames", Qt::Key_Equal},
    {"Onion Fewer Frames", Qt::Key_Minus},
    {"Onion Next View", Qt::Key_V},
    {"Onion Weaker Fade", Qt::Key_Period},
    {"Onion Stronger Fade", Qt::Key_Comma},
    {"Onion Pin To #", Qt::Key_N},
}};

void AddOnionKeys(QMenu* hotKeys, OnionPanelControls c) {
    const std::array<std::function<void()>, OnionKeyCount> runs{
        [c] { c.frames->stepUp(); },
        [c] { c.frames->stepDown(); },
        [c] { c.view->setCurrentIndex((c.view->currentIndex() + 1) % c.view->count()); },
        [c] { c.fade->stepUp(); },
        [c] { c.fade->stepDown(); },
        [c] { c.pin->toggle(); },
    };
    for (std::size_t i = 0; i < OnionKeyRows.size(); ++i) {
        QAction* item = hotKeys->addAction(QString::fromLatin1(OnionKeyRows[i].name));
        item->setShortcut(QKeySequence(OnionKeyRows[i].key));
        QObject::connect(item, &QAction::triggered, hotKeys, runs[i]);
    }
}

} // namespace shell
