// Edits of a movie past its first part: the indexes each part keeps of its live chunks, and
// what every reader plays after an edit.

#include "movie/MovieIo.h"
#include "movie/NumberedTake.h"
#include "movie/PartIndexes.h"
#include "platform/fs/File.h"
#include "platform/win/LittleEndian.h"

#include <gtest/gtest.h>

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
