// Edits of a movie past its first part: the indexes each part keeps of its live chunks, and
// what every reader plays after an edit.

#include "movie/EditJournal.h"
#include "movie/MovieIo.h"
#include "movie/NumberedTake.h"
#include "movie/PartIndexes.h"
#include "movie/TakeEdits.h"
#include "movie/UnfinishedMovie.h"
#include "platform/fs/File.h"
#include "platform/fs/Paths.h"
#include "platform/win/LittleEndian.h"

#include "support/ExternalTool.h"

#include <QFile>
#include <algorithm>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace movietest;

namespace {

// The first part holds 6 frames, each AVIX part 4: 17 frames are parts of 6, 4, 4 and 3.
const movie::PartLimits SmallParts{6, movie::FirstPartBytes, 4, movie::PartBytes};
constexpr int Grabbed = 17;

struct PartedMovie {
    PartedMovie() : t(movie::FrameFlush::On, SmallParts) {
        for (int i = 0; i < Grabbed; ++i) {
            t.take.grab();
        }
        const auto frames = take::TakeFrames(*t.take.state);
        chunks.assign(frames.begin(), frames.end());
    }
    QString path() const { return t.take.state->PlayFile; }
    NumberedTake t;
    std::vector<take::FrameIndexEntry> chunks; // as the grabs wrote them
};

void rename(fs::File& file, const std::vector<take::FrameIndexEntry>& chunks, win::FOURCC id) {
    for (const take::FrameIndexEntry& c : chunks) {
        movie::Write32At(file, c.offset, id);
    }
}

struct Retirement {
    const char* name;
    std::vector<int> retired;
};

std::vector<int> upTo(int n) {
    std::vector<int> all;
    for (int i = 0; i < n; ++i) {
        all.push_back(i);
    }
    return all;
}

const Retirement Retirements[] = {
    {"a frame in each part", {1, 7, 12, 16}},
    {"every frame of an AVIX part", {10, 11, 12, 13}},
    {"every frame of the first part", upTo(6)},
    {"all but the newest frame", upTo(Grabbed - 1)},
};

} // namespace

TEST(PartIndexes, TheLayoutOfAMovieOfPartsIsFoundAndOneOfOnePartHasNone) {
    PartedMovie m;
    fs::File file = fs::File::OpenRead(m.path());
    const auto layout = movie::ReadPartLayout(file, file.Length());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->firstCapacity, 6);
    EXPECT_EQ(layout->end, file.Length());
    ASSERT_EQ(layout->parts.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        const take::FrameIndexEntry& first = m.chunks[6 + 4 * k];
        EXPECT_EQ(layout->parts[k].riff, first.offset - movie::PartHeadBytes(4)) << k;
        EXPECT_EQ(layout->parts[k].capacity, 4) << k;
    }
    EXPECT_EQ(layout->firstEnd, layout->parts[0].riff);

    NumberedTake small(movie::FrameFlush::On, SmallParts);
    small.take.grab();
    fs::File onePart = fs::File::OpenRead(small.take.state->PlayFile);
    EXPECT_FALSE(movie::ReadPartLayout(onePart, onePart.Length()));
}

// Chunks retired by hand in every part, then brought back: each time every reader plays the
// live frames, and with all of them back the movie is byte for byte the one the grabs wrote.
TEST(PartIndexes, EachPartListsItsLiveChunksAndEveryReaderPlaysThemOnly) {
    for (const Retirement& r : Retirements) {
        SCOPED_TRACE(r.name);
        PartedMovie m;
        const QByteArray grabbed = m.t.take.playBytes();
        const std::vector<QByteArray> frames = m.t.frames();
        std::vector<take::FrameIndexEntry> live;
        std::vector<take::FrameIndexEntry> retired;
        std::vector<QByteArray> played;
        for (int i = 0; i < Grabbed; ++i) {
            const bool out = std::find(r.retired.begin(), r.retired.end(), i) != r.retired.end();
            (out ? retired : live).push_back(m.chunks[static_cast<std::size_t>(i)]);
            if (!out) {
                played.push_back(frames[static_cast<std::size_t>(i)]);
            }
        }
        {
            fs::File file = fs::File::OpenReadWrite(m.path());
            const auto layout = movie::ReadPartLayout(file, file.Length());
            ASSERT_TRUE(layout);
            rename(file, retired, win::FourCC("JUNK"));
            movie::WritePartIndexes(file, *layout, live, retired);
        }
        EXPECT_EQ(m.t.take.playBytes().size(), grabbed.size());
        expectEveryReaderPlays(m.t.take.playHost(), played);
        {
            fs::File file = fs::File::OpenReadWrite(m.path());
            const auto layout = movie::ReadPartLayout(file, file.Length());
            ASSERT_TRUE(layout);
            rename(file, retired, win::FourCC("00db"));
            movie::WritePartIndexes(file, *layout, m.chunks, retired);
        }
        EXPECT_EQ(m.t.take.playBytes(), grabbed);
    }
}

// Two frames moved to the end by hand: their copies fill the last part, then begin a part whose
// head only the index writer writes.
TEST(PartIndexes, CopiesFillTheLastPartThenAFreshPartWhoseHeadIsWrittenWhole) {
    PartedMovie m;
    const std::vector<take::FrameIndexEntry> moved(m.chunks.begin(), m.chunks.begin() + 2);
    std::vector<take::FrameIndexEntry> live(m.chunks.begin() + 2, m.chunks.end());
    std::vector<take::FrameIndexEntry> touched = moved;
    movie::NewPart fresh;
    {
        fs::File file = fs::File::OpenReadWrite(m.path());
        const auto layout = movie::ReadPartLayout(file, file.Length());
        ASSERT_TRUE(layout);
        std::int64_t at = file.Length();
        for (const take::FrameIndexEntry& c : moved) {
            if (&c == &moved[1]) {
                fresh = {at, 4}; // the last part holds 4 by now
                at += movie::PartHeadBytes(4);
            }
            std::vector<std::uint8_t> blocks(
                static_cast<std::size_t>(movie::ChunkBlocksEnd(c) - c.offset));
            file.ReadExactAt(c.offset, {blocks});
            file.WriteAt(at, {blocks});
            live.push_back({at, c.size});
            touched.push_back(live.back());
            at += std::ssize(blocks);
        }
        rename(file, moved, win::FourCC("JUNK"));
        const auto after = movie::ReadPartLayout(file, at);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->parts.size(), 3u) << "the fresh part has no head yet";
        std::sort(touched.begin(), touched.end(),
                  [](const auto& a, const auto& b) { return a.offset < b.offset; });
        movie::WritePartIndexes(file, *after, live, touched, {&fresh, 1});
        EXPECT_EQ(file.Length(), at);
    }
    std::vector<QByteArray> played = m.t.frames();
    std::rotate(played.begin(), played.begin() + 2, played.end());
    expectEveryReaderPlays(m.t.take.playHost(), played);
    fs::File file = fs::File::OpenRead(m.path());
    const auto layout = movie::ReadPartLayout(file, file.Length());
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->parts.size(), 4u);
    EXPECT_EQ(layout->parts[3].riff, fresh.riff);
}

namespace {

// A take of numbered frames past its first part with its edits, and the frames it must show:
// the numbers of its grabs, in play order.
struct EditedTake {
    explicit EditedTake(int grabs) : t(movie::FrameFlush::On, SmallParts) {
        for (int i = 0; i < grabs; ++i) {
            grab();
        }
        journal = fs::HostPath(movie::JournalFileFor(t.take.state->PlayFile));
    }
    void grab() {
        t.take.grab();
        shown.push_back(static_cast<int>(t.frames().size()) - 1);
    }
    std::vector<QByteArray> expected() const {
        const std::vector<QByteArray> all = t.frames();
        std::vector<QByteArray> frames;
        for (const int n : shown) {
            frames.push_back(all[static_cast<std::size_t>(n)]);
        }
        return frames;
    }
    void expectPlayed() const {
        expectEveryReaderPlays(t.take.playHost(), expected());
        expectTheRescueFindsItWhole(*t.take.state);
    }
    std::size_t parts() const {
        fs::File file = fs::File::OpenRead(t.take.state->PlayFile);
        return movie::ReadPartLayout(file, file.Length())->parts.size();
    }
    NumberedTake t;
    movie::TakeEdits edits{*t.take.state, *t.take.assembly};
    std::vector<int> shown;
    QString journal;
};

enum class Kind { Delete, Duplicate, Move, Reshoot, Insert, Undo, Redo, Grab };

struct EditStep {
    const char* name;
    Kind kind;
    int first = 0; // the frame, or the range's first; negative: from the end (-1 the newest)
    int last = 0;  // the range's last
    int other = 0; // a duplicate's times; where a move goes (-1: to the end)
};

// 13 frames: the first part 0-5, AVIX parts 6-9 and 10-12.
const EditStep EditSteps[] = {
    {"delete one in an AVIX part", Kind::Delete, 7, 7},
    {"delete a range across the first part's end", Kind::Delete, 4, 6},
    {"duplicate: copies fill the last part and open new ones", Kind::Duplicate, 1, 1, 2},
    {"move the newest to the front", Kind::Move, -1, -1, 0},
    {"move the first two to the end", Kind::Move, 0, 1, -1},
    {"undo the move", Kind::Undo},
    {"undo the move to the front", Kind::Undo},
    {"redo it", Kind::Redo},
    {"grab after the edits", Kind::Grab},
    {"re-shoot frame 3", Kind::Reshoot, 2},
    {"insert before the first frame", Kind::Insert, 0},
    {"undo the insert", Kind::Undo},
    {"delete all but the newest two", Kind::Delete, 0, -3},
    {"grab after it", Kind::Grab},
};

int from(const EditedTake& e, int i) { return i < 0 ? static_cast<int>(e.shown.size()) + i : i; }

void apply(EditedTake& e, const EditStep& step, std::vector<std::vector<int>>& undone,
           std::vector<std::vector<int>>& redone) {
    std::vector<int>& s = e.shown;
    const std::vector<int> before = s;
    const auto at = [&](int i) { return s.begin() + from(e, i); };
    // The take shows the state it went back to, and the one it left can be gone back to.
    const auto back = [&](std::vector<std::vector<int>>& to, std::vector<std::vector<int>>& left) {
        left.push_back(s);
        s = to.back();
        to.pop_back();
    };
    switch (step.kind) {
    case Kind::Delete:
        e.edits.DeleteFrames(from(e, step.first), from(e, step.last));
        s.erase(at(step.first), at(step.last) + 1);
        break;
    case Kind::Duplicate: {
        e.edits.DuplicateFrame(step.first, step.other);
        const int held = s[static_cast<std::size_t>(step.first)];
        s.insert(at(step.first) + 1, static_cast<std::size_t>(step.other), held);
        break;
    }
    case Kind::Move: {
        const int first = from(e, step.first);
        const int last = from(e, step.last);
        const int to = step.other < 0 ? static_cast<int>(s.size()) : step.other;
        e.edits.MoveFrames(first, last, to);
        const std::vector<int> moved(s.begin() + first, s.begin() + last + 1);
        s.erase(s.begin() + first, s.begin() + last + 1);
        s.insert(to > first ? s.end() - (static_cast<int>(before.size()) - to) : s.begin() + to,
                 moved.begin(), moved.end());
        break;
    }
    case Kind::Reshoot:
    case Kind::Insert: {
        e.grab();
        const int newest = s.back();
        s.pop_back();
        undone.push_back(s);
        undone.back().push_back(newest);
        if (step.kind == Kind::Reshoot) {
            e.edits.ReplaceWithNewest(step.first);
            s[static_cast<std::size_t>(step.first)] = newest;
        } else {
            e.edits.InsertNewestBefore(step.first);
            s.insert(at(step.first), newest);
        }
        redone.clear();
        return;
    }
    case Kind::Undo:
        e.edits.Undo();
        back(undone, redone);
        return;
    case Kind::Redo:
        e.edits.Redo();
        back(redone, undone);
        return;
    case Kind::Grab:
        e.grab();
        return;
    }
    undone.push_back(before);
    redone.clear();
}

} // namespace

// Each edit kind in turn on a take past its first part, its copies opening parts of their own:
// after each, every reader plays the take's frames, and the rescue finds the movie whole with
// the take's own frame index.
TEST(PartedEdits, EveryEditUndoAndRedoLeavesAMovieEveryReaderPlaysAsTheTakeShowsIt) {
    EditedTake e(13);
    ASSERT_EQ(e.parts(), 2u);
    std::vector<std::vector<int>> undone;
    std::vector<std::vector<int>> redone;
    for (const EditStep& step : EditSteps) {
        SCOPED_TRACE(step.name);
        apply(e, step, undone, redone);
        ASSERT_EQ(e.t.take.state->FrameCount, std::ssize(e.shown));
        e.expectPlayed();
    }
    EXPECT_GT(e.parts(), 4u) << "the copies went on into parts of their own";
    EXPECT_EQ(readHostFile(e.journal).mid(4, 4), QByteArray("\x02\0\0\0", 4));
}

namespace {

struct GrabAfter {
    const char* name;
    int grabs;       // before the edit: 13 leave the last part one chunk of room, 14 none
    bool opensAPart; // the grab after it
};

const GrabAfter GrabsAfter[] = {
    {"a part with room for a chunk", 13, false},
    {"a part whose room its retired chunk holds", 14, true},
};

} // namespace

// The newest frame deleted, then a grab: the part's capacity bounds its chunks, live or
// retired, while the new frame's entry follows its live ones.
TEST(PartedEdits, AGrabAfterAnEditGoesWhereThePartsRoomSaysAndEveryReaderPlaysIt) {
    for (const GrabAfter& g : GrabsAfter) {
        SCOPED_TRACE(g.name);
        EditedTake e(g.grabs);
        const std::size_t parts = e.parts();
        e.edits.DeleteFrames(g.grabs - 1, g.grabs - 1);
        e.shown.pop_back();
        e.grab();
        EXPECT_EQ(e.parts(), parts + (g.opensAPart ? 1 : 0));
        e.expectPlayed();
    }
}

namespace {

// 14 frames fill the last part; the 13th moved to the end opens a part for its copy.
constexpr int Full = 14;
void moveToTheEnd(EditedTake& e) { e.edits.MoveFrames(12, 12, Full); }

struct TakeBytes {
    explicit TakeBytes(const EditedTake& e)
        : movie(e.t.take.playBytes()), end(e.t.take.state->PlayWriteOffset) {
        const auto frames = take::TakeFrames(*e.t.take.state);
        index.assign(frames.begin(), frames.end());
    }
    bool operator==(const TakeBytes& o) const {
        return movie == o.movie && end == o.end &&
               std::equal(index.begin(), index.end(), o.index.begin(), o.index.end(),
                          [](const auto& a, const auto& b) {
                              return a.offset == b.offset && a.size == b.size;
                          });
    }
    QByteArray movie;
    std::int64_t end;
    std::vector<take::FrameIndexEntry> index;
};

} // namespace

TEST(PartedEdits, ACancelledCopyLeavesTheMovieByteForByteAsItWas) {
    EditedTake e(Full);
    const TakeBytes before(e);
    e.edits.SetProgress([](std::int32_t, std::int32_t) { return false; });
    moveToTheEnd(e);
    EXPECT_TRUE(TakeBytes(e) == before);
    EXPECT_FALSE(e.edits.CanUndo());
    e.edits.SetProgress({});
    moveToTheEnd(e);
    std::swap(e.shown[12], e.shown[13]);
    e.expectPlayed();
}

// Each write, sync and cut of the movie fails in turn: the take and its movie are as they were,
// and the edit is made when tried again.
TEST(PartedEdits, AnEditThatFailsAtAnyChangeToTheMovieLeavesItByteForByteAsItWas) {
    for (const fs::FileEvent::Kind kind :
         {fs::FileEvent::Kind::Write, fs::FileEvent::Kind::DataSync,
          fs::FileEvent::Kind::Truncate}) {
        int failed = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE(static_cast<int>(kind) * 100 + n);
            EditedTake e(Full);
            const TakeBytes before(e);
            QString refused;
            {
                const FailingChange failing({e.t.take.playHost()}, kind, n);
                refused = errorOf([&] { moveToTheEnd(e); });
            }
            if (refused.isEmpty()) {
                break;
            }
            ++failed;
            EXPECT_TRUE(refused.contains(QStringLiteral("The take is as it was.")))
                << refused.toStdString();
            EXPECT_TRUE(TakeBytes(e) == before);
            moveToTheEnd(e);
            std::swap(e.shown[12], e.shown[13]);
            e.expectPlayed();
        }
        EXPECT_GE(failed, 1);
    }
}

namespace {
std::int64_t fullDisk(const QString&) { return 4096; }
} // namespace

TEST(PartedEdits, AnEditTheDiskHasNoRoomForIsRefusedBeforeItWritesAndSaysSo) {
    EditedTake e(Full);
    const TakeBytes before(e);
    e.t.take.assembly->SetFreeSpace(fullDisk);
    const QString refused = errorOf([&] { e.edits.DuplicateFrame(0, 600); });
    EXPECT_TRUE(refused.contains(QStringLiteral("The edit copies 613 frames to the end of the "
                                                "movie, which needs 1 MB free on the disk of")))
        << refused.toStdString();
    EXPECT_TRUE(TakeBytes(e) == before);
    EXPECT_FALSE(QFile::exists(e.journal)) << "refused before the journal has the edit";
    e.edits.DeleteFrames(0, 0); // no copy, no room asked
    e.shown.erase(e.shown.begin());
    e.expectPlayed();
}

// A real limit on the file's size, in a child process of its own.
TEST(PartedEdits, AnEditThatWouldPassTheFileSizeLimitIsRefusedBeforeItWrites) {
    EditedTake e(Full);
    const TakeBytes before(e);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const auto most = static_cast<rlim_t>(before.movie.size() + 4096);
        const rlimit limit{most, most};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        e.t.take.assembly->CloseWorkingFiles(); // held again, under the limit
        e.t.take.assembly->HoldMovie();
        const QString refused = errorOf([&] { e.edits.MoveFrames(0, 5, Full); });
        ::_exit(refused.contains(QStringLiteral("the largest file that the file system")) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(TakeBytes(e) == before);
}

// Parts of one frame: the header's room for parts runs out after 2047 of them.
TEST(PartedEdits, AnEditWhoseCopiesTheHeaderHasNoRoomToIndexIsRefusedBeforeItWrites) {
    NumberedTake t(movie::FrameFlush::Off, {2, movie::FirstPartBytes, 1, movie::PartBytes});
    constexpr int Grabs = 2 + movie::SuperIndexEntries - 1;
    for (int i = 0; i < Grabs; ++i) {
        t.take.grab();
    }
    movie::TakeEdits edits(*t.take.state, *t.take.assembly);
    const QByteArray before = t.take.playBytes();
    const QString refused = errorOf([&] { edits.MoveFrames(0, 0, Grabs); }); // one copy
    EXPECT_TRUE(refused.contains(QStringLiteral("the most its header has room for")))
        << refused.toStdString();
    EXPECT_EQ(t.take.playBytes(), before);
    edits.DeleteFrames(1, 1); // renames only: no part to add
    EXPECT_EQ(testsupport::ffprobeFrameCount(t.take.playHost()), Grabs - 1);
}

// As Continue Take does it: the take and its history read back from the movie and its journal.
TEST(PartedEdits, ATakeContinuedWithItsMoviePastItsFirstPartUndoesItsEdits) {
    EditedTake e(13);
    e.edits.DeleteFrames(7, 7);
    e.edits.MoveFrames(11, 11, 0); // the newest to the front, its copies in parts of their own
    const std::vector<int> deleted = [&] {
        std::vector<int> s = e.shown;
        s.erase(s.begin() + 7);
        return s;
    }();
    auto& s = *e.t.take.state;
    e.t.take.assembly->CloseWorkingFiles();
    s.FrameIndex.clear();
    s.FrameCount = 0;
    QString why;
    movie::EditHistory history =
        movie::LoadEditedTake(s.PlayFile, movie::JournalFileFor(s.PlayFile), s, &why);
    EXPECT_EQ(history.done.size(), 2u) << why.toStdString();
    EXPECT_EQ(history.undoable, 2u);
    e.t.take.assembly->HoldMovie();
    movie::TakeEdits continued(s, *e.t.take.assembly, std::move(history));
    continued.Undo();
    e.shown = deleted;
    e.expectPlayed();
    e.grab();
    e.expectPlayed();
    continued.Undo();
    e.shown = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    e.expectPlayed();
    continued.Redo();
    e.shown.erase(e.shown.begin() + 7);
    e.expectPlayed();
}

// A movie of one part whose edit's copies would pass its first part goes on past it first, as a
// grab takes it there; the edit is then the first of a new history.
TEST(PartedEdits, AnEditWhoseCopiesPassTheFirstPartWidensTheMovieFirst) {
    EditedTake e(5);
    e.t.take.assembly->SetWidened([&](std::int64_t shift) { e.edits.FollowWidening(shift); });
    e.edits.DeleteFrames(1, 1);
    e.shown.erase(e.shown.begin() + 1);
    const std::vector<int> deleted = e.shown;
    const QByteArray onePart = e.t.take.playBytes();

    e.t.take.assembly->SetFreeSpace(fullDisk);
    const QString refused = errorOf([&] { e.edits.DuplicateFrame(0, 3); });
    EXPECT_TRUE(refused.contains(QStringLiteral("MB free on the disk of")))
        << refused.toStdString();
    EXPECT_EQ(e.t.take.playBytes(), onePart);
    EXPECT_TRUE(e.edits.CanUndo()) << "the history is as it was";

    e.t.take.assembly->SetFreeSpace(fs::FreeBytesOf);
    e.edits.DuplicateFrame(0, 3); // 7 frames: one more than the first part holds
    e.shown.insert(e.shown.begin(), 3, e.shown[0]);
    EXPECT_TRUE(e.t.take.assembly->PastFirstPart());
    EXPECT_TRUE(e.t.take.lines.contains(
        QStringLiteral("Widening PlayFile past its first part for the edit.")));
    e.expectPlayed();
    e.edits.Undo();
    e.shown = deleted;
    e.expectPlayed();
    EXPECT_FALSE(e.edits.CanUndo()) << "the edit before the widening named the old movie";
}

namespace {

// A movie of one part with a history, and room on its disk (or in its file system) for the
// wider copy of its first part, which is the movie, its super index and a block or two, and for
// a few frames more.
struct WideningEdit {
    WideningEdit() {
        e.t.take.assembly->SetWidened([&](std::int64_t shift) { e.edits.FollowWidening(shift); });
        e.edits.DeleteFrames(1, 1);
        e.shown.erase(e.shown.begin() + 1);
        room = e.t.take.playBytes().size() + movie::SuperIndexChunkBytes + 16 * 1024;
    }
    // Refused before the widening: the movie, its journal and its history as they were.
    QString refusedUntouched(std::int32_t copies) {
        const TakeBytes before(e);
        const QByteArray journal = readHostFile(e.journal);
        const QString refused = errorOf([&] { e.edits.DuplicateFrame(0, copies); });
        EXPECT_TRUE(TakeBytes(e) == before) << "the movie was written";
        EXPECT_EQ(readHostFile(e.journal), journal);
        EXPECT_TRUE(e.edits.CanUndo()) << "the history ended";
        EXPECT_FALSE(e.t.take.assembly->PastFirstPart());
        return refused;
    }
    EditedTake e{5};
    static inline std::int64_t room = 0;
    static std::int64_t roomLeft(const QString&) { return room; }
};

} // namespace

// The copies are placed as the wider movie will hold them before the widening, which would end
// the history, is begun: 103 copies (100 and the 3 frames after) need more than the room left
// after it, 6 do not.
TEST(PartedEdits, AnEditThatWouldWidenTheMovieIsRefusedBeforeItWhenItsCopiesCannotFollow) {
    WideningEdit w;
    w.e.t.take.assembly->SetFreeSpace(WideningEdit::roomLeft);
    const QString refused = w.refusedUntouched(100);
    EXPECT_TRUE(refused.contains(QStringLiteral("The edit takes the movie past its first part, "
                                                "which copies the first part once, and copies "
                                                "103 frames to its end, which needs")))
        << refused.toStdString();
    w.e.edits.DuplicateFrame(0, 3); // 7 frames: one more than the first part holds
    EXPECT_TRUE(w.e.t.take.assembly->PastFirstPart());
    w.e.shown.insert(w.e.shown.begin(), 3, w.e.shown[0]);
    w.e.expectPlayed();
}

// The same room as a real limit on the file's size, in a child process of its own.
TEST(PartedEdits, AnEditThatWouldWidenTheMovieIsRefusedBeforeItWhenItsCopiesPassTheFileSizeLimit) {
    WideningEdit w;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const auto most = static_cast<rlim_t>(WideningEdit::room);
        const rlimit limit{most, most};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        w.e.t.take.assembly->CloseWorkingFiles(); // held again, under the limit
        w.e.t.take.assembly->HoldMovie();
        const bool said = w.refusedUntouched(100).contains(
            QStringLiteral("the largest file that the file system"));
        const bool widened = errorOf([&] { w.e.edits.DuplicateFrame(0, 3); }).isEmpty() &&
                             w.e.t.take.assembly->PastFirstPart();
        ::_exit(::testing::Test::HasFailure() ? 1 : !said ? 2 : !widened ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: touched, 2: another refusal, 3: not widened after";
}

// A journal that names a JUNK chunk outside the frame areas as a frame of the take before an
// edit (the filler after the first part's idx1, or after an AVIX part's ix00) does not fit the
// movie: Continue Take takes no history from it, and the rescue leaves the movie as it is.
TEST(PartedEdits, AJournalNamingTheFillerOfAnIndexAsAFrameDoesNotFitTheMovie) {
    struct Filler {
        const char* name;
        std::function<std::int64_t(const movie::PartLayout&)> at;
    };
    const Filler fillers[] = {
        {"after the first part's idx1",
         [](const movie::PartLayout& l) {
             return l.firstIndex + movie::StandardIndexBytes(l.firstCapacity) +
                    movie::IndexBytes(5);
         }},
        {"after an AVIX part's ix00",
         [](const movie::PartLayout& l) {
             return l.parts[0].riff + movie::PartIndexAt +
                    movie::StandardIndexBytes(l.parts[0].capacity);
         }},
    };
    for (const Filler& f : fillers) {
        for (const bool pending : {false, true}) {
            SCOPED_TRACE(testing::Message() << f.name << (pending ? ", pending" : ", done"));
            NumberedTake t(movie::FrameFlush::On, SmallParts);
            for (int i = 0; i < 13; ++i) {
                t.take.grab();
            }
            auto& s = *t.take.state;
            movie::TakeEdits(s, *t.take.assembly).DeleteFrames(2, 2);
            const auto frames = take::TakeFrames(s);
            const std::vector<take::FrameIndexEntry> live(frames.begin(), frames.end());
            take::FrameIndexEntry junk;
            {
                fs::File file = fs::File::OpenRead(s.PlayFile);
                const auto layout = movie::ReadPartLayout(file, file.Length());
                ASSERT_TRUE(layout);
                junk.offset = f.at(*layout);
                ASSERT_EQ(movie::Read32At(file, junk.offset), win::FourCC("JUNK"));
                junk.size = *movie::Read32At(file, junk.offset + 4);
            }
            std::vector<take::FrameIndexEntry> forged = live;
            forged.insert(
                std::upper_bound(forged.begin(), forged.end(), junk,
                                 [](const auto& a, const auto& b) { return a.offset < b.offset; }),
                junk);
            movie::EditRecord r;
            r.beforeEnd = s.PlayWriteOffset;
            r.before = movie::RunsOf(forged);
            std::vector<take::FrameIndexEntry> after = live;
            if (pending) { // a copy that never reached the disk: the rescue would undo
                after.push_back({r.beforeEnd, live.front().size});
                r.copies = movie::RunsOf({live.front()});
            }
            r.afterEnd = pending ? movie::ChunkBlocksEnd(after.back()) : r.beforeEnd;
            r.after = movie::RunsOf(after);
            const QByteArray journal = movie::JournalHeader(movie::PartedJournal) +
                                       movie::IntentBytes(r, movie::PartedJournal) +
                                       (pending ? QByteArray() : movie::DoneBytes());
            t.take.assembly->CloseWorkingFiles();
            writeHostFile(fs::HostPath(movie::JournalFileFor(s.PlayFile)), journal);
            const QByteArray movieBytes = t.take.playBytes();
            if (pending) {
                const auto rescued = movie::RescueUnfinishedMovie(
                    s.PlayFile, QDateTime(QDate(2026, 12, 21), QTime(18, 5)));
                ASSERT_TRUE(rescued);
                EXPECT_EQ(rescued->outcome, movie::RescuedMovie::Outcome::Kept);
                EXPECT_TRUE(readHostFile(fs::HostPath(rescued->movedTo)) == movieBytes);
            } else {
                s.FrameIndex.clear();
                s.FrameCount = 0;
                QString why;
                const movie::EditHistory history =
                    movie::LoadEditedTake(s.PlayFile, movie::JournalFileFor(s.PlayFile), s, &why);
                EXPECT_TRUE(history.done.empty());
                EXPECT_EQ(why, QStringLiteral("its edit journal does not fit the movie"));
                EXPECT_EQ(s.FrameCount, std::ssize(live));
            }
        }
    }
}
