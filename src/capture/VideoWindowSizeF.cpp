#include "capture/VideoWindowSizeF.h"

#include "platform/win/Convert.h"
#include "platform/win/ErrorReport.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace capture {

TVideoWindowSizeDialog::TVideoWindowSizeDialog(take::TakeState& take)
    : VideoWindowWidthEdit(new QLineEdit(this)), VideoWindowHeightEdit(new QLineEdit(this)),
      take_(take) {
    setWindowTitle(QStringLiteral("Window Size"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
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
    grid->setSizeConstraint(QLayout::SetFixedSize);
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
}

void TVideoWindowSizeDialog::OkButtonClick() {
    // Qt sizes a window by its client area, so the frame drawn around it by the desktop never
    // enters the sum and the picture comes out at exactly the typed size.
    const int extraWidth = window_->width() - take_.VideoWindowWidth;
    const int extraHeight = window_->height() - take_.VideoWindowHeight;
    take_.VideoWindowWidth = win::StrToInt(VideoWindowWidthEdit->text());
    take_.VideoWindowHeight = win::StrToInt(VideoWindowHeightEdit->text());
    window_->resize(extraWidth + take_.VideoWindowWidth, extraHeight + take_.VideoWindowHeight);
    accept();
}

} // namespace capture
