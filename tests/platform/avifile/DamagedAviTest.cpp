/*
 * Damages real movies in memory and checks how the library copes with them. A test copies one of
 * two shared movies, changes its length, a size field, a header field or an index entry, and
 * passes the copy to check, which reads the whole file and compares the memory blocks and library
 * users before and after. Where the pictures matter, frames collects them for comparison with
 * those of the undamaged movie. The shared movies are built once for the suite, so tests must
 * change copies of them only.
 */
#include "AviFileTestSupport.h"

#include "../../movie/MovieTestSupport.h"
#include "platform/avifile/AviFile.h"
#include "platform/win/GlobalMemory.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

using namespace avifile;
using avicap::SceneFormat;
using avifiletest::findTag;
using movietest::le32;
using movietest::put32;

namespace {

// Damaged copies of a real three-frame movie of the test scene. Every pass over a copy must
// give errors or valid results, release every memory block and leave the library unused.
class DamagedMovies : public ::testing::Test {
protected:
    // Making a movie takes a whole take, so both are made once here and kept in the function-local
    // statics below.
    static void SetUpTestSuite() {
        palette() = avifiletest::sceneMovie(SceneFormat::Palette8, {160, 120}, 3);
        mjpg() = avifiletest::sceneMovie(SceneFormat::Mjpg, {160, 120}, 3);
    }
    static QByteArray& palette() {
        static QByteArray bytes;
        return bytes;
    }
    static QByteArray& mjpg() {
        static QByteArray bytes;
        return bytes;
    }

    avifiletest::ReadReport check(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("damaged.avi"));
        movietest::writeHostFile(path, bytes);
        // Counted after the file is written, so that the difference covers the reading alone.
        const std::size_t blocks = win::GlobalBlockCount();
        avifiletest::ReadReport report = avifiletest::readEverything(path);
        EXPECT_EQ(win::GlobalBlockCount(), blocks);
        EXPECT_EQ(AVIFileUsers(), 0);
        return report;
    }
    // The frames of a file, as the getter gives them (empty for a missing frame).
    std::vector<QByteArray> frames(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("frames.avi"));
        movietest::writeHostFile(path, bytes);
        std::vector<QByteArray> out;
        AVIFileInit();
        PAVIFILE file = nullptr;
        PAVISTREAM stream = nullptr;
        EXPECT_EQ(AVIFileOpenA(&file, path.toLocal8Bit().constData(), OF_READ, nullptr), 0);
        EXPECT_EQ(AVIFileGetStream(file, &stream, 0, 0), 0);
        win::AVISTREAMINFOA info{};
        AVIStreamInfo(stream, &info, sizeof info);
        PGETFRAME getter = AVIStreamGetFrameOpen(stream, nullptr);
        // Without a getter the result is an empty list, which differs from a list of empty
        // entries: those stand for frames that exist but cannot be given.
        for (LONG i = 0; getter && i < static_cast<LONG>(info.dwLength); ++i) {
            const void* dib = AVIStreamGetFrame(getter, i);
            out.push_back(dib ? QByteArray(static_cast<const char*>(dib),
                                           static_cast<qsizetype>(avifiletest::packedBytes(dib)))
                              : QByteArray());
        }
        AVIStreamGetFrameClose(getter);
        AVIStreamRelease(stream);
        AVIFileRelease(file);
        AVIFileExit();
        return out;
    }

    QTemporaryDir dir;
};

// The offsets of every chunk's size field, lists walked into.
void sizeFields(const QByteArray& f, std::int64_t begin, std::int64_t end,
                std::vector<std::int64_t>& out) {
    // Stops when fewer than 8 bytes are left, since a chunk header no longer fits.
    for (std::int64_t pos = begin; pos + 8 <= end;) {
        const std::uint32_t size = le32(f, pos + 4);
        out.push_back(pos + 4);
        if (f.mid(pos, 4) == "LIST" || f.mid(pos, 4) == "RIFF") {
            // A list's chunks start behind its tag, size and type, 12 bytes in. Its end is held to
            // that of the parent, so a list cannot lead past the data it lies in.
            sizeFields(f, pos + 12, std::min<std::int64_t>(pos + 8 + size, end), out);
        }
        // Chunks are padded to an even length that the size leaves out: a size of 5 moves on by 8
        // + 5 + 1 = 14. The 64-bit sum cannot wrap for a large size.
        pos += 8 + std::int64_t{size} + (size & 1);
    }
}

TEST_F(DamagedMovies, CutsOpenOnceTheHeaderIsWholeAndCountOnlyWholeEntries) {
    const QByteArray& movie = palette();
    // The header list's size is at 16 and its contents begin at 20, so this is the first byte
    // behind the list. A file cut here still opens, with no frames; one byte less is refused.
    const std::int64_t headerEnd = 20 + le32(movie, 16);
    const std::int64_t idx1 = findTag(movie, "idx1", findTag(movie, "movi"));
    // Around the index, the cut at idx1 + 8 leaves no entry, and the one 31 bytes further leaves
    // one whole entry and 15 bytes of the second, which must not count.
    std::vector<std::int64_t> cuts = {0,
                                      1,
                                      7,
                                      11,
                                      12,
                                      13,
                                      100,
                                      headerEnd - 1,
                                      headerEnd,
                                      idx1 + 8,
                                      idx1 + 8 + 16 + 15,
                                      movie.size() - 1};
    for (std::int64_t at = 512; at < movie.size(); at += 512) {
        cuts.push_back(at);
    }
    for (const std::int64_t cut : cuts) {
        SCOPED_TRACE(cut);
        const auto report = check(movie.left(cut));
        EXPECT_EQ(report.open == AVIERR_OK, cut >= headerEnd);
        if (report.open == AVIERR_OK) {
            // Index entries are 16 bytes each and start 8 behind the tag: with 31 bytes of them
            // left, 31 / 16 gives 1.
            const std::int64_t whole = cut > idx1 + 8 ? (cut - idx1 - 8) / 16 : 0;
            EXPECT_EQ(report.stream.dwLength, static_cast<DWORD>(whole));
            EXPECT_EQ(report.framesGiven, whole);
        }
    }
}

TEST_F(DamagedMovies, AnySizeInAnyChunkHeaderIsSurvived) {
    for (const QByteArray* movie : {&palette(), &mjpg()}) {
        std::vector<std::int64_t> fields;
        sizeFields(*movie, 0, movie->size(), fields);
        ASSERT_GE(fields.size(), 12u); // RIFF, lists, headers, JUNK, frames, index
        // The fixed seed gives the same values on every run, so a failure can be repeated.
        std::mt19937 random(7);
        for (const std::int64_t field : fields) {
            const std::uint32_t own = le32(*movie, field);
            for (const std::uint32_t value :
                 {0u, 1u, 3u, own - 1, own + 1, own + 16, 0x7fffffffu, 0x80000000u, 0xffffffffu,
                  static_cast<std::uint32_t>(random()),
                  static_cast<std::uint32_t>(random() % 4096)}) {
                SCOPED_TRACE(testing::Message() << "size at " << field << " = " << value);
                QByteArray damaged = *movie;
                put32(damaged, field, value);
                // The report is not looked at, because a changed size may rightly give an error or
                // fewer frames. What counts are the expectations inside check and the reader.
                check(damaged);
            }
        }
    }
}

TEST_F(DamagedMovies, HeaderFieldsOutOfRange) {
    const QByteArray& movie = palette();
    // This offset points at the chunk's data, while strf and idx1 below point at their tags. That
    // is why the strf fields in the table carry an extra 8: the width, 4 bytes into the header, is
    // at strf + 12.
    const std::int64_t strh = findTag(movie, "strh") + 8;
    const std::int64_t strf = findTag(movie, "strf");
    const std::int64_t idx1 = findTag(movie, "idx1", findTag(movie, "movi"));
    // From mildest to worst: three frames as usual; the file and stream open but no getter does; a
    // getter opens but gives nothing; the file itself does not open.
    enum class Outcome { AllFrames, NoGetter, NoFrames, Refused };
    struct Case {
        const char* what;
        std::int64_t offset;
        std::uint32_t value;
        Outcome outcome;
    };
    // Sizes that are too large are mostly survived by using what the file holds, while sizes too
    // small for a needed header are not. A width of 1600 is valid in itself, so the getter opens,
    // but a frame would need 192000 bytes and the chunks hold 19200.
    const Case cases[] = {
        {"RIFF size huge", 4, 0x7fffffff, Outcome::AllFrames},
        {"hdrl size past the file", 16, 0xfffffff0, Outcome::Refused},
        {"RIFF size all ones", 4, 0xffffffff, Outcome::AllFrames},
        {"RIFF size too small", 4, 3, Outcome::Refused},
        {"hdrl size too small", 16, 8, Outcome::Refused},
        {"avih size short", 28, 40, Outcome::Refused},
        {"strf size all ones", strf + 4, 0xffffffff, Outcome::AllFrames},
        {"strf size short", strf + 4, 20, Outcome::NoGetter},
        {"idx1 size huge", idx1 + 4, 0x7fffffff, Outcome::AllFrames},
        {"idx1 size all ones", idx1 + 4, 0xffffffff, Outcome::AllFrames},
        {"idx1 size zero", idx1 + 4, 0, Outcome::NoFrames},
        {"zero scale", strh + 20, 0, Outcome::AllFrames},
        {"zero rate", strh + 24, 0, Outcome::AllFrames},
        {"zero width", strf + 12, 0, Outcome::NoGetter},
        {"huge width", strf + 12, 0x7fffffff, Outcome::NoGetter},
        {"negative width", strf + 12, 0xffffff60, Outcome::NoGetter},
        {"zero height", strf + 16, 0, Outcome::NoGetter},
        {"huge height", strf + 16, 0x7fffffff, Outcome::NoGetter},
        {"huge negative height", strf + 16, 0x80000000, Outcome::NoGetter},
        {"wider than the chunks", strf + 12, 1600, Outcome::NoFrames},
        {"biSize past strf", strf + 8, 0x10000, Outcome::NoGetter},
        {"biClrUsed 257", strf + 8 + 32, 257, Outcome::NoGetter},
        {"biClrUsed all ones", strf + 8 + 32, 0xffffffff, Outcome::NoGetter},
        {"unknown compression", strf + 8 + 16, 0x31313131, Outcome::NoGetter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray damaged = movie;
        put32(damaged, c.offset, c.value);
        const auto report = check(damaged);
        if (c.outcome == Outcome::Refused) {
            EXPECT_NE(report.open, AVIERR_OK);
            continue;
        }
        ASSERT_EQ(report.open, AVIERR_OK);
        EXPECT_EQ(report.getterOpened, c.outcome != Outcome::NoGetter);
        EXPECT_EQ(report.framesGiven, c.outcome == Outcome::AllFrames ? 3 : 0);
    }
}

TEST_F(DamagedMovies, IndexEntriesOutsideTheFileAreLeftOut) {
    const QByteArray& movie = palette();
    // Skips the index's 8-byte chunk header and the 16 bytes of the first entry, so the damage
    // hits the middle frame.
    const std::int64_t entry1 = findTag(movie, "idx1", findTag(movie, "movi")) + 8 + 16;
    const auto original = frames(movie);
    ASSERT_EQ(original.size(), 3u);
    const auto length = static_cast<std::uint32_t>(movie.size());
    struct Case {
        std::int64_t field;
        std::uint32_t value;
    };
    // Field 8 of an entry is the chunk's offset and field 12 its length. An offset of length - 8
    // leaves room for the chunk's header but for none of its data.
    for (const Case c : {Case{8, length}, Case{8, length - 8}, Case{8, 0xffffffff},
                         Case{8, 0x7ffffff0}, Case{12, 0xffffffff}, Case{12, length}}) {
        SCOPED_TRACE(testing::Message() << c.field << " = " << c.value);
        QByteArray damaged = movie;
        put32(damaged, entry1 + c.field, c.value);
        EXPECT_EQ(check(damaged).stream.dwLength, 2u);
        // The entry is dropped rather than left as a gap, so the third frame moves up to position
        // 1.
        EXPECT_EQ(frames(damaged), (std::vector<QByteArray>{original[0], original[2]}));
    }
}

TEST_F(DamagedMovies, DroppedAndShortFrames) {
    const QByteArray& movie = palette();
    const std::int64_t entries = findTag(movie, "idx1", findTag(movie, "movi")) + 8;
    const auto original = frames(movie);
    ASSERT_EQ(original.size(), 3u);
    // Writes a new length into one index entry and returns the frames the getter then gives; the
    // chunk itself is untouched.
    auto withLength = [&](int entry, std::uint32_t length) {
        QByteArray damaged = movie;
        put32(damaged, entries + 16 * entry + 12, length);
        return frames(damaged);
    };
    // An entry of length 0 is a dropped frame and shows the one before it again. In the next check
    // the first frame is dropped, so there is nothing to repeat and it stays empty.
    EXPECT_EQ(withLength(1, 0), (std::vector<QByteArray>{original[0], original[0], original[2]}));
    EXPECT_EQ(withLength(0, 0), (std::vector<QByteArray>{{}, original[1], original[2]}));
    // At one byte a pixel a frame needs 160 * 120 = 19200 bytes. With 19199 it is not given at
    // all, and the earlier picture is not repeated in its place.
    EXPECT_EQ(withLength(2, 160 * 120 - 1),
              (std::vector<QByteArray>{original[0], original[1], {}}));
}

// Relative index offsets and odd-sized JUNK chunks inside the stream list and before the movi
// list: the same frames as the movie as written.
TEST_F(DamagedMovies, RelativeOffsetsAndOddJunkReadTheSame) {
    for (const QByteArray* source : {&palette(), &mjpg()}) {
        QByteArray movie = *source;
        const auto original = frames(movie);
        const std::int64_t movi = findTag(movie, "movi");
        const std::int64_t entries = findTag(movie, "idx1", movi) + 8;
        for (std::int64_t e = entries; e + 16 <= movie.size(); e += 16) {
            // Offsets become distances from the movi tag, so a chunk right behind the tag gets 4.
            // This is done before the insertions: they move the list and its chunks together, and
            // the distances stay true.
            put32(movie, e + 8, le32(movie, e + 8) - static_cast<std::uint32_t>(movi));
        }
        // The size says 5, the number of data bytes. The closing zero is the padding to an even
        // length, so the whole chunk takes 4 + 4 + 5 + 1 = 14 bytes.
        const QByteArray junk("JUNK\x05\0\0\0odd!!\0", 14);
        // The list's header starts 8 bytes before its type, so the junk lands in front of the
        // whole list. The later place is filled first, while movi is still a valid offset.
        movie.insert(movi - 8, junk);
        movie.insert(findTag(movie, "strf"), junk);
        // The sizes of the enclosing lists must grow with their contents. The RIFF chunk holds
        // both pieces of junk, 28 bytes; the header list and the stream list hold just the one
        // before strf.
        put32(movie, 4, le32(movie, 4) + 28);
        put32(movie, 16, le32(movie, 16) + 14); // hdrl
        put32(movie, 92, le32(movie, 92) + 14); // strl
        // Confirms the fixed offset used above: 12 bytes of RIFF header, 12 of list header and 64
        // of main header chunk put the stream list at 88 and its size at 92.
        ASSERT_EQ(movie.mid(88, 4), "LIST");
        const auto read = frames(movie);
        EXPECT_EQ(read.size(), 3u);
        EXPECT_EQ(read, original);
    }
}

} // namespace
