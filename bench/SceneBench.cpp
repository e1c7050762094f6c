// The test scene has to keep up with 10 preview frames a second at 1920x1080: painting, coding
// into each capture format, and building a palette from sampled frames.

#include "platform/avicap/FrameCoder.h"
#include "platform/avicap/Palette.h"
#include "platform/avicap/TestScene.h"

#include <QDateTime>
#include <benchmark/benchmark.h>

namespace {

const QDateTime Now(QDate(2024, 5, 17), QTime(12, 0));
const QSize FullHd(1920, 1080);

void renderScene(benchmark::State& state) {
    const avicap::TestScene scene;
    std::uint32_t frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.render(frame++, FullHd, {}, Now));
    }
}
BENCHMARK(renderScene)->Unit(benchmark::kMillisecond);

void renderBrightScene(benchmark::State& state) {
    const avicap::TestScene scene;
    std::uint32_t frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.render(frame++, FullHd, {30, 2}, Now));
    }
}
BENCHMARK(renderBrightScene)->Unit(benchmark::kMillisecond);

void encodeFrame(benchmark::State& state) {
    const auto kind = static_cast<avicap::SceneFormat>(state.range(0));
    const auto format = avicap::makeVideoFormat(kind, 1920, 1080, avicap::defaultPalette());
    const QImage picture = avicap::TestScene().render(0, FullHd, {}, Now);
    avicap::FrameCoder coder;
    for (auto _ : state) {
        benchmark::DoNotOptimize(coder.encode(picture, format, 75));
    }
}
BENCHMARK(encodeFrame)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void decodeFrame(benchmark::State& state) {
    const auto kind = static_cast<avicap::SceneFormat>(state.range(0));
    const auto format = avicap::makeVideoFormat(kind, 1920, 1080, avicap::defaultPalette());
    avicap::FrameCoder coder;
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
        benchmark::DoNotOptimize(avicap::PaletteIndex(palette));
    }
}
BENCHMARK(buildPaletteIndex)->Unit(benchmark::kMillisecond);

void buildPaletteFromFrames(benchmark::State& state) {
    std::vector<QImage> frames;
    for (int i = 0; i < 10; ++i) {
        frames.push_back(
            avicap::TestScene().render(static_cast<std::uint32_t>(i), FullHd, {}, Now));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(avicap::buildPalette(frames, 256));
    }
}
BENCHMARK(buildPaletteFromFrames)->Unit(benchmark::kMillisecond);

} // namespace
