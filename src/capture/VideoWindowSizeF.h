#pragma once
// The Window Size dialog: sets the video window's picture to an exact number of pixels.

#include "take/TakeState.h"

#include <QDialog>

class QLineEdit;
class QWidget;

namespace capture {

class TVideoWindowSizeDialog : public QDialog {
    Q_OBJECT
public:
    explicit TVideoWindowSizeDialog(take::TakeState& take);

    // The window whose picture the dialog sizes, and the picture area inside it.
    void SetVideoWindow(QWidget* window, QWidget* videoArea);

    QLineEdit* VideoWindowWidthEdit;
    QLineEdit* VideoWindowHeightEdit;

    void OkButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    take::TakeState& take_;
    QWidget* window_ = nullptr;
    QWidget* videoArea_ = nullptr;
};

} // namespace capture
