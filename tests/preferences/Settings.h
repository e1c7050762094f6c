#pragma once
// The places where the program keeps the settings of a profile, made on their own: the take's
// record, the capture options' box, the track bar, the loop timer, the trailing menu items and
// the Preferences dialog, with a working directory of their own for the INI file.

#include "platform/vcl/DriveComboBox.h"
#include "platform/vcl/HotKeyField.h"
#include "platform/vcl/Timer.h"
#include "platform/vcl/TrackBar.h"
#include "preferences/HotKeys.h"
#include "preferences/ProfileLayout.h"
#include "support/ScratchDrive.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>

#include <vector>

namespace testsupport {

struct Settings {
    Settings() {
        QDir::setCurrent(workDir.path());
        trailingIn.setCheckable(true);
        trailingOut.setCheckable(true);
        trailingOut.setChecked(true);
        trailingNum.setCheckable(true);
        preferences::PreferencesLinks p;
        p.take = &take;
        p.loopTimer = &loopTimer;
        p.closeCaptureDriver = [this] { calls.push_back("CloseCaptureDriver"); };
        p.startCapture = [this] {
            calls.push_back("StartCapture");
            take.ScratchDrive = dialog.ScratchDrive->Drive(); // records the letter, as it does
        };
        p.setCommandShortcut = [this](int row, win::WORD key) { applied.push_back({row, key}); };
        dialog.SetLinks(p);
        take.ScratchDrive = 'c';
        preferences::CurrentProfile.clear();
    }
    ~Settings() { QDir::setCurrent(previousDir); }

    preferences::ProfileLinks links() {
        preferences::ProfileLinks l;
        l.take = &take;
        l.syncStepToGrab = &syncStepToGrab;
        l.trackBar = &trackBar;
        l.loopTimer = &loopTimer;
        l.trailingIn = &trailingIn;
        l.trailingOut = &trailingOut;
        l.trailingNum = &trailingNum;
        l.preferences = &dialog;
        l.resizeVideoWindow = [this] { calls.push_back("resizeVideoWindow"); };
        l.log = [this](const QString& line) { logged.push_back(line); };
        return l;
    }
    QString iniPath() const { return workDir.filePath(QStringLiteral("corvane.ini")); }

    QString previousDir = QDir::currentPath();
    QTemporaryDir workDir;
    ScratchDrive c{'c'};
    ScratchDrive d{'d'};
    take::TakeState take;
    QCheckBox syncStepToGrab;
    vcl::TrackBar trackBar;
    vcl::Timer loopTimer;
    QAction trailingIn;
    QAction trailingOut;
    QAction trailingNum;
    preferences::TPreferencesDialog dialog;
    std::vector<const char*> calls;
    std::vector<std::pair<int, win::WORD>> applied; // by ApplyHotKeys, row and key
    std::vector<QString> logged;
};

} // namespace testsupport
