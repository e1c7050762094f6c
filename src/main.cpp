#include "export/ExportCommand.h"
#include "platform/help/AppIcon.h"
#include "platform/help/WinHelp.h"
#include "platform/winui/ErrorReport.h"
#include "shell/Program.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <unistd.h>

namespace {

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

// An export, the help or the version: no display is needed, and none is opened.
int runWithoutWindow(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    exporter::AddCommandLineOptions(parser);
    parser.process(app); // --help, --version and unknown options end the program here
    return exporter::RunExportCommand(parser, ::isatty(STDERR_FILENO) == 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("Kadrino"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KADRINO_VERSION));
    if (exporter::WantsNoWindow(argumentsOf(argc, argv))) {
        return runWithoutWindow(argc, argv);
    }
    win::Application app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("kadrino"));
    QCommandLineParser parser;
    exporter::AddCommandLineOptions(parser);
    parser.process(app); // what Qt's own options left over
    QApplication::setWindowIcon(help::ApplicationIcon()); // every window of the program wears it
    help::SetApplicationHelpFile(QStringLiteral("C:\\KDR.hlp"));
    shell::Program program;
    program.Run();
    return QApplication::exec();
}
