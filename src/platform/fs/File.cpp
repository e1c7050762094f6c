#include "platform/fs/File.h"

#include "platform/fs/FileError.h"
#include "platform/fs/Paths.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace fs {
namespace {

QString describe(const QString& path) {
    if (!driveLetterOf(path)) {
        return QStringLiteral("\"%1\"").arg(path);
    }
    try {
        return QStringLiteral("\"%1\" (%2)").arg(path, HostPath(path));
    } catch (const FileError&) {
        return QStringLiteral("\"%1\"").arg(path);
    }
}

[[noreturn]] void failOn(const QString& path, const char* what, int error) {
    throw FileError(QStringLiteral("Cannot %1 file %2: %3.")
                        .arg(QLatin1String(what), describe(path),
                             QString::fromLocal8Bit(std::strerror(error))));
}

QByteArray nativeName(const QString& path) { return QFile::encodeName(HostPath(path)); }

int openOrFail(const QString& path, int flags, const char* what) {
    const QByteArray name = nativeName(path);
    const int fd = ::open(name.constData(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        failOn(path, what, errno);
    }
    return fd;
}

void writeAll(int fd, const char* data, std::size_t n, const QString& path) {
    while (n > 0) {
        const ssize_t done = ::write(fd, data, n);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            failOn(path, "write", done < 0 ? errno : ENOSPC);
        }
        data += done;
        n -= static_cast<std::size_t>(done);
    }
}

// The move across file systems: a copy to a name that must not exist yet, then the delete.
void copyThenDelete(const QString& from, const QString& to) {
    const QByteArray target = nativeName(to);
    const int in = openOrFail(from, O_RDONLY, "open");
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        failOn(to, "create", error);
    }
    try {
        char block[65536];
        for (;;) {
            const ssize_t got = ::read(in, block, sizeof block);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                failOn(from, "read", errno);
            }
            if (got == 0) {
                break;
            }
            writeAll(out, block, static_cast<std::size_t>(got), to);
        }
        if (::fdatasync(out) != 0) {
            failOn(to, "write", errno);
        }
    } catch (...) {
        ::close(in);
        ::close(out);
        ::unlink(target.constData());
        throw;
    }
    ::close(in);
    ::close(out);
    DeleteFile(from);
}

WriteObserver& writeObserver() {
    static WriteObserver observer;
    return observer;
}

} // namespace

void SetWriteObserver(WriteObserver observer) { writeObserver() = std::move(observer); }

bool FileExists(const QString& path) {
    struct stat st {};
    try {
        return ::stat(nativeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
    } catch (const FileError&) {
        return false;
    }
}

void DeleteFile(const QString& path) {
    if (::unlink(nativeName(path).constData()) != 0) {
        failOn(path, "delete", errno);
    }
}

void RenameFile(const QString& from, const QString& to) {
    const QByteArray source = nativeName(from);
    const QByteArray target = nativeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0) {
        return;
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        // This file system cannot rename without replacing: a new link fails when the name
        // exists, so nothing is ever replaced.
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return;
        }
        error = errno;
    }
    if (error == EXDEV || error == EPERM || error == EOPNOTSUPP) {
        copyThenDelete(from, to);
        return;
    }
    throw FileError(
        QStringLiteral("Cannot rename file %1 to %2: %3.")
            .arg(describe(from), describe(to), QString::fromLocal8Bit(std::strerror(error))));
}

File::File(int fd, QString path) : fd_(fd), path_(std::move(path)) {}

File File::Create(const QString& path) {
    return File(openOrFail(path, O_RDWR | O_CREAT | O_TRUNC, "create"), path);
}

File File::OpenRead(const QString& path) { return File(openOrFail(path, O_RDONLY, "open"), path); }

File File::OpenReadWrite(const QString& path) {
    return File(openOrFail(path, O_RDWR, "open"), path);
}

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void File::fail(const char* what, int error) const { failOn(path_, what, error); }

void File::Seek(std::int64_t offset) {
    if (offset < 0 || ::lseek(fd_, offset, SEEK_SET) < 0) {
        fail("seek in", offset < 0 ? EINVAL : errno);
    }
}

std::size_t File::Read(void* buffer, std::size_t n) {
    auto* out = static_cast<char*>(buffer);
    std::size_t total = 0;
    while (total < n) {
        const ssize_t got = ::read(fd_, out + total, n - total);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            fail("read", errno);
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::size_t>(got);
    }
    return total;
}

void File::ReadExact(void* buffer, std::size_t n) {
    if (Read(buffer, n) != n) {
        throw FileError(QStringLiteral("Read beyond end of file %1.").arg(describe(path_)));
    }
}

void File::Write(const void* buffer, std::size_t n) {
    if (writeObserver()) {
        writeObserver()(path_);
    }
    writeAll(fd_, static_cast<const char*>(buffer), n, path_);
}

std::int64_t File::Length() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        fail("read the length of", errno);
    }
    return st.st_size;
}

namespace {

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

FileStamp File::Stamp() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        fail("read the state of", errno);
    }
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

std::int64_t FileClockNow() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

void File::Truncate(std::int64_t length) {
    if (length < 0 || ::ftruncate(fd_, length) != 0) {
        fail("cut", length < 0 ? EINVAL : errno);
    }
}

void File::Flush() {
    if (::fdatasync(fd_) != 0) {
        fail("write", errno);
    }
}

void File::Close() {
    if (fd_ < 0) {
        return;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        fail("close", errno);
    }
}

} // namespace fs
