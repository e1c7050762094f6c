#include "platform/help/WinHelp.h"
#include "platform/winui/ErrorReport.h"
#include "shell/Program.h"

int main(int argc, char** argv) {
    win::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kadrino"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kadrino"));
    help::SetApplicationHelpFile(QStringLiteral("C:\\KDR.hlp"));
    shell::Program program;
    program.Run();
    return QApplication::exec();
}
