/*
 * Carries out help requests: a file name is turned into a manual folder, the manual is loaded, and
 * the one help window is reused or replaced to show it. The window pointer and the application's
 * file name sit in function-local statics shared by the functions here. A manual that cannot be
 * loaded ends in a message box, before the open window is touched.
 */
#include "platform/help/WinHelp.h"

#include "platform/help/HelpWindow.h"
#include "platform/help/Manual.h"
#include "platform/winui/MessageBox.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace help {
namespace {

QString& applicationHelpFile() {
    static QString file;
    return file;
}

// The guarded pointer turns null when the window is destroyed, so a window deleted elsewhere reads
// as no window rather than a dangling one.
QPointer<HelpWindow>& helpWindow() {
    static QPointer<HelpWindow> window;
    return window;
}

void refuse(const QString& helpFile) {
    win::MessageBox(QStringLiteral("Cannot open the help file \"%1\".\n\nThere is no manual of "
                                   "that name.")
                        .arg(helpFile),
                    QApplication::applicationName(), win::MB_OK | win::MB_ICONERROR);
}

void closeHelpWindow() { delete helpWindow().data(); }

// The whole window, frame and all, on the screen it opened on.
void keepOnScreen(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    // resize() sets the size without the frame, so the frame's share is taken off the screen area
    // first.
    const QSize frame = window.frameGeometry().size() - window.size();
    window.resize(window.size().boundedTo(area.size() - frame));
    QRect placed = window.frameGeometry();
    // right() is left + width - 1, hence the + 1: on an area from 0 to 1919, a window 800 wide may
    // start at 1120 at most.
    placed.moveLeft(std::clamp(placed.left(), area.left(), area.right() + 1 - placed.width()));
    placed.moveTop(std::clamp(placed.top(), area.top(), area.bottom() + 1 - placed.height()));
    window.move(placed.topLeft());
}

// The open window when it shows this manual, else a new one in its place.
HelpWindow* windowFor(Manual manual) {
    if (helpWindow() && helpWindow()->manual().folder() == manual.folder()) {
        return helpWindow();
    }
    closeHelpWindow();
    helpWindow() = new HelpWindow(std::move(manual));
    return helpWindow();
}

win::BOOL openManual(const QString& helpFile, bool chooseContentsTab) {
    const auto folder = ManualFolderFor(helpFile);
    auto manual = folder ? Manual::Load(*folder) : std::nullopt;
    if (!manual) {
        refuse(helpFile);
        return win::FALSE;
    }
    HelpWindow* window = windowFor(std::move(*manual));
    window->showContents(chooseContentsTab);
    window->show();
    // Runs after show(), since the frame's size is not known before the window is shown.
    keepOnScreen(*window);
    window->raise();
    window->activateWindow();
    return win::TRUE;
}

} // namespace

win::BOOL WinHelpA(win::HWND, const char* helpFile, win::UINT command, std::uintptr_t) {
    const QString file = helpFile ? QString::fromLocal8Bit(helpFile) : QString();
    switch (command) {
    case HELP_QUIT:
        // Quitting ignores the file name and answers TRUE even when no window is open.
        closeHelpWindow();
        return win::TRUE;
    case HELP_CONTENTS:
        return openManual(file, false);
    case HELP_FINDER:
        return openManual(file, true);
    default:
        return win::FALSE;
    }
}

void SetApplicationHelpFile(const QString& helpFile) { applicationHelpFile() = helpFile; }

QString ApplicationHelpFile() { return applicationHelpFile(); }

win::BOOL HelpCommand(win::UINT command, std::uintptr_t data) {
    return WinHelpA(win::NullWindow, ApplicationHelpFile().toLocal8Bit().constData(), command,
                    data);
}

HelpWindow* CurrentHelpWindow() { return helpWindow(); }

} // namespace help
