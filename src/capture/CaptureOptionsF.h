#pragma once
// The Capture Options dialog: the movie's frame rate, the frames one Grab takes, whether the
// step buttons move by that number, and the driver's format and compression dialogs. Its
// SyncStepToGrab box is the only store of that setting.

#include "take/TakeState.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace vcl {
class SpinEdit;
class TrackBar;
} // namespace vcl

namespace capture {

// The most frames one Grab takes.
inline constexpr std::int32_t MaxFramesPerGrab = 1000;

class TCaptureOptionsForm : public QDialog {
    Q_OBJECT
public:
    TCaptureOptionsForm();

    // The take's record and the main window's position track bar.
    void SetLinks(take::TakeState* take, vcl::TrackBar* trackBar);

    void FormShow();
    void OKButtonClick();
    void CancelButtonClick();
    void VideoFormatButtonClick();
    void CompressionButtonClick();
    void NetworkCameraButtonClick();

    QComboBox* FramesPerSecond;
    vcl::SpinEdit* FramesPerClick;
    QCheckBox* SyncStepToGrab;
    QPushButton* VideoFormatButton;
    QPushButton* CompressionButton;
    QPushButton* NetworkCameraButton;
    QPushButton* OKButton;
    QPushButton* CancelButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool applyFrameRate();

    take::TakeState* take_ = nullptr;
    vcl::TrackBar* trackBar_ = nullptr;
};

// The track bar moves by the step size, and by ten steps a page.
void SetTrackBarSteps(vcl::TrackBar* trackBar, int stepSize);

} // namespace capture
