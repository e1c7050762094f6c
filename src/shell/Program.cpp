#include "shell/Program.h"

#include "capture/CaptureDriver.h"
#include "playback/PlaybackDevice.h"

#include <QApplication>
#include <QPushButton>

namespace shell {

Program::Program()
<<<<<<< HEAD
    : DebugForm(MainWindow.take().DebugView), LoadPreferences(profileLinks()),
=======
    : DebugForm(MainWindow.take().DebugView), TrailDistance(MainWindow.take()),
>>>>>>> 794301e (Markers with their pop-up menus and the trail distance dialog, looping, the hidden hot-key commands and the main menu's shortcut search)
      VideoWindowSize(MainWindow.take()),
      VideoWindow(MainWindow.take(),
                  {[this] { return MainWindow.CloseButton->isEnabled(); },
                   [] { playback::CloseDevice(); }, [this] { MainWindow.StartCapture(); }}) {
    DebugForm.Attach(MainWindow.log());
    SavePreferences.SetLinks(profileLinks());
    Splash.SetShowVideoWindow([this] { VideoWindow.show(); });
    VideoWindowSize.SetVideoWindow(&VideoWindow, VideoWindow.VideoArea());
    VideoWindow.SetSizeDialog(&VideoWindowSize);
    MainWindow.SetVideoWindow(&VideoWindow);
    MainWindow.SetWindows({&CaptureOptions, &DebugForm, &Preferences, &Palette, &LoadPreferences,
                           &SavePreferences, &Splash, &VideoWindowSize, &TrailDistance});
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
