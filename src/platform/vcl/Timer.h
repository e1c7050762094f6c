#pragma once
// A millisecond timer as the program's windows use it: an interval of 0 never fires, and
// enabling a timer that is already enabled, or setting the interval it has, does not restart
// its interval.

#include <QObject>
#include <QTimer>

namespace vcl {

class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);

    int Interval() const { return interval_; }
    void SetInterval(int milliseconds); // a new interval restarts a running timer
    // Test seam: whether the timer runs, for tests of the windows that arm it.
    bool Enabled() const { return enabled_; }
    // Test seam: milliseconds until the next firing, -1 while the timer does not run; tests
    // see by it that enabling an enabled timer does not restart it.
    int RemainingTime() const { return timer_.remainingTime(); }
    void SetEnabled(bool enabled);

Q_SIGNALS:
    void OnTimer();

private:
    void apply();

    QTimer timer_;
    int interval_ = 1000;
    bool enabled_ = false;
};

} // namespace vcl
