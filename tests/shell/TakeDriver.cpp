// Runs a take in the real main window and video window, for tests that kill the program at a
// chosen moment. TakeDriver FOLDER GRABS [KILL] starts a take on drive c = FOLDER and grabs
// until the movie has GRABS frames, printing "GRAB n" before each grab, n being the writes to
// the working files so far. With KILL the program kills itself (SIGKILL: no clean-up of any
// kind) just before its KILL-th write to a working file. The take is left open, as when the
// program ends during a take. Message boxes are printed after the take.

#include "capture/CaptureDriver.h"
#include "capture/CaptureMessages.h"
#include "capture/VideoWindowW.h"
#include "platform/avicap/formats/FrameCoder.h"
#include "platform/avicap/window/AviCap.h"
#include "platform/fs/DriveTable.h"
#include "platform/fs/File.h"
#include "platform/winui/ErrorReport.h"
#include "platform/winui/MessageBox.h"
#include "platform/winui/Window.h"
#include "shell/CapTestW.h"

#include <QPushButton>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

int writes = 0;

void marker() {
    std::printf("GRAB %d\n", writes);
    std::fflush(stdout);
}

void killAtWrite(int kill) {
    fs::SetWriteObserver([kill](const QString& path) {
        if (path.endsWith(QLatin1String("cx103.avi")) ||
            path.endsWith(QLatin1String("cx104.tmp"))) {
            if (++writes == kill) {
                ::kill(::getpid(), SIGKILL);
            }
        }
    });
}

// Small 8-bit frames keep a grab down to a few dozen writes.
void useSmallFrames() {
    const auto format =
        avicap::makeVideoFormat(avicap::SceneFormat::Palette8, 160, 120, avicap::defaultPalette());
    const auto packed = format.packed();
    win::SendMessage(capture::CaptureWindow(), avicap::WM_CAP_SET_VIDEOFORMAT, packed.size(),
                     reinterpret_cast<win::LPARAM>(packed.data()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: TakeDriver FOLDER GRABS [KILL]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    win::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kadrino"));
    fs::DriveTable::instance().setDrive('c', QString::fromLocal8Bit(argv[1]));
    const int grabs = std::atoi(argv[2]);
    killAtWrite(argc == 4 ? std::atoi(argv[3]) : 0);
    win::MessageBoxRecorder boxes;
    win::ScopedMessageBoxService scope(&boxes);

    shell::TZozuRazuva window;
    capture::TVideoWindow video(
        window.take(),
        {[&] { return window.CloseButton->isEnabled(); }, {}, [&] { window.StartCapture(); }});
    window.SetVideoWindow(&video);
    window.show();
    video.show();
    QCoreApplication::processEvents();
    useSmallFrames();

    marker();
    window.OpenButton->click();
    while (window.take().FrameCount < grabs && boxes.shown().empty()) {
        marker();
        window.NextButton->click();
    }
    for (const QString& text : boxes.texts()) {
        std::printf("BOX %s\n", qPrintable(text));
    }
    std::printf("FRAMES %d\nWRITES %d\n", window.take().FrameCount, writes);
    return 0;
}
