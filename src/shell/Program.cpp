#include "shell/Program.h"

#include "playback/PlaybackDevice.h"

#include <QApplication>
#include <QPushButton>

namespace shell {

Program::Program()
    : DebugForm(MainWindow.take().DebugView), VideoWindowSize(MainWindow.take()),
      VideoWindow(MainWindow.take(),
                  {[this] { return MainWindow.CloseButton->isEnabled(); },
                   [] { playback::CloseDevice(); }, [this] { MainWindow.StartCapture(); }}) {
    DebugForm.Attach(MainWindow.log());
    Splash.SetShowVideoWindow([this] { VideoWindow.show(); });
    VideoWindowSize.SetVideoWindow(&VideoWindow, VideoWindow.VideoArea());
    VideoWindow.SetSizeDialog(&VideoWindowSize);
    MainWindow.SetVideoWindow(&VideoWindow);
    MainWindow.SetWindows({&CaptureOptions, &DebugForm, &Preferences, &Palette, &LoadPreferences,
                           &SavePreferences, &Splash, &VideoWindowSize});
}

// The video window goes first: its picture area holds the capture window, which the main
// window's end closes.
Program::~Program() = default;

void Program::Run() { MainWindow.show(); }

} // namespace shell
