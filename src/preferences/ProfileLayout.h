#pragma once
// Preference profiles in the INI file "corvane.ini" of the working directory: section Corvane
// with the profile names and the startup profile, and one section of 31 settings per profile.
// The settings live where the program keeps them; saving reads them there, applying sets them.

#include "take/TakeState.h"

#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QWidget;

namespace profile {
class TIniFile;
}
namespace vcl {
class Timer;
class TrackBar;
} // namespace vcl

namespace preferences {

class TPreferencesDialog;

// The profile last saved, loaded or applied at start-up; empty until then.
extern QString CurrentProfile;

inline constexpr int NamesLimit = 1023; // what one read of Names returns

// The working directory as it is now, with the file's name.
QString IniFilePath();
// The line under the profile lists of the Load and Save dialogs that says where the file is,
// for an animator who started the program from another folder and misses the profiles.
QLabel* NewProfileFileLabel(QWidget* parent);
void ShowProfileFile(QLabel* label);
QString MainSection();

// The Names value split at each comma; the text after the last comma is the last entry, also
// when empty, so a missing value gives one empty entry.
QStringList SplitNames(const QString& names);
// The last entry equal to the target (case counts), or 0 when none is.
int EntryToSelect(const QStringList& entries, const QString& target);

struct ProfileLinks {
    take::TakeState* take = nullptr;
    QCheckBox* syncStepToGrab = nullptr; // the capture options' box
    vcl::TrackBar* trackBar = nullptr;
    vcl::Timer* loopTimer = nullptr;
    QAction* trailingIn = nullptr;
    QAction* trailingOut = nullptr;
    QAction* trailingNum = nullptr;
    TPreferencesDialog* preferences = nullptr;
    // The video window takes VideoWindowWidth and VideoWindowHeight (after a load only).
    std::function<void()> resizeVideoWindow;
    // The settings that came after the profile's first 31, in a block of their own: written
    // after them, applied after the hot keys.
    std::function<void(profile::TIniFile& ini, const QString& section)> saveMore;
    std::function<void(const profile::TIniFile& ini, const QString& section)> applyMore;
    // The log: a value that a profile holds outside what its dialog takes is named there.
    std::function<void(const QString& line)> log;
};

// The edit commands' hot keys, a block of their own after the 31 (and the export's). A profile
// without them gives their first keys.
void SaveEditHotKeys(profile::TIniFile& ini, const QString& name,
                     const TPreferencesDialog& preferences);
void ReadEditHotKeys(const profile::TIniFile& ini, const QString& name,
                     TPreferencesDialog& preferences);

// The 31 keys into the profile's section, in their order, then the later ones; stops at a
// failed write.
void SaveProfile(profile::TIniFile& ini, const QString& name, const ProfileLinks& links);
// Every setting but SyncStepToGrab, then ApplyHotKeys. A number outside what its dialog takes is
// held to that range (the window size to what the screen shows), and the log says so.
void ApplyProfile(const profile::TIniFile& ini, const QString& name, const ProfileLinks& links);
// Everything, SyncStepToGrab with the step size and the track bar's steps, then ApplyHotKeys.
void ApplyStartupProfile(const profile::TIniFile& ini, const QString& name,
                         const ProfileLinks& links);

} // namespace preferences
