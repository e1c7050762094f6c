/*
 * Runs the dialog for the movie's frame rate, the frames per grab and the step size, and opens the
 * driver's own dialogs. SetLinks supplies the take state before the dialog is used; showing the
 * dialog copies the take's rate and grab count into the fields, and OK writes the choices back.
 * The rate is checked first, so a refused one leaves the take unchanged. The driver buttons act at
 * once through the capture driver functions, and Cancel does not undo them.
 */
#include "capture/CaptureOptionsF.h"

#include "capture/CaptureDriver.h"
#include "platform/vcl/SpinEdit.h"
#include "platform/vcl/TrackBar.h"
#include "platform/win/Convert.h"
#include "platform/winui/DialogFrame.h"
#include "platform/winui/ErrorReport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <limits>

namespace capture {

// The page step is ten steps: 4 gives 4 and 40. The product is formed in long long, so 300,000,000
// is clamped to the largest int instead of overflowing.
void SetTrackBarSteps(vcl::TrackBar* trackBar, int stepSize) {
    // A profile may hold any number of frames per grab; ten of them must still be a number.
    const auto page = std::clamp<long long>(10LL * stepSize, std::numeric_limits<int>::min(),
                                            std::numeric_limits<int>::max());
    trackBar->setSingleStep(stepSize);
    trackBar->setPageStep(static_cast<int>(page));
}

// The widgets are created with the dialog as parent, so Qt deletes them along with it.
TCaptureOptionsForm::TCaptureOptionsForm()
    : FramesPerSecond(new QComboBox(this)), FramesPerClick(new vcl::SpinEdit(this)),
      SyncStepToGrab(new QCheckBox(this)),
      VideoFormatButton(new QPushButton(QStringLiteral("&Video Format..."), this)),
      CompressionButton(new QPushButton(QStringLiteral("Com&pression..."), this)),
      NetworkCameraButton(new QPushButton(QStringLiteral("&Network Camera..."), this)),
      OKButton(new QPushButton(QStringLiteral("&OK"), this)),
      CancelButton(new QPushButton(QStringLiteral("&Cancel"), this)) {
    setWindowTitle(QStringLiteral("Capture Options"));
    win::SetDialogFrame(this, win::DialogLayer::OnTop);
    FramesPerSecond->setEditable(true);
    // A rate typed by hand is not added to the list. Since the text is free, applyFrameRate has to
    // check it.
    FramesPerSecond->setInsertPolicy(QComboBox::NoInsert);
    for (const char* rate : {"1", "2", "3", "5", "6", "10", "12", "15", "24", "25", "30"}) {
        FramesPerSecond->addItem(QString::fromLatin1(rate));
    }
    // As many as the rates above, so the list opens without scrolling.
    FramesPerSecond->setMaxVisibleItems(11);
    FramesPerSecond->setCurrentText(QStringLiteral("15"));
    FramesPerClick->setRange(1, MaxFramesPerGrab);
    FramesPerClick->SetValue(1);
    OKButton->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Movie will run at "), this), 0, 0);
    grid->addWidget(FramesPerSecond, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("fps."), this), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Grab "), this), 1, 0);
    grid->addWidget(FramesPerClick, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("frames at a time."), this), 1, 2);
    auto* sync = new QHBoxLayout;
    sync->addWidget(SyncStepToGrab);
    sync->addWidget(
        new QLabel(QStringLiteral("Sync step buttons to move by the above number."), this));
    sync->addStretch();
    grid->addLayout(sync, 2, 0, 1, 3);
    auto* driverButtons = new QHBoxLayout;
    driverButtons->addWidget(VideoFormatButton);
    driverButtons->addWidget(CompressionButton);
    driverButtons->addWidget(NetworkCameraButton);
    grid->addLayout(driverButtons, 3, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    grid->addLayout(buttons, 4, 0, 1, 3);

    connect(OKButton, &QPushButton::clicked, this, &TCaptureOptionsForm::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TCaptureOptionsForm::CancelButtonClick);
    connect(VideoFormatButton, &QPushButton::clicked, this,
            &TCaptureOptionsForm::VideoFormatButtonClick);
    connect(CompressionButton, &QPushButton::clicked, this,
            &TCaptureOptionsForm::CompressionButtonClick);
    connect(NetworkCameraButton, &QPushButton::clicked, this,
            &TCaptureOptionsForm::NetworkCameraButtonClick);
}

// Stores both pointers without taking ownership, so the objects must outlive their use here.
// Without a take, OK does nothing; without a track bar, only the step update is left out.
void TCaptureOptionsForm::SetLinks(take::TakeState* take, vcl::TrackBar* trackBar) {
    take_ = take;
    trackBar_ = trackBar;
}

void TCaptureOptionsForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Reloads the rate and grab count at each showing, so edits dropped by Cancel do not reappear.
    FormShow();
}

void TCaptureOptionsForm::FormShow() {
    // Without a capture window the query answers yes, so the button is not disabled for that
    // reason.
    if (!HasVideoFormatDialog()) {
        VideoFormatButton->setEnabled(false);
    }
    if (take_) {
        FramesPerClick->SetValue(take_->GrabFrames);
        FramesPerSecond->setCurrentText(QString::number(take_->FramesPerSecond));
    }
}

// False when the rate typed is refused; the dialog then stays open with nothing applied.
bool TCaptureOptionsForm::applyFrameRate() {
    if (!FramesPerSecond->isEnabled()) {
        return true; // during a take the rate stays as it is
    }
    const QString text = FramesPerSecond->currentText();
    std::int32_t rate = 0;
    if (!win::RunUserAction([&] { rate = win::StrToInt(text); })) {
        return false;
    }
    // The upper limit keeps the period at one microsecond or more; 3,000,000 frames per second
    // would round to a period of 0.
    if (rate < 1 || rate > MaxFramesPerSecond) {
        win::ReportError(QStringLiteral("'%1' is not a valid frame rate.  The movie runs at 1 to "
                                        "%2 frames per second.")
                             .arg(text)
                             .arg(MaxFramesPerSecond));
        return false;
    }
    // An unchanged rate sends the driver nothing. ApplyCaptureFrameRate is not given the rate but
    // asks the frame rate source, so the take is updated before the call. OKButtonClick has
    // already made sure there is a take.
    if (rate != take_->FramesPerSecond) {
        take_->FramesPerSecond = rate;
        ApplyCaptureFrameRate();
    }
    return true;
}

void TCaptureOptionsForm::OKButtonClick() {
    if (!take_ || !applyFrameRate()) {
        return;
    }
    take_->GrabFrames = FramesPerClick->Value();
    // With the box ticked and 4 frames per grab, the track bar moves by 4 and pages by 40;
    // unticked, by 1 and 10.
    take_->StepSize = SyncStepToGrab->isChecked() ? take_->GrabFrames : 1;
    if (trackBar_) {
        SetTrackBarSteps(trackBar_, take_->StepSize);
    }
    accept();
}

void TCaptureOptionsForm::CancelButtonClick() { reject(); }

void TCaptureOptionsForm::VideoFormatButtonClick() {
    // Asked again on the click, because adding a network camera from this dialog may have
    // connected another driver since it was shown.
    if (!HasVideoFormatDialog()) {
        return;
    }
    ShowVideoFormatDialog();
    // Brings this dialog back to the front and gives it the focus once the call returns.
    raise();
    activateWindow();
}

void TCaptureOptionsForm::NetworkCameraButtonClick() {
    AddNetworkCamera();
    raise();
    activateWindow();
}

void TCaptureOptionsForm::CompressionButtonClick() {
    // Sent without asking the driver's capabilities first; with no capture window it does nothing.
    ShowVideoCompressionDialog();
    raise();
    activateWindow();
}

} // namespace capture
