// Saves profiles through the real Save Preferences dialog, for tests that run several programs
// on one profile file or kill one during a save. ProfileDriver FOLDER PREFIX COUNT [KILL] saves
// COUNT profiles named PREFIX1, PREFIX2 ... into FOLDER/corvane.ini, each with settings of its
// own (SettingsFor), once FOLDER/go exists. It prints "READY" before waiting, "SAVED first last"
// (the clock's nanoseconds at the first save's start and the last one's end) and "STEPS n", n
// being the file layer's writes and changes on the disk. With KILL the program kills itself
// (SIGKILL) at its KILL-th step.

#include "ProfileDriver.h"
#include "Settings.h"
#include "support/KillAtStep.h"

#include "platform/winui/MessageBox.h"
#include "preferences/PrefSave.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>

#include <cstdio>
#include <ctime>
#include <thread>

namespace {

long long now() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void setUp(testsupport::Settings& s, int n) {
    const testsupport::SavedSettings v = testsupport::SettingsFor(n);
    s.take.DebugView = v.debugView;
    s.take.GrabFrames = v.grabFrames;
    s.take.InTrailDistance = v.inTrail;
    s.take.FramesPerSecond = v.framesPerSecond;
    s.loopTimer.SetInterval(v.loopDelay);
    s.take.VideoWindowWidth = v.width;
    for (vcl::HotKeyField* field : s.dialog.HotKeyFields()) {
        field->SetShortCut(v.hotKey);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: ProfileDriver FOLDER PREFIX COUNT [KILL]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const int count = std::atoi(argv[3]);
    testsupport::Settings s;
    QDir::setCurrent(folder);
    win::MessageBoxRecorder boxes;
    win::ScopedMessageBoxService boxScope(&boxes);
    preferences::TSavePreferencesDialog save;
    save.SetLinks(s.links());
    const int& steps = testsupport::KillAtStep(argc == 5 ? std::atoi(argv[4]) : 0);

    std::printf("READY\n");
    std::fflush(stdout);
    while (!QFile::exists(folder + QStringLiteral("/go"))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const long long first = now();
    for (int n = 1; n <= count; ++n) {
        setUp(s, n);
        save.show();
        save.ProfileName->setText(prefix + QString::number(n));
        save.MakeDefault->setChecked(false);
        save.SaveButtonClick();
    }
    std::printf("SAVED %lld %lld\nSTEPS %d\n", first, now(), steps);
    for (const QString& text : boxes.texts()) {
        std::printf("BOX %s\n", qPrintable(text));
    }
    return boxes.texts().empty() ? 0 : 1;
}
