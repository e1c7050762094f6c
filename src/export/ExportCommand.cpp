/*
 * Runs an export from the command line, from option texts to exit code. AddCommandLineOptions
 * declares the options, ChoicesFromCommandLine turns the parsed ones into Choices, and
 * RunExportCommand steps an ExportJob until it is finished. A malformed option is reported through
 * ParsedChoices with its own exit code, while failures of the job arrive as ExportError and are
 * mapped by exitCodeOf. Messages and progress go to stderr.
 */
#include "export/ExportCommand.h"

#include "export/ExportError.h"
#include "export/ExportJob.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace exporter {
namespace {

const QString ExportOption = QStringLiteral("export");
const QString FpsOption = QStringLiteral("fps");
const QString HoldOption = QStringLiteral("hold");
const QString SizeOption = QStringLiteral("size");
const QString RangeOption = QStringLiteral("range");
const QString QualityOption = QStringLiteral("quality");
const QString ReplaceOption = QStringLiteral("replace");
const QString OriginalsOption = QStringLiteral("originals");

void say(const QString& text) {
    // The temporary byte array lives until the end of the full expression, so the pointer is good
    // for the whole fprintf call.
    std::fprintf(stderr, "kadrino: %s\n", text.toLocal8Bit().constData());
}

// Empty when the text is not a whole number or does not fit an int. Sign and range are left to the
// caller.
std::optional<int> numberOf(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

int exitCodeOf(ExportError::Kind kind) {
    switch (kind) {
    case ExportError::Kind::Failed:
    // A cancelled export has no exit code of its own and shares the general failure's.
    case ExportError::Kind::Cancelled:
        return ExitFailed;
    case ExportError::Kind::BadChoice:
        return ExitUsage;
    case ExportError::Kind::MissingTake:
        return ExitMissingTake;
    case ExportError::Kind::DamagedTake:
        return ExitDamagedTake;
    case ExportError::Kind::UnknownTarget:
        return ExitUnknownTarget;
    case ExportError::Kind::Exists:
        return ExitExists;
    case ExportError::Kind::WriteFailed:
        return ExitCannotWrite;
    case ExportError::Kind::BadOriginals:
        return ExitBadOriginals;
    }
    // Reached only by a value outside the cases above; it counts as a general failure.
    return ExitFailed;
}

// "WxH", "W" or "xH".
bool parseSize(const QString& text, Choices& c) {
    // Both numbers may be missing as far as the pattern goes, so "640", "640x" and "x480" match,
    // but so do "" and "x", which the next test turns away.
    static const QRegularExpression form(QStringLiteral("^(\\d*)(?:x(\\d*))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty())) {
        return false;
    }
    c.width = m.captured(1).isEmpty() ? 0 : m.captured(1).toInt();
    c.height = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
    // Two zeros would mean the take's own size in Choices, so "0x0" is refused instead of being
    // quietly ignored.
    return c.width > 0 || c.height > 0;
}

// "IN:OUT", counted from 1 as the frame counter shows them.
bool parseRange(const QString& text, Choices& c) {
    static const QRegularExpression form(QStringLiteral("^(\\d+):(\\d+)$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) {
        return false;
    }
    // Choices counts from 0, so "1:10" becomes 0 to 9.
    c.first = m.captured(1).toInt() - 1;
    c.last = m.captured(2).toInt() - 1;
    // A 0 in the text becomes -1, and "0:0" would then read as the whole take, so it is refused
    // here. An IN after OUT, such as "9:3", passes; planRange is where that is refused.
    return c.first >= 0 && c.last >= 0;
}

} // namespace

void AddCommandLineOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Kadrino, a stop-motion capture tool. Without options it opens its windows.\n"
        "kadrino --export TAKE.avi OUT exports a take without a window. OUT's extension picks "
        "the format: .mp4 (H.264), .webm (VP9), .gif, .mkv (lossless FFV1), and .png or .jpg for "
        "numbered pictures in a folder named OUT without its extension."));
    parser.addHelpOption();
    parser.addVersionOption();
    // An option with a value name takes a value; --originals and --replace have none and are plain
    // switches. The defaults and limits in these texts are typed out, so a change to FilmRate or
    // the encoder's quality constants has to be made here by hand as well.
    parser.addOptions({
        {ExportOption, QStringLiteral("Exports the take TAKE to OUT."), QStringLiteral("TAKE")},
        {FpsOption,
         QStringLiteral("Plays the frames at N a second (the take's own rate unless given); "
                        "with --hold, the video's rate (24 unless given)."),
         QStringLiteral("N")},
        {HoldOption, QStringLiteral("Holds each frame for N video frames (on twos: 2)."),
         QStringLiteral("N")},
        {SizeOption,
         QStringLiteral("Scales the picture into W x H with its aspect kept; W or xH alone fixes "
                        "one side. Made even where the format needs it."),
         QStringLiteral("WxH")},
        {RangeOption, QStringLiteral("Exports frames IN to OUT only, counted from 1."),
         QStringLiteral("IN:OUT")},
        {QualityOption,
         QStringLiteral("0 (best, largest) to 51 (smallest), as H.264's rate factor; 23 unless "
                        "given."),
         QStringLiteral("Q")},
        {OriginalsOption,
         QStringLiteral("Exports each frame from its still camera's JPEG original, kept beside "
                        "the take (\"scene originals\" beside scene.avi), at the originals' full "
                        "size unless --size is given. RAW files are not decoded.")},
        {ReplaceOption, QStringLiteral("Replaces a file named OUT.")},
    });
    // OUT stands in brackets in the usage line because the program also starts without it, to open
    // its windows.
    parser.addPositionalArgument(QStringLiteral("OUT"), QStringLiteral("The file to export to."),
                                 QStringLiteral("[OUT]"));
}

// Looks at the raw argument strings and needs no parser. --export is matched both alone and with
// "=TAKE" attached, while a longer word such as "--exports" does not count. A new option that
// should run without a window has to be added here too.
bool WantsNoWindow(const QStringList& arguments) {
    for (const QString& a : arguments) {
        if (a == QLatin1String("--export") || a.startsWith(QLatin1String("--export=")) ||
            a == QLatin1String("--help") || a == QLatin1String("-h") ||
            a == QLatin1String("--help-all") || a == QLatin1String("--version") ||
            a == QLatin1String("-v")) {
            return true;
        }
    }
    return false;
}

ParsedChoices ChoicesFromCommandLine(const QCommandLineParser& parser) {
    ParsedChoices p;
    // Records the error in p and returns a copy of it, so each check below can leave with a single
    // return. A non-empty error is what marks the result as failed; choices read up to then stay
    // in it.
    auto wrong = [&p](const QString& text, int code = ExitUsage) {
        p.error = text;
        p.exitCode = code;
        return p;
    };
    p.take = parser.value(ExportOption);
    const QStringList outs = parser.positionalArguments();
    // None and more than one are refused alike; an unquoted name with a space in it arrives as
    // two.
    if (outs.size() != 1) {
        return wrong(QStringLiteral("--export takes a take and one file to export to."));
    }
    p.out = outs.front();
    const std::optional<Target> target = targetOfName(p.out);
    if (!target) {
        return wrong(QStringLiteral("\"%1\" names no format Kadrino exports to; use .mp4, .webm, "
                                    ".gif, .mkv, .png or .jpg.")
                         .arg(p.out),
                     ExitUnknownTarget);
    }
    Choices& c = p.choices;
    c.target = *target;
    if (parser.isSet(FpsOption)) {
        const auto fps = numberOf(parser.value(FpsOption));
        // In Choices a rate of 0 stands for the default, so a typed 0 has to be caught here.
        if (!fps || *fps <= 0) {
            return wrong(QStringLiteral("--fps takes a number of frames a second, not \"%1\".")
                             .arg(parser.value(FpsOption)));
        }
        c.rate = *fps;
    }
    if (parser.isSet(HoldOption)) {
        const auto hold = numberOf(parser.value(HoldOption));
        if (!hold) {
            return wrong(QStringLiteral("--hold takes a number of video frames, not \"%1\".")
                             .arg(parser.value(HoldOption)));
        }
        // --hold alone switches the timing. Given together with --fps, the same c.rate becomes the
        // rate of the video: --hold 2 --fps 24 shows 12 take frames a second.
        c.timing = Timing::Hold;
        // Only the number's form is checked here, as with --quality below. planTiming refuses a
        // hold outside 1 to 100, and makePlan a quality outside its range.
        c.hold = *hold;
    }
    if (parser.isSet(SizeOption) && !parseSize(parser.value(SizeOption), c)) {
        return wrong(QStringLiteral("--size takes WxH, W or xH, not \"%1\".").arg(parser.value(SizeOption)));
    }
    if (parser.isSet(RangeOption) && !parseRange(parser.value(RangeOption), c)) {
        return wrong(QStringLiteral("--range takes IN:OUT, frames counted from 1, not \"%1\".")
                         .arg(parser.value(RangeOption)));
    }
    if (parser.isSet(QualityOption)) {
        const auto quality = numberOf(parser.value(QualityOption));
        if (!quality) {
            return wrong(QStringLiteral("--quality takes a number from 0 to 51, not \"%1\".")
                             .arg(parser.value(QualityOption)));
        }
        c.quality = *quality;
    }
    c.fromOriginals = parser.isSet(OriginalsOption);
    return p;
}

int RunExportCommand(const QCommandLineParser& parser, bool terminal) {
    const ParsedChoices parsed = ChoicesFromCommandLine(parser);
    if (!parsed.error.isEmpty()) {
        say(parsed.error);
        return parsed.exitCode;
    }
    try {
        // The job lives inside the try block, so on an exception it is destroyed before the
        // handler prints and returns.
        ExportJob job(parsed.take, parsed.out, parsed.choices,
                      parser.isSet(ReplaceOption) ? Replace::Yes : Replace::No);
        while (!job.finished()) {
            job.step();
            if (terminal) {
                // The carriage return goes back to the start of the line, so each step overwrites
                // the last. Without a terminal these lines are left out, which keeps them from
                // piling up in a log.
                std::fprintf(stderr, "\rExporting %s: frame %d of %d", 
                             QFileInfo(job.destination()).fileName().toLocal8Bit().constData(),
                             job.stepsDone(), job.totalSteps());
            }
        }
        if (terminal) {
            std::fprintf(stderr, "\n");
        }
        // Counts video frames, not take frames: 10 frames held for 2 are reported as 20.
        std::fprintf(stderr, "kadrino: exported %d frames to %s\n", job.plan().videoFrames(),
                     job.destination().toLocal8Bit().constData());
        return ExitDone;
    } catch (const ExportError& e) {
        if (terminal) {
            // Ends the progress line, so that the message does not run on behind it.
            std::fprintf(stderr, "\n");
        }
        say(e.text());
        return exitCodeOf(e.kind());
    }
}

} // namespace exporter
