#pragma once
// The profile file on the disk: read whole in one go, and changed only under the lock on a file
// beside it, since the file itself is replaced by a rename at every change.

#include "platform/fs/Descriptor.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace profile {

// More than any profile file holds: a larger file is refused rather than read into memory.
inline constexpr std::int64_t ProfileFileLimit = std::int64_t{64} << 20;

// The file's bytes; empty for a missing file. Only a regular file is read: a link, a pipe or a
// device is left alone. Throws fs::FileError with the reason.
QByteArray ReadProfileFile(const QString& fileName);

// The hold of one program on a profile file while it reads, changes and replaces it: an advisory
// lock on "<file>.lock", which the kernel lets go of when the program ends in any way.
class ProfileLock {
public:
    // Waits a few seconds at most for another program's change to end. Throws fs::FileError.
    static ProfileLock Acquire(const QString& fileName);

private:
    explicit ProfileLock(fs::Descriptor fd) : fd_(std::move(fd)) {}

    fs::Descriptor fd_;
};

} // namespace profile
