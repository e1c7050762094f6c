/*
 * Reads the typed text as a number and clamps it to the range, both for Value(), which sees text
 * still being edited, and for fixup: with 1 to 10, "25" gives 10.
 */
#include "platform/vcl/SpinEdit.h"

#include <QLineEdit>

#include <algorithm>

namespace vcl {

SpinEdit::SpinEdit(QWidget* parent) : QSpinBox(parent) {
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

int SpinEdit::Value() const {
    bool ok = false;
    const int typed = lineEdit()->text().trimmed().toInt(&ok);
    return ok ? std::clamp(typed, minimum(), maximum()) : minimum();
}

void SpinEdit::fixup(QString& input) const {
    bool ok = false;
    const int typed = input.trimmed().toInt(&ok);
    input = QString::number(ok ? std::clamp(typed, minimum(), maximum()) : minimum());
}

} // namespace vcl
