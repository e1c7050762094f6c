// Takes that go on past the first part of their movie: the widening, the AVIX parts, and what
// every reader makes of the movie after each grab.

#include "movie/EditJournal.h"
#include "movie/MovieParts.h"
#include "movie/MovieScan.h"
#include "movie/MovieTestSupport.h"
#include "movie/NumberedTake.h"
#include "movie/PlayFileAssembly.h"
#include "movie/TakeEdits.h"
#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/fs/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace movietest;

TEST(LongTake,
     FortyThousandFramesPassTheFirstPartAndEveryReaderPlaysEachOfThemBeforeAndAfterEdits) {
    NumberedTake t(movie::FrameFlush::Off);
    for (int i = 0; i < 40000; ++i) {
        t.take.grab();
    }
    ASSERT_EQ(t.take.state->FrameCount, 40000);
    EXPECT_TRUE(t.take.assembly->PastFirstPart());
    const QByteArray head = t.take.playBytes().left(512);
    EXPECT_EQ(le32(head, 48), 32000u) << "readers of AVI 1.0 play the first part alone";
    EXPECT_EQ(le32(head, 140), 40000u) << "the stream's length counts every part";
    expectEveryReaderPlays(t.take.playHost(), t.frames());
    expectTheRescueFindsItWhole(*t.take.state);

    // Frames deleted in both parts, then the newest moved to the front: every other frame is
    // copied after it, into parts of their own.
    movie::TakeEdits edits(*t.take.state, *t.take.assembly);
    edits.DeleteFrames(34000, 34099);
    edits.DeleteFrames(100, 199);
    edits.MoveFrames(39799, 39799, 0);
    std::vector<QByteArray> f = t.frames();
    f.erase(f.begin() + 34000, f.begin() + 34100);
    f.erase(f.begin() + 100, f.begin() + 200);
    std::rotate(f.begin(), f.end() - 1, f.end());
    ASSERT_EQ(t.take.state->FrameCount, 39800);
    EXPECT_EQ(le32(t.take.playBytes().left(512), 48), 0u) << "the first part's frames all moved";
    expectEveryReaderPlays(t.take.playHost(), f);
    expectTheRescueFindsItWhole(*t.take.state);
}

// Parts of a few frames: the widening after the sixth, then a part every four frames.
TEST(LongTake, EveryReaderPlaysEveryFrameAfterEachGrabAcrossThePartBoundaries) {
    NumberedTake t(movie::FrameFlush::On, {6, movie::FirstPartBytes, 4, movie::PartBytes});
    for (int i = 0; i < 5; ++i) {
        t.take.grab();
    }
    const QByteArray small = t.take.playBytes();
    EXPECT_TRUE(MatchesTake(small, *t.take.state)) << "a first part alone is the movie of old";
    for (int n = 6; n <= 16; ++n) {
        SCOPED_TRACE(n);
        t.take.grab();
        EXPECT_EQ(t.take.assembly->PastFirstPart(), n > 6);
        expectEveryReaderPlays(t.take.playHost(), t.frames());
        if (n > 6) {
            expectTheRescueFindsItWhole(*t.take.state);
        }
    }
    const QByteArray movie = t.take.playBytes();
    const take::FrameIndexEntry& eleventh = t.take.state->FrameIndex[10];
    EXPECT_EQ(movie.mid(eleventh.offset - movie::PartHeadBytes(4), 4), QByteArray("RIFF"))
        << "frame 11 begins the second AVIX part";
}

TEST(LongTake, TheWideningMovesEveryOffsetTheEditsHoldAndEndsTheirHistory) {
    NumberedTake t(movie::FrameFlush::On, {4, movie::FirstPartBytes, 4, movie::PartBytes});
    auto& s = *t.take.state;
    for (int i = 0; i < 3; ++i) {
        t.take.grab();
    }
    movie::TakeEdits edits(s, *t.take.assembly);
    std::int64_t moved = 0;
    t.take.assembly->SetWidened([&](std::int64_t shift) {
        edits.FollowWidening(shift);
        moved = shift;
    });
    edits.DuplicateFrame(0, 1); // the take is frames 1 1 2 3, the last three copies
    ASSERT_EQ(s.FrameCount, 4);
    const std::int64_t original = s.FrameIndex[0].offset;
    const std::int64_t copy = s.FrameIndex[1].offset;
    ASSERT_EQ(edits.FirstChunkOf(copy), original);
    const QString journal = fs::HostPath(movie::JournalFileFor(s.PlayFile));
    ASSERT_TRUE(QFile::exists(journal));

    t.take.grab(); // the fifth frame does not fit the first part
    ASSERT_TRUE(t.take.assembly->PastFirstPart());
    EXPECT_GT(moved, 0);
    EXPECT_EQ(moved % 512, 0);
    EXPECT_EQ(s.FrameIndex[0].offset, original + moved);
    EXPECT_EQ(edits.FirstChunkOf(s.FrameIndex[1].offset), s.FrameIndex[0].offset);
    EXPECT_FALSE(QFile::exists(journal)) << "the history named the old movie's offsets";
    EXPECT_FALSE(edits.CanUndo());
    EXPECT_FALSE(QFile::exists(fs::HostPath(movie::CompactCopyFor(s.PlayFile))));

    const std::vector<QByteArray> f = t.frames();
    expectEveryReaderPlays(t.take.playHost(), {f[0], f[0], f[1], f[2], f[3]});

    edits.DeleteFrames(0, 0); // the edits go on with a history of their own
    EXPECT_EQ(s.FrameCount, 4);
    EXPECT_TRUE(edits.CanUndo());
    EXPECT_EQ(readHostFile(journal).mid(4, 4), QByteArray("\x02\0\0\0", 4))
        << "a journal whose offsets reach past the first part";
    expectEveryReaderPlays(t.take.playHost(), {f[0], f[1], f[2], f[3]});
}

// A real limit on the file's size (as FAT32 has one at 4 GiB), in a child process of its own:
// the grab that would pass it is refused before it writes, and every reader plays the rest.
TEST(LongTake, AGrabThatWouldPassTheFileSizeLimitIsRefusedAndTheMovieKeepsItsFrames) {
    constexpr rlim_t Limit = 80 * 1024;
    NumberedTake t(movie::FrameFlush::On, {4, movie::FirstPartBytes, 4, movie::PartBytes});
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{Limit, Limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        t.take.assembly->CloseWorkingFiles(); // the movie is held again, under the limit
        t.take.assembly->HoldMovie();
        for (int i = 0; i < 200; ++i) {
            const QString refused = errorOf([&] { t.take.grab(); });
            if (!refused.isEmpty()) {
                const bool said = refused.contains(QStringLiteral("the largest file that the "
                                                                  "file system"));
                ::_exit(said ? t.take.state->FrameCount : 255);
            }
        }
        ::_exit(254);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int kept = WEXITSTATUS(status);
    ASSERT_GT(kept, 8) << "refused with another reason, or never";
    ASSERT_LT(kept, 200);
    const QByteArray movie = t.take.playBytes();
    EXPECT_LE(movie.size(), static_cast<qsizetype>(Limit));
    std::vector<QByteArray> f;
    for (int n = 0; n < kept; ++n) {
        f.push_back(numberedFrame(static_cast<std::uint32_t>(n) + 2));
    }
    expectEveryReaderPlays(t.take.playHost(), f);
    fs::File file = fs::File::OpenRead(t.take.state->PlayFile);
    const auto parted = movie::ReadPartedMovie(file, *movie::FindMovieHeader(file));
    ASSERT_TRUE(parted);
    EXPECT_TRUE(parted->complete) << "put back as it was before the refused grab";
}

// As Continue Take does it: the take read back from a movie past its first part, held, and
// grabbed on into a part of its own.
TEST(LongTake, ATakeGoesOnInAMovieThatWentPastItsFirstPart) {
    NumberedTake t(movie::FrameFlush::On, {4, movie::FirstPartBytes, 4, movie::PartBytes});
    auto& s = *t.take.state;
    for (int i = 0; i < 10; ++i) {
        t.take.grab(); // the first part of four, a part of four, one of two
    }
    t.take.assembly->CloseWorkingFiles();
    const auto taken = take::TakeFrames(s);
    const std::vector<take::FrameIndexEntry> frames(taken.begin(), taken.end());
    const std::int64_t end = s.PlayWriteOffset;
    s.FrameIndex.clear();
    s.FrameCount = 0;
    s.PlayWriteOffset = 0;
    QString why;
    const movie::EditHistory history =
        movie::LoadEditedTake(s.PlayFile, movie::JournalFileFor(s.PlayFile), s, &why);
    ASSERT_EQ(s.FrameCount, 10);
    EXPECT_EQ(s.PlayWriteOffset, end);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(s.FrameIndex[i].offset, frames[i].offset) << i;
        EXPECT_EQ(s.FrameIndex[i].size, frames[i].size) << i;
    }
    EXPECT_TRUE(history.done.empty());
    EXPECT_TRUE(why.contains(QStringLiteral("no edit journal"))) << why.toStdString();

    t.take.assembly->HoldMovie();
    EXPECT_TRUE(t.take.assembly->PastFirstPart());
    for (int i = 0; i < 4; ++i) {
        t.take.grab(); // the third part fills, a fourth begins
    }
    EXPECT_EQ(s.FrameCount, 14);
    expectEveryReaderPlays(t.take.playHost(), t.frames());
    expectTheRescueFindsItWhole(s);
}

TEST(LongTake, AMovieWhosePartsDoNotAgreeWithItsCountsDoesNotGoOn) {
    NumberedTake t(movie::FrameFlush::On, {4, movie::FirstPartBytes, 4, movie::PartBytes});
    for (int i = 0; i < 6; ++i) {
        t.take.grab();
    }
    t.take.assembly->CloseWorkingFiles();
    appendHostFile(t.take.playHost(), QByteArray(512, 'x')); // a torn grab's blocks
    EXPECT_FALSE(errorOf([&] {
                     movie::LoadEditedTake(t.take.state->PlayFile, QString(), *t.take.state);
                 }).isEmpty());
}

namespace {

struct FailedGrab {
    const char* name;
    int before; // frames grabbed before it, in parts of four
};

const FailedGrab FailedGrabs[] = {
    {"a grab inside an AVIX part", 5},
    {"a grab that begins a part", 8},
    {"the grab that widens the movie", 4},
};

struct FailedChange {
    const char* name;
    fs::FileEvent::Kind kind;
};

const FailedChange FailedChanges[] = {
    {"write", fs::FileEvent::Kind::Write},
    {"data sync", fs::FileEvent::Kind::DataSync},
    {"rename", fs::FileEvent::Kind::Rename},
    {"folder sync", fs::FileEvent::Kind::FolderSync},
};

// Whether the grab after `before` frames failed at the n-th change of that kind; if it did, the
// movie kept its frames, and three grabs after it are each in the movie.
bool failsAndGoesOn(const FailedGrab& grab, fs::FileEvent::Kind kind, int n) {
    NumberedTake t(movie::FrameFlush::On, {4, movie::FirstPartBytes, 4, movie::PartBytes});
    for (int i = 0; i < grab.before; ++i) {
        t.take.grab();
    }
    QString refused;
    {
        const QString movie = t.take.state->PlayFile;
        const FailingChange failing(
            {fs::HostPath(movie), fs::HostPath(movie::CompactCopyFor(movie))}, kind, n);
        refused = errorOf([&] { t.take.grab(); });
    }
    if (refused.isEmpty()) {
        return false;
    }
    EXPECT_TRUE(refused.contains(QStringLiteral("The movie keeps its %1 frames.").arg(grab.before)))
        << refused.toStdString();
    EXPECT_EQ(t.take.state->FrameCount, grab.before);
    for (int i = 0; i < 3; ++i) {
        const QString e = errorOf([&] { t.take.grab(); });
        EXPECT_TRUE(e.isEmpty()) << e.toStdString();
    }
    std::vector<QByteArray> f = t.frames();
    f.erase(f.begin() + grab.before); // the failed frame stays in the capture file only
    expectEveryReaderPlays(t.take.playHost(), f);
    expectTheRescueFindsItWhole(*t.take.state);
    return true;
}

} // namespace

// Each write, sync, rename and folder sync of a grab past the first part fails in turn.
TEST(LongTake, AGrabThatFailsAtAnyChangeToTheMovieLeavesItsFramesAndTheTakeGoesOn) {
    for (const FailedGrab& grab : FailedGrabs) {
        SCOPED_TRACE(grab.name);
        for (const FailedChange& change : FailedChanges) {
            int reached = 0;
            while (true) {
                SCOPED_TRACE(std::string(change.name) + " " + std::to_string(reached + 1));
                if (!failsAndGoesOn(grab, change.kind, reached + 1)) {
                    break;
                }
                ++reached;
            }
            const bool widens = grab.before == 4;
            const bool renames = change.kind == fs::FileEvent::Kind::Rename ||
                                 change.kind == fs::FileEvent::Kind::FolderSync;
            if (renames) {
                EXPECT_EQ(reached > 0, widens) << change.name;
            } else {
                EXPECT_GE(reached, 2) << change.name;
            }
        }
    }
}

namespace {
std::int64_t fullDisk(const QString&) { return 4096; }
std::int64_t roomyDisk(const QString&) { return std::int64_t{1} << 40; }
} // namespace

TEST(LongTake, ADiskWithoutRoomToWidenTheMovieRefusesTheGrabAndTheTakeGoesOnOnceItHasRoom) {
    NumberedTake t(movie::FrameFlush::On, {4, movie::FirstPartBytes, 4, movie::PartBytes});
    for (int i = 0; i < 4; ++i) {
        t.take.grab();
    }
    const QByteArray before = t.take.playBytes();
    t.take.assembly->SetFreeSpace(fullDisk);
    const QString refused = errorOf([&] { t.take.grab(); });
    EXPECT_TRUE(refused.contains(QStringLiteral("needs 1 MB free on the disk of")))
        << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("The movie keeps its 4 frames.")));
    EXPECT_FALSE(refused.contains(movie::CompactCopyFor(t.take.state->PlayFile)));
    EXPECT_FALSE(t.take.assembly->PastFirstPart());
    EXPECT_EQ(t.take.playBytes(), before);
    EXPECT_FALSE(QFile::exists(fs::HostPath(movie::CompactCopyFor(t.take.state->PlayFile))));

    t.take.assembly->SetFreeSpace(roomyDisk);
    t.take.grab();
    EXPECT_TRUE(t.take.assembly->PastFirstPart());
    std::vector<QByteArray> f = t.frames();
    f.erase(f.begin() + 4);
    expectEveryReaderPlays(t.take.playHost(), f);
}

// Capture files of a few frames each: the take passes parts of its movie as well.
TEST(LongTake, ATakeWhoseCaptureFileGrowsLargeStartsItAfreshAndKeepsEveryFrame) {
    constexpr std::int64_t Restart = 8 * 1024;
    NumberedTake t(movie::FrameFlush::On, {4, movie::FirstPartBytes, 4, movie::PartBytes});
    t.take.assembly->SetCaptureRestart(Restart);
    qint64 largest = 0;
    for (int i = 0; i < 40; ++i) {
        t.take.grab();
        largest = std::max(largest, QFileInfo(t.take.captureHost()).size());
    }
    EXPECT_EQ(t.take.state->FrameCount, 40);
    EXPECT_LT(largest, Restart + 1024) << "one frame of 768 bytes past the restart at most";
    EXPECT_GE(t.take.lines.count(QStringLiteral("Capture file grown large: starting it afresh.")),
              3);
    expectEveryReaderPlays(t.take.playHost(), t.frames());
    expectTheRescueFindsItWhole(*t.take.state);
}
