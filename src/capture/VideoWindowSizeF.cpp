#include "capture/VideoWindowSizeF.h"

#include "platform/win/Convert.h"
#include "platform/win/UserError.h"
#include "platform/winui/DialogFrame.h"
#include "platform/winui/ErrorReport.h"

#include <algorithm>

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace capture {
namespace {

// A picture larger than the screen makes a window that grows past it.
std::int32_t toPictureSize(const QString& text, int largest) {
    const std::int32_t value = win::StrToInt(text);
    if (value < MinPictureSize || value > largest) {
        throw win::UserError(QStringLiteral("%1 is not a size the video window can show: sizes "
                                            "from %2 to %3 pixels fit on this screen.")
                                 .arg(value)
                                 .arg(MinPictureSize)
                                 .arg(largest));
    }
    return value;
}

} // namespace

QSize LargestPicture(const QScreen* screen, QSize frame) {
    const QSize room = screen ? screen->availableGeometry().size() - frame
                              : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return room.expandedTo(QSize(MinPictureSize, MinPictureSize));
}

TVideoWindowSizeDialog::TVideoWindowSizeDialog(take::TakeState& take)
    : VideoWindowWidthEdit(new QLineEdit(this)), VideoWindowHeightEdit(new QLineEdit(this)),
      take_(take) {
    setWindowTitle(QStringLiteral("Window Size"));
    win::SetDialogFrame(this);
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    ok->setDefault(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Size in Pixels (width x height):"), this), 0, 0, 1,
                    3);
    grid->addWidget(VideoWindowWidthEdit, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("X"), this), 1, 1);
    grid->addWidget(VideoWindowHeightEdit, 1, 2);
    grid->addWidget(ok, 2, 0);
    grid->addWidget(cancel, 2, 2);
    connect(ok, &QPushButton::clicked, this,
            [this] { win::RunUserAction([this] { OkButtonClick(); }); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TVideoWindowSizeDialog::SetVideoWindow(QWidget* window, QWidget* videoArea) {
    window_ = window;
    videoArea_ = videoArea;
}

void TVideoWindowSizeDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TVideoWindowSizeDialog::FormShow() {
    if (videoArea_) {
        VideoWindowWidthEdit->setText(QString::number(videoArea_->width()));
        VideoWindowHeightEdit->setText(QString::number(videoArea_->height()));
    }
    // Every showing starts at the width, whichever field had the focus when it was last closed.
    VideoWindowWidthEdit->setFocus();
    VideoWindowWidthEdit->selectAll();
}

void TVideoWindowSizeDialog::OkButtonClick() {
    // Qt sizes a window by its client area, so the frame drawn around it by the desktop never
    // enters the sum and the picture comes out at exactly the typed size.
    const int extraWidth = window_->width() - take_.VideoWindowWidth;
    const int extraHeight = window_->height() - take_.VideoWindowHeight;
    const QScreen* screen =
        window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    const QSize room = LargestPicture(screen, QSize(extraWidth, extraHeight));
    // Nothing is kept until both sizes pass: a width kept from a refused pair would throw the
    // next sum off.
    const std::int32_t width = toPictureSize(VideoWindowWidthEdit->text(), room.width());
    const std::int32_t height = toPictureSize(VideoWindowHeightEdit->text(), room.height());
    take_.VideoWindowWidth = width;
    take_.VideoWindowHeight = height;
    window_->resize(extraWidth + take_.VideoWindowWidth, extraHeight + take_.VideoWindowHeight);
    accept();
}

} // namespace capture
