// The wait for the first live picture: from the video window's first showing, whose first
// resize connects the driver inside it and starts the preview at 100 ms a frame, as the end of
// the splash does it, to the first paint of the capture window with a picture in it. With the
// test scene, and with a fake V4L2 camera below the real libv4l2 that sends 30 frames a second
// (its first frames are passed over while the exposure settles). x_period is the wait over
// the preview period.

#include "capture/CaptureDriver.h"
#include "capture/VideoWindowW.h"
#include "platform/avicap/window/DriverRegistry.h"
#include "platform/winui/MessageBox.h"
#include "support/PaintWatch.h"
#include "support/fakev4l2/FakeCamera.h"
#include "take/TakeState.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <optional>

namespace {

using Clock = testsupport::PaintWatch::Clock;

// A folder of this run's own for device nodes, driver choices and the capture file.
struct Folders {
    Folders() {
        setenv("XDG_CONFIG_HOME", qPrintable(root.filePath(QStringLiteral("config"))), 1);
        QDir(root.path()).mkpath(QStringLiteral("dev"));
    }
    QString dev() const { return QDir(root.filePath(QStringLiteral("dev"))).canonicalPath(); }
    QTemporaryDir root;
};

// Seconds from show() to the first painted picture; none when no picture came in 5 s.
std::optional<double> firstPictureAfterShow(testsupport::PaintWatch& watch,
                                            const QString& captureFile) {
    take::TakeState take;
    take.VideoWindowWidth = 320;
    take.VideoWindowHeight = 240;
    capture::TVideoWindow window(take, {{}, {}, [&] {
                                            capture::SetCaptureFileName(captureFile);
                                            capture::SetCaptureHost(window.VideoArea());
                                            capture::OpenCaptureDriver();
                                            capture::StartPreview();
                                        }});
    watch.reset();
    const auto shown = Clock::now();
    window.show();
    while (!watch.painted() && Clock::now() - shown < std::chrono::seconds(5)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    capture::CloseCaptureDriver();
    if (!watch.painted()) {
        return std::nullopt;
    }
    return std::chrono::duration<double>(*watch.painted() - shown).count();
}

void run(benchmark::State& state, const Folders& folders) {
    win::MessageBoxRecorder boxes; // a box would wait for a click: it is counted instead
    win::ScopedMessageBoxService boxScope{&boxes};
    testsupport::PaintWatch watch;
    const QString captureFile = folders.root.filePath(QStringLiteral("cx104.tmp"));
    double waited = 0;
    for (auto _ : state) {
        const std::optional<double> wait = firstPictureAfterShow(watch, captureFile);
        if (!wait || !boxes.shown().empty()) {
            state.SkipWithError("no live picture came");
            break;
        }
        state.SetIterationTime(*wait);
        waited += *wait;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["x_period"] = iterations > 0 ? waited / iterations / 0.1 : 0;
}

void FirstPictureTestScene(benchmark::State& state) {
    Folders folders;
    avicap::DriverRegistry::instance().setDeviceFolder(folders.dev()); // no camera
    run(state, folders);
}

void FirstPictureFakeCamera(benchmark::State& state) {
    Folders folders;
    fakev4l2::FakeCamera camera((folders.dev() + QStringLiteral("/video0")).toStdString());
    avicap::DriverRegistry::instance().setDeviceFolder(folders.dev());
    run(state, folders);
}

} // namespace

BENCHMARK(FirstPictureTestScene)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(FirstPictureFakeCamera)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
