#pragma once
// Notes, for the whole application, when a capture window is first painted with a live
// picture in it: the moment the user sees the first picture.

#include "platform/avicap/window/CaptureWindow.h"

#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <optional>

namespace testsupport {

class PaintWatch : public QObject {
public:
    using Clock = std::chrono::steady_clock;

    PaintWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    PaintWatch(const PaintWatch&) = delete;
    PaintWatch& operator=(const PaintWatch&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            const auto* window = qobject_cast<avicap::CaptureWindow*>(watched);
            if (window && !window->picture().isNull()) {
                painted_ = Clock::now();
            }
        }
        return false;
    }
    void reset() { painted_.reset(); }
    // When the first picture was painted since the watch was made or reset.
    const std::optional<Clock::time_point>& painted() const { return painted_; }

private:
    std::optional<Clock::time_point> painted_;
};

} // namespace testsupport
