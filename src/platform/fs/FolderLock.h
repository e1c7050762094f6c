#pragma once
// An exclusive hold on a folder for one program: an advisory lock on a lock file inside it.
// The kernel lets go of it when the program ends in any way, so a crash never leaves the
// folder locked.

#include "platform/fs/Descriptor.h"

#include <QString>

#include <optional>

namespace fs {

class FolderLock {
public:
    static constexpr const char* FileName = "kadrino.lock";

    // The lock on the folder behind a drive path such as "c:"; nothing when another program
    // holds it. Throws FileError naming the reason when the lock file cannot be made or the
    // file system refuses the lock for another reason.
    static std::optional<FolderLock> Acquire(const QString& folder);

    // The process number the holder of the folder's lock wrote into the lock file.
    static QString HolderOf(const QString& folder);

    const QString& folder() const { return folder_; }

private:
    FolderLock(Descriptor fd, QString folder);

    Descriptor fd_;
    QString folder_;
};

} // namespace fs
