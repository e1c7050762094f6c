// What a power cut leaves of a take. The file operations of a real take (a leftover rescued at
// Start, a few grabs, Done's save into another folder) are recorded through the file layer and
// replayed as the disk would keep them after a cut at each operation: a file's data as its last
// sync left it plus any subset of its later page writes, and a name created, moved or deleted
// only once its folder was synced. In every such state the rescue must find each grab that had
// returned, with its bytes, in a valid movie, and the movie must be under one of its names.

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
    std::vector<take::FrameIndexEntry> frames;
};

} // namespace

TEST(PowerCut, EveryReturnedGrabSurvivesACutAtAnyOperation) {
    Take take;
    testsupport::ScratchDrive saves('e');
    TinyCapture tiny(take.state->CaptureFile, {64, 48}); // frames over three pages
    take.useCapture(tiny.operations());

    // A leftover of an earlier take, on the disk before the recording starts.
    take.start();
    take.grab();
    tiny.operations().close();
    const QByteArray leftover = take.playBytes();
    QFile::remove(take.captureHost());

    std::vector<fs::FileEvent> events;
    fs::SetEventObserver([&](const fs::FileEvent& e) { events.push_back(e); });
    const auto rescued = movie::RescueUnfinishedMovie(take.state->PlayFile, Crash);
    ASSERT_TRUE(rescued);
    const QString asideHost = fs::HostPath(rescued->movedTo);
    take.start();
    std::vector<Grab> grabs;
    for (int i = 0; i < 3; ++i) {
        take.grab();
        Grab g{events.size(), {}, {}};
        g.frames.assign(take.state->FrameIndex.begin(),
                        take.state->FrameIndex.begin() + take.state->FrameCount);
        for (const auto& f : g.frames) {
            g.chunks.push_back(chunkBytes(take.playBytes(), f));
        }
        grabs.push_back(g);
    }
    tiny.operations().close();
    fs::DeleteFile(take.state->CaptureFile);
    const QString saved = saves.hostPath(QStringLiteral("take.avi"));
    fs::RenameFile(take.state->PlayFile, saved);
    fs::SetEventObserver({});
    ASSERT_GT(events.size(), 20u);

    const QString playHost = take.playHost(); // before drive c points at the replays
    const QString scratchHost = take.drive.folder();
    std::mt19937 random(13);
    QTemporaryDir replay;
    Disk disk;
    const int leftoverInode = disk.seed(playHost, leftover);
    for (std::size_t cut = 0; cut <= events.size(); ++cut) {
        if (cut > 0) {
            disk.apply(events[cut - 1]);
        }
        const int movieInode = disk.created.count(playHost) ? disk.created[playHost] : -1;
        const Grab* returned = nullptr;
        for (const Grab& g : grabs) {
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
            ASSERT_TRUE(named.count(movieInode)) << "the movie is under one of its names";

            // The scratch folder as the next Start finds it, and the saved movie if it is there.
            const QString scratch = replay.filePath(QStringLiteral("c"));
            QDir(scratch).removeRecursively();
            QDir().mkpath(scratch);
            fs::DriveTable::instance().setDrive('c', scratch);
            QString movie;
            for (const auto& [dir, files] : state) {
                for (const auto& [file, content] : files) {
                    if (content.first == movieInode && dir == saves.folder()) {
                        movie = replay.filePath(QStringLiteral("saved.avi"));
                        writeHostFile(movie, content.second);
                    } else if (dir == scratchHost) {
                        writeHostFile(scratch + QLatin1Char('/') + file, content.second);
                    }
                }
            }
            if (movie.isEmpty()) {
                const auto again =
                    movie::RescueUnfinishedMovie(QStringLiteral("c:\\cx103.avi"), Crash);
                ASSERT_TRUE(again);
                ASSERT_FALSE(again->movedTo.isEmpty());
                movie = fs::HostPath(again->movedTo);
            }
            const QByteArray bytes = readHostFile(movie);
            ParsedMovie parsed;
            ASSERT_TRUE(IsCompleteMovie(bytes, &parsed));
            // The grabs that had returned, and no torn frame of the grab that had not.
            const Grab& all = grabs.back();
            ASSERT_GE(parsed.entries.size(), returned->frames.size());
            ASSERT_LE(parsed.entries.size(), all.frames.size());
            for (std::size_t i = 0; i < parsed.entries.size(); ++i) {
                ASSERT_EQ(parsed.entries[i].offset, all.frames[i].offset) << "frame " << i;
                ASSERT_EQ(chunkBytes(bytes, parsed.entries[i]), all.chunks[i]) << "frame " << i;
            }
            if (variant == variants - 1) {
                EXPECT_EQ(testsupport::ffprobeFrameCount(movie),
                          static_cast<int>(parsed.entries.size()));
            }
        }
    }
    fs::DriveTable::instance().setDrive('c', scratchHost);
    EXPECT_EQ(readHostFile(asideHost), leftover);
}
