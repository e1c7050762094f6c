/*
 * Builds the program's windows and connects them through pointers and callbacks, so that they need
 * not know of each other's owner. The links for profiles are made while the members are still
 * being built, and the rest in the constructor's body, once every window exists. The callbacks
 * hold this object's address, so it must stay in place while the windows live. Export is started
 * from the main window through exportTake().
 */
#include "shell/Program.h"

#include "capture/CaptureDriver.h"
#include "onion/OnionSettings.h"
#include "platform/vcl/DriveComboBox.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/MenuShortcuts.h"
#include "playback/HotKeyCommands.h"
#include "playback/PlaybackDevice.h"
#include "preferences/ProfileLayout.h"
#include "shell/EditCommands.h"

#include <QApplication>
#include <QPushButton>

namespace shell {

// Members are built in the order the class declares them, whatever this list says. LoadPreferences
// calls profileLinks(), which uses ZozuRazuva, CaptureOptions, ZozuRazuvaDebug and Preferences, so
// these must stay declared before it.
Program::Program()
    : ZozuRazuvaDebug(ZozuRazuva.take().DebugView), LoadPreferences(profileLinks()),
      TrailDistance(ZozuRazuva.take()), VideoWindowSize(ZozuRazuva.take()),
      VideoWindow(ZozuRazuva.take(),
                  {[this] { return ZozuRazuva.CloseButton->isEnabled(); },
                   [] { playback::CloseDevice(); }, [this] { ZozuRazuva.StartCapture(); }}),
      Export(ExportChoices) {
    // This second call sets the same links on the same windows again and returns an equal set for
    // the Save dialog.
    SavePreferences.SetLinks(profileLinks());
    Splash.SetShowVideoWindow([this] { VideoWindow.show(); });
    VideoWindowSize.SetVideoWindow(&VideoWindow, VideoWindow.VideoArea());
    VideoWindow.SetSizeDialog(&VideoWindowSize);
    ZozuRazuva.SetVideoWindow(&VideoWindow);
    ZozuRazuva.SetWindows({&CaptureOptions,
                           &ZozuRazuvaDebug,
                           &Preferences,
                           &Palette,
                           &LoadPreferences,
                           &SavePreferences,
                           &Splash,
                           &VideoWindowSize,
                           &TrailDistance,
                           [this] { return Preferences.ScratchDrive->Drive(); },
                           {CaptureOptions.FramesPerSecond, CaptureOptions.VideoFormatButton,
                            CaptureOptions.CompressionButton, CaptureOptions.NetworkCameraButton,
                            Preferences.ScratchDrive},
                           [this] { exportTake(); }});
}

// The video window goes first: its picture area holds the capture window, which the main
// window's end closes.
Program::~Program() = default;

void Program::Run() { ZozuRazuva.show(); }

// First runs before VideoWindow is built, so VideoWindow may appear only inside a callback here,
// not be used directly.
preferences::ProfileLinks Program::profileLinks() {
    ZozuRazuvaDebug.Attach(ZozuRazuva.log()); // the startup profile's lines reach the log window
    take::TakeState& take = ZozuRazuva.take();
    CaptureOptions.SetLinks(&take, ZozuRazuva.TrackBar);
    preferences::PreferencesLinks p;
    p.take = &take;
    p.loopTimer = ZozuRazuva.LoopTimer;
    p.closeCaptureDriver = [] { capture::CloseCaptureDriver(); };
    p.startCapture = [this] { ZozuRazuva.StartCapture(); };
    p.setCommandShortcut = [this](int row, win::WORD shortcut) {
        vcl::SetItemShortcut(ZozuRazuva.hotKeys().Items().at(static_cast<std::size_t>(row)),
                             shortcut);
    };
    // The row indexes EditCommands::Items(), so 0 is Undo and 7 is PasteFrames. at() throws for 8
    // and up, and for a negative row too, which the cast turns into a huge number.
    p.setEditShortcut = [this](int row, win::WORD shortcut) {
        vcl::SetItemShortcut(ZozuRazuva.editCommands().Items().at(static_cast<std::size_t>(row)),
                             shortcut);
    };
    Preferences.SetLinks(p);
    preferences::ProfileLinks l;
    l.take = &take;
    l.syncStepToGrab = CaptureOptions.SyncStepToGrab;
    l.trackBar = ZozuRazuva.TrackBar;
    l.loopTimer = ZozuRazuva.LoopTimer;
    l.trailingIn = ZozuRazuva.TrailingIn;
    l.trailingOut = ZozuRazuva.TrailingOut;
    l.trailingNum = ZozuRazuva.TrailingNum;
    l.preferences = &Preferences;
    l.resizeVideoWindow = [this] { VideoWindow.FitToPicture(); };
    // Saves the export choices, edit hot keys and onion settings that applyMore reads back; a
    // setting added to one needs its partner in the other.
    l.saveMore = [this](profile::TIniFile& ini, const QString& section) {
        exporter::SaveExportSettings(ini, section, ExportChoices);
        preferences::SaveEditHotKeys(ini, section, Preferences);
        onion::SaveOnionSettings(ini, section, ZozuRazuva.OnionSettingsShown());
    };
    l.applyMore = [this](const profile::TIniFile& ini, const QString& section) {
        // Replaces the whole set of choices. ExportChoices is the first member, so it already
        // exists if a profile is applied during construction.
        ExportChoices = exporter::ReadExportSettings(ini, section);
        preferences::ReadEditHotKeys(ini, section, Preferences);
        ZozuRazuva.ShowOnionSettings(onion::ReadOnionSettings(ini, section));
    };
    l.log = [this](const QString& line) { ZozuRazuva.log().LogMessage(line); };
    return l;
}

void Program::exportTake() {
    const take::TakeState& take = ZozuRazuva.take();
    if (ZozuRazuva.CloseButton->isEnabled() && take.FrameCount > 0) {
        // The points count as a range only if they are in order and inside the take. With 10
        // frames, 2 to 5 is passed on, while 2 to 10 or 5 to 2 gives no range.
        const bool range = take.InPoint <= take.OutPoint && take.OutPoint < take.FrameCount;
        Export.SetTake(take.PlayFile,
                       range ? std::optional(std::pair(take.InPoint, take.OutPoint)) : std::nullopt,
                       ZozuRazuva.TakeKeepsOriginals()
                           ? exporter::ExportDialog::TakeRuns::WithOriginals
                           : exporter::ExportDialog::TakeRuns::WithoutOriginals);
    } else {
        vcl::OpenDialogOptions options;
        options.title = QStringLiteral("Export which movie?");
        options.filter = QStringLiteral("avi|*.avi");
        options.defaultExt = QStringLiteral("avi");
        const std::optional<QString> movie = vcl::ExecuteOpenDialog(options);
        // Cancelling the file choice ends the command before the Export dialog opens.
        if (!movie) {
            return;
        }
        Export.SetTake(*movie, std::nullopt);
    }
    // The same dialog object serves each export, so both branches set its movie first.
    Export.exec();
}

} // namespace shell
