#pragma once
// What the export tests share: takes of every format written by the capture facility's own
// writer, Kadrino's own decode of them, and what ffprobe and ffmpeg find in an export.

#include "export/ExportChoices.h"
#include "export/ExportJob.h"
#include "platform/avicap/formats/FrameCoder.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <string>

namespace exporttest {

using avicap::SceneFormat;

inline constexpr SceneFormat AllFormats[] = {SceneFormat::Palette8, SceneFormat::Rgb565,
                                             SceneFormat::Rgb24,    SceneFormat::Rgb32,
                                             SceneFormat::Yuy2,     SceneFormat::Mjpg};
const char* nameOf(SceneFormat kind);

// Steps the export until it is finished.
void runToEnd(exporter::ExportJob& job);

// Frame i of a test take: soft gradients and a square that moves, so that frames differ.
QImage takePicture(int i, QSize size);
// A movie of frames pictures in the format, at rate frames a second, at a host path.
void writeTake(const QString& path, SceneFormat kind, int frames, QSize size = {160, 120},
               int rate = 15);
// Frame i's still as a still camera made it: the take's picture with fine stripes across it,
// which a movie frame of a low size cannot hold.
QImage originalPicture(int i, QSize size);
// The folder of originals beside the movie, as a saved take leaves it: "00001 DSC_0001.JPG"
// for frame 1, and a RAW stand-in "00001 DSC_0001.NEF" beside each; returns the folder.
QString writeOriginals(const QString& movie, int frames, QSize size);
// The JPEG original of a frame, counted from 1, in that folder.
QString originalOf(const QString& folder, int frame);

// Kadrino's own decode of frame position, as the player shows it.
QImage ownDecode(const QString& take, int position);

struct Probe {
    QString codec;
    QString pixelFormat;
    int width = 0;
    int height = 0;
    int frames = -1;
    double duration = -1; // seconds
};
// ffprobe's view of the first video stream, its frames counted by decoding.
Probe probe(const QString& file);
// Picture index of a movie or a still file, decoded by ffmpeg; null when it fails.
QImage ffmpegPicture(const QString& file, int index, QSize size);
// Peak signal-to-noise ratio over the colour channels; infinity for identical pictures.
double psnr(const QImage& a, const QImage& b);

// The pictures of a sequence folder, in name order.
QStringList stillsIn(const QString& folder);
// Names in a folder, hidden ones too, in name order with a blank between.
std::string entriesOf(const QString& folder);

} // namespace exporttest
