// Movies past the first RIFF part and past 4 GiB, read through their OpenDML indexes by the
// library and by the outside readers.

#include "AviFileTestSupport.h"

#include "../../movie/MovieTestSupport.h"
#include "platform/avifile/AviFile.h"
#include "platform/win/GlobalMemory.h"
#include "platform/win/LittleEndian.h"
#include "support/ExternalTool.h"
#include "support/OdmlMovie.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace avifile;
using movietest::put32;
using testsupport::OdmlMovie;

namespace {

constexpr QSize FrameSize{16, 16};
constexpr std::int64_t FourGiB = std::int64_t{1} << 32;

QString md5(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A bottom-up frame's rows top-down, as ffmpeg decodes it.
QByteArray topDown(const QByteArray& frame) {
    const qsizetype row = FrameSize.width() * 3;
    QByteArray out;
    // Starts at the last row and steps back: 16 pixels of 3 bytes make 48, so a 768-byte frame is
    // copied from offsets 720, 672 and so on down to 0. Rows carry no padding here because 48 is a
    // multiple of 4.
    for (qsizetype at = frame.size() - row; at >= 0; at -= row) {
        out += frame.mid(at, row);
    }
    return out;
}

std::int64_t bytesOnDisk(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    // st_blocks counts allocated units of 512 bytes, whatever the file system's own block size, so
    // a hole adds nothing.
    return std::int64_t{st.st_blocks} * 512;
}

TEST(OpenDmlMovies, SparseMoviePastFourGibReadsFrameForFrameInEveryReader) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.avi"));
    const std::vector<QByteArray> frames = testsupport::randomFrames(FrameSize, 40, 26);
    // Eight parts of five frames, each followed by a hole of 900 MiB: some 7 GB in all.
    const OdmlMovie movie =
        testsupport::writeOdmlMovie(path, {FrameSize, 5, std::int64_t{900} << 20}, frames);
    ASSERT_EQ(movie.chunks.size(), frames.size());
    // Frame 35 opens the eighth part, since 35 / 5 = 7, and has seven holes before it: 6300 MiB,
    // against the 4096 MiB that a 32-bit offset can reach.
    ASSERT_GT(movie.chunks[35], FourGiB) << "the last part lies past 4 GiB";
    // Forty frames of 768 bytes come to 30,720 bytes, so 1 MiB leaves room for headers and indexes
    // yet fails if even one gap was really written.
    EXPECT_LT(bytesOnDisk(path), std::int64_t{1} << 20) << "the gaps are holes";

    const std::vector<QByteArray> ours =
        movietest::aviLibraryFrames(path, testsupport::odmlFrameBytes(FrameSize));
    ASSERT_EQ(ours.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(ours[i], frames[i]) << "frame " << i;
    }

    // Both outside readers hand on the rows of an uncompressed frame top-down.
    QStringList topDownHashes;
    for (const QByteArray& f : frames) {
        topDownHashes << md5(topDown(f));
    }
    EXPECT_EQ(testsupport::ffprobeFrameCount(path), 40);
    EXPECT_EQ(testsupport::ffmpegFrameHashes(path), topDownHashes);
    EXPECT_EQ(testsupport::gstreamerFrameHashes(path), topDownHashes);
}

// Small OpenDML movies of three parts whose indexes a damaged or hostile file gets wrong.
struct IndexDamage {
    const char* name;
    void (*damage)(QByteArray& bytes, const OdmlMovie& movie);
    DWORD frames;
};

void put64(QByteArray& bytes, std::int64_t at, std::uint64_t value) {
    // Nothing checks bounds: eight bytes from the offset on must lie inside the array.
    win::storeLE64(reinterpret_cast<std::uint8_t*>(bytes.data() + at), value);
}

// Where the super index's entry e and part p's standard index fields lie.
std::int64_t superEntry(const OdmlMovie& m, int e) { return m.superIndex + 8 + 24 + 16 * e; }
// Fields count from behind the chunk header: the index type is the byte at 3, the entry count at
// 4, the 64-bit base offset at 12 and the first entry at 24. An entry is an offset and a size of 4
// bytes each, so 24 + 8 is the second entry's offset.
std::int64_t ixField(const OdmlMovie& m, int p, std::int64_t field) {
    return m.partIndex[static_cast<std::size_t>(p)] + 8 + field;
}

// Three parts of five frames give 15. A part whose index cannot be used costs five, a single bad
// entry costs one, and a fall back to idx1 leaves five.
const IndexDamage Damages[] = {
    {"Whole", [](QByteArray&, const OdmlMovie&) {}, 15},
    {"SuperEntryPastTheFile",
     [](QByteArray& b, const OdmlMovie& m) { put64(b, superEntry(m, 1), ~std::uint64_t{15}); }, 10},
    {"SuperCountPastItsChunk",
     [](QByteArray& b, const OdmlMovie& m) { put32(b, m.superIndex + 8 + 4, 0xFFFFFFFFu); }, 15},
    {"TwoSuperEntriesLeadToOneIndex",
     [](QByteArray& b, const OdmlMovie& m) {
         // Part 1 must not count twice and part 2 is no longer reached, so 10 frames are left.
         put64(b, superEntry(m, 2), static_cast<std::uint64_t>(m.partIndex[1]));
     },
     10},
    {"SuperEntryLeadsIntoAFrame",
     [](QByteArray& b, const OdmlMovie& m) {
         put64(b, superEntry(m, 2), static_cast<std::uint64_t>(m.chunks[3]));
     },
     10},
    {"BasePastTheFile",
     [](QByteArray& b, const OdmlMovie& m) { put64(b, ixField(m, 1, 12), ~std::uint64_t{7}); }, 10},
    {"StandardCountPastItsChunk",
     [](QByteArray& b, const OdmlMovie& m) { put32(b, ixField(m, 2, 4), 0xFFFFFFFFu); }, 15},
    {"StandardIndexOfIndexes",
     [](QByteArray& b, const OdmlMovie& m) { b[static_cast<qsizetype>(ixField(m, 1, 0)) + 3] = 0; },
     10},
    {"EntryPastTheFile",
     [](QByteArray& b, const OdmlMovie& m) { put32(b, ixField(m, 2, 24 + 8), 0xFFFFFFF0u); }, 14},
    {"SuperIndexOfTheWrongKindLeavesIdx1",
     [](QByteArray& b, const OdmlMovie& m) { b[static_cast<qsizetype>(m.superIndex) + 8] = 2; }, 5},
    {"NoIndexInTheFileLeavesIdx1",
     [](QByteArray& b, const OdmlMovie& m) {
         for (int e = 0; e < 3; ++e) {
             put64(b, superEntry(m, e), std::uint64_t{1} << 40);
         }
     },
     5},
};

class DamagedOpenDml : public ::testing::TestWithParam<IndexDamage> {
protected:
    static void SetUpTestSuite() {
        // This folder goes when the function returns, which is why the movie is read into memory
        // here. Tests copy those bytes and damage the copy.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("whole.avi"));
        movie() = testsupport::writeOdmlMovie(path, {FrameSize, 5, 0},
                                              testsupport::randomFrames(FrameSize, 15, 3));
        bytes() = movietest::readHostFile(path);
    }
    static OdmlMovie& movie() {
        static OdmlMovie m;
        return m;
    }
    static QByteArray& bytes() {
        static QByteArray b;
        return b;
    }

    avifiletest::ReadReport check(const QByteArray& damaged) {
        const QString path = dir.filePath(QStringLiteral("damaged.avi"));
        movietest::writeHostFile(path, damaged);
        // Taken just before the reading, so that any memory block or library user left over
        // afterwards was left by the reader, on damaged input too.
        const std::size_t blocks = win::GlobalBlockCount();
        avifiletest::ReadReport report = avifiletest::readEverything(path);
        EXPECT_EQ(win::GlobalBlockCount(), blocks);
        EXPECT_EQ(AVIFileUsers(), 0);
        return report;
    }

    QTemporaryDir dir;
};

TEST_P(DamagedOpenDml, OnlyChunksItsIndexesPlaceInsideTheFileAreFrames) {
    QByteArray damaged = bytes();
    GetParam().damage(damaged, movie());
    const auto report = check(damaged);
    ASSERT_EQ(report.open, AVIERR_OK);
    EXPECT_EQ(report.stream.dwLength, GetParam().frames);
    EXPECT_EQ(report.framesGiven, static_cast<int>(GetParam().frames));
    EXPECT_EQ(report.file.dwCaps, AVIFILECAPS_CANREAD | AVIFILECAPS_ALLKEYFRAMES);
}

INSTANTIATE_TEST_SUITE_P(Indexes, DamagedOpenDml, ::testing::ValuesIn(Damages),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(DamagedOpenDml, AFrameWhoseEntryHasTheHighBitIsNoKeyFrame) {
    QByteArray damaged = bytes();
    // The size field of part 1's first entry, which is the sixth frame. Bit 31 is a flag and not
    // part of the length, so the frame must still be given while the file loses its all-key-frames
    // flag.
    const std::int64_t size = ixField(movie(), 1, 24 + 4);
    put32(damaged, size, movietest::le32(damaged, size) | 0x80000000u);
    const auto report = check(damaged);
    EXPECT_EQ(report.stream.dwLength, 15u);
    EXPECT_EQ(report.framesGiven, 15);
    EXPECT_EQ(report.file.dwCaps, AVIFILECAPS_CANREAD);
}

TEST_F(DamagedOpenDml, AnyValueInAnyIndexFieldIsSurvived) {
    std::vector<std::int64_t> fields;
    // The super index up to the end of its third entry is 80 bytes, or 20 fields. Each standard
    // index below adds 72 bytes, or 18 fields, so three parts bring the list to 74 fields and,
    // with five values each, 370 readings.
    for (std::int64_t at = movie().superIndex; at < superEntry(movie(), 3); at += 4) {
        fields.push_back(at);
    }
    for (const std::int64_t ix : movie().partIndex) {
        for (std::int64_t at = ix; at < ix + 8 + 24 + 40; at += 4) {
            fields.push_back(at);
        }
    }
    for (const std::int64_t field : fields) {
        for (const std::uint32_t value : {0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
            SCOPED_TRACE(testing::Message() << "field at " << field << " = " << value);
            QByteArray damaged = bytes();
            put32(damaged, field, value);
            const auto report = check(damaged);
            // Unlike the table of damages, this neither requires the file to open nor fixes a
            // frame count; it only keeps the count from growing past 20.
            EXPECT_LE(report.stream.dwLength, 15u + 5u);
        }
    }
}

} // namespace
