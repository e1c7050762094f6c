#pragma once
// The program's windows, each created once at start in a fixed order and kept until the end:
// the main window, the capture options, the log, the preferences, the palette, the two profile
// dialogs, the trail distance, the splash, the window size dialog and the video window. Each is
// held in a member named after its class without the T and the Form or Dialog ending.

#include "capture/CaptureOptionsF.h"
#include "capture/PaletteOptionsF.h"
#include "capture/VideoWindowSizeF.h"
#include "capture/VideoWindowW.h"
#include "export/ExportDialog.h"
#include "export/ExportSettings.h"
#include "playback/SetTrailForm.h"
#include "preferences/HotKeys.h"
#include "preferences/PrefLoad.h"
#include "preferences/PrefSave.h"
#include "shell/CapTestW.h"
#include "shell/DebugW.h"
#include "shell/Splash.h"

#include <memory>

namespace shell {

class Program {
public:
    Program();
    ~Program();

    // Shows the main window; its first activation brings the splash, and the splash's end the
    // video window.
    void Run();

    // The Export dialog's choices: the startup profile sets them before the dialog exists.
    exporter::ExportSettings ExportChoices;
    TZozuRazuva ZozuRazuva;
    capture::TCaptureOptionsForm CaptureOptions;
    TZozuRazuvaDebugForm ZozuRazuvaDebug;
    preferences::TPreferencesDialog Preferences;
    capture::TPaletteForm Palette;
    preferences::TLoadPreferencesDialog LoadPreferences;
    preferences::TSavePreferencesDialog SavePreferences;
    playback::TTrailDistanceForm TrailDistance;
    TSplashForm Splash;
    capture::TVideoWindowSizeDialog VideoWindowSize;
    capture::TVideoWindow VideoWindow;
    // Beyond the design's eleven windows.
    exporter::ExportDialog Export;

private:
    // Where the settings of a profile live; links the dialogs made before the Load dialog.
    preferences::ProfileLinks profileLinks();
    // File > Export...: the take's movie while a take has frames, else a movie the user picks.
    void exportTake();
};

} // namespace shell
