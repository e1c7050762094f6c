#pragma once

#include "platform/win/UserError.h"

namespace fs {

// A file operation that failed; the text names the file and the reason, for a message box.
class FileError : public win::UserError {
public:
    using win::UserError::UserError;
    FileError(const QString& text, int code) : win::UserError(text), code_(code) {}

    // The system's error number, 0 when the failure was none of the system's.
    int code() const { return code_; }
    // The file or its file system may not be written.
    bool writeRefused() const;

private:
    int code_ = 0;
};

} // namespace fs
