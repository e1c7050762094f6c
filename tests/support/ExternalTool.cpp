/*
 * Runs command-line media tools as child processes and turns their text output into values a test
 * can compare. Everything goes through runTool, which reports exit code and both output streams;
 * the helpers above it pick the arguments and parse the result. The probing helpers signal failure
 * by a value (-1, an empty string or an error text), while the hash helpers add a test failure
 * themselves. expectCaptureFile combines the probes into one set of checks.
 */
#include "support/ExternalTool.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace testsupport {

ToolResult runTool(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess p;
    p.start(program, arguments);
    ToolResult r;
    // A program that can't be started leaves exitCode at its default of -1, so callers need only
    // the one test for failure.
    if (!p.waitForStarted(timeoutMs)) {
        r.err = QStringLiteral("could not start ") + program;
        return r;
    }
    p.waitForFinished(timeoutMs);
    // A crashed process has no meaningful exit code, so it is reported as -1 as well.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString ffprobeStreamField(const QString& file, const QString& field) {
    const auto r = runTool(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
         QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("stream=") + field,
         QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1:nokey=1"), file});
    // The output options strip section wrappers and keys, leaving the bare value and a newline to
    // trim. A failed run gives an empty string.
    return r.exitCode == 0 ? r.out.trimmed() : QString();
}

int ffprobeFrameCount(const QString& file) {
    const auto r = runTool(QStringLiteral("ffprobe"),
                           {QStringLiteral("-v"), QStringLiteral("error"),
                            QStringLiteral("-count_frames"), QStringLiteral("-select_streams"),
                            QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                            QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"),
                            QStringLiteral("default=noprint_wrappers=1:nokey=1"), file});
    bool ok = false;
    const int n = r.out.trimmed().toInt(&ok);
    // Output that is not a number also gives -1, which no real count can equal; "12" and a newline
    // give 12.
    return r.exitCode == 0 && ok ? n : -1;
}

QString ffmpegDecodeErrors(const QString& file) {
    const auto r = runTool(QStringLiteral("ffmpeg"),
                           {QStringLiteral("-v"), QStringLiteral("error"),
                            QStringLiteral("-nostdin"), QStringLiteral("-i"), file,
                            QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    // Without this text, a run that failed silently would return an empty string, which callers
    // take for a clean decode.
    if (r.exitCode != 0 && r.err.isEmpty()) {
        return QStringLiteral("ffmpeg exit code %1").arg(r.exitCode);
    }
    return r.err.trimmed();
}

// Passthrough keeps ffmpeg from repeating or dropping frames to suit a frame rate, which would
// change the number of hashes.
QStringList ffmpegFrameHashes(const QString& file) {
    const auto r = runTool(QStringLiteral("ffmpeg"),
                           {QStringLiteral("-v"), QStringLiteral("error"),
                            QStringLiteral("-nostdin"), QStringLiteral("-i"), file,
                            QStringLiteral("-fps_mode"), QStringLiteral("passthrough"),
                            QStringLiteral("-f"), QStringLiteral("framemd5"), QStringLiteral("-")});
    if (r.exitCode != 0) {
        ADD_FAILURE() << "ffmpeg: " << r.err.toStdString();
        return {};
    }
    QStringList hashes;
    for (const QString& line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1Char('#'))) {
            // The hash is the last comma-separated field of a line, after stream, timestamps,
            // duration and size; lines starting with # are headers.
            hashes << line.section(QLatin1Char(','), -1).trimmed();
        }
    }
    return hashes;
}

// No decoder is in the pipeline, so the hashes cover the demuxer's buffers as they come. Each
// buffer becomes a numbered file in a temporary directory that is removed on return.
QStringList gstreamerFrameHashes(const QString& file) {
    QTemporaryDir out;
    const auto r =
        runTool(QStringLiteral("gst-launch-1.0"),
                {QStringLiteral("-q"), QStringLiteral("filesrc"),
                 QStringLiteral("location=") + file, QStringLiteral("!"),
                 QStringLiteral("avidemux"), QStringLiteral("!"), QStringLiteral("multifilesink"),
                 QStringLiteral("location=") + out.filePath(QStringLiteral("f%05d"))});
    if (r.exitCode != 0) {
        ADD_FAILURE() << "gst-launch-1.0: " << r.err.toStdString() << r.out.toStdString();
        return {};
    }
    QStringList hashes;
    // Sorting by name gives play order because the numbers are padded to five digits: f00002 comes
    // before f00010.
    for (const QString& name : QDir(out.path()).entryList(QDir::Files, QDir::Name)) {
        QFile f(out.filePath(name));
        f.open(QIODevice::ReadOnly);
        hashes << QString::fromLatin1(
            QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
    }
    return hashes;
}

void expectCaptureFile(const QString& file, const CaptureFileFacts& facts) {
    // These are EXPECT checks, so one mismatch doesn't hide the others. Each line starts its own
    // tool process.
    EXPECT_EQ(ffprobeFrameCount(file), facts.frames);
    EXPECT_EQ(ffprobeStreamField(file, QStringLiteral("codec_name")),
              QString::fromLatin1(facts.codec));
    // Compared as text, since the field helper returns what ffprobe printed: 320 has to match
    // "320".
    EXPECT_EQ(ffprobeStreamField(file, QStringLiteral("width")), QString::number(facts.width));
    EXPECT_EQ(ffprobeStreamField(file, QStringLiteral("height")), QString::number(facts.height));
    if (facts.pixelFormat) {
        EXPECT_EQ(ffprobeStreamField(file, QStringLiteral("pix_fmt")),
                  QString::fromLatin1(facts.pixelFormat));
    }
    EXPECT_EQ(ffmpegDecodeErrors(file), QString());
}

} // namespace testsupport
