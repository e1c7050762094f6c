#include "shell/Program.h"

#include "capture/CaptureDriver.h"
#include "platform/vcl/DriveComboBox.h"
#include "platform/vcl/MenuShortcuts.h"
#include "playback/HotKeyCommands.h"
#include "playback/PlaybackDevice.h"

#include <QApplication>
#include <QPushButton>

namespace shell {

Program::Program()
    : DebugForm(MainWindow.take().DebugView), LoadPreferences(profileLinks()),
      TrailDistance(MainWindow.take()), VideoWindowSize(MainWindow.take()),
      VideoWindow(MainWindow.take(),
                  {[this] { return MainWindow.CloseButton->isEnabled(); },
                   [] { playback::CloseDevice(); }, [this] { MainWindow.StartCapture(); }}) {
    DebugForm.Attach(MainWindow.log());
    SavePreferences.SetLinks(profileLinks());
    Splash.SetShowVideoWindow([this] { VideoWindow.show(); });
    VideoWindowSize.SetVideoWindow(&VideoWindow, VideoWindow.VideoArea());
    VideoWindow.SetSizeDialog(&VideoWindowSize);
    MainWindow.SetVideoWindow(&VideoWindow);
    MainWindow.SetWindows({&CaptureOptions,
                           &DebugForm,
                           &Preferences,
                           &Palette,
                           &LoadPreferences,
                           &SavePreferences,
                           &Splash,
                           &VideoWindowSize,
                           &TrailDistance,
                           [this] { return Preferences.ScratchDrive->Drive(); },
                           {CaptureOptions.FramesPerSecond, CaptureOptions.VideoFormatButton,
                            CaptureOptions.CompressionButton, Preferences.ScratchDrive}});
}

// The video window goes first: its picture area holds the capture window, which the main
// window's end closes.
Program::~Program() = default;

void Program::Run() { MainWindow.show(); }

preferences::ProfileLinks Program::profileLinks() {
    take::TakeState& take = MainWindow.take();
    CaptureOptions.SetLinks(&take, MainWindow.TrackBar);
    preferences::PreferencesLinks p;
    p.take = &take;
    p.loopTimer = MainWindow.LoopTimer;
    p.closeCaptureDriver = [] { capture::CloseCaptureDriver(); };
    p.startCapture = [this] { MainWindow.StartCapture(); };
    p.setCommandShortcut = [this](int row, win::WORD shortcut) {
        vcl::SetItemShortcut(MainWindow.hotKeys().Items().at(static_cast<std::size_t>(row)),
                             shortcut);
    };
    Preferences.SetLinks(p);
    preferences::ProfileLinks l;
    l.take = &take;
    l.syncStepToGrab = CaptureOptions.SyncStepToGrab;
    l.trackBar = MainWindow.TrackBar;
    l.loopTimer = MainWindow.LoopTimer;
    l.trailingIn = MainWindow.TrailingIn;
    l.trailingOut = MainWindow.TrailingOut;
    l.trailingNum = MainWindow.TrailingNum;
    l.preferences = &Preferences;
    l.resizeVideoWindow = [this] { VideoWindow.FitToPicture(); };
    return l;
}

} // namespace shell
