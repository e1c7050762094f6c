/*
 * Keeps the window, the picture size in the take's record and the capture link in step.
 * FitToPicture goes from the record to the window; the resize event goes the other way through
 * FormResize, which stores the new picture size and restarts capture.
 */
#include "capture/VideoWindowW.h"

#include "capture/CaptureDriver.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QMenu>

namespace capture {

TVideoWindow::TVideoWindow(take::TakeState& take, VideoWindowHooks hooks)
    : take_(take), hooks_(std::move(hooks)), bevel_(new QFrame(this)),
      videoArea_(new QFrame(this)) {
    setWindowTitle(QStringLiteral("Video"));
    bevel_->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel_->setLineWidth(1);
    videoArea_->setAutoFillBackground(true);
    QPalette black = videoArea_->palette();
    black.setColor(QPalette::Window, Qt::black);
    videoArea_->setPalette(black);
    // A right click anywhere on the picture (the live picture passes it on) shows the menu.
    videoArea_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("VideoWindowPopupMenu"));
    connect(popup->addAction(QStringLiteral("&Size...")), &QAction::triggered, this,
            &TVideoWindow::SizeClick);
    connect(videoArea_, &QWidget::customContextMenuRequested, popup,
            [this, popup](const QPoint& at) { popup->popup(videoArea_->mapToGlobal(at)); });
    FormCreate();
}

void TVideoWindow::FormCreate() { FitToPicture(); }

void TVideoWindow::FitToPicture() {
    // For a picture 320 wide the window becomes 322, and FormResize takes the same 2 pixels off
    // again, so the size survives the round trip.
    resize(take_.VideoWindowWidth + PictureFrame, take_.VideoWindowHeight + PictureFrame);
}

void TVideoWindow::resizeEvent(QResizeEvent*) { FormResize(); }

void TVideoWindow::FormResize() {
    // During a take neither the layout nor the stored size changes, and the link stays up.
    if (hooks_.takeRunning && hooks_.takeRunning()) {
        return;
    }
    bevel_->setGeometry(0, 0, width(), height());
    videoArea_->setGeometry(1, 1, width() - PictureFrame, height() - PictureFrame);
    take_.VideoWindowWidth = videoArea_->width();
    take_.VideoWindowHeight = videoArea_->height();
    // The old link is closed and marked closed before startCapture runs, and the record already
    // holds the new size by then.
    CloseCaptureDriver();
    if (hooks_.closeDevice) {
        hooks_.closeDevice();
    }
    take_.DeviceOpen = false;
    if (hooks_.startCapture) {
        hooks_.startCapture();
    }
}

void TVideoWindow::SizeClick() {
    if (sizeDialog_) {
        sizeDialog_->show(); // without blocking
    }
}

// Ignoring the event refuses the close, so the window stays open.
void TVideoWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

} // namespace capture
