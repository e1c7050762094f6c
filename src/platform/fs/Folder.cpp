/*
 * Makes and removes single folders and renames one file over another, each by one system call on
 * the host path. A call that fails throws FileError with the errno text and the path as the caller
 * gave it.
 */
#include "platform/fs/Folder.h"

#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/fs/Paths.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace fs {
namespace {

[[noreturn]] void fail(const char* what, const QString& path, int error) {
    throw FileError(QStringLiteral("Cannot %1 \"%2\": %3.")
                        .arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(error))),
                    error);
}

QByteArray nativeName(const QString& path) { return QFile::encodeName(HostPath(path)); }

} // namespace

void CreateFolder(const QString& path) {
    if (::mkdir(nativeName(path).constData(), 0755) != 0) {
        fail("create folder", path, errno);
    }
}

void RemoveEmptyFolder(const QString& path) {
    if (::rmdir(nativeName(path).constData()) != 0) {
        fail("remove folder", path, errno);
    }
}

void ReplaceFile(const QString& from, const QString& to) {
    if (::rename(nativeName(from).constData(), nativeName(to).constData()) != 0) {
        fail("give its name to", to, errno);
    }
    // The new name reaches the disk only with its folder. If this throws, the rename has already
    // taken place and the old file is gone from the name.
    SyncFolderOf(to);
}

} // namespace fs
