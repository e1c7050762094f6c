/*
 * Turns an export's choices and the facts of a take into a Plan, or throws ExportError with a text
 * for the user. One table ties each target to its extension, description and codec, and the
 * lookups by name and by target both read it. makePlan sets the codec and then fills in range,
 * size and timing, each step checking its own part.
 */
#include "export/ExportChoices.h"

#include "export/ExportError.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace exporter {
namespace {

constexpr int MaxRate = 240;
constexpr int MaxHold = 100;

struct TargetName {
    Target target;
    const char* extension;
    const char* description;
    encoder::Codec codec;
};

constexpr TargetName Targets[] = {
    {Target::Mp4, "mp4", "MP4 movie (H.264)", encoder::Codec::H264},
    {Target::WebM, "webm", "WebM movie (VP9)", encoder::Codec::Vp9},
    {Target::Gif, "gif", "Animated GIF", encoder::Codec::Gif},
    {Target::Master, "mkv", "Lossless master (FFV1 in Matroska)", encoder::Codec::Ffv1},
    {Target::PngSequence, "png", "PNG pictures in a folder", encoder::Codec::Png},
    {Target::JpegSequence, "jpg", "JPEG pictures in a folder", encoder::Codec::Jpeg},
};

const TargetName& nameOf(Target target) {
    // The result is dereferenced without a check, so a new Target needs its row in Targets.
    return *std::find_if(std::begin(Targets), std::end(Targets),
                         [target](const TargetName& t) { return t.target == target; });
}

[[noreturn]] void refuse(const QString& text) {
    throw ExportError(ExportError::Kind::BadChoice, text);
}

// The picture's size: the take's, or scaled into the box with its aspect kept; then even where
// the codec needs it.
void planSize(const TakeFacts& take, const Choices& c, Plan& plan) {
    int width = take.width;
    int height = take.height;
    if (c.width < 0 || c.height < 0) {
        refuse(QStringLiteral("The size %1 x %2 is not one a picture can have.").arg(c.width).arg(c.height));
    }
    if (c.width > 0 || c.height > 0) {
        // A side left at 0 gets an infinite scale, so min picks the other one. A 1920 x 1080 take
        // with width 640 and height 0 gives s = 1/3 and 640 x 360; in a box of 640 x 240 the
        // height decides, and the picture is 427 x 240.
        constexpr double none = std::numeric_limits<double>::infinity();
        const double sx = c.width > 0 ? double(c.width) / take.width : none;
        const double sy = c.height > 0 ? double(c.height) / take.height : none;
        const double s = std::min(sx, sy);
        width = std::max(1, static_cast<int>(std::lround(take.width * s)));
        height = std::max(1, static_cast<int>(std::lround(take.height * s)));
    }
    // Compared before the sides are made even, so that crop can tell a trimmed side from a scaled
    // one. An unscaled take 641 wide becomes 640 with crop set; a picture scaled to 640 x 213
    // becomes 640 x 212 without it.
    const bool scaled = width != take.width || height != take.height;
    if (encoder::needsEvenSize(plan.settings.codec)) {
        width -= width % 2;
        height -= height % 2;
    }
    if (width < 2 || height < 2 || width > 16384 || height > 16384) {
        refuse(QStringLiteral("The size %1 x %2 is too small or too large for a video.").arg(width).arg(height));
    }
    plan.settings.width = width;
    plan.settings.height = height;
    plan.crop = !scaled && (width != take.width || height != take.height);
}

void planRange(const TakeFacts& take, const Choices& c, Plan& plan) {
    if (take.frames <= 0) {
        refuse(QStringLiteral("The take holds no frames."));
    }
    // Only both ends negative mean the whole take. One negative end alone is kept as it is and
    // refused below.
    const bool whole = c.first < 0 && c.last < 0;
    plan.first = whole ? 0 : c.first;
    plan.last = whole ? take.frames - 1 : c.last;
    if (plan.first < 0 || plan.last < plan.first || plan.last >= take.frames) {
        refuse(QStringLiteral("The frames %1 to %2 are not in the take, which holds frames 1 to %3.")
                   .arg(c.first + 1)
                   .arg(c.last + 1)
                   .arg(take.frames));
    }
}

void planTiming(const TakeFacts& take, const Choices& c, Plan& plan) {
    if (c.timing == Timing::PlayAt) {
        // A take whose own rate is 0 or less plays at 1 frame a second.
        plan.settings.rate = c.rate > 0 ? c.rate : std::max(1, take.rate);
        plan.copies = 1;
    } else {
        plan.settings.rate = c.rate > 0 ? c.rate : FilmRate;
        plan.copies = c.hold;
    }
    // A negative rate has already been replaced by a default in settings, so the test looks at the
    // choice itself.
    if (c.rate < 0 || plan.settings.rate > MaxRate) {
        refuse(QStringLiteral("A video plays at 1 to %1 frames a second, not %2.").arg(MaxRate).arg(c.rate));
    }
    if (plan.copies < 1 || plan.copies > MaxHold) {
        refuse(QStringLiteral("A frame is held for 1 to %1 video frames, not %2.").arg(MaxHold).arg(c.hold));
    }
}

} // namespace

std::optional<Target> targetOfName(const QString& name) {
    // suffix() is the part after the last dot, so "scene.v2.MP4" gives "mp4".
    const QString extension = QFileInfo(name).suffix().toLower();
    // The table has one extension for each target, so the second spelling of JPEG is matched here.
    if (extension == QLatin1String("jpeg")) {
        return Target::JpegSequence;
    }
    for (const TargetName& t : Targets) {
        if (extension == QLatin1String(t.extension)) {
            return t.target;
        }
    }
    return std::nullopt;
}

QString extensionOf(Target target) { return QLatin1String(nameOf(target).extension); }
QString describe(Target target) { return QLatin1String(nameOf(target).description); }
encoder::Codec codecOf(Target target) { return nameOf(target).codec; }
bool isSequence(Target target) { return !encoder::writesMovie(codecOf(target)); }

Plan makePlan(const TakeFacts& take, const Choices& choices) {
    Plan plan;
    // planSize reads the codec from the plan to decide on even sides, so it is set before that
    // call.
    plan.settings.codec = codecOf(choices.target);
    plan.settings.quality = choices.quality;
    // Smaller numbers are better quality. The range is checked for every target, also for those
    // whose quality the dialog does not let the user set.
    if (choices.quality < encoder::BestQuality || choices.quality > encoder::WorstQuality) {
        refuse(QStringLiteral("The quality runs from %1 (best) to %2, not %3.")
                   .arg(encoder::BestQuality)
                   .arg(encoder::WorstQuality)
                   .arg(choices.quality));
    }
    planRange(take, choices, plan);
    planSize(take, choices, plan);
    planTiming(take, choices, plan);
    return plan;
}

} // namespace exporter
