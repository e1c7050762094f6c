// An edit of a movie past its first part cut short by a power cut at any of its writes: the rescue
// finishes it or undoes it from the journal, so that the movie holds exactly the take before the
// edit or after it, every frame with its bytes. The edits are made here write by write in the
// order an edit keeps: the intent, the copies with the heads of the parts they begin, the
// renames, the indexes of the parts, the done record.

#include "movie/CutReplay.h"
#include "movie/EditCommit.h"
#include "movie/EditJournal.h"
#include "movie/MovieParts.h"
#include "movie/MovieScan.h"
#include "movie/MovieTestSupport.h"
#include "movie/PartIndexes.h"
#include "movie/PartedTake.h"
#include "movie/UnfinishedMovie.h"
#include "platform/fs/DriveTable.h"
#include "platform/fs/File.h"
#include "platform/fs/Paths.h"
#include "support/ExternalTool.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace movietest;
using movie::Chunks;

namespace {

const QDateTime Crash(QDate(2026, 12, 21), QTime(18, 5, 0));
using Frames = std::vector<QByteArray>;

std::span<const std::uint8_t> bytesOf(const QByteArray& b) {
    return {reinterpret_cast<const std::uint8_t*>(b.constData()),
            static_cast<std::size_t>(b.size())};
}

void append(const QString& path, const QByteArray& bytes) {
    fs::File file = fs::File::OpenReadWrite(path);
    file.WriteAt(file.Length(), {bytesOf(bytes)});
    file.Flush();
}

// The chunks of `all` at these indexes, in their order.
Chunks pick(const Chunks& all, std::initializer_list<std::size_t> which) {
    Chunks out;
    for (const std::size_t i : which) {
        out.push_back(all[i]);
    }
    return out;
}

struct Rescued {
    bool complete = false;
    Frames frames;
    int ffprobe = -1;
    Frames ours;        // as Kadrino's reader of movies gives them, when probed
    QByteArray journal; // put aside with the movie
};

// A take of three frames widened into parts of three, then four more: the first part holds
// frames 0-2, the AVIX parts 3-5 and 6.
class PartedEditCut : public ::testing::Test {
protected:
    void SetUp() override {
        take.useCapture(tiny.operations());
        take.start();
        for (int i = 0; i < 3; ++i) {
            take.grab();
        }
        const Chunks taken(take.state->FrameIndex.begin(), take.state->FrameIndex.begin() + 3);
        parted = std::make_unique<PartedTake>(take.playBytes(), taken, 3);
        tiny.operations().close();
        QFile::remove(take.captureHost());
        QByteArray file;
        applyWrites(file, parted->widening);
        for (int i = 0; i < 4; ++i) {
            QByteArray data(static_cast<qsizetype>(tiny.frameBytes()), static_cast<char>(0x40 + i));
            parted->grabInto(file, data);
        }
        writeHostFile(take.playHost(), file);
        live = parted->frames;
    }

    QString journal() const { return movie::JournalFileFor(take.state->PlayFile); }

    struct PlannedEdit {
        movie::EditRecord record;
        Writes copies; // with the heads of the parts they begin
        Chunks after;
    };

    // An edit that leaves `kept` of the frames live before it (in file order) and appends copies
    // of `sources` after them, placed as grabs are.
    PlannedEdit plan(const Chunks& kept, const Chunks& sources) {
        const QByteArray movieBytes = take.playBytes();
        PlannedEdit e{{}, {}, kept};
        movie::EditRecord& r = e.record;
        r.beforeEnd = parted->end;
        for (const take::FrameIndexEntry& s : sources) {
            const std::size_t parts = parted->parts.size();
            const GrabWrites g = parted->grab(s.size, movieBytes.mid(s.offset + 8, s.size));
            e.copies.insert(e.copies.end(), g.steps[0].begin(), g.steps[0].end());
            e.after.push_back(parted->frames.back());
            if (parted->parts.size() > parts) {
                r.newParts.push_back({parted->parts.back(), 3});
            }
        }
        r.afterEnd = parted->end;
        r.before = movie::RunsOf(live);
        r.after = movie::RunsOf(e.after);
        r.copies = movie::RunsOf(sources);
        return e;
    }

    // The edit's writes in their order, the done record last when `done`.
    void write(const PlannedEdit& e, bool done = true) {
        if (fs::KindOf(journal()) == fs::EntryKind::None) {
            fs::File::Create(journal()).Close();
            append(journal(), movie::JournalHeader(movie::PartedJournal));
            fs::SyncFolderOf(journal());
        }
        append(journal(), movie::IntentBytes(e.record, movie::PartedJournal));
        fs::File file = fs::File::OpenReadWrite(take.state->PlayFile);
        for (const DiskWrite& w : e.copies) {
            file.WriteAt(w.at, {bytesOf(w.bytes)});
        }
        file.Flush();
        movie::RenameChunks(file, live, e.after);
        auto layout = movie::ReadPartLayout(file, e.record.beforeEnd);
        ASSERT_TRUE(layout);
        layout->end = e.record.afterEnd;
        Chunks touched = live;
        touched.insert(touched.end(), e.after.begin(), e.after.end());
        movie::WritePartIndexes(file, *layout, e.after, touched, e.record.newParts);
        file.Flush();
        file.Close();
        if (done) {
            append(journal(), movie::DoneBytes());
        }
    }

    // The take's frames after the edit.
    Chunks edit(const Chunks& kept, const Chunks& sources) {
        const PlannedEdit e = plan(kept, sources);
        write(e);
        live = e.after;
        return e.after;
    }

    Frames framesOf(const QByteArray& movie, const Chunks& chunks) const {
        Frames frames;
        for (const take::FrameIndexEntry& c : chunks) {
            frames.push_back(movie.mid(c.offset + 8, c.size));
        }
        return frames;
    }

    // The scratch folder's files as the next Start finds them, rescued in a folder of their own.
    Rescued rescue(const Files& scratch, bool probe) {
        QTemporaryDir replay;
        for (const auto& [name, bytes] : scratch) {
            writeHostFile(replay.filePath(name), bytes);
        }
        fs::DriveTable::instance().setDrive('c', replay.path());
        Rescued r;
        const auto rescued = movie::RescueUnfinishedMovie(take.state->PlayFile, Crash);
        if (rescued && !rescued->movedTo.isEmpty()) {
            fs::File file = fs::File::OpenRead(rescued->movedTo);
            const auto header = movie::FindMovieHeader(file);
            const auto read = header ? movie::ReadPartedMovie(file, *header) : std::nullopt;
            file.Close();
            const QString host = fs::HostPath(rescued->movedTo);
            r.complete = read && read->complete;
            r.frames = read ? framesOf(readHostFile(host), read->frames) : Frames{};
            r.ffprobe = probe ? testsupport::ffprobeFrameCount(host) : -1;
            if (probe) {
                const auto ours = aviLibraryFrames(host, tiny.frameBytes());
                r.ours.assign(ours.begin(), ours.end());
            }
            r.journal = rescued->journal.isEmpty() ? QByteArray()
                                                   : readHostFile(fs::HostPath(rescued->journal));
        }
        fs::DriveTable::instance().setDrive('c', take.drive.folder());
        return r;
    }

    // The edit's copies and renames on the disk, synced, and none of its indexes.
    void cutAfterRenames(const PlannedEdit& e) {
        fs::File file = fs::File::OpenReadWrite(take.state->PlayFile);
        for (const DiskWrite& w : e.copies) {
            file.WriteAt(w.at, {bytesOf(w.bytes)});
        }
        file.Flush();
        movie::RenameChunks(file, live, e.after);
        file.Flush();
    }

    // The edit recorded and replayed as a power cut at each operation would leave the disk.
    void expectBeforeOrAfter(const std::function<Chunks()>& makeEdit) {
        const QString scratch = take.drive.folder();
        const Files start = filesIn(scratch);
        const Frames before = framesOf(take.playBytes(), live);
        std::vector<fs::FileEvent> events;
        fs::SetEventObserver([&](const fs::FileEvent& e) { events.push_back(e); });
        const Chunks afterChunks = makeEdit();
        fs::SetEventObserver({});
        const Frames after = framesOf(take.playBytes(), afterChunks);
        ASSERT_TRUE(before != after);
        int cuts = 0;
        ForEachCut(start, scratch, events, [&](const Files& folder, bool last) {
            // ffprobe on every tenth state: the rescued movie plays as it reads.
            const Rescued r = rescue(folder, cuts++ % 10 == 0 || last);
            ASSERT_TRUE(r.complete);
            ASSERT_TRUE(r.frames == before || r.frames == after);
            if (r.ffprobe >= 0) {
                EXPECT_EQ(r.ffprobe, static_cast<int>(r.frames.size()));
            }
            if (last) {
                EXPECT_EQ(r.frames, after) << "the edit had returned";
            }
        });
        EXPECT_GT(cuts, 20);
    }

    Take take;
    TinyCapture tiny{take.state->CaptureFile, {16, 16}};
    std::unique_ptr<PartedTake> parted;
    Chunks live;
};

// Frames 0-2 are the first part's, 3-5 the first AVIX part's, 6 the last part's.
TEST_F(PartedEditCut, DeleteAcrossTheParts) {
    expectBeforeOrAfter([&] { return edit(pick(live, {0, 2, 3, 5, 6}), {}); });
}

// Frame 5 moved before frame 3: copies of 5, 3, 4 and 6 go to the end, two into the last part,
// two into a part they begin; the originals from frame 3 on are left out.
TEST_F(PartedEditCut, MoveWhoseCopiesBeginAPart) {
    expectBeforeOrAfter([&] { return edit(pick(live, {0, 1, 2}), pick(live, {5, 3, 4, 6})); });
    EXPECT_EQ(parted->parts.size(), 3u);
}

TEST_F(PartedEditCut, UndoOfAMoveAndItsRedo) {
    const Chunks original = live;
    const Chunks moved = edit(pick(live, {0, 1, 2}), pick(live, {5, 3, 4, 6}));
    expectBeforeOrAfter([&] { return edit(original, {}); });
    expectBeforeOrAfter([&] { return edit(moved, {}); });
}

// A journal whose pending intent does not fit the movie changes nothing: the movie, which the
// edit had left whole, is kept as it is, and so is the journal.
TEST_F(PartedEditCut, IntentThatDoesNotFitTheMovieChangesNothing) {
    struct Lie {
        const char* name;
        std::function<void(movie::EditRecord&)> tell;
        std::uint32_t version = movie::PartedJournal;
    };
    const Lie lies[] = {
        {"the part the copies begin elsewhere", [](auto& r) { r.newParts[0].riff += 512; }},
        {"no part begun by the copies", [](auto& r) { r.newParts.clear(); }},
        {"copies that end past the movie", [](auto& r) { r.afterEnd += 1024; }},
        {"a frame before the edit that is no chunk", [](auto& r) { r.before[0].offset += 8; }},
        {"a copy of no frame", [](auto& r) { r.copies[0].offset += 512; }},
        {"a journal of a movie of one part", [](auto& r) { r.newParts.clear(); },
         movie::OnePartJournal},
    };
    const PlannedEdit honest = plan(pick(live, {0, 1, 2}), pick(live, {5, 3, 4, 6}));
    write(honest, false);
    const QByteArray movieBytes = take.playBytes();
    const Files start = filesIn(take.drive.folder());
    for (const Lie& lie : lies) {
        SCOPED_TRACE(lie.name);
        movie::EditRecord r = honest.record;
        lie.tell(r);
        Files folder = start;
        folder[QString::fromLatin1(movie::JournalName)] =
            movie::JournalHeader(lie.version) + movie::IntentBytes(r, lie.version);
        QTemporaryDir replay;
        for (const auto& [name, bytes] : folder) {
            writeHostFile(replay.filePath(name), bytes);
        }
        fs::DriveTable::instance().setDrive('c', replay.path());
        const auto rescued = movie::RescueUnfinishedMovie(take.state->PlayFile, Crash);
        ASSERT_TRUE(rescued);
        EXPECT_EQ(rescued->outcome, movie::RescuedMovie::Outcome::Kept);
        EXPECT_TRUE(readHostFile(fs::HostPath(rescued->movedTo)) == movieBytes);
        EXPECT_TRUE(readHostFile(fs::HostPath(rescued->journal)) ==
                    folder[QString::fromLatin1(movie::JournalName)]);
        fs::DriveTable::instance().setDrive('c', take.drive.folder());
    }
    // The honest intent is finished: the same movie, the journal ended.
    const Rescued r = rescue(start, true);
    EXPECT_TRUE(r.complete);
    EXPECT_TRUE(r.frames == framesOf(movieBytes, honest.after));
    EXPECT_TRUE(r.journal.endsWith(movie::DoneBytes()));
}

// An edit cut after its renames, before any index named what it did, beside a journal that
// cannot finish or undo it: the rescue finds the take after the edit in the chunks themselves.
TEST_F(PartedEditCut, EditCutAfterItsRenamesIsRescuedWithoutItsJournal) {
    enum class Journal { None, OfOnePart, LastRecordDamaged };
    struct Case {
        const char* name;
        std::function<PlannedEdit()> plan;
    };
    const Case cases[] = {
        {"a delete in an AVIX part",
         [&] {
             return plan(pick(live, {0, 1, 2, 4, 5, 6}), {});
         }},
        {"a delete in the first part",
         [&] {
             return plan(pick(live, {0, 2, 3, 4, 5, 6}), {});
         }},
        // Copies of 5, 3, 4 and 6: two past the last entry, two in a part they begin.
        {"a move",
         [&] {
             return plan(pick(live, {0, 1, 2}), pick(live, {5, 3, 4, 6}));
         }},
        {"the undo of a move",
         [&] {
             const Chunks original = live;
             edit(pick(live, {0, 1, 2}), pick(live, {5, 3, 4, 6}));
             return plan(original, {});
         }},
    };
    const QString journalName = QString::fromLatin1(movie::JournalName);
    const QString scratch = take.drive.folder();
    const Files start = filesIn(scratch);
    const PartedTake startParts = *parted;
    const Chunks startLive = live;
    for (const Case& c : cases) {
        for (const Journal j : {Journal::None, Journal::OfOnePart, Journal::LastRecordDamaged}) {
            SCOPED_TRACE(testing::Message() << c.name << ", journal " << static_cast<int>(j));
            QFile::remove(fs::HostPath(journal()));
            for (const auto& [name, bytes] : start) {
                writeHostFile(scratch + QLatin1Char('/') + name, bytes);
            }
            *parted = startParts;
            live = startLive;
            const PlannedEdit e = c.plan();
            const Frames before = framesOf(take.playBytes(), live);
            cutAfterRenames(e);
            const Frames after = framesOf(take.playBytes(), e.after);
            Files folder = filesIn(scratch);
            movie::EditRecord onePart = e.record;
            onePart.newParts.clear();
            QByteArray torn = movie::IntentBytes(e.record, movie::PartedJournal);
            torn[torn.size() - 1] = static_cast<char>(torn.back() ^ 1);
            switch (j) {
            case Journal::None:
                folder.erase(journalName);
                break;
            case Journal::OfOnePart:
                folder[journalName] = movie::JournalHeader(movie::OnePartJournal) +
                                      movie::IntentBytes(onePart, movie::OnePartJournal);
                break;
            case Journal::LastRecordDamaged:
                if (!folder.count(journalName)) {
                    folder[journalName] = movie::JournalHeader(movie::PartedJournal);
                }
                folder[journalName] += torn;
                break;
            }
            const Rescued r = rescue(folder, true);
            EXPECT_TRUE(r.complete);
            EXPECT_EQ(r.frames.size(), after.size()) << "of " << before.size() << " before";
            EXPECT_TRUE(r.frames == after);
            EXPECT_EQ(r.ffprobe, static_cast<int>(after.size()));
            EXPECT_TRUE(r.ours == after);
        }
    }
}

} // namespace
