/*
 * Draws the held frame stretched over the widget, or black while none is held.
 */
#include "platform/mci/PictureWindow.h"

#include <QPainter>

namespace mci {

PictureWindow::PictureWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mciPicture"));
    // paintEvent covers the whole widget, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (frame_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.drawImage(rect(), frame_);
    ++painted_;
}

} // namespace mci
