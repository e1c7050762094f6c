#pragma once
// The file operations the system needs, on drive-letter or host paths. Every failure throws
// FileError naming the file and the reason. Reads do not lock: a file that another handle is
// writing can be read at the same time. Only regular files are opened: a name that is a link,
// a folder, a pipe or a device is refused without being followed or opened.

#include "platform/fs/Descriptor.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>

namespace fs {

// Whether the name is a regular file (a link to one does not count).
bool FileExists(const QString& path);

// What a name in a folder is, without following a link.
enum class EntryKind { None, Regular, Link, Folder, Pipe, Device, Other };
EntryKind KindOf(const QString& path);
// "a symbolic link", "a folder" ... for messages.
QString KindText(EntryKind kind);

// Which file a name stands for, to tell a file that was removed or replaced; and through which
// mount, to tell a folder mounted again over itself (read-only, say), where the file is the same.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t mount = 0;
    std::int64_t length = 0; // when it was looked at; no part of which file it is
    bool operator==(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};
std::optional<FileIdentity> IdentityOf(const QString& path);

// Puts the folder that holds path on the disk: the names created, moved and deleted in it.
void SyncFolderOf(const QString& path);

// Deleting a file that does not exist is an error, as any other failure.
void DeleteFile(const QString& path);
// Moves a file to a new name and never replaces an existing file: when the target exists,
// both files stay as they are and FileError is thrown. Works across file systems by copying
// to a file without a name (or a temporary name) in the target folder, which gets its name
// only once it is whole on the disk. Both folders are synced before it returns, so that the
// file is under one of its names whatever happens to the machine.
void RenameFile(const QString& from, const QString& to);

// Gives a file the name of another one, which it replaces in one step: at every moment the
// name stands for the old file or for the new one. Both must be in one folder, which is synced
// before it returns.
void ReplaceFile(const QString& from, const QString& to);
// Puts everything written to the file system that holds path on the disk: one call for many
// small files, where a flush of each would cost a wait each.
void SyncFileSystemOf(const QString& path);
// The bytes that files may still take on the file system that holds path.
std::int64_t FreeBytesOf(const QString& path);
// A new folder, for a sequence of pictures; one that exists already is an error.
void CreateFolder(const QString& path);
// Removes a folder that holds nothing.
void RemoveEmptyFolder(const QString& path);

// How many calls into the kernel the file operations have made so far, in every thread: what
// one step costs is the difference across it.
std::uint64_t KernelCalls();

// Called before every block write, with the path written to.
using WriteObserver = std::function<void(const QString& path)>;
// Test seam: tests stop the program at a chosen write through it.
void SetWriteObserver(WriteObserver observer);

// What tells one state of a file from another without reading it: which file it is, its
// length, and when its data and its inode last changed (in nanoseconds).
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t length = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;

    bool operator==(const FileStamp&) const = default;
};

// The time on the clock the file system stamps files with, in the same units.
std::int64_t FileClockNow();

// Every operation that changes what is on the disk, as the kernel sees it. Paths are host paths.
struct FileEvent {
    enum class Kind { Create, Write, Truncate, DataSync, Rename, Delete, FolderSync };
    Kind kind;
    QString path;            // for Rename the old name
    QString to;              // for Rename the new name
    std::int64_t offset = 0; // Write: where; Truncate: the new length
    QByteArray bytes;        // Write
};
using EventObserver = std::function<void(const FileEvent& event)>;
// Test seam: tests record through it what a take does to the disk, to replay what a power cut
// at each operation would leave.
void SetEventObserver(EventObserver observer);

class File {
public:
    static File Create(const QString& path);        // new and empty, for reading and writing
    static File OpenRead(const QString& path);      // other writers allowed
    static File OpenReadWrite(const QString& path); // the file must exist

    File(File&& other) noexcept = default;
    File& operator=(File&& other) noexcept = default;

    void Seek(std::int64_t offset);
    // Reads up to n bytes; fewer only at the end of the file.
    std::size_t Read(void* buffer, std::size_t n);
    // Reads exactly n bytes; a read beyond the end of the file is an error.
    void ReadExact(void* buffer, std::size_t n);
    void Write(const void* buffer, std::size_t n);
    // The same at an offset, in one call for all the pieces, which fill the file one after the
    // other; the position that Seek set is left as it was. A read beyond the end is an error.
    void ReadExactAt(std::int64_t offset, std::initializer_list<std::span<std::uint8_t>> pieces);
    // What one read at an offset gives into the pieces: fewer bytes than they hold where the
    // file ends (or, rarely, where the file system stops short), none past its end.
    std::size_t ReadSomeAt(std::int64_t offset,
                           std::initializer_list<std::span<std::uint8_t>> pieces);
    void WriteAt(std::int64_t offset, std::initializer_list<std::span<const std::uint8_t>> pieces);
    std::int64_t Length() const;
    // The longest the file may grow: FAT holds 4 GiB less a byte, and the process may have a
    // file-size limit of its own (RLIMIT_FSIZE).
    std::int64_t LargestLength() const;
    FileStamp Stamp() const;
    FileIdentity Identity() const;
    // Cuts (or extends with zeros) the file to a length.
    void Truncate(std::int64_t length);
    // Puts the data written so far on the disk (fdatasync).
    void Flush();
    // Gives the disk space of the whole pages inside [from, to) back to the file system; the
    // file keeps its length and reads there give zeros. Returns where the space given back ends
    // (from when none was): the bytes past it are still held. A file system that cannot give
    // space back keeps it, and that is no error.
    std::int64_t GiveBack(std::int64_t from, std::int64_t to);
    // The first offset at or after from that holds data, past the holes of a sparse file;
    // the length when none does.
    std::int64_t NextData(std::int64_t from);
    void Close();

    const QString& path() const { return path_; }

private:
    File(Descriptor fd, QString path);
    [[noreturn]] void fail(const char* what, int error) const;

    Descriptor fd_;
    QString path_;
};

// Copies an open file whole to a new name, which it gets only once the copy is whole on the
// disk, with its folder synced; an existing file of that name is never replaced, and a copy
// that fails leaves nothing behind.
void CopyToNewName(File& from, const QString& to);

} // namespace fs
