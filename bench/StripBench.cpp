// The frame strip on a take of a movie's first part (32,000 distinct MJPG frames of
// 160 x 120), 1280 pixels wide, scrolled from the first frame to the last a page at a time.
// Each step times the paint right after the scroll (the frames not yet decoded drawn as
// placeholders), each decode step the event loop then runs until the page is decoded, and the
// paint of the decoded page. Rows as a ratio to the frame period of 1/15 s: x_paint_median and
// x_paint_worst of both paints, x_decode_step_worst of the longest decode step; cache_mib the
// most the thumbnail cache held, next to its bound.

#include "edit/FrameStrip.h"
#include "platform/avicap/file/CaptureFileWriter.h"
#include "platform/avicap/formats/FrameCoder.h"
#include "SameRun.h"
#include "support/OwnIndex.h"

#include <benchmark/benchmark.h>

#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double FramePeriod = 1.0 / 15;
// As many frames as a movie's first part holds, which AVI 1.0 readers play alone.
constexpr int StripFrames = 32000;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Every frame a picture of its own: a colour that moves with the frame and its number.
bool writeTake(const QString& path, take::TakeState& take) {
    const avicap::VideoFormat format =
        avicap::makeVideoFormat(avicap::SceneFormat::Mjpg, 160, 120, {});
    avicap::FrameCoder coder;
    avicap::CaptureFileWriter writer;
    writer.open(path, format, 66666);
    QImage picture(160, 120, QImage::Format_RGB32);
    std::vector<std::uint8_t> frame;
    for (int i = 0; i < StripFrames; ++i) {
        picture.fill(QColor::fromHsv(i % 360, 200, 220));
        QPainter(&picture).drawText(picture.rect(), Qt::AlignCenter, QString::number(i + 1));
        if (!coder.encode(picture, format, 75, frame)) {
            return false;
        }
        writer.appendFrame(frame.data(), frame.size());
    }
    writer.close();
    return testsupport::readOwnIndex(path, take);
}

void ScrollEndToEnd(benchmark::State& state) {
    QTemporaryDir dir;
    const auto take = std::make_unique<take::TakeState>();
    if (!writeTake(dir.filePath(QStringLiteral("cx103.avi")), *take)) {
        state.SkipWithError("the take's movie could not be written");
        return;
    }
    take->CurrentFrame = take->FrameCount; // the live picture
    std::vector<double> paints;
    std::vector<double> decodeSteps;
    std::size_t cacheMost = 0;
    for (auto _ : state) {
        edit::FrameStrip strip(*take);
        strip.resize(1280, strip.height());
        strip.show();
        if (!QTest::qWaitForWindowExposed(&strip)) {
            state.SkipWithError("the strip was not shown");
            return;
        }
        QScrollBar* bar = strip.horizontalScrollBar();
        const auto paint = [&] {
            const auto start = Clock::now();
            strip.viewport()->repaint();
            paints.push_back(secondsSince(start));
        };
        for (bar->setValue(0);; bar->setValue(bar->value() + bar->pageStep())) {
            paint();
            for (bool more = true; more;) {
                const auto start = Clock::now();
                more = strip.DecodeStep();
                decodeSteps.push_back(secondsSince(start));
            }
            paint();
            cacheMost = std::max(cacheMost, strip.Cache().bytes());
            if (bar->value() == bar->maximum()) {
                break;
            }
        }
    }
    const auto worst = [](const std::vector<double>& times) {
        return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    };
    state.counters["x_paint_median"] = bench::median(paints) / FramePeriod;
    state.counters["x_paint_worst"] = worst(paints) / FramePeriod;
    state.counters["x_decode_step_median"] = bench::median(decodeSteps) / FramePeriod;
    state.counters["x_decode_step_worst"] = worst(decodeSteps) / FramePeriod;
    state.counters["paints"] = static_cast<double>(paints.size());
    state.counters["cache_mib"] = static_cast<double>(cacheMost) / (1 << 20);
    state.counters["cache_bound_mib"] = static_cast<double>(edit::FrameStrip::CacheBound) / (1 << 20);
}

} // namespace

BENCHMARK(ScrollEndToEnd)->Iterations(1)->Unit(benchmark::kMillisecond);
