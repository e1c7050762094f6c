/*
 * Drives CaptureFileWriter with synthetic frames and checks the AVI files it leaves on disk, byte
 * by byte and through ffprobe and ffmpeg. makeFormat and makeFrame build the input, append hands
 * it to the writer, and readHost loads the result for expectCompleteCaptureFile, which follows it
 * from the RIFF header to the idx1 index. That walk needs a finished file, so it comes after close
 * or the writer's destruction; tests of an open writer measure the file length instead. The
 * remaining tests cover failed opens and a full disk.
 */
#include "platform/avicap/file/CaptureFileWriter.h"

#include "platform/fs/File.h"
#include "platform/fs/FileError.h"
#include "platform/win/Dib.h"
#include "platform/win/LittleEndian.h"
#include "support/ExternalTool.h"
#include "support/ScratchDrive.h"
#include "support/TmpfsMount.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <cstdint>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using avicap::CaptureFileWriter;
using avicap::VideoFormat;
using testsupport::ScratchDrive;
using win::FourCC;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t Period = 66667; // 15 frames a second
// The size tables in the tests below hold for blocks of 512 bytes: an 8-byte chunk header, 496
// bytes of data and an empty 8-byte JUNK chunk fill exactly one.
constexpr std::uint32_t Block = CaptureFileWriter::BlockSize;
// The path as the writer takes it. The tests reach the same file from the host side through
// drive.hostPath with the bare name cx104.tmp.
const QString CaptureFile = QStringLiteral("c:\\cx104.tmp");

enum class Kind { Pal8, Rgb565, Rgb24, Rgb32, Yuy2, Mjpg };

// Builds a header and whatever colour table or masks go with it. The compressed kinds pass their
// image size directly, while the others pass 0 and have it filled in at the end.
VideoFormat makeFormat(Kind kind, int width, int height) {
    VideoFormat f;
    win::BITMAPINFOHEADER& h = f.header;
    switch (kind) {
    case Kind::Pal8:
        h = win::bitmapHeader(width, height, 8, win::BI_RGB, 0);
        // The first component counts up, so no two entries are equal and a shifted or shortened
        // table shows in the byte comparison. Entry 10, for example, is {10, 245, 5, 0}.
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<std::uint8_t>(i);
            f.colours.push_back(
                {v, static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i / 2), 0});
        }
        break;
    case Kind::Rgb565:
        h = win::bitmapHeader(width, height, 16, win::BI_BITFIELDS, 0);
        f.masks = {0xF800, 0x07E0, 0x001F};
        break;
    case Kind::Rgb24:
        h = win::bitmapHeader(width, height, 24, win::BI_RGB, 0);
        break;
    case Kind::Rgb32:
        h = win::bitmapHeader(width, height, 32, win::BI_RGB, 0);
        break;
    case Kind::Yuy2:
        h = win::bitmapHeader(width, height, 16, FourCC("YUY2"),
                              static_cast<win::DWORD>(width * height * 2));
        break;
    case Kind::Mjpg:
        h = win::bitmapHeader(width, height, 24, FourCC("MJPG"),
                              static_cast<win::DWORD>(width * height * 3));
        break;
    }
    // frameBytes is asked only now, once the switch has filled in the size and bit depth of the
    // header.
    if (!f.isCompressed()) {
        h.biSizeImage = static_cast<win::DWORD>(f.frameBytes());
    }
    return f;
}

// Encodes a computed picture as JPEG in memory. The seed moves the red ramp by 40 a step, so at x
// = 10 red is 50 for seed 1 and 90 for seed 2, and the two frames encode to different data.
Bytes jpegFrame(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgb((x + seed * 40) & 255, (y * 2) & 255, (x ^ y) & 255));
        }
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPG"));
    const QByteArray& jpeg = buffer.data();
    // Copies the bytes out, because the reference points into a buffer that ends with this
    // function.
    return Bytes(jpeg.begin(), jpeg.end());
}

// A frame of the format's own size (any bytes are pixels of these formats), or a real JPEG.
Bytes makeFrame(Kind kind, const VideoFormat& format, int seed) {
    if (kind == Kind::Mjpg) {
        return jpegFrame(format.header.biWidth, format.header.biHeight, seed);
    }
    Bytes frame(format.frameBytes());
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // The sum is cut to its low 8 bits. Byte 0 is 31 for seed 1 and 62 for seed 2, and the two
        // frames differ by 31 (modulo 256) at every position, so one can't pass for the other.
        frame[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(seed) * 31);
    }
    return frame;
}

// A file that can't be opened gives an empty array, the same result as an empty file.
QByteArray readHost(const QString& hostPath) {
    QFile f(hostPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads a little-endian 32-bit value. Four bytes that run past the end of the file record a test
// failure and give 0, so the caller carries on with its other checks.
std::uint32_t u32At(const QByteArray& file, std::size_t offset) {
    if (offset + 4 > static_cast<std::size_t>(file.size())) {
        ADD_FAILURE() << "read at " << offset << " past the end " << file.size();
        return 0;
    }
    return win::loadLE32(reinterpret_cast<const std::uint8_t*>(file.constData()) + offset);
}

// The length test stands first, so a range that runs past the end gives false before the
// comparison touches the data.
bool bytesAt(const QByteArray& file, std::size_t offset, const Bytes& expected) {
    return offset + expected.size() <= static_cast<std::size_t>(file.size()) &&
           std::equal(expected.begin(), expected.end(),
                      reinterpret_cast<const std::uint8_t*>(file.constData()) + offset);
}

// Offset of the "movi" identifier, found as the movie assembly finds it: from 144 on, in
// groups of 4.
std::size_t findMovi(const QByteArray& file) {
    // Steps of 4 can't miss the identifier in a well-formed file: the first frame starts on a
    // block boundary and movi lies 4 bytes before it, at 508 for instance. A result of 0 means it
    // wasn't found.
    for (std::size_t at = 144; at + 4 <= static_cast<std::size_t>(file.size()); at += 4) {
        if (u32At(file, at) == FourCC("movi")) {
            return at;
        }
    }
    return 0;
}

// Walks a closed capture file from its RIFF header to the end of its index and checks every
// size, the block alignment of each frame chunk and its data; returns the chunks' offsets.
std::vector<std::size_t> expectCompleteCaptureFile(const QByteArray& file,
                                                   const VideoFormat& format,
                                                   const std::vector<Bytes>& frames) {
    const auto n = static_cast<std::uint32_t>(frames.size());
    const Bytes strf = format.packed();
    // The strf data starts at 172 and an odd length takes one pad byte. A bare 40-byte header ends
    // at 212; with 256 colours of 4 bytes each it ends at 1236.
    const std::size_t strlEnd = 172 + strf.size() + (strf.size() & 1);
    EXPECT_EQ(u32At(file, 0), FourCC("RIFF"));
    EXPECT_EQ(u32At(file, 4), static_cast<std::uint32_t>(file.size() - 8));
    EXPECT_EQ(u32At(file, 8), FourCC("AVI "));
    EXPECT_EQ(u32At(file, 12), FourCC("LIST"));
    // A list size counts from the byte after the size field. This one sits at 16, so the count
    // starts at 20 and runs to the end of the stream list; the strl size at 92 starts at 96 in the
    // same way.
    EXPECT_EQ(u32At(file, 16), strlEnd - 20);
    EXPECT_EQ(u32At(file, 20), FourCC("hdrl"));
    EXPECT_EQ(u32At(file, 24), FourCC("avih"));
    EXPECT_EQ(u32At(file, 28), 56u);
    EXPECT_EQ(u32At(file, 32), Period);                  // dwMicroSecPerFrame
    EXPECT_EQ(u32At(file, 44), 0x10010u);                // dwFlags
    EXPECT_EQ(u32At(file, 48), n);                       // dwTotalFrames
    EXPECT_EQ(u32At(file, 56), 1u);                      // dwStreams
    EXPECT_EQ(u32At(file, 60), format.frameBytes() + 8); // dwSuggestedBufferSize
    EXPECT_EQ(u32At(file, 64), static_cast<std::uint32_t>(format.header.biWidth));
    EXPECT_EQ(u32At(file, 68), static_cast<std::uint32_t>(std::abs(format.header.biHeight)));
    EXPECT_EQ(u32At(file, 88), FourCC("LIST"));
    EXPECT_EQ(u32At(file, 92), strlEnd - 96);
    EXPECT_EQ(u32At(file, 96), FourCC("strl"));
    EXPECT_EQ(u32At(file, 100), FourCC("strh"));
    EXPECT_EQ(u32At(file, 104), 56u);
    EXPECT_EQ(u32At(file, 108), FourCC("vids"));
    EXPECT_EQ(u32At(file, 112),
              format.isCompressed() ? format.header.biCompression : FourCC("DIB "));
    // The frame rate is dwRate divided by dwScale: 1000000 / 66667 is about 15 frames a second.
    EXPECT_EQ(u32At(file, 128), Period);   // dwScale
    EXPECT_EQ(u32At(file, 132), 1000000u); // dwRate
    EXPECT_EQ(u32At(file, 140), n);        // dwLength
    EXPECT_EQ(u32At(file, 164), FourCC("strf"));
    EXPECT_EQ(u32At(file, 168), strf.size());
    EXPECT_TRUE(bytesAt(file, 172, strf));

    const std::size_t m = findMovi(file);
    EXPECT_EQ(u32At(file, strlEnd), FourCC("JUNK"));
    // With a bare 40-byte header the JUNK chunk starts at 212 and movi is at 508, so its size must
    // be 280: 212 + 8 + 280 = 500, where the movi list header begins.
    EXPECT_EQ(strlEnd + 8 + u32At(file, strlEnd + 4), m - 8)
        << "the JUNK chunk ends at the movi list";
    EXPECT_EQ(u32At(file, m - 8), FourCC("LIST"));
    EXPECT_EQ(m % 4, 0u);
    EXPECT_EQ((m + 4) % Block, 0u);
    EXPECT_EQ(m + 4, CaptureFileWriter::firstFrameOffset(format));

    std::vector<std::size_t> chunks;
    std::size_t at = m + 4;
    for (const Bytes& frame : frames) {
        chunks.push_back(at);
        EXPECT_EQ(u32At(file, at), FourCC("00db")) << "frame at " << at;
        EXPECT_EQ(u32At(file, at + 4), frame.size());
        EXPECT_TRUE(bytesAt(file, at + 8, frame)) << "frame data at " << at;
        // The size field holds the data length without the pad byte, so the step to the next chunk
        // has to add it for odd lengths.
        at += 8 + frame.size() + (frame.size() & 1);
        if (at % Block != 0) {
            EXPECT_EQ(u32At(file, at), FourCC("JUNK")) << "padding at " << at;
            // A gap under 8 bytes can't hold a JUNK header, so the chunk runs on into the next
            // block. After 497 bytes of data at the start of a block, JUNK begins at 506, its
            // header ends at 514 and its size is 510, which reaches 1024.
            at += 8 + u32At(file, at + 4);
        }
        EXPECT_EQ(at % Block, 0u) << "frame " << chunks.size() << " ends inside a block";
    }
    // The size of this list includes the four bytes of the movi identifier, so it counts from m
    // and not from the first chunk.
    EXPECT_EQ(u32At(file, m - 4), at - m) << "movi list size";
    EXPECT_EQ(u32At(file, at), FourCC("idx1"));
    // Each frame has one 16-byte entry. The JUNK chunks between frames are left out of the index.
    EXPECT_EQ(u32At(file, at + 4), 16 * n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t entry = at + 8 + 16 * i;
        EXPECT_EQ(u32At(file, entry), FourCC("00db"));
        EXPECT_EQ(u32At(file, entry + 4), win::AVIIF_KEYFRAME);
        // The first frame chunk follows the identifier directly, so its entry holds 4.
        EXPECT_EQ(u32At(file, entry + 8), chunks[i] - m) << "offsets count from movi";
        EXPECT_EQ(u32At(file, entry + 12), frames[i].size());
    }
    // Nothing may follow the index, which also catches bytes left over from an earlier, longer
    // file.
    EXPECT_EQ(static_cast<std::size_t>(file.size()), at + 8 + 16 * n);
    return chunks;
}

// An empty frame may pass a null pointer together with size 0, and the writer has to take it as a
// frame without data.
void append(CaptureFileWriter& writer, const Bytes& frame) {
    writer.appendFrame(frame.data(), frame.size());
}

// ---------------------------------------------------------------------------------------------

struct FormatCase {
    // Also the suffix of the generated test name, so it has to be unique among the rows.
    const char* name;
    Kind kind;
    int width;
    int height;
    const char* codec;  // as ffprobe names it
    // The RGB rows say bgr24 and bgra because a DIB stores the blue byte first.
    const char* pixFmt; // as ffprobe names it
};

// GoogleTest finds this overload by argument lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// The writer hands every frame through unchanged, so only the layout matters here: a 24-bit
// format and frames of any size.
const VideoFormat Rgb24 = makeFormat(Kind::Rgb24, 160, 120);

class EveryFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EveryFormat, TwoFramesMakeAFileThatFfmpegReads) {
    const FormatCase& c = GetParam();
    ScratchDrive drive;
    const VideoFormat format = makeFormat(c.kind, c.width, c.height);
    const std::vector<Bytes> frames{makeFrame(c.kind, format, 1), makeFrame(c.kind, format, 2)};
    // With equal frames, a file that held one of them twice or in the wrong order would still
    // pass.
    ASSERT_NE(frames[0], frames[1]);

    // Declared after the drive, so the writer is destroyed first, while its folder still exists.
    CaptureFileWriter writer;
    writer.open(CaptureFile, format, Period);
    for (const Bytes& frame : frames) {
        append(writer, frame);
        // Whole blocks are expected only while the writer is open. Closing adds an index of 8 + 16
        // * 2 = 40 bytes for two frames, and the length is then no multiple of the block.
        EXPECT_EQ(readHost(drive.hostPath(QStringLiteral("cx104.tmp"))).size() % Block, 0);
    }
    EXPECT_EQ(writer.framesWritten(), 2u);
    writer.close();
    EXPECT_FALSE(writer.isOpen());

    const QString host = drive.hostPath(QStringLiteral("cx104.tmp"));
    expectCompleteCaptureFile(readHost(host), format, frames);
    EXPECT_EQ(testsupport::ffprobeFrameCount(host), 2);
    EXPECT_EQ(testsupport::ffprobeStreamField(host, QStringLiteral("codec_name")),
              QLatin1String(c.codec));
    EXPECT_EQ(testsupport::ffprobeStreamField(host, QStringLiteral("width")),
              QString::number(c.width));
    EXPECT_EQ(testsupport::ffprobeStreamField(host, QStringLiteral("height")),
              QString::number(c.height));
    EXPECT_EQ(testsupport::ffprobeStreamField(host, QStringLiteral("pix_fmt")),
              QLatin1String(c.pixFmt));
    // An empty string means the decoder reported nothing while it read the file.
    EXPECT_EQ(testsupport::ffmpegDecodeErrors(host), QString());
}

// The width of 322 makes row padding matter: DIB rows are filled up to 4 bytes, so 8-bit rows grow
// from 322 to 324 bytes and 24-bit rows from 966 to 968. The MJPEG size of 643 by 481 is odd both
// ways.
INSTANTIATE_TEST_SUITE_P(
    CaptureFileWriter, EveryFormat,
    ::testing::Values(FormatCase{"Pal8_160x120", Kind::Pal8, 160, 120, "rawvideo", "pal8"},
                      FormatCase{"Pal8_322x242", Kind::Pal8, 322, 242, "rawvideo", "pal8"},
                      FormatCase{"Rgb565_160x120", Kind::Rgb565, 160, 120, "rawvideo", "rgb565le"},
                      FormatCase{"Rgb565_322x242", Kind::Rgb565, 322, 242, "rawvideo", "rgb565le"},
                      FormatCase{"Rgb24_160x120", Kind::Rgb24, 160, 120, "rawvideo", "bgr24"},
                      FormatCase{"Rgb24_322x242", Kind::Rgb24, 322, 242, "rawvideo", "bgr24"},
                      FormatCase{"Rgb32_160x120", Kind::Rgb32, 160, 120, "rawvideo", "bgra"},
                      FormatCase{"Rgb32_322x242", Kind::Rgb32, 322, 242, "rawvideo", "bgra"},
                      FormatCase{"Yuy2_160x120", Kind::Yuy2, 160, 120, "rawvideo", "yuyv422"},
                      FormatCase{"Yuy2_640x480", Kind::Yuy2, 640, 480, "rawvideo", "yuyv422"},
                      FormatCase{"Mjpg_160x120", Kind::Mjpg, 160, 120, "mjpeg", "yuvj420p"},
                      FormatCase{"Mjpg_643x481", Kind::Mjpg, 643, 481, "mjpeg", "yuvj420p"}),
    [](const ::testing::TestParamInfo<FormatCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------

TEST(CaptureFileWriter, EveryFrameFillsWholeBlocks) {
    // Data sizes at the edges of a block: exact fits, the odd pad byte, and gaps of 1 to 7
    // bytes that leave no room for a JUNK header and take another block.
    struct Row {
        std::size_t size;
        std::int64_t blocks;
    };
    // Each count includes the 8-byte chunk header. 496 gives 504 and leaves room for an empty JUNK
    // chunk; 500 gives 508, and the 4 bytes left force a second block; 503 gives 511 and its pad
    // byte completes the block; 1010 gives 1018 and needs a third.
    const Row rows[] = {{0, 1},   {1, 1},   {496, 1}, {497, 2},  {500, 2},
                        {503, 1}, {504, 1}, {505, 2}, {1010, 3}, {1016, 2}};
    ScratchDrive drive;
    CaptureFileWriter writer;
    writer.open(CaptureFile, Rgb24, Period);
    // A second handle on the file the writer still holds open, so the lengths below are those of
    // the file itself and not the writer's own count.
    fs::File reader = fs::File::OpenRead(CaptureFile);
    std::vector<Bytes> frames;
    for (const Row& row : rows) {
        // The fill value is worked out before the frame is added, so the rows get 0xA0, 0xA1 and
        // so on, and a frame that lands in another's place is noticed.
        frames.push_back(Bytes(row.size, static_cast<std::uint8_t>(0xA0 + frames.size())));
        const std::int64_t before = reader.Length();
        append(writer, frames.back());
        EXPECT_EQ(reader.Length() - before, row.blocks * Block) << "data size " << row.size;
    }
    writer.close();
    expectCompleteCaptureFile(readHost(drive.hostPath(QStringLiteral("cx104.tmp"))), Rgb24, frames);
}

TEST(CaptureFileWriter, TheJunkChunkPutsTheFirstFrameOnTheNextFreeBlock) {
    // The header list ends at 212 plus the colour table; the JUNK and movi list headers need
    // 20 bytes more. 70 colours leave exactly 20 bytes to the block boundary (a JUNK chunk of
    // size 0), 71 colours leave 16 and push the first frame one block on.
    struct Row {
        int colours;
        std::uint32_t firstFrame;
    };
    // Worked through for 71 colours: 212 + 284 = 496, and 20 more make 516, which rounds up to
    // 1024. For 256 colours 212 + 1024 + 20 = 1256 rounds up to 1536.
    const Row rows[] = {{0, 512}, {70, 512}, {71, 1024}, {256, 1536}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.colours);
        VideoFormat format = row.colours == 0 ? Rgb24 : makeFormat(Kind::Pal8, 160, 120);
        // Cuts the 256-entry table to the length under test. With 0 colours the format has no
        // table to begin with.
        format.colours.resize(static_cast<std::size_t>(row.colours));
        EXPECT_EQ(CaptureFileWriter::firstFrameOffset(format), row.firstFrame);
        ScratchDrive drive;
        CaptureFileWriter writer;
        writer.open(CaptureFile, format, Period);
        const Bytes frame(300, 0x11);
        append(writer, frame);
        writer.close();
        expectCompleteCaptureFile(readHost(drive.hostPath(QStringLiteral("cx104.tmp"))), format,
                                  {frame});
    }
}

TEST(CaptureFileWriter, AReaderSeesEachFrameAsSoonAsItIsAppended) {
    ScratchDrive drive;
    CaptureFileWriter writer;
    writer.open(CaptureFile, Rgb24, Period);
    fs::File reader = fs::File::OpenRead(CaptureFile);
    std::int64_t at = CaptureFileWriter::firstFrameOffset(Rgb24);
    // The complete header area is on disk before any frame arrives, and the file ends exactly
    // where the first frame will go.
    EXPECT_EQ(reader.Length(), at);
    for (int i = 1; i <= 3; ++i) {
        const Bytes frame = makeFrame(Kind::Rgb24, Rgb24, i);
        append(writer, frame);
        // Stops the test here if the file didn't grow, since the exact read below would run into
        // its end.
        ASSERT_GT(reader.Length(), at);
        Bytes chunk(8 + frame.size());
        reader.Seek(at);
        reader.ReadExact(chunk.data(), chunk.size());
        EXPECT_EQ(win::loadLE32(chunk.data()), FourCC("00db"));
        EXPECT_EQ(win::loadLE32(chunk.data() + 4), frame.size());
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), chunk.begin() + 8)) << "frame " << i;
        // Frames are filled up to whole blocks, so the end of the file now is the offset of the
        // next frame chunk.
        at = reader.Length();
    }
}

TEST(CaptureFileWriter, AWriterLeftOpenFinishesItsFileWhenDestroyed) {
    ScratchDrive drive;
    const Bytes frame = makeFrame(Kind::Rgb24, Rgb24, 1);
    {
        // The inner scope ends the writer without a close call, so the destructor alone has to
        // write the index and the final sizes.
        CaptureFileWriter writer;
        writer.open(CaptureFile, Rgb24, Period);
        append(writer, frame);
    }
    expectCompleteCaptureFile(readHost(drive.hostPath(QStringLiteral("cx104.tmp"))), Rgb24,
                              {frame});
}

// Start's own two-frame capture, the cut at its first frame chunk, and the take's capture
// opened on the cut file: the take's first frame must land where the cut was made.
TEST(CaptureFileWriter, AReopenedFileTakesItsFirstFrameAtTheSameOffset) {
    ScratchDrive drive;
    const QString host = drive.hostPath(QStringLiteral("cx104.tmp"));
    const VideoFormat format = makeFormat(Kind::Pal8, 160, 120);
    const Bytes a = makeFrame(Kind::Pal8, format, 1);
    const Bytes b = makeFrame(Kind::Pal8, format, 2);
    CaptureFileWriter writer;
    writer.open(CaptureFile, format, Period);
    append(writer, a);
    append(writer, b);
    writer.close();
    const std::size_t first = expectCompleteCaptureFile(readHost(host), format, {a, b}).front();
    {
        // The inner scope closes this handle before the writer opens the file again. What remains
        // is the header area up to the first frame chunk.
        fs::File cut = fs::File::OpenReadWrite(CaptureFile);
        cut.Truncate(static_cast<std::int64_t>(first));
    }

    // The same writer object is used again, so its frame count and index must start afresh and
    // carry nothing over from the first capture.
    writer.open(CaptureFile, format, Period);
    EXPECT_EQ(writer.framesWritten(), 0u);
    fs::File reader = fs::File::OpenRead(CaptureFile);
    // Starts with b, where the first capture had a, so old data left at that offset would show.
    // The 1000-byte frame takes two blocks: 8 + 1000, then a JUNK header of 8 and 8 bytes of
    // filling make 1024.
    const std::vector<Bytes> take{b, Bytes(1000, 0x55), a};
    for (const Bytes& frame : take) {
        const std::int64_t before = reader.Length();
        append(writer, frame);
        EXPECT_EQ((reader.Length() - before) % Block, 0);
    }
    writer.close();
    const auto chunks = expectCompleteCaptureFile(readHost(host), format, take);
    EXPECT_EQ(chunks.front(), first);
}

TEST(CaptureFileWriter, AFailedOpenThrowsWithThePathAndLeavesTheWriterClosed) {
    ScratchDrive drive;
    // An ordinary file, used below as if it were a folder so that the path beneath it can't be
    // created.
    QFile plain(drive.hostPath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A zero width or a zero frame period has to be refused before the file exists, as the check
    // on row.path expects no file afterwards in those cases too.
    VideoFormat noWidth = Rgb24;
    noWidth.header.biWidth = 0;
    struct Row {
        const char* what;
        QString path;
        VideoFormat format;
        std::uint32_t period;
    };
    const Row rows[] = {
        {"missing folder", drive.hostPath(QStringLiteral("missing/cx104.tmp")), Rgb24, Period},
        {"parent is a file", drive.hostPath(QStringLiteral("plain/cx104.tmp")), Rgb24, Period},
        {"format of no width", drive.hostPath(QStringLiteral("cx104.tmp")), noWidth, Period},
        {"frame period 0", drive.hostPath(QStringLiteral("cx104.tmp")), Rgb24, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A writer that still has a file open closes it whole before trying the new one.
        CaptureFileWriter writer;
        writer.open(QStringLiteral("c:\\kept.tmp"), Rgb24, Period);
        const Bytes frame = makeFrame(Kind::Rgb24, Rgb24, 1);
        append(writer, frame);
        try {
            writer.open(row.path, row.format, row.period);
            ADD_FAILURE() << "open did not throw";
        } catch (const fs::FileError& e) {
            EXPECT_TRUE(e.text().contains(row.path)) << e.text().toStdString();
        }
        EXPECT_FALSE(writer.isOpen());
        EXPECT_FALSE(QFile::exists(row.path));
        expectCompleteCaptureFile(readHost(drive.hostPath(QStringLiteral("kept.tmp"))), Rgb24,
                                  {frame});
        // After the failed open the writer has no file, neither the old nor the new one, so a
        // frame handed to it throws and isn't dropped silently.
        EXPECT_THROW(append(writer, frame), fs::FileError);
    }
}

TEST(CaptureFileWriter, AnOpenInAReadOnlyFolderThrows) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write into a read-only folder";
    }
    ScratchDrive drive;
    // Mode 0555 takes away the right to create files in the folder. The last line of the test
    // restores it before the drive goes out of scope.
    ASSERT_EQ(::chmod(QFile::encodeName(drive.folder()).constData(), 0555), 0);
    const QString path = drive.hostPath(QStringLiteral("cx104.tmp"));
    CaptureFileWriter writer;
    try {
        writer.open(path, Rgb24, Period);
        ADD_FAILURE() << "open did not throw";
    } catch (const fs::FileError& e) {
        EXPECT_TRUE(e.text().contains(path)) << e.text().toStdString();
    }
    EXPECT_FALSE(writer.isOpen());
    ::chmod(QFile::encodeName(drive.folder()).constData(), 0755);
}

TEST(CaptureFileWriter, AFrameThatDoesNotFitIsCutOffAndTheFileStaysWhole) {
    testsupport::TmpfsMount small(QStringLiteral("64k"));
    if (!small.valid()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const QString path = small.path() + QStringLiteral("/cx104.tmp");
    // The file then takes 512 bytes of headers and 113 blocks for the frame, 58368 in all. Of the
    // 65536 bytes 7168 are left, far too few for a second frame of the same size.
    const Bytes frame = makeFrame(Kind::Rgb24, Rgb24, 1); // 57600 bytes: one fits in 64 KiB
    CaptureFileWriter writer;
    writer.open(path, Rgb24, Period);
    append(writer, frame);
    const qint64 before = QFileInfo(path).size();
    try {
        append(writer, frame);
        ADD_FAILURE() << "the second frame did not fail";
    } catch (const fs::FileError& e) {
        EXPECT_TRUE(e.text().contains(path)) << e.text().toStdString();
    }
    // The failed append may already have written part of its chunk, so the file has to be cut back
    // to its old length. The writer stays open and its count still matches the frames on disk.
    EXPECT_EQ(QFileInfo(path).size(), before);
    EXPECT_TRUE(writer.isOpen());
    EXPECT_EQ(writer.framesWritten(), 1u);
    // A small frame still fits in the last page, and goes where the failed one began.
    const Bytes smallFrame(100, 0x42);
    append(writer, smallFrame);
    writer.close();
    const auto chunks = expectCompleteCaptureFile(readHost(path), Rgb24, {frame, smallFrame});
    EXPECT_EQ(chunks.back(), static_cast<std::size_t>(before));

    // Now fill the disk: a header that does not fit must not stay behind as a capture file.
    EXPECT_THROW(
        {
            fs::File filler = fs::File::Create(small.path() + QStringLiteral("/filler"));
            const Bytes block(Block, 0);
            for (;;) {
                // Writes until the disk is full, and the error from Write is the only way out of
                // the loop. The exception closes the filler, but the file stays and keeps the
                // space taken.
                filler.Write(block.data(), block.size());
            }
        },
        fs::FileError);
    const QString second = small.path() + QStringLiteral("/second.tmp");
    // Creating an empty file needs no data space on a tmpfs, so the open can get as far as writing
    // the header and must then remove the file it made.
    EXPECT_THROW(writer.open(second, Rgb24, Period), fs::FileError);
    EXPECT_FALSE(writer.isOpen());
    EXPECT_FALSE(QFile::exists(second));
}

} // namespace
