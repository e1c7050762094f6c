#pragma once
// The desktop's trash as the freedesktop.org trash specification lays it out: a "files" folder
// for what was thrown away and an "info" folder with a note of where each came from, in the
// home trash for files on its file system, or at the top of the file's own mount for the others.

#include <QString>
#include <optional>

namespace fs {

struct Trashed {
    QString path; // where the file is now; empty when no trash took it
    QString why;  // why not
};

// Moves the file into the trash that serves its file system. When none is there and none can be
// made, its folders cannot be written or its file system is full, the file stays where it was
// and why says so. A bounded number of names is tried, never an endless one.
Trashed MoveToTrash(const QString& path);

} // namespace fs
