#pragma once

#include "platform/win/ErrorReport.h"

namespace fs {

// A file operation that failed; the text names the file and the reason, for a message box.
class FileError : public win::UserError {
public:
    using win::UserError::UserError;
};

} // namespace fs
