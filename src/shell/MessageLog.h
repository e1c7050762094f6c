#pragma once
// The trace of every step: a line is kept while DebugView is on and dropped otherwise. The log
// window shows what is kept.

#include <QString>
#include <QStringList>

#include <functional>

namespace shell {

class MessageLog {
public:
    explicit MessageLog(const bool& debugView) : debugView_(debugView) {}

    void LogMessage(const QString& line);
    const QStringList& lines() const { return lines_; }
    // Called with each kept line (the log window).
    void setSink(std::function<void(const QString&)> sink) { sink_ = std::move(sink); }

private:
    const bool& debugView_;
    QStringList lines_;
    std::function<void(const QString&)> sink_;
};

} // namespace shell
