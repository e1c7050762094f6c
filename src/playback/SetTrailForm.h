#pragma once
// The Set Trail Distance dialog. Markers and trailing arrive with the playback controls.

#include <QDialog>

namespace playback {

class TTrailDistanceForm : public QDialog {
public:
    TTrailDistanceForm() {
        setWindowTitle(QStringLiteral("Set Trail Distance"));
        setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    }
};

} // namespace playback
