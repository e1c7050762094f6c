/*
 * Checks the AVI file library by comparing what it returns with a second source: the bytes of a
 * movie built in memory, the codec manager's own decoding, or ffmpeg's decoding. A test writes a
 * movie to a temporary folder, opens it through OpenMovie, and then reads records, stored chunks
 * or getter frames. The library's user count and the global memory block count are shared by the
 * whole process, so tests that check them need the earlier ones to have released what they took.
 * Further tests cover refused calls and the cache of file layouts, seen through a counter of
 * layout reads.
 */
#include "AviFileTestSupport.h"

#include "../../movie/MovieTestSupport.h"
#include "platform/avicap/scene/TestSceneDriver.h"
#include "platform/avifile/AviFile.h"
#include "platform/vcm/Vcm.h"
#include "platform/win/GlobalMemory.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/RecordIO.h"
#include "support/ExternalTool.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

using namespace avifile;
using avicap::SceneFormat;
using avifiletest::findTag;
using movietest::le32;

namespace {

// In a packed bitmap the colour table, or the pixels when there is none, starts at this offset.
constexpr std::size_t HeaderBytes = sizeof(win::BITMAPINFOHEADER);
constexpr DWORD ScenePeriod = 66667; // the capture's default frame period in microseconds

// An open file and its first stream, released in the right order.
struct OpenMovie {
    // The stream is asked for only when the open succeeded, and result holds the first error of
    // the two. Check it before using the handles: after a failure one or both of them are null.
    explicit OpenMovie(const QString& path) {
        AVIFileInit();
        result = AVIFileOpenA(&file, path.toLocal8Bit().constData(), OF_READ, nullptr);
        if (result == AVIERR_OK) {
            result = AVIFileGetStream(file, &stream, 0, 0);
        }
    }
    // Takes the constructor's steps back in reverse. It also runs after a failed open, so the use
    // count taken by the constructor is given back either way.
    ~OpenMovie() {
        AVIStreamRelease(stream);
        AVIFileRelease(file);
        AVIFileExit();
    }
    win::AVISTREAMINFOA streamInfo() {
        win::AVISTREAMINFOA info{};
        EXPECT_EQ(AVIStreamInfo(stream, &info, sizeof info), AVIERR_OK);
        return info;
    }
    win::AVIFILEINFOA fileInfo() {
        win::AVIFILEINFOA info{};
        EXPECT_EQ(AVIFileInfo(file, &info, sizeof info), AVIERR_OK);
        return info;
    }

    HRESULT result = AVIERR_OK;
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
};

// Copies the bitmap, with the length worked out from its own header, because the pointer alone
// carries no size.
QByteArray dibBytes(const void* dib) {
    return QByteArray(static_cast<const char*>(dib),
                      static_cast<qsizetype>(avifiletest::packedBytes(dib)));
}

// The stream format of a play file: the strf chunk's data.
QByteArray strfOf(const QByteArray& file) {
    // A chunk is a four-byte tag, a four-byte size and then its data. With the tag at offset 200
    // the size is read at 204 and the data starts at 208.
    const std::int64_t at = findTag(file, "strf");
    return file.mid(at + 8, le32(file, at + 4));
}

// The codec manager's own decoding of one chunk of a compressed play file.
QByteArray decodeWithVcm(const QByteArray& strf, const QByteArray& data) {
    // Serves as the expected value for the getter's decoded frames. Only the fixed header of the
    // format is read, so a colour table would not reach the codec.
    win::BITMAPINFO in{};
    win::ByteReader r({reinterpret_cast<const std::uint8_t*>(strf.constData()), HeaderBytes});
    in.bmiHeader = win::readBitmapInfoHeader(r);
    // The size of compressed data differs from frame to frame, so the header's field is replaced
    // with the size of this chunk.
    in.bmiHeader.biSizeImage = static_cast<DWORD>(data.size());
    vcm::HIC codec =
        vcm::ICOpen(vcm::ICTYPE_VIDEO, in.bmiHeader.biCompression, vcm::ICMODE_DECOMPRESS);
    win::HGLOBAL h = vcm::ICImageDecompress(codec, 0, &in, data.constData(), nullptr);
    // The length is that of the whole memory block, header included. The copy has to be made
    // before the block is unlocked and freed below.
    QByteArray out(static_cast<const char*>(win::GlobalLock(h)),
                   static_cast<qsizetype>(win::GlobalSize(h)));
    win::GlobalUnlock(h);
    win::GlobalFree(h);
    vcm::ICClose(codec);
    return out;
}

// With decoded set, the getter is expected to give the codec's output; otherwise it is expected to
// give the stream's format followed by the stored chunk bytes.
struct SceneCase {
    SceneFormat kind;
    bool decoded;
};

// A play file of the case's format written to a temporary folder, and its parsed layout.
class SceneMovies : public ::testing::TestWithParam<SceneCase> {
protected:
    // A failed ASSERT leaves only this function, not the test that called it, which is why the
    // callers wrap it in ASSERT_NO_FATAL_FAILURE. The completeness check also fills parsed, whose
    // entries the tests use to find each frame's chunk.
    void write(int frames) {
        bytes = avifiletest::sceneMovie(GetParam().kind, {160, 120}, frames);
        ASSERT_TRUE(movietest::IsCompleteMovie(bytes, &parsed));
        path = dir.filePath(QStringLiteral("movie.avi"));
        movietest::writeHostFile(path, bytes);
    }

    QByteArray bytes;
    movietest::ParsedMovie parsed;
    QTemporaryDir dir;
    QString path;
};

TEST_P(SceneMovies, InfoAndEveryFrameMatchTheTake) {
    constexpr int Frames = 3;
    ASSERT_NO_FATAL_FAILURE(write(Frames));
    // Counted after the movie is built, so that blocks used by the take do not enter the
    // comparison at the end.
    const std::size_t blocksBefore = win::GlobalBlockCount();

    // Declared outside the inner scope so that it is still open after OpenMovie has released the
    // stream and the file.
    PGETFRAME getter = nullptr;
    {
        OpenMovie m(path);
        ASSERT_EQ(m.result, AVIERR_OK);
        EXPECT_EQ(AVIFileUsers(), 1);
        const win::AVISTREAMINFOA s = m.streamInfo();
        EXPECT_EQ(s.fccType, streamtypeVIDEO);
        EXPECT_EQ(s.dwLength, static_cast<DWORD>(Frames));
        // Rate divided by scale is the frame rate: 1000000 / 66667 is about 15 frames a second.
        EXPECT_EQ(s.dwScale, ScenePeriod);
        EXPECT_EQ(s.dwRate, 1000000u);
        EXPECT_EQ(s.rcFrame.right, 160);
        EXPECT_EQ(s.rcFrame.bottom, 120);
        const win::AVIFILEINFOA f = m.fileInfo();
        EXPECT_EQ(f.dwStreams, 1u);
        EXPECT_EQ(f.dwWidth, 160u);
        EXPECT_EQ(f.dwHeight, 120u);
        EXPECT_EQ(f.dwLength, static_cast<DWORD>(Frames));
        EXPECT_EQ(f.dwScale, ScenePeriod);
        EXPECT_EQ(f.dwRate, 1000000u);
        EXPECT_EQ(f.dwCaps, AVIFILECAPS_CANREAD | AVIFILECAPS_ALLKEYFRAMES);
        // The main header's data starts at 32: 12 bytes of RIFF header, 12 of list header and 8 of
        // chunk header. Its flags are the fourth 32-bit field, 12 bytes further on.
        EXPECT_EQ(f.dwFlags, le32(bytes, 32 + 12));
        EXPECT_STREQ(f.szFileType, "AVI file");
        getter = AVIStreamGetFrameOpen(m.stream, nullptr);
        ASSERT_NE(getter, nullptr);
    }
    EXPECT_EQ(AVIFileUsers(), 0);

    // The getter outlives its stream, its file and the library's use count.
    const QByteArray strf = strfOf(bytes);
    for (int i = 0; i < Frames; ++i) {
        SCOPED_TRACE(i);
        // The first 8 bytes are the chunk's tag and size, which are no part of the frame.
        const QByteArray data = movietest::chunkBytes(bytes, parsed.entries[i]).mid(8);
        const void* dib = AVIStreamGetFrame(getter, i);
        ASSERT_NE(dib, nullptr);
        if (GetParam().decoded) {
            const QByteArray expected = decodeWithVcm(strf, data);
            ASSERT_FALSE(expected.isEmpty());
            EXPECT_EQ(dibBytes(dib), expected);
            // The bit count is a 16-bit field at offset 14, so the mask removes the two bytes of
            // the next field that le32 reads along with it.
            EXPECT_EQ(le32(expected, 14) & 0xffff, 24u); // biBitCount
        } else {
            // The colour table, if there is one, and the pixels must be the stored ones, byte for
            // byte.
            EXPECT_EQ(dibBytes(dib).mid(HeaderBytes), strf.mid(HeaderBytes) + data);
            // The first 16 bytes hold the header's size, width, height, planes and bit count. The
            // header fields after them are not compared here.
            EXPECT_EQ(dibBytes(dib).left(16), strf.left(16));
        }
    }
    // With three frames the valid positions are 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(AVIStreamGetFrame(getter, Frames), nullptr);
    EXPECT_EQ(AVIStreamGetFrame(getter, -1), nullptr);
    EXPECT_EQ(AVIStreamGetFrameClose(getter), AVIERR_OK);
    // The getter may hold blocks of its own until it is closed, so this is checked only after the
    // close.
    EXPECT_EQ(win::GlobalBlockCount(), blocksBefore);
}

// The stored bytes, format and frames, as the playback device reads them to decode them itself.
TEST_P(SceneMovies, StreamReadsGiveTheStoredBytes) {
    constexpr int Frames = 2;
    ASSERT_NO_FATAL_FAILURE(write(Frames));
    OpenMovie m(path);
    ASSERT_EQ(m.result, AVIERR_OK);

    const QByteArray strf = strfOf(bytes);
    LONG size = 0;
    // A null buffer asks just for the size, which the second call then uses for a buffer of
    // exactly that length.
    ASSERT_EQ(AVIStreamReadFormat(m.stream, 0, nullptr, &size), AVIERR_OK);
    ASSERT_EQ(size, strf.size());
    QByteArray format(size, '\0');
    ASSERT_EQ(AVIStreamReadFormat(m.stream, 0, format.data(), &size), AVIERR_OK);
    EXPECT_EQ(format, strf);
    // A buffer shorter than the format is not an error here: the first 8 bytes are filled, and the
    // x bytes behind them show that nothing was written past the given size.
    QByteArray head(16, 'x');
    size = 8;
    ASSERT_EQ(AVIStreamReadFormat(m.stream, 0, head.data(), &size), AVIERR_OK);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(head, strf.left(8) + QByteArray(8, 'x'));

    for (int i = 0; i < Frames; ++i) {
        SCOPED_TRACE(i);
        const QByteArray data = movietest::chunkBytes(bytes, parsed.entries[i]).mid(8);
        // Starting at -1 makes the checks fail if the call succeeds without setting the counts.
        LONG n = -1;
        LONG samples = -1;
        ASSERT_EQ(AVIStreamRead(m.stream, i, 1, nullptr, 0, &n, &samples), AVIERR_OK);
        EXPECT_EQ(n, data.size());
        EXPECT_EQ(samples, 1);
        QByteArray frame(n, '\0');
        ASSERT_EQ(AVIStreamRead(m.stream, i, 1, frame.data(), n, &n, nullptr), AVIERR_OK);
        EXPECT_EQ(frame, data);
        // Unlike the format, a frame is not cut to fit: one byte too few refuses the whole read.
        EXPECT_EQ(AVIStreamRead(m.stream, i, 1, frame.data(), n - 1, nullptr, nullptr),
                  AVIERR_BUFFERTOOSMALL);
    }
    // A failed read leaves no counts of the read before it.
    QByteArray frame(1 << 20, '\0');
    // A bufferSize of 0 stands for a null buffer, so those cases are size queries with a bad
    // position, count or stream.
    struct Refused {
        PAVISTREAM stream;
        LONG start, samples, bufferSize;
        HRESULT result;
    };
    for (const Refused r :
         {Refused{m.stream, Frames, 1, 0, AVIERR_NODATA},
          Refused{m.stream, -1, 1, 0, AVIERR_NODATA}, Refused{m.stream, 0, 2, 0, AVIERR_BADPARAM},
          Refused{nullptr, 0, 1, 0, AVIERR_BADPARAM},
          Refused{m.stream, 0, 1, 1, AVIERR_BUFFERTOOSMALL},
          Refused{m.stream, Frames - 1, 1, 1 << 20, AVIERR_FILEREAD}}) {
        SCOPED_TRACE(r.result);
        if (r.result == AVIERR_FILEREAD) {
            // Cut at the last frame's chunk, the file loses that frame's bytes while the open
            // handle still knows the frame, so the error comes from the read itself. This case has
            // to stay last, since the file is not restored.
            QFile::resize(path, parsed.entries.back().offset); // the file shrank since its open
        }
        // A good query fills both counts first. The zeros expected further down can then come only
        // from the refused call.
        LONG n = 0;
        LONG samples = 0;
        ASSERT_EQ(AVIStreamRead(m.stream, 0, 1, nullptr, 0, &n, &samples), AVIERR_OK);
        ASSERT_GT(n, 0);
        EXPECT_EQ(AVIStreamRead(r.stream, r.start, r.samples, r.bufferSize ? frame.data() : nullptr,
                                r.bufferSize, &n, &samples),
                  r.result);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(samples, 0);
    }
    EXPECT_EQ(AVIStreamReadFormat(m.stream, 0, nullptr, nullptr), AVIERR_BADPARAM);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, SceneMovies,
                         ::testing::Values(SceneCase{SceneFormat::Palette8, false},
                                           SceneCase{SceneFormat::Rgb565, false},
                                           SceneCase{SceneFormat::Rgb24, false},
                                           SceneCase{SceneFormat::Rgb32, false},
                                           SceneCase{SceneFormat::Yuy2, true},
                                           SceneCase{SceneFormat::Mjpg, true}),
                         [](const auto& row) {
                             // Test names may hold only letters, digits and underscores, so
                             // hyphens and spaces are taken out of the format names.
                             return avicap::sceneFormatName(row.param.kind)
                                 .remove(QLatin1Char('-'))
                                 .remove(QLatin1Char(' '))
                                 .toStdString();
                         });

TEST(AviFileLibrary, UsersAreCountedAndNeverGoNegative) {
    ASSERT_EQ(AVIFileUsers(), 0);
    AVIFileInit();
    AVIFileInit();
    EXPECT_EQ(AVIFileUsers(), 2);
    AVIFileExit();
    AVIFileExit();
    // One exit more than there were inits. If the count went down to -1 here, the next init would
    // bring it to 0 instead of the expected 1.
    AVIFileExit();
    EXPECT_EQ(AVIFileUsers(), 0);
    AVIFileInit();
    EXPECT_EQ(AVIFileUsers(), 1);
    AVIFileExit();
}

TEST(AviFileLibrary, BadCallsAreRefused) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("movie.avi"));
    movietest::writeHostFile(path, avifiletest::sceneMovie(SceneFormat::Rgb24, {160, 120}, 1));
    const QByteArray name = path.toLocal8Bit();
    // The handle starts out non-null, so finding it null afterwards shows that the failed open
    // cleared it.
    PAVIFILE file = reinterpret_cast<PAVIFILE>(1);
    EXPECT_EQ(AVIFileOpenA(&file, "/no/such/file.avi", OF_READ, nullptr), AVIERR_FILEOPEN);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(AVIFileOpenA(nullptr, name.constData(), OF_READ, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(AVIFileOpenA(&file, name.constData(), 1, nullptr), AVIERR_UNSUPPORTED);
    const QString notAvi = dir.filePath(QStringLiteral("text.avi"));
    // The length is given because the text holds zero bytes, which would otherwise end it early: 4
    // bytes of tag, 4 of size and 8 more make 16. The outer tag is right, so the refusal must come
    // from what follows it.
    movietest::writeHostFile(notAvi, QByteArray("RIFF\x04\0\0\0WAVEfmt ", 16));
    EXPECT_EQ(AVIFileOpenA(&file, notAvi.toLocal8Bit().constData(), OF_READ, nullptr),
              AVIERR_BADFORMAT);

    ASSERT_EQ(AVIFileOpenA(&file, name.constData(), OF_READ, nullptr), AVIERR_OK);
    PAVISTREAM stream = nullptr;
    // The movie has a single video stream. Asking for audio, for a second stream or for index -1
    // therefore finds nothing, which is reported as no data rather than as a bad parameter.
    EXPECT_EQ(AVIFileGetStream(file, &stream, streamtypeAUDIO, 0), AVIERR_NODATA);
    EXPECT_EQ(AVIFileGetStream(file, &stream, 0, 1), AVIERR_NODATA);
    EXPECT_EQ(AVIFileGetStream(file, &stream, 0, -1), AVIERR_NODATA);
    ASSERT_EQ(AVIFileGetStream(file, &stream, streamtypeVIDEO, 0), AVIERR_OK);

    // A short record gets only its first bytes; zero and negative sizes are refused.
    win::AVISTREAMINFOA info;
    // The fill pattern shows which bytes the call wrote. Six bytes cover the four of fccType and
    // the lower two of fccHandler, so the upper two must still be 0xabab.
    std::memset(&info, 0xab, sizeof info);
    EXPECT_EQ(AVIStreamInfo(stream, &info, 6), AVIERR_OK);
    EXPECT_EQ(info.fccType, streamtypeVIDEO);
    EXPECT_EQ(info.fccHandler & 0xffff0000u, 0xabab0000u);
    EXPECT_EQ(AVIStreamInfo(stream, &info, 0), AVIERR_BADPARAM);
    EXPECT_EQ(AVIStreamInfo(stream, &info, -140), AVIERR_BADPARAM);
    EXPECT_EQ(AVIStreamInfo(stream, nullptr, 140), AVIERR_BADPARAM);
    win::AVIFILEINFOA fileInfo{};
    EXPECT_EQ(AVIFileInfo(file, &fileInfo, 0), AVIERR_BADPARAM);
    EXPECT_EQ(AVIFileInfo(file, &fileInfo, 1000), AVIERR_OK); // larger than the record: all of it

    // A format other than the stream's own is not offered.
    win::BITMAPINFOHEADER wanted{40, 160, 120, 1, 8, win::BI_RGB, 0, 0, 0, 0, 0};
    // The wanted header asks for 8 bits a pixel, while the stream holds 24.
    EXPECT_EQ(AVIStreamGetFrameOpen(stream, &wanted), nullptr);

    // The return value is the number of references left. From here on both handles are stale, and
    // the calls below expect them to be refused rather than followed.
    EXPECT_EQ(AVIStreamRelease(stream), 0u);
    EXPECT_EQ(AVIFileRelease(file), 0u);
    // Released and foreign handles.
    EXPECT_EQ(AVIStreamInfo(stream, &info, sizeof info), AVIERR_BADPARAM);
    EXPECT_EQ(AVIFileInfo(file, &fileInfo, sizeof fileInfo), AVIERR_BADPARAM);
    EXPECT_EQ(AVIFileGetStream(file, &stream, 0, 0), AVIERR_BADPARAM);
    EXPECT_EQ(AVIStreamGetFrameOpen(stream, nullptr), nullptr);
    EXPECT_EQ(AVIStreamRelease(stream), 0u);
    EXPECT_EQ(AVIFileRelease(file), 0u);
    EXPECT_EQ(AVIStreamGetFrame(nullptr, 0), nullptr);
    EXPECT_EQ(AVIStreamGetFrameClose(nullptr), AVIERR_BADPARAM);
}

// ffmpeg's own movies: relative index offsets, its JUNK and odml lists, several streams.
class FfmpegMovies : public ::testing::Test {
protected:
    QString make(const QString& name, const QStringList& arguments) {
        const QString path = dir.filePath(name);
        // An empty path tells the caller that ffmpeg failed, so tests assert on it before they
        // open the file.
        return avifiletest::makeWithFfmpeg(arguments, path) ? path : QString();
    }
    // ffmpeg's decoding of the first video stream, top-down BGR24.
    QByteArray ffmpegFrames(const QString& path) {
        // The frames pass through base64 because the tool's output arrives as text, where raw
        // pixel bytes would not survive. The option -w0 keeps the encoding on one line.
        const auto r = testsupport::runTool(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("ffmpeg -v error -i '%1' -map 0:v:0 -f rawvideo "
                                                  "-pix_fmt bgr24 - | base64 -w0")
                                       .arg(path)});
        return QByteArray::fromBase64(r.out.toLatin1());
    }
    QTemporaryDir dir;
};

QStringList args(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* a : list) {
        out << QLatin1String(a);
    }
    return out;
}

// One second of ffmpeg's test picture, so the rate is also the number of frames: "5" gives five.
QStringList testsrc(const char* rate) {
    return {QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("testsrc=size=160x120:rate=%1").arg(QLatin1String(rate)),
            QStringLiteral("-t"),
            QStringLiteral("1")};
}

// Frame i of the getter as top-down rows, to compare with ffmpeg's decoding.
QByteArray topDownPixels(const void* dib) {
    // Works for bitmaps without a colour table, since the pixels are taken from right behind the
    // header.
    const QByteArray all = dibBytes(dib);
    const auto height = static_cast<std::int32_t>(le32(all, 8));
    const QByteArray pixels = all.mid(HeaderBytes);
    // A negative height marks a bitmap whose rows already run from top to bottom.
    if (height < 0) {
        return pixels;
    }
    // A 160 x 120 frame of 24 bits has 57600 pixel bytes, so a row is 480. That is a multiple of
    // 4, so the rows carry no padding and line up with ffmpeg's tightly packed ones.
    const qsizetype stride = pixels.size() / height;
    QByteArray flipped;
    for (std::int32_t row = height - 1; row >= 0; --row) {
        flipped += pixels.mid(row * stride, stride);
    }
    return flipped;
}

TEST_F(FfmpegMovies, RawAndMjpegMoviesReadLikeFfmpegReadsThem) {
    struct Case {
        const char* name;
        QStringList codec;
        // Limit for the mean difference of a byte within one frame. Raw video is held to 0, while
        // two JPEG decoders may round differently and are given some room.
        int maxMeanError;
    };
    const Case cases[] = {
        {"raw.avi", args({"-c:v", "rawvideo", "-pix_fmt", "bgr24"}), 0},
        {"mjpeg.avi", args({"-c:v", "mjpeg", "-q:v", "3"}), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = make(QLatin1String(c.name), testsrc("5") + c.codec);
        ASSERT_FALSE(path.isEmpty());
        const QByteArray bytes = movietest::readHostFile(path);
        const std::int64_t movi = findTag(bytes, "movi");
        // The search starts at the movi list so that an earlier match in the headers is not taken
        // for the index.
        const std::int64_t idx1 = findTag(bytes, "idx1", movi);
        ASSERT_GT(idx1, movi);
        // The first index entry starts 8 bytes behind the tag, and its offset field is 8 bytes
        // into the entry. An offset smaller than the list's own position cannot be counted from
        // the start of the file.
        EXPECT_LT(le32(bytes, idx1 + 16), static_cast<std::uint32_t>(movi)) << "relative offsets";

        const int frames = testsupport::ffprobeFrameCount(path);
        ASSERT_EQ(frames, 5);
        const QByteArray decoded = ffmpegFrames(path);
        // Five frames of 160 x 120 pixels at 3 bytes make 288000 bytes. The check guards the
        // slices taken from this buffer below.
        ASSERT_EQ(decoded.size(), frames * 160 * 120 * 3);
        OpenMovie m(path);
        ASSERT_EQ(m.result, AVIERR_OK);
        const win::AVISTREAMINFOA s = m.streamInfo();
        EXPECT_EQ(s.dwLength, static_cast<DWORD>(frames));
        EXPECT_EQ(s.dwRate / s.dwScale, 5u);
        PGETFRAME getter = AVIStreamGetFrameOpen(m.stream, nullptr);
        ASSERT_NE(getter, nullptr);
        for (int i = 0; i < frames; ++i) {
            const void* dib = AVIStreamGetFrame(getter, i);
            ASSERT_NE(dib, nullptr);
            const QByteArray ours = topDownPixels(dib);
            const QByteArray theirs = decoded.mid(i * 160 * 120 * 3, 160 * 120 * 3);
            ASSERT_EQ(ours.size(), theirs.size());
            std::int64_t error = 0;
            for (qsizetype b = 0; b < ours.size(); ++b) {
                // The bytes are made unsigned first; as plain char, values from 128 up could turn
                // negative and distort the difference.
                error += std::abs(static_cast<std::uint8_t>(ours[b]) -
                                  static_cast<std::uint8_t>(theirs[b]));
            }
            EXPECT_LE(error / ours.size(), c.maxMeanError) << "frame " << i;
        }
        AVIStreamGetFrameClose(getter);
    }
}

TEST_F(FfmpegMovies, AudioFirstGivesTheAudioStreamFirst) {
    // The order of the -map options sets the order of the streams: audio becomes stream 0 and
    // video stream 1.
    const QString path =
        make(QStringLiteral("audio.avi"),
             args({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=1"}) +
                 testsrc("5") +
                 args({"-map", "0:a", "-map", "1:v", "-c:a", "pcm_s16le", "-c:v", "rawvideo",
                       "-pix_fmt", "bgr24"}));
    ASSERT_FALSE(path.isEmpty());
    OpenMovie m(path);
    ASSERT_EQ(m.result, AVIERR_OK);
    const win::AVISTREAMINFOA audio = m.streamInfo();
    EXPECT_EQ(audio.fccType, streamtypeAUDIO);
    // The same field is compared with a plain number as well, so a changed constant in the
    // library's header would be noticed.
    EXPECT_EQ(audio.fccType, 1935963489u);
    // A getter gives pictures, so none is opened on an audio stream.
    EXPECT_EQ(AVIStreamGetFrameOpen(m.stream, nullptr), nullptr);
    EXPECT_EQ(m.fileInfo().dwStreams, 2u);

    PAVISTREAM video = nullptr;
    // With a type given, the index counts only streams of that type: video 0 is the file's second
    // stream.
    ASSERT_EQ(AVIFileGetStream(m.file, &video, streamtypeVIDEO, 0), AVIERR_OK);
    win::AVISTREAMINFOA info{};
    ASSERT_EQ(AVIStreamInfo(video, &info, sizeof info), AVIERR_OK);
    EXPECT_EQ(info.fccType, streamtypeVIDEO);
    EXPECT_EQ(static_cast<int>(info.dwLength), testsupport::ffprobeFrameCount(path));
    PGETFRAME getter = AVIStreamGetFrameOpen(video, nullptr);
    // Position 4 is the last of the five frames.
    EXPECT_NE(AVIStreamGetFrame(getter, 4), nullptr);
    AVIStreamGetFrameClose(getter);
    PAVISTREAM second = nullptr;
    // A type of 0 matches any stream, so here the index counts through the whole file.
    EXPECT_EQ(AVIFileGetStream(m.file, &second, 0, 1), AVIERR_OK);
    EXPECT_NE(second, nullptr);
    AVIStreamRelease(second);
    AVIStreamRelease(video);
}

} // namespace

namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// The file object closes at the end of the function, so the new bytes are on disk before the next
// open looks at them.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace

// The onion skin opens the play file for every live frame: the header and index of a file
// that has not changed are read once, and any change is seen at the next open.
TEST(AviFileLibrary, AnUnchangedFileIsReadOnceAndAChangedOneAgain) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cache.avi"));
    writeBytes(path, avifiletest::sceneMovie(SceneFormat::Rgb24, {160, 120}, 2));
    // Returns how many times one open, together with the look at it, read a file's layout. The
    // counter only needs comparing with itself, so reads by earlier tests do not matter.
    const auto readsOf = [&](auto&& look) {
        const std::uint64_t before = AVIFileLayoutReads();
        OpenMovie m(path);
        EXPECT_EQ(m.result, AVIERR_OK);
        look(m);
        return AVIFileLayoutReads() - before;
    };
    const auto nothing = [](OpenMovie&) {};
    // Written just now: it could change again within the file clock's tick unseen.
    EXPECT_EQ(readsOf(nothing), 1u);
    EXPECT_EQ(readsOf(nothing), 1u);
    // Waits until the file is old enough for its layout to be kept. The first open after the wait
    // still reads it, because the earlier ones kept nothing; the next open reads nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(readsOf(nothing), 1u);
    EXPECT_EQ(readsOf([](OpenMovie& m) { EXPECT_EQ(m.streamInfo().dwLength, 2u); }), 0u);

    // The same length, a different rate in the stream header.
    QByteArray bytes = fileBytes(path);
    const std::int64_t strh = findTag(bytes, "strh");
    ASSERT_GT(strh, 0);
    // The rate lies 24 bytes into the stream header's data, which starts 8 bytes behind the tag.
    // The file's length stays the same, so the change must be noticed by something other than the
    // size.
    movietest::put32(bytes, strh + 8 + 24, 12345);
    writeBytes(path, bytes);
    EXPECT_EQ(readsOf([](OpenMovie& m) { EXPECT_EQ(m.streamInfo().dwRate, 12345u); }), 1u);

    // A grab: the file grows by a frame.
    writeBytes(path, avifiletest::sceneMovie(SceneFormat::Rgb24, {160, 120}, 3));
    EXPECT_EQ(readsOf([](OpenMovie& m) {
                  EXPECT_EQ(m.streamInfo().dwLength, 3u);
                  PGETFRAME getter = AVIStreamGetFrameOpen(m.stream, nullptr);
                  // Position 2 exists only in the longer movie, so a frame here shows that the new
                  // index is in use.
                  EXPECT_NE(AVIStreamGetFrame(getter, 2), nullptr);
                  AVIStreamGetFrameClose(getter);
              }),
              1u);
}
