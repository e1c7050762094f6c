/*
 * Runs ffprobe for the frame size and ffmpeg to decode a whole file to raw grey, then cuts that
 * output into frames and reads the counter and grey level from each.
 */
#include "support/fakev4l2/MovieFrames.h"

#include "support/ExternalTool.h"
#include "support/fakev4l2/Picture.h"

#include <QProcess>

namespace fakev4l2 {

std::vector<FilmedFrame> filmedFrames(const QString& file) {
    const int width = testsupport::ffprobeStreamField(file, QStringLiteral("width")).toInt();
    const int height = testsupport::ffprobeStreamField(file, QStringLiteral("height")).toInt();
    if (width <= 0 || height <= 0) {
        return {};
    }
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                  QStringLiteral("-i"), file, QStringLiteral("-f"), QStringLiteral("rawvideo"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("gray"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        return {};
    }
    const QByteArray grey = ffmpeg.readAllStandardOutput();
    // Raw gray is one byte per pixel with no row padding, so 640x480 gives 307200 bytes a frame
    // and the width also serves as the stride.
    const qsizetype frameBytes = static_cast<qsizetype>(width) * height;
    std::vector<FilmedFrame> frames;
    // A trailing piece shorter than a frame is dropped, so the readers stay inside the buffer.
    for (qsizetype at = 0; at + frameBytes <= grey.size(); at += frameBytes) {
        const auto* luma = reinterpret_cast<const std::uint8_t*>(grey.constData() + at);
        frames.push_back(
            {readCounter(luma, width, height, width), readGrey(luma, width, height, width)});
    }
    return frames;
}

} // namespace fakev4l2
