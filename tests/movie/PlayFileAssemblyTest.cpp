/*
 * Checks how frames move from a capture file into a playable AVI, grab by grab, and what remains
 * of the take when a grab is refused. A test gives a Take its capture operations, prepares both
 * files, then grabs or appends chunks by hand, and compares the bytes on disk with the offsets and
 * counts in the take's state. Several tests also have ffprobe or ffmpeg read the movie, as a judge
 * independent of the project's own parser. States that would need very many frames or gigabytes
 * are made by setting the state directly and calling RewriteHeader and WriteIndex.
 */
#include "movie/PlayFileAssembly.h"

#include "movie/MovieTestSupport.h"
#include "platform/avicap/scene/TestSceneDriver.h"
#include "platform/fs/DriveTable.h"
#include "platform/fs/FileError.h"
#include "platform/fs/Paths.h"
#include "platform/win/Dib.h"
#include "platform/win/LittleEndian.h"
#include "support/ExternalTool.h"
#include "support/TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace movietest;
using avicap::SceneFormat;

namespace {

QByteArray group(const char* id) { return QByteArray(id, 4); }

QByteArray u32(std::uint32_t v) {
    QByteArray b(4, '\0');
    win::storeLE32(reinterpret_cast<std::uint8_t*>(b.data()), v);
    return b;
}

// A frame chunk as a capture driver stores it: "00db", size, data, pad byte, and a JUNK chunk
// to the block boundary.
QByteArray frameChunk(const QByteArray& data) {
    QByteArray chunk = group("00db") + u32(static_cast<std::uint32_t>(data.size())) + data;
    if (chunk.size() % 2) {
        chunk += '\0';
    }
    // The outer remainder turns a full block into 0 instead of 512. Data of 300 bytes makes a
    // chunk of 308, leaving 204: a JUNK header and 196 zeros.
    qsizetype rest = (512 - chunk.size() % 512) % 512;
    // A JUNK header needs 8 bytes, so a smaller gap is carried on through one more block. Data of
    // 499 bytes makes 508 with the pad byte; the 4 left become 516 and the whole is 1024.
    if (rest > 0 && rest < 8) {
        rest += 512;
    }
    if (rest > 0) {
        chunk +=
            group("JUNK") + u32(static_cast<std::uint32_t>(rest - 8)) + QByteArray(rest - 8, '\0');
    }
    return chunk;
}

// The start of a capture file: RIFF, AVI, room for the two headers, and "movi" right before
// the first frame at firstFrame.
QByteArray handMadeHeader(qsizetype firstFrame) {
    // The size fields stay zero, so a test that uses this header shows that the groups are found
    // by their names and not by following sizes.
    QByteArray h(firstFrame, '\0');
    h.replace(0, 4, group("RIFF"));
    h.replace(8, 4, group("AVI "));
    h.replace(12, 4, group("LIST"));
    h.replace(firstFrame - 12, 4, group("LIST"));
    h.replace(firstFrame - 4, 4, group("movi"));
    return h;
}

// Reads four bytes instead of the whole file, which matters for the sparse movie of 1.5 GB below.
std::uint32_t read32(const QString& hostPath, qint64 offset) {
    QFile f(hostPath);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    f.seek(offset);
    return le32(f.read(4), 0);
}

// The frames' chunks as they stand in a file.
std::vector<QByteArray> chunksOf(const QByteArray& file, const take::TakeState& take) {
    std::vector<QByteArray> chunks;
    // Goes by FrameCount and not by the length of FrameIndex, which can hold entries beyond the
    // take. A test can lower FrameCount for a moment to get only the earlier frames.
    for (std::int32_t i = 0; i < take.FrameCount; ++i) {
        chunks.push_back(chunkBytes(file, take.FrameIndex[static_cast<std::size_t>(i)]));
    }
    return chunks;
}

struct FormatCase {
    SceneFormat kind;
    QSize size;
};

} // namespace

TEST(PlayFileAssembly, EveryFormatGivesTheTableLayoutAfterEachGrab) {
    const FormatCase cases[] = {
        {SceneFormat::Palette8, {320, 240}}, {SceneFormat::Rgb565, {320, 240}},
        {SceneFormat::Rgb24, {320, 240}},    {SceneFormat::Rgb32, {160, 120}},
        {SceneFormat::Yuy2, {320, 240}},     {SceneFormat::Mjpg, {320, 240}},
    };
    Take take;
    SceneCapture scene("c:\\cx104.tmp");
    take.useCapture(scene.operations());
    auto& s = *take.state;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(avicap::sceneFormatName(c.kind).toStdString());
        scene.choose(c.kind, c.size);
        take.lines.clear();
        take.assembly->PrepareFiles();
        EXPECT_EQ(take.lines, QStringList({QStringLiteral("Deleting Capture File Frames."),
                                           QStringLiteral("Copying Capture File Header.")}));
        const QByteArray trimmed = readHostFile(take.captureHost());
        const QByteArray header = take.playBytes();
        // The first frame's position: the trimmed header rounded up to whole blocks, so 2000 bytes
        // would give 2048.
        const std::int64_t h = s.PlayWriteOffset;
        ASSERT_EQ(h % 512, 0);
        EXPECT_EQ(h, (trimmed.size() + 511) / 512 * 512);
        EXPECT_EQ(header.size(), h);
        EXPECT_EQ(header.left(trimmed.size()), trimmed);
        EXPECT_EQ(s.CaptureReadOffset, h);
        // The size of the movi list lies in the four bytes before this position; the header checks
        // below use it for that.
        const qsizetype movi = trimmed.indexOf(group("movi"));

        scene.operations().open();
        // One Take serves all the formats, so the count of the format before has to be cleared
        // here.
        s.FrameCount = 0;
        std::int64_t expectedEnd = h;
        QByteArray captured; // the frames as the capture file held them before each copy
        for (int n = 1; n <= 3; ++n) {
            SCOPED_TRACE(n);
            // Has to be read before the grab: the growth of the capture file gives the length of
            // the new frame's blocks, whatever the format compresses to.
            const qint64 captureBefore = QFileInfo(take.captureHost()).size();
            take.lines.clear();
            ASSERT_NO_THROW(take.grab());
            EXPECT_EQ(take.lines, QStringList({QStringLiteral("Copying Frame to PlayFile."),
                                               QStringLiteral("Re-writing PlayFile Header.")}));
            const QByteArray play = take.playBytes();
            const auto& entry = s.FrameIndex[static_cast<std::size_t>(n - 1)];
            EXPECT_EQ(entry.offset, expectedEnd) << "offsets are absolute, the first one is H";
            expectedEnd += QFileInfo(take.captureHost()).size() - captureBefore;
            ASSERT_EQ(take.captured.size(), expectedEnd - entry.offset);
            EXPECT_EQ(entry.size, le32(take.captured, 4));
            captured += take.captured;
            EXPECT_EQ(s.PlayWriteOffset, expectedEnd);
            EXPECT_EQ(s.CaptureReadOffset, s.PlayWriteOffset);
            // The RIFF size leaves out its own first 8 bytes, which cancel the 8 of the idx1
            // header. With the frames ending at 3072 and n = 2, the file has 3112 bytes and the
            // field says 3104.
            EXPECT_EQ(le32(play, 4), expectedEnd + 16 * n);
            EXPECT_EQ(le32(play, 48), static_cast<std::uint32_t>(n));
            EXPECT_EQ(le32(play, 140), static_cast<std::uint32_t>(n));
            // The list's size counts from the "movi" identifier to the end of the last frame's
            // blocks; the index lies outside it.
            EXPECT_EQ(le32(play, movi - 4), expectedEnd - movi);
            EXPECT_EQ(play.mid(expectedEnd, 4), group("idx1"));
            EXPECT_EQ(le32(play, expectedEnd + 4), static_cast<std::uint32_t>(16 * n));
            EXPECT_EQ(play.size(), expectedEnd + 8 + 16 * n);
            EXPECT_TRUE(MatchesTake(play, s));
            EXPECT_EQ(play.mid(h, expectedEnd - h), captured)
                << "every frame lies at the same offset in both files";
            // The pieces leave out the four bytes at 4, 48, 140 and movi - 4, and join all the
            // rest of the header up to h.
            EXPECT_EQ(play.mid(0, 4) + play.mid(8, 40) + play.mid(52, 88) +
                          play.mid(144, movi - 148) + play.mid(movi, h - movi),
                      header.mid(0, 4) + header.mid(8, 40) + header.mid(52, 88) +
                          header.mid(144, movi - 148) + header.mid(movi))
                << "only the four numbers of the header change";
            EXPECT_EQ(testsupport::ffprobeFrameCount(take.playHost()), n);
            EXPECT_EQ(testsupport::ffmpegDecodeErrors(take.playHost()), QString());
        }
        scene.operations().close();
    }
}

TEST(PlayFileAssembly, HeaderCopyWritesTheLastBlockWhole) {
    Take take;
    const QByteArray capture = handMadeHeader(2000) + frameChunk(QByteArray(300, 'x'));
    // The capture file comes into being only when the first operation, the opening, runs, so
    // PrepareFiles has to run it before it trims and copies.
    take.useCapture({[&] { writeHostFile(take.captureHost(), capture); }, {}, {}});
    take.assembly->PrepareFiles();
    // The capture file is cut right at the first "00db", not at a block boundary; only the copy is
    // filled up, with 48 zeros to 2048.
    EXPECT_EQ(QFileInfo(take.captureHost()).size(), 2000);
    const QByteArray play = take.playBytes();
    ASSERT_EQ(play.size(), 2048);
    EXPECT_EQ(play.left(2000), capture.left(2000));
    EXPECT_EQ(play.mid(2000), QByteArray(48, '\0'));
    EXPECT_EQ(take.state->PlayWriteOffset, 2048);
    EXPECT_EQ(take.state->CaptureReadOffset, 2048);
}

TEST(PlayFileAssembly, TrimFindsOnlyGroupsAtMultiplesOfFour) {
    Take take;
    QByteArray capture = handMadeHeader(1536) + frameChunk(QByteArray(100, 'y'));
    // The positions leave the remainders 1, 2 and 3 when divided by four, so each kind of
    // misalignment is tried before the real group at 1536.
    for (const int misaligned : {1001, 1106, 1211}) {
        capture.replace(misaligned, 4, group("00db"));
    }
    take.useCapture({});
    writeHostFile(take.captureHost(), capture);
    take.assembly->TrimCaptureFile();
    // A search that took a misaligned group would cut the file at 1001, 1106 or 1211 and lose the
    // rest of the header.
    EXPECT_EQ(readHostFile(take.captureHost()), capture.left(1536));
}

TEST(PlayFileAssembly, MissingFilesAndGroupsAreFileErrors) {
    Take take;
    take.useCapture({});
    EXPECT_THROW(take.assembly->TrimCaptureFile(), fs::FileError) << "no capture file";
    writeHostFile(take.captureHost(), handMadeHeader(1024));
    EXPECT_TRUE(
        errorOf([&] { take.assembly->TrimCaptureFile(); }).contains(QStringLiteral("beyond end")))
        << "no 00db group";

    QByteArray noMovi = handMadeHeader(1024);
    // Spoils the identifier that handMadeHeader put four bytes before the first frame, so the
    // search for "movi" runs off the end.
    noMovi.replace(1020, 4, group("mova"));
    writeHostFile(take.playHost(), noMovi);
    take.state->FrameCount = 3;
    take.state->PlayWriteOffset = 1024;
    EXPECT_TRUE(
        errorOf([&] { take.assembly->RewriteHeader(); }).contains(QStringLiteral("beyond end")));
    const QByteArray patched = take.playBytes();
    // 48 is 16 bytes of index for each of the 3 frames, added to the write offset of 1024.
    EXPECT_EQ(le32(patched, 4), 1024u + 48u) << "the numbers before the search are written";
    EXPECT_EQ(le32(patched, 48), 3u);
    EXPECT_EQ(le32(patched, 140), 3u);
    EXPECT_EQ(patched.size(), 1024) << "no index is written";
}

TEST(PlayFileAssembly, ChunkIdentifierAtTheReadOffsetIsIgnored) {
    Take take;
    TinyCapture tiny(take.state->CaptureFile, {16, 8});
    take.useCapture(tiny.operations());
    take.start();
    tiny.operations().capture();
    QFile capture(take.captureHost());
    ASSERT_TRUE(capture.open(QIODevice::ReadWrite));
    // CaptureReadOffset is where the next copy starts, so these four bytes are the identifier of
    // the frame just captured.
    capture.seek(take.state->CaptureReadOffset);
    capture.write("01wb", 4);
    capture.close();
    // CopyFrame expects the new frame to be counted already; take.grab is bypassed here so that
    // the chunk can be changed between capture and copy.
    ++take.state->FrameCount;
    take.assembly->CopyFrame();
    const QByteArray play = take.playBytes();
    EXPECT_TRUE(MatchesTake(play, *take.state)) << "the index names it 00db, a key frame";
    EXPECT_EQ(play.mid(take.state->FrameIndex[0].offset, 4), QByteArray("01wb"));
}

// The copy reads a frame with the buffer the frames before it sized, and takes the end of that
// read for the end of the capture file: a frame larger than the buffer, one larger than a read's
// piece, frames of one size and small ones after large ones all arrive whole.
TEST(PlayFileAssembly, FramesOfChangingSizeArriveWhole) {
    Take take;
    avicap::VideoFormat format;
    format.header = win::bitmapHeader(1280, 720, 24, win::BI_RGB, 0);
    avicap::CaptureFileWriter writer;
    // The first two are Start's, which only its header outlives.
    const std::vector<std::size_t> sizes = {64,        64,  100,     5000,      4999,
                                            4999,      201, 2 << 20, 1'500'000, 3'000'001,
                                            3'000'001, 10,  700'000, 511};
    // The index of the next frame to capture. The capture operation moves it on, which is why the
    // loop below reads the size before it grabs.
    std::size_t next = 0;
    take.useCapture({[&] { writer.open(take.state->CaptureFile, format, 66667); },
                     [&] {
                         std::vector<std::uint8_t> frame(sizes.at(next));
                         for (std::size_t i = 0; i < frame.size(); ++i) {
                             // The pattern differs from frame to frame and from one 512-byte block
                             // to the next, so a block that is missing, repeated or left from the
                             // frame before shows. Frame 2 begins with 26, and its second block
                             // with 27.
                             frame[i] = static_cast<std::uint8_t>(next * 13 + i * 7 + (i >> 9));
                         }
                         ++next;
                         writer.appendFrame(frame.data(), frame.size());
                     },
                     [&] { writer.close(); }});
    take.start();
    while (next < sizes.size()) {
        const std::size_t size = sizes[next];
        SCOPED_TRACE(size);
        take.grab();
        const QByteArray play = take.playBytes();
        const take::FrameIndexEntry& newest =
            take.state->FrameIndex[static_cast<std::size_t>(take.state->FrameCount - 1)];
        // An assertion rather than an expectation, because the entry read above means little once
        // the movie and the state disagree.
        ASSERT_TRUE(MatchesTake(play, *take.state));
        EXPECT_EQ(newest.size, size);
        EXPECT_EQ(play.mid(newest.offset, take.captured.size()), take.captured);
    }
    writer.close();
}

TEST(PlayFileAssembly, FramesShorterThanTheIndexStillEndTheFileAtTheIndex) {
    Take take;
    TinyCapture tiny(take.state->CaptureFile, {16, 8}); // one block a frame
    take.useCapture(tiny.operations());
    take.start();
    // A frame is one block of 512 bytes and overwrites the start of the old index. From 32 frames
    // on the index has 8 + 16 * 32 = 520 bytes or more, so the next frame no longer covers it and
    // the new index has to overwrite what sticks out.
    for (int n = 1; n <= 45; ++n) {
        take.grab();
        const QByteArray play = take.playBytes();
        ASSERT_TRUE(MatchesTake(play, *take.state)) << "after frame " << n;
        ASSERT_EQ(play.size(), take.state->PlayWriteOffset + 8 + 16 * n);
        ASSERT_EQ(take.state->PlayWriteOffset, take.state->CaptureReadOffset);
    }
    EXPECT_GT(8 + 16 * 45, 512) << "the index outgrew a frame's block";
    EXPECT_EQ(testsupport::ffprobeFrameCount(take.playHost()), 45);
}

TEST(PlayFileAssembly, EntriesOfALongerEarlierTakeNeverReachTheIndex) {
    Take take;
    TinyCapture tiny(take.state->CaptureFile, {16, 16});
    take.useCapture(tiny.operations());
    take.start();
    for (int n = 0; n < 5; ++n) {
        take.grab();
    }
    tiny.operations().close();
    // The second take begins with the table still filled by the first, so the index has to be cut
    // by FrameCount and not by what the table holds.
    take.start();
    take.grab();
    take.grab();
    const QByteArray play = take.playBytes();
    ParsedMovie parsed;
    ASSERT_TRUE(IsCompleteMovie(play, &parsed));
    EXPECT_EQ(parsed.entries.size(), 2u);
    EXPECT_TRUE(MatchesTake(play, *take.state));
    EXPECT_NE(take.state->FrameIndex[4].offset, 0) << "the old entries are still in the table";
    EXPECT_EQ(testsupport::ffprobeFrameCount(take.playHost()), 2);
}

// A take whose frames after the first two the test appends to the capture file by hand.
class PlayFileRefusals : public ::testing::Test {
protected:
    void SetUp() override {
        take.useCapture(tiny.operations());
        take.start();
        grab(frameChunk(frame('a')));
        grab(frameChunk(frame('b')));
    }
    // The data of one frame of the capture's format, so that ffmpeg can read it.
    static QByteArray frame(char fill) { return QByteArray(16 * 8 * 3, fill); }
    // Does by hand what a capture and a grab would do: the bytes go to the end of the capture
    // file, the frame is counted, and CopyFrame takes it over or throws.
    void grab(const QByteArray& appended) {
        appendHostFile(take.captureHost(), appended);
        ++take.state->FrameCount;
        take.assembly->CopyFrame();
    }
    QString refusal(const QByteArray& appended) {
        return errorOf([&] { grab(appended); });
    }

    Take take;
    // Has to be declared after `take`, since its initializer reads the capture file's name from
    // the take's state.
    TinyCapture tiny{take.state->CaptureFile, {16, 8}};
};

TEST_F(PlayFileRefusals, GrowthThatIsNotWholeBlocksIsRefusedAndTheNextFrameWorks) {
    struct Case {
        const char* name;
        QByteArray appended;
        const char* reason;
    };
    // The last case is one whole block for the chunk of "c", plus 4 bytes: 516. It shows that a
    // valid frame at the front does not save growth that is uneven.
    const Case cases[] = {
        {"no growth", {}, "did not grow"},
        {"100 bytes", QByteArray(100, 'z'), "grew by 100 bytes, not by whole blocks of 512 bytes"},
        {"a block and a bit", frameChunk("c") + "tail", "grew by 516 bytes"},
    };
    auto& s = *take.state;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything is noted before the refusal, so that the count, the write offset and the
        // movie's bytes can be compared with what they were.
        const QByteArray before = take.playBytes();
        const std::int32_t frames = s.FrameCount;
        const std::int64_t writeOffset = s.PlayWriteOffset;
        const QString error = refusal(c.appended);
        EXPECT_TRUE(error.contains(QStringLiteral("Frame %1 was not added").arg(frames + 1)))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("keeps its %1 frames").arg(frames)));
        EXPECT_EQ(s.FrameCount, frames);
        EXPECT_EQ(s.PlayWriteOffset, writeOffset);
        // The read offset jumps to the end of the capture file, even when that is no multiple of
        // 512. The next frame is appended there and has to be found from that point.
        EXPECT_EQ(s.CaptureReadOffset, QFileInfo(take.captureHost()).size())
            << "the rest is skipped";
        EXPECT_EQ(take.playBytes(), before) << "nothing was copied";

        const QByteArray next = frameChunk(frame('n'));
        ASSERT_NO_THROW(grab(next));
        const QByteArray play = take.playBytes();
        EXPECT_TRUE(MatchesTake(play, s));
        // The next frame takes the place in the movie that the refused one would have had, so a
        // refusal leaves no gap.
        EXPECT_EQ(play.mid(writeOffset, next.size()), next);
    }
}

TEST_F(PlayFileRefusals, FrameClaimingMoreThanItsBlocksIsRefused) {
    QByteArray lying = frameChunk(QByteArray(100, 'l'));
    // The chunk occupies one block, which holds at most 504 bytes of data, but its size field now
    // says 5000. The growth itself is a whole block, so only the size can give it away.
    lying.replace(4, 4, u32(5000));
    const QString error = refusal(lying);
    EXPECT_TRUE(error.contains(QStringLiteral("claims 5000 bytes"))) << error.toStdString();
    EXPECT_EQ(take.state->FrameCount, 2);
    EXPECT_TRUE(MatchesTake(take.playBytes(), *take.state));
}

TEST_F(PlayFileRefusals, TheIdx1IndexEndsAtTheFirstPartsFrames) {
    auto& s = *take.state;
    // A take that already holds FirstPartFrames - 1 frames, the ones after the first two written
    // straight into the play file.
    const QByteArray chunk = frameChunk(frame('f'));
    QByteArray frames;
    s.FrameIndex.resize(movie::FirstPartFrames - 1);
    for (std::int32_t i = 2; i < movie::FirstPartFrames - 1; ++i) {
        // The entries are made from PlayWriteOffset as it moves, in the same order as the chunks
        // are gathered, so one write below puts them all where the index says.
        s.FrameIndex[static_cast<std::size_t>(i)] = {s.PlayWriteOffset, 16 * 8 * 3};
        s.PlayWriteOffset += static_cast<std::int32_t>(chunk.size());
        frames += chunk;
    }
    QFile play(take.playHost());
    ASSERT_TRUE(play.open(QIODevice::ReadWrite));
    // This is the place right behind the first two frames, where the old index stands. The chunks
    // overwrite it, and WriteIndex puts a new one after them.
    play.seek(s.FrameIndex[2].offset);
    ASSERT_EQ(play.write(frames), frames.size());
    play.close();
    s.FrameCount = movie::FirstPartFrames - 1;
    // Both calls read FrameCount and PlayWriteOffset, so the state has to be complete before they
    // bring the file into line with it.
    take.assembly->RewriteHeader();
    take.assembly->WriteIndex();
    const QByteArray last = frameChunk(frame('m'));
    const std::int64_t lastOffset = s.PlayWriteOffset;
    ASSERT_NO_THROW(grab(last));
    EXPECT_EQ(s.FrameCount, movie::FirstPartFrames);
    EXPECT_EQ(s.FrameIndex[movie::FirstPartFrames - 1].offset, lastOffset);
    EXPECT_TRUE(MatchesTake(take.playBytes(), s));
    // The frame that fills the first part still belongs to it; the switch comes with the one
    // after.
    EXPECT_FALSE(take.assembly->PastFirstPart());

    // The next frame goes on in a part of its own, the idx1 of the first part as it was.
    ASSERT_NO_THROW(grab(frameChunk(frame('o'))));
    EXPECT_TRUE(take.assembly->PastFirstPart());
    EXPECT_EQ(s.FrameCount, movie::FirstPartFrames + 1);
    EXPECT_EQ(testsupport::ffprobeFrameCount(take.playHost()), movie::FirstPartFrames + 1);
}

TEST_F(PlayFileRefusals, AMovieOfOneRiffPastTheFirstPartsSizeDoesNotGoOnIntoParts) {
    auto& s = *take.state;
    // The earlier frames are a hole in a sparse file: a movie of one RIFF of 1.5 GB, as the
    // takes before the parts made them.
    constexpr std::int64_t Size = std::int64_t{3} << 29;
    s.PlayWriteOffset = Size;
    // The count stays at 2 while the write offset moves, so the index lands behind the hole and
    // the file is long without taking up that much disk.
    take.assembly->RewriteHeader();
    take.assembly->WriteIndex();
    const QString host = take.playHost();
    const std::int64_t length = QFileInfo(host).size();
    const QString error = refusal(frameChunk("one too many"));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot go on past it"))) << error.toStdString();
    EXPECT_EQ(s.FrameCount, 2);
    EXPECT_EQ(s.PlayWriteOffset, Size);
    // Length and count are checked on the disk as well as in the state: the refusal has to come
    // before any byte of the frame is written.
    EXPECT_EQ(QFileInfo(host).size(), length);
    EXPECT_EQ(read32(host, 48), 2u);
    EXPECT_FALSE(take.assembly->PastFirstPart());
}

TEST(PlayFileAssembly, DiskFullDuringATakeKeepsEveryEarlierFrame) {
    testsupport::TmpfsMount tmpfs(QStringLiteral("4m"));
    if (!tmpfs.valid()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    Take take;
    // The drive has to point at the small disk before start makes the working files, or they would
    // land elsewhere and never fill it.
    fs::DriveTable::instance().setDrive('c', tmpfs.path());
    SceneCapture scene("c:\\cx104.tmp");
    scene.choose(SceneFormat::Rgb24, {320, 240});
    take.useCapture(scene.operations());
    take.start();
    take.grab();
    auto& s = *take.state;
    const std::int64_t frameBlocks = s.PlayWriteOffset - s.FrameIndex[0].offset;

    // Room for two more grabs (each keeps its frame in the movie only, but needs room for a
    // second copy while it copies) and then for the capture of a third only.
    struct statvfs space {};
    ASSERT_EQ(statvfs(QFile::encodeName(tmpfs.path()).constData(), &space), 0);
    const std::int64_t free = static_cast<std::int64_t>(space.f_bavail * space.f_bsize);
    // This leaves 3.5 frames free. A grab needs 2 while it copies and keeps 1, so the free room
    // goes to 2.5 and then 1.5. The third capture leaves 0.5, too little for its copy, and that is
    // frame 4 of the take.
    const std::int64_t filler = free - (2 * frameBlocks + frameBlocks * 3 / 2);
    ASSERT_GT(filler, 0);
    const QString fillerPath = tmpfs.path() + QStringLiteral("/filler");
    writeHostFile(fillerPath, QByteArray(static_cast<qsizetype>(filler), '\0'));

    QString error;
    // The bound ends the loop if no grab fails; the checks after it then report the empty error.
    for (int grabs = 0; grabs < 6 && error.isEmpty(); ++grabs) {
        error = errorOf([&] { take.grab(); });
    }
    ASSERT_TRUE(scene.lastSucceeded()) << "the capture had room, the copy did not";
    EXPECT_EQ(s.FrameCount, 3);
    EXPECT_TRUE(error.contains(QStringLiteral("Frame 4 was not added"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("No space left on device"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("keeps its 3 frames"))) << error.toStdString();
    const QByteArray kept = take.playBytes();
    EXPECT_TRUE(MatchesTake(kept, s));
    EXPECT_EQ(testsupport::ffprobeFrameCount(take.playHost()), 3);
    EXPECT_EQ(testsupport::ffmpegDecodeErrors(take.playHost()), QString());
    EXPECT_GT(s.CaptureReadOffset, s.PlayWriteOffset) << "the failed frame is skipped";
    const std::vector<QByteArray> earlier = chunksOf(kept, s);

    // With the room back, the same take has to go on, past the failed frame that still lies in the
    // capture file.
    QFile::remove(fillerPath);
    ASSERT_NO_THROW(take.grab());
    const QByteArray play = take.playBytes();
    EXPECT_EQ(s.FrameCount, 4);
    EXPECT_TRUE(MatchesTake(play, s));
    EXPECT_EQ(chunkBytes(play, s.FrameIndex[3]),
              take.captured.left(chunkBytes(play, s.FrameIndex[3]).size()));
    // Lowered for one call, so that chunksOf gives the first three frames to compare with those
    // from before; the real count returns right after.
    s.FrameCount = 3;
    EXPECT_EQ(chunksOf(play, s), earlier);
    s.FrameCount = 4;
    EXPECT_EQ(testsupport::ffprobeFrameCount(take.playHost()), 4);
    EXPECT_EQ(testsupport::ffmpegDecodeErrors(take.playHost()), QString());
    scene.operations().close();
}

// A take on a disk with room for its movie and little more: once the movie holds a frame, the
// capture file gives that frame's space back, so that at every grab the two working files hold
// the movie's size, the capture file's header and at most one frame, in whole pages.
TEST(PlayFileAssembly, ATakeNeedsItsOwnSizeOnTheDiskNotTwice) {
    constexpr int Frames = 100;
    // Keeping every frame in both files would take about 11 MiB, so such a take could not even
    // finish on this disk.
    testsupport::TmpfsMount tmpfs(QStringLiteral("8m")); // a movie of 100 frames is 5.6 MiB
    if (!tmpfs.valid()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    Take take;
    fs::DriveTable::instance().setDrive('c', tmpfs.path());
    SceneCapture scene("c:\\cx104.tmp");
    scene.choose(SceneFormat::Rgb24, {160, 120});
    take.useCapture(scene.operations());
    take.start();
    auto& s = *take.state;
    const std::int64_t page = ::sysconf(_SC_PAGESIZE);
    // Rounds up to whole pages, the unit in which tmpfs hands out memory: with pages of 4096
    // bytes, 5000 becomes 8192.
    const auto pages = [page](std::int64_t n) { return (n + page - 1) / page * page; };
    const auto used = [&] {
        struct statvfs space {};
        EXPECT_EQ(statvfs(QFile::encodeName(tmpfs.path()).constData(), &space), 0);
        return static_cast<std::int64_t>((space.f_blocks - space.f_bfree) * space.f_frsize);
    };
    const auto held = [](const QString& host) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(host).constData(), &st), 0);
        // st_blocks counts units of 512 bytes that are really allocated, so a hole adds nothing,
        // whereas the file's length would include it.
        return static_cast<std::int64_t>(st.st_blocks) * 512;
    };
    // What the disk holds besides the two working files, so that the difference measured after
    // each grab is theirs alone.
    const std::int64_t before = used() - held(take.playHost()) - held(take.captureHost());
    const std::int64_t header = s.CaptureReadOffset;
    QByteArray captured;
    for (int n = 1; n <= Frames; ++n) {
        SCOPED_TRACE(n);
        ASSERT_NO_THROW(take.grab());
        captured += take.captured;
        const std::int64_t movie = QFileInfo(take.playHost()).size();
        const std::int64_t most = pages(movie) + pages(header) + pages(take.captured.size());
        EXPECT_LE(used() - before, most)
            << "movie " << held(take.playHost()) << ", capture file " << held(take.captureHost());
        // Only the space is given back, not the length; the driver goes on appending at the same
        // offsets that the movie uses.
        EXPECT_EQ(QFileInfo(take.captureHost()).size(), s.CaptureReadOffset) << "offsets kept";
    }
    const QByteArray movie = take.playBytes();
    EXPECT_TRUE(MatchesTake(movie, s));
    EXPECT_EQ(movie.mid(header, s.PlayWriteOffset - header), captured)
        << "every frame as the capture driver wrote it, where it wrote it";
    EXPECT_EQ(testsupport::ffprobeFrameCount(take.playHost()), Frames);
    scene.operations().close();
}

TEST(PlayFileAssembly, ScratchFolderRemovedDuringATakeIsReported) {
    Take take;
    SceneCapture scene("c:\\cx104.tmp");
    scene.choose(SceneFormat::Yuy2, {160, 120});
    take.useCapture(scene.operations());
    take.start();
    take.grab();
    take.grab();
    // On Linux a file that is open lives on without a name, so the removal takes the paths away
    // and not the movie's data.
    ASSERT_TRUE(QDir(take.drive.folder()).removeRecursively());
    // The movie is held, nameless now: it keeps its frames for Done to save.
    // The first grab after finds the capture file gone and cannot make it again; the next one
    // cannot open it for the copy.
    for (const QString& said : {QStringLiteral("cannot be opened again: the capture driver did not "
                                               "make it again. Press Done to keep the 2 frames"),
                                QStringLiteral("Frame 3 was not added to the movie. Cannot open "
                                               "file")}) {
        const QString error = errorOf([&] { take.grab(); });
        EXPECT_TRUE(error.contains(said)) << error.toStdString();
        // A failed grab must not leave its frame in the count, whichever of the two steps failed.
        EXPECT_EQ(take.state->FrameCount, 2);
    }
    EXPECT_TRUE(
        errorOf([&] { take.grab(); }).contains(QStringLiteral("No such file or directory")));
    scene.operations().close();
}

// Another hand changes the movie between two grabs: the next grab writes nothing, to the movie
// or to a file under its name, and says why; the take's movie is still held, and keeping it
// for Done gives every frame it holds whole, under a name that replaces nothing.
TEST(PlayFileAssembly, MovieChangedDuringATakeIsNotWrittenAndIsKept) {
    const QDateTime done(QDate(2026, 12, 20), QTime(16, 5));
    struct Change {
        const char* name;
        std::function<void(const QString& movie)> apply;
        bool replaced;  // the working name leads elsewhere afterwards
        int framesKept; // whole in the movie afterwards
    };
    const auto over = [](const QString& movie, const QByteArray& bytes) {
        const QString other = movie + QStringLiteral(".other");
        writeHostFile(other, bytes);
        // The old name has to go first, because QFile::rename does not replace an existing file.
        ASSERT_TRUE(QFile::remove(movie));
        ASSERT_TRUE(QFile::rename(other, movie));
    };
    const Change changes[] = {
        {"a copy of the movie renamed over it",
         [&](const QString& movie) { over(movie, readHostFile(movie)); }, true, 4},
        {"another file renamed over it",
         [&](const QString& movie) { over(movie, QByteArray("a stranger's notes")); }, true, 4},
        {"the movie removed", [](const QString& movie) { QFile::remove(movie); }, true, 4},
        {"the movie cut to half",
         [](const QString& movie) { QFile::resize(movie, QFileInfo(movie).size() / 2); }, false, 1},
        {"the movie grown", [](const QString& movie) { appendHostFile(movie, "more"); }, false, 4},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        Take take;
        SceneCapture scene("c:\\cx104.tmp");
        scene.choose(SceneFormat::Rgb24, {160, 120});
        take.useCapture(scene.operations());
        take.start();
        for (int i = 0; i < 4; ++i) {
            take.grab();
        }
        auto& s = *take.state;
        const QByteArray movie = take.playBytes();
        // Copies taken before the change; they are the measure for what KeepMovie saves at the
        // end.
        const std::vector<QByteArray> frames = chunksOf(movie, s);
        c.apply(take.playHost());
        const QByteArray under = readHostFile(take.playHost());
        // The second attempt shows that the first refusal did not make the changed file acceptable
        // or use up the frame's number.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QString error = errorOf([&] { take.grab(); });
            EXPECT_TRUE(error.contains(QStringLiteral("Frame 5 was not added")))
                << error.toStdString();
            EXPECT_TRUE(error.contains(QStringLiteral("nothing was written to it")))
                << error.toStdString();
            EXPECT_TRUE(error.contains(QStringLiteral("press Done"))) << error.toStdString();
            EXPECT_EQ(s.FrameCount, 4);
            EXPECT_EQ(readHostFile(take.playHost()), under) << "nothing written under its name";
        }
        const QString kept = take.assembly->KeepMovie(done);
        // The working name is kept exactly when it still leads to the take's own movie. Otherwise
        // the name is built from the time passed in, 20 December 2026 at 16:05.
        EXPECT_EQ(kept == s.PlayFile, !c.replaced) << kept.toStdString();
        if (c.replaced) {
            EXPECT_EQ(kept, QStringLiteral("c:\\cx103-take-20261220-1605.avi"));
            EXPECT_EQ(readHostFile(take.playHost()), under) << "the other file stays as it is";
        }
        take.assembly->CloseWorkingFiles();
        const QByteArray keptBytes = readHostFile(fs::HostPath(kept));
        // The count has by now come down to the frames that are whole, 1 for the movie cut to
        // half. It is asserted because the comparisons after it go by this count.
        ASSERT_EQ(s.FrameCount, c.framesKept);
        EXPECT_TRUE(MatchesTake(keptBytes, s));
        EXPECT_EQ(chunksOf(keptBytes, s),
                  std::vector<QByteArray>(frames.begin(), frames.begin() + c.framesKept));
        EXPECT_EQ(testsupport::ffprobeFrameCount(fs::HostPath(kept)), c.framesKept);
        scene.operations().close();
    }
}
