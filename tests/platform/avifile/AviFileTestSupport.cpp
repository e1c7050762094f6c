/*
 * Builds test movies and reads them back through the library for the test files beside it. Movies
 * come from a take over a simulated capture or from an ffmpeg run. The reading side goes from the
 * file to its first stream and on to a getter, collects the results in a ReadReport, and releases
 * everything in reverse order. Calls that must hold for any input are checked on the way, so a
 * caller judges only what depends on its own file.
 */
#include "AviFileTestSupport.h"

#include "../../movie/MovieTestSupport.h"
#include "platform/win/Dib.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/RecordIO.h"
#include "support/Bitmaps.h"
#include "support/ExternalTool.h"

#include <gtest/gtest.h>

namespace avifiletest {

using namespace avifile;

QByteArray sceneMovie(avicap::SceneFormat kind, QSize size, int frames) {
    movietest::Take take;
    movietest::SceneCapture scene("c:\\cx104.tmp");
    // The format and size are set before the take is given the capture and started.
    scene.choose(kind, size);
    take.useCapture(scene.operations());
    take.start();
    for (int i = 0; i < frames; ++i) {
        take.grab();
    }
    scene.operations().close();
    return take.playBytes();
}

bool makeWithFfmpeg(const QStringList& arguments, const QString& output) {
    // The option -y overwrites an existing output without asking, which would otherwise hold up
    // the run.
    QStringList all = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    all << arguments << output;
    const auto result = testsupport::runTool(QStringLiteral("ffmpeg"), all);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return result.exitCode == 0;
}

std::int64_t findTag(const QByteArray& file, const char* tag, std::int64_t from) {
    for (std::int64_t at = file.indexOf(tag, from); at >= 0; at = file.indexOf(tag, at + 1)) {
        // Chunks start at even offsets, so a match at an odd one is data and the search goes on
        // one byte later. Data can still match at an even offset, so callers looking for a late
        // chunk pass a start position.
        if (at % 2 == 0) {
            return at;
        }
    }
    return -1;
}

std::size_t packedBytes(const void* dib) {
    win::ByteReader r({static_cast<const std::uint8_t*>(dib), sizeof(win::BITMAPINFOHEADER)});
    const win::BITMAPINFOHEADER h = win::readBitmapInfoHeader(r);
    const auto format = testsupport::dibFormatBytes(h);
    const auto image = win::dibImageBytes(h);
    EXPECT_TRUE(r.ok() && format && image && h.biSize == sizeof h);
    // A 160 x 120 bitmap of 24 bits gives 40 + 57600 = 57640. A header that makes no sense fails
    // the test and gives 0, so callers then read nothing.
    return format && image ? *format + *image : 0;
}

namespace {

// Reads every byte the bitmap announces, so that ASan sees a bitmap shorter than its header.
unsigned touch(const void* dib) {
    const auto* bytes = static_cast<const std::uint8_t*>(dib);
    unsigned sum = 0;
    for (std::size_t i = 0, n = packedBytes(dib); i < n; ++i) {
        sum += bytes[i];
    }
    return sum;
}

void readFrames(PAVISTREAM stream, int maxFrames, ReadReport& report) {
    PGETFRAME getter = AVIStreamGetFrameOpen(stream, nullptr);
    report.getterOpened = getter != nullptr;
    if (!getter) {
        return;
    }
    const auto length = static_cast<LONG>(report.stream.dwLength);
    // Three frames give an end of 5, so positions -1 to 4 are asked for. A length that turned
    // negative in the cast counts as 0.
    const LONG last = std::min<LONG>(length > 0 ? length : 0, maxFrames) + 2;
    // Being volatile, it keeps the compiler from dropping the reads in touch as unused.
    volatile unsigned sink = 0;
    for (LONG i = -1; i < last; ++i) {
        if (const void* dib = AVIStreamGetFrame(getter, i)) {
            // A bitmap may come back only for a position inside the stream.
            EXPECT_GE(i, 0);
            EXPECT_LT(i, length);
            sink = sink + touch(dib);
            ++report.framesGiven;
        }
    }
    EXPECT_EQ(AVIStreamGetFrameClose(getter), AVIERR_OK);
}

} // namespace

ReadReport readEverything(const QString& path, int maxFrames) {
    ReadReport report;
    const QByteArray name = path.toLocal8Bit();
    AVIFileInit();
    PAVIFILE file = nullptr;
    report.open = AVIFileOpenA(&file, name.constData(), OF_READ, nullptr);
    if (report.open == AVIERR_OK) {
        EXPECT_EQ(AVIFileInfo(file, &report.file, sizeof report.file), AVIERR_OK);
        PAVISTREAM stream = nullptr;
        report.streamResult = AVIFileGetStream(file, &stream, 0, 0);
        if (report.streamResult == AVIERR_OK) {
            EXPECT_EQ(AVIStreamInfo(stream, &report.stream, sizeof report.stream), AVIERR_OK);
            readFrames(stream, maxFrames, report);
            // The getter is closed by now, and no reference to the stream may be left.
            EXPECT_EQ(AVIStreamRelease(stream), 0u);
        } else {
            EXPECT_EQ(stream, nullptr);
        }
        EXPECT_EQ(AVIFileRelease(file), 0u);
    } else {
        EXPECT_EQ(file, nullptr);
    }
    AVIFileExit();
    return report;
}

} // namespace avifiletest
