/*
 * Moves settings between one INI section and the objects that hold them while the program runs:
 * the take state, check boxes, menu actions, the loop timer and the Preferences dialog's fields.
 * SaveProfile writes them out in a fixed key order. ApplyProfile and ApplyStartupProfile read them
 * back through shared helpers, the counts first and the hot keys near the end, and numbers pass
 * readHeld on the way in. The pointers in ProfileLinks are used without a test, so a caller fills
 * them first; the saveMore, applyMore and log functions may be left empty.
 */
#include "preferences/ProfileLayout.h"

#include "capture/CaptureDriver.h"
#include "capture/CaptureOptionsF.h"
#include "capture/VideoWindowSizeF.h"
#include "capture/VideoWindowW.h"
#include "platform/profile/IniFile.h"
#include "platform/vcl/DriveComboBox.h"
#include "platform/vcl/HotKeyField.h"
#include "platform/vcl/ShortcutText.h"
#include "platform/vcl/Timer.h"
#include "platform/vcl/TrackBar.h"
#include "preferences/HotKeys.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>

#include <algorithm>
#include <array>

namespace preferences {

QString CurrentProfile;

namespace {

QString k(const char* key) { return QString::fromLatin1(key); }

// The hot keys in profile order: the step-forward key comes before the step-back key.
constexpr std::array<int, HotKeyCount> ProfileHotKeyOrder{0, 1, 2,  3,  4,  6,  5,  7,
                                                          8, 9, 10, 11, 12, 13, 14, 15};

// Both ends belong to the range. The low end must not be above the high one, as std::clamp
// requires.
struct Range {
    std::int32_t low;
    std::int32_t high;
};

// The number under the key, held to the range.
std::int32_t readHeld(const profile::TIniFile& ini, const QString& n, const char* key,
                      std::int32_t defaultValue, Range range, const ProfileLinks& l) {
    const std::int32_t read = ini.ReadInteger(n, k(key), defaultValue);
    // The default goes through the same limits as a stored number. With the range 1 to
    // MaxFramesPerGrab, a stored GrabFrames=0 gives 1 and a log line, while a stored 1 passes in
    // silence.
    const std::int32_t held = std::clamp(read, range.low, range.high);
    if (held != read && l.log) {
        l.log(QStringLiteral("Profile %1: %2=%3 is outside %4 to %5; %6 is used.")
                  .arg(n, k(key))
                  .arg(read)
                  .arg(range.low)
                  .arg(range.high)
                  .arg(held));
    }
    return held;
}

// What the Window Size dialog takes on the screen the program starts on.
QSize largestPicture() {
    return capture::LargestPicture(QGuiApplication::primaryScreen(),
                                   QSize(capture::PictureFrame, capture::PictureFrame));
}

// Runs before applySyncStepToGrab, which takes the step size from the GrabFrames set here.
void applyCounts(const profile::TIniFile& ini, const QString& n, const ProfileLinks& l) {
    l.take->DebugView = ini.ReadBool(n, k("DebugView"), false);
    l.take->GrabFrames = readHeld(ini, n, "GrabFrames", 1, {1, capture::MaxFramesPerGrab}, l);
}

void applySyncStepToGrab(const profile::TIniFile& ini, const QString& n, const ProfileLinks& l) {
    l.syncStepToGrab->setChecked(ini.ReadBool(n, k("SyncStepToGrab"), true));
    // With GrabFrames=4 a checked box gives steps of 4 frames on the track bar, and an unchecked
    // one steps of 1. A profile without the key counts as checked.
    l.take->StepSize = l.syncStepToGrab->isChecked() ? l.take->GrabFrames : 1;
    capture::SetTrackBarSteps(l.trackBar, l.take->StepSize);
}

void applyScratchDrive(const profile::TIniFile& ini, const QString& n, const ProfileLinks& l) {
    const QString drive = ini.ReadString(n, k("ScratchDrive"), k("C"));
    if (drive.isEmpty()) {
        return; // an empty value keeps the drive in use
    }
    vcl::DriveComboBox* box = l.preferences->ScratchDrive;
    // One letter is enough: of "D:" just the D is used. Reading Drive() back tells whether the box
    // took it. The comparison below lowers the stored letter alone, so it counts on Drive() giving
    // a lower-case one.
    box->SetDrive(drive.front().toLatin1());
    if (drive.front().toLower() != QLatin1Char(box->Drive()) && l.log) {
        l.log(QStringLiteral("Profile %1: ScratchDrive=%2 is no drive of this machine; %3 is used.")
                  .arg(n, drive, QString(QLatin1Char(box->Drive()))));
    }
}

// The settings after SyncStepToGrab, in the order of the load, then ApplyHotKeys.
void applyTheRest(const profile::TIniFile& ini, const QString& n, const ProfileLinks& l) {
    take::TakeState& t = *l.take;
    constexpr Range trail{0, take::MaxTrailDistance};
    t.InTrailDistance = readHeld(ini, n, "InTrailDistance", 0, trail, l);
    t.OutTrailDistance = readHeld(ini, n, "OutTrailDistance", 0, trail, l);
    t.NumTrailDistance = readHeld(ini, n, "NumTrailDistance", 0, trail, l);
    t.FramesPerSecond = readHeld(ini, n, "FramesPerSecond", 15, {1, capture::MaxFramesPerSecond}, l);
    t.LoopOn = ini.ReadBool(n, k("LoopOn"), false);
    l.loopTimer->SetInterval(readHeld(ini, n, "LoopDelay", 1000, {0, MaxLoopDelay}, l));
    // Asked for at each load, since the limit belongs to the present screen and not to the
    // profile: a size saved on a larger screen is cut down here.
    const QSize largest = largestPicture();
    t.VideoWindowWidth =
        readHeld(ini, n, "VideoWindowWidth", 160, {capture::MinPictureSize, largest.width()}, l);
    t.VideoWindowHeight =
        readHeld(ini, n, "VideoWindowHeight", 120, {capture::MinPictureSize, largest.height()}, l);
    l.trailingIn->setChecked(ini.ReadBool(n, k("InTrailing"), false));
    l.trailingOut->setChecked(ini.ReadBool(n, k("OutTrailing"), true));
    l.trailingNum->setChecked(ini.ReadBool(n, k("NumTrailing"), false));
    applyScratchDrive(ini, n, l);
    const auto& fields = l.preferences->HotKeyFields();
    for (int row : ProfileHotKeyOrder) {
        // A missing key reads as empty text here, whereas ReadEditHotKeys falls back on the row's
        // first key.
        const QString text = ini.ReadString(n, k(HotKeyRows[row].profileKey), QString());
        fields[row]->SetShortCut(vcl::TextToShortCut(text));
    }
    // Called once after the loop, so that it meets the whole new set of keys and not a mixture of
    // old and new ones.
    l.preferences->ApplyHotKeys();
    if (l.applyMore) {
        l.applyMore(ini, n);
    }
}

} // namespace

QString IniFilePath() { return QDir::currentPath() + QStringLiteral("/corvane.ini"); }

// Filled at once, so that the dialog has its final size when it is placed on the screen.
QLabel* NewProfileFileLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    // Lets the user mark the path with the mouse and copy it.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ShowProfileFile(label);
    return label;
}

void ShowProfileFile(QLabel* label) {
    label->setText(QStringLiteral("The profiles are kept in %1, in the folder Kadrino was "
                                  "started from.")
                       .arg(QDir::toNativeSeparators(IniFilePath())));
}

QString MainSection() { return QStringLiteral("Corvane"); }

// The comma separates, so it cannot be part of a name: "A,B," gives "A", "B" and an empty entry.
QStringList SplitNames(const QString& names) { return names.split(QLatin1Char(',')); }

// With the entries A, B, A the target "A" gives 2 and "C" gives 0. An empty list gives 0 too, so
// the result is no proof that such an entry exists.
int EntryToSelect(const QStringList& entries, const QString& target) {
    const qsizetype last = entries.lastIndexOf(target);
    return last < 0 ? 0 : static_cast<int>(last);
}

// Values are written as they stand, since the limits are applied on reading. StepSize has no key
// of its own: start-up works it out again from GrabFrames and SyncStepToGrab.
void SaveProfile(profile::TIniFile& ini, const QString& n, const ProfileLinks& l) {
    const take::TakeState& t = *l.take;
    ini.WriteBool(n, k("DebugView"), t.DebugView);
    ini.WriteInteger(n, k("GrabFrames"), t.GrabFrames);
    ini.WriteBool(n, k("SyncStepToGrab"), l.syncStepToGrab->isChecked());
    ini.WriteInteger(n, k("InTrailDistance"), t.InTrailDistance);
    ini.WriteInteger(n, k("OutTrailDistance"), t.OutTrailDistance);
    ini.WriteInteger(n, k("NumTrailDistance"), t.NumTrailDistance);
    ini.WriteInteger(n, k("FramesPerSecond"), t.FramesPerSecond);
    ini.WriteBool(n, k("LoopOn"), t.LoopOn);
    ini.WriteInteger(n, k("LoopDelay"), l.loopTimer->Interval());
    ini.WriteInteger(n, k("VideoWindowWidth"), t.VideoWindowWidth);
    ini.WriteInteger(n, k("VideoWindowHeight"), t.VideoWindowHeight);
    ini.WriteBool(n, k("InTrailing"), l.trailingIn->isChecked());
    ini.WriteBool(n, k("OutTrailing"), l.trailingOut->isChecked());
    ini.WriteBool(n, k("NumTrailing"), l.trailingNum->isChecked());
    ini.WriteString(n, k("ScratchDrive"),
                    QString(QLatin1Char(l.preferences->ScratchDrive->Drive())));
    const auto& fields = l.preferences->HotKeyFields();
    // The row picks both the key name and the field, so the order of writing can differ from the
    // order of the fields without mixing them up.
    for (int row : ProfileHotKeyOrder) {
        ini.WriteString(n, k(HotKeyRows[row].profileKey),
                        vcl::ShortCutToText(fields[row]->ShortCut()));
    }
    if (l.saveMore) {
        l.saveMore(ini, n);
    }
}

void SaveEditHotKeys(profile::TIniFile& ini, const QString& n, const TPreferencesDialog& p) {
    for (int i = 0; i < EditHotKeyCount; ++i) {
        ini.WriteString(n, k(EditHotKeyRows[i].profileKey),
                        vcl::ShortCutToText(p.EditHotKeyFields()[i]->ShortCut()));
    }
}

void ReadEditHotKeys(const profile::TIniFile& ini, const QString& n, TPreferencesDialog& p) {
    for (int i = 0; i < EditHotKeyCount; ++i) {
        const HotKeyRow& row = EditHotKeyRows[i];
        const QString text =
            ini.ReadString(n, k(row.profileKey), vcl::ShortCutToText(row.initialKey));
        p.EditHotKeyFields()[i]->SetShortCut(vcl::TextToShortCut(text));
    }
    p.ApplyHotKeys();
}

// Leaves the SyncStepToGrab box, StepSize and the track bar's steps alone, even when GrabFrames
// changes.
void ApplyProfile(const profile::TIniFile& ini, const QString& n, const ProfileLinks& l) {
    applyCounts(ini, n, l);
    applyTheRest(ini, n, l);
}

void ApplyStartupProfile(const profile::TIniFile& ini, const QString& n, const ProfileLinks& l) {
    applyCounts(ini, n, l);
    applySyncStepToGrab(ini, n, l);
    applyTheRest(ini, n, l);
}

} // namespace preferences
