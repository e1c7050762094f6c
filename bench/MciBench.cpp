// The AVI video device on the screen: from a seek command to its frame painted, and how much
// of a play's frames reach the picture at the stream's rate. Both as a share of the stream's
// frame period (1/30 s), for the test scene stored as 24-bit frames and as MJPG.

#include "platform/avicap/CaptureFileWriter.h"
#include "platform/avicap/FrameCoder.h"
#include "platform/avicap/TestScene.h"
#include "platform/mci/Mci.h"
#include "platform/mci/PictureWindow.h"
#include "platform/win/Window.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>

using avicap::SceneFormat;

namespace {

constexpr int Frames = 30;
constexpr std::uint32_t MicroSecPerFrame = 33333;
constexpr double Period = MicroSecPerFrame / 1e6;

// A movie of the test scene in a temporary folder, and the device showing it in a host.
class OpenMovie {
public:
    OpenMovie(QSize size, SceneFormat kind) {
        const QString path = dir_.filePath(QStringLiteral("bench.avi"));
        const avicap::VideoFormat format =
            avicap::makeVideoFormat(kind, size.width(), size.height(), {});
        avicap::FrameCoder coder;
        avicap::CaptureFileWriter writer;
        writer.open(path, format, MicroSecPerFrame);
        const QDateTime when = QDateTime::fromSecsSinceEpoch(0);
        for (int i = 0; i < Frames; ++i) {
            const auto frame = coder.encode(
                avicap::TestScene().render(static_cast<std::uint32_t>(i), size, {}, when), format,
                90);
            writer.appendFrame(frame.data(), frame.size());
        }
        writer.close();
        host_.resize(size);
        host_.show();
        ok_ = send(QStringLiteral("open \"%1\" alias bench style child parent %2 wait")
                       .arg(path)
                       .arg(static_cast<unsigned>(win::handleFor(&host_)))) == 0;
        picture_ = host_.findChild<mci::PictureWindow*>();
    }
    ~OpenMovie() { send(QStringLiteral("close bench wait")); }

    bool ok() const { return ok_ && picture_; }
    mci::MCIERROR send(const QString& command, win::HWND notify = win::NullWindow) {
        return mci::mciSendStringA(command.toLocal8Bit().constData(), nullptr, 0, notify);
    }
    mci::PictureWindow* picture() const { return picture_; }

private:
    QTemporaryDir dir_;
    QWidget host_;
    bool ok_ = false;
    mci::PictureWindow* picture_ = nullptr;
};

void label(benchmark::State& state, SceneFormat kind) {
    state.SetLabel(kind == SceneFormat::Mjpg ? "MJPG" : "24-bit");
}

void SeekToScreen(benchmark::State& state) {
    const auto kind = static_cast<SceneFormat>(state.range(2));
    OpenMovie movie({static_cast<int>(state.range(0)), static_cast<int>(state.range(1))}, kind);
    if (!movie.ok()) {
        state.SkipWithError("the movie did not open");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        frame = (frame + 7) % Frames; // never the frame already up
        movie.send(QStringLiteral("seek bench to %1 wait").arg(frame));
    }
    state.counters["x_period"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * Period,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    label(state, kind);
}

void SustainedPlay(benchmark::State& state) {
    const auto kind = static_cast<SceneFormat>(state.range(2));
    OpenMovie movie({static_cast<int>(state.range(0)), static_cast<int>(state.range(1))}, kind);
    if (!movie.ok()) {
        state.SkipWithError("the movie did not open");
        return;
    }
    QWidget sink;
    const win::HWND notify = win::handleFor(&sink);
    bool ended = false;
    win::setMessageHandler(notify, [&](win::UINT message, win::WPARAM, win::LPARAM) {
        ended = ended || message == win::MM_MCINOTIFY;
        return win::LRESULT{0};
    });
    int shown = 0;
    double seconds = 0;
    for (auto _ : state) {
        ended = false;
        const int before = movie.picture()->framesPainted();
        QElapsedTimer clock;
        clock.start();
        movie.send(QStringLiteral("play bench from 0 notify"), notify);
        while (!ended) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        seconds += static_cast<double>(clock.nsecsElapsed()) / 1e9;
        shown += movie.picture()->framesPainted() - before;
    }
    const double asked = static_cast<double>(state.iterations()) * Frames;
    state.counters["shown_of_asked"] = shown / asked;
    state.counters["x_period"] = seconds / asked / Period;
    label(state, kind);
}

} // namespace

BENCHMARK(SeekToScreen)
    ->ArgsProduct({{640}, {480}, {int(SceneFormat::Rgb24), int(SceneFormat::Mjpg)}})
    ->ArgsProduct({{1280}, {720}, {int(SceneFormat::Rgb24), int(SceneFormat::Mjpg)}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(SustainedPlay)
    ->ArgsProduct({{640}, {480}, {int(SceneFormat::Rgb24), int(SceneFormat::Mjpg)}})
    ->ArgsProduct({{1280}, {720}, {int(SceneFormat::Rgb24), int(SceneFormat::Mjpg)}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
