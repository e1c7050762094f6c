/*
 * Forwards a QTimer's timeouts as OnTimer. Both setters return early on an unchanged value and
 * otherwise stop the timer before apply(), which starts it only when enabled with a positive
 * interval.
 */
#include "platform/vcl/Timer.h"

namespace vcl {

Timer::Timer(QObject* parent) : QObject(parent) {
    connect(&timer_, &QTimer::timeout, this, &Timer::OnTimer);
}

void Timer::SetInterval(int milliseconds) {
    if (milliseconds == interval_) {
        return;
    }
    interval_ = milliseconds;
    timer_.stop();
    apply();
}

void Timer::SetEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    timer_.stop();
    apply();
}

void Timer::apply() {
    if (enabled_ && interval_ > 0) {
        timer_.start(interval_);
    }
}

} // namespace vcl
