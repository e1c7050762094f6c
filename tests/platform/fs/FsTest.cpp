/*
 * Exercises the drive-letter file layer on real files: names go through the drive table to host
 * folders, and results are mostly read back with plain Qt calls, so the layer does not vouch for
 * itself. Failures arrive as fs::FileError, which errorOf turns into text to compare. Scratch
 * drives and small tmpfs mounts supply the folders and the second file system; where no mount can
 * be made, the checks that need it are skipped. The tests of sudden death fork a child, kill it
 * and let the parent look at what is left.
 */
#include "platform/fs/DriveTable.h"
#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/fs/FolderLock.h"
#include "platform/fs/Paths.h"
#include "platform/fs/Trash.h"

#include "support/ScratchDrive.h"
#include "support/TmpfsMount.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using testsupport::ScratchDrive;
using testsupport::TmpfsMount;

namespace {

// Goes through fs::File and so takes drive paths as well as host paths. The file is closed on
// return, so the bytes can be read back at once.
void writeFile(const QString& path, const QByteArray& bytes) {
    fs::File f = fs::File::Create(path);
    f.Write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QByteArray readFile(const QString& hostPath) {
    QFile f(hostPath);
    // The marker tells a file that cannot be opened from an empty one. QFile knows nothing of
    // drive letters, so callers must pass a host path.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// An empty result means that nothing was thrown, which is how callers tell success from refusal.
// Any other kind of exception passes through and fails the test.
template <typename Action> QString errorOf(Action&& action) {
    try {
        action();
    } catch (const fs::FileError& e) {
        return e.text();
    }
    return {};
}

} // namespace

TEST(DrivePaths, ResolveThroughTheTable) {
    ScratchDrive c('c');
    ScratchDrive e('e');
    struct Case {
        const char* path;
        QString host;
    };
    // The fourth case shows the clean-up: in "c:\.\a\\b" the dot and the doubled separator vanish
    // and "/a/b" is left. A bare "c:" is the folder itself with no slash added, and names without
    // a drive letter come back unchanged, relative ones too.
    const Case cases[] = {
        {"c:\\cx103.avi", c.folder() + QStringLiteral("/cx103.avi")},
        {"C:\\cx104.tmp", c.folder() + QStringLiteral("/cx104.tmp")},
        {"e:\\palettes\\warm.pal", e.folder() + QStringLiteral("/palettes/warm.pal")},
        {"c:\\.\\a\\\\b", c.folder() + QStringLiteral("/a/b")},
        {"c:", c.folder()},
        {"/home/anim/take1.avi", QStringLiteral("/home/anim/take1.avi")},
        {"movies/take1.avi", QStringLiteral("movies/take1.avi")},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(fs::HostPath(QString::fromLatin1(k.path)), k.host) << k.path;
    }
    EXPECT_EQ(fs::DrivePath('c', QStringLiteral("cx103.avi")), QStringLiteral("c:\\cx103.avi"));
}

TEST(DrivePaths, UnknownLetterAndClimbingOutAreRefused) {
    ScratchDrive c('c');
    // Makes the letter unknown whatever the table held before, since the expected message depends
    // on it.
    fs::DriveTable::instance().removeDrive('q');
    const QString unknown = errorOf([] { fs::HostPath(QStringLiteral("q:\\cx103.avi")); });
    EXPECT_EQ(unknown,
              QStringLiteral("Drive Q: does not exist, so \"q:\\cx103.avi\" cannot be used."));
    // The existence check answers false for an unknown drive; an exception here would fail the
    // test.
    EXPECT_FALSE(fs::FileExists(QStringLiteral("q:\\cx103.avi")));
    const QString climb = errorOf([] { fs::HostPath(QStringLiteral("c:\\..\\..\\etc\\passwd")); });
    EXPECT_TRUE(climb.contains(QStringLiteral("leaves its drive's folder"))) << climb.toStdString();
}

TEST(DriveTable, ScratchDriveIsMadeInTheDataFolderOnFirstUse) {
    fs::DriveTable::instance().reset();
    const QString scratch = fs::defaultScratchFolder();
    QDir(scratch).removeRecursively();
    // Without this check a folder left by an earlier run would satisfy the exists() below, and
    // nothing would show that the lookup of 'c' made it.
    ASSERT_FALSE(QDir(scratch).exists());
    EXPECT_TRUE(scratch.startsWith(qEnvironmentVariable("XDG_DATA_HOME"))) << scratch.toStdString();
    EXPECT_EQ(fs::DriveTable::instance().folderOf('c'), scratch);
    EXPECT_TRUE(QDir(scratch).exists());
    EXPECT_EQ(fs::DriveTable::instance().drives().front().letter, 'c');
}

TEST(DriveTable, FurtherLettersAreOtherWritableFileSystems) {
    TmpfsMount other;
    if (!other.valid()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    QTemporaryDir scratch;
    QTemporaryDir work;
    // A made-up mount list takes the place of the system's, so the result does not depend on the
    // machine. Its lines give device, mount point, type and options; of the six, only the writable
    // line for the tmpfs may become a drive.
    const QString mounts = work.filePath(QStringLiteral("mounts"));
    QFile f(mounts);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("proc /proc proc rw,relatime 0 0\n");
    f.write("/dev/vda / ext4 rw,relatime 0 0\n"); // the file system of the scratch folder
    // The same mount point comes twice, read-only and then writable. Passing over the first line
    // must not keep the second from counting.
    f.write("tmpfs " + other.path().toLocal8Bit() + " tmpfs ro,relatime 0 0\n");
    f.write("tmpfs " + other.path().toLocal8Bit() + " tmpfs rw,relatime 0 0\n");
    f.write("tmpfs /dev/shm tmpfs rw 0 0\n");
    f.write("broken line\n");
    // QFile buffers its writes, so the list must be closed before discoverDrives reads it by name.
    f.close();
    const auto drives = fs::discoverDrives(scratch.path(), mounts);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].letter, 'c');
    EXPECT_EQ(drives[0].folder, scratch.path());
    EXPECT_EQ(drives[1].letter, 'd');
    EXPECT_EQ(drives[1].folder, other.path());
}

TEST(Files, CreateWriteSeekReadLengthAndCut) {
    ScratchDrive c;
    const QString path = QStringLiteral("c:\\cx104.tmp");
    EXPECT_FALSE(fs::FileExists(path));
    {
        fs::File f = fs::File::Create(path);
        f.Write("0123456789", 10);
        EXPECT_EQ(f.Length(), 10);
        // From position 4 of ten bytes six are left, so the request for eight returns 6 and
        // "456789".
        f.Seek(4);
        char buf[8] = {};
        EXPECT_EQ(f.Read(buf, 8), 6u); // short only at the end
        EXPECT_EQ(std::string(buf, 6), "456789");
        f.Truncate(4);
        EXPECT_EQ(f.Length(), 4);
        // Sets the position to the new end, so that "AB" follows "0123" directly and the file ends
        // as "0123AB".
        f.Seek(4);
        f.Write("AB", 2);
        f.Flush();
    }
    EXPECT_TRUE(fs::FileExists(path));
    EXPECT_EQ(readFile(c.hostPath(QStringLiteral("cx104.tmp"))), QByteArray("0123AB"));
    fs::File r = fs::File::OpenReadWrite(path);
    char four[4];
    r.Seek(4);
    // The file has six bytes and only two lie behind position 4. Where Read would return a short
    // count, ReadExact throws.
    const QString beyond = errorOf([&] { r.ReadExact(four, 4); });
    EXPECT_TRUE(beyond.startsWith(QStringLiteral("Read beyond end of file \"c:\\cx104.tmp\"")))
        << beyond.toStdString();
    // The handle r is still open here; deleting removes the name all the same.
    fs::DeleteFile(path);
    EXPECT_FALSE(fs::FileExists(path));
}

// Pieces go to the file one after the other in one call, and the position Seek set stays.
TEST(Files, PiecesAtAnOffsetInOneCallLeaveThePositionAlone) {
    ScratchDrive c;
    const QString path = QStringLiteral("c:\\cx103.avi");
    fs::File f = fs::File::Create(path);
    f.Write("0123456789", 10);
    f.Seek(2);
    // An array cannot have zero length, so the empty piece is a span of length 0 over a one-byte
    // array. It must neither end the list of pieces nor cost a call.
    const std::uint8_t ab[] = {'A', 'B'}, none[1] = {}, cde[] = {'C', 'D', 'E'};
    const std::uint64_t before = fs::KernelCalls();
    // The five bytes land at 7 to 11, replacing "789" and lengthening the file to 12. The "x"
    // written next still goes to position 2, which gives "01x3456ABCDE".
    f.WriteAt(7, {ab, std::span(none, 0), cde});
    EXPECT_EQ(fs::KernelCalls() - before, 1u);
    f.Write("x", 1);
    EXPECT_EQ(readFile(c.hostPath(QStringLiteral("cx103.avi"))), QByteArray("01x3456ABCDE"));

    std::uint8_t head[3], tail[4];
    // Fills the pieces in order from offset 1: three bytes "1x3", then four bytes "456A". The
    // plain read that follows gets '3', because the write of "x" left the position at 3 and this
    // call did not move it.
    f.ReadExactAt(1, {head, tail});
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(head), 3), QByteArray("1x3"));
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(tail), 4), QByteArray("456A"));
    char next;
    EXPECT_EQ(f.Read(&next, 1), 1u);
    EXPECT_EQ(next, '3');
    std::uint8_t past[4];
    // Only three bytes lie between offset 9 and the end at 12, so a piece of four cannot be
    // filled.
    const QString beyond = errorOf([&] { f.ReadExactAt(9, {past}); });
    EXPECT_TRUE(beyond.startsWith(QStringLiteral("Read beyond end of file \"c:\\cx103.avi\"")))
        << beyond.toStdString();
}

TEST(Files, FailuresNameTheFileAndTheReason) {
    ScratchDrive c;
    const QString open = errorOf([] { fs::File::OpenRead(QStringLiteral("c:\\cx104.tmp")); });
    EXPECT_EQ(open,
              QStringLiteral("Cannot open file \"c:\\cx104.tmp\" (%1): No such file or directory.")
                  .arg(c.hostPath(QStringLiteral("cx104.tmp"))));
    // A host path is named once. The message above gives both names because there the drive path
    // and the host path differ.
    const QString del = errorOf([] { fs::DeleteFile(QStringLiteral("/nonexistent/cx103.avi")); });
    EXPECT_EQ(del,
              QStringLiteral(
                  "Cannot delete file \"/nonexistent/cx103.avi\": No such file or directory."));
    EXPECT_FALSE(
        errorOf([] { fs::File::OpenReadWrite(QStringLiteral("c:\\missing.avi")); }).isEmpty());
    EXPECT_FALSE(fs::FileExists(c.folder())); // a folder is not a file
}

TEST(Files, ReadsShareAFileAnotherHandleIsWriting) {
    ScratchDrive c;
    fs::File writer = fs::File::Create(QStringLiteral("c:\\cx104.tmp"));
    const std::vector<char> block(512, 'x');
    writer.Write(block.data(), block.size());
    // Opened while the writer still holds the file. No Flush comes between the writes and the
    // checks, so the reader must see each write as soon as it returns, and its Length must be
    // asked afresh: 512, then 516.
    fs::File reader = fs::File::OpenRead(QStringLiteral("c:\\cx104.tmp"));
    EXPECT_EQ(reader.Length(), 512);
    writer.Write("tail", 4);
    EXPECT_EQ(reader.Length(), 516);
    reader.Seek(512);
    char got[4];
    reader.ReadExact(got, 4);
    EXPECT_EQ(std::string(got, 4), "tail");
}

TEST(Files, RenameNeverReplaces) {
    ScratchDrive c;
    writeFile(QStringLiteral("c:\\cx103.avi"), "movie");
    writeFile(QStringLiteral("c:\\take.avi"), "older take");
    // The refusal must leave both files as they were, which the two reads below confirm.
    const QString err = errorOf(
        [] { fs::RenameFile(QStringLiteral("c:\\cx103.avi"), QStringLiteral("c:\\take.avi")); });
    EXPECT_TRUE(err.contains(QStringLiteral("File exists"))) << err.toStdString();
    EXPECT_EQ(readFile(c.hostPath(QStringLiteral("cx103.avi"))), QByteArray("movie"));
    EXPECT_EQ(readFile(c.hostPath(QStringLiteral("take.avi"))), QByteArray("older take"));

    // The target is a host path with a space in it while the source is a drive path; one call may
    // mix the two forms.
    const QString target = c.hostPath(QStringLiteral("new take.avi"));
    fs::RenameFile(QStringLiteral("c:\\cx103.avi"), target);
    EXPECT_FALSE(fs::FileExists(QStringLiteral("c:\\cx103.avi")));
    EXPECT_EQ(readFile(target), QByteArray("movie"));
}

TEST(Files, RenameAcrossFileSystemsCopiesAndNeverReplaces) {
    TmpfsMount other;
    if (!other.valid()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    ScratchDrive c;
    writeFile(QStringLiteral("c:\\cx103.avi"), "movie");
    writeFile(other.path() + QStringLiteral("/kept.avi"), "kept");
    // A plain rename cannot cross file systems, so this move has to copy. The existing target must
    // be refused all the same, and the source must stay, as it would be the only copy of the
    // movie.
    EXPECT_FALSE(errorOf([&] {
                     fs::RenameFile(QStringLiteral("c:\\cx103.avi"),
                                    other.path() + QStringLiteral("/kept.avi"));
                 }).isEmpty());
    EXPECT_EQ(readFile(other.path() + QStringLiteral("/kept.avi")), QByteArray("kept"));
    EXPECT_TRUE(fs::FileExists(QStringLiteral("c:\\cx103.avi")));

    fs::RenameFile(QStringLiteral("c:\\cx103.avi"), other.path() + QStringLiteral("/moved.avi"));
    EXPECT_EQ(readFile(other.path() + QStringLiteral("/moved.avi")), QByteArray("movie"));
    EXPECT_FALSE(fs::FileExists(QStringLiteral("c:\\cx103.avi")));
}

TEST(Files, AFullDiskIsAWriteErrorNamingTheFile) {
    TmpfsMount small(QStringLiteral("64k"));
    if (!small.valid()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const QString path = small.path() + QStringLiteral("/cx103.avi");
    fs::File f = fs::File::Create(path);
    const std::vector<char> block(512, 'x');
    const QString err = errorOf([&] {
        // A thousand blocks of 512 bytes are 512,000 bytes, far more than the 65,536 of the mount,
        // so a write has to fail on the way. If none did, the text would be empty and the
        // comparison would fail.
        for (int i = 0; i < 1000; ++i) {
            f.Write(block.data(), block.size());
        }
    });
    EXPECT_EQ(err, QStringLiteral("Cannot write file \"%1\": No space left on device.").arg(path));
}

// Only regular files are opened: a link is never followed, and a pipe or a device is never
// opened, so nothing is written elsewhere and nothing waits.
TEST(Files, NamesThatAreNoFileAreRefusedUnfollowed) {
    ScratchDrive c;
    ScratchDrive e('e');
    // The first link points to this file on another drive. Creating through the link would empty
    // it, which the last check of the test would show.
    const QString outside = e.hostPath(QStringLiteral("take.avi"));
    writeFile(outside, "someone's take");
    const QByteArray name = QFile::encodeName(c.hostPath(QStringLiteral("cx103.avi")));
    struct Case {
        const char* kind;
        std::function<bool()> make;
    };
    const Case cases[] = {
        {"a symbolic link", [&] { return QFile::link(outside, QString::fromLocal8Bit(name)); }},
        {"a symbolic link", [&] { return ::symlink("/dev/zero", name.constData()) == 0; }},
        {"a pipe", [&] { return ::mkfifo(name.constData(), 0644) == 0; }},
        {"a folder", [&] { return ::mkdir(name.constData(), 0755) == 0; }},
    };
    const QString path = QStringLiteral("c:\\cx103.avi");
    // The cases share one name, so each round ends with both unlink and rmdir: one removes what
    // was made and the other fails without effect. A leftover would make the next case's make()
    // fail.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        ASSERT_TRUE(k.make());
        EXPECT_FALSE(fs::FileExists(path));
        EXPECT_EQ(fs::KindText(fs::KindOf(path)), QString::fromLatin1(k.kind));
        // All three ways of opening must refuse. Opening a pipe for reading alone would normally
        // wait for a writer, so a wrong answer there could hang the test rather than fail it.
        for (const auto& open : std::vector<std::function<void()>>{
                 [&] { fs::File::Create(path); }, [&] { fs::File::OpenRead(path); },
                 [&] { fs::File::OpenReadWrite(path); }}) {
            const QString err = errorOf(open);
            EXPECT_TRUE(
                err.endsWith(QStringLiteral(": it is %1, not a file.").arg(QLatin1String(k.kind))))
                << err.toStdString();
        }
        ::unlink(name.constData());
        ::rmdir(name.constData());
    }
    EXPECT_EQ(readFile(outside), QByteArray("someone's take"));
}

TEST(Files, NextDataSkipsTheHolesOfASparseFile) {
    ScratchDrive c;
    fs::File f = fs::File::Create(QStringLiteral("c:\\sparse.avi"));
    f.Write("head", 4);
    constexpr std::int64_t Far = std::int64_t{1} << 32;
    // Seeking past the end and writing there leaves a hole of nearly 4 GiB, so the test takes
    // little disk space.
    f.Seek(Far);
    f.Write("tail", 4);
    EXPECT_EQ(f.NextData(0), 0);
    // The start lies behind the block that holds "head". File systems report data by whole blocks,
    // so the answer may lie somewhat before the tail, and the test accepts a range instead of one
    // value.
    const std::int64_t next = f.NextData(4096);
    EXPECT_GT(next, 4096) << "the hole is skipped";
    EXPECT_LE(next, Far);
    // The file ends at Far + 4, so this offset and the next lie at and past its end; both come
    // back unchanged.
    EXPECT_EQ(f.NextData(Far + 4), Far + 4); // inside the last data block
    EXPECT_EQ(f.NextData(Far + 8), Far + 8) << "the end when no data follows";
}

// Descriptors this process holds open.
int openDescriptors() {
    const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
    return static_cast<int>(std::distance(begin(entries), end(entries)));
}

// Moves, closes, refusals and failed copies each close what they opened, and only once.
TEST(FileDescriptors, EveryWayOutOfAFileOrALockClosesItsDescriptor) {
    ScratchDrive c;
    writeFile(QStringLiteral("c:\\a.bin"), "a");
    const int before = openDescriptors();
    {
        fs::File a = fs::File::OpenRead(QStringLiteral("c:\\a.bin"));
        fs::File b = fs::File::OpenReadWrite(QStringLiteral("c:\\a.bin"));
        // Two files are open here. The assignment must close the one a held and take over b's, and
        // the next move only passes that on, which leaves one descriptor more than before.
        a = std::move(b);
        fs::File moved(std::move(a));
        EXPECT_EQ(openDescriptors(), before + 1) << "the one that was replaced is closed";
        moved.Close();
        EXPECT_EQ(openDescriptors(), before);
        EXPECT_NO_THROW(moved.Close()) << "a second close has nothing to close";
    }
    EXPECT_THROW(fs::File::OpenRead(QStringLiteral("c:\\missing.bin")), fs::FileError);
    ASSERT_TRUE(QDir().mkdir(c.hostPath(QStringLiteral("folder"))));
    EXPECT_THROW(fs::File::OpenRead(QStringLiteral("c:\\folder")), fs::FileError);
    {
        auto lock = fs::FolderLock::Acquire(QStringLiteral("c:"));
        ASSERT_TRUE(lock);
        // Asked twice, so that a refusal which kept its descriptor would show in the count below.
        EXPECT_FALSE(fs::FolderLock::Acquire(QStringLiteral("c:")));
        EXPECT_FALSE(fs::FolderLock::Acquire(QStringLiteral("c:")));
        auto moved = std::move(lock);
        EXPECT_EQ(openDescriptors(), before + 1) << "refused locks hold nothing";
    }
    EXPECT_EQ(openDescriptors(), before);

    // Comes last and without a skip, so the checks above count even where no mount can be made.
    // The copy of 256 KiB into 64 KiB must fail partway, with both of its files open.
    TmpfsMount small(QStringLiteral("64k"));
    if (small.valid()) {
        const QByteArray big(256 * 1024, 'b');
        writeFile(QStringLiteral("c:\\big.bin"), big);
        EXPECT_THROW(fs::RenameFile(QStringLiteral("c:\\big.bin"),
                                    small.path() + QStringLiteral("/big.bin")),
                     fs::FileError);
        EXPECT_EQ(openDescriptors(), before) << "a copy that ran out of room drops its part";
    }
}

TEST(FolderLock, OneHolderAtATimeAndFreedWhenItsProgramDies) {
    ScratchDrive c;
    {
        auto first = fs::FolderLock::Acquire(QStringLiteral("c:"));
        ASSERT_TRUE(first);
        // The holder is given as its process number in decimal text.
        EXPECT_EQ(fs::FolderLock::HolderOf(QStringLiteral("c:")), QString::number(::getpid()));
        EXPECT_FALSE(fs::FolderLock::Acquire(QStringLiteral("c:")));
    }
    EXPECT_TRUE(fs::FolderLock::Acquire(QStringLiteral("c:"))) << "freed with its holder";

    // The child reports through this pipe once it has tried for the lock, so the parent does not
    // test the lock too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        auto held = fs::FolderLock::Acquire(QStringLiteral("c:"));
        const char got = held ? 'y' : 'n';
        (void)::write(ready[1], &got, 1);
        ::pause(); // killed below, with no clean-up of any kind
        ::_exit(0);
    }
    char got = 0;
    // Waits until the child has written its byte. A 'y' means that it holds the lock and is now
    // paused with it.
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    ASSERT_EQ(got, 'y');
    EXPECT_FALSE(fs::FolderLock::Acquire(QStringLiteral("c:"))) << "held by another program";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The waitpid before this is needed: kill only sends the signal, and until the child is gone
    // it may still hold the lock.
    EXPECT_TRUE(fs::FolderLock::Acquire(QStringLiteral("c:")));
    ::close(ready[0]);
    ::close(ready[1]);
}

// A save to another file system killed at each of its writes: the chosen name never holds a
// part of the movie, the movie stays whole under its own name, and the next save works.
TEST(Files, ASaveKilledAtAnyWriteNeverLeavesHalfAFile) {
    TmpfsMount other(QStringLiteral("16m"));
    if (!other.valid()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    ScratchDrive c;
    // Three MiB and 123 bytes: large enough to take several writes, with an odd tail that is no
    // whole block.
    QByteArray movie(3 * (1 << 20) + 123, '\0');
    for (qsizetype i = 0; i < movie.size(); ++i) {
        // Without the second term every page of 4096 bytes would be the same. With it page 0
        // starts with 0 and page 1 with 1, so neighbouring pages that were swapped or repeated
        // show up in the comparison.
        movie[i] = static_cast<char>(i * 7 + i / 4096);
    }
    writeFile(QStringLiteral("c:\\cx103.avi"), movie);
    const QString target = other.path() + QStringLiteral("/take.avi");
    int writes = 0;
    // Round n kills the child at its nth write, and the first child that lives to exit ends the
    // loop. With three writes, rounds 1 to 3 are killed and round 4 exits, so writes becomes 3.
    for (int kill = 1;; ++kill) {
        const pid_t child = ::fork();
        if (child == 0) {
            int seen = 0;
            // Set in the child only, so the parent's own writes are neither counted nor cut short.
            fs::SetWriteObserver([&](const QString&) {
                if (++seen == kill) {
                    ::kill(::getpid(), SIGKILL);
                }
            });
            fs::RenameFile(QStringLiteral("c:\\cx103.avi"), target);
            ::_exit(seen < kill ? 3 : 0); // 3: the save ended before that write
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // An ordinary exit means that the save was over before write number kill. It has moved the
        // movie, so the loop must stop here; another round would find no source.
        if (WIFEXITED(status)) {
            writes = kill - 1;
            break;
        }
        SCOPED_TRACE(kill);
        EXPECT_FALSE(QFile::exists(target)) << "nothing under the chosen name";
        EXPECT_EQ(readFile(c.hostPath(QStringLiteral("cx103.avi"))), movie);
        // Hidden entries are listed too, so a part left under some temporary name would be found
        // as well as one under the chosen name.
        EXPECT_EQ(
            QDir(other.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }
    EXPECT_GE(writes, 3) << "the copy was cut at several places";
    // The result of the last round, which ran to its end on the file system where the earlier ones
    // were killed.
    EXPECT_EQ(readFile(target), movie);
    EXPECT_FALSE(fs::FileExists(QStringLiteral("c:\\cx103.avi")));
}

namespace {

QString homeTrash() { return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash"); }

// A folder that does not exist gives an empty list, so "no notes" holds whether or not the trash
// was ever made.
QStringList notesIn(const QString& trash) {
    return QDir(trash + QStringLiteral("/info")).entryList(QDir::Files);
}

} // namespace

// A file goes to the trash of its own file system, with the note the desktop shows to bring it
// back; a second file of the same name takes another name and replaces nothing.
TEST(Trash, AFileGoesToTheTrashOfItsFileSystemUnderAFreeName) {
    ScratchDrive drive;
    // Both names must be free at the start; a leftover cx103.avi would push the first file to
    // another name.
    QDir(homeTrash()).removeRecursively();
    QTemporaryDir other;
    const QString first = drive.hostPath(QStringLiteral("cx103.avi"));
    const QString second = other.filePath(QStringLiteral("cx103.avi"));
    writeFile(first, "the first take");
    writeFile(second, "the second take");
    const fs::Trashed one = fs::MoveToTrash(first);
    const fs::Trashed two = fs::MoveToTrash(second);
    EXPECT_EQ(one.path, homeTrash() + QStringLiteral("/files/cx103.avi")) << one.why.toStdString();
    // The number goes before the extension, so the file keeps its type.
    EXPECT_EQ(two.path, homeTrash() + QStringLiteral("/files/cx103.2.avi"))
        << two.why.toStdString();
    EXPECT_EQ(readFile(one.path), QByteArray("the first take"));
    EXPECT_EQ(readFile(two.path), QByteArray("the second take"));
    EXPECT_FALSE(QFile::exists(first));
    // The note is named after the file's name in the trash, with the 2, while its Path line keeps
    // the original place and name.
    const QByteArray note = readFile(homeTrash() + QStringLiteral("/info/cx103.2.avi.trashinfo"));
    EXPECT_TRUE(note.startsWith("[Trash Info]\nPath=" + QFile::encodeName(second) + "\n"))
        << note.toStdString();
    EXPECT_TRUE(
        note.contains("\nDeletionDate=" + QDate::currentDate().toString(Qt::ISODate).toLatin1()))
        << note.toStdString();
    // Emptied again so that the last check can tell whether the move on the other mount touched
    // the home trash.
    QDir(homeTrash()).removeRecursively();

    TmpfsMount mount;
    if (!mount.valid()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    // Another file system: the trash at the top of its mount, which names files from there.
    ASSERT_TRUE(QDir(mount.path()).mkdir(QStringLiteral("my takes")));
    // The folder has a space to show both rules of the note at once: the path starts from the top
    // of the mount, and the space is written as %20.
    const QString elsewhere = mount.path() + QStringLiteral("/my takes/cx103.avi");
    writeFile(elsewhere, "a take elsewhere");
    const fs::Trashed three = fs::MoveToTrash(elsewhere);
    const QString top = mount.path() + QStringLiteral("/.Trash-") + QString::number(::getuid());
    EXPECT_EQ(three.path, top + QStringLiteral("/files/cx103.avi")) << three.why.toStdString();
    EXPECT_TRUE(readFile(top + QStringLiteral("/info/cx103.avi.trashinfo"))
                    .startsWith("[Trash Info]\nPath=my%20takes/cx103.avi\n"));
    EXPECT_FALSE(QDir(homeTrash()).exists()) << "the home trash is for its own file system";
}

// A trash that cannot take the file says why after a few steps, leaves the file as it was and
// no note behind; the endless search for a free name is gone.
TEST(Trash, ATrashThatCannotTakeTheFileLeavesItWhereItWas) {
    ScratchDrive drive;
    QDir(homeTrash()).removeRecursively();
    // Both folders exist beforehand, so in the first case the only obstacle is that info cannot be
    // written.
    ASSERT_TRUE(QDir().mkpath(homeTrash() + QStringLiteral("/info")));
    ASSERT_TRUE(QDir().mkpath(homeTrash() + QStringLiteral("/files")));
    TmpfsMount full(QStringLiteral("256k"));
    struct Case {
        const char* name;
        QString file;
        // Returns a guard that keeps a folder read-only while it lives, or null where the
        // preparation needs no undoing.
        std::function<std::unique_ptr<testsupport::ReadOnlyFolder>()> prepare;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"read-only info folder", drive.hostPath(QStringLiteral("cx103.avi")),
         [] {
             return std::make_unique<testsupport::ReadOnlyFolder>(homeTrash() +
                                                                  QStringLiteral("/info"));
         },
         "info"},
        {"full trash file system", full.path() + QStringLiteral("/cx103.avi"),
         [&] {
             QFile filler(full.path() + QStringLiteral("/filler"));
             EXPECT_TRUE(filler.open(QIODevice::WriteOnly));
             // Writes pieces of 4096 bytes until one is not taken whole, which leaves the mount
             // full.
             while (filler.write(QByteArray(4096, 'x')) == 4096) {
             }
             return nullptr;
         },
         "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file.startsWith(full.path()) && !full.valid()) {
            continue; // mounting a tmpfs needs root
        }
        // Must come before prepare(), since the second case leaves no room for the take itself.
        writeFile(c.file, "the take");
        // Held to the end of the round, so the folder stays read-only through the move and the
        // checks.
        const auto readOnly = c.prepare();
        ASSERT_TRUE(!readOnly || readOnly->valid());
        const std::uint64_t callsBefore = fs::KernelCalls();
        const fs::Trashed trashed = fs::MoveToTrash(c.file);
        // The counter runs on over the whole process, so the difference is the cost of this one
        // move. A search that tried name after name would pass the limit.
        EXPECT_LT(fs::KernelCalls() - callsBefore, 100u) << "a bounded number of steps";
        EXPECT_EQ(trashed.path, QString());
        EXPECT_TRUE(trashed.why.contains(QLatin1String(c.why))) << trashed.why.toStdString();
        EXPECT_EQ(readFile(c.file), QByteArray("the take"));
        EXPECT_EQ(notesIn(homeTrash()), QStringList());
        if (full.valid()) {
            // The folder is named for user 0 because mounting needs root, so whenever the mount is
            // valid the test runs as that user.
            EXPECT_EQ(notesIn(full.path() + QStringLiteral("/.Trash-0")), QStringList());
        }
    }
    QDir(homeTrash()).removeRecursively();
}
