/*
 * Plays whole takes through the real windows: Start, grabs, and Done with its save dialog, each
 * followed by a look at the labels, the message boxes and the files on drive c. The fixture opens
 * the windows on a scratch drive, and recorders stand in for the boxes and dialogs, giving queued
 * answers in order. A restart of the program is played by dropping both windows, resetting the
 * capture driver's module and opening again over the same folder. Other tests break the
 * surroundings in mid-take, with a full disk, a refused lock or a replaced file, and check that
 * earlier frames survive.
 */
#include "capture/CaptureDriver.h"
#include "capture/VideoWindowW.h"
#include "platform/fs/DriveTable.h"
#include "platform/fs/File.h"
#include "platform/fs/FolderLock.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/TrackBar.h"
#include "platform/win/LittleEndian.h"
#include "platform/winui/MessageBox.h"
#include "shell/CapTestW.h"
#include "shell/SceneWindows.h"
#include "support/ExternalTool.h"
#include "support/ScratchDrive.h"
#include "support/ScriptedDriver.h"
#include "support/TmpfsMount.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <sys/file.h>
#include <sys/mount.h>

using shell::TZozuRazuva;

namespace {
// The error that flock gives in this test program while it is not 0, as a file system that
// refuses advisory locks (some network and FUSE mounts) gives it.
int flockError = 0;
} // namespace

// A definition in the program itself is found before the C library's, so the lock code under test
// calls this one without knowing. With flockError at 0 it passes the call on unchanged.
extern "C" int flock(int fd, int operation) noexcept {
    if (flockError != 0) {
        errno = flockError;
        return -1;
    }
    // RTLD_NEXT looks for the name after this program in the search order and so finds the C
    // library's function; a plain lookup would find this one again and recurse without end. The
    // static keeps the lookup to the first call that needs it.
    static const auto real = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "flock"));
    return real(fd, operation);
}

namespace {

// A file that is missing or cannot be opened reads as empty, so a comparison with expected
// contents fails instead of stopping the test.
QByteArray readAll(const QString& host) {
    QFile f(host);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The play file's own account of itself: header counts, index entries, RIFF size.
void expectValidMovie(const QString& host, int frames) {
    const QByteArray bytes = readAll(host);
    // Stops here on a short or missing file, since the reads below go as far as byte 143.
    ASSERT_GE(bytes.size(), 512) << host.toStdString();
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    // The RIFF size leaves out its own 8 bytes of tag and length: a file of 10000 bytes must say
    // 9992.
    EXPECT_EQ(win::loadLE32(p + 4), static_cast<std::uint32_t>(bytes.size() - 8));
    // The frame count stands twice in an AVI file, in the main header and as the length in the
    // stream header. A grab has to bring both up to date.
    EXPECT_EQ(win::loadLE32(p + 48), static_cast<std::uint32_t>(frames));
    EXPECT_EQ(win::loadLE32(p + 140), static_cast<std::uint32_t>(frames));
    // The index is the last chunk of the file: 8 bytes of tag and size, then 16 bytes for each
    // frame. With 3 frames it starts 56 bytes before the end, so a missing entry or bytes after
    // the index put the tag elsewhere.
    const qsizetype idx1 = bytes.size() - 8 - 16 * frames;
    EXPECT_EQ(bytes.mid(idx1, 4), QByteArray("idx1"));
    // An outside reader must agree too, for the header fields alone could be right over damaged
    // frames.
    EXPECT_EQ(testsupport::ffprobeFrameCount(host), frames);
}

// The real main window and video window with the built-in test scene, drive c in a temporary
// folder, and message boxes and the save dialog answered by the test.
class Take : public ::testing::Test, protected testsupport::SceneWindows {
protected:
    // The members below are built before SetUp runs, so drive c and the recorders are in place
    // when the windows open and any box said at opening is recorded.
    void SetUp() override { open(); }
    // Runs before the members are destroyed: the windows go while drive c and the message box
    // service are still there.
    void TearDown() override { close(); }

    QString playFile() const { return drive.hostPath(QStringLiteral("cx103.avi")); }
    QString captureFile() const { return drive.hostPath(QStringLiteral("cx104.tmp")); }
    void pressEnter() { QTest::keyClick(window.get(), Qt::Key_Return); }

    std::unique_ptr<testsupport::ScratchDrive> ownDrive =
        std::make_unique<testsupport::ScratchDrive>();
    // Bound to the object ownDrive holds, so it must be declared after ownDrive, and it dangles
    // once ownDrive lets that object go.
    testsupport::ScratchDrive& drive = *ownDrive;
    win::MessageBoxRecorder boxes;
    // Declared after its recorder and so destroyed before it; the service never points at a
    // recorder that is gone. The dialog pair below follows the same order.
    win::ScopedMessageBoxService boxScope{&boxes};
    vcl::FileDialogRecorder dialogs;
    vcl::ScopedFileDialogService dialogScope{&dialogs};
};

} // namespace

TEST_F(Take, StartGrabsGrabFramesAndSwitchesTheWindowToTheTake) {
    // One press of Start takes the whole group: three frames, at positions 0 to 2 on the track
    // bar.
    window->take().GrabFrames = 3;
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    ASSERT_TRUE(boxes.shown().empty()) << boxes.shown().front().text.toStdString();
    EXPECT_EQ(window->take().FrameCount, 3);
    EXPECT_EQ(window->LengthLabel->text(), QStringLiteral("+3"));
    EXPECT_EQ(window->TrackBar->Max(), 2);
    EXPECT_EQ(window->TrackBar->Position(), 2);
    EXPECT_EQ(window->PlayFilePosLabel->text(), QStringLiteral("--"));
    EXPECT_FALSE(window->OpenButton->isVisible());
    EXPECT_TRUE(window->NextButton->isVisible());
    EXPECT_TRUE(window->CloseButton->isEnabled());
    EXPECT_FALSE(window->Source->isEnabled());
    EXPECT_FALSE(window->Reconnect->isEnabled());
    EXPECT_FALSE(window->LoadPalette->isEnabled());
    EXPECT_TRUE(window->MciPlayButton->isEnabled());
    EXPECT_FALSE(window->MciSeekEndButton->isEnabled());
    EXPECT_FALSE(window->take().Grabbing);
    EXPECT_TRUE(window->OnionButton->isEnabled());
    expectValidMovie(playFile(), 3);
    // Nothing captured is left over: the movie has been written as far as the capture file has
    // been read.
    EXPECT_EQ(window->take().PlayWriteOffset, window->take().CaptureReadOffset);
}

// The first Enter comes before Start and must leave no file. After Start has taken one frame, two
// more presses make three.
TEST_F(Take, EnterGrabsOnlyDuringATake) {
    pressEnter();
    EXPECT_EQ(window->take().FrameCount, 0);
    EXPECT_FALSE(QFile::exists(playFile()));
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    pressEnter();
    pressEnter();
    EXPECT_EQ(window->take().FrameCount, 3);
    expectValidMovie(playFile(), 3);
}

TEST_F(Take, TrailingMarkersFollowTheLastFrame) {
    window->TrailingIn->setChecked(true);
    window->take().InTrailDistance = 5;
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    // The first frame is at position 0, so a distance of 5 puts the in point at 0 - 5 = -5; it is
    // not held at 0.
    EXPECT_EQ(window->take().InPoint, -5);
    EXPECT_EQ(window->take().OutPoint, 0);
    // The new distance counts from the next grab on. After ten frames the last is at 9 and the in
    // point at 9 - 2 = 7; one more frame moves both on by one, to 10 and 8.
    window->take().InTrailDistance = 2;
    for (int i = 1; i < 10; ++i) {
        QTest::mouseClick(window->NextButton, Qt::LeftButton);
    }
    EXPECT_EQ(window->take().FrameCount, 10);
    EXPECT_EQ(window->take().OutPoint, 9);
    EXPECT_EQ(window->take().InPoint, 7);
    EXPECT_EQ(window->take().NumPoint, 0); // not trailing
    QTest::mouseClick(window->NextButton, Qt::LeftButton);
    EXPECT_EQ(window->take().InPoint, 8);
    EXPECT_EQ(window->take().OutPoint, 10);
}

TEST_F(Take, DoneWithCancelLeavesNeitherWorkingFile) {
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    ASSERT_TRUE(QFile::exists(playFile()));
    // No answer is queued, which the dialog recorder gives as a cancel.
    QTest::mouseClick(window->CloseButton, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].title, QStringLiteral("Save File As"));
    EXPECT_EQ(dialogs.shown()[0].filter, QStringLiteral("avi|*.avi"));
    EXPECT_EQ(dialogs.shown()[0].defaultExt, QStringLiteral("avi"));
    EXPECT_FALSE(QFile::exists(playFile()));
    EXPECT_FALSE(QFile::exists(captureFile()));
    // Discarded into the desktop's trash, with the trash's note of where it came from.
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
    const QStringList files = QDir(trash + QStringLiteral("/files")).entryList(QDir::Files);
    // The name is read from the folder rather than assumed, since a trash may rename what it takes
    // in.
    ASSERT_EQ(files.size(), 1);
    expectValidMovie(trash + QStringLiteral("/files/") + files[0], 1);
    const QByteArray info =
        readAll(trash + QStringLiteral("/info/") + files[0] + QStringLiteral(".trashinfo"));
    // The note's path is percent-encoded by the trash standard, so this comparison with the plain
    // path holds only while the scratch folder's path has no characters that need escaping.
    EXPECT_TRUE(info.contains("Path=" + QFile::encodeName(playFile()))) << info.toStdString();
    // Emptied again, because the count of one above would not hold if an earlier movie were still
    // there.
    QDir(trash).removeRecursively();
    EXPECT_TRUE(window->OpenButton->isVisible());
    EXPECT_FALSE(window->CloseButton->isEnabled());
    EXPECT_EQ(window->LengthLabel->text(), QStringLiteral("+0"));
    EXPECT_TRUE(window->LoadPalette->isEnabled());
    EXPECT_TRUE(window->Reconnect->isEnabled());
    EXPECT_FALSE(window->MciPlayButton->isEnabled());
}

// A save that fails says why and asks again; the take ends only once the movie is saved.
TEST_F(Take, DoneSavesUnderTheChosenNameAndNeverReplacesAFile) {
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    QTest::mouseClick(window->NextButton, Qt::LeftButton);
    const QString kept = drive.hostPath(QStringLiteral("kept.avi"));
    QFile existing(kept);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("an older take");
    existing.close();
    const QString saved = drive.hostPath(QStringLiteral("take one.avi"));
    // The first answer names the file that exists and the second a free name, so a single press of
    // Done goes through the refusal, its box and the second dialog.
    dialogs.queueAnswer(kept);
    dialogs.queueAnswer(saved);
    QTest::mouseClick(window->CloseButton, Qt::LeftButton);
    EXPECT_EQ(readAll(kept), QByteArray("an older take"));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("File exists")))
        << boxes.shown()[0].text.toStdString();
    EXPECT_EQ(dialogs.shown().size(), 2u) << "the dialog opens again";
    expectValidMovie(saved, 2);
    EXPECT_FALSE(QFile::exists(playFile()));
}

TEST_F(Take, TheSaveDialogRefusesTheWorkingFilesOwnNames) {
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    // Three refused names and then a good one, all answered within one press of Done: each refusal
    // says its box and asks again.
    for (const char* name : {"cx104.tmp", "cx103.avi", "kadrino.lock"}) {
        dialogs.queueAnswer(drive.hostPath(QString::fromLatin1(name)));
    }
    const QString saved = drive.hostPath(QStringLiteral("take.avi"));
    dialogs.queueAnswer(saved);
    QTest::mouseClick(window->CloseButton, Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 3u);
    for (const auto& box : boxes.shown()) {
        EXPECT_TRUE(box.text.contains(QStringLiteral("Kadrino's own working files")))
            << box.text.toStdString();
    }
    expectValidMovie(saved, 1);
    EXPECT_FALSE(QFile::exists(playFile()));
    EXPECT_FALSE(QFile::exists(captureFile()));
}

TEST_F(Take, StartKeepsAnUnfinishedMovieAndSaysWhere) {
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    QTest::mouseClick(window->NextButton, Qt::LeftButton);
    // The program ends during the take: the movie stays on the scratch drive.
    video.reset();
    // The video window went first because it was given this window's take and hooks that call into
    // this window; the other order would leave it pointing at objects already gone.
    window.reset();
    capture::ResetCaptureDriverModule();
    ASSERT_TRUE(QFile::exists(playFile()));
    // A second start of the program over the same scratch folder, where the two-frame movie still
    // has its working name. Opening alone does not move it; the test looks for the rescue after
    // Start.
    open();
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 1u);
    const QString text = boxes.shown()[0].text;
    EXPECT_TRUE(text.contains(QStringLiteral("2 frames"))) << text.toStdString();
    const QStringList rescued =
        QDir(drive.folder()).entryList({QStringLiteral("cx103-unfinished-*.avi")});
    ASSERT_EQ(rescued.size(), 1);
    EXPECT_TRUE(text.contains(rescued[0])) << text.toStdString();
    // The rescued copy must be a whole movie with counts and index in order, not only the old
    // bytes under another name.
    expectValidMovie(drive.hostPath(rescued[0]), 2);
    expectValidMovie(playFile(), 1); // the new take
}

// Another program's movie under the working name is neither a torn header nor a take of ours.
TEST_F(Take, StartKeepsAnotherProgramsMovieUnchangedAndSaysSo) {
    // A real ten-frame AVI file, readable as a movie but not laid out as a take's, so that only a
    // check of its origin can tell them apart.
    const auto made = testsupport::runTool(
        QStringLiteral("ffmpeg"),
        QStringLiteral(
            "-v error -f lavfi -i testsrc=size=96x72:rate=10 -frames:v 10 -c:v mjpeg -y %1")
            .arg(playFile())
            .split(QLatin1Char(' ')));
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const QByteArray theirs = readAll(playFile());
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 1u);
    const QString text = boxes.shown()[0].text;
    EXPECT_TRUE(text.contains(QStringLiteral("not a movie of Kadrino's takes")))
        << text.toStdString();
    const QStringList aside =
        QDir(drive.folder()).entryList({QStringLiteral("cx103-unfinished-*.avi")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(text.contains(aside[0])) << text.toStdString();
    // Compared byte for byte: a movie of another program is moved aside and must not be repaired
    // or have its header rewritten.
    EXPECT_EQ(readAll(drive.hostPath(aside[0])), theirs);
    expectValidMovie(playFile(), 1); // the new take
}

TEST_F(Take, WithoutADriverStartSaysCaptureIsDisabled) {
    video.reset();
    window.reset();
    capture::ResetCaptureDriverModule();
    // An empty map gives a registry with no drivers. It has to be in place before the windows
    // open, since opening is when the connection is tried.
    testsupport::ScriptedRegistry none(std::map<int, testsupport::DriverScript>{});
    open();
    // Drops whatever was said while opening, so the one box counted below is Start's.
    boxes.clear();
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("Video capture is disabled")))
        << boxes.shown()[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(playFile()));
    EXPECT_TRUE(window->OpenButton->isVisible());
    EXPECT_FALSE(window->CloseButton->isEnabled());
    EXPECT_TRUE(window->LoadPalette->isEnabled());
}

TEST_F(Take, AGrabAtMaxFramesCapturesNothing) {
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    // The limit is set by hand instead of grabbing a million frames. The movie on the disk still
    // holds one frame, so the count is all that this test can check.
    window->take().FrameCount = take::MaxFrames;
    QTest::mouseClick(window->NextButton, Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("1000000")))
        << boxes.shown()[0].text.toStdString();
    EXPECT_EQ(window->take().FrameCount, take::MaxFrames);
    EXPECT_FALSE(window->take().Grabbing);
}

namespace {

// A take on a small tmpfs, which the test fills and frees.
class TakeOnSmallDisk : public Take {
protected:
    // Replaces the base's SetUp, so drive c must point at the tmpfs before open() starts using it.
    // The inherited scratch drive still exists, and playFile() and captureFile() still ask it for
    // their paths; tests here must use hostPath() for files on the small disk.
    void SetUp() override {
        if (!disk.valid()) {
            // After a skip the test's body does not run but TearDown does, and close() then resets
            // pointers that are still empty.
            GTEST_SKIP() << "mounting a tmpfs needs root";
        }
        fs::DriveTable::instance().setDrive('c', disk.path());
        open();
    }
    QString hostPath(const QString& name) const { return disk.path() + QLatin1Char('/') + name; }
    // To the last byte: nothing more, not even a page for a short note, fits.
    void fill() {
        QFile filler(hostPath(QStringLiteral("filler")));
        // Unbuffered, so each write's result is the file system's own answer. With a buffer a
        // write could succeed here and fail later, and the loops would not know when the disk is
        // full.
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        // Large blocks fill most of the disk quickly, then smaller ones take up what a larger one
        // no longer fits into, down to single bytes. Each loop ends at the first write that fails
        // or falls short.
        for (const qsizetype size : {65536, 512, 1}) {
            const QByteArray block(size, 'x');
            while (filler.write(block) == block.size()) {
            }
        }
    }

    testsupport::TmpfsMount disk{QStringLiteral("4m")};
};

} // namespace

TEST_F(TakeOnSmallDisk, AFullDiskEndsTheGrabAndTheMovieKeepsEveryEarlierFrame) {
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    QTest::mouseClick(window->NextButton, Qt::LeftButton);
    ASSERT_EQ(window->take().FrameCount, 2);
    // Filled only after two good grabs, so there are earlier frames that the failed one could
    // damage.
    fill();
    QTest::mouseClick(window->NextButton, Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 1u);
    // The capture driver was the first to meet the full disk; its reason is in the report.
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("No space left on device")))
        << boxes.shown()[0].text.toStdString();
    EXPECT_EQ(window->take().FrameCount, 2);
    EXPECT_EQ(window->LengthLabel->text(), QStringLiteral("+2"));
    EXPECT_FALSE(window->take().Grabbing);
    EXPECT_TRUE(window->OnionButton->isEnabled());
    // Checked while the disk is still full: the movie must be valid at once and not only after a
    // later grab has mended it.
    expectValidMovie(hostPath(QStringLiteral("cx103.avi")), 2);
    // With room again the same take goes on. The failed grab must therefore have left the offsets
    // and the capture file in a state that the next one can continue from.
    QFile::remove(hostPath(QStringLiteral("filler")));
    QTest::mouseClick(window->NextButton, Qt::LeftButton);
    EXPECT_EQ(window->take().FrameCount, 3);
    expectValidMovie(hostPath(QStringLiteral("cx103.avi")), 3);
}

TEST_F(TakeOnSmallDisk, AReadOnlyScratchDriveEndsTheGrabAndTheMovieKeepsEveryEarlierFrame) {
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    // The folder made read-only over itself: files opened from now on cannot be written.
    const QByteArray point = QFile::encodeName(disk.path());
    // Two calls are needed, because Linux ignores the read-only flag on the call that makes a bind
    // mount; only the remount applies it.
    ASSERT_EQ(::mount(point.constData(), point.constData(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(
        ::mount(nullptr, point.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    QTest::mouseClick(window->NextButton, Qt::LeftButton);
    // Uncovers the writable folder again. A plain unmount fails while a file is open on the mount,
    // so this also requires that the failed grab kept none open there.
    ASSERT_EQ(::umount2(point.constData(), 0), 0);
    ASSERT_FALSE(boxes.shown().empty());
    EXPECT_EQ(window->take().FrameCount, 1);
    expectValidMovie(hostPath(QStringLiteral("cx103.avi")), 1);
    // The take was not ended by the failure: the next grab adds the second frame to the same
    // movie.
    QTest::mouseClick(window->NextButton, Qt::LeftButton);
    EXPECT_EQ(window->take().FrameCount, 2);
    expectValidMovie(hostPath(QStringLiteral("cx103.avi")), 2);
}

TEST_F(Take, ARemovedScratchFolderEndsTheGrabWithAClearMessage) {
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    QDir(drive.folder()).removeRecursively();
    QTest::mouseClick(window->NextButton, Qt::LeftButton);
    ASSERT_FALSE(boxes.shown().empty());
    // The part that both working files' names share, so the message may name either, whichever the
    // grab meets first.
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("cx10")))
        << boxes.shown()[0].text.toStdString();
    EXPECT_EQ(window->take().FrameCount, 1);
    EXPECT_FALSE(window->take().Grabbing);
}

// Another program holds the scratch folder: this one says so, starts no take and leaves the
// working files as they are.
// Cancel where the trash of the scratch drive cannot take the movie, its info folder read-only
// or its file system full: the usual delete question comes after a bounded number of steps.
TEST_F(TakeOnSmallDisk, CancelWhereTheTrashCannotTakeTheMovieAsksBeforeDeleting) {
    // The tmpfs is a file system of its own, and this is the name the desktop's trash standard
    // gives a user's trash at the top of such a volume.
    const QString trash = hostPath(QStringLiteral(".Trash-%1").arg(::getuid()));
    // Each holds what it changed until Done has run.
    const std::function<std::shared_ptr<void>()> cases[] = {
        [&]() -> std::shared_ptr<void> {
            EXPECT_TRUE(QDir().mkpath(trash + QStringLiteral("/info")));
            EXPECT_TRUE(QDir().mkpath(trash + QStringLiteral("/files")));
            // Trash needs a note in info for each file it takes. With that folder read-only, the
            // files folder alone is not enough.
            auto readOnly =
                std::make_shared<testsupport::ReadOnlyFolder>(trash + QStringLiteral("/info"));
            EXPECT_TRUE(readOnly->valid());
            return readOnly;
        },
        [&]() -> std::shared_ptr<void> {
            // Clears away the first case's trash, so that this case fails for want of space and
            // not because of folders already there.
            QDir(trash).removeRecursively();
            // Held open, the capture file keeps its pages when Done deletes it.
            auto capture = std::make_shared<QFile>(hostPath(QStringLiteral("cx104.tmp")));
            EXPECT_TRUE(capture->open(QIODevice::ReadOnly));
            fill();
            return capture;
        },
    };
    for (const auto& prepare : cases) {
        // Each case needs a take of its own, since Done ends it. The obstacle is set up after
        // Start, which has to be able to create and write its files.
        QTest::mouseClick(window->OpenButton, Qt::LeftButton);
        boxes.clear();
        const std::shared_ptr<void> held = prepare();
        boxes.queueAnswer(win::IDYES);
        // Counts the kernel calls made by Done alone. A search for a free name in the trash that
        // went on after every failure would run past the limit instead of reaching the question.
        const std::uint64_t callsBefore = fs::KernelCalls();
        QTest::mouseClick(window->CloseButton, Qt::LeftButton);
        EXPECT_LT(fs::KernelCalls() - callsBefore, 1000u) << "a bounded number of steps";
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("There is no trash")))
            << boxes.shown()[0].text.toStdString();
        EXPECT_FALSE(QFile::exists(hostPath(QStringLiteral("cx103.avi")))) << "deleted on Yes";
        EXPECT_TRUE(window->OpenButton->isVisible());
    }
    // Only the second case made this file; it goes after the loop, when both obstacles have been
    // released.
    QFile::remove(hostPath(QStringLiteral("filler")));
}

TEST_F(Take, AScratchFolderInUseByAnotherProgramIsLeftAlone) {
    const QPoint mainAt = window->pos();
    const QPoint videoAt = video->pos();
    video.reset();
    window.reset();
    capture::ResetCaptureDriverModule();
    // Stands in for the other program and must come before open(). Such a lock belongs to the
    // opened file and not to the process, so a second one is refused even within this test, and
    // the process named in the message is this one.
    auto other = fs::FolderLock::Acquire(QStringLiteral("c:"));
    ASSERT_TRUE(other);
    // Contents that no take would write, so that any change, truncation or deletion shows at the
    // end.
    for (const QString& name : {playFile(), captureFile()}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the other program's");
    }
    boxes.clear();
    open();
    ASSERT_EQ(boxes.shown().size(), 1u) << boxes.shown().back().text.toStdString();
    EXPECT_TRUE(boxes.shown()[0].text.contains(
        QStringLiteral("Another Kadrino (process %1) is using the scratch folder %2")
            .arg(QCoreApplication::applicationPid())
            .arg(drive.folder())))
        << boxes.shown()[0].text.toStdString();
    // Its windows stand below and right of where the other program's are, not over them.
    for (auto [now, was] : {std::pair{window->pos(), mainAt}, std::pair{video->pos(), videoAt}}) {
        // The windows opened earlier, while the lock was free, give the positions to compare with.
        EXPECT_GT(now.x(), was.x());
        EXPECT_GT(now.y(), was.y());
    }
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_TRUE(boxes.shown()[1].text.contains(QStringLiteral("no take can start")))
        << boxes.shown()[1].text.toStdString();
    EXPECT_TRUE(window->OpenButton->isVisible());
    EXPECT_EQ(window->take().FrameCount, 0);
    // Closed here and not in TearDown, so that the files can be read after the windows' own
    // clean-up has run.
    video.reset();
    window.reset(); // the program's end deletes no working file either
    EXPECT_EQ(readAll(playFile()), QByteArray("the other program's"));
    EXPECT_EQ(readAll(captureFile()), QByteArray("the other program's"));
}

// A lock that the file system refuses is not another program's: its reason is named, once at
// the start and once at Start, and the camera connects all the same.
TEST_F(Take, ALockRefusedForAnotherReasonIsNamedAsItIs) {
    // Two errors that mean the lock could not be made at all, unlike the one for a lock that
    // somebody else holds.
    for (const int error : {ENOLCK, EOPNOTSUPP}) {
        const QString reason = QString::fromLocal8Bit(std::strerror(error));
        SCOPED_TRACE(reason.toStdString());
        video.reset();
        window.reset();
        capture::ResetCaptureDriverModule();
        boxes.clear();
        flockError = error;
        // The error is on only while the windows open. Start comes after locking works again and
        // still names the same reason, so the reason has to be kept from the opening.
        open();
        flockError = 0;
        QTest::mouseClick(window->OpenButton, Qt::LeftButton);
        ASSERT_EQ(boxes.shown().size(), 2u);
        for (const auto& box : boxes.shown()) {
            EXPECT_TRUE(box.text.contains(reason)) << box.text.toStdString();
            EXPECT_FALSE(box.text.contains(QStringLiteral("Another Kadrino")));
            // A refused lock must not be reported as a camera that failed to connect.
            EXPECT_FALSE(box.text.contains(QStringLiteral("camera")));
        }
        EXPECT_TRUE(window->OpenButton->isVisible());
        EXPECT_EQ(window->take().FrameCount, 0);
        EXPECT_FALSE(QFile::exists(playFile()));
    }
}

TEST_F(Take, StartBeforeTheCameraIsConnectedSaysSo) {
    video.reset();
    window.reset();
    capture::ResetCaptureDriverModule();
    // The video window is never made in this test, and its pointer stays empty until TearDown.
    window = std::make_unique<TZozuRazuva>(); // no video window yet: the link is not up
    window->show();
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("The camera is not connected yet")))
        << boxes.shown()[0].text.toStdString();
    EXPECT_FALSE(boxes.shown()[0].text.contains(QStringLiteral("Cannot open")));
    EXPECT_TRUE(window->OpenButton->isVisible());
}

// A leftover of 4 GB, nearly all of it a hole after its one frame: the rescue skips the hole
// instead of reading it, keeps the frame and the take starts.
TEST_F(Take, AHugeSparseLeftoverIsRescuedWithoutReadingItsHole) {
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    video.reset();
    window.reset();
    capture::ResetCaptureDriverModule();
    QFile leftover(playFile());
    ASSERT_TRUE(leftover.open(QIODevice::ReadWrite));
    // 4 times 2 to the 30th is 4294967296, one more than 32 bits can hold, so the rescue also has
    // to handle sizes in 64 bits. The shift is done on a 64-bit value for the same reason. Growing
    // the file this way writes no data, which leaves the hole.
    ASSERT_TRUE(leftover.resize(std::int64_t{4} << 30));
    leftover.close();
    open();
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("of 1 frame from")))
        << boxes.shown()[0].text.toStdString();
    const QStringList rescued =
        QDir(drive.folder()).entryList({QStringLiteral("cx103-unfinished-*.avi")});
    ASSERT_EQ(rescued.size(), 1);
    // The index must follow the one frame directly at the end of the file, so the rescued copy
    // cannot have kept the hole.
    expectValidMovie(drive.hostPath(rescued[0]), 1);
    expectValidMovie(playFile(), 1);
}

TEST_F(Take, WithoutATrashCancelAsksBeforeDeleting) {
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    // A plain file where a folder is needed: nothing can be created below it, so the trash under
    // this data folder cannot be made, whoever runs the test.
    const QString blocker = drive.hostPath(QStringLiteral("not a folder"));
    QFile(blocker).open(QIODevice::WriteOnly);
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker + QStringLiteral("/data")));
    const QString cwd = QDir::currentPath();
    // A trash made by mistake under a relative path would land in the current folder. An empty
    // folder of its own makes that visible.
    QTemporaryDir elsewhere;
    QDir::setCurrent(elsewhere.path());
    // Only the first question has a queued answer, No. The dialog is then cancelled a second time,
    // and the second question, with nothing queued, counts as Yes.
    boxes.queueAnswer(win::IDNO);
    QTest::mouseClick(window->CloseButton, Qt::LeftButton);
    // The folder and the variable are put back before the checks, because a failed ASSERT leaves
    // the test at once and later tests would inherit them.
    QDir::setCurrent(cwd);
    qputenv("XDG_DATA_HOME", data);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "no stray trash left behind";
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("There is no trash")))
        << boxes.shown()[0].text.toStdString();
    EXPECT_EQ(dialogs.shown().size(), 2u) << "No keeps the take and asks for a name again";
    EXPECT_FALSE(QFile::exists(playFile())) << "deleted on the second Yes";
}

// The capture driver's file removed, or replaced by another file, during a take: the next grab
// opens it again the way Start does and the take goes on.
TEST_F(Take, ACaptureFileRemovedOrReplacedDuringATakeIsOpenedAgain) {
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    const std::function<void()> cases[] = {
        [&] { QFile::remove(captureFile()); },
        [&] {
            // Removed first, so the new file is another one under the same name. Writing into the
            // old file would change its contents but not which file the name leads to.
            QFile::remove(captureFile());
            QFile other(captureFile());
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write(QByteArray(4096, 'x'));
        },
    };
    int frames = 1;
    for (const auto& change : cases) {
        change();
        // The first grab has to notice the change and open the file again; the second shows that
        // the reopened file goes on working. The count runs 1, 3, 5 over the two cases.
        QTest::mouseClick(window->NextButton, Qt::LeftButton);
        QTest::mouseClick(window->NextButton, Qt::LeftButton);
        frames += 2;
        ASSERT_TRUE(boxes.shown().empty()) << boxes.shown().front().text.toStdString();
        EXPECT_EQ(window->take().FrameCount, frames);
        expectValidMovie(playFile(), frames);
        // Decoding the frames catches picture data read from the wrong place in the new capture
        // file, which the header counts and the index would not show.
        EXPECT_EQ(testsupport::ffmpegDecodeErrors(playFile()), QString());
    }
}

// A file renamed over the movie in the middle of a take: the grab writes nothing and says so,
// the other file stays as it is, and Done saves the take's frames from the movie it still holds.
TEST_F(Take, AMovieReplacedDuringATakeIsNotWrittenAndDoneSavesItsFrames) {
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    QTest::mouseClick(window->NextButton, Qt::LeftButton);
    // The two-frame movie as it was before the swap, to compare with what Done saves.
    const QByteArray movie = readAll(playFile());
    const QByteArray theirs("another program's file");
    const QString other = drive.hostPath(QStringLiteral("other"));
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(theirs);
    }
    // QFile::rename does not replace an existing file, so the name is freed first. The program
    // still has the removed movie open, and its data lasts as long as that.
    ASSERT_TRUE(QFile::remove(playFile()));
    ASSERT_TRUE(QFile::rename(other, playFile()));
    QTest::mouseClick(window->NextButton, Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 1u);
    const QString refused = boxes.shown()[0].text;
    for (const char* part : {"Frame 3 was not added", "replaced by another file",
                             "nothing was written to it", "press Done"}) {
        EXPECT_TRUE(refused.contains(QLatin1String(part))) << refused.toStdString();
    }
    EXPECT_EQ(window->take().FrameCount, 2);
    EXPECT_EQ(readAll(playFile()), theirs);
    const QString saved = drive.hostPath(QStringLiteral("saved.avi"));
    dialogs.queueAnswer(saved);
    QTest::mouseClick(window->CloseButton, Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 2u);
    const QString kept = boxes.shown()[1].text;
    EXPECT_TRUE(kept.contains(QStringLiteral("leads to another file now"))) << kept.toStdString();
    EXPECT_TRUE(kept.contains(QStringLiteral("movie of 2 frames was kept as")))
        << kept.toStdString();
    // Equal byte for byte, so neither the refused grab nor the saving changed the movie that was
    // still held.
    EXPECT_EQ(readAll(saved), movie);
    expectValidMovie(saved, 2);
    EXPECT_EQ(readAll(playFile()), theirs) << "the other file stays as it is";
    // No helper file with this name pattern may be left in the scratch folder after the save.
    EXPECT_EQ(QDir(drive.folder()).entryList({QStringLiteral("cx103-take-*")}), QStringList());
}

TEST_F(Take, ACaptureFileThatCannotBeOpenedAgainSaysToPressDone) {
    QTest::mouseClick(window->OpenButton, Qt::LeftButton);
    QFile::remove(captureFile());
    // A folder under the capture file's name cannot be opened for writing, and deleting it as a
    // file fails too, so opening again has no way to succeed.
    ASSERT_TRUE(QDir().mkdir(captureFile()));
    QTest::mouseClick(window->NextButton, Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("Press Done to keep the 1 frame")))
        << boxes.shown()[0].text.toStdString();
    // The frame already in the movie counts and stays valid, which is what the message promises to
    // whoever presses Done.
    EXPECT_EQ(window->take().FrameCount, 1);
    expectValidMovie(playFile(), 1);
    QDir().rmdir(captureFile());
}
