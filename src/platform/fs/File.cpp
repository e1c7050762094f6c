/*
 * Opens, reads, writes, copies, renames and syncs files by direct Linux system calls. A path goes
 * through HostPath before the kernel sees it, and failOn turns an error number into a FileError
 * that names the path and the reason. Observers, when set, hear of writes and of changes to names.
 * A copy is written to a part file, synced, named and made lasting by a sync of its folder, in
 * that order. CopyToNewName and RenameFile refuse a target that exists, while ReplaceFile and
 * File::Create overwrite it.
 */
#include "platform/fs/File.h"

#include "platform/fs/FileError.h"
#include "platform/fs/FileObservers.h"
#include "platform/fs/KernelCall.h"
#include "platform/fs/Paths.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <vector>

namespace fs {
namespace {

// Adds the machine's own path when there is a drive letter. It runs while an error message is
// being built, so a path that HostPath refuses falls back to the plain text and does not hide the
// first error.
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
    throw FileError(
        QStringLiteral("Cannot %1 file %2: %3.")
            .arg(QLatin1String(what), describe(path), QString::fromLocal8Bit(std::strerror(error))),
        error);
}

[[noreturn]] void failOnFolder(const QString& path, const char* what, int error) {
    throw FileError(
        QStringLiteral("Cannot %1 folder %2: %3.")
            .arg(QLatin1String(what), describe(path), QString::fromLocal8Bit(std::strerror(error))),
        error);
}

QByteArray nativeName(const QString& path) { return QFile::encodeName(HostPath(path)); }

WriteObserver& writeObserver() {
    // A static inside a function is made at the first call, so it does not depend on the order in
    // which globals of other files are set up.
    static WriteObserver observer;
    return observer;
}

EventObserver& eventObserver() {
    static EventObserver observer;
    return observer;
}

void report(FileEvent::Kind kind, const QString& path, std::int64_t offset = 0,
            QByteArray bytes = {}, const QString& to = {}) {
    // Without an observer no path is translated, so events cost next to nothing when nobody
    // listens.
    if (eventObserver()) {
        eventObserver()(FileEvent{kind, HostPath(path), to.isEmpty() ? QString() : HostPath(to),
                                  offset, std::move(bytes)});
    }
}

EntryKind kindOfMode(mode_t mode) {
    if (S_ISREG(mode)) {
        return EntryKind::Regular;
    }
    if (S_ISLNK(mode)) {
        return EntryKind::Link;
    }
    if (S_ISDIR(mode)) {
        return EntryKind::Folder;
    }
    if (S_ISFIFO(mode)) {
        return EntryKind::Pipe;
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return EntryKind::Device;
    }
    return EntryKind::Other;
}

[[noreturn]] void refuseKind(const QString& path, const char* what, EntryKind kind) {
    throw FileError(QStringLiteral("Cannot %1 file %2: it is %3, not a file.")
                        .arg(QLatin1String(what), describe(path), KindText(kind)));
}

// Opens a regular file and nothing else: a link is not followed, and a pipe or device is
// never opened, so that neither can make the program wait or write elsewhere.
Descriptor openOrFail(const QString& path, int flags, const char* what) {
    const QByteArray name = nativeName(path);
    struct stat st {};
    // A missing name passes this test: the open below then creates the file or reports that there
    // is none, depending on the flags.
    if (counted(::lstat)(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        refuseKind(path, what, kindOfMode(st.st_mode));
    }
    // O_NOFOLLOW refuses a link that appeared since the look, and O_NONBLOCK keeps the open of a
    // pipe from waiting for its other end. The mode 0644 counts only when O_CREAT makes the file.
    Descriptor fd(
        counted(::open)(name.constData(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
    if (!fd.valid()) {
        const int error = errno;
        // ELOOP can mean a link at the name itself or a loop in the folders before it. lstat
        // succeeds only in the first case, and the message can then name the kind.
        if (error == ELOOP && counted(::lstat)(name.constData(), &st) == 0) {
            refuseKind(path, what, kindOfMode(st.st_mode));
        }
        failOn(path, what, error);
    }
    // The name may have changed between the look and the open.
    if (counted(::fstat)(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        refuseKind(path, what, kindOfMode(st.st_mode));
    }
    // Non-blocking mode was wanted for the open alone; the other status flags are read back and
    // kept.
    counted(::fcntl)(fd.get(), F_SETFL, counted(::fcntl)(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The kernel may take fewer bytes than asked: if 600 of 1000 are written, the loop goes on with
// the last 400. EINTR means that nothing was written, so the same call is repeated. A result of 0
// sets no errno and could repeat forever, so it is reported as a full disk.
void writeAll(int fd, const char* data, std::size_t n, const QString& path) {
    while (n > 0) {
        const ssize_t done = counted(::write)(fd, data, n);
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

// "a.mp4" gives ".", "/a.mp4" gives "/" and "/home/a.mp4" gives "/home".
QString folderOf(const QString& host) {
    const qsizetype slash = host.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : host.left(slash);
}

// A file's name is stored in its folder, so a sync of the file alone does not make a new name last
// through a power cut.
void syncHostFolder(const QString& hostPath, const QString& path) {
    const QByteArray folder = QFile::encodeName(folderOf(hostPath));
    Descriptor fd(counted(::open)(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        failOn(path, "sync the folder of", errno);
    }
    const int result = counted(::fsync)(fd.get());
    // Saved before the close, which may change errno.
    const int error = errno;
    fd.close();
    // EINVAL means that this file system cannot sync a folder, so there is nothing more to do.
    if (result != 0 && error != EINVAL) {
        failOn(path, "sync the folder of", error);
    }
}

// A file in the target folder that has no name yet: a kill leaves nothing behind. Where the
// file system cannot make one, a temporary name that the next save to that name removes.
struct PartFile {
    Descriptor fd;
    QByteArray tempName; // empty for a file without a name
};

// The suffix goes on the full path, so the part file lies in the target's folder and its rename
// stays within one file system.
QByteArray partNameFor(const QByteArray& target) { return target + ".kadrino-part"; }

PartFile createPart(const QString& to) {
    const QByteArray target = nativeName(to);
    const QByteArray folder = QFile::encodeName(folderOf(HostPath(to)));
    // O_TMPFILE takes the folder and not a name. Any failure leads on to the named way, where a
    // real fault such as a missing folder shows up again and is reported.
    Descriptor fd(counted(::open)(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    if (fd.valid()) {
        return {std::move(fd), {}};
    }
    const QByteArray temp = partNameFor(target);
    struct stat st {};
    // Only a regular file is removed; anything else at this name makes the O_EXCL open below fail.
    if (counted(::lstat)(temp.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        counted(::unlink)(temp.constData()); // left by a save that was cut short
    }
    Descriptor named(counted(::open)(temp.constData(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!named.valid()) {
        failOn(to, "create", errno);
    }
    return {std::move(named), temp};
}

// Gives the whole part file its name; an existing file of that name is never replaced.
void namePart(const PartFile& part, const QString& to) {
    const QByteArray target = nativeName(to);
    int result;
    if (part.tempName.isEmpty()) {
        // Following the /proc link to the open file gives it a name without the special rights
        // that linking a bare descriptor asks for. linkat fails when the target exists.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(part.fd.get());
        result = counted(::linkat)(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(),
                                   AT_SYMLINK_FOLLOW);
    } else {
        result = counted(::renameat2)(AT_FDCWD, part.tempName.constData(), AT_FDCWD,
                                      target.constData(), RENAME_NOREPLACE);
        // The kernel or the file system does not know RENAME_NOREPLACE. link refuses an existing
        // name as well; the file merely has both names until the unlink.
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            result = counted(::link)(part.tempName.constData(), target.constData());
            if (result == 0) {
                counted(::unlink)(part.tempName.constData());
            }
        }
    }
    if (result != 0) {
        failOn(to, "create", errno);
    }
}

// Closing is enough for a file without a name, which the kernel frees with its last descriptor. A
// named one has to be unlinked as well.
void dropPart(PartFile& part) {
    part.fd.close();
    if (!part.tempName.isEmpty()) {
        counted(::unlink)(part.tempName.constData());
    }
}

// The move across file systems: the source goes only after the copy's name is on the disk.
void copyThenDelete(const QString& from, const QString& to) {
    File in = File::OpenRead(from);
    CopyToNewName(in, to);
    in.Close();
    DeleteFile(from);
    // DeleteFile does not sync the folder; without this the old name could be back after a power
    // cut, beside the copy.
    SyncFolderOf(from);
}

} // namespace

void CopyToNewName(File& in, const QString& to) {
    // An early answer that saves copying for nothing. The rule itself is kept by namePart, which
    // fails if the name appears in the meantime.
    if (KindOf(to) != EntryKind::None) {
        failOn(to, "create", EEXIST);
    }
    // The whole file is copied wherever the caller stood in it; afterwards its position is at the
    // end.
    in.Seek(0);
    PartFile part = createPart(to);
    try {
        // Read fills the block of 1 MiB unless the file ends: 2.5 MiB take three reads with data
        // and a fourth that returns 0.
        std::vector<char> block(1 << 20);
        for (;;) {
            const std::size_t got = in.Read(block.data(), block.size());
            if (got == 0) {
                break;
            }
            if (writeObserver()) {
                writeObserver()(to);
            }
            writeAll(part.fd.get(), block.data(), got, to);
        }
        // The bytes go to the disk before the name does, so that a power cut cannot leave the name
        // on a file with missing content.
        if (counted(::fdatasync)(part.fd.get()) != 0) {
            failOn(to, "write", errno);
        }
        namePart(part, to);
    } catch (...) {
        dropPart(part);
        throw;
    }
    part.fd.close();
    syncHostFolder(HostPath(to), to);
}

bool FileError::writeRefused() const { return code_ == EACCES || code_ == EPERM || code_ == EROFS; }

// Relaxed order is enough for a plain count that guards no other memory.
std::uint64_t KernelCalls() { return kernelCallCount().load(std::memory_order_relaxed); }

void SetWriteObserver(WriteObserver observer) { writeObserver() = std::move(observer); }
void SetEventObserver(EventObserver observer) { eventObserver() = std::move(observer); }

void detail::ObserveWrite(const QString& path) {
    if (writeObserver()) {
        writeObserver()(path);
    }
}

void detail::ObserveEvent(FileEvent::Kind kind, const QString& path, std::int64_t offset,
                          QByteArray bytes, const QString& to) {
    report(kind, path, offset, std::move(bytes), to);
}

bool FileExists(const QString& path) { return KindOf(path) == EntryKind::Regular; }

// None stands for every look that failed: a missing name, a folder that may not be searched, or a
// path for which HostPath throws FileError. A link is reported as a link, whatever it points to.
EntryKind KindOf(const QString& path) {
    struct stat st {};
    try {
        if (counted(::lstat)(nativeName(path).constData(), &st) != 0) {
            return EntryKind::None;
        }
    } catch (const FileError&) {
        return EntryKind::None;
    }
    return kindOfMode(st.st_mode);
}

QString KindText(EntryKind kind) {
    switch (kind) {
    case EntryKind::None:
        return QStringLiteral("missing");
    case EntryKind::Regular:
        return QStringLiteral("a file");
    case EntryKind::Link:
        return QStringLiteral("a symbolic link");
    case EntryKind::Folder:
        return QStringLiteral("a folder");
    case EntryKind::Pipe:
        return QStringLiteral("a pipe");
    case EntryKind::Device:
        return QStringLiteral("a device");
    case EntryKind::Other:
        break;
    }
    return QStringLiteral("a special file");
}

namespace {

// Serves a path, with AT_FDCWD as the folder, as well as an open descriptor, with an empty name
// and AT_EMPTY_PATH.
std::optional<FileIdentity> identityAt(int folder, const char* name, int flags) {
    struct statx st {};
    if (counted(::statx)(folder, name, flags | AT_SYMLINK_NOFOLLOW,
                         STATX_INO | STATX_MNT_ID | STATX_SIZE, &st) != 0) {
        return std::nullopt;
    }
    // stx_mask tells which fields the kernel filled in. Older kernels give no mount id, and 0 is
    // stored then.
    return FileIdentity{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino,
                        (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0,
                        static_cast<std::int64_t>(st.stx_size)};
}

} // namespace

std::optional<FileIdentity> IdentityOf(const QString& path) {
    try {
        return identityAt(AT_FDCWD, nativeName(path).constData(), 0);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

void SyncFolderOf(const QString& path) {
    syncHostFolder(HostPath(path), path);
    report(FileEvent::Kind::FolderSync, path);
}

// Takes away a link itself and not its target. The folder is not synced here; a caller that needs
// the deletion to last through a power cut calls SyncFolderOf afterwards.
void DeleteFile(const QString& path) {
    if (counted(::unlink)(nativeName(path).constData()) != 0) {
        failOn(path, "delete", errno);
    }
    report(FileEvent::Kind::Delete, path);
}

// Tries up to three ways: a rename that refuses an existing target, a link and an unlink where the
// file system has no such rename, and a copy where neither can work.
void RenameFile(const QString& from, const QString& to) {
    const QByteArray source = nativeName(from);
    const QByteArray target = nativeName(to);
    int result = counted(::renameat2)(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(),
                                      RENAME_NOREPLACE);
    int error = errno;
    if (result != 0 && (error == EINVAL || error == ENOSYS || error == ENOTSUP)) {
        // This file system cannot rename without replacing: a new link fails when the name
        // exists, so nothing is ever replaced.
        result = counted(::link)(source.constData(), target.constData());
        error = errno;
        if (result == 0) {
            counted(::unlink)(source.constData());
        }
    }
    if (result == 0) {
        report(FileEvent::Kind::Rename, from, 0, {}, to);
        syncHostFolder(HostPath(to), to);
        report(FileEvent::Kind::FolderSync, to);
        // A move between folders changes both. The target's folder is synced first, so the new
        // name is on the disk before the loss of the old one is forced there.
        if (folderOf(HostPath(to)) != folderOf(HostPath(from))) {
            SyncFolderOf(from);
        }
        return;
    }
    // EXDEV means two file systems, and EPERM is what link gives on one without hard links, such
    // as FAT. EEXIST is not among them, so a taken name ends in the error below.
    if (error == EXDEV || error == EPERM || error == EOPNOTSUPP) {
        copyThenDelete(from, to);
        return;
    }
    throw FileError(
        QStringLiteral("Cannot rename file %1 to %2: %3.")
            .arg(describe(from), describe(to), QString::fromLocal8Bit(std::strerror(error))));
}

// The rename happens in one step: whoever opens the target gets the old file or the new one. Only
// the target's folder is synced, so the caller has to have flushed the bytes of the new file
// before.
void ReplaceFile(const QString& from, const QString& to) {
    if (counted(::rename)(nativeName(from).constData(), nativeName(to).constData()) != 0) {
        failOn(to, "replace", errno);
    }
    report(FileEvent::Kind::Rename, from, 0, {}, to);
    SyncFolderOf(to);
}

// syncfs writes out the whole file system and needs just a descriptor somewhere on it; a folder
// serves as well as a file.
void SyncFileSystemOf(const QString& path) {
    Descriptor fd(counted(::open)(nativeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid() || counted(::syncfs)(fd.get()) != 0) {
        failOn(path, "sync the disk of", errno);
    }
}

std::int64_t FreeBytesOf(const QString& path) {
    struct statvfs info {};
    if (counted(::statvfs)(nativeName(path).constData(), &info) != 0) {
        failOn(path, "read the free space of", errno);
    }
    // f_bavail leaves out the blocks kept for root and counts in units of f_frsize: 1000 blocks of
    // 4096 bytes are 4096000 bytes.
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

// Makes one level only: the parent has to exist, and a name that is already taken is an error.
void CreateFolder(const QString& path) {
    if (counted(::mkdir)(nativeName(path).constData(), 0755) != 0) {
        failOnFolder(path, "create", errno);
    }
}

void RemoveEmptyFolder(const QString& path) {
    if (counted(::rmdir)(nativeName(path).constData()) != 0) {
        failOnFolder(path, "remove", errno);
    }
}

File::File(Descriptor fd, QString path) : fd_(std::move(fd)), path_(std::move(path)) {}

// An existing file is emptied, not refused. The file is open for reading too, so what was written
// can be read back.
File File::Create(const QString& path) {
    File file(openOrFail(path, O_RDWR | O_CREAT | O_TRUNC, "create"), path);
    report(FileEvent::Kind::Create, path);
    return file;
}

File File::OpenRead(const QString& path) { return File(openOrFail(path, O_RDONLY, "open"), path); }

File File::OpenReadWrite(const QString& path) {
    return File(openOrFail(path, O_RDWR, "open"), path);
}

void File::fail(const char* what, int error) const { failOn(path_, what, error); }

void File::Seek(std::int64_t offset) {
    // A negative offset does not reach the kernel and leaves no errno, so EINVAL is given by hand.
    // An offset beyond the end is allowed, and a write there leaves a gap that reads as zeros.
    if (offset < 0 || counted(::lseek)(fd_.get(), offset, SEEK_SET) < 0) {
        fail("seek in", offset < 0 ? EINVAL : errno);
    }
}

// Goes on after short reads, so a result below n means the end of the file. ReadExact relies on
// this.
std::size_t File::Read(void* buffer, std::size_t n) {
    auto* out = static_cast<char*>(buffer);
    std::size_t total = 0;
    while (total < n) {
        const ssize_t got = counted(::read)(fd_.get(), out + total, n - total);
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
    // The write observer runs before the bytes go out and the event observer after them, so an
    // event stands for a write that succeeded.
    if (writeObserver()) {
        writeObserver()(path_);
    }
    // Asked before writeAll moves the position, and only when an observer needs it.
    const std::int64_t at = eventObserver() ? counted(::lseek)(fd_.get(), 0, SEEK_CUR) : 0;
    writeAll(fd_.get(), static_cast<const char*>(buffer), n, path_);
    if (eventObserver()) {
        report(FileEvent::Kind::Write, path_, at,
               QByteArray(static_cast<const char*>(buffer), static_cast<qsizetype>(n)));
    }
}

namespace {

template <typename Byte>
std::vector<iovec> vectorOf(std::initializer_list<std::span<Byte>> pieces) {
    std::vector<iovec> v;
    v.reserve(pieces.size());
    for (std::span<Byte> p : pieces) {
        // Empty pieces are left out, since a call with nothing but empty ones would return 0,
        // which the loops take for the end of the file or a full disk. The const_cast is needed
        // because iovec has one pointer type for both directions; pwritev only reads through it.
        if (!p.empty()) {
            v.push_back({const_cast<std::uint8_t*>(p.data()), p.size()});
        }
    }
    return v;
}

// Drops the first n bytes of the pieces, after a call that moved only part of them.
void advance(std::vector<iovec>& v, std::size_t& first, std::size_t n) {
    // With pieces of 10 and 20 bytes and n = 15, the first is passed over, which leaves n = 5, and
    // the second then starts 5 bytes later with 15 bytes to go.
    while (first < v.size() && n >= v[first].iov_len) {
        n -= v[first].iov_len;
        ++first;
    }
    if (first < v.size()) {
        v[first].iov_base = static_cast<char*>(v[first].iov_base) + n;
        v[first].iov_len -= n;
    }
}

} // namespace

// preadv takes its own offset and leaves the file's position alone, so this does not disturb Seek
// and Read.
void File::ReadExactAt(std::int64_t offset, std::initializer_list<std::span<std::uint8_t>> pieces) {
    std::vector<iovec> v = vectorOf(pieces);
    for (std::size_t first = 0; first < v.size();) {
        const ssize_t got = counted(::preadv)(fd_.get(), v.data() + first,
                                              static_cast<int>(v.size() - first), offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            fail("read", errno);
        }
        if (got == 0) {
            throw FileError(QStringLiteral("Read beyond end of file %1.").arg(describe(path_)));
        }
        offset += got;
        advance(v, first, static_cast<std::size_t>(got));
    }
}

// Returns what a single call gives, which may be less than the pieces hold even before the end of
// the file; 0 means the end, or that there was no room to fill. Only an interrupted call is
// repeated.
std::size_t File::ReadSomeAt(std::int64_t offset,
                             std::initializer_list<std::span<std::uint8_t>> pieces) {
    const std::vector<iovec> v = vectorOf(pieces);
    while (true) {
        const ssize_t got =
            counted(::preadv)(fd_.get(), v.data(), static_cast<int>(v.size()), offset);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            fail("read", errno);
        }
    }
}

void File::WriteAt(std::int64_t offset,
                   std::initializer_list<std::span<const std::uint8_t>> pieces) {
    if (writeObserver()) {
        writeObserver()(path_);
    }
    std::vector<iovec> v = vectorOf(pieces);
    // offset moves on with each partial write, while the event needs the place where the whole
    // write began.
    const std::int64_t start = offset;
    for (std::size_t first = 0; first < v.size();) {
        const ssize_t done = counted(::pwritev)(fd_.get(), v.data() + first,
                                                static_cast<int>(v.size() - first), offset);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            fail("write", done < 0 ? errno : ENOSPC);
        }
        offset += done;
        advance(v, first, static_cast<std::size_t>(done));
    }
    if (eventObserver()) {
        // The pieces lie back to back in the file, so they make one event: 4 and 8 bytes written
        // at 100 are reported as 12 bytes at 100.
        QByteArray bytes;
        for (std::span<const std::uint8_t> p : pieces) {
            bytes.append(reinterpret_cast<const char*>(p.data()), static_cast<qsizetype>(p.size()));
        }
        report(FileEvent::Kind::Write, path_, start, std::move(bytes));
    }
}

std::int64_t File::Length() const {
    struct stat st {};
    if (counted(::fstat)(fd_.get(), &st) != 0) {
        fail("read the length of", errno);
    }
    return st.st_size;
}

// fpathconf's _PC_FILESIZEBITS is no guide: glibc gives 32 for every file system it does not
// know, tmpfs among them. FAT is the file system that stops files short of what Kadrino writes.
std::int64_t File::LargestLength() const {
    std::int64_t most = INT64_MAX;
    struct statfs fsInfo {};
    if (counted(::fstatfs)(fd_.get(), &fsInfo) == 0 && fsInfo.f_type == MSDOS_SUPER_MAGIC) {
        // FAT keeps a file's length in 32 bits, so the most is 4294967296 - 1 = 4294967295 bytes.
        most = (std::int64_t{1} << 32) - 1;
    }
    struct rlimit limit {};
    // The limit on file size set for the process can be lower still. A query that fails leaves the
    // value found so far.
    if (counted(::getrlimit)(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        most = std::min(most, static_cast<std::int64_t>(limit.rlim_cur));
    }
    return most;
}

namespace {

std::int64_t nanoseconds(const struct timespec& t) {
    // 2 seconds and 5 nanoseconds give 2000000005. A signed 64-bit count of nanoseconds reaches to
    // the year 2262.
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

// Device and inode tell whether it is the same file, the length and the two times whether it has
// changed. The change time moves even when a program sets the modification time back.
FileStamp File::Stamp() const {
    struct stat st {};
    if (counted(::fstat)(fd_.get(), &st) != 0) {
        fail("read the state of", errno);
    }
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

FileIdentity File::Identity() const {
    // Asks about the descriptor itself, so a rename since the open makes no difference.
    const std::optional<FileIdentity> identity = identityAt(fd_.get(), "", AT_EMPTY_PATH);
    if (!identity) {
        fail("read the state of", errno);
    }
    return *identity;
}

// Uses the unit and the starting point of the times in a FileStamp, so the two can be compared. It
// jumps when the machine's clock is set.
std::int64_t FileClockNow() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

// A length beyond the end makes the file longer, with zeros in the new part. The event carries the
// new length as its offset.
void File::Truncate(std::int64_t length) {
    if (length < 0 || counted(::ftruncate)(fd_.get(), length) != 0) {
        fail("cut", length < 0 ? EINVAL : errno);
    }
    report(FileEvent::Kind::Truncate, path_, length);
}

// fdatasync writes the bytes and what is needed to read them back, such as a new length, but not
// the file's name, which takes a sync of the folder.
void File::Flush() {
    if (counted(::fdatasync)(fd_.get()) != 0) {
        fail("write", errno);
    }
    report(FileEvent::Kind::DataSync, path_);
}

// Frees the disk space of the whole pages between from and to and returns where the freed part
// ends, or from when nothing was freed. With pages of 4096 bytes, 5000 to 20000 is rounded inwards
// to 8192 and 16384, so bytes of neighbours on the same pages stay. The file keeps its length.
std::int64_t File::GiveBack(std::int64_t from, std::int64_t to) {
    static const std::int64_t page = ::sysconf(_SC_PAGESIZE);
    const std::int64_t first = (from + page - 1) / page * page;
    const std::int64_t end = to / page * page;
    if (end <= first || counted(::fallocate)(fd_.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                                             first, end - first) != 0) {
        return from;
    }
    // A hole reads as zeros, so an observer is told of a write of that many zero bytes.
    if (eventObserver()) {
        report(FileEvent::Kind::Write, path_, first,
               QByteArray(static_cast<qsizetype>(end - first), '\0'));
    }
    return end;
}

std::int64_t File::NextData(std::int64_t from) {
    const off_t at = counted(::lseek)(fd_.get(), from, SEEK_DATA);
    if (at >= 0) {
        return at;
    }
    // ENXIO means that no data follows from here on, or that from lies at or past the end. The
    // answer is then the file's length, but never less than from.
    if (errno == ENXIO) {
        return std::max<std::int64_t>(from, Length());
    }
    return from; // no hole support: every byte counts as data
}

// The destructor drops the error of a failed close, and some file systems report a failed write
// only there, so a writer has to call this to learn of it.
void File::Close() {
    if (const int error = fd_.close()) {
        fail("close", error);
    }
}

} // namespace fs
