// Movies of real takes, damaged as disks, kills and hostile hands damage them: the rescue keeps
// exactly the frames whose chunks are whole, at their places and with their bytes, and the
// result is a movie that ffprobe counts and ffmpeg decodes alike.

#include "movie/MovieTestSupport.h"
#include "movie/UnfinishedMovie.h"
#include "platform/fs/Paths.h"
#include "platform/win/LittleEndian.h"
#include "support/ExternalTool.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using namespace movietest;
using movie::RescuedMovie;
using Outcome = RescuedMovie::Outcome;

namespace {

const QDateTime Crash(QDate(2026, 12, 20), QTime(14, 15, 42));
constexpr int Frames = 5;

// A finished take and where its frames lie.
struct Movie {
    QByteArray bytes;
    std::vector<take::FrameIndexEntry> frames;
    qsizetype index = 0; // of "idx1"
    // Offset of the "movi" name itself; the first frame's chunk follows its four bytes.
    qsizetype movi = 0;

    // Eight bytes of chunk name and size, then the data; any padding after the data is left out.
    qsizetype chunkEnd(int i) const { return frames[i].offset + 8 + frames[i].size; }
    // Includes the padding: the block reaches to the next frame's chunk or, for the last frame, to
    // the index.
    qsizetype blocksEnd(int i) const { return i + 1 < Frames ? frames[i + 1].offset : index; }
};

// One way to damage a finished movie. The test hands apply a fresh copy of the bytes, so rows
// don't build on each other. List whole in ascending order, because the rescued frames are
// compared with it by position.
struct Damage {
    const char* name;
    std::function<void(QByteArray&, const Movie&)> apply;
    std::vector<int> whole; // the frames whose chunks stay whole
};

const std::vector<Damage>& damages() {
    static const std::vector<Damage> table = {
        {"first frame's size lies (too big)",
         [](QByteArray& f, const Movie& m) {
             put32(f, m.frames[0].offset + 4, m.frames[0].size + 4096);
         },
         {1, 2, 3, 4}},
        {"middle frame's size lies (too small)",
         [](QByteArray& f, const Movie& m) {
             // The size field is four bytes into the chunk, after its name. The claimed end now
             // falls 100 bytes short of the real one, and the frames after it must still be found.
             put32(f, m.frames[2].offset + 4, m.frames[2].size - 100);
         },
         {0, 1, 3, 4}},
        {"middle frame's size swallows the next frame exactly",
         [](QByteArray& f, const Movie& m) {
             // It ends at the next frame's padding, where a frame may end.
             const qsizetype padded = m.chunkEnd(3) + (m.frames[3].size & 1);
             // Worked backwards from the wanted end. With frame 2 at 19000, and frame 3 at 20000
             // holding 301 bytes, frame 3 ends at 20309, padded to 20310. The size written is
             // 1302, and 19000 + 8 + 1302 is 20310 again. Frame 3, now inside the claimed data,
             // must still be kept.
             put32(f, m.frames[2].offset + 4,
                   static_cast<std::uint32_t>(padded - m.frames[2].offset - 8));
         },
         {0, 1, 3, 4}},
        {"last frame's size lies past the end",
         [](QByteArray& f, const Movie& m) { put32(f, m.frames[4].offset + 4, 0x7FFF0000); },
         {0, 1, 2, 3}},
        {"torn chunk header",
         [](QByteArray& f, const Movie& m) {
             // Name and size are both wiped while the data stays, so nothing in frame 1 tells
             // where frame 2 begins.
             f.replace(m.frames[1].offset, 8, QByteArray(8, '\0'));
         },
         {0, 2, 3, 4}},
        {"cut inside a frame",
         [](QByteArray& f, const Movie& m) { f.truncate(m.frames[3].offset + 100); },
         {0, 1, 2}},
        {"cut inside the last frame's padding",
         [](QByteArray& f, const Movie& m) {
             // The row means something only if the cut falls after the data and before the index;
             // a smaller gap would cut into the index or beyond it.
             ASSERT_LT(m.chunkEnd(4) + 3, m.blocksEnd(4)) << "the last frame has padding";
             f.truncate(m.chunkEnd(4) + 3);
         },
         {0, 1, 2, 3, 4}},
        {"cut inside the index",
         [](QByteArray& f, const Movie& m) { f.truncate(m.index + 8 + 16 * 2 + 5); },
         {0, 1, 2, 3, 4}},
        {"stale index entries out of order",
         [](QByteArray& f, const Movie& m) {
             // Swaps the second and third index entries, 16 bytes each after the 8-byte chunk
             // header. The frames' chunks are untouched, so all five must come back in their order
             // in the file.
             const QByteArray one = f.mid(m.index + 8 + 16, 16);
             f.replace(m.index + 8 + 16, 16, f.mid(m.index + 8 + 32, 16));
             f.replace(m.index + 8 + 32, 16, one);
         },
         {0, 1, 2, 3, 4}},
        {"a stray movi before the movie list, header counts stale",
         [](QByteArray& f, const Movie& m) {
             // The false name lies 24 bytes before the real one, so a search that takes the first
             // "movi" it meets would start in the wrong place. The two counts written below say 2
             // where the movie holds five frames.
             f.replace(m.movi - 24, 4, QByteArray("movi"));
             put32(f, 48, 2);
             put32(f, 140, 2);
         },
         {0, 1, 2, 3, 4}},
        {"a header only",
         [](QByteArray& f, const Movie& m) { f.truncate(m.frames[0].offset); },
         {}},
    };
    return table;
}

class DamagedMovie : public ::testing::TestWithParam<avicap::SceneFormat> {
protected:
    Movie grab() {
        SceneCapture scene("c:\\cx104.tmp");
        scene.choose(GetParam(), {160, 120});
        take.useCapture(scene.operations());
        take.start();
        for (int i = 0; i < Frames; ++i) {
            take.grab();
        }
        scene.operations().close();
        Movie m;
        m.bytes = take.playBytes();
        // Copies just the grabbed frames' entries, since the index may hold more than that.
        m.frames.assign(take.state->FrameIndex.begin(), take.state->FrameIndex.begin() + Frames);
        // After the last grab the write offset stands where the frames end and the index begins.
        m.index = take.state->PlayWriteOffset;
        m.movi = m.frames[0].offset - 4;
        return m;
    }

    Take take;
};

} // namespace

TEST_P(DamagedMovie, RescueKeepsExactlyTheWholeFrames) {
    const Movie m = grab();
    ASSERT_EQ(m.bytes.mid(m.movi, 4), QByteArray("movi"));
    for (const Damage& d : damages()) {
        SCOPED_TRACE(d.name);
        QByteArray damaged = m.bytes;
        d.apply(damaged, m);
        // The rescue takes the play file away, so each row writes it anew.
        writeHostFile(take.playHost(), damaged);
        const auto rescued = movie::RescueUnfinishedMovie(take.state->PlayFile, Crash);
        ASSERT_TRUE(rescued);
        EXPECT_FALSE(QFile::exists(take.playHost()));
        // With no whole frame there is no movie to set aside, and the checks below would have no
        // file to read.
        if (d.whole.empty()) {
            EXPECT_EQ(rescued->outcome, Outcome::Deleted);
            continue;
        }
        EXPECT_EQ(rescued->frames, static_cast<std::int32_t>(d.whole.size()));
        const QString aside = fs::HostPath(rescued->movedTo);
        const QByteArray out = readHostFile(aside);
        ParsedMovie parsed;
        ASSERT_TRUE(IsCompleteMovie(out, &parsed));
        ASSERT_EQ(parsed.entries.size(), d.whole.size());
        for (std::size_t i = 0; i < d.whole.size(); ++i) {
            // Entry i of the rescued movie is the i-th whole frame, not frame i: for {0, 2, 3, 4},
            // entry 1 is compared with the original frame 2. Equal offsets show that the chunks
            // stayed in place.
            const take::FrameIndexEntry& original = m.frames[d.whole[i]];
            EXPECT_EQ(parsed.entries[i].offset, original.offset) << "frame " << d.whole[i];
            EXPECT_EQ(chunkBytes(out, parsed.entries[i]), chunkBytes(m.bytes, original))
                << "frame " << d.whole[i];
        }
        // Matters most for the row cut inside the last padding, where the damaged file is shorter
        // than this and the rescue has to lengthen it.
        EXPECT_GE(out.size(), m.blocksEnd(d.whole.back())) << "never cut below the last frame";
        EXPECT_EQ(testsupport::ffprobeFrameCount(aside), static_cast<int>(d.whole.size()));
        EXPECT_EQ(testsupport::ffmpegDecodeErrors(aside), QString());
        QFile::remove(aside);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DamagedMovie,
                         ::testing::Values(avicap::SceneFormat::Palette8, avicap::SceneFormat::Yuy2,
                                           avicap::SceneFormat::Mjpg),
                         [](const auto& row) {
                             switch (row.param) {
                             case avicap::SceneFormat::Palette8:
                                 return std::string("Palette8");
                             case avicap::SceneFormat::Yuy2:
                                 return std::string("Yuy2");
                             // A format added to the values needs its own case, or it would be
                             // named Mjpg too, and gtest rejects duplicate names.
                             default:
                                 return std::string("Mjpg");
                             }
                         });
