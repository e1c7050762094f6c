// Every take format exported to every target, held to account by ffprobe and ffmpeg: the
// codec, pixel layout, size, frame count and duration of both timings, and the first and last
// pictures against Kadrino's own decode of the take.

#include "ExportSupport.h"

#include "export/ExportJob.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <ostream>
#include <tuple>

namespace avicap {
void PrintTo(SceneFormat kind, std::ostream* out) { *out << exporttest::nameOf(kind); }
} // namespace avicap

namespace {

using namespace exporttest;
using exporter::Choices;
using exporter::ExportJob;
using exporter::Target;
using exporter::Timing;

constexpr int TakeFrames = 12;
constexpr double Lossless = std::numeric_limits<double>::infinity();

struct TargetFacts {
    Target target;
    const char* name;
    const char* codec;
    const char* pixelFormat;
    double minPsnr;         // of the first and last pictures against the take's own decode
    double durationSlack;   // seconds; GIF counts its delays in hundredths
};

// The thresholds sit 3 dB or more under the least these encoders gave the test pictures at
// the default quality (H.264 and VP9 35 dB, GIF 41, JPEG 35), so that a wrong colour layout,
// a shifted row or a swapped frame fails; the lossless targets give the take's own pixels.
constexpr TargetFacts Targets[] = {
    {Target::Mp4, "Mp4", "h264", "yuv420p", 32, 0.001},
    {Target::WebM, "WebM", "vp9", "yuv420p", 32, 0.001},
    {Target::Gif, "Gif", "gif", "bgra", 38, 0.02},
    {Target::Master, "Master", "ffv1", "bgr0", Lossless, 0.001},
    {Target::PngSequence, "Png", "png", "rgb24", Lossless, 0},
    {Target::JpegSequence, "Jpeg", "mjpeg", "yuvj420p", 32, 0},
};

struct TimingCase {
    const char* name;
    Timing timing;
    int rate;
    int hold;
    int videoFrames;
    double seconds;
};

// 12 frames played at 12 a second, and the same frames held 2 each at 24 a second: 1 s both.
constexpr TimingCase Timings[] = {
    {"played at 12/s", Timing::PlayAt, 12, 1, 12, 1.0},
    {"held 2 at 24/s", Timing::Hold, 24, 2, 24, 1.0},
};

void PrintTo(const TargetFacts& facts, std::ostream* out) { *out << facts.name; }

class ExportTable : public ::testing::TestWithParam<std::tuple<SceneFormat, TargetFacts>> {};

TEST_P(ExportTable, GivesTheTakesFramesAtBothTimingsAndItsPictures) {
    const auto [kind, facts] = GetParam();
    QTemporaryDir dir;
    const QString take = dir.filePath(QStringLiteral("take.avi"));
    writeTake(take, kind, TakeFrames);
    const QSize size(160, 120);
    const bool sequence = exporter::isSequence(facts.target);

    for (const TimingCase& timing : Timings) {
        SCOPED_TRACE(timing.name);
        Choices choices;
        choices.target = facts.target;
        choices.timing = timing.timing;
        choices.rate = timing.rate;
        choices.hold = timing.hold;
        const QString out = dir.filePath(QStringLiteral("%1-%2.%3")
                                             .arg(QLatin1String(facts.name))
                                             .arg(timing.hold)
                                             .arg(exporter::extensionOf(facts.target)));
        ExportJob job(take, out, choices);
        runToEnd(job);

        const QStringList stills = sequence ? stillsIn(job.destination()) : QStringList{};
        const QString probed = sequence ? stills.value(0) : job.destination();
        const Probe p = probe(probed);
        EXPECT_EQ(p.codec, QLatin1String(facts.codec));
        EXPECT_EQ(p.pixelFormat, QLatin1String(facts.pixelFormat));
        EXPECT_EQ(QSize(p.width, p.height), size);
        if (sequence) {
            EXPECT_EQ(stills.size(), timing.videoFrames);
        } else {
            EXPECT_EQ(p.frames, timing.videoFrames);
            EXPECT_NEAR(p.duration, timing.seconds, facts.durationSlack);
        }

        const int lastPicture = timing.videoFrames - 1;
        const QImage first = sequence ? ffmpegPicture(stills.value(0), 0, size)
                                      : ffmpegPicture(probed, 0, size);
        const QImage last = sequence ? ffmpegPicture(stills.value(lastPicture), 0, size)
                                     : ffmpegPicture(probed, lastPicture, size);
        const double firstPsnr = psnr(first, ownDecode(take, 0));
        const double lastPsnr = psnr(last, ownDecode(take, TakeFrames - 1));
        EXPECT_GE(firstPsnr, facts.minPsnr);
        EXPECT_GE(lastPsnr, facts.minPsnr);
        // The last picture is the take's last frame, not a neighbour of it.
        EXPECT_LT(psnr(last, ownDecode(take, TakeFrames - 2)), lastPsnr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryFormatToEveryTarget, ExportTable,
    ::testing::Combine(::testing::ValuesIn(AllFormats), ::testing::ValuesIn(Targets)),
    [](const auto& param) {
        return std::string(nameOf(std::get<0>(param.param))) + "To" + std::get<1>(param.param).name;
    });

} // namespace
