// A still camera's two paths. A grab: a 6000 x 4000 JPEG fetched from the camera made into a
// 1920 x 1080 MJPG movie frame, as a ratio to libjpeg-turbo's decode of the still plus the
// encode of the frame alone, measured by turns in the same run (against a full-size decode, and
// against a decode at the scale the driver uses). A live-view picture of 1024 x 680 from the
// camera to the screen: fetched, decoded and painted, as a share of a live view's 1/30 s period.
// The camera is the tests' scripted one behind the camera interface; making its JPEGs is not
// timed.

#include "SameRun.h"
#include "platform/avicap/gphoto/StillCameraDriver.h"
#include "platform/avicap/gphoto/StillFrame.h"
#include "platform/avicap/window/AviCap.h"
#include "platform/avicap/window/CaptureWindow.h"
#include "platform/avicap/window/DriverRegistry.h"
#include "platform/winui/Window.h"
#include "support/ScriptedStillCamera.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <turbojpeg.h>

using namespace avicap;

namespace {

// A picture with the detail of a photograph: smooth shading under fine grain, which a JPEG
// cannot squeeze away.
std::vector<std::uint8_t> photoJpeg(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    std::uint32_t seed = 12345;
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>(seed >> 27) - 16;
            const int r = std::clamp(x * 255 / size.width() + grain, 0, 255);
            const int g = std::clamp(y * 255 / size.height() + grain, 0, 255);
            const int b = std::clamp(128 + (((x / 64) + (y / 64)) % 2) * 60 + grain, 0, 255);
            row[x] = qRgb(r, g, b);
        }
    }
    FrameCoder coder;
    return coder.encode(picture, stillMovieFormat(size), 92);
}

struct TurboJpeg {
    tjhandle decoder = tjInitDecompress();
    tjhandle encoder = tjInitCompress();
    std::vector<unsigned char> pixels;
    std::vector<unsigned char> encoded = std::vector<unsigned char>(tjBufSize(1920, 1080, TJSAMP_422));
    ~TurboJpeg() {
        tjDestroy(decoder);
        tjDestroy(encoder);
    }
    // The still decoded at width x height (a scale libjpeg-turbo has), then a 1920 x 1080 frame
    // of its first rows encoded.
    void decodeAndEncode(const std::vector<std::uint8_t>& jpeg, int width, int height) {
        pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        tjDecompress2(decoder, jpeg.data(), jpeg.size(), pixels.data(), width, width * 4, height,
                      TJPF_BGRX, 0);
        unsigned char* out = encoded.data();
        unsigned long size = encoded.size();
        tjCompress2(encoder, pixels.data(), 1920, width * 4, 1080, TJPF_BGRX, &out, &size,
                    TJSAMP_422, StillCameraDriver::MovieQuality, TJFLAG_NOREALLOC);
        benchmark::DoNotOptimize(out[0]);
    }
};

// The scripted camera as the registry's only still camera while it lives.
struct OneCamera {
    OneCamera() {
        io->cameras.push_back(camera);
        DriverRegistry::instance().setDeviceFolder(QStringLiteral("/nonexistent"));
        DriverRegistry::instance().setStillCameraIo(io);
    }
    ~OneCamera() { DriverRegistry::instance().setStillCameraIo({}); }
    std::shared_ptr<testsupport::ScriptedStillIo> io = std::make_shared<testsupport::ScriptedStillIo>();
    std::shared_ptr<testsupport::ScriptedStillCamera> camera =
        std::make_shared<testsupport::ScriptedStillCamera>();
};

void StillToMovieFrame(benchmark::State& state) {
    const bool fullDecode = state.range(0) != 0;
    OneCamera one;
    one.camera->stillSize = {6000, 4000};
    one.camera->stillJpeg = photoJpeg(one.camera->stillSize);
    StillCameraDriver driver({one.camera->model, one.camera->port}, one.io);
    QString error;
    if (!driver.connect(error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    driver.setMovieSize({1920, 1080});
    TurboJpeg turbo;
    std::vector<std::uint8_t> frame;
    const int width = fullDecode ? 6000 : 3000;
    const int height = fullDecode ? 4000 : 2000;
    bench::againstAnchor(
        state,
        [&] {
            if (!driver.grabFreshFrame(frame, error)) {
                state.SkipWithError(error.toStdString().c_str());
            }
            one.camera->card.clear();
            one.camera->fetched.clear();
        },
        [&] { turbo.decodeAndEncode(one.camera->stillJpeg, width, height); });
    state.SetLabel(fullDecode ? "anchor: full-size decode + encode"
                              : "anchor: decode at 1/2 + encode");
    state.counters["still_MB"] = static_cast<double>(one.camera->stillJpeg.size()) / 1e6;
}

int frames = 0;
LRESULT countFrame(HWND, win::VIDEOHDR* header) {
    benchmark::DoNotOptimize(header->lpData[0]);
    ++frames;
    return 1;
}

void LiveViewToScreen(benchmark::State& state) {
    OneCamera one;
    one.camera->previewSize = {1024, 680};
    one.camera->previewJpeg = photoJpeg(one.camera->previewSize);
    QWidget host;
    host.resize(640, 426);
    host.show();
    const HWND window = capCreateCaptureWindowA("bench", WS_CHILD | WS_VISIBLE, 0, 0, 640, 426,
                                                win::handleFor(&host), 0);
    win::SendMessage(window, WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&countFrame));
    win::SendMessage(window, WM_CAP_DRIVER_CONNECT, 0, 0);
    auto* capture = static_cast<CaptureWindow*>(win::widgetFor(window));
    auto* driver = static_cast<StillCameraDriver*>(capture->driver());
    driver->setLiveViewInterval(0); // each picture asked for as soon as the last is shown
    win::SendMessage(window, WM_CAP_SET_SCALE, 1, 0);
    win::SendMessage(window, WM_CAP_SET_PREVIEWRATE, 1, 0);
    win::SendMessage(window, WM_CAP_SET_PREVIEW, 1, 0);
    const auto showNext = [&] {
        const int before = frames;
        while (frames == before) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        capture->repaint();
    };
    showNext();
    for (auto _ : state) {
        showNext();
    }
    state.counters["x_period"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 30.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    win::DestroyWindow(window);
}

} // namespace

BENCHMARK(StillToMovieFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()
    ->MinTime(3);
BENCHMARK(LiveViewToScreen)->Unit(benchmark::kMillisecond)->UseRealTime();
