#pragma once
// Until a shown window is exposed, repaint() paints nothing: a benchmark that paints waits.

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

namespace bench {

inline void waitUntilExposed(QWidget& widget) {
    while (!widget.windowHandle() || !widget.windowHandle()->isExposed()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
}

} // namespace bench
