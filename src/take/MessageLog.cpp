/*
 * Hands lines to the sink, reading the DebugView flag afresh each time.
 */
#include "take/MessageLog.h"

namespace take {

void MessageLog::LogMessage(const QString& line) {
    if (!debugView_ || !sink_) {
        return;
    }
    sink_(line);
}

} // namespace take
