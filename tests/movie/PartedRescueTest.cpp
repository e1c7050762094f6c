// The rescue of a take that went on past its first part: each AVIX part keeps every frame whose
// ix00 entry reached the disk, whatever else of the grab did, and the counts are made to agree.

#include "movie/MovieIo.h"
#include "movie/MovieParts.h"
#include "movie/MovieScan.h"
#include "movie/MovieTestSupport.h"
#include "movie/PartedTake.h"
#include "movie/UnfinishedMovie.h"
#include "platform/fs/File.h"
#include "platform/fs/Paths.h"
#include "support/ExternalTool.h"

#include <QCryptographicHash>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <random>

using namespace movietest;
using movie::RescuedMovie;
using Outcome = RescuedMovie::Outcome;

namespace {

const QDateTime Crash(QDate(2026, 12, 20), QTime(14, 15, 42));
constexpr std::int64_t FrameBytes = 16 * 16 * 3;

QByteArray frameData(int i) {
    std::mt19937 random(static_cast<unsigned>(1000 + i));
    QByteArray f(FrameBytes, Qt::Uninitialized);
    std::generate(f.begin(), f.end(), [&] { return static_cast<char>(random()); });
    return f;
}

std::vector<take::FrameIndexEntry> firstFrames(const std::vector<take::FrameIndexEntry>& all,
                                               std::size_t n) {
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n)};
}

// A take of three frames widened into parts of `room` frames, and the grabs after it.
class PartedLeftover : public ::testing::Test {
protected:
    void widen(std::int32_t room) {
        grabs.clear();
        take.useCapture(tiny.operations());
        take.start();
        for (int i = 0; i < 3; ++i) {
            take.grab();
        }
        tiny.operations().close();
        const auto taken = firstFrames(take.state->FrameIndex, 3);
        parted = std::make_unique<PartedTake>(take.playBytes(), taken, room);
    }
    // Frames grabbed whole, each kept as its writes.
    void grab(int frames) {
        for (int i = 0; i < frames; ++i) {
            const QByteArray data = frameData(static_cast<int>(parted->frames.size()));
            grabs.push_back(parted->grab(static_cast<std::uint32_t>(data.size()), data));
        }
    }
    // Three frames and seven more in parts of three (0-2, then 3-5, 6-8 and 9), after an edit
    // that left out `retired` when there are any.
    QByteArray tenFrames(std::span<const std::size_t> retired = {}) {
        widen(3);
        grab(7);
        QByteArray file = whole();
        if (!retired.empty()) {
            applyWrites(file, parted->retire(retired));
        }
        return file;
    }
    QByteArray whole() const {
        static constexpr int All[] = {1, 2, 3, 4};
        return leftover(parted->widening, grabs, All);
    }
    std::optional<RescuedMovie> rescue(const QByteArray& file) {
        writeHostFile(take.playHost(), file);
        return movie::RescueUnfinishedMovie(take.state->PlayFile, Crash);
    }
    // The pixels of frame i, the take's first frames as the tiny capture made them.
    QByteArray pixels(const QByteArray& file, std::size_t i) const {
        const take::FrameIndexEntry& f = parted->frames[i];
        return file.mid(f.offset + 8, f.size);
    }

    // What a rescued movie must be: complete, its frames exactly the first `frames` of the take
    // with their bytes, and read so by our reader and ffprobe.
    void expectRescued(const RescuedMovie& aside, std::size_t frames) {
        expectRescued(aside, std::vector<take::FrameIndexEntry>(
                                 parted->frames.begin(),
                                 parted->frames.begin() + static_cast<std::ptrdiff_t>(frames)));
    }
    // The same for these chunks of the take, in their order.
    void expectRescued(const RescuedMovie& aside, const std::vector<take::FrameIndexEntry>& want) {
        const QString asideHost = fs::HostPath(aside.movedTo);
        const QByteArray full = whole();
        const QByteArray rescued = readHostFile(asideHost);
        const std::vector<take::FrameIndexEntry> read = completePartedFrames(aside.movedTo);
        ASSERT_EQ(read.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(read[i].offset, want[i].offset) << "frame " << i;
            ASSERT_EQ(read[i].size, want[i].size) << "frame " << i;
            ASSERT_EQ(chunkBytes(rescued, read[i]), chunkBytes(full, want[i]));
        }
        const std::vector<QByteArray> ours = aviLibraryFrames(asideHost, FrameBytes);
        ASSERT_EQ(ours.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(ours[i], full.mid(want[i].offset + 8, want[i].size)) << "frame " << i;
        }
        EXPECT_EQ(testsupport::ffprobeFrameCount(asideHost), static_cast<int>(want.size()));
    }

    // The frames' hashes as ffmpeg and GStreamer give them: uncompressed rows top-down.
    QStringList frameHashes(std::size_t frames) const {
        const QByteArray full = whole();
        QStringList hashes;
        for (std::size_t i = 0; i < frames; ++i) {
            const QByteArray bottomUp = pixels(full, i);
            QByteArray topDown;
            for (qsizetype row = bottomUp.size() - 48; row >= 0; row -= 48) {
                topDown += bottomUp.mid(row, 48);
            }
            hashes << QString::fromLatin1(
                QCryptographicHash::hash(topDown, QCryptographicHash::Md5).toHex());
        }
        return hashes;
    }

    // A leftover cut inside a grab, rescued: kept as it is when the grab was whole or never
    // began, else repaired, to the first `frames` of the take.
    void expectCutRescued(const QByteArray& file, bool wholeGrab, std::size_t frames) {
        const auto rescued = rescue(file);
        ASSERT_TRUE(rescued);
        EXPECT_EQ(rescued->outcome, wholeGrab ? Outcome::Kept : Outcome::Repaired);
        EXPECT_EQ(rescued->frames, static_cast<std::int32_t>(frames));
        expectRescued(*rescued, frames);
        QFile::remove(fs::HostPath(rescued->movedTo));
    }

    Take take;
    TinyCapture tiny{take.state->CaptureFile, {16, 16}};
    std::unique_ptr<PartedTake> parted;
    std::vector<GrabWrites> grabs;
};

struct CutState {
    const char* name;
    std::vector<int> kept; // of the last grab's four writes
};

// A kill leaves the writes before it; a power cut any subset of the last three after the
// frame's own, which was synced first. A frame is the movie's once its entry is on the disk.
const CutState CutStates[] = {
    {"nothing of the grab", {}},
    {"the frame only", {1}},
    {"the frame and its entry", {1, 2}},
    {"all but the header's counts", {1, 2, 3}},
    {"the whole grab", {1, 2, 3, 4}},
    {"the part's sector without the entry", {1, 3}},
    {"the header without the entry", {1, 4}},
    {"the sector and the header without the entry", {1, 3, 4}},
    {"the entry and the header, not the sector", {1, 2, 4}},
};

bool keeps(const CutState& s, int step) {
    return std::find(s.kept.begin(), s.kept.end(), step) != s.kept.end();
}

// Nothing of it, or all of it: the movie is complete as it is.
bool wholeGrab(const CutState& s) { return s.kept.empty() || s.kept.size() == 4; }

struct Boundary {
    const char* name;
    int before; // frames grabbed whole in the parts before the cut grab
};

// Parts of three frames: the first grab after the widening opens the first AVIX part, the
// second lies inside it, the fourth opens the second part.
const Boundary Boundaries[] = {
    {"the first grab of the first AVIX part", 0},
    {"a grab inside an AVIX part", 1},
    {"the first grab of a later part", 3},
};

} // namespace

TEST_F(PartedLeftover, GrabCutAfterAnyOfItsWritesKeepsTheFramesWhoseEntriesReachedTheDisk) {
    widen(3);
    grab(4);
    for (const Boundary& b : Boundaries) {
        const std::vector<GrabWrites> upTo(grabs.begin(), grabs.begin() + b.before + 1);
        for (const CutState& s : CutStates) {
            SCOPED_TRACE(std::string(b.name) + ", " + s.name);
            const std::size_t frames = 3 + b.before + (keeps(s, 2) ? 1 : 0);
            expectCutRescued(leftover(parted->widening, upTo, s.kept), wholeGrab(s), frames);
        }
    }
}

// The frame's write itself cut short: a torn frame past the count, a new part with nothing but
// its header and index, or with a frame that is not whole.
TEST_F(PartedLeftover, TornFrameAndPartWithoutAFrameAreCutOff) {
    widen(3);
    grab(4);
    struct Torn {
        const char* name;
        int before;
        std::function<Writes(const Writes&)> keep;
    };
    const auto firstPieces = [](std::size_t n) {
        return [n](const Writes& w) {
            return Writes(w.begin(),
                          w.begin() + static_cast<std::ptrdiff_t>(std::min(n, w.size())));
        };
    };
    const auto halfOfEach = [](const Writes& w) {
        Writes out;
        for (const DiskWrite& d : w) {
            out.push_back({d.at, d.bytes.left(d.bytes.size() / 2)});
        }
        return out;
    };
    const Torn cases[] = {
        {"half of a frame in an AVIX part", 1, halfOfEach},
        {"a new part's header and index alone", 3, firstPieces(2)},
        {"a new part with half its first frame", 3, halfOfEach},
        {"the first AVIX part's header alone", 0, firstPieces(1)},
    };
    for (const Torn& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray file = leftover(parted->widening, {grabs.begin(), grabs.begin() + c.before},
                                   std::vector<int>{1, 2, 3, 4});
        applyWrites(file, c.keep(grabs[static_cast<std::size_t>(c.before)].steps[0]));
        const auto rescued = rescue(file);
        ASSERT_TRUE(rescued);
        EXPECT_EQ(rescued->outcome, Outcome::Repaired);
        EXPECT_EQ(rescued->frames, 3 + c.before);
        expectRescued(*rescued, static_cast<std::size_t>(3 + c.before));
        QFile::remove(fs::HostPath(rescued->movedTo));
    }
}

// The strong case: leftovers cut between a grab's entry and its sector, in parts of three frames
// (three parts past the first) and in one part with the room of every frame a part may hold, as
// every outside reader sees them once rescued.
TEST_F(PartedLeftover, RescuedPartsPlayFrameForFrameInEveryReader) {
    for (const std::int32_t room : {3, movie::PartFrames}) {
        SCOPED_TRACE(room);
        widen(room);
        grab(8);
        static constexpr int EntryWritten[] = {1, 2};
        const auto rescued = rescue(leftover(parted->widening, grabs, EntryWritten));
        ASSERT_TRUE(rescued);
        ASSERT_EQ(rescued->outcome, Outcome::Repaired);
        expectRescued(*rescued, 11);
        const QStringList hashes = frameHashes(11);
        const QString aside = fs::HostPath(rescued->movedTo);
        EXPECT_EQ(testsupport::ffmpegFrameHashes(aside), hashes);
        EXPECT_EQ(testsupport::gstreamerFrameHashes(aside), hashes);
        QFile::remove(aside);
    }
}

namespace {

struct Edit {
    const char* name;
    std::vector<std::size_t> retired; // of the take's frames, in file order
};

// Of tenFrames.
const Edit Edits[] = {
    {"a frame inside the first part", {1}},       {"the first part's last frame", {2}},
    {"every frame of the first part", {0, 1, 2}}, {"the first frame of an AVIX part", {3}},
    {"a frame inside an AVIX part", {4}},         {"every frame of a middle part", {6, 7, 8}},
    {"the last part's only frame", {9}},          {"frames of every part", {0, 4, 5, 7, 9}},
};

} // namespace

// A movie past its first part after an edit: the frames it left out are JUNK chunks between
// the live ones, each part's index lists its live frames alone, a part may hold none. Such a
// movie is complete, kept as it is, and every reader plays exactly its live frames.
TEST_F(PartedLeftover, EditedPartsAreCompleteAndPlayTheirLiveFramesInEveryReader) {
    for (const Edit& edit : Edits) {
        SCOPED_TRACE(edit.name);
        const QByteArray file = tenFrames(edit.retired);
        ASSERT_EQ(parted->parts.size(), 3u);
        const std::size_t live = 10 - edit.retired.size();
        ASSERT_EQ(parted->frames.size(), live);
        const auto rescued = rescue(file);
        ASSERT_TRUE(rescued);
        EXPECT_EQ(rescued->outcome, Outcome::Kept);
        EXPECT_EQ(rescued->frames, static_cast<std::int32_t>(live));
        const QString aside = fs::HostPath(rescued->movedTo);
        EXPECT_EQ(readHostFile(aside), file);
        expectRescued(*rescued, live);
        const QStringList hashes = frameHashes(live);
        EXPECT_EQ(testsupport::ffmpegFrameHashes(aside), hashes);
        EXPECT_EQ(testsupport::gstreamerFrameHashes(aside), hashes);
        QFile::remove(aside);
    }
}

// A grab after an edit goes on in the last part while its chunks, live or retired, leave room,
// and in a new part after it; cut after any of its writes, the movie keeps its live frames and
// the grab's frame when its entry reached the disk.
TEST_F(PartedLeftover, GrabCutAfterAnEditKeepsTheLiveFramesAndTheEntriesThatReachedTheDisk) {
    struct EditThenGrab {
        const char* name;
        int grabbed; // before the edit: the last part holds 2 of 3 frames, or 3
        std::vector<std::size_t> retired;
    };
    const EditThenGrab cases[] = {
        {"the last part's last frame, room left", 5, {7}},
        {"every frame of the last part, room left", 5, {6, 7}},
        {"frames of the first part and a middle part", 5, {1, 4}},
        {"a frame inside the full last part", 6, {7}},
        {"every frame of the full last part", 6, {6, 7, 8}},
    };
    for (const EditThenGrab& c : cases) {
        for (const CutState& s : CutStates) {
            SCOPED_TRACE(std::string(c.name) + ", " + s.name);
            widen(3);
            grab(c.grabbed);
            QByteArray file = whole();
            applyWrites(file, parted->retire(c.retired));
            const std::size_t live = parted->frames.size();
            const std::size_t partsBefore = parted->parts.size();
            grab(1);
            EXPECT_EQ(parted->parts.size(), partsBefore + (c.grabbed == 6 ? 1 : 0));
            for (int step = 1; step <= 4; ++step) {
                if (keeps(s, step)) {
                    applyWrites(file, grabs.back().steps[static_cast<std::size_t>(step - 1)]);
                }
            }
            expectCutRescued(file, wholeGrab(s), live + (keeps(s, 2) ? 1 : 0));
        }
    }
}

// A widening cut short leaves the movie whole beside the wider copy it was making.
TEST_F(PartedLeftover, LeftoverWideningCopyIsDeletedAndTheMovieKept) {
    take.useCapture(tiny.operations());
    take.start();
    take.grab();
    take.grab();
    tiny.operations().close();
    const QByteArray movie = take.playBytes();
    PartedTake copy(movie, firstFrames(take.state->FrameIndex, 2), 3);
    QByteArray half;
    applyWrites(half, copy.widening);
    const QString copyHost = take.drive.hostPath(QStringLiteral("cx106.tmp"));
    writeHostFile(copyHost, half.left(half.size() / 2));
    const auto rescued = movie::RescueUnfinishedMovie(take.state->PlayFile, Crash);
    ASSERT_TRUE(rescued);
    EXPECT_EQ(rescued->outcome, Outcome::Kept);
    EXPECT_EQ(readHostFile(fs::HostPath(rescued->movedTo)), movie);
    EXPECT_FALSE(QFile::exists(copyHost));
}

namespace {

void put64(QByteArray& bytes, std::int64_t at, std::uint64_t value) {
    put32(bytes, at, static_cast<std::uint32_t>(value));
    put32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

struct Lie {
    const char* name;
    std::function<void(QByteArray&, const PartedTake&)> tell;
    int frames;          // the take's first frames kept; 0: refused, moved aside as it was
    bool edited = false; // told of the movie after an edit (EditedLie)
    // The chunks kept when they are not the take's first frames.
    std::function<std::vector<take::FrameIndexEntry>(const PartedTake&)> kept{};
};

// The movie of the lies after an edit that left out frame 1 of the first part, frame 4 of the
// first AVIX part and all of the second (6-8): its live frames are 0, 2, 3, 5 and 9.
const std::size_t EditedLie[] = {1, 4, 6, 7, 8};
constexpr bool Edited = true;

std::vector<take::FrameIndexEntry> pickOf(const std::vector<take::FrameIndexEntry>& all,
                                          std::initializer_list<std::size_t> which) {
    std::vector<take::FrameIndexEntry> out;
    for (const std::size_t i : which) {
        out.push_back(all[i]);
    }
    return out;
}

std::int64_t entryOf(const PartedTake& t, std::size_t part, int i) {
    return t.parts[part] + movie::PartEntriesAt + 8 * i;
}

// Sizes, counts and offsets that lie, in a movie of three frames and parts of 3, 3 and 1.
const Lie Lies[] = {
    {"the last part's RIFF size past the file",
     [](QByteArray& b, const PartedTake& t) { put32(b, t.parts[2] + 4, 0xFFFFFFF0u); }, 10},
    {"a middle part's RIFF size short of its frames",
     [](QByteArray& b, const PartedTake& t) { put32(b, t.parts[1] + 4, 600); }, 10},
    {"the first AVIX part's RIFF size past its frames",
     [](QByteArray& b, const PartedTake& t) {
         put32(b, t.parts[0] + 4, le32(b, t.parts[0] + 4) + 512);
     },
     10},
    {"an entry count past the index's room",
     [](QByteArray& b, const PartedTake& t) { put32(b, t.parts[2] + 36, 0xFFFFFFFFu); }, 10},
    {"an index claiming more room than a part may have",
     [](QByteArray& b, const PartedTake& t) {
         put32(b, t.parts[2] + 28, 24 + 8 * (movie::PartFrames + 1));
     },
     9},
    {"an entry naming a frame of the first part",
     [](QByteArray& b, const PartedTake& t) {
         put32(b, entryOf(t, 0, 1),
               static_cast<std::uint32_t>(t.frames[0].offset + 8 - t.parts[0]));
     },
     10},
    {"an entry whose size is not its chunk's",
     [](QByteArray& b, const PartedTake& t) {
         put32(b, entryOf(t, 1, 0) + 4, t.frames[6].size + 2);
     },
     10},
    {"an entry that is no key frame",
     [](QByteArray& b, const PartedTake& t) {
         put32(b, entryOf(t, 1, 2) + 4, t.frames[8].size | 0x80000000u);
     },
     10},
    {"a base offset past the file",
     [](QByteArray& b, const PartedTake& t) { put64(b, t.parts[1] + 44, std::uint64_t{1} << 63); },
     6},
    {"a frame's chunk claiming the rest of the file",
     [](QByteArray& b, const PartedTake& t) { put32(b, t.frames[9].offset + 4, 0xFFFFFF00u); }, 9},
    {"a super index of 5,000 parts with entries anywhere",
     [](QByteArray& b, const PartedTake& t) {
         put32(b, t.superIndex + 12, 5000);
         put64(b, t.superIndex + 32 + 16 * 2, std::uint64_t{1} << 40);
         put32(b, t.superIndex + 32 + 16 * 3 + 12, 0x7FFFFFFF);
     },
     10},
    {"a stream length and a dmlh count of billions",
     [](QByteArray& b, const PartedTake& t) {
         put32(b, movie::StreamLengthOffset, 0xFFFFFFFFu);
         put32(b, t.grandFrames, 0xFFFFFFFFu);
     },
     10},
    {"the first part's idx1 naming a chunk past its movi list",
     [](QByteArray& b, const PartedTake& t) { put32(b, t.idx1 + 8 + 16 * 2 + 8, 0x40000000u); }, 0},
    {"dwTotalFrames past the first part's index",
     [](QByteArray& b, const PartedTake&) { put32(b, movie::TotalFramesOffset, 4); }, 0},
    {"the first RIFF past the file",
     [](QByteArray& b, const PartedTake&) { put32(b, 4, 0x7FFFFFF0u); }, 0},
    {"the first part's ix00 naming another chunk",
     [](QByteArray& b, const PartedTake& t) { put32(b, t.firstIndex + 32 + 8, 16); }, 0},
    {"the super index's first entry elsewhere",
     [](QByteArray& b, const PartedTake& t) { put64(b, t.superIndex + 32, 4096); }, 0},
    {"a retired frame's JUNK chunk claiming the rest of its part",
     [](QByteArray& b, const PartedTake& t) { put32(b, t.retired[1].offset + 4, 0xFFFFFF00u); }, 4,
     Edited,
     [](const PartedTake& t) {
         return pickOf(t.frames, {0, 1, 2, 4});
     }},
    {"an entry naming a retired frame",
     [](QByteArray& b, const PartedTake& t) {
         put32(b, entryOf(t, 0, 1),
               static_cast<std::uint32_t>(t.retired[1].offset + 8 - t.parts[0]));
     },
     5, Edited},
    {"a retired frame named \"00db\" again without an entry",
     [](QByteArray& b, const PartedTake& t) { b.replace(t.retired[1].offset, 4, "00db"); }, 6,
     Edited,
     [](const PartedTake& t) {
         std::vector<take::FrameIndexEntry> kept = t.frames;
         kept.insert(kept.begin() + 3, t.retired[1]);
         return kept;
     }},
    {"an emptied part's entry count of frames it no longer holds",
     [](QByteArray& b, const PartedTake& t) { put32(b, t.parts[1] + 36, 3); }, 5, Edited},
    {"an emptied part's RIFF size short of its retired frames",
     [](QByteArray& b, const PartedTake& t) {
         put32(b, t.parts[1] + 4, le32(b, t.parts[1] + 4) - 512);
     },
     5, Edited},
    {"a stale entry left in an AVIX part after its live frames",
     [](QByteArray& b, const PartedTake& t) { put32(b, entryOf(t, 0, 2), 0x12345678u); }, 5,
     Edited},
    {"the first part's ix00 counting a retired frame",
     [](QByteArray& b, const PartedTake& t) { put32(b, t.firstIndex + 12, 3); }, 0, Edited},
    {"a stale entry after the first part's live ones",
     [](QByteArray& b, const PartedTake& t) { put32(b, t.firstIndex + 32 + 16, 0x2000u); }, 0,
     Edited},
    {"dwTotalFrames counting a retired frame",
     [](QByteArray& b, const PartedTake&) { put32(b, movie::TotalFramesOffset, 3); }, 0, Edited},
    {"the first part's idx1 naming a retired frame",
     [](QByteArray& b, const PartedTake& t) {
         put32(b, t.idx1 + 8 + 16 + 8, static_cast<std::uint32_t>(t.retired[0].offset));
     },
     0, Edited},
    {"the JUNK chunk after the first part's shortened idx1 short of the RIFF's end",
     [](QByteArray& b, const PartedTake& t) {
         put32(b, t.idx1 + 8 + 32 + 4, le32(b, t.idx1 + 8 + 32 + 4) - 16);
     },
     0, Edited},
};

} // namespace

TEST_F(PartedLeftover, LyingSizesCountsAndOffsetsAreCutOrRefusedNeverTrusted) {
    for (const Lie& lie : Lies) {
        SCOPED_TRACE(lie.name);
        QByteArray file = tenFrames(lie.edited ? EditedLie : std::span<const std::size_t>{});
        ASSERT_EQ(parted->parts.size(), 3u);
        lie.tell(file, *parted);
        const auto rescued = rescue(file);
        ASSERT_TRUE(rescued);
        if (lie.frames == 0) {
            EXPECT_EQ(rescued->outcome, Outcome::Unrepaired);
            EXPECT_EQ(rescued->detail,
                      QStringLiteral("its first part does not agree with its index"));
            EXPECT_EQ(readHostFile(fs::HostPath(rescued->movedTo)), file);
        } else {
            EXPECT_EQ(rescued->outcome, Outcome::Repaired);
            EXPECT_EQ(rescued->frames, lie.frames);
            if (lie.kept) {
                expectRescued(*rescued, lie.kept(*parted));
            } else {
                expectRescued(*rescued, static_cast<std::size_t>(lie.frames));
            }
        }
        QFile::remove(fs::HostPath(rescued->movedTo));
    }
}

// A take of a terabyte: a thousand parts of one frame of a gigabyte each, the frames' data left
// as holes. The rescue reads the parts' indexes, never the frames' blocks.
TEST_F(PartedLeftover, SparseTerabyteLeftoverIsRescuedFromItsIndexes) {
    widen(1);
    constexpr int Parts = 1000;
    constexpr std::uint32_t Size = (1u << 30) - 1024; // a part of exactly PartBytes
    const QString host = take.playHost();
    QFile::remove(host);
    writeHostFile(host, {});
    ASSERT_TRUE(applyWrites(host, parted->widening));
    for (int i = 0; i < Parts; ++i) {
        const GrabWrites g = parted->grab(Size, {});
        // The last grab's sector and header counts never reached the disk.
        for (std::size_t step = 0; step < (i + 1 < Parts ? 4u : 2u); ++step) {
            ASSERT_TRUE(applyWrites(host, g.steps[step]));
        }
    }
    ASSERT_EQ(parted->end, parted->parts.back() + movie::PartBytes);
    ASSERT_GT(parted->frames.back().offset, std::int64_t{1} << 39);
    ASSERT_LT(QFileInfo(host).size(), std::int64_t{1} << 40);

    const auto rescued = movie::RescueUnfinishedMovie(take.state->PlayFile, Crash);
    ASSERT_TRUE(rescued);
    EXPECT_EQ(rescued->outcome, Outcome::Repaired);
    EXPECT_EQ(rescued->frames, 3 + Parts);
    fs::File file = fs::File::OpenRead(rescued->movedTo);
    EXPECT_EQ(file.Length(), parted->end);
    const auto read = movie::ReadPartedMovie(file, *movie::FindMovieHeader(file));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->complete);
    ASSERT_EQ(read->frames.size(), parted->frames.size());
    EXPECT_EQ(read->frames.back().offset, parted->frames.back().offset);
    EXPECT_EQ(read->parts.size(), static_cast<std::size_t>(Parts));
    file.Close();
    QFile::remove(fs::HostPath(rescued->movedTo));
}

// The leftovers above are laid out by the tests' own writer: it must lay out what the grab does,
// byte for byte, across the widening and a part boundary.
TEST_F(PartedLeftover, TestWriterLaysOutWhatTheGrabDoes) {
    take.useCapture(tiny.operations());
    take.assembly->SetPartLimits(smallParts(3));
    take.start();
    for (int i = 0; i < 3; ++i) {
        take.grab();
    }
    const QByteArray onePart = take.playBytes();
    PartedTake laid(onePart, firstFrames(take.state->FrameIndex, 3), 3);
    for (int i = 0; i < 5; ++i) {
        take.grab();
    }
    const QByteArray grabbed = take.playBytes();
    QByteArray file;
    applyWrites(file, laid.widening);
    for (const take::FrameIndexEntry& f : firstFrames(take.state->FrameIndex, 8)) {
        if (f.offset >= laid.end) {
            laid.grabInto(file, grabbed.mid(f.offset + 8, f.size));
        }
    }
    ASSERT_EQ(laid.parts.size(), 2u);
    ASSERT_EQ(file.size(), grabbed.size());
    qsizetype differs = 0;
    while (differs < file.size() && file[differs] == grabbed[differs]) {
        ++differs;
    }
    EXPECT_EQ(differs, file.size()) << "the first byte that differs";
}
