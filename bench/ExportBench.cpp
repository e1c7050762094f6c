// Export speed at 1280 x 720: frames a second of each target for a take of 72 MJPG frames,
// timed by turns with the ffmpeg command line doing the same with the same encoder settings on
// the same take. x_rate is Kadrino's frames a second over ffmpeg's (the goal: 0.9 or more).
//
// Needs ffmpeg on the PATH. The files go to $KADRINO_BENCH_DIR, or else the current folder.

#include "SameRun.h"
#include "export/ExportJob.h"
#include "export/ExportSupport.h" // the tests' takes

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

namespace {

using exporter::Target;

constexpr int Frames = 72;

QString benchFolder() {
    const char* chosen = std::getenv("KADRINO_BENCH_DIR");
    return chosen ? QString::fromLocal8Bit(chosen) : QDir::currentPath();
}

struct Row {
    Target target;
    const char* name;
    std::vector<const char*> ffmpeg; // the output options, as the encoder room sets them
    const char* out;
};

// 23 is the default quality: x264's rate factor itself, VP9's 23 * 63 / 51, JPEG's 2 + 23 / 5.
const Row Rows[] = {
    {Target::Mp4, "mp4", {"-c:v", "libx264", "-crf", "23", "-pix_fmt", "yuv420p", "-movflags", "+faststart"}, "out.mp4"},
    {Target::WebM, "webm", {"-c:v", "libvpx-vp9", "-crf", "28", "-b:v", "0", "-cpu-used", "4", "-row-mt", "1",
                            "-pix_fmt", "yuv420p"}, "out.webm"},
    {Target::Gif, "gif", {"-filter_complex", "[0:v]split[a][b];[a]palettegen=stats_mode=full:reserve_transparent=0[p];"
                          "[b][p]paletteuse=dither=bayer:bayer_scale=3:diff_mode=rectangle"}, "out.gif"},
    {Target::Master, "mkv", {"-c:v", "ffv1", "-level", "3", "-g", "1", "-pix_fmt", "bgr0"}, "out.mkv"},
    {Target::PngSequence, "png", {"-c:v", "png", "-pix_fmt", "rgb24"}, "out-%04d.png"},
    {Target::JpegSequence, "jpg", {"-c:v", "mjpeg", "-q:v", "6", "-pix_fmt", "yuvj420p"}, "out-%04d.jpg"},
};

// What an export left, so that the next one finds its name free.
void removeExport(const QString& destination) {
    if (QFileInfo(destination).isDir()) {
        QDir(destination).removeRecursively();
    } else {
        QFile::remove(destination);
    }
}

void BM_Export(benchmark::State& state) {
    const Row& row = Rows[state.range(0)];
    QTemporaryDir dir(benchFolder() + QStringLiteral("/export-bench-XXXXXX"));
    const QString take = dir.filePath(QStringLiteral("take.avi"));
    exporttest::writeTake(take, exporttest::SceneFormat::Mjpg, Frames, {1280, 720}, 24);
    exporter::Choices choices;
    choices.target = row.target;
    QStringList ffmpeg = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                          QStringLiteral("-y"), QStringLiteral("-i"), take};
    for (const char* option : row.ffmpeg) {
        ffmpeg << QString::fromLatin1(option);
    }
    QDir(dir.path()).mkdir(QStringLiteral("ffmpeg"));
    ffmpeg << dir.filePath(QStringLiteral("ffmpeg/") + QLatin1String(row.out));

    const bench::Medians m = bench::againstAnchor(
        state,
        [&] {
            exporter::ExportJob job(take, dir.filePath(QStringLiteral("out.") + QLatin1String(row.name)),
                                    choices);
            exporttest::runToEnd(job);
            removeExport(job.destination());
        },
        [&] { QProcess::execute(QStringLiteral("ffmpeg"), ffmpeg); });
    state.SetLabel(row.name);
    state.counters["fps"] = m.subject > 0 ? Frames / m.subject : 0;
    state.counters["ffmpeg_fps"] = m.anchor > 0 ? Frames / m.anchor : 0;
    state.counters["x_rate"] = m.subject > 0 ? m.anchor / m.subject : 0;
}
BENCHMARK(BM_Export)->DenseRange(0, 5)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
