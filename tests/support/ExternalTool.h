#pragma once
// Runs the outside readers (ffprobe, ffmpeg) that hold our files to account.

#include <QString>
#include <QStringList>

namespace testsupport {

struct ToolResult {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolResult runTool(const QString& program, const QStringList& arguments, int timeoutMs = 60000);

// The frame count ffprobe finds by decoding the first video stream (-count_frames).
int ffprobeFrameCount(const QString& file);
// ffprobe's stream fields (codec_name, width, height, pix_fmt ...) of the first video stream.
QString ffprobeStreamField(const QString& file, const QString& field);
// Decodes every frame with ffmpeg; returns ffmpeg's error output, empty when the decode was clean.
QString ffmpegDecodeErrors(const QString& file);

} // namespace testsupport
