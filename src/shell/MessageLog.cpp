#include "shell/MessageLog.h"

namespace shell {

void MessageLog::LogMessage(const QString& line) {
    if (!debugView_) {
        return;
    }
    lines_.append(line);
    if (sink_) {
        sink_(line);
    }
}

} // namespace shell
