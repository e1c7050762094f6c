#include "platform/vcl/SpeedButtonGroup.h"

#include <QAbstractButton>

namespace vcl {

SpeedButtonGroup::SpeedButtonGroup(QObject* parent) : QObject(parent) {}

void SpeedButtonGroup::AddButton(QAbstractButton* button) {
    button->setCheckable(true);
    buttons_.push_back(button);
    // A click on a button that is down would raise it; in the group it stays down.
    connect(button, &QAbstractButton::clicked, this, [this, button] { Press(button); });
}

void SpeedButtonGroup::Press(QAbstractButton* button) {
    for (QAbstractButton* b : buttons_) {
        b->setChecked(b == button);
    }
}

void SpeedButtonGroup::Raise(QAbstractButton* button) {
    if (allowAllUp_) {
        button->setChecked(false);
    }
}

} // namespace vcl
