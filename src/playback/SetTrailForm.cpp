/*
 * Edits one of the take's three trail distances, chosen by Tag. Showing the dialog loads that
 * distance into the spin box, OK writes it back, and Cancel leaves the take as it was. Tag must be
 * set before the dialog is shown and stay the same until it closes, because OK reads it again.
 */
#include "playback/SetTrailForm.h"

#include "platform/vcl/SpinEdit.h"
#include "platform/winui/DialogFrame.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace playback {

TTrailDistanceForm::TTrailDistanceForm(take::TakeState& take)
    : TrailDistanceSpin(new vcl::SpinEdit(this)), take_(take) {
    setWindowTitle(QStringLiteral("Set Trail Distance"));
    win::SetDialogFrame(this);
    setModal(true);
    TrailDistanceSpin->setRange(0, take::MaxTrailDistance);
    // Only a starting value; FormShow replaces it at each showing.
    TrailDistanceSpin->setValue(1);
    auto* label3 = new QLabel(QStringLiteral("frames behind last captured frame."), this);
    label3->setWordWrap(true);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Trail"), this), 0, 0);
    grid->addWidget(TrailDistanceSpin, 0, 1);
    grid->addWidget(label3, 0, 2);
    grid->addWidget(ok, 1, 1);
    grid->addWidget(cancel, 1, 2);
    connect(ok, &QPushButton::clicked, this, &TTrailDistanceForm::TDOKClick);
    connect(cancel, &QPushButton::clicked, this, &TTrailDistanceForm::TDCancelClick);
}

// Loads here and not in the constructor, since one dialog serves all three markers in turn.
void TTrailDistanceForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Returns a reference, so that loading and storing share one choice of field.
std::int32_t& TTrailDistanceForm::distance() {
    switch (Tag) {
    case 0:
        return take_.InTrailDistance;
    case 1:
        return take_.OutTrailDistance;
    default:
        return take_.NumTrailDistance;
    }
}

void TTrailDistanceForm::FormShow() {
    const QString marker = Tag == 0   ? QStringLiteral("IN")
                           : Tag == 1 ? QStringLiteral("OUT")
                                      : QStringLiteral("#");
    setWindowTitle(QStringLiteral("Set Trail Distance - ") + marker);
    TrailDistanceSpin->setValue(distance());
}

void TTrailDistanceForm::TDOKClick() {
    distance() = TrailDistanceSpin->Value();
    accept();
}

void TTrailDistanceForm::TDCancelClick() { reject(); }

} // namespace playback
