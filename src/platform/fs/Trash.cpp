#include "platform/fs/Trash.h"

#include "platform/fs/Descriptor.h"
#include "platform/fs/KernelCall.h"
#include "platform/fs/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace fs {
namespace {

// Enough for any number of movies of the same name in one trash; a trash that refuses them all
// is refused, never tried for ever.
constexpr int MaxNames = 100;

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

std::optional<struct stat> lookAt(const QString& path) {
    struct stat st {};
    if (counted(::lstat)(QFile::encodeName(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    return st;
}

// The file system a folder that may not exist yet would be on: that of its nearest ancestor.
dev_t deviceOf(QString path) {
    for (;;) {
        if (const auto st = lookAt(path)) {
            return st->st_dev;
        }
        const QString up = QFileInfo(path).path();
        if (up == path) {
            return 0;
        }
        path = up;
    }
}

// The top folder of the mount that holds a folder.
QString mountTop(const QString& folder, dev_t device) {
    QString top = folder;
    for (QString up = QFileInfo(top).path(); up != top; up = QFileInfo(top).path()) {
        const auto st = lookAt(up);
        if (!st || st->st_dev != device) {
            break;
        }
        top = up;
    }
    return top;
}

QString homeTrash() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || QDir::isRelativePath(data)) {
        data = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return data + QStringLiteral("/Trash");
}

// A folder of the trash, made if it is missing; a link in its place is not used.
bool ensureFolder(const QString& path, QString& why) {
    if (counted(::mkdir)(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
        why = QStringLiteral("%1 cannot be made: %2").arg(path, reason(errno));
        return false;
    }
    const auto st = lookAt(path);
    if (!st || !S_ISDIR(st->st_mode)) {
        why = QStringLiteral("%1 is not a folder").arg(path);
        return false;
    }
    return true;
}

struct TrashFolder {
    QString path;
    QString top; // the mount's top, which the notes name files from; empty for the home trash
};

// The trash for a file on the given file system.
std::optional<TrashFolder> trashFor(const QString& file, dev_t device, QString& why) {
    const QString home = homeTrash();
    if (deviceOf(home) == device) {
        if (ensureFolder(QFileInfo(home).path(), why) && ensureFolder(home, why)) {
            return TrashFolder{home, {}};
        }
        return std::nullopt;
    }
    const QString top = mountTop(QFileInfo(file).path(), device);
    const QString uid = QString::number(::getuid());
    // An administrator's shared .Trash, sticky and no link, holds a folder per user.
    const QString shared = top + QStringLiteral("/.Trash");
    if (const auto st = lookAt(shared); st && S_ISDIR(st->st_mode) && (st->st_mode & S_ISVTX) &&
                                        ensureFolder(shared + QLatin1Char('/') + uid, why)) {
        return TrashFolder{shared + QLatin1Char('/') + uid, top};
    }
    const QString own = top + QStringLiteral("/.Trash-") + uid;
    if (ensureFolder(own, why)) {
        return TrashFolder{own, top};
    }
    return std::nullopt;
}

QString nameFor(const QString& fileName, int n) {
    if (n == 1) {
        return fileName;
    }
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? QStringLiteral("%1.%2%3").arg(fileName.left(dot)).arg(n).arg(fileName.mid(dot))
                   : QStringLiteral("%1.%2").arg(fileName).arg(n);
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    for (qsizetype left = bytes.size(); left > 0;) {
        const ssize_t done = counted(::write)(fd, p, static_cast<std::size_t>(left));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            if (done == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        p += done;
        left -= done;
    }
    return true;
}

QByteArray infoOf(const QString& file, const TrashFolder& trash) {
    // In a trash at the top of a mount the path is relative to that top.
    const QString path = trash.top.isEmpty() ? file : QDir(trash.top).relativeFilePath(file);
    return "[Trash Info]\nPath=" + QUrl::toPercentEncoding(path, "/") + "\nDeletionDate=" +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() +
           "\n";
}

} // namespace

Trashed MoveToTrash(const QString& path) {
    const QString file = QFileInfo(HostPath(path)).absoluteFilePath();
    const auto st = lookAt(file);
    if (!st) {
        return {{}, reason(errno)};
    }
    QString why;
    const auto trash = trashFor(file, st->st_dev, why);
    if (!trash) {
        return {{}, why};
    }
    const QString files = trash->path + QStringLiteral("/files");
    const QString info = trash->path + QStringLiteral("/info");
    if (!ensureFolder(files, why) || !ensureFolder(info, why)) {
        return {{}, why};
    }
    const QByteArray note = infoOf(file, *trash);
    const QString fileName = QFileInfo(file).fileName();
    for (int n = 1; n <= MaxNames; ++n) {
        const QString name = nameFor(fileName, n);
        const QByteArray infoPath =
            QFile::encodeName(info + QLatin1Char('/') + name) + ".trashinfo";
        // The note is made first and only where none was: it claims the name.
        Descriptor fd(counted(::open)(infoPath.constData(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid() && errno == EEXIST) {
            continue;
        }
        if (!fd.valid()) {
            return {{}, QStringLiteral("%1 cannot be written: %2").arg(info, reason(errno))};
        }
        const bool written = writeAll(fd.get(), note);
        const int writeError = errno;
        const QByteArray target = QFile::encodeName(files + QLatin1Char('/') + name);
        if (written && fd.close() == 0 &&
            counted(::renameat2)(AT_FDCWD, QFile::encodeName(file).constData(), AT_FDCWD,
                                 target.constData(), RENAME_NOREPLACE) == 0) {
            return {files + QLatin1Char('/') + name, {}};
        }
        const int error = written ? errno : writeError;
        counted(::unlink)(infoPath.constData());
        if (error != EEXIST) {
            return {{}, QStringLiteral("%1 cannot take it: %2").arg(trash->path, reason(error))};
        }
    }
    return {
        {},
        QStringLiteral("%1 holds %2 files of that name already").arg(trash->path).arg(MaxNames)};
}

} // namespace fs
