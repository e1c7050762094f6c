/*
 * Lets the user choose between frames as the driver delivers them and MJPG at a quality from 1 to
 * 100. The widgets themselves hold the choice, and compression() reads it from them on request.
 */
#include "platform/avicap/window/CompressionDialog.h"

#include "platform/winui/DialogFrame.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QRadioButton>
#include <QSpinBox>

namespace avicap {

CompressionDialog::CompressionDialog(const Compression& current, QWidget* parent)
    : QDialog(parent), none_(new QRadioButton(QStringLiteral("&No compression"), this)),
      mjpg_(new QRadioButton(QStringLiteral("&MJPG (Motion JPEG)"), this)),
      quality_(new QSpinBox(this)) {
    setWindowTitle(QStringLiteral("Video Compression"));
    win::SetDialogFrame(this);
    (current.mjpg ? mjpg_ : none_)->setChecked(true);
    // The range has to come before the value: a QSpinBox starts at 0 to 99, so a quality of 100
    // would be cut to 99.
    quality_->setRange(1, 100);
    quality_->setValue(current.quality);
    // Set by hand because the button above was checked before toggled is connected.
    quality_->setEnabled(current.mjpg);
    connect(mjpg_, &QRadioButton::toggled, quality_, &QSpinBox::setEnabled);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout(this);
    form->addRow(none_);
    form->addRow(mjpg_);
    form->addRow(QStringLiteral("&Quality:"), quality_);
    form->addRow(buttons);
}

// The quality is filled in even when no compression is chosen.
Compression CompressionDialog::compression() const {
    return {mjpg_->isChecked(), quality_->value()};
}

} // namespace avicap
