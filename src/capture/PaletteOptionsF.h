#pragma once
// The Palette Settings dialog (colours and frames of a palette built from the live picture).
// Its contents arrive with the capture options.

#include <QDialog>

namespace capture {

class TPaletteForm : public QDialog {
public:
    TPaletteForm() {
        setWindowTitle(QStringLiteral("Palette Settings"));
        setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    }
};

} // namespace capture
