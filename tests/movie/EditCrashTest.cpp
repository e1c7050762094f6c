// What a power cut or a kill during an edit leaves of a take. The file operations of each kind of
// edit are recorded through the file layer and replayed as the disk would keep them after a cut
// at each operation (every prefix, everything but one page, random subsets of the unsynced page
// writes); the same edit is also killed at each of its writes. After the rescue the movie holds
// exactly the take before the edit or the take after it, every frame with its bytes; a take past
// its first part (in parts of a few frames) plays so in ffprobe too.

#include "movie/CutReplay.h"
#include "movie/EditJournal.h"
#include "movie/MovieTestSupport.h"
#include "movie/TakeEdits.h"
#include "movie/UnfinishedMovie.h"
#include "platform/fs/DriveTable.h"
#include "platform/fs/Paths.h"
#include "support/ExternalTool.h"
#include "support/KillAtStep.h"

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace movietest;

namespace {

const QDateTime Crash(QDate(2026, 12, 21), QTime(9, 45, 0));
using Frames = std::vector<QByteArray>;

struct EditCase {
    const char* name;
    std::function<void(movie::TakeEdits&)> before; // edits made before the one under test
    std::function<void(movie::TakeEdits&)> edit;
    bool reorders = true; // false: the same frames in a new file
    // Past its first part: the frames each part holds (the first one too); 0: a take of one part.
    std::int32_t partFrames = 0;
};

const EditCase Cases[] = {
    {"DeleteOne", {}, [](movie::TakeEdits& e) { e.DeleteFrames(2, 2); }},
    {"DeleteRange", {}, [](movie::TakeEdits& e) { e.DeleteFrames(1, 3); }},
    {"Reshoot", {}, [](movie::TakeEdits& e) { e.ReplaceWithNewest(1); }},
    {"Insert", {}, [](movie::TakeEdits& e) { e.InsertNewestBefore(1); }},
    {"Duplicate", {}, [](movie::TakeEdits& e) { e.DuplicateFrame(2, 2); }},
    {"Move", {}, [](movie::TakeEdits& e) { e.MoveFrames(4, 5, 1); }},
    {"Undo", [](movie::TakeEdits& e) { e.MoveFrames(4, 5, 1); },
     [](movie::TakeEdits& e) { e.Undo(); }},
    {"Redo",
     [](movie::TakeEdits& e) {
         e.DeleteFrames(0, 1);
         e.Undo();
     },
     [](movie::TakeEdits& e) { e.Redo(); }},
    {"Compact",
     [](movie::TakeEdits& e) {
         e.DeleteFrames(0, 1);
         e.MoveFrames(2, 3, 0);
     },
     [](movie::TakeEdits& e) { e.Compact(); }, false},
};

// Eight frames in parts of three: 0-2 in the first part, 3-5 and 6-7 in AVIX parts.
constexpr std::int32_t SmallParts = 3;
const EditCase PartedCases[] = {
    {"DeleteAcrossParts", {}, [](movie::TakeEdits& e) { e.DeleteFrames(2, 4); }, true, SmallParts},
    // The copies of 6, 7, 1 ... fill the last part and begin new ones.
    {"MoveBeginningParts",
     {},
     [](movie::TakeEdits& e) { e.MoveFrames(6, 7, 1); },
     true,
     SmallParts},
    {"UndoOfAMove", [](movie::TakeEdits& e) { e.MoveFrames(6, 7, 1); },
     [](movie::TakeEdits& e) { e.Undo(); }, true, SmallParts},
    {"RedoOfADelete",
     [](movie::TakeEdits& e) {
         e.DeleteFrames(2, 4);
         e.Undo();
     },
     [](movie::TakeEdits& e) { e.Redo(); }, true, SmallParts},
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

Frames framesOf(const QByteArray& movie, const std::vector<take::FrameIndexEntry>& entries) {
    Frames frames;
    for (const auto& e : entries) {
        frames.push_back(chunkBytes(movie, e).mid(8));
    }
    return frames;
}

// The scratch folder's files as the next Start finds them, rescued in a folder of their own.
struct Rescued {
    Frames frames;
    bool complete = false;
    bool journalKept = false;
    int ffprobe = -1; // the frames ffprobe counts, when asked
};

Rescued rescue(const Files& scratch, const QString& scratchHost, bool probe = false) {
    QTemporaryDir replay;
    for (const auto& [name, bytes] : scratch) {
        writeHostFile(replay.filePath(name), bytes);
    }
    fs::DriveTable::instance().setDrive('c', replay.path());
    Rescued r;
    const auto rescued = movie::RescueUnfinishedMovie(QStringLiteral("c:\\cx103.avi"), Crash);
    if (rescued && !rescued->movedTo.isEmpty()) {
        const QString host = fs::HostPath(rescued->movedTo);
        const auto chunks = completeMovieChunks(host);
        r.complete = chunks.has_value();
        for (const QByteArray& c : chunks.value_or(std::vector<QByteArray>{})) {
            r.frames.push_back(c.mid(8));
        }
        r.journalKept = !rescued->journal.isEmpty();
        r.ffprobe = probe ? testsupport::ffprobeFrameCount(host) : -1;
    }
    fs::DriveTable::instance().setDrive('c', scratchHost);
    return r;
}

class EditCrash : public ::testing::TestWithParam<EditCase> {
protected:
    void SetUp() override {
        take.useCapture(tiny.operations());
        const std::int32_t partFrames = GetParam().partFrames;
        if (partFrames > 0) {
            take.assembly->SetPartLimits(smallParts(partFrames));
        }
        take.start();
        for (int i = 0; i < (partFrames > 0 ? 8 : 6); ++i) {
            take.grab();
        }
        edits = std::make_unique<movie::TakeEdits>(*take.state, *take.assembly);
        if (GetParam().before) {
            GetParam().before(*edits);
        }
        // The capture file plays no part in the rescue.
        tiny.operations().close();
        QFile::remove(take.captureHost());
        start = filesIn(take.drive.folder());
        before = framesOf(take.playBytes(), live());
    }

    std::vector<take::FrameIndexEntry> live() const {
        return {take.state->FrameIndex.begin(),
                take.state->FrameIndex.begin() + take.state->FrameCount};
    }

    void restoreStart() {
        for (const QString& name : QDir(take.drive.folder()).entryList(QDir::Files)) {
            if (!start.count(name)) {
                QFile::remove(take.drive.folder() + QLatin1Char('/') + name);
            }
        }
        for (const auto& [name, bytes] : start) {
            writeHostFile(take.drive.folder() + QLatin1Char('/') + name, bytes);
        }
        // A compaction in the killed child gave the name a file of its own.
        take.assembly->HoldMovie();
    }

    Take take;
    TinyCapture tiny{take.state->CaptureFile, {64, 48}}; // frames over three pages
    std::unique_ptr<movie::TakeEdits> edits;
    Files start;
    Frames before;
};

TEST_P(EditCrash, AKillOrAPowerCutLeavesTheTakeBeforeOrAfterTheEdit) {
    const QString scratchHost = take.drive.folder();
    // Killed at each write: the edit runs in a child, the take here stays as it was before it.
    std::vector<Rescued> killed;
    const int steps = testsupport::KillAtEachStep(
        [&] { restoreStart(); }, [&] { GetParam().edit(*edits); },
        [&](int) { killed.push_back(rescue(filesIn(scratchHost), scratchHost)); });
    ASSERT_GT(steps, 3);
    restoreStart();

    // Recorded, then replayed as a power cut at each operation would leave the disk.
    std::vector<fs::FileEvent> events;
    fs::SetEventObserver([&](const fs::FileEvent& e) { events.push_back(e); });
    GetParam().edit(*edits);
    fs::SetEventObserver({});
    const Frames after = framesOf(take.playBytes(), live());
    ASSERT_EQ(after != before, GetParam().reorders);

    for (std::size_t i = 0; i < killed.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "killed at step " << i + 1);
        ASSERT_TRUE(killed[i].complete);
        ASSERT_TRUE(killed[i].frames == before || killed[i].frames == after);
    }

    // ffprobe on every tenth state of a take past its first part.
    int cuts = 0;
    ForEachCut(start, scratchHost, events, [&](const Files& scratch, bool last) {
        ASSERT_TRUE(scratch.count(QStringLiteral("cx103.avi"))) << "the movie has its name";
        const bool probe = GetParam().partFrames > 0 && (cuts++ % 10 == 0 || last);
        const Rescued r = rescue(scratch, scratchHost, probe);
        ASSERT_TRUE(r.complete);
        ASSERT_TRUE(r.frames == before || r.frames == after);
        if (probe) {
            EXPECT_EQ(r.ffprobe, static_cast<int>(r.frames.size()));
        }
        if (last) {
            EXPECT_EQ(r.frames, after) << "the edit had returned";
            EXPECT_EQ(r.journalKept, GetParam().reorders) << "compaction ends the history";
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Edits, EditCrash, ::testing::ValuesIn(Cases),
                         [](const auto& c) { return std::string(c.param.name); });
INSTANTIATE_TEST_SUITE_P(PastFirstPart, EditCrash, ::testing::ValuesIn(PartedCases),
                         [](const auto& c) { return std::string(c.param.name); });

} // namespace
