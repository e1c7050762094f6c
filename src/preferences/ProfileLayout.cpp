#include "preferences/ProfileLayout.h"

#include "capture/CaptureOptionsF.h"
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

#include <array>

namespace preferences {

QString CurrentProfile;

namespace {

QString k(const char* key) { return QString::fromLatin1(key); }

// The hot keys in profile order: the step-forward key comes before the step-back key.
constexpr std::array<int, HotKeyCount> ProfileHotKeyOrder{0, 1, 2,  3,  4,  6,  5,  7,
                                                          8, 9, 10, 11, 12, 13, 14, 15};

void applyCounts(const profile::TIniFile& ini, const QString& n, const ProfileLinks& l) {
    l.take->DebugView = ini.ReadBool(n, k("DebugView"), false);
    l.take->GrabFrames = ini.ReadInteger(n, k("GrabFrames"), 1);
}

void applySyncStepToGrab(const profile::TIniFile& ini, const QString& n, const ProfileLinks& l) {
    l.syncStepToGrab->setChecked(ini.ReadBool(n, k("SyncStepToGrab"), true));
    l.take->StepSize = l.syncStepToGrab->isChecked() ? l.take->GrabFrames : 1;
    capture::SetTrackBarSteps(l.trackBar, l.take->StepSize);
}

void applyScratchDrive(const profile::TIniFile& ini, const QString& n, const ProfileLinks& l) {
    const QString drive = ini.ReadString(n, k("ScratchDrive"), k("C"));
    if (!drive.isEmpty()) { // an empty value keeps the drive in use
        l.preferences->ScratchDrive->SetDrive(drive.front().toLatin1());
    }
}

// The settings after SyncStepToGrab, in the order of the load, then ApplyHotKeys.
void applyTheRest(const profile::TIniFile& ini, const QString& n, const ProfileLinks& l) {
    take::TakeState& t = *l.take;
    t.InTrailDistance = ini.ReadInteger(n, k("InTrailDistance"), 0);
    t.OutTrailDistance = ini.ReadInteger(n, k("OutTrailDistance"), 0);
    t.NumTrailDistance = ini.ReadInteger(n, k("NumTrailDistance"), 0);
    t.FramesPerSecond = ini.ReadInteger(n, k("FramesPerSecond"), 15);
    t.LoopOn = ini.ReadBool(n, k("LoopOn"), false);
    l.loopTimer->SetInterval(ini.ReadInteger(n, k("LoopDelay"), 1000));
    t.VideoWindowWidth = ini.ReadInteger(n, k("VideoWindowWidth"), 160);
    t.VideoWindowHeight = ini.ReadInteger(n, k("VideoWindowHeight"), 120);
    l.trailingIn->setChecked(ini.ReadBool(n, k("InTrailing"), false));
    l.trailingOut->setChecked(ini.ReadBool(n, k("OutTrailing"), true));
    l.trailingNum->setChecked(ini.ReadBool(n, k("NumTrailing"), false));
    applyScratchDrive(ini, n, l);
    const auto& fields = l.preferences->HotKeyFields();
    for (int row : ProfileHotKeyOrder) {
        const QString text = ini.ReadString(n, k(HotKeyRows[row].profileKey), QString());
        fields[row]->SetShortCut(vcl::TextToShortCut(text));
    }
    l.preferences->ApplyHotKeys();
    if (l.applyMore) {
        l.applyMore(ini, n);
    }
}

} // namespace

QString IniFilePath() { return QDir::currentPath() + QStringLiteral("/corvane.ini"); }

QString MainSection() { return QStringLiteral("Corvane"); }

QStringList SplitNames(const QString& names) { return names.split(QLatin1Char(',')); }

int EntryToSelect(const QStringList& entries, const QString& target) {
    const qsizetype last = entries.lastIndexOf(target);
    return last < 0 ? 0 : static_cast<int>(last);
}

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
    for (int row : ProfileHotKeyOrder) {
        ini.WriteString(n, k(HotKeyRows[row].profileKey),
                        vcl::ShortCutToText(fields[row]->ShortCut()));
    }
    if (l.saveMore) {
        l.saveMore(ini, n);
    }
}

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
