// Takes the pictures of the main window, the video window and the log window for the README:
// ScreenshotDriver FOLDER, run on an X server (Xvfb). The log window shows, as it does when a
// profile turns DebugView on; a take of three frames is grabbed first.

#include "platform/winui/ErrorReport.h"
#include "shell/Program.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

namespace {

void save(QWidget& window, const QString& path) { window.grab().save(path); }

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    win::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kadrino"));
    const QString folder = QString::fromLocal8Bit(argv[1]);
    shell::Program program;
    program.ZozuRazuva.take().DebugView = true;
    program.Run();
    QTimer::singleShot(4000, [&] {
        program.VideoWindow.resize(322, 242);
        program.ZozuRazuva.OpenButton->click();
        program.ZozuRazuva.NextButton->click();
        program.ZozuRazuva.NextButton->click();
        program.ZozuRazuva.CounterPanel->setFocus();
    });
    QTimer::singleShot(6000, [&] {
        save(program.ZozuRazuva, folder + QStringLiteral("/main-window.png"));
        save(program.VideoWindow, folder + QStringLiteral("/video-window.png"));
        save(program.ZozuRazuvaDebug, folder + QStringLiteral("/log-window.png"));
        program.ZozuRazuva.close();
    });
    return QApplication::exec();
}
