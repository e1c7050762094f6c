#pragma once
// kadrino --export TAKE.avi OUT.mp4 [--fps N | --hold N] [--size WxH] [--range IN:OUT]
// [--quality Q] [--originals] [--replace]: an export without a window, its exit code saying
// what went wrong.

#include "export/ExportChoices.h"

#include <QCommandLineParser>
#include <QString>

#include <optional>

namespace exporter {

// The exit codes of an export from the command line.
enum ExitCode {
    ExitDone = 0,
    ExitFailed = 1,        // the encoder refused
    ExitUsage = 2,         // an option or value the command does not take
    ExitMissingTake = 3,
    ExitDamagedTake = 4,
    ExitUnknownTarget = 5, // OUT's extension names no format
    ExitExists = 6,        // OUT is taken (--replace gives a file's name over)
    ExitCannotWrite = 7,   // a full disk, a folder that may not be written or does not exist
    ExitBadOriginals = 8,  // --originals without originals that match the take's frames
};

// The export's options, --help and --version.
void AddCommandLineOptions(QCommandLineParser& parser);
// Whether the arguments ask for no window: an export, the help or the version.
bool WantsNoWindow(const QStringList& arguments);

// The choices the options give, or the text of what is wrong with them.
struct ParsedChoices {
    Choices choices;
    QString take;
    QString out;
    QString error;
    int exitCode = ExitDone;
};
ParsedChoices ChoicesFromCommandLine(const QCommandLineParser& parser);

// Runs the export the parsed options ask for; progress goes to err as a line rewritten in
// place when err is a terminal, messages to err always.
int RunExportCommand(const QCommandLineParser& parser, bool terminal);

} // namespace exporter
