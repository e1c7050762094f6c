// One camera frame on its way to the live picture: the frame dequeued when the event loop sees
// the device ready, copied out of the camera's buffer, handed to the frame callback, decoded and
// painted. The camera is a scripted one behind the device interface (making its frames is not
// timed). Reported per frame and as a share of the preview period of 100 ms.

#include "platform/avicap/v4l2/V4l2Driver.h"
#include "platform/avicap/window/AviCap.h"
#include "platform/avicap/window/CaptureWindow.h"
#include "platform/winui/Window.h"
#include "support/ScriptedCamera.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QWidget>

using namespace avicap;

namespace {

int frames = 0;
LRESULT countFrame(HWND, win::VIDEOHDR* header) {
    benchmark::DoNotOptimize(header->lpData[0]);
    ++frames;
    return 1;
}

void CameraPreviewFrame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto code = static_cast<std::uint32_t>(state.range(2));
    auto io = std::make_shared<testsupport::ScriptedV4l2>();
    auto camera = std::make_shared<testsupport::ScriptedCamera>();
    camera->formats = {testsupport::scriptedFormat(code, {{width, height, {{1, 30}}}})};
    io->plugIn(QStringLiteral("/dev/video0"), camera);
    V4l2Device device{QStringLiteral("/dev/video0"), QString(), camera->card, camera->bus,
                      QString()};
    testsupport::CameraRegistry registry(io, device);
    QWidget host;
    host.resize(640, 360);
    host.show();
    const HWND window = capCreateCaptureWindowA("bench", WS_CHILD | WS_VISIBLE, 0, 0, 640, 360,
                                                win::handleFor(&host), 0);
    win::SendMessage(window, WM_CAP_DRIVER_CONNECT, 0, 0);
    win::SendMessage(window, WM_CAP_SET_SCALE, 1, 0);
    win::SendMessage(window, WM_CAP_SET_PREVIEWRATE, 1, 0);
    win::SendMessage(window, WM_CAP_SET_PREVIEW, 1, 0);
    win::SendMessage(window, WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&countFrame));
    auto* capture = static_cast<CaptureWindow*>(win::widgetFor(window));
    const auto showNext = [&] {
        const int before = frames;
        while (frames == before) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        capture->repaint();
    };
    for (int i = 0; i <= V4l2Driver::SettleFrames; ++i) {
        camera->deliver(1);
        QCoreApplication::processEvents();
    }
    for (auto _ : state) {
        state.PauseTiming();
        camera->deliver(1);
        state.ResumeTiming();
        showNext();
    }
    // Seconds per frame over the 0.1 s preview period: iterations per second, inverted, tenfold.
    state.counters["x_period"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.1,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(code == V4L2_PIX_FMT_MJPEG ? "MJPG" : "YUYV");
    win::DestroyWindow(window);
}

} // namespace

BENCHMARK(CameraPreviewFrame)
    ->ArgsProduct({{1280}, {720}, {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG}})
    ->ArgsProduct({{1920}, {1080}, {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
