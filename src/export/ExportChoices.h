#pragma once
// What the animator chooses for an export, and what those choices make of a given take: the
// frames, the size, the rate of the video and how often each frame is held.

#include "platform/encoder/Encoder.h"

#include <QString>

#include <optional>

namespace exporter {

enum class Target { Mp4, WebM, Gif, Master, PngSequence, JpegSequence };

// Targets by the name's extension: .mp4 .webm .gif .mkv .png .jpg (.jpeg).
std::optional<Target> targetOfName(const QString& name);
QString extensionOf(Target target);
// "MP4 (H.264)" ...: for the dialog and messages.
QString describe(Target target);
encoder::Codec codecOf(Target target);
bool isSequence(Target target);

// The two meanings of a frame rate.
enum class Timing {
    PlayAt, // the take's frames played at rate frames a second, each once
    Hold,   // each frame held for hold video frames, the video at rate frames a second
};

inline constexpr int FilmRate = 24;

struct Choices {
    Target target = Target::Mp4;
    // The take's frames from first to last, counted from 0; both -1: the whole take.
    int first = -1;
    int last = -1;
    // A box the picture is scaled into with its aspect kept; 0 in both: the take's own size.
    // 0 in one: that side follows from the other.
    int width = 0;
    int height = 0;
    Timing timing = Timing::PlayAt;
    int rate = 0; // frames a second; 0 with PlayAt: the take's own rate; 0 with Hold: FilmRate
    int hold = 2;
    int quality = encoder::DefaultQuality;
    // Each frame decoded from its still camera's original, at the original's size unless
    // scaled, in place of the movie frame.
    bool fromOriginals = false;
};

// The take as the export finds it.
struct TakeFacts {
    int frames = 0;
    int width = 0;
    int height = 0;
    int rate = 15; // the movie's own frames a second
};

struct Plan {
    encoder::Settings settings;
    int first = 0;
    int last = 0;
    int copies = 1; // video frames of each take frame
    bool crop = false; // the last column or row is cut off, not scaled away, for an even size

    int takeFrames() const { return last - first + 1; }
    int videoFrames() const { return takeFrames() * copies; }
};

// Throws ExportError (BadChoice) for a range outside the take, a rate, hold, size or quality
// that makes no video.
Plan makePlan(const TakeFacts& take, const Choices& choices);

} // namespace exporter
