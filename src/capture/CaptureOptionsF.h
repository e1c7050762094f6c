#pragma once
// The Capture Options dialog (frame rate, frames per grab, step size, the driver's format and
// compression dialogs). Its contents arrive with the capture options.

#include <QDialog>

namespace capture {

class TCaptureOptionsForm : public QDialog {
public:
    TCaptureOptionsForm() {
        setWindowTitle(QStringLiteral("Capture Options"));
        setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
    }
};

} // namespace capture
