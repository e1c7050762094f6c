#include "platform/fs/FolderLock.h"

#include "platform/fs/FileError.h"
#include "platform/fs/Paths.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs {

std::optional<FolderLock> FolderLock::Acquire(const QString& folder) {
    const QString host = HostPath(folder) + QLatin1Char('/') + QLatin1String(FileName);
    const QByteArray name = QFile::encodeName(host);
    const int fd =
        ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = fd < 0 ? errno : EINVAL;
        if (fd >= 0) {
            ::close(fd);
        }
        throw FileError(
            QStringLiteral("Cannot lock the scratch folder \"%1\" with \"%2\": %3.")
                .arg(HostPath(folder), host, QString::fromLocal8Bit(std::strerror(error))));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Which program holds it, for the one that is turned away.
    const QByteArray pid = QByteArray::number(::getpid()) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), pid.size(), 0) != pid.size()) {
        // The lock holds all the same; only the note of its holder is missing.
    }
    return FolderLock(fd, folder);
}

QString FolderLock::HolderOf(const QString& folder) {
    QFile file(HostPath(folder) + QLatin1Char('/') + QLatin1String(FileName));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLatin1(file.read(32)).trimmed();
}

FolderLock::FolderLock(int fd, QString folder) : fd_(fd), folder_(std::move(folder)) {}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(other.fd_), folder_(std::move(other.folder_)) {
    other.fd_ = -1;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        folder_ = std::move(other.folder_);
        other.fd_ = -1;
    }
    return *this;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace fs
