// The AVI video device on the screen: from a seek command to its frame painted, and how much
// of a play's frames reach the picture at the stream's rate. Both as a share of the stream's
// frame period (1/30 s), for the test scene stored as 24-bit frames and as MJPG. SeekToScreen
// also times, by turns with every seek, an anchor in the same run: for 24-bit frames a read of
// the frame's bytes, one plain conversion into the painted picture and its paint; for MJPG the
// decode of the frame alone.

#include "platform/avicap/file/CaptureFileWriter.h"
#include "platform/avicap/formats/FrameCoder.h"
#include "platform/avicap/scene/TestScene.h"
#include "platform/mci/Mci.h"
#include "platform/mci/PictureWindow.h"
#include "platform/winui/Window.h"

#include "Exposed.h"
#include "SameRun.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <fcntl.h>
#include <unistd.h>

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
            frames_.push_back(coder.encode(
                avicap::TestScene().render(static_cast<std::uint32_t>(i), size, {}, when), format,
                90));
            writer.appendFrame(frames_.back().data(), frames_.back().size());
        }
        writer.close();
        host_.resize(size);
        host_.show();
        bench::waitUntilExposed(host_);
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
    const std::vector<std::uint8_t>& frame(int i) const { return frames_[i]; }
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    std::vector<std::vector<std::uint8_t>> frames_;
    QWidget host_;
    bool ok_ = false;
    mci::PictureWindow* picture_ = nullptr;
};

void label(benchmark::State& state, SceneFormat kind) {
    state.SetLabel(kind == SceneFormat::Mjpg ? "MJPG" : "24-bit");
}

// The 24-bit anchor: the stored frames in a file of their own, read back one at a time,
// turned into an upright RGB32 picture by a plain loop and painted in a picture window of the
// same size.
class ReadConvertPaint {
public:
    ReadConvertPaint(const OpenMovie& movie, QSize size) : size_(size), window_(&host_) {
        const QString path = movie.folder() + QStringLiteral("/frames.bin");
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        for (int i = 0; i < Frames; ++i) {
            const auto& f = movie.frame(i);
            benchmark::DoNotOptimize(::write(fd_, f.data(), f.size()));
        }
        frameBytes_ = movie.frame(0).size();
        bytes_.resize(frameBytes_);
        host_.resize(size);
        window_.resize(size);
        host_.show();
        bench::waitUntilExposed(host_);
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(0);
        window_.swapFrame(std::move(picture));
    }
    ~ReadConvertPaint() { ::close(fd_); }

    int painted() const { return window_.framesPainted(); }

    void operator()(int frame) {
        benchmark::DoNotOptimize(
            ::pread(fd_, bytes_.data(), frameBytes_, static_cast<off_t>(frame * frameBytes_)));
        QImage picture = window_.frame();
        window_.swapFrame({});
        const std::size_t stride = frameBytes_ / static_cast<std::size_t>(size_.height());
        for (int y = 0; y < size_.height(); ++y) {
            const std::uint8_t* src =
                bytes_.data() + stride * static_cast<std::size_t>(size_.height() - 1 - y);
            auto* dst = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < size_.width(); ++x, src += 3) {
                dst[x] = qRgb(src[2], src[1], src[0]);
            }
        }
        window_.swapFrame(std::move(picture));
        window_.repaint();
    }

private:
    QSize size_;
    QWidget host_;
    mci::PictureWindow window_;
    int fd_ = -1;
    std::size_t frameBytes_ = 0;
    std::vector<std::uint8_t> bytes_;
};

// The MJPG anchor: the frame decoded into a picture-sized buffer, nothing else.
class DecodeAlone {
public:
    DecodeAlone(const OpenMovie& movie, QSize size)
        : movie_(movie), size_(size), decoder_(tjInitDecompress()),
          pixels_(static_cast<std::size_t>(size.width()) * size.height() * 4) {}
    ~DecodeAlone() { tjDestroy(decoder_); }

    void operator()(int frame) {
        const auto& f = movie_.frame(frame);
        benchmark::DoNotOptimize(tjDecompress2(decoder_, f.data(), f.size(), pixels_.data(),
                                               size_.width(), size_.width() * 4, size_.height(),
                                               TJPF_BGRX, 0));
        benchmark::ClobberMemory();
    }

private:
    const OpenMovie& movie_;
    QSize size_;
    tjhandle decoder_;
    std::vector<unsigned char> pixels_;
};

template <typename Anchor>
bench::Medians seekAgainst(benchmark::State& state, OpenMovie& movie, Anchor& anchor) {
    int frame = 0;
    return bench::againstAnchor(
        state,
        [&] {
            frame = (frame + 7) % Frames; // never the frame already up
            movie.send(QStringLiteral("seek bench to %1 wait").arg(frame));
        },
        [&] { anchor(frame); });
}

void SeekToScreen(benchmark::State& state) {
    const auto kind = static_cast<SceneFormat>(state.range(2));
    const QSize size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    OpenMovie movie(size, kind);
    if (!movie.ok()) {
        state.SkipWithError("the movie did not open");
        return;
    }
    const int paintedBefore = movie.picture()->framesPainted();
    bench::Medians m;
    if (kind == SceneFormat::Mjpg) {
        DecodeAlone anchor(movie, size);
        m = seekAgainst(state, movie, anchor);
    } else {
        ReadConvertPaint anchor(movie, size);
        m = seekAgainst(state, movie, anchor);
        state.counters["anchor_paints"] =
            static_cast<double>(anchor.painted()) / static_cast<double>(state.iterations());
    }
    state.counters["x_period"] = m.subject / Period;
    // Every seek must reach the screen: one paint each.
    state.counters["paints_per_seek"] =
        static_cast<double>(movie.picture()->framesPainted() - paintedBefore) /
        static_cast<double>(state.iterations());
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
    ->UseManualTime();

BENCHMARK(SustainedPlay)
    ->ArgsProduct({{640}, {480}, {int(SceneFormat::Rgb24), int(SceneFormat::Mjpg)}})
    ->ArgsProduct({{1280}, {720}, {int(SceneFormat::Rgb24), int(SceneFormat::Mjpg)}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
