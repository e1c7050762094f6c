// What a power cut leaves of a take. The file operations of a real take (a leftover rescued at
// Start, a few grabs, Done's save into another folder) are recorded through the file layer and
// replayed as the disk would keep them after a cut at each operation: a file's data as its last
// sync left it plus any subset of its later page writes, and a name created, moved or deleted
// only once its folder was synced. In every such state the rescue must find each grab that had
// returned, with its bytes, in a valid movie, and the movie must be under one of its names.

#include "movie/EditJournal.h"
#include "movie/MovieParts.h"
#include "movie/MovieScan.h"
#include "movie/MovieTestSupport.h"
#include "movie/PowerCutDisk.h"
#include "movie/UnfinishedMovie.h"
#include "platform/fs/DriveTable.h"
#include "platform/fs/File.h"
#include "platform/fs/Paths.h"
#include "support/ExternalTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

using namespace movietest;

namespace {

const QDateTime Crash(QDate(2026, 12, 20), QTime(14, 15, 42));

struct Grab {
    std::size_t events;             // recorded before it returned
    std::vector<QByteArray> chunks; // every frame's chunk once it had returned
};

struct Recording {
    QByteArray leftover;
    QString asideHost;
    std::vector<fs::FileEvent> events;
    std::vector<Grab> grabs;
};

// A leftover of one frame rescued at Start, then `grabs` grabs and Done's save, recorded.
Recording recordTake(Take& take, const QString& saved, int grabs,
                     const movie::PartLimits& limits = {}) {
    Recording r;
    TinyCapture tiny(take.state->CaptureFile, {64, 48}); // frames over three pages
    take.useCapture(tiny.operations());
    take.assembly->SetPartLimits(limits);
    take.start();
    take.grab();
    tiny.operations().close();
    r.leftover = take.playBytes();
    QFile::remove(take.captureHost());

    fs::SetEventObserver([&](const fs::FileEvent& e) { r.events.push_back(e); });
    const auto rescued = movie::RescueUnfinishedMovie(take.state->PlayFile, Crash);
    EXPECT_TRUE(rescued);
    r.asideHost = rescued ? fs::HostPath(rescued->movedTo) : QString();
    take.start();
    for (int i = 0; i < grabs; ++i) {
        take.grab();
        Grab g{r.events.size(), {}};
        for (const auto& f : take::TakeFrames(*take.state)) {
            g.chunks.push_back(chunkBytes(take.playBytes(), f));
        }
        r.grabs.push_back(g);
    }
    tiny.operations().close();
    fs::DeleteFile(take.state->CaptureFile);
    fs::RenameFile(take.state->PlayFile, saved);
    fs::SetEventObserver({});
    return r;
}

// Replays the recording cut at each operation and checks what the next Start finds: the
// leftover and the movie under one of their names, every returned grab in a complete movie.
void expectEveryReturnedGrabSurvives(Take& take, const testsupport::ScratchDrive& saves,
                                     const Recording& r) {
    const QString playHost = take.playHost(); // before drive c points at the replays
    const QString copyHost = fs::HostPath(movie::CompactCopyFor(take.state->PlayFile));
    const QString scratchHost = take.drive.folder();
    std::mt19937 random(13);
    QTemporaryDir replay;
    Disk disk;
    const int leftoverInode = disk.seed(playHost, r.leftover);
    for (std::size_t cut = 0; cut <= r.events.size(); ++cut) {
        if (cut > 0) {
            disk.apply(r.events[cut - 1]);
        }
        // The movie's file, and the wider copy that replaces it when the take passes its
        // first part.
        std::set<int> movieInodes;
        for (const QString& path : {playHost, copyHost}) {
            if (disk.created.count(path)) {
                movieInodes.insert(disk.created[path]);
            }
        }
        const Grab* returned = nullptr;
        for (const Grab& g : r.grabs) {
            if (g.events <= cut) {
                returned = &g;
            }
        }
        // Nothing, everything, everything but one page, and random states since the last syncs.
        const auto torn = disk.pendingPages();
        const int variants = 2 + static_cast<int>(torn.size()) + 6;
        for (int variant = 0; variant < variants; ++variant) {
            SCOPED_TRACE(testing::Message()
                         << "cut at operation " << cut << ", variant " << variant);
            const auto state = disk.afterCut([&](int id, qsizetype page, std::size_t writes) {
                if (variant < 2) {
                    return variant == 0 ? std::size_t{0} : writes;
                }
                if (variant < 2 + static_cast<int>(torn.size())) {
                    return torn[variant - 2] == std::pair(id, page) ? std::size_t{0} : writes;
                }
                return static_cast<std::size_t>(random() % (writes + 1));
            });
            std::set<int> named;
            for (const auto& [dir, files] : state) {
                for (const auto& [file, content] : files) {
                    named.insert(content.first);
                }
            }
            ASSERT_TRUE(named.count(leftoverInode)) << "the leftover is under one of its names";
            if (!returned) {
                continue;
            }

            // The scratch folder as the next Start finds it, and the saved movie if it is there.
            const QString scratch = replay.filePath(QStringLiteral("c"));
            QDir(scratch).removeRecursively();
            QDir().mkpath(scratch);
            fs::DriveTable::instance().setDrive('c', scratch);
            QString movie;
            bool movieNamed = false;
            for (const auto& [dir, files] : state) {
                for (const auto& [file, content] : files) {
                    const bool ofMovie = movieInodes.count(content.first) > 0;
                    if (ofMovie && dir == saves.folder()) {
                        movie = replay.filePath(QStringLiteral("saved.avi"));
                        writeHostFile(movie, content.second);
                    } else if (dir == scratchHost) {
                        writeHostFile(scratch + QLatin1Char('/') + file, content.second);
                    }
                    movieNamed = movieNamed || (ofMovie && file != QLatin1String("cx106.tmp"));
                }
            }
            ASSERT_TRUE(movieNamed) << "the movie is under one of its names";
            if (movie.isEmpty()) {
                const auto again =
                    movie::RescueUnfinishedMovie(QStringLiteral("c:\\cx103.avi"), Crash);
                ASSERT_TRUE(again);
                ASSERT_FALSE(again->movedTo.isEmpty());
                movie = fs::HostPath(again->movedTo);
            }
            const auto chunks = completeMovieChunks(movie);
            ASSERT_TRUE(chunks) << "a complete movie";
            // The grabs that had returned, and no torn frame of the grab that had not.
            const Grab& all = r.grabs.back();
            ASSERT_GE(chunks->size(), returned->chunks.size());
            ASSERT_LE(chunks->size(), all.chunks.size());
            for (std::size_t i = 0; i < chunks->size(); ++i) {
                ASSERT_EQ((*chunks)[i], all.chunks[i]) << "frame " << i;
            }
            if (variant == variants - 1) {
                EXPECT_EQ(testsupport::ffprobeFrameCount(movie), static_cast<int>(chunks->size()));
            }
        }
    }
    fs::DriveTable::instance().setDrive('c', scratchHost);
    EXPECT_EQ(readHostFile(r.asideHost), r.leftover);
}

} // namespace

TEST(PowerCut, EveryReturnedGrabSurvivesACutAtAnyOperation) {
    Take take;
    testsupport::ScratchDrive saves('e');
    const Recording r = recordTake(take, saves.hostPath(QStringLiteral("take.avi")), 3);
    ASSERT_GT(r.events.size(), 20u);
    expectEveryReturnedGrabSurvives(take, saves, r);
}

// Parts of two frames: the last grab of the first part, the grab that widens the movie and
// begins the first AVIX part, a grab inside it, and the first grab of the next part.
TEST(PowerCut, EveryReturnedGrabSurvivesACutAcrossThePartBoundaries) {
    Take take;
    testsupport::ScratchDrive saves('e');
    const QString saved = saves.hostPath(QStringLiteral("take.avi"));
    const Recording r = recordTake(take, saved, 5, smallParts(2));
    fs::File movie = fs::File::OpenRead(saved);
    const auto header = movie::FindMovieHeader(movie);
    ASSERT_TRUE(header && header->superIndex > 0) << "the take went past its first part";
    const auto parts = movie::ReadPartedMovie(movie, *header);
    ASSERT_TRUE(parts && parts->complete);
    ASSERT_EQ(parts->parts.size(), 2u);
    movie.Close();
    expectEveryReturnedGrabSurvives(take, saves, r);
}
