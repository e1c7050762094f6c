// One preview frame of the test scene as the capture window makes it: the scene produced in
// the capture format, the frame callback, the decode and the paint (paints_per_frame shows
// that every frame reaches the screen). Reported per frame and as
// a share of the preview period of 100 ms.

#include "platform/avicap/scene/TestSceneDriver.h"
#include "platform/avicap/window/AviCap.h"
#include "platform/avicap/window/CaptureWindow.h"
#include "platform/avicap/window/DriverRegistry.h"
#include "platform/winui/Window.h"

#include "Exposed.h"

#include <benchmark/benchmark.h>

#include <QEvent>
#include <QWidget>

using namespace avicap;

namespace {

// Counts the paint events that reach a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

LRESULT touchFrame(HWND, win::VIDEOHDR* header) {
    benchmark::DoNotOptimize(header->lpData[0]);
    return 1;
}

void PreviewFrame(benchmark::State& state) {
    const QSize size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto kind = static_cast<SceneFormat>(state.range(2));
    QWidget host;
    host.resize(size);
    host.show();
    bench::waitUntilExposed(host);
    const HWND window = capCreateCaptureWindowA("bench", WS_CHILD | WS_VISIBLE, 0, 0, size.width(),
                                                size.height(), win::handleFor(&host), 0);
    const auto scene = static_cast<unsigned>(DriverRegistry::instance().entries().size() - 1);
    win::SendMessage(window, WM_CAP_DRIVER_CONNECT, scene, 0);
    win::SendMessage(window, WM_CAP_SET_SCALE, 1, 0);
    win::SendMessage(window, WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&touchFrame));
    auto* capture = static_cast<CaptureWindow*>(win::widgetFor(window));
    static_cast<TestSceneDriver*>(capture->driver())->choose(kind, size);
    PaintCounter counter;
    capture->installEventFilter(&counter);
    for (auto _ : state) {
        capture->previewFrame();
        capture->repaint();
    }
    capture->removeEventFilter(&counter);
    state.counters["paints_per_frame"] =
        static_cast<double>(counter.paints) / static_cast<double>(state.iterations());
    // Seconds per frame over the 0.1 s preview period: iterations per second, inverted, tenfold.
    state.counters["x_period"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.1,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(sceneFormatName(kind).toStdString());
    win::DestroyWindow(window);
}

} // namespace

BENCHMARK(PreviewFrame)
    ->ArgsProduct({{640},
                   {480},
                   {int(SceneFormat::Rgb24), int(SceneFormat::Yuy2), int(SceneFormat::Mjpg)}})
    ->ArgsProduct({{1280},
                   {720},
                   {int(SceneFormat::Rgb24), int(SceneFormat::Yuy2), int(SceneFormat::Mjpg)}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
