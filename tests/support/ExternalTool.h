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

// One hash for each frame, in play order: ffmpeg's framemd5 of the decoded frames, and the MD5 of
// each buffer that GStreamer's avidemux hands on. Empty, with a failure added, when the tool
// fails.
QStringList ffmpegFrameHashes(const QString& file);
QStringList gstreamerFrameHashes(const QString& file);

struct CaptureFileFacts {
    int frames = 0;
    const char* codec = nullptr;
    int width = 0;
    int height = 0;
    const char* pixelFormat = nullptr; // not checked when null
};
// The checks every capture file passes, whatever its driver: ffprobe finds these facts and
// ffmpeg decodes every frame cleanly.
void expectCaptureFile(const QString& file, const CaptureFileFacts& facts);

} // namespace testsupport
