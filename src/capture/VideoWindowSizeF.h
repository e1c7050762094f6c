#pragma once
// The Window Size dialog: sets the video window's picture to an exact number of pixels.

#include "take/TakeState.h"

#include <QDialog>
#include <QSize>

class QLineEdit;
class QScreen;
class QWidget;

namespace capture {

// A picture smaller than this cannot be seen.
inline constexpr int MinPictureSize = 16;
// The largest picture that a window with frame pixels around it can show on the screen, never
// below MinPictureSize; without a screen, as large as a window can be.
QSize LargestPicture(const QScreen* screen, QSize frame);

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
