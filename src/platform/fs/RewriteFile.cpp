/*
 * Replaces the whole content of a file, or makes a new one, so that its name stands for either the
 * old bytes or the new ones. RewriteFile checks the target, writes the bytes to a part in the same
 * folder, flushes them, gives the part a name and renames it over the target, then syncs the
 * folder. The order matters: a rename before the flush could leave the name on a file whose data
 * never reached the disk. A failure before the rename leaves the old file untouched, and the Part
 * destructor removes a part that has a name.
 */
#include "platform/fs/RewriteFile.h"

#include "platform/fs/FileError.h"
#include "platform/fs/FileObservers.h"
#include "platform/fs/KernelCall.h"
#include "platform/fs/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs {
namespace {

[[noreturn]] void refuse(const QString& path, const QString& reason, int error) {
    throw FileError(QStringLiteral("Cannot write file \"%1\": %2.").arg(path, reason), error);
}

[[noreturn]] void failWith(const QString& path, int error) {
    refuse(path, QString::fromLocal8Bit(std::strerror(error)), error);
}

// The old file's permissions, which the new one takes over; nothing for a new file.
std::optional<mode_t> checkTarget(const QString& path, const QByteArray& target) {
    // lstat looks at the name itself, so a link is refused below rather than replaced by a regular
    // file.
    struct stat st {};
    if (counted(::lstat)(target.constData(), &st) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        failWith(path, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        refuse(path, QStringLiteral("it is %1, not a file").arg(KindText(KindOf(path))), EINVAL);
    }
    // A file marked read-only stays as it is, also for a user who could replace it.
    if ((st.st_mode & 0222) == 0 || counted(::access)(target.constData(), W_OK) != 0) {
        failWith(path, EACCES);
    }
    return st.st_mode & 07777;
}

// "/x/a.txt" gives "/x", "/a.txt" gives "/" and a bare "a.txt" gives ".".
QByteArray folderOf(const QByteArray& target) {
    const qsizetype slash = target.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
}

// The new file beside the target: without a name while it is written, where the file system
// can make one, so that a kill leaves nothing behind.
struct Part {
    Descriptor fd;
    QByteArray name;
    bool named = false;

    ~Part() {
        if (named) {
            counted(::unlink)(name.constData()); // a part that was not renamed over the target
        }
    }
};

QString partPrefix(const QString& fileName) { return fileName + QStringLiteral(".kadrino-part-"); }

// The parts of programs that ended between naming a part and renaming it over the target.
void removeLeftovers(const QString& hostTarget) {
    const QFileInfo target(hostTarget);
    const QString prefix = partPrefix(target.fileName());
    const QDir folder = target.dir();
    const auto names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        bool ok = false;
        const pid_t owner = name.startsWith(prefix) ? name.mid(prefix.size()).toInt(&ok) : 0;
        // Signal 0 only asks whether the process exists. Only ESRCH proves it gone; EPERM means it
        // runs under another user, so its part stays. A part with our own number must go too, or
        // its name would be taken when this one needs it.
        if (ok && (owner == ::getpid() || (::kill(owner, 0) != 0 && errno == ESRCH))) {
            counted(::unlink)(QFile::encodeName(folder.filePath(name)).constData());
        }
    }
}

void openPart(Part& part, const QString& path, const QByteArray& target) {
    removeLeftovers(QFile::decodeName(target));
    // The prefix is put on the full path here, so the part lies beside the target: rename cannot
    // cross file systems. The process number at the end is what removeLeftovers reads back.
    part.name = QFile::encodeName(partPrefix(QFile::decodeName(target))) +
                QByteArray::number(::getpid());
    part.fd = Descriptor(counted(::open)(folderOf(target).constData(),
                                         O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    if (part.fd.valid()) {
        return;
    }
    // Any failure of O_TMPFILE leads here, and a cause that still holds, such as a folder that may
    // not be written, is reported by this open. O_EXCL keeps it from writing into a file that
    // already has the name.
    part.fd = Descriptor(counted(::open)(
        part.name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!part.fd.valid()) {
        failWith(path, errno);
    }
    part.named = true;
    detail::ObserveEvent(FileEvent::Kind::Create, QFile::decodeName(part.name));
}

void writeAll(int fd, const QByteArray& bytes, const QString& path) {
    const char* data = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        // A write may take fewer bytes than asked: with 10 left and 4 taken, the next round starts
        // 4 further on with 6 left. An interrupted call took nothing and is repeated; a result of
        // 0 is reported as a full disk, as it would otherwise loop for ever.
        const ssize_t done = counted(::write)(fd, data, left);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            failWith(path, done < 0 ? errno : ENOSPC);
        }
        data += done;
        left -= static_cast<std::size_t>(done);
    }
}

// The part gets its name once it is whole on the disk.
void namePart(Part& part, const QString& path, const QByteArray& bytes) {
    const QString name = QFile::decodeName(part.name);
    if (!part.named) {
        // linkat needs a path for the unnamed file; the /proc entry is a link to it, which
        // AT_SYMLINK_FOLLOW resolves. Linking fails when the name exists, which is why a rename
        // onto the target must follow.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(part.fd.get());
        if (counted(::linkat)(AT_FDCWD, self.constData(), AT_FDCWD, part.name.constData(),
                              AT_SYMLINK_FOLLOW) != 0) {
            failWith(path, errno);
        }
        part.named = true;
        detail::ObserveEvent(FileEvent::Kind::Create, name);
    }
    // The write and the flush were done earlier but are told only now, when the part surely has a
    // name for the events to carry.
    detail::ObserveEvent(FileEvent::Kind::Write, name, 0, bytes);
    detail::ObserveEvent(FileEvent::Kind::DataSync, name);
    if (const int error = part.fd.close()) {
        failWith(path, error);
    }
}

void syncFolder(const QString& path, const QByteArray& target) {
    Descriptor folder(
        counted(::open)(folderOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // EINVAL comes from file systems that cannot sync a folder and is let pass.
    if (!folder.valid() || (counted(::fsync)(folder.get()) != 0 && errno != EINVAL)) {
        failWith(path, errno);
    }
    detail::ObserveEvent(FileEvent::Kind::FolderSync, path);
}

} // namespace

void RewriteFile(const QString& path, const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(HostPath(path));
    const std::optional<mode_t> mode = checkTarget(path, target);
    Part part;
    openPart(part, path, target);
    // The mode given to open is cut down by the umask; fchmod is not, so the old permissions carry
    // over exactly.
    if (mode && counted(::fchmod)(part.fd.get(), *mode) != 0) {
        failWith(path, errno);
    }
    detail::ObserveWrite(path);
    writeAll(part.fd.get(), bytes, path);
    if (counted(::fdatasync)(part.fd.get()) != 0) {
        failWith(path, errno);
    }
    namePart(part, path, bytes);
    if (counted(::rename)(part.name.constData(), target.constData()) != 0) {
        failWith(path, errno);
    }
    part.named = false; // it is the file now
    detail::ObserveEvent(FileEvent::Kind::Rename, QFile::decodeName(part.name), 0, {}, path);
    // If this throws, the target already holds the new bytes; only their survival of a power cut
    // is in doubt.
    syncFolder(path, target);
}

} // namespace fs
