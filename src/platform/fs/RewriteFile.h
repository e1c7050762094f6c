#pragma once
// A small file written whole, anew: the bytes go to a new file beside it, which is put on the
// disk and then renamed over the old one, so that the name holds the old file or the new one,
// whole, whatever happens to the program or the machine.

#include <QByteArray>
#include <QString>

namespace fs {

// Only a regular file is replaced, and none that is marked read-only; a missing one is made.
// The new file keeps the old one's permissions. Throws FileError naming the file and the
// reason; the old file is then as it was.
void RewriteFile(const QString& path, const QByteArray& bytes);

} // namespace fs
