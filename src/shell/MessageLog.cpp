/*
 * Passes a line to the sink while debugView_ is true.
 */
#include "shell/MessageLog.h"

namespace shell {

void MessageLog::LogMessage(const QString& line) {
    if (!debugView_ || !sink_) {
        return;
    }
    sink_(line);
}

} // namespace shell
