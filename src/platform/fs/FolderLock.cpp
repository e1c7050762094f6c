#include "platform/fs/FolderLock.h"

#include "platform/fs/FileError.h"
#include "platform/fs/KernelCall.h"
#include "platform/fs/Paths.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs {

std::optional<FolderLock> FolderLock::Acquire(const QString& folder) {
    const QString host = HostPath(folder) + QLatin1Char('/') + QLatin1String(FileName);
    const QByteArray name = QFile::encodeName(host);
    Descriptor fd(counted(::open)(name.constData(),
                                  O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    const auto refuse = [&](int error) {
        throw FileError(
            QStringLiteral("Cannot lock the scratch folder \"%1\" with \"%2\": %3.")
                .arg(HostPath(folder), host, QString::fromLocal8Bit(std::strerror(error))),
            error);
    };
    struct stat st {};
    if (!fd.valid() || counted(::fstat)(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        refuse(fd.valid() ? EINVAL : errno);
    }
    if (counted(::flock)(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // Only a lock already taken means another holder; a file system without locks says so.
        if (errno != EWOULDBLOCK) {
            refuse(errno);
        }
        return std::nullopt;
    }
    // Which program holds it, for the one that is turned away.
    const QByteArray pid = QByteArray::number(::getpid()) + '\n';
    if (counted(::ftruncate)(fd.get(), 0) != 0 ||
        counted(::pwrite)(fd.get(), pid.constData(), pid.size(), 0) != pid.size()) {
        // The lock holds all the same; only the note of its holder is missing.
    }
    return FolderLock(std::move(fd), folder);
}

QString FolderLock::HolderOf(const QString& folder) {
    QFile file(HostPath(folder) + QLatin1Char('/') + QLatin1String(FileName));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLatin1(file.read(32)).trimmed();
}

FolderLock::FolderLock(Descriptor fd, QString folder)
    : fd_(std::move(fd)), folder_(std::move(folder)) {}

} // namespace fs
