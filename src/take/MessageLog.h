#pragma once
// The trace of every step. A line goes to the log window while DebugView is on and is dropped
// otherwise; the log itself is the window's memo, which also keeps it within its line limit.

#include <QString>

#include <functional>

namespace take {

class MessageLog {
public:
    explicit MessageLog(const bool& debugView) : debugView_(debugView) {}

    void LogMessage(const QString& line);
    // Receives each line that is logged: the log window.
    void setSink(std::function<void(const QString&)> sink) { sink_ = std::move(sink); }

private:
    const bool& debugView_;
    std::function<void(const QString&)> sink_;
};

} // namespace take
