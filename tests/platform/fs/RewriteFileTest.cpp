/*
 * Runs fs::RewriteFile against real folders: plain replacement, names it must refuse, a disk with
 * no room and a process killed midway. The tests put a file or another kind of entry under a name,
 * rewrite it, then look at the stored bytes, the mode bits and the folder listing, where a
 * leftover part would show as an extra name. Failures arrive as fs::FileError, whose text is what
 * the refusal tests search.
 */
#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/fs/RewriteFile.h"

#include "support/FileBytes.h"
#include "support/KillAtStep.h"
#include "support/ScratchDrive.h"
#include "support/TmpfsMount.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::ScratchDrive;
using testsupport::StoreBytes;
using testsupport::StoredBytes;
using testsupport::TmpfsMount;

namespace {

// Hidden brings in dot files and System brings in pipes and dangling links; without them a stray
// part or the pipe itself could be missing from the count.
QStringList namesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                  QDir::System);
}

// lstat looks at a link itself, not at what it points to. The result holds the file type as well
// as the permissions, so 0 can only mean that the name could not be read.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// An empty result means the rewrite went through; an exception of another type passes on and fails
// the test.
QString errorOf(const QString& path, const QByteArray& bytes) {
    try {
        fs::RewriteFile(path, bytes);
    } catch (const fs::FileError& e) {
        return e.text();
    }
    return {};
}

} // namespace

TEST(RewriteFile, GivesTheNameTheNewBytesAndTheOldPermissions) {
    ScratchDrive c;
    const QString path = c.hostPath(QStringLiteral("pal.pal"));
    fs::RewriteFile(QStringLiteral("c:\\pal.pal"), "first");
    EXPECT_EQ(StoredBytes(path), "first");
    // Under the common umask of 022 a new file gets 0644, so 0640 shows that the bits were carried
    // over from the old file.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    fs::RewriteFile(path, "second, longer than the first");
    EXPECT_EQ(StoredBytes(path), "second, longer than the first");
    EXPECT_EQ(modeOf(path) & 07777, 0640u);
    // Empty input still replaces: the file shrinks to nothing, and the listing below shows that
    // its name stays.
    fs::RewriteFile(path, QByteArray());
    EXPECT_EQ(StoredBytes(path), QByteArray());
    EXPECT_EQ(namesIn(c.folder()), QStringList{QStringLiteral("pal.pal")}) << "no part is left";
}

TEST(RewriteFile, WhatIsNoWritableFileIsLeftAsItIs) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    const QString path = dir.filePath(QStringLiteral("corvane.ini"));
    struct Case {
        const char* what;
        void (*make)(const QString& path, const QString& target);
        const char* reason;
    };
    const Case cases[] = {
        {"a pipe", [](const QString& p, const QString&) { ::mkfifo(QFile::encodeName(p), 0644); },
         "it is a pipe, not a file"},
        {"a link to a file",
         [](const QString& p, const QString& t) {
             ::symlink(QFile::encodeName(t).constData(), QFile::encodeName(p).constData());
         },
         "it is a symbolic link, not a file"},
        {"a folder", [](const QString& p, const QString&) { QDir().mkdir(p); },
         "it is a folder, not a file"},
        {"a read-only file",
         [](const QString& p, const QString&) {
             // A rename needs write permission on the folder, not on the file it replaces, so the
             // refusal has to come from looking at the old file's own permissions.
             StoreBytes(p, "old");
             ::chmod(QFile::encodeName(p).constData(), 0444);
         },
         "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(StoreBytes(target, "target's bytes"));
        c.make(path, target);
        // The type bits are compared too, so a pipe replaced by a plain file with the same
        // permissions would be noticed.
        const mode_t before = modeOf(path);
        const QString error = errorOf(path, "new");
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.reason))) << error.toStdString();
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_EQ(modeOf(path), before);
        // In the link case, writing through the link would change these bytes.
        EXPECT_EQ(StoredBytes(target), "target's bytes");
        // The two names are the target and the entry under test; a part would be a third.
        EXPECT_EQ(namesIn(dir.path()).size(), 2) << namesIn(dir.path()).join(u' ').toStdString();
        // The first call clears a folder, the second any other entry, so the next case finds the
        // name free.
        QDir(path).removeRecursively();
        QFile::remove(path);
    }
    EXPECT_TRUE(errorOf(dir.filePath(QStringLiteral("missing/x.pal")), "new")
                    .contains(QStringLiteral("No such file or directory")));
}

TEST(RewriteFile, AFullDiskLeavesTheOldFileAndNoPart) {
    TmpfsMount small(QStringLiteral("64k"));
    if (!small.valid()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const QString path = small.path() + QStringLiteral("/corvane.ini");
    const QByteArray old(185, 'o');
    ASSERT_TRUE(StoreBytes(path, old));
    // Filling comes after the old file is stored, which needs room of its own.
    small.fillUp();
    // The old file holds its one page: the new one finds no room beside it.
    const QString error = errorOf(path, QByteArray(300, 'n'));
    EXPECT_TRUE(error.contains(QStringLiteral("No space left on device"))) << error.toStdString();
    EXPECT_EQ(StoredBytes(path), old);
    EXPECT_EQ(namesIn(small.path()), (QStringList{QStringLiteral("corvane.ini"),
                                                  QStringLiteral("filler")}));
}

// Killed at each of its steps in turn, a replace leaves the old file or the new one, whole;
// a part that a kill left behind goes at the next replace.
TEST(RewriteFile, KilledAtEachStepTheNameHoldsTheOldFileOrTheNew) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corvane.ini"));
    // Old and new differ in both length and letter, so a cut or mixed file equals neither.
    const QByteArray old(5000, 'o');
    const QByteArray next(7000, 'n');
    int oldSeen = 0;
    int newSeen = 0;
    const int steps = testsupport::KillAtEachStep(
        [&] { ASSERT_TRUE(StoreBytes(path, old)); }, [&] { fs::RewriteFile(path, next); },
        [&](int step) {
            SCOPED_TRACE(step);
            const QByteArray found = StoredBytes(path);
            EXPECT_TRUE(found == old || found == next) << found.size() << " bytes";
            oldSeen += found == old;
            newSeen += found == next;
            // This rewrite meets whatever the kill left; the listing then shows a single name, so
            // an abandoned part is gone.
            fs::RewriteFile(path, "after");
            EXPECT_EQ(StoredBytes(path), "after");
            EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("corvane.ini")});
        });
    // Before the write, the part's name, its bytes, their sync, the rename, the folder's sync.
    EXPECT_EQ(steps, 6);
    // Kills before the write and after the name, the bytes and their sync leave the old file,
    // which makes four; those after the rename and the folder's sync leave the new one, which
    // makes two.
    EXPECT_EQ(oldSeen, 4);
    EXPECT_EQ(newSeen, 2) << "killed after the rename";
}
