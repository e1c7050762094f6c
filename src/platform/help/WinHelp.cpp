#include "platform/help/WinHelp.h"

#include "platform/help/HelpWindow.h"
#include "platform/help/Manual.h"
#include "platform/win/MessageBox.h"

#include <QApplication>
#include <QPointer>

namespace help {
namespace {

QString& applicationHelpFile() {
    static QString file;
    return file;
}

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
    window->raise();
    window->activateWindow();
    return win::TRUE;
}

} // namespace

win::BOOL WinHelpA(win::HWND, const char* helpFile, win::UINT command, std::uintptr_t) {
    const QString file = helpFile ? QString::fromLocal8Bit(helpFile) : QString();
    switch (command) {
    case HELP_QUIT:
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
