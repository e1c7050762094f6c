// The test scene has to keep up with 10 preview frames a second at 1920x1080: painting, coding
// into each capture format, and building a palette from sampled frames. PackFrame and
// UnpackFrame time the coder at 1280x720 and 1920x1080 against an anchor in the same run: a
// pass that reads the picture and reads and writes the frame (the other way round for
// unpacking), or for YUY2 a plain per-pixel conversion written here.

#include "platform/avicap/formats/FrameCoder.h"
#include "platform/avicap/formats/Palette.h"
#include "platform/avicap/scene/TestScene.h"
#include "platform/dib/PaletteIndex.h"

#include "SameRun.h"

#include <QDateTime>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <map>

namespace {

// One fixed moment goes into every render here, so a picture depends on the frame number, the size
// and the third argument, and not on when the benchmark runs.
const QDateTime Now(QDate(2024, 5, 17), QTime(12, 0));
const QSize FullHd(1920, 1080);

// The frame number goes up with each iteration, so no two passes in a row ask for the same
// picture.
void renderScene(benchmark::State& state) {
    const avicap::TestScene scene;
    std::uint32_t frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.render(frame++, FullHd, {}, Now));
    }
}
BENCHMARK(renderScene)->Unit(benchmark::kMillisecond);

// Differs from renderScene only in the third argument, {30, 2} in place of {}, so the gap between
// the two rows is what that argument costs.
void renderBrightScene(benchmark::State& state) {
    const avicap::TestScene scene;
    std::uint32_t frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.render(frame++, FullHd, {30, 2}, Now));
    }
}
BENCHMARK(renderBrightScene)->Unit(benchmark::kMillisecond);

// The picture is rendered before the loop, so only the coding is timed. The frame comes back as a
// return value here, while PackFrame passes in a vector that it keeps between iterations.
void encodeFrame(benchmark::State& state) {
    const auto kind = static_cast<avicap::SceneFormat>(state.range(0));
    const auto format = avicap::makeVideoFormat(kind, 1920, 1080, avicap::defaultPalette());
    const QImage picture = avicap::TestScene().render(0, FullHd, {}, Now);
    avicap::FrameCoder coder;
    for (auto _ : state) {
        benchmark::DoNotOptimize(coder.encode(picture, format, 75));
    }
}
// DenseRange includes both ends, so this makes six rows, 0 to 5, one for each name in kindName.
BENCHMARK(encodeFrame)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void decodeFrame(benchmark::State& state) {
    const auto kind = static_cast<avicap::SceneFormat>(state.range(0));
    const auto format = avicap::makeVideoFormat(kind, 1920, 1080, avicap::defaultPalette());
    avicap::FrameCoder coder;
    // Coded once, ahead of the loop, so that the rows hold decoding time alone.
    const auto frame = coder.encode(avicap::TestScene().render(0, FullHd, {}, Now), format, 75);
    for (auto _ : state) {
        benchmark::DoNotOptimize(coder.decode(frame.data(), frame.size(), format));
    }
}
BENCHMARK(decodeFrame)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The palette look-up table, built whenever the 8-bit palette changes.
void buildPaletteIndex(benchmark::State& state) {
    const auto palette = avicap::defaultPalette();
    for (auto _ : state) {
        // The index is a temporary, so each iteration pays for destroying it as well as for
        // building it.
        benchmark::DoNotOptimize(dib::PaletteIndex(palette));
    }
}
BENCHMARK(buildPaletteIndex)->Unit(benchmark::kMillisecond);

void buildPaletteFromFrames(benchmark::State& state) {
    std::vector<QImage> frames;
    // Ten different frames, rendered before the timing starts.
    for (int i = 0; i < 10; ++i) {
        frames.push_back(
            avicap::TestScene().render(static_cast<std::uint32_t>(i), FullHd, {}, Now));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(avicap::buildPalette(frames, 256));
    }
}
BENCHMARK(buildPaletteFromFrames)->Unit(benchmark::kMillisecond);

// Reads every source byte, then reads and writes every destination byte.
void readReadWrite(const std::uint8_t* src, std::size_t srcBytes, std::uint8_t* dst,
                   std::size_t dstBytes) {
    std::uint32_t sum = 0;
    // The bound keeps the 4-byte copy inside the source: with 10 bytes it runs at 0 and 4, then
    // stops because 8 + 4 is past the end.
    for (std::size_t i = 0; i + 4 <= srcBytes; i += 4) {
        std::uint32_t word;
        std::memcpy(&word, src + i, 4);
        sum ^= word;
    }
    // The sum feeds the writes below, so the compiler cannot drop the reading loop. Setting the
    // lowest bit keeps k from being zero, so every destination byte changes: a sum of 0x100 gives
    // k = 1.
    const auto k = static_cast<std::uint8_t>(sum | 1);
    for (std::size_t i = 0; i < dstBytes; ++i) {
        dst[i] = static_cast<std::uint8_t>(dst[i] + k);
    }
    // Makes the compiler assume the memory is read afterwards, so the stores have to happen.
    benchmark::ClobberMemory();
}

// BT.601 limited range, one pixel pair at a time, left to the compiler as plain scalar code.
int clampByte(int v) { return std::clamp(v, 0, 255); }

// The width must be even, since row[x + 1] is read for each x. Output is packed with no gap
// between rows, 4 bytes for 2 pixels, so out needs width * height * 2 bytes.
__attribute__((optimize("no-tree-vectorize"))) void scalarYuy2Encode(const QImage& picture,
                                                                     std::uint8_t* out) {
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); x += 2, out += 4) {
            const QRgb a = row[x];
            const QRgb b = row[x + 1];
            const auto luma = [](QRgb c) {
                // 16.16 fixed point, where 32768 is the half that rounds. White gives 56284 * 255
                // + 32768, shifted to 219, plus 16 = 235; black gives 16.
                return ((16829 * qRed(c) + 33039 * qGreen(c) + 6416 * qBlue(c) + 32768) >> 16) + 16;
            };
            // The pair shares one chroma sample. Sums are kept instead of averages, so the shifts
            // below are 17, not 16, and the rounding half is 65536. Each set of weights adds up to
            // zero, so any grey gives 128; a pure blue pair gives 112 + 128 = 240.
            const int r = qRed(a) + qRed(b), g = qGreen(a) + qGreen(b), bl = qBlue(a) + qBlue(b);
            out[0] = static_cast<std::uint8_t>(luma(a));
            out[1] = static_cast<std::uint8_t>(
                ((-9714 * r - 19070 * g + 28784 * bl + 65536) >> 17) + 128);
            out[2] = static_cast<std::uint8_t>(luma(b));
            out[3] = static_cast<std::uint8_t>(((28784 * r - 24103 * g - 4681 * bl + 65536) >> 17) +
                                               128);
        }
    }
    benchmark::ClobberMemory();
}

// Reads the byte order scalarYuy2Encode writes: luma, blue chroma, luma, red chroma. Both pixels
// of a pair use the same u and v.
__attribute__((optimize("no-tree-vectorize"))) void scalarYuy2Decode(const std::uint8_t* in,
                                                                     QImage& picture) {
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); x += 2, in += 4) {
            const int u = in[1] - 128, v = in[3] - 128;
            for (int i = 0; i < 2; ++i) {
                // Bytes 0 and 2 hold the two lumas. With neutral chroma, 235 comes back as 255 and
                // 16 as 0.
                const int l = 76309 * (in[2 * i] - 16) + 32768;
                // Clamping is needed because a byte may lie outside the nominal range: luma 255
                // with neutral chroma works out at 278.
                row[x + i] = qRgb(clampByte((l + 104597 * v) >> 16),
                                  clampByte((l - 25675 * u - 53279 * v) >> 16),
                                  clampByte((l + 132201 * u) >> 16));
            }
        }
    }
    benchmark::ClobberMemory();
}

// The value is used as an index unchecked, so the list must follow the order of SceneFormat.
const char* kindName(avicap::SceneFormat kind) {
    static const char* const names[] = {"8-bit", "5-6-5", "24-bit", "32-bit", "YUY2", "MJPG"};
    return names[static_cast<int>(kind)];
}

// Renders each size once and keeps it for later rows. A std::map does not move its elements, so a
// returned reference stays valid when another size is added.
const QImage& scenePicture(QSize size) {
    static std::map<std::pair<int, int>, QImage> pictures;
    QImage& p = pictures[{size.width(), size.height()}];
    if (p.isNull()) {
        p = avicap::TestScene().render(0, size, {}, Now);
    }
    return p;
}

std::size_t pictureBytes(const QImage& p) { return static_cast<std::size_t>(p.sizeInBytes()); }

void PackFrame(benchmark::State& state) {
    const auto kind = static_cast<avicap::SceneFormat>(state.range(0));
    const QSize size(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    const auto format =
        avicap::makeVideoFormat(kind, size.width(), size.height(), avicap::defaultPalette());
    const QImage& picture = scenePicture(size);
    avicap::FrameCoder coder;
    std::vector<std::uint8_t> frame;
    // scalarYuy2Encode writes width * height * 2 bytes here, 1,843,200 at 1280x720, so biSizeImage
    // must cover that.
    std::vector<std::uint8_t> anchorFrame(format.header.biSizeImage);
    bench::againstAnchor(
        state, [&] { benchmark::DoNotOptimize(coder.encode(picture, format, 75, frame)); },
        [&] {
            if (kind == avicap::SceneFormat::Yuy2) {
                scalarYuy2Encode(picture, anchorFrame.data());
            } else {
                readReadWrite(picture.constBits(), pictureBytes(picture), anchorFrame.data(),
                              anchorFrame.size());
            }
        });
    state.SetLabel(kindName(kind));
}

void UnpackFrame(benchmark::State& state) {
    const auto kind = static_cast<avicap::SceneFormat>(state.range(0));
    const QSize size(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    const auto format =
        avicap::makeVideoFormat(kind, size.width(), size.height(), avicap::defaultPalette());
    avicap::FrameCoder coder;
    const auto frame = coder.encode(scenePicture(size), format, 75);
    QImage picture;
    QImage anchorPicture(size, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, and readReadWrite reads its destination before
    // writing it.
    anchorPicture.fill(0);
    bench::againstAnchor(
        state,
        [&] {
            benchmark::DoNotOptimize(coder.decode(frame.data(), frame.size(), format, picture));
        },
        [&] {
            if (kind == avicap::SceneFormat::Yuy2) {
                scalarYuy2Decode(frame.data(), anchorPicture);
            } else {
                readReadWrite(frame.data(), frame.size(), anchorPicture.bits(),
                              pictureBytes(anchorPicture));
            }
        });
    state.SetLabel(kindName(kind));
}

// Stops at Yuy2, so MJPG gets no row against an anchor.
void frameSizes(benchmark::internal::Benchmark* b) {
    for (int kind = 0; kind <= int(avicap::SceneFormat::Yuy2); ++kind) {
        b->Args({kind, 1280, 720});
        b->Args({kind, 1920, 1080});
    }
    // againstAnchor reports the subject's time through SetIterationTime; without manual time the
    // row would include the anchor too.
    b->ArgNames({"kind", "width", "height"})->Unit(benchmark::kMillisecond)->UseManualTime();
}
BENCHMARK(PackFrame)->Apply(frameSizes);
BENCHMARK(UnpackFrame)->Apply(frameSizes);

} // namespace
