/*
 * Reads a whole profile file into memory and takes the lock that keeps cooperating programs from
 * changing it at the same time. The length is checked before memory is taken for the bytes.
 * Acquire opens or creates the lock file, then polls for an exclusive lock until it gets it or the
 * wait runs out.
 */
#include "platform/profile/ProfileFile.h"

#include "platform/fs/File.h"
#include "platform/fs/FileError.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace profile {
namespace {

constexpr auto LockWait = std::chrono::seconds(5);
constexpr auto LockPoll = std::chrono::milliseconds(5);

[[noreturn]] void failToLock(const QString& lockName, const QString& reason, int error) {
    throw fs::FileError(QStringLiteral("Cannot lock file \"%1\": %2.").arg(lockName, reason),
                        error);
}

[[noreturn]] void failToLock(const QString& lockName, int error) {
    failToLock(lockName, QString::fromLocal8Bit(std::strerror(error)), error);
}

} // namespace

QByteArray ReadProfileFile(const QString& fileName) {
    if (fs::KindOf(fileName) == fs::EntryKind::None) {
        return {};
    }
    fs::File file = fs::File::OpenRead(fileName);
    const std::int64_t length = file.Length();
    if (length > ProfileFileLimit) {
        throw fs::FileError(
            QStringLiteral("Cannot read file \"%1\": at %2 bytes it is larger than a profile "
                           "file can be (%3 bytes).")
                .arg(fileName)
                .arg(length)
                .arg(ProfileFileLimit),
            EFBIG);
    }
    QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
    // Shrunk to the count Read returns, since bytes beyond it were never initialized.
    bytes.resize(static_cast<qsizetype>(file.Read(bytes.data(), bytes.size())));
    return bytes;
}

ProfileLock ProfileLock::Acquire(const QString& fileName) {
    const QString lockName = fileName + QStringLiteral(".lock");
    const QByteArray name = QFile::encodeName(lockName);
    // O_NOFOLLOW refuses a link in the lock file's place, and O_NONBLOCK keeps a pipe there from
    // stalling the open. O_CLOEXEC keeps the descriptor, and the lock with it, out of programs
    // started by exec.
    fs::Descriptor fd(
        ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        failToLock(lockName, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        failToLock(lockName, QStringLiteral("it is not a file"), EINVAL);
    }
    const auto giveUp = std::chrono::steady_clock::now() + LockWait;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // A lock held elsewhere and a call broken off by a signal are both tried again; other
        // errors will not pass by waiting.
        if (const int error = errno; error != EWOULDBLOCK && error != EINTR) {
            failToLock(lockName, error);
        }
        if (std::chrono::steady_clock::now() > giveUp) {
            failToLock(lockName, QStringLiteral("another program has held it for 5 seconds"),
                       EWOULDBLOCK);
        }
        std::this_thread::sleep_for(LockPoll);
    }
    // The lock lasts while this descriptor is open. The lock file stays on the disk: were it
    // deleted, two programs could each lock a different file of the same name.
    return ProfileLock(std::move(fd));
}

} // namespace profile
